/*
 * Checks how paths are turned into the text shown to users: display_path rewrites characters only,
 * relative_display_path also strips a base directory, and describe_source_roots pairs each root's
 * relative path with the name of its kind.
 */
#include "tarvex_python/intake/display_path.h"
#include "tarvex_python/intake/source_root.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

namespace fs = std::filesystem;

TEST(DisplayPathTest, TurnsBackslashesIntoSlashesAndChangesNothingElse) {
  EXPECT_EQ(display_path("pkg\\mod.py"), "pkg/mod.py");
  // Dots and doubled slashes stay, since the path is not normalized.
  EXPECT_EQ(display_path("/abs/./x/../y//z"), "/abs/./x/../y//z");
  EXPECT_EQ(display_path("C:\\Proj\\A.py"), "C:/Proj/A.py");
}

TEST(DisplayPathTest, ReplacesBytesThatAreNotText) {
  // A lone E9 byte is not valid UTF-8 and becomes U+FFFD, whose encoding is EF BF BD. The valid
  // two-byte characters in the next check pass unchanged.
  EXPECT_EQ(display_path(fs::path("caf\xE9/x.py")), "caf\xEF\xBF\xBD/x.py");
  EXPECT_EQ(display_path(fs::path("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9");
}

struct RelativeCase {
  const char *base;
  const char *path;
  const char *shown;
};

// A path equal to the base gives ".", and one outside it comes back whole. Extra slashes do not
// affect the match and are collapsed in the remainder.
TEST(RelativeDisplayPathTest, StripsTheBaseComponentByComponent) {
  const RelativeCase cases[] = {
      {"/proj", "/proj", "."},
      {"/proj/", "/proj", "."},
      {"/proj", "/proj/", "."},
      {"/proj", "/proj/pkg/mod.py", "pkg/mod.py"},
      {"/proj", "/proj//pkg///mod.py", "pkg/mod.py"},
      {"/proj//", "/proj/src", "src"},
      {"/proj", "/project/src", "/project/src"}, // shares characters, not a component
      {"/proj/src", "/proj", "/proj"},
      {"/proj", "/elsewhere/lib", "/elsewhere/lib"},
      {"proj", "proj/src", "src"},
      {"/proj", "/proj/a\\b.py", "a/b.py"}, // a "\" in a file name is shown as "/"
  };
  for (const RelativeCase &c : cases)
    EXPECT_EQ(relative_display_path(c.base, c.path), c.shown) << c.base << " | " << c.path;
}

TEST(DescribeSourceRootsTest, ShowsEachRootRelativeToTheProjectWithItsKind) {
  std::vector<SourceRoot> roots = {{"/proj", SourceRootKind::FlatProject},
                                   {"/proj/src", SourceRootKind::ConventionalSrc},
                                   {"/proj/lib", SourceRootKind::Explicit},
                                   {"/other/code", SourceRootKind::ToolTarvex}};
  // Order follows the input, and a root outside the project keeps its full path.
  std::vector<SourceRootDescription> expected = {{".", "flat-project"},
                                                 {"src", "conventional-src"},
                                                 {"lib", "explicit"},
                                                 {"/other/code", "tool-tarvex"}};
  EXPECT_EQ(describe_source_roots(roots, "/proj"), expected);
  EXPECT_EQ(describe_source_roots(roots, "/proj"), describe_source_roots(roots, "/proj"));
  EXPECT_TRUE(describe_source_roots({}, "/proj").empty());
}

} // namespace
} // namespace tarvex
