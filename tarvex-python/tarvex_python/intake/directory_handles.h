// The directories a walk entered, each as its parent and its own name, and handles on them
// opened on demand, so a file below them is inquired and opened by its name relative to its
// directory. The kernel resolves a path component by component, so reaching every file of a
// deep tree by its full path would cost the square of the depth in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tarvex_python/intake/file_identity.h"

namespace tarvex {

class DirectoryHandles {
public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // At most `kept` handles stay open while no one holds them.
  explicit DirectoryHandles(size_t kept = 64) : kept_(kept) {}
  ~DirectoryHandles();
  DirectoryHandles(const DirectoryHandles &) = delete;
  DirectoryHandles &operator=(const DirectoryHandles &) = delete;

  // Adds a directory and returns its id: a start by its path (parent kNone), any other by its
  // name in the parent. Every directory is added before the first open(). A start given its
  // identity opens only while its path still leads to that directory, and no name below a
  // start is opened through a link: what the walk saw is what is opened, or nothing.
  uint32_t add(uint32_t parent, std::string name,
               std::optional<FileIdentity> identity = std::nullopt);
  size_t size() const { return entries_.size(); }

  // A handle on one directory, open while the lease lives. It can only inquire of and open
  // the names in the directory (no listing), and needs no permission on the directory itself:
  // looking a name up in it is checked as a path through it would be.
  class Lease {
  public:
    Lease() = default;
    Lease(Lease &&other) noexcept { *this = std::move(other); }
    Lease &operator=(Lease &&other) noexcept;
    ~Lease() { release(); }

    int fd() const { return fd_; }

  private:
    friend class DirectoryHandles;
    Lease(DirectoryHandles *owner, uint32_t directory, int fd)
        : owner_(owner), directory_(directory), fd_(fd) {}
    void release() noexcept;

    DirectoryHandles *owner_ = nullptr;
    uint32_t directory_ = kNone;
    int fd_ = -1;
  };

  // Opens the directory from the nearest ancestor that is open (a start by its path), or gives
  // the error a path through the same directories would meet. Threads may open at once.
  Lease open(uint32_t directory, std::error_code &error);

private:
  struct Entry {
    uint32_t parent = kNone;
    std::string name;
    std::optional<FileIdentity> identity; // a start's, when known
    int fd = -1;
    uint32_t users = 0;
    uint64_t last_use = 0;
  };

  // With the lock held: the entry's handle, opened from its parent when needed, one more user.
  int acquire(uint32_t directory, std::error_code &error);
  void release(uint32_t directory) noexcept;
  // With the lock held: closes unheld handles, least recently used first, until fewer than
  // `kept_` are open.
  void make_room();

  size_t kept_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> open_; // the entries with a handle
  uint64_t clock_ = 0;
};

} // namespace tarvex
