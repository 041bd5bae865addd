#include "tarvex_python/intake/directory_walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarvex_core/sorted_pairs.h"
#include "tarvex_python/intake/source_buffer.h"
#include "tarvex_python/intake/utf8.h"

namespace tarvex {

namespace fs = std::filesystem;

std::string WalkError::description() const {
  std::string reason = error.message();
  if (!path)
    return reason;
  std::string text = "IO error for operation on ";
  append_utf8_lossy(text, path->native());
  text += ": ";
  text += reason;
  return text;
}

DirectoryListing::DirectoryListing(std::vector<std::pair<std::string, WalkEntryType>> entries)
    : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end());
}

std::optional<WalkEntryType> DirectoryListing::entry(std::string_view name) const {
  return find_in_sorted_pairs(entries_, name);
}

void DirectoryListings::add(std::string directory, DirectoryListing listing) {
  by_path_.try_emplace(std::move(directory), std::move(listing));
}

const DirectoryListing *DirectoryListings::find(std::string_view directory) const {
  auto it = by_path_.find(directory);
  return it == by_path_.end() ? nullptr : &it->second;
}

DirectoryWalk::DirectoryWalk(fs::path start, Filter filter, DirectoryListings *listings,
                             DirectoryHandles *handles, VisitedDirectories *visited,
                             std::optional<FileIdentity> start_identity)
    : start_(std::move(start)), filter_(std::move(filter)), listings_(listings), handles_(handles),
      visited_(visited), start_identity_(start_identity) {}

DirectoryWalk::~DirectoryWalk() {
  for (const Frame &frame : stack_)
    if (frame.fd >= 0)
      ::close(frame.fd);
}

namespace {

WalkEntryType type_of(fs::file_type type) {
  switch (type) {
  case fs::file_type::regular:
    return WalkEntryType::File;
  case fs::file_type::directory:
    return WalkEntryType::Directory;
  case fs::file_type::symlink:
    return WalkEntryType::Symlink;
  default:
    return WalkEntryType::Other;
  }
}

WalkEntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode))
    return WalkEntryType::File;
  if (S_ISDIR(mode))
    return WalkEntryType::Directory;
  if (S_ISLNK(mode))
    return WalkEntryType::Symlink;
  return WalkEntryType::Other;
}

WalkItem error_item(const fs::path &path, std::error_code error) {
  return WalkItem{std::nullopt, WalkError{path, error}};
}

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// `dir` joined with `name` as the path type joins them: one "/" between, none doubled.
void append_component(std::string &dir, std::string_view name) {
  if (!dir.empty() && dir.back() != '/')
    dir.push_back('/');
  dir.append(name);
}

// The most directory handles a walk keeps open at once; past them a directory is opened by its
// full path.
constexpr size_t kKeptHandles = 64;

} // namespace

std::optional<WalkItem> DirectoryWalk::enter(size_t depth, size_t parent_path_size) {
  // The flags opendir() uses. A path the system refuses as too long is still opened by it, so
  // it fails as it would have, even where a handle could reach it.
  // A directory below the start that was swapped for a link since it was listed is not
  // followed: the link may lead anywhere.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC;
  const int flags = depth == 0 ? kFlags : kFlags | O_NOFOLLOW;
  bool from_parent = !stack_.empty() && stack_.back().fd >= 0 && path_.size() < PATH_MAX;
  int fd = from_parent ? ::openat(stack_.back().fd, to_enter_name_.c_str(), flags)
                       : ::open(path_.c_str(), flags);
  DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
  auto fail = [&](std::error_code error) {
    if (dir != nullptr)
      ::closedir(dir);
    else if (fd >= 0)
      ::close(fd);
    WalkItem item = error_item(fs::path(path_), error);
    path_.resize(parent_path_size);
    return item;
  };
  if (dir == nullptr)
    return fail(last_error());
  std::optional<FileIdentity> identity;
  if (visited_ != nullptr || (depth == 0 && (start_identity_ || handles_ != nullptr)))
    identity = identity_of_handle(fd);
  if (depth == 0 && start_identity_ && identity != start_identity_)
    return fail(replaced_file_error());
  if (visited_ != nullptr && identity && !visited_->insert(*identity).second) {
    ::closedir(dir);
    WalkItem item;
    item.walked_already = path_;
    path_.resize(parent_path_size);
    return item;
  }
  if (!stack_.empty())
    drop_handle_when_done(stack_.back());
  Frame frame;
  frame.depth = depth;
  frame.parent_path_size = parent_path_size;
  for (;;) {
    errno = 0;
    const dirent *found = ::readdir(dir);
    if (found == nullptr) {
      if (errno != 0)
        frame.failure = last_error();
      break;
    }
    std::string_view name = found->d_name;
    if (name == "." || name == "..")
      continue;
    Child child{std::string(name), WalkEntryType::Other, {}};
    // The type the listing gives where the file system tells it; a link is not followed.
    switch (found->d_type) {
    case DT_REG:
      child.type = WalkEntryType::File;
      break;
    case DT_DIR:
      child.type = WalkEntryType::Directory;
      break;
    case DT_LNK:
      child.type = WalkEntryType::Symlink;
      break;
    case DT_UNKNOWN: {
      struct stat info;
      if (::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        child.error = last_error();
      else
        child.type = type_of_mode(info.st_mode);
      break;
    }
    default:
      break;
    }
    frame.children.push_back(std::move(child));
  }
  // In byte order of the names, not the order the file system lists them (creation order on
  // some, hash order on others): which of two links to one directory is walked and which is
  // said to be left out, and so the whole report, must not depend on how a tree was written.
  std::sort(frame.children.begin(), frame.children.end(),
            [](const Child &a, const Child &b) { return a.name < b.name; });
  record_listing(frame, ::dirfd(dir));
  if (handles_ != nullptr)
    frame.id = stack_.empty() ? handles_->add(DirectoryHandles::kNone, path_, identity)
                              : handles_->add(stack_.back().id, to_enter_name_);
  bool has_subdirectory =
      std::any_of(frame.children.begin(), frame.children.end(),
                  [](const Child &child) { return child.type == WalkEntryType::Directory; });
  if (has_subdirectory && kept_handles_ < kKeptHandles) {
    frame.fd = ::fcntl(::dirfd(dir), F_DUPFD_CLOEXEC, 0);
    if (frame.fd >= 0)
      ++kept_handles_;
  }
  ::closedir(dir);
  stack_.push_back(std::move(frame));
  return std::nullopt;
}

void DirectoryWalk::drop_handle_when_done(Frame &frame) {
  if (frame.fd < 0)
    return;
  auto rest = frame.children.begin() + static_cast<std::ptrdiff_t>(frame.next);
  if (std::any_of(rest, frame.children.end(),
                  [](const Child &child) { return child.type == WalkEntryType::Directory; }))
    return;
  ::close(frame.fd);
  frame.fd = -1;
  --kept_handles_;
}

void DirectoryWalk::record_listing(const Frame &frame, int directory_fd) const {
  if (listings_ == nullptr || frame.failure)
    return;
  // Without search permission the entries are listed but stat() of each fails, so the
  // listing would claim more than the file system answers.
  if (::faccessat(directory_fd, ".", X_OK, AT_EACCESS) != 0)
    return;
  std::vector<std::pair<std::string, WalkEntryType>> entries;
  entries.reserve(frame.children.size());
  for (const Child &child : frame.children) {
    if (child.error)
      return;
    entries.emplace_back(child.name, child.type);
  }
  listings_->add(path_, DirectoryListing(std::move(entries)));
}

void DirectoryWalk::leave() {
  Frame &frame = stack_.back();
  if (frame.fd >= 0) {
    ::close(frame.fd);
    --kept_handles_;
  }
  path_.resize(frame.parent_path_size);
  stack_.pop_back();
}

std::optional<WalkItem> DirectoryWalk::next() {
  if (!started_) {
    started_ = true;
    std::error_code ec;
    fs::file_status status = fs::status(start_, ec);
    if (ec)
      return error_item(start_, ec);
    WalkEntry entry{start_.native(), 0, type_of(status.type()), false};
    std::error_code link_ec;
    entry.is_symlink = fs::is_symlink(fs::symlink_status(start_, link_ec));
    if (!filter_(entry))
      return std::nullopt;
    if (entry.type == WalkEntryType::Directory) {
      path_ = start_.native();
      to_enter_ = 0;
      to_enter_name_.clear();
    }
    return WalkItem{std::move(entry), std::nullopt};
  }

  if (to_enter_) {
    size_t depth = *to_enter_;
    to_enter_.reset();
    size_t parent_path_size = path_.size();
    if (depth > 0)
      append_component(path_, to_enter_name_);
    if (std::optional<WalkItem> failed = enter(depth, parent_path_size))
      return failed;
  }

  while (!stack_.empty()) {
    Frame &frame = stack_.back();
    if (frame.next == frame.children.size()) {
      std::error_code failure = frame.failure;
      fs::path dir(path_);
      leave();
      if (failure)
        return error_item(dir, failure);
      continue;
    }
    Child &child = frame.children[frame.next++];
    std::string path = path_;
    append_component(path, child.name);
    WalkEntry entry;
    entry.path = std::move(path);
    entry.depth = frame.depth + 1;
    entry.directory = frame.id;
    if (child.error)
      return error_item(fs::path(entry.path), child.error);
    entry.type = child.type;
    entry.is_symlink = entry.type == WalkEntryType::Symlink;
    if (!filter_(entry))
      continue;
    if (entry.type == WalkEntryType::Directory) {
      to_enter_ = entry.depth;
      to_enter_name_ = std::move(child.name);
    }
    return WalkItem{std::move(entry), std::nullopt};
  }
  return std::nullopt;
}

} // namespace tarvex
