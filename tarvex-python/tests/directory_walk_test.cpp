/*
 * Runs DirectoryWalk over small trees in a temporary directory and checks the order, depth and
 * kind of what it yields, and how it reports what it could not enter. walk_all drains a walk into
 * a Seen for tests that need only the outcome. Tests that pass more arguments, or change the tree
 * between two steps, call next() themselves until it returns nothing. Each item is read as an
 * error, an entry, or a notice that a directory was walked already.
 */
#include "tarvex_python/intake/directory_walk.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tarvex_python/intake/source_buffer.h"
#include "temp_directory.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// entries keeps the order of arrival, which by_path loses because a map sorts by key.
struct Seen {
  std::vector<std::string> entries; // relative paths, "." for the start
  std::map<std::string, WalkEntry> by_path;
  std::vector<WalkError> errors;
};

// A null filter is replaced by one that accepts everything. No set of visited directories is
// passed on, so an item without an error is read as an entry.
Seen walk_all(const fs::path &start, DirectoryWalk::Filter filter = nullptr) {
  if (!filter)
    filter = [](const WalkEntry &) { return true; };
  Seen seen;
  DirectoryWalk walk(start, std::move(filter));
  while (std::optional<WalkItem> item = walk.next()) {
    if (item->error) {
      // An error does not end the loop, since the walk may still have entries to give after it.
      seen.errors.push_back(*item->error);
      continue;
    }
    // The relative path is worked out from the text alone, without resolving links, so a start
    // that is itself a link still comes out as ".".
    std::string rel = fs::path(item->entry->path).lexically_relative(start).string();
    seen.entries.push_back(rel);
    seen.by_path[rel] = *item->entry;
  }
  return seen;
}

// A path that was not reported gets entries.size(), so the tests check absence by equality with
// the size and presence by being below it.
size_t position(const Seen &seen, const std::string &rel) {
  return static_cast<size_t>(std::find(seen.entries.begin(), seen.entries.end(), rel) -
                             seen.entries.begin());
}

TEST(DirectoryWalkTest, StartFirstThenEveryDirectoryBeforeItsContents) {
  TempDirectory dir;
  dir.write("a/b/c.py");
  dir.write("a/d.py");
  dir.write("e.py");
  Seen seen = walk_all(dir.path());
  // The start, a, a/b, a/b/c.py, a/d.py and e.py.
  ASSERT_EQ(seen.entries.size(), 6u);
  EXPECT_EQ(seen.entries[0], ".");
  EXPECT_EQ(seen.by_path["."].depth, 0u);
  EXPECT_LT(position(seen, "a"), position(seen, "a/b"));
  EXPECT_LT(position(seen, "a/b"), position(seen, "a/b/c.py"));
  EXPECT_LT(position(seen, "a"), position(seen, "a/d.py"));
  EXPECT_EQ(seen.by_path["a/b/c.py"].depth, 3u);
  EXPECT_EQ(seen.by_path["a/b/c.py"].type, WalkEntryType::File);
  EXPECT_EQ(seen.by_path["a/b"].type, WalkEntryType::Directory);
  // Depth first: a subtree's entries are contiguous.
  size_t a = position(seen, "a");
  // The subtree of "a" has four entries, at positions a to a + 3, so "e.py" must lie outside that
  // span. Which sibling comes first is left open.
  EXPECT_EQ(position(seen, "e.py") < a || position(seen, "e.py") > a + 3, true);
  EXPECT_TRUE(seen.errors.empty());
}

TEST(DirectoryWalkTest, DeepTreeIsWalkedWholeWithItsPathsAndDepths) {
  TempDirectory dir;
  std::string relative;
  for (int i = 0; i < 300; ++i)
    relative += i ? "/d" : "d";
  dir.write(relative + "/m.py");
  Seen seen = walk_all(dir.path());
  // The start, 300 nested directories and one file. Each directory has a single child, so the
  // order is fixed: index 0 is the start and index 300 the deepest directory.
  ASSERT_EQ(seen.entries.size(), 302u);
  EXPECT_TRUE(seen.errors.empty());
  EXPECT_EQ(seen.entries[300], relative);
  EXPECT_EQ(seen.by_path[relative].depth, 300u);
  EXPECT_EQ(seen.by_path[relative].type, WalkEntryType::Directory);
  EXPECT_EQ(seen.entries[301], relative + "/m.py");
  EXPECT_EQ(seen.by_path[relative + "/m.py"].type, WalkEntryType::File);
}

// Every level holds a file and a second directory, so the walk has more directories with
// subdirectories still to enter than it keeps handles for.
TEST(DirectoryWalkTest, EntriesNameTheirDirectoryAmongTheHandles) {
  TempDirectory dir;
  std::string relative = "d";
  std::vector<std::string> files;
  for (int i = 0; i < 100; ++i, relative += "/d") {
    files.push_back(relative + "/f.py");
    files.push_back(relative + "/side/g.py");
  }
  // Each file holds its own relative path as its text, so reading it back shows which directory it
  // was really opened in, though every level reuses the same names.
  for (const std::string &file : files)
    dir.write(file, file);
  // Declared before the walk that is given its address, so it is destroyed after the walk.
  DirectoryHandles handles;
  DirectoryWalk walk(
      dir.path(), [](const WalkEntry &) { return true; }, nullptr, &handles);
  size_t checked = 0;
  while (std::optional<WalkItem> item = walk.next()) {
    ASSERT_FALSE(item->error) << item->error->description();
    const WalkEntry &entry = *item->entry;
    if (entry.depth == 0) {
      // The start was not listed from a directory of this walk, so it names none.
      EXPECT_EQ(entry.directory, DirectoryHandles::kNone);
      continue;
    }
    ASSERT_LT(entry.directory, handles.size());
    if (entry.type != WalkEntryType::File)
      continue;
    std::error_code error;
    DirectoryHandles::Lease lease = handles.open(entry.directory, error);
    ASSERT_FALSE(error) << error.message();
    // Only the bare file name is passed, so the right text can come back only if the handle refers
    // to the entry's own directory. The lease stays in scope until the read is done.
    auto through_handle = read_file_bytes_at(lease.fd(), fs::path(entry.path).filename().c_str());
    ASSERT_TRUE(through_handle);
    EXPECT_EQ(through_handle->text(), fs::path(entry.path).lexically_relative(dir.path()).native());
    ++checked;
  }
  EXPECT_EQ(checked, files.size());
  // Each directory once: the start, then "d" and "side" per level.
  EXPECT_EQ(handles.size(), 1 + files.size());
}

TEST(DirectoryWalkTest, RefusedDirectoryPrunesItsSubtree) {
  TempDirectory dir;
  dir.write("keep/x.py");
  dir.write("skip/deep/y.py");
  size_t asked_below_skip = 0;
  Seen seen = walk_all(dir.path(), [&](const WalkEntry &entry) {
    // The slashes on both sides match paths below "skip" but not "skip" itself, so the count stays
    // 0 only if the filter is never asked about its contents.
    if (entry.path.find("/skip/") != std::string::npos)
      ++asked_below_skip;
    return fs::path(entry.path).filename() != "skip";
  });
  // A refused directory is itself left out of the entries, not just its contents.
  EXPECT_EQ(position(seen, "skip"), seen.entries.size());
  EXPECT_LT(position(seen, "keep/x.py"), seen.entries.size());
  EXPECT_EQ(asked_below_skip, 0u);
}

TEST(DirectoryWalkTest, RefusedStartGivesNothing) {
  TempDirectory dir;
  dir.write("x.py");
  EXPECT_TRUE(walk_all(dir.path(), [](const WalkEntry &) { return false; }).entries.empty());
}

TEST(DirectoryWalkTest, LinksBelowTheStartAreReportedNotFollowed) {
  TempDirectory dir;
  // The target lies beside the walked tree, not in it, so its file could appear under "lib" only
  // by following the link.
  fs::path target = dir.mkdir("real");
  dir.write("real/inside.py");
  fs::path tree = dir.mkdir("tree");
  fs::create_directory_symlink(target, tree / "lib");
  fs::create_symlink(target / "inside.py", tree / "alias.py");
  Seen seen = walk_all(tree);
  EXPECT_EQ(seen.by_path["lib"].type, WalkEntryType::Symlink);
  EXPECT_TRUE(seen.by_path["lib"].is_symlink);
  EXPECT_EQ(seen.by_path["alias.py"].type, WalkEntryType::Symlink);
  EXPECT_EQ(position(seen, "lib/inside.py"), seen.entries.size());

  // The start is followed when it is itself a link.
  fs::create_directory_symlink(target, dir.path() / "start");
  Seen through = walk_all(dir.path() / "start");
  // A start that is a link has the type of its target but still carries the link flag, unlike the
  // links below it, whose type is Symlink.
  EXPECT_EQ(through.by_path["."].type, WalkEntryType::Directory);
  EXPECT_TRUE(through.by_path["."].is_symlink);
  EXPECT_LT(position(through, "inside.py"), through.entries.size());
}

// A directory swapped for a link after it was listed and before it is entered is not followed;
// the start alone may be a link, and only while it is the directory it was when chosen.
TEST(DirectoryWalkTest, DirectorySwappedForALinkIsNotEntered) {
  TempDirectory dir;
  dir.write("outside/secret.py");
  dir.write("tree/sub/x.py");
  fs::path tree = dir.path() / "tree";
  DirectoryWalk walk(tree, [](const WalkEntry &) { return true; });
  std::vector<std::string> seen;
  std::vector<WalkError> errors;
  while (std::optional<WalkItem> item = walk.next()) {
    if (item->error) {
      errors.push_back(*item->error);
      continue;
    }
    seen.push_back(fs::path(item->entry->path).lexically_relative(tree).string());
    // The walk has reported "sub" but enters it only on a later next(), so the swap falls between
    // the two.
    if (seen.back() == "sub") {
      fs::remove_all(tree / "sub");
      fs::create_directory_symlink(dir.path() / "outside", tree / "sub");
    }
  }
  // Neither x.py nor secret.py appears: the old contents are gone and the new target is not
  // entered.
  EXPECT_EQ(seen, (std::vector<std::string>{".", "sub"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, tree / "sub");

  struct stat info;
  ASSERT_EQ(::stat(tree.c_str(), &info), 0);
  // Same device but the next inode number, so this identity cannot match the tree. The start is
  // still reported as an entry, and the mismatch shows when it is to be entered.
  FileIdentity other{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino) + 1};
  DirectoryWalk replaced(tree, [](const WalkEntry &) { return true; }, nullptr, nullptr, nullptr,
                         other);
  std::optional<WalkItem> start = replaced.next();
  ASSERT_TRUE(start && start->entry);
  std::optional<WalkItem> failed = replaced.next();
  ASSERT_TRUE(failed && failed->error);
  EXPECT_EQ(failed->error->error, replaced_file_error());
  EXPECT_FALSE(replaced.next());
}

// Walks sharing a set of visited directories enter each once: one met again is reported as an
// entry, then as walked already, and not entered.
TEST(DirectoryWalkTest, VisitedDirectoryIsNotEnteredAgain) {
  TempDirectory dir;
  dir.write("tree/seen/x.py");
  dir.write("tree/new/y.py");
  fs::path tree = dir.path() / "tree";
  struct stat info;
  ASSERT_EQ(::stat((tree / "seen").c_str(), &info), 0);
  // Seeded with "seen" alone, as if an earlier walk had entered it.
  VisitedDirectories visited{FileIdentity::of(info)};
  DirectoryWalk walk(tree, [](const WalkEntry &) { return true; }, nullptr, nullptr, &visited);
  std::vector<std::string> entries;
  std::vector<std::string> again;
  while (std::optional<WalkItem> item = walk.next()) {
    if (item->walked_already)
      again.push_back(fs::path(*item->walked_already).lexically_relative(tree).string());
    else if (item->entry)
      entries.push_back(fs::path(item->entry->path).lexically_relative(tree).string());
  }
  // Sorted because the order of siblings is not part of what is checked.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".", "new", "new/y.py", "seen"}));
  EXPECT_EQ(again, std::vector<std::string>{"seen"});
  EXPECT_EQ(visited.size(), 3u); // the start and `new` added

  // A second walk of the same tree with the set enters nothing.
  DirectoryWalk twice(tree, [](const WalkEntry &) { return true; }, nullptr, nullptr, &visited);
  std::optional<WalkItem> start = twice.next();
  ASSERT_TRUE(start && start->entry);
  std::optional<WalkItem> not_entered = twice.next();
  ASSERT_TRUE(not_entered && not_entered->walked_already);
  EXPECT_FALSE(twice.next());
}

// Builds a chain of directories whose full path is longer than the platform allows, using
// directory handles (the path itself cannot be used to make it), and removes it the same way.
class OverlongChain {
public:
  // Each level is made and opened relative to its parent's handle, which is then closed, so one
  // handle is held between steps. A failed open leaves fd negative and ends the loop.
  OverlongChain(const fs::path &base, int levels) : base_(base), levels_(levels) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      ::mkdirat(fd, name().c_str(), 0755);
      int next = ::openat(fd, name().c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    if (fd >= 0)
      ::close(fd);
  }
  // Reopens the chain and keeps every handle, because a directory must be empty to be removed and
  // so the deepest goes first. With 20 levels there are 20 handles, the base and levels 1 to 19,
  // each used to remove the level below it.
  ~OverlongChain() {
    std::vector<int> fds{::open(base_.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i + 1 < levels_ && fds.back() >= 0; ++i)
      fds.push_back(::openat(fds.back(), name().c_str(), O_RDONLY | O_DIRECTORY));
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i] >= 0) {
        ::unlinkat(fds[i], name().c_str(), AT_REMOVEDIR);
        ::close(fds[i]);
      }
    }
  }
  static std::string name() { return std::string(250, 'd'); }

private:
  fs::path base_;
  int levels_;
};

TEST(DirectoryWalkTest, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  TempDirectory dir;
  dir.write("after.py");
  // Declared after dir, so the chain is taken down before the temporary directory is destroyed.
  // Each level adds 251 bytes with its slash, 5,020 in all.
  OverlongChain chain(dir.path(), 20); // about 5,000 bytes of path
  Seen seen = walk_all(dir.path());
  ASSERT_FALSE(seen.errors.empty());
  const WalkError &error = seen.errors.front();
  ASSERT_TRUE(error.path.has_value());
  EXPECT_EQ(error.error, std::errc::filename_too_long);
  EXPECT_EQ(error.description(),
            "IO error for operation on " + error.path->string() + ": " + error.error.message());
  EXPECT_LT(position(seen, "after.py"), seen.entries.size());
}

} // namespace
} // namespace tarvex
