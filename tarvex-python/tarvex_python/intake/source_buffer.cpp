#include "tarvex_python/intake/source_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

SourceBuffer SourceBuffer::with_size(size_t size) {
  SourceBuffer buffer;
  buffer.storage_.reset(new char[size + 1]);
  buffer.storage_[size] = '\0';
  buffer.size_ = size;
  return buffer;
}

SourceBuffer SourceBuffer::copy_of(std::string_view bytes) {
  SourceBuffer buffer = with_size(bytes.size());
  if (!bytes.empty())
    std::memcpy(buffer.storage_.get(), bytes.data(), bytes.size());
  return buffer;
}

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

class FileReadCategory : public std::error_category {
public:
  const char *name() const noexcept override { return "file read"; }
  std::string message(int value) const override {
    return value == kReplaced ? "the file was replaced after its directory was read"
                              : "not a regular file";
  }

  static constexpr int kNotRegular = 1;
  static constexpr int kReplaced = 2;
};

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0)
      ::close(fd);
  }
};

const FileReadCategory &file_read_category() {
  static const FileReadCategory category;
  return category;
}

} // namespace

std::error_code not_a_regular_file_error() {
  return std::error_code(FileReadCategory::kNotRegular, file_read_category());
}

std::error_code replaced_file_error() {
  return std::error_code(FileReadCategory::kReplaced, file_read_category());
}

namespace {

Result<SourceBuffer, std::error_code> read_file_bytes_from(int directory_fd, const char *name,
                                                           size_t max_size,
                                                           const FileIdentity *expected) {
  // A special file is refused before it is opened (opening a device can act on it); the open
  // itself does not wait for a FIFO's writer, in case one replaced the file in between. A link
  // is refused as the open would refuse it: a file swapped for one after the walk saw it may
  // lead anywhere, out of the project too.
  struct stat info;
  if (::fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return make_error(last_error());
  if (S_ISLNK(info.st_mode))
    return make_error(std::error_code(ELOOP, std::system_category()));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return make_error(not_a_regular_file_error());
  FileDescriptor file{
      ::openat(directory_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)};
  if (file.fd < 0)
    return make_error(last_error());
  if (::fstat(file.fd, &info) != 0)
    return make_error(last_error());
  if (expected != nullptr && FileIdentity::of(info) != *expected)
    return make_error(replaced_file_error());
  if (S_ISDIR(info.st_mode))
    return make_error(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode))
    return make_error(not_a_regular_file_error());

  if (static_cast<uintmax_t>(info.st_size) > max_size)
    return make_error(std::make_error_code(std::errc::file_too_large));

  // The size from fstat is a first guess: the file may change under us, and some files (as
  // those of /proc) report 0. Read until end of file, growing the block only when the guess
  // was short.
  size_t capacity = static_cast<size_t>(info.st_size);
  SourceBuffer buffer = SourceBuffer::with_size(capacity);
  size_t filled = 0;
  for (;;) {
    char probe;
    char *target = filled < capacity ? buffer.writable_data() + filled : &probe;
    size_t want = filled < capacity ? capacity - filled : 1;
    ssize_t got = ::read(file.fd, target, want);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return make_error(last_error());
    }
    if (got == 0)
      break;
    if (target == &probe) {
      if (filled >= max_size)
        return make_error(std::make_error_code(std::errc::file_too_large));
      size_t grown = std::min(capacity < 2048 ? 4096 : capacity * 2, max_size);
      SourceBuffer larger = SourceBuffer::with_size(grown);
      std::memcpy(larger.writable_data(), buffer.writable_data(), filled);
      larger.writable_data()[filled] = probe;
      buffer = std::move(larger);
      capacity = grown;
    }
    filled += static_cast<size_t>(got);
  }
  buffer.truncate(filled);
  return buffer;
}

} // namespace

Result<SourceBuffer, std::error_code> read_file_bytes(const std::filesystem::path &path,
                                                      size_t max_size,
                                                      const FileIdentity *expected) {
  return read_file_bytes_from(AT_FDCWD, path.c_str(), max_size, expected);
}

Result<SourceBuffer, std::error_code> read_file_bytes_at(int directory_fd, const char *name,
                                                         size_t max_size) {
  return read_file_bytes_from(directory_fd, name, max_size, nullptr);
}

} // namespace tarvex
