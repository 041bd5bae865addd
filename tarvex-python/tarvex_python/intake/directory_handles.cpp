/*
 * Opens directories by id relative to their parents and caches the handles. open() takes the lock
 * and calls acquire(), which climbs to an open ancestor, descends name by name and counts one user
 * on the target; the returned Lease gives that user back when it ends. Handles without users stay
 * cached until make_room() closes the least recently used, so leases must end before the
 * DirectoryHandles does.
 */
#include "tarvex_python/intake/directory_handles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "tarvex_python/intake/source_buffer.h"

namespace tarvex {

DirectoryHandles::~DirectoryHandles() {
  for (uint32_t id : open_)
    ::close(entries_[id].fd);
}

uint32_t DirectoryHandles::add(uint32_t parent, std::string name,
                               std::optional<FileIdentity> identity) {
  entries_.push_back(Entry{parent, std::move(name), identity});
  return static_cast<uint32_t>(entries_.size() - 1);
}

DirectoryHandles::Lease &DirectoryHandles::Lease::operator=(Lease &&other) noexcept {
  if (this != &other) {
    // Gives back the user counted for the old lease; otherwise its handle could never be closed to
    // make room.
    release();
    owner_ = other.owner_;
    directory_ = other.directory_;
    fd_ = other.fd_;
    other.owner_ = nullptr;
    other.fd_ = -1;
  }
  return *this;
}

void DirectoryHandles::Lease::release() noexcept {
  if (owner_ != nullptr)
    owner_->release(directory_);
  owner_ = nullptr;
  fd_ = -1;
}

DirectoryHandles::Lease DirectoryHandles::open(uint32_t directory, std::error_code &error) {
  std::lock_guard lock(mutex_);
  int fd = acquire(directory, error);
  if (fd < 0)
    return Lease();
  return Lease(this, directory, fd);
}

int DirectoryHandles::acquire(uint32_t directory, std::error_code &error) {
  // Up to the nearest open directory (or a start), then down again one name at a time.
  std::vector<uint32_t> below;
  uint32_t at = directory;
  // For a/b/c with only a open, below becomes c, b and at ends on a, so popping opens b before c.
  while (entries_[at].fd < 0 && entries_[at].parent != kNone) {
    below.push_back(at);
    at = entries_[at].parent;
  }
  // A handle only looks names up, which is what a path through the directory needs; O_PATH
  // asks for no permission on the directory itself, as that path would not.
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  auto install = [&](uint32_t id, int fd) {
    make_room();
    entries_[id].fd = fd;
    open_.push_back(id);
  };
  if (entries_[at].fd < 0) {
    int fd = ::open(entries_[at].name.c_str(), kFlags);
    if (fd < 0) {
      error = std::error_code(errno, std::system_category());
      return -1;
    }
    // An identity that cannot be read counts as a mismatch too.
    if (entries_[at].identity && identity_of_handle(fd) != entries_[at].identity) {
      ::close(fd);
      error = replaced_file_error();
      return -1;
    }
    install(at, fd);
  }
  Entry *held = &entries_[at];
  ++held->users;
  while (!below.empty()) {
    uint32_t next = below.back();
    below.pop_back();
    int fd = ::openat(held->fd, entries_[next].name.c_str(), kFlags | O_NOFOLLOW);
    int failure = errno;
    // With its user gone the parent may be closed by install() below; the child's handle works
    // without it.
    --held->users;
    held->last_use = ++clock_;
    if (fd < 0) {
      error = std::error_code(failure, std::system_category());
      return -1;
    }
    install(next, fd);
    held = &entries_[next];
    ++held->users;
  }
  held->last_use = ++clock_;
  return held->fd;
}

void DirectoryHandles::release(uint32_t directory) noexcept {
  std::lock_guard lock(mutex_);
  Entry &entry = entries_[directory];
  --entry.users;
  entry.last_use = ++clock_;
}

void DirectoryHandles::make_room() {
  // With kept_ at 64 and 64 open, one is closed, leaving 63 before the new handle joins.
  while (open_.size() >= kept_) {
    size_t oldest = open_.size();
    for (size_t i = 0; i < open_.size(); ++i) {
      const Entry &entry = entries_[open_[i]];
      if (entry.users == 0 &&
          (oldest == open_.size() || entry.last_use < entries_[open_[oldest]].last_use))
        oldest = i;
    }
    if (oldest == open_.size())
      return; // every open handle is held: one more stays open
    Entry &closed = entries_[open_[oldest]];
    ::close(closed.fd);
    closed.fd = -1;
    // Order in open_ carries no meaning, so the last id fills the gap.
    open_[oldest] = open_.back();
    open_.pop_back();
  }
}

} // namespace tarvex
