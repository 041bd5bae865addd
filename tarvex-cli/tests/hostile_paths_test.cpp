// A repository can name its files and directories with any bytes. Control characters in those
// names reach the text report escaped, so that a name can neither forge a finding line nor
// erase or recolour the real ones; JSON escapes them as JSON does.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "run_binary.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

class HostileTree {
public:
  HostileTree() {
    std::string pattern = (fs::temp_directory_path() / "tarvex-hostile-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~HostileTree() { fs::remove_all(root_); }
  const fs::path &root() const { return root_; }

  void write(const std::string &relative, const std::string &text) const {
    fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

private:
  fs::path root_;
};

// An unused local binding, a high finding.
const char *kUnusedLocal = "def f():\n    x = 1\n    return 2\n";

TEST(HostilePaths, ASourceRootNamedLikeAFindingCannotForgeOne) {
  HostileTree tree;
  const std::string forged = "x\nm.py:1:1 TRVX999 fake-finding\n\x1b[2K\x1b[1A";
  tree.write(forged + "/m.py", kUnusedLocal);
  testing::RunOutput run = testing::run_tarvex({"check", tree.root().string(), "--src", forged});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "x\\nm.py:1:1 TRVX999 fake-finding\\n\\x1b[2K\\x1b[1A/m.py:2:5 TRVX006 "
                     "unused-local-binding\n"
                     "Local binding `x` has no may-execute reads of the exact binding.\n"
                     "\n"
                     "Confidence: high\n"
                     "\n"
                     "Evidence:\n"
                     "- no may-execute reference reached this local binding\n"
                     "- removal risk is separate from binding unusedness\n");
  EXPECT_EQ(run.err, "");

  testing::RunOutput json =
      testing::run_tarvex({"check", tree.root().string(), "--src", forged, "--format", "json"});
  EXPECT_NE(json.out.find("\"file\": \"x\\nm.py:1:1 TRVX999 fake-finding\\n\\u001b[2K\\u001b[1A/"
                          "m.py\""),
            std::string::npos)
      << json.out;
}

TEST(HostilePaths, ADiagnosticOfAFileNamedWithALineFeedIsOneLine) {
  HostileTree tree;
  tree.write("new\nline.py", "def f(:\n");
  tree.write("esc\x1b[31mRED\x1b[0m.py", "import os\n");
  testing::RunOutput run = testing::run_tarvex({"check", tree.root().string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "new\\nline.py:bytes 6..7 TRVX_P0201 Error: Expected name, found ':'\n");
}

// A repository cannot lead the run out of itself: a `src` link to the file-system root is an
// error at once (nothing under it walked), and a pyproject.toml that is a link to another file
// of the system is read without a word of that file in any message.
TEST(HostilePaths, LinksOfTheRepositoryDoNotLeadTheRunOutOfIt) {
  HostileTree tree;
  tree.write("project/m.py", kUnusedLocal);
  fs::create_directory_symlink("/", tree.root() / "project" / "src");
  testing::RunOutput run = testing::run_tarvex({"check", (tree.root() / "project").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "src TRVX_P0008 Error: source root `src` holds the project root: /\n");

  tree.write("secret", "password = [hunter2\n");
  tree.write("linked/m.py", kUnusedLocal);
  fs::create_symlink(tree.root() / "secret", tree.root() / "linked" / "pyproject.toml");
  for (const char *format : {"text", "json"}) {
    testing::RunOutput config =
        testing::run_tarvex({"check", (tree.root() / "linked").string(), "--format", format});
    EXPECT_EQ(config.status, 2);
    EXPECT_EQ((config.out + config.err).find("hunter2"), std::string::npos) << config.err;
    EXPECT_NE((config.out + config.err).find("failed to parse pyproject.toml: line 1, column 13"),
              std::string::npos)
        << config.out << config.err;
  }
}

} // namespace
} // namespace tarvex
