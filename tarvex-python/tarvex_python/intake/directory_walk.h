// A depth-first walk of a directory tree: the start first, every directory before its
// contents, entries in the order the file system lists them. Links below the start are
// reported and never followed; a filter prunes whole subtrees; a failure to read one entry is
// reported as an item and the walk goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tarvex {

enum class WalkEntryType : uint8_t { File, Directory, Symlink, Other };

struct WalkEntry {
  std::filesystem::path path; // the start's path joined with the entry's relative path
  size_t depth = 0;           // 0 for the start itself
  // What the entry is. A link below the start is Symlink; the start itself is seen through a
  // link (its `is_symlink` tells that it was one).
  WalkEntryType type = WalkEntryType::Other;
  bool is_symlink = false;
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
};

class DirectoryWalk {
public:
  // Asked about every entry, the start included; a refused directory is not entered.
  using Filter = std::function<bool(const WalkEntry &)>;

  DirectoryWalk(std::filesystem::path start, Filter filter);

  // The next item, or nothing when the walk is over.
  std::optional<WalkItem> next();

private:
  // One entry of a directory being listed, read when the directory was entered.
  struct Child {
    std::string name;
    WalkEntryType type = WalkEntryType::Other;
    std::error_code error; // the entry's type could not be read
  };
  // A directory being listed. Each directory is read whole and closed at once, so an open
  // directory per level is never held, and no level keeps a path of its own: the one path
  // below is the directory at the top, and memory stays linear in the depth.
  struct Frame {
    std::vector<Child> children;
    size_t next = 0;
    size_t depth = 0;
    size_t parent_path_size = 0; // the size of `path_` before this directory's name was added
    std::error_code failure;     // listing stopped with this error; reported after the children
  };

  std::optional<WalkItem> enter(size_t depth, size_t parent_path_size);
  void leave();

  std::filesystem::path start_;
  Filter filter_;
  bool started_ = false;
  std::vector<Frame> stack_;
  std::string path_;               // native path of the directory at the top of the stack
  std::optional<size_t> to_enter_; // depth of a directory returned last, entered on the next call
  std::string to_enter_name_;      // its name, empty for the start
};

} // namespace tarvex
