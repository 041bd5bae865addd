// A depth-first walk of a directory tree: the start first, every directory before its
// contents, the entries of each directory in byte order of their names. Links below the start are
// reported and never followed; a filter prunes whole subtrees; a failure to read one entry is
// reported as an item and the walk goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarvex_python/intake/directory_handles.h"
#include "tarvex_python/intake/file_identity.h"

namespace tarvex {

enum class WalkEntryType : uint8_t { File, Directory, Symlink, Other };

struct WalkEntry {
  // The start's path joined with the entry's relative path, as native text: a path object keeps
  // a list of its components, so in a deep tree each would cost memory linear in its depth.
  std::string path;
  size_t depth = 0; // 0 for the start itself
  // What the entry is. A link below the start is Symlink; the start itself is seen through a
  // link (its `is_symlink` tells that it was one).
  WalkEntryType type = WalkEntryType::Other;
  bool is_symlink = false;
  // The containing directory in the walk's DirectoryHandles; kNone for the start or without.
  uint32_t directory = DirectoryHandles::kNone;
};

struct WalkError {
  std::optional<std::filesystem::path> path; // the entry or directory concerned, when known
  std::error_code error;

  // "IO error for operation on {path}: {error}", or the error text alone without a path.
  std::string description() const;
};

struct WalkItem {
  std::optional<WalkEntry> entry; // set for an entry
  std::optional<WalkError> error; // set for a failure
  // Set for a directory reported as an entry and then not entered, as one already visited
  // (see DirectoryWalk's `visited`): its path.
  std::optional<std::string> walked_already;
};

// The entries of one directory as a walk listed them: every name with the type the listing
// gave (a link is a link, never what it points to).
class DirectoryListing {
public:
  explicit DirectoryListing(std::vector<std::pair<std::string, WalkEntryType>> entries);

  // The type of the entry of that name, or nothing when the directory holds none.
  std::optional<WalkEntryType> entry(std::string_view name) const;

private:
  std::vector<std::pair<std::string, WalkEntryType>> entries_; // by name, bytewise
};

// The directories a walk listed whole, by the native text of their path as the walk spelled it.
// Whether a path below one of them exists can be told from here without asking the file system
// again (unless its entry is a link), as long as nothing changed since. A directory is only here
// when every entry's type was read, the listing did not stop on an error, and the directory may
// be searched: what stat() would say of an entry is then what the listing says.
class DirectoryListings {
public:
  // The first listing of a directory is kept (two source roots may walk one directory).
  void add(std::string directory, DirectoryListing listing);

  // The listing of the directory at exactly that text, or null.
  const DirectoryListing *find(std::string_view directory) const;

  size_t size() const { return by_path_.size(); }

private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::unordered_map<std::string, DirectoryListing, TextHash, std::equal_to<>> by_path_;
};

// The directories some walks entered, by identity, so that walks sharing it enter each at most
// once.
using VisitedDirectories = std::unordered_set<FileIdentity, FileIdentityHash>;

class DirectoryWalk {
public:
  // Asked about every entry, the start included; a refused directory is not entered.
  using Filter = std::function<bool(const WalkEntry &)>;

  // With `listings`, every directory the walk enters and lists whole is added to it; with
  // `handles`, every directory it enters. With `visited`, a directory found there is not
  // entered (an item says so) and every one entered is added. With
  // `start_identity`, the start must still be that directory when it is opened, else the walk
  // reports the error and ends. Only the start is opened through a link.
  DirectoryWalk(std::filesystem::path start, Filter filter, DirectoryListings *listings = nullptr,
                DirectoryHandles *handles = nullptr, VisitedDirectories *visited = nullptr,
                std::optional<FileIdentity> start_identity = std::nullopt);
  ~DirectoryWalk();
  DirectoryWalk(const DirectoryWalk &) = delete;
  DirectoryWalk &operator=(const DirectoryWalk &) = delete;

  // The next item, or nothing when the walk is over.
  std::optional<WalkItem> next();

private:
  // One entry of a directory being listed, read when the directory was entered.
  struct Child {
    std::string name;
    WalkEntryType type = WalkEntryType::Other;
    std::error_code error; // the entry's type could not be read
  };
  // A directory being listed. Each directory is read whole at once, and no level keeps a path
  // of its own: the one path below is the directory at the top, and memory stays linear in
  // the depth. A directory with subdirectories still to enter keeps a handle (up to a bound),
  // so each is opened by its name there: opened by its full path, each would cost the kernel
  // its whole depth again.
  struct Frame {
    std::vector<Child> children;
    size_t next = 0;
    size_t depth = 0;
    size_t parent_path_size = 0; // the size of `path_` before this directory's name was added
    std::error_code failure;     // listing stopped with this error; reported after the children
    int fd = -1;                 // the kept handle, or -1
    uint32_t id = DirectoryHandles::kNone; // in `handles_`
  };

  std::optional<WalkItem> enter(size_t depth, size_t parent_path_size);
  void leave();
  // Closes the frame's handle once no subdirectory is left to enter from it.
  void drop_handle_when_done(Frame &frame);

  // Hands the directory just read to `listings_` when it was read whole.
  void record_listing(const Frame &frame, int directory_fd) const;

  std::filesystem::path start_;
  Filter filter_;
  DirectoryListings *listings_ = nullptr;
  DirectoryHandles *handles_ = nullptr;
  VisitedDirectories *visited_ = nullptr;
  std::optional<FileIdentity> start_identity_;
  size_t kept_handles_ = 0;
  bool started_ = false;
  std::vector<Frame> stack_;
  std::string path_;               // native path of the directory at the top of the stack
  std::optional<size_t> to_enter_; // depth of a directory returned last, entered on the next call
  std::string to_enter_name_;      // its name, empty for the start
};

} // namespace tarvex
