// Which file a handle or a path stands for: its device and inode, the one thing that tells
// whether the file opened now is the file seen before, whatever its path has become since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace tarvex {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;

  static FileIdentity of(const struct stat &info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  }

  friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the file open on `fd`, or nothing when it cannot be told.
inline std::optional<FileIdentity> identity_of_handle(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0)
    return std::nullopt;
  return FileIdentity::of(info);
}

struct FileIdentityHash {
  size_t operator()(const FileIdentity &id) const {
    return std::hash<uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

} // namespace tarvex
