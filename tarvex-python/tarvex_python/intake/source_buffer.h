// The bytes or decoded text of one source file, held in a heap block that keeps its address for
// the buffer's whole life (moving the buffer moves only the handle), so syntax trees and
// ranges may point into it. A NUL byte always follows the text, which lexers may rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "tarvex_core/result.h"
#include "tarvex_python/intake/file_identity.h"

namespace tarvex {

class SourceBuffer {
public:
  SourceBuffer() = default;

  // A buffer of `size` bytes (contents unspecified) with the NUL after them.
  static SourceBuffer with_size(size_t size);
  static SourceBuffer copy_of(std::string_view bytes);

  // Empty with a NUL after it even for a default-made buffer.
  std::string_view text() const {
    return storage_ ? std::string_view(storage_.get() + begin_, size_) : std::string_view("", 0);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char *writable_data() { return storage_.get() + begin_; }

  // Shortens the text to its first `count` bytes, in place.
  void truncate(size_t count) {
    size_ = count;
    storage_[begin_ + size_] = '\0';
  }

  // Leaves the first `count` bytes out of the text without moving or copying it.
  void drop_prefix(size_t count) {
    begin_ += count;
    size_ -= count;
  }

private:
  std::unique_ptr<char[]> storage_;
  size_t begin_ = 0;
  size_t size_ = 0;
};

// The error of reading something that is not a regular file or a directory (a FIFO, socket or
// device), which is never opened for reading: a FIFO would block the run until a writer came.
std::error_code not_a_regular_file_error();
// The error of opening a file that is no longer the one its directory was seen to hold: it was
// replaced in between, and what is there now is not read.
std::error_code replaced_file_error();

// Reads a whole regular file as bytes. A symbolic link in the last place of the path is never
// followed (ELOOP): what a link names is for the caller to decide before. With `expected`, the
// file opened must be that one (else replaced_file_error()). The error is the platform's, or
// one of those above, or std::errc::file_too_large for a file of more than `max_size` bytes,
// which is found from the file's size before any of it is read (and, for a file that grows
// while it is read, as soon as it passes `max_size`), so no memory is spent on a file that
// would be refused anyway.
Result<SourceBuffer, std::error_code> read_file_bytes(const std::filesystem::path &path,
                                                      size_t max_size = SIZE_MAX,
                                                      const FileIdentity *expected = nullptr);
// The same of the file of that name in the directory `directory_fd` is open on (which may be a
// handle that only looks names up).
Result<SourceBuffer, std::error_code> read_file_bytes_at(int directory_fd, const char *name,
                                                         size_t max_size = SIZE_MAX);

} // namespace tarvex
