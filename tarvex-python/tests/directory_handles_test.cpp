/*
 * Exercises a table of directories, each registered under a parent id and opened on demand as a
 * lease, with a limit on how many handles are kept. Every test builds a small real tree on disk
 * whose files name their own directory, so reading "id" through a lease proves which directory was
 * opened. One test varies the limit and the order of opening; the other changes the tree after
 * registration and compares the failures with those of a plain path lookup.
 */
#include "tarvex_python/intake/directory_handles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tarvex_python/intake/source_buffer.h"
#include "temp_directory.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// root, root/a, root/a/b, root/a/b/c, root/x: each holds a file "id" naming its directory.
struct Tree {
  TempDirectory dir;
  DirectoryHandles handles;
  std::vector<std::string> relative; // by id
  explicit Tree(size_t kept) : handles(kept) {
    struct Layout {
      int parent;
      const char *name;
      const char *relative;
    };
    // A parent is the index of an earlier row, so a row must come after its parent. Ids are
    // expected to run from 0 in this order, which lets the tests use plain numbers: 3 is a/b/c and
    // 4 is x.
    const Layout layout[] = {
        {-1, nullptr, "."}, {0, "a", "a"}, {1, "b", "a/b"}, {2, "c", "a/b/c"}, {0, "x", "x"}};
    for (const Layout &one : layout) {
      dir.write(std::string(one.relative) + "/id", one.relative);
      uint32_t id = one.parent < 0 ? handles.add(DirectoryHandles::kNone, dir.path().native())
                                   : handles.add(static_cast<uint32_t>(one.parent), one.name);
      // The size before the push is the next index, so this ties each id to its slot in relative.
      EXPECT_EQ(id, relative.size());
      relative.push_back(one.relative);
    }
  }
  fs::path path(uint32_t id) const { return dir.path() / relative[id]; }
};

// A failed read comes back as text that matches no directory name, so the comparison fails and
// prints the cause.
std::string read_id(const DirectoryHandles::Lease &lease) {
  auto bytes = read_file_bytes_at(lease.fd(), "id");
  return bytes ? std::string(bytes->text()) : "error: " + bytes.error().message();
}

TEST(DirectoryHandlesTest, EveryDirectoryOpensOnItsOwnFilesWhateverIsKept) {
  // The limits run from keeping nothing to keeping more than the five directories of the tree.
  for (size_t kept : {0, 1, 2, 64}) {
    SCOPED_TRACE(kept);
    Tree tree(kept);
    // Deepest first, then back and forth, so ancestors are opened, evicted and reopened.
    for (uint32_t id : {3u, 4u, 2u, 0u, 1u, 3u, 4u, 3u}) {
      std::error_code error;
      DirectoryHandles::Lease lease = tree.handles.open(id, error);
      ASSERT_FALSE(error) << error.message();
      EXPECT_EQ(read_id(lease), tree.relative[id]);
    }
    // Held leases stay usable beyond what is kept.
    std::vector<DirectoryHandles::Lease> held;
    // All five leases are taken before any is read, so with limits of 0, 1 and 2 the earlier ones
    // must outlast the opening of the later ones.
    for (uint32_t id = 0; id < tree.relative.size(); ++id) {
      std::error_code error;
      held.push_back(tree.handles.open(id, error));
      ASSERT_FALSE(error);
    }
    for (uint32_t id = 0; id < held.size(); ++id)
      EXPECT_EQ(read_id(held[id]), tree.relative[id]);
  }
}

TEST(DirectoryHandlesTest, FailuresAreThoseOfAPathThroughTheSameDirectories) {
  struct Case {
    const char *what;
    void (*change)(const fs::path &root);
    uint32_t directory;
  };
  const Case cases[] = {
      {"directory removed", [](const fs::path &root) { fs::remove_all(root / "a/b"); }, 3},
      {"directory now a file",
       [](const fs::path &root) {
         // The directory has to go first, since a file cannot be created under a name a directory
         // still holds. Looking up a/b then fails because a is not a directory, not because it is
         // missing.
         fs::remove_all(root / "a");
         std::ofstream(root / "a") << "";
       },
       2},
      {"start removed", [](const fs::path &root) { fs::remove_all(root); }, 4},
      {"untouched", [](const fs::path &) {}, 3},
  };
  // A directory swapped for a link to a copy of itself is not followed, though a path through
  // it would be: the copy may as well lie outside the project.
  {
    Tree tree(0);
    fs::path root = tree.dir.path();
    fs::rename(root / "a", root / "moved");
    fs::create_directory_symlink(root / "moved", root / "a");
    std::error_code error;
    DirectoryHandles::Lease lease = tree.handles.open(3, error);
    // Only the presence of an error is checked: a path lookup would succeed through the link, so
    // it offers no error number to compare with.
    EXPECT_TRUE(error);
    EXPECT_EQ(lease.fd(), -1);
  }
  for (const Case &one : cases) {
    SCOPED_TRACE(one.what);
    // Each case needs its own tree because the change destroys part of it, and the change comes
    // before the first open.
    Tree tree(1);
    one.change(tree.dir.path());
    struct stat info;
    // The expected error is taken from the system rather than written into the table of cases.
    // errno is read at once, only when stat fails, before later calls can overwrite it.
    int expected = ::stat((tree.path(one.directory) / "id").c_str(), &info) == 0 ? 0 : errno;
    std::error_code error;
    DirectoryHandles::Lease lease = tree.handles.open(one.directory, error);
    if (expected == 0) {
      ASSERT_FALSE(error);
      EXPECT_EQ(read_id(lease), tree.relative[one.directory]);
    } else {
      EXPECT_EQ(error.value(), expected) << error.message();
      EXPECT_EQ(lease.fd(), -1);
    }
  }
}

} // namespace
} // namespace tarvex
