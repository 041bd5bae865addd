// Projects whose trees hold symbolic links, built here as a checkout would make them: what a link
// leads to decides what is read, what is said about it and how sure the findings are, and the
// report never depends on the order in which the tree's entries were written.
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "run_binary.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// A scratch tree, on tmpfs where the machine has one: tmpfs lists a directory's entries newest
// first, so the order entries were made in shows in the listing.
class Tree {
public:
  Tree() {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    std::string pattern = (base / "tarvex-links-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Tree(const Tree &) = delete;
  Tree &operator=(const Tree &) = delete;

  const fs::path &root() const { return root_; }
  fs::path at(const std::string &relative) const { return root_ / relative; }

  void write(const std::string &relative, const std::string &text = "") const {
    fs::create_directories(at(relative).parent_path());
    std::ofstream(at(relative), std::ios::binary) << text;
  }
  void link(const std::string &target, const std::string &relative) const {
    fs::create_directories(at(relative).parent_path());
    fs::create_symlink(target, at(relative));
  }
  // Empties the tree for the next layout, keeping its path (so two reports can be compared).
  void clear() const {
    for (const fs::directory_entry &entry : fs::directory_iterator(root_))
      fs::remove_all(entry.path());
  }

private:
  fs::path root_;
};

std::string check(const fs::path &project, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"check", project.string(), "--show-review"};
  args.insert(args.end(), extra.begin(), extra.end());
  testing::RunOutput run = testing::run_tarvex(args);
  return "status " + std::to_string(run.status) + "\n" + run.out + "--\n" + run.err;
}

std::string first_line(const std::string &text, const std::string &prefix) {
  size_t at = text.find(prefix);
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

constexpr const char *kUsedThroughTheLink = "from alias.mod import used\n\nused()\n";
constexpr const char *kUsed = "def used():\n    return 1\n";
const std::string kWalkedAlready =
    "alias TRVX_P0010 Warning: symbolic link leads to a directory walked already, not walked again";
const std::string kLeadsOutside =
    "alias TRVX_P0009 Warning: symbolic link leads outside the project, not read";

// The code behind a link that is not read, a package or a namespace folder alike, is said to be
// left out, and the findings it could use stay at review; a link to a folder without Python code
// changes nothing.
TEST(LinkedTrees, TheCodeBehindALinkLeftUnreadIsSaid) {
  struct Case {
    const char *name;
    std::function<void(const Tree &)> layout;
    std::string warning; // the link's warning line, or "" for none
    std::string confidence;
  };
  const Case cases[] = {
      {"namespace folder walked already",
       [](const Tree &t) {
         t.write("ns/real/mod.py", kUsed);
         t.link("real", "ns/alias");
       },
       kWalkedAlready, "review"},
      {"package walked already",
       [](const Tree &t) {
         t.write("ns/real/__init__.py");
         t.write("ns/real/mod.py", kUsed);
         t.link("real", "ns/alias");
       },
       kWalkedAlready, "review"},
      {"namespace folder with code deeper down",
       [](const Tree &t) {
         t.write("ns/real/deep/mod.py", kUsed);
         t.link("real", "ns/alias");
       },
       kWalkedAlready, "review"},
      {"namespace folder outside",
       [](const Tree &t) {
         t.write("ns/real/mod.py", kUsed);
         t.write("shared/mod.py", "def other():\n    return 1\n");
         t.link("../shared", "ns/alias");
       },
       kLeadsOutside, "review"},
      {"folder without code outside",
       [](const Tree &t) {
         t.write("ns/real/mod.py", kUsed);
         t.write("docs/index.txt", "def used(): no code\n");
         t.link("../docs", "ns/alias");
       },
       "", "high"},
  };
  for (const Case &c : cases) {
    Tree tree;
    tree.write("ns/app.py", kUsedThroughTheLink);
    tree.write("ns/pyproject.toml", "[tool.tarvex]\nmode = \"application\"\nroots = [\"app\"]\n"
                                    "root-coverage = \"complete\"\n");
    c.layout(tree);
    std::string report = check(tree.at("ns"));
    EXPECT_EQ(first_line(report, "alias TRVX_P"), c.warning) << c.name << "\n" << report;
    EXPECT_NE(report.find("mod.py:1:5 TRVX001 unreferenced-function\nFunction `used`"),
              std::string::npos)
        << c.name << report;
    EXPECT_NE(report.find("Confidence: " + c.confidence), std::string::npos) << c.name << report;
    bool partial = !c.warning.empty();
    EXPECT_EQ(report.find("TRVX_P0400") != std::string::npos, partial) << c.name << report;
  }
}

// Two links to one directory, and links left unread, made in either order: the same report.
TEST(LinkedTrees, TheReportDoesNotDependOnTheOrderEntriesWereMadeIn) {
  Tree tree;
  bool package = true; // the links lead to a package, else to a namespace folder
  auto layout = [&](const std::vector<std::string> &links) {
    tree.clear();
    if (package)
      tree.write("proj/lib/shared/__init__.py");
    tree.write("proj/lib/shared/util.py",
               "def helper():\n    return 1\n\ndef _dead():\n    return 2\n");
    tree.write("outside/pkg/__init__.py");
    tree.write("proj/pyproject.toml", "[tool.tarvex]\nmode = \"application\"\nroots = [\"app\"]\n");
    tree.write("proj/src/app.py", "from l1.util import helper\n\nhelper()\n");
    for (const std::string &name : links)
      tree.link(name[0] == 'l' ? "../lib/shared" : "../../outside/pkg", "proj/src/" + name);
    // Above the links, made after them: tmpfs lists it first.
    tree.write("proj/src/zz.py", "def late():\n    return 3\n");
  };
  for (bool to_package : {true, false}) {
    package = to_package;
    for (const std::vector<std::string> &format :
         {std::vector<std::string>{}, std::vector<std::string>{"--format", "json"}}) {
      layout({"l1", "l2", "o1", "o2", "o3"});
      std::string forward = check(tree.at("proj"), format);
      layout({"o3", "o2", "o1", "l2", "l1"});
      std::string backward = check(tree.at("proj"), format);
      EXPECT_EQ(forward, backward) << package;
      // The second link is the one left out, and the whole run stays at review.
      EXPECT_NE(forward.find("src/l2"), std::string::npos) << forward;
      EXPECT_EQ(forward.find("Confidence: high"), std::string::npos) << forward;
      EXPECT_EQ(forward.find("\"confidence\": \"high\""), std::string::npos) << forward;
    }
    layout({"l2", "l1", "o2", "o1"});
    EXPECT_EQ(first_line(check(tree.at("proj")), "src/l2 "),
              "src/l2 TRVX_P0010 Warning: symbolic link leads to a directory walked already, not "
              "walked again");
  }
  // The skipped files by path, as their warnings.
  std::string json = check(tree.at("proj"), {"--format", "json"});
  size_t skipped = json.find("\"skipped_files\"");
  EXPECT_LT(json.find("\"path\": \"src/l2\"", skipped), json.find("\"path\": \"src/o1\"", skipped));
}

// The partial-analysis note counts what was left out as what it is: files that failed, and links
// left unread (which need no partial-analysis mode, while a failed file stays an error without it).
TEST(LinkedTrees, ThePartialNoteCountsFilesAndLinks) {
  Tree tree;
  tree.write("outside/pkg/__init__.py");
  tree.write("proj/app.py", "def f():\n    return 1\n");
  tree.link("../outside/pkg", "proj/vendored");
  const std::string note = "<project> TRVX_P0400 Warning: partial project analysis skipped ";
  const std::string capped = "; high-confidence findings are capped at Review";
  struct Case {
    bool broken_file;
    bool allow_partial;
    int status;
    std::string note; // the note's line
  };
  const Case cases[] = {
      {false, false, 0, note + "the code behind 1 symbolic link(s)" + capped},
      {false, true, 0, note + "the code behind 1 symbolic link(s)" + capped},
      {true, true, 0,
       note + "1 included source file(s) and the code behind 1 symbolic link(s)" + capped},
      {true, false, 2, note + "the code behind 1 symbolic link(s)" + capped},
  };
  for (const Case &c : cases) {
    std::error_code ec;
    fs::remove(tree.at("proj/broken.py"), ec);
    if (c.broken_file)
      tree.write("proj/broken.py", "def (:\n");
    std::vector<std::string> args = {"check", tree.at("proj").string()};
    if (c.allow_partial)
      args.push_back("--allow-partial");
    testing::RunOutput run = testing::run_tarvex(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(first_line(run.err, note), c.note) << run.err;
  }
}

// A monorepo's service names its shared library beside it as a source root: the library is
// read where it lies and shown by its whole path. Only a root that holds the project (a walk of
// everything around the checkout) is refused, and a conventional `src` link out of the project
// is a link left unread like any other.
TEST(LinkedTrees, SourceRootsWrittenBesideTheProjectAreRead) {
  Tree tree;
  tree.write("mono/lib/shared/__init__.py");
  tree.write("mono/lib/shared/util.py",
             "def helper():\n    return 1\n\ndef _dead():\n    return 2\n");
  tree.write("mono/svc/main.py",
             "from shared.util import helper\n\nif __name__ == \"__main__\":\n    helper()\n");
  const std::string lib = fs::canonical(tree.at("mono/lib")).string();
  const std::string dead = lib + "/shared/util.py:4:5 TRVX001 unreferenced-function";
  struct Case {
    std::string src; // the `src` key's TOML value; "" for a `src` link to the library
    int status;
    std::string line; // the first line of standard output, or of standard error when empty
  };
  const Case cases[] = {
      {"[\".\", \"../lib\"]", 1, dead},
      {"[\".\", \"" + lib + "\"]", 1, dead},
      {"[\".\", \"..\"]", 2,
       tree.at("mono").string() + " TRVX_P0008 Error: source root `..` holds the project root: " +
           fs::canonical(tree.at("mono")).string()},
      {"", 0,
       "<project> TRVX_P0400 Warning: partial project analysis skipped the code behind 1 symbolic "
       "link(s); high-confidence findings are capped at Review"},
  };
  for (const Case &c : cases) {
    std::string config = "[tool.tarvex]\nmode = \"application\"\n";
    std::error_code ec;
    fs::remove(tree.at("mono/svc/src"), ec);
    if (c.src.empty())
      tree.link("../lib", "mono/svc/src");
    else
      config += "src = " + c.src + "\n";
    tree.write("mono/svc/pyproject.toml", config);
    testing::RunOutput run = testing::run_tarvex({"check", tree.at("mono/svc").string()});
    EXPECT_EQ(run.status, c.status) << c.src << "\n" << run.out << run.err;
    const std::string &shown = run.out.empty() ? run.err : run.out;
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.line) << c.src;
    if (c.status == 1) {
      EXPECT_NE(run.out.find("Confidence: high"), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_NE(check(tree.at("mono/svc")).find("src TRVX_P0009 Warning"), std::string::npos);
}

} // namespace
} // namespace tarvex
