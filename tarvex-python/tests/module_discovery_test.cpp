#include "tarvex_python/intake/module_discovery.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "temp_directory.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

Project load_ok(ProjectRequest request) {
  Result<Project, ProjectLoadError> result = load_project(std::move(request));
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
  return result.ok() ? std::move(result.value()) : Project{};
}

Project load_ok(const fs::path &root, std::vector<fs::path> src = {}) {
  return load_ok(ProjectRequest{root, std::move(src), std::nullopt});
}

// "name=display_path" per module, in list order.
std::vector<std::string> listing(const Project &project) {
  std::vector<std::string> out;
  for (const DiscoveredModule &m : project.modules)
    out.push_back(m.name + "=" + m.display_path);
  return out;
}

std::vector<std::string> codes(const Project &project) {
  std::vector<std::string> out;
  for (const Diagnostic &d : project.diagnostics)
    out.push_back(d.code);
  return out;
}

using Names = std::vector<std::string>;

TEST(ModuleDiscoveryTest, ProjectPathMustExistAndBeADirectory) {
  TempDirectory dir;
  Result<Project, ProjectLoadError> missing = load_project({dir.path() / "nope", {}, std::nullopt});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ProjectLoadError::Kind::RootMissing);
  EXPECT_EQ(missing.error().message(),
            "project root does not exist: " + (dir.path() / "nope").string());

  fs::path file = dir.write("file.py");
  Result<Project, ProjectLoadError> not_dir = load_project({file, {}, std::nullopt});
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error().message(), "project path is not a directory: " + file.string());
}

TEST(ModuleDiscoveryTest, InvalidConfigurationStopsBeforeAnyRootIsLookedAt) {
  TempDirectory dir;
  dir.write("pyproject.toml", "[tool.tarvex]\nmode = \"Auto\"\n");
  Result<Project, ProjectLoadError> result = load_project({dir.path(), {"missing"}, std::nullopt});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ProjectLoadError::Kind::Config);
  EXPECT_EQ(result.error().message(),
            "invalid [tool.tarvex].mode `Auto`; expected auto, application, or library");
}

TEST(ModuleDiscoveryTest, ChoosesSourceRootsByTheFirstRuleThatApplies) {
  TempDirectory flat;
  flat.write("m.py");
  Project p = load_ok(flat.path());
  EXPECT_EQ(p.root, fs::canonical(flat.path()));
  ASSERT_EQ(p.source_roots.size(), 1u);
  EXPECT_EQ(p.source_roots[0].kind, SourceRootKind::FlatProject);
  EXPECT_EQ(describe_source_roots(p.source_roots, p.root),
            (std::vector<SourceRootDescription>{{".", "flat-project"}}));
  EXPECT_EQ(listing(p), Names{"m=m.py"});

  TempDirectory conventional;
  conventional.write("src/pkg/__init__.py");
  conventional.write("setup.py");
  Project c = load_ok(conventional.path());
  EXPECT_EQ(describe_source_roots(c.source_roots, c.root),
            (std::vector<SourceRootDescription>{{"src", "conventional-src"}}));
  EXPECT_EQ(listing(c), Names{"pkg=src/pkg/__init__.py"});

  TempDirectory configured;
  configured.write("pyproject.toml", "[tool.tarvex]\nsrc = [\"lib\", \"missing\"]\n");
  configured.write("lib/a.py");
  configured.write("src/b.py");
  Project t = load_ok(configured.path());
  EXPECT_EQ(
      describe_source_roots(t.source_roots, t.root),
      (std::vector<SourceRootDescription>{{"lib", "tool-tarvex"}, {"missing", "tool-tarvex"}}));
  EXPECT_EQ(listing(t), Names{"a=lib/a.py"});
  ASSERT_EQ(codes(t), Names{"TRVX_P0001"});

  // --src wins over the configuration, and is taken relative to the project root.
  Project e = load_ok(configured.path(), {"src"});
  EXPECT_EQ(describe_source_roots(e.source_roots, e.root),
            (std::vector<SourceRootDescription>{{"src", "explicit"}}));
  EXPECT_EQ(listing(e), Names{"b=src/b.py"});
}

TEST(ModuleDiscoveryTest, MissingAndNonDirectoryRootsAreReportedAndOthersWalked) {
  TempDirectory dir;
  dir.write("lib/a.py");
  dir.write("notes.txt");
  Project p = load_ok(dir.path(), {"missing", "notes.txt", "lib"});
  ASSERT_EQ(p.diagnostics.size(), 2u);
  const fs::path root = fs::canonical(dir.path());
  EXPECT_EQ(p.diagnostics[0].code, "TRVX_P0001");
  EXPECT_EQ(p.diagnostics[0].message, "source root does not exist: " + (root / "missing").string());
  EXPECT_EQ(p.diagnostics[0].path, "missing");
  EXPECT_EQ(p.diagnostics[0].severity, Severity::Error);
  EXPECT_EQ(p.diagnostics[1].code, "TRVX_P0002");
  EXPECT_EQ(p.diagnostics[1].message,
            "source root is not a directory: " + (root / "notes.txt").string());
  EXPECT_EQ(p.diagnostics[1].path, "notes.txt");
  EXPECT_EQ(listing(p), Names{"a=lib/a.py"});
}

TEST(ModuleDiscoveryTest, NamesSortsAndNumbersModules) {
  TempDirectory dir;
  for (const char *file :
       {"src/ab.py", "src/a/b.py", "src/a/__init__.py", "src/my-tool.py", "src/x.y.py",
        "src/MOD.PY", "src/mod.pyw", "src/stub.pyi", "src/.py", "src/noext", "src/a/sub/deep.py"})
    dir.write(file);
  Project p = load_ok(dir.path());
  EXPECT_EQ(listing(p),
            (Names{"a=src/a/__init__.py", "a.b=src/a/b.py", "a.sub.deep=src/a/sub/deep.py",
                   "ab=src/ab.py", "my-tool=src/my-tool.py", "x.y=src/x.y.py"}));
  for (size_t i = 0; i < p.modules.size(); ++i) {
    EXPECT_EQ(p.modules[i].file_id, i);
    EXPECT_EQ(p.modules[i].module_id, i);
  }
  EXPECT_EQ(p.modules[0].path, (p.source_roots[0].path / "a" / "__init__.py").native());
  EXPECT_TRUE(p.diagnostics.empty());
}

TEST(ModuleDiscoveryTest, InitFileDirectlyInARootHasNoName) {
  TempDirectory dir;
  dir.write("src/__init__.py");
  dir.write("src/ok.py");
  Project p = load_ok(dir.path());
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].code, "TRVX_P0004");
  EXPECT_EQ(p.diagnostics[0].message, "could not derive module name from Python file path");
  EXPECT_EQ(p.diagnostics[0].path, "src/__init__.py");
  EXPECT_EQ(listing(p), Names{"ok=src/ok.py"});
}

TEST(ModuleDiscoveryTest, FilesSharingANameAreAllKeptWithOneWarning) {
  TempDirectory dir;
  dir.write("src/pkg/__init__.py");
  dir.write("src/pkg.py");
  Project p = load_ok(dir.path());
  EXPECT_EQ(listing(p), (Names{"pkg=src/pkg.py", "pkg=src/pkg/__init__.py"}));
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].code, "TRVX_P0005");
  EXPECT_EQ(p.diagnostics[0].severity, Severity::Warning);
  EXPECT_EQ(p.diagnostics[0].message,
            "multiple source files map to module `pkg`: src/pkg.py, src/pkg/__init__.py");
  EXPECT_FALSE(p.diagnostics[0].path.has_value());
}

TEST(ModuleDiscoveryTest, RootsAreNeitherMergedNorDropped) {
  TempDirectory dir;
  dir.write("lib/m.py");
  Project twice = load_ok(dir.path(), {"lib", "lib"});
  EXPECT_EQ(listing(twice), (Names{"m=lib/m.py", "m=lib/m.py"}));
  ASSERT_EQ(twice.diagnostics.size(), 1u);
  EXPECT_EQ(twice.diagnostics[0].message,
            "multiple source files map to module `m`: lib/m.py, lib/m.py");

  TempDirectory nested;
  nested.write("src/pkg/mod.py");
  Project both = load_ok(nested.path(), {".", "src"});
  EXPECT_EQ(listing(both), (Names{"pkg.mod=src/pkg/mod.py", "src.pkg.mod=src/pkg/mod.py"}));
  EXPECT_TRUE(both.diagnostics.empty());
}

TEST(ModuleDiscoveryTest, NeverEntersToolDirectoriesOrLinks) {
  TempDirectory dir;
  fs::path project = dir.mkdir("proj");
  for (const char *file :
       {"proj/.venv/lib/x.py", "proj/venv/y.py", "proj/pkg/__pycache__/z.py",
        "proj/pkg/site-packages/w.py", "proj/.git/hooks/h.py", "proj/build.py", "proj/env.py"})
    dir.write(file);
  dir.write("outside/o.py");
  fs::create_directory_symlink(dir.path() / "outside", project / "lib");
  fs::create_symlink(dir.path() / "outside" / "o.py", project / "linked.py");
  Project p = load_ok(project);
  EXPECT_EQ(listing(p), (Names{"build=build.py", "env=env.py"}));
  // The links lead out of the project: neither is read, and both are said to be left out (a
  // folder of modules is code, `__init__.py` or not).
  ASSERT_EQ(codes(p), (Names{"TRVX_P0009", "TRVX_P0009"}));
  EXPECT_EQ(p.diagnostics[0].severity, Severity::Warning);
  EXPECT_EQ(p.diagnostics[0].path, "lib");
  EXPECT_EQ(p.diagnostics[1].path, "linked.py");
}

TEST(ModuleDiscoveryTest, ConventionalRootReachedThroughALinkIsWalked) {
  TempDirectory dir;
  fs::path project = dir.mkdir("proj");
  dir.write("proj/code/pkg/m.py");
  fs::create_directory_symlink(project / "code", project / "src");
  Project p = load_ok(project);
  ASSERT_EQ(p.source_roots.size(), 1u);
  EXPECT_EQ(p.source_roots[0].kind, SourceRootKind::ConventionalSrc);
  EXPECT_EQ(p.source_roots[0].path, p.root / "src"); // not canonicalised again
  EXPECT_EQ(listing(p), Names{"pkg.m=src/pkg/m.py"});
  EXPECT_TRUE(p.diagnostics.empty());
}

// A root written in pyproject.toml is read where it lies, beside the project too, unless it holds
// the project (its walk would take in everything around the checkout): that one is an error
// naming it. A conventional `src` link out of the project is a link left unread. A `--src` root
// is the user's choice and may lie anywhere.
TEST(ModuleDiscoveryTest, RootsTheRepositoryChoosesAreReadAsWrittenUnlessTheyHoldTheProject) {
  TempDirectory dir;
  dir.write("outside/o.py");
  fs::path outside = fs::canonical(dir.path() / "outside");
  const std::string abs = outside.string();
  const std::string up = fs::canonical(dir.path()).string();
  struct Case {
    std::string src;  // the `src` key's TOML value, or "" for the conventional root
    std::string link; // a link made in the project, to `outside` unless "/" or ".."
    Names codes;
    std::string message; // of the first diagnostic
    std::string path;
    Names modules;
  };
  const Names project_only = {"m=m.py"};
  const Names both = {"m=m.py", "o=" + abs + "/o.py"};
  const Case cases[] = {
      {"\"../outside\"", "", {}, "", "", both},
      {"\"" + abs + "\"", "", {}, "", "", both},
      // The link itself, met by the walk of ".", is left out like any link out of the project.
      {"\"lnk\"",
       "lnk",
       {"TRVX_P0009"},
       "symbolic link leads outside the project, not read",
       "lnk",
       both},
      {"\"lnk\"",
       "/",
       {"TRVX_P0008", "TRVX_P0009"},
       "source root `lnk` holds the project root: /",
       "/",
       project_only},
      {"\"..\"",
       "",
       {"TRVX_P0008"},
       "source root `..` holds the project root: " + up,
       up,
       project_only},
      {"\"/\"", "", {"TRVX_P0008"}, "source root `/` holds the project root: /", "/", project_only},
      {"", "src", {"TRVX_P0009"}, "symbolic link leads outside the project, not read", "src", {}},
      {"", "/", {"TRVX_P0008"}, "source root `src` holds the project root: /", "src", {}},
      {"", "..", {"TRVX_P0008"}, "source root `src` holds the project root: " + up, "src", {}},
  };
  int count = 0;
  for (const Case &c : cases) {
    std::string project = "p" + std::to_string(count++);
    dir.write(project + "/m.py");
    if (!c.src.empty())
      dir.write(project + "/pyproject.toml", "[tool.tarvex]\nsrc = [" + c.src + ", \".\"]\n");
    if (!c.link.empty()) {
      std::string name = c.link == "/" || c.link == ".." ? (c.src.empty() ? "src" : "lnk") : c.link;
      fs::create_directory_symlink(c.link == "/"    ? fs::path("/")
                                   : c.link == ".." ? dir.path()
                                                    : outside,
                                   dir.path() / project / name);
    }
    Project p = load_ok(dir.path() / project);
    ASSERT_EQ(codes(p), c.codes) << c.src << " " << c.link;
    if (!c.codes.empty()) {
      EXPECT_EQ(p.diagnostics[0].severity,
                c.codes[0] == "TRVX_P0008" ? Severity::Error : Severity::Warning);
      EXPECT_EQ(p.diagnostics[0].message, c.message);
      EXPECT_EQ(p.diagnostics[0].path, c.path);
    }
    EXPECT_EQ(p.skipped_files.size(),
              size_t(std::count(c.codes.begin(), c.codes.end(), "TRVX_P0009")))
        << c.src;
    EXPECT_EQ(listing(p), c.modules) << c.src << " " << c.link;
  }

  TempDirectory project;
  project.write("pyproject.toml", "[tool.tarvex]\nsrc = [\"../missing\", \"lib\"]\n");
  project.write("lib/a.py");
  fs::create_directory_symlink(project.path() / "lib", project.path() / "alias");
  Project missing = load_ok(project.path());
  EXPECT_EQ(codes(missing), Names{"TRVX_P0001"}); // as before: a missing root
  EXPECT_EQ(listing(missing), Names{"a=lib/a.py"});

  project.write("pyproject.toml", "[tool.tarvex]\nsrc = [\"alias\"]\n");
  EXPECT_EQ(listing(load_ok(project.path())), Names{"a=lib/a.py"}); // a link inside: its target

  // Links in a root chosen outside the project may lead anywhere in that root.
  fs::create_symlink("o.py", outside / "alias.py");
  Project given = load_ok(project.path(), {outside});
  EXPECT_TRUE(given.diagnostics.empty());
  EXPECT_EQ(listing(given), (Names{"alias=" + abs + "/alias.py", "o=" + abs + "/o.py"}));
  project.write("pyproject.toml", "[tool.tarvex]\nsrc = [\"" + abs + "\"]\n");
  Project written = load_ok(project.path());
  EXPECT_TRUE(written.diagnostics.empty());
  EXPECT_EQ(listing(written), listing(given));
}

// A directory with a name the walk never enters is a package when it holds `__init__.py`: a
// package `build` or the standard library's `venv` is code, not a build output.
TEST(ModuleDiscoveryTest, ListedNamesHoldingAnInitFileArePackages) {
  TempDirectory dir;
  for (const char *file :
       {"build/__init__.py", "build/steps.py", "pkg/dist/__init__.py", "venv/__init__.py",
        "venv/__main__.py", "env/__init__.py", "env/deep/m.py", "site-packages/x.py",
        "dist/wheel.py", "pkg/__init__.py", "pkg/build/out.py", ".venv/lib/v.py"})
    dir.write(file);
  Project p = load_ok(dir.path());
  EXPECT_EQ(listing(p), (Names{"build=build/__init__.py", "build.steps=build/steps.py",
                               "env=env/__init__.py", "env.deep.m=env/deep/m.py",
                               "pkg=pkg/__init__.py", "pkg.dist=pkg/dist/__init__.py",
                               "venv=venv/__init__.py", "venv.__main__=venv/__main__.py"}));
  EXPECT_TRUE(p.diagnostics.empty());
}

// A link to a file or directory inside the project is the module at the link's path, read
// from what it leads to; each directory is walked once, so a link back up or to a tree walked
// already is left out with a warning, like a link out of the project.
TEST(ModuleDiscoveryTest, LinksInsideTheProjectAreModulesAtTheirOwnPath) {
  TempDirectory dir;
  fs::path project = dir.mkdir("proj");
  dir.write("proj/shared/entry.py");
  dir.write("proj/libs/tool/__init__.py");
  dir.write("proj/libs/tool/run.py");
  dir.write("proj/src/app/__init__.py");
  dir.write("proj/src/plain/x.py");
  dir.write("outside/pkg/__init__.py");
  dir.write("outside/plain/p.py");
  dir.write("outside/o.py");
  dir.write("outside/notes.txt");
  fs::path src = project / "src";
  fs::create_symlink("../../shared/entry.py", src / "app" / "entry.py");
  fs::create_directory_symlink("../../libs/tool", src / "app" / "tool");
  fs::create_directory_symlink("../../libs/tool", src / "app" / "again"); // walked already
  fs::create_directory_symlink(".", src / "app" / "self");                // a loop
  fs::create_directory_symlink("../plain", src / "app" / "plain"); // walked already, no package
  fs::create_symlink(dir.path() / "outside" / "o.py", src / "out.py");
  fs::create_directory_symlink(dir.path() / "outside" / "pkg", src / "outpkg");
  fs::create_directory_symlink(dir.path() / "outside" / "plain", src / "outplain");
  fs::create_symlink(dir.path() / "outside" / "notes.txt", src / "notes.py.txt");
  fs::create_symlink(dir.path() / "nowhere.py", src / "dangling.py");
  Project p = load_ok(project);
  // Of the two links to one package, the first by name is walked.
  EXPECT_EQ(listing(p), (Names{"app=src/app/__init__.py", "app.again=src/app/again/__init__.py",
                               "app.again.run=src/app/again/run.py", "app.entry=src/app/entry.py",
                               "plain.x=src/plain/x.py"}));
  const DiscoveredModule &entry = p.modules[3];
  EXPECT_EQ(entry.path, (src / "app" / "entry.py").string());
  EXPECT_EQ(entry.link_target, fs::canonical(project / "shared" / "entry.py").string());

  // A folder of modules without `__init__.py` is code like a package. In walk order: each
  // directory's entries by name, then the links inside the project.
  std::vector<std::string> left_out;
  for (const Diagnostic &d : p.diagnostics) {
    EXPECT_EQ(d.severity, Severity::Warning);
    left_out.push_back(d.code + " " + d.path.value_or(""));
  }
  EXPECT_EQ(left_out, (Names{"TRVX_P0009 src/out.py", "TRVX_P0009 src/outpkg",
                             "TRVX_P0009 src/outplain", "TRVX_P0010 src/app/plain",
                             "TRVX_P0010 src/app/self", "TRVX_P0010 src/app/tool"}));
  // The skipped files by path.
  std::vector<std::string> skipped_paths;
  for (const SkippedFile &skipped : p.skipped_files)
    skipped_paths.push_back(skipped.path);
  EXPECT_EQ(skipped_paths, (Names{"src/app/plain", "src/app/self", "src/app/tool", "src/out.py",
                                  "src/outpkg", "src/outplain"}));
  for (const SkippedFile &skipped : p.skipped_files) {
    EXPECT_EQ(skipped.reason, skipped.diagnostic_code == "TRVX_P0009"
                                  ? "symbolic link leads outside the project"
                                  : "symbolic link leads to a directory walked already");
  }
}

// A link to a directory above the source root walks the tree there once; the source root met
// again inside it is not walked twice, and being a package it is said to be left out.
TEST(ModuleDiscoveryTest, SourceRootMetAgainBelowALinkIsLeftOut) {
  TempDirectory dir;
  dir.write("src/__init__.py"); // no name in its own root: TRVX_P0004
  dir.write("src/pkg/__init__.py");
  dir.write("tools/t.py");
  fs::create_directory_symlink("../..", dir.path() / "src" / "pkg" / "up");
  Project p = load_ok(dir.path(), {"src"});
  EXPECT_EQ(listing(p), (Names{"pkg=src/pkg/__init__.py", "pkg.up.tools.t=src/pkg/up/tools/t.py"}));
  ASSERT_EQ(codes(p), (Names{"TRVX_P0004", "TRVX_P0010"}));
  EXPECT_EQ(p.diagnostics[1].path, "src/pkg/up/src");
  ASSERT_EQ(p.skipped_files.size(), 1u);
  EXPECT_EQ(p.skipped_files[0].path, "src/pkg/up/src");
}

// Links that fan out (two in each directory to the next) would make a walk that follows each
// exponential in the depth; walking each directory once keeps it to the tree's size.
TEST(ModuleDiscoveryTest, DirectoryLinksThatFanOutWalkEachDirectoryOnce) {
  TempDirectory dir;
  constexpr int kLevels = 24;
  for (int level = 0; level < kLevels; ++level) {
    std::string here = "d" + std::to_string(level);
    dir.write(here + "/m.py");
    if (level + 1 < kLevels)
      for (const char *link : {"a", "b"})
        fs::create_directory_symlink("../d" + std::to_string(level + 1), dir.path() / here / link);
  }
  Project p = load_ok(dir.path(), {"d0"});
  // d0 itself, then d1 through a/, d2 through a/a/, ...: one module per level; each `b` leads to
  // a directory walked already and is left out.
  EXPECT_EQ(p.modules.size(), size_t(kLevels));
  EXPECT_EQ(p.skipped_files.size(), size_t(kLevels - 1));
}

TEST(ModuleDiscoveryTest, ProjectInsideASkippedNameFindsNothing) {
  TempDirectory dir;
  dir.write("build/m.py");
  Project p = load_ok(dir.path() / "build");
  EXPECT_TRUE(p.modules.empty());
  EXPECT_TRUE(p.diagnostics.empty());

  dir.write("proj/env/m.py");
  Project env_root = load_ok(dir.path() / "proj", {"env"});
  EXPECT_TRUE(env_root.modules.empty());
  EXPECT_TRUE(env_root.diagnostics.empty());
}

TEST(ModuleDiscoveryTest, ExcludePatternsPruneWholeSubtrees) {
  TempDirectory dir;
  dir.write("pyproject.toml", "[tool.tarvex]\nexclude = [\"src/gen\", \"**/fixtures\"]\n");
  dir.write("src/gen/deep/g.py");
  dir.write("src/generated.py");
  dir.write("src/pkg/fixtures/f.py");
  dir.write("src/pkg/m.py");
  Project p = load_ok(dir.path());
  EXPECT_EQ(listing(p), (Names{"generated=src/generated.py", "pkg.m=src/pkg/m.py"}));

  TempDirectory whole;
  whole.write("pyproject.toml", "[tool.tarvex]\nexclude = [\"src\"]\n");
  whole.write("src/m.py");
  EXPECT_TRUE(load_ok(whole.path()).modules.empty());
}

TEST(ModuleDiscoveryTest, InvalidExcludePatternIsLeftOutAndTheOthersApply) {
  TempDirectory dir;
  dir.write("pyproject.toml", "[tool.tarvex]\nexclude = [\"[z-a\", \"docs\"]\n");
  dir.write("docs/conf.py");
  dir.write("m.py");
  Project p = load_ok(dir.path());
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].code, "TRVX_P0007");
  EXPECT_EQ(p.diagnostics[0].message,
            "invalid exclude glob `[z-a`: unclosed character class; missing ']'");
  EXPECT_EQ(listing(p), Names{"m=m.py"});
}

TEST(ModuleDiscoveryTest, DeeplyNestedExcludePatternIsLeftOutAndTheRunGoesOn) {
  TempDirectory dir;
  std::string nested = std::string(100000, '{') + "docs" + std::string(100000, '}');
  dir.write("pyproject.toml", "[tool.tarvex]\nexclude = [\"" + nested + "\", \"docs\"]\n");
  dir.write("docs/conf.py");
  dir.write("m.py");
  Project p = load_ok(dir.path());
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].code, "TRVX_P0007");
  EXPECT_EQ(p.diagnostics[0].message, "invalid exclude glob `" + nested +
                                          "`: alternative groups nested deeper than 256 levels");
  EXPECT_EQ(listing(p), Names{"m=m.py"});
}

TEST(ModuleDiscoveryTest, RootOutsideTheProjectIsShownWholeAndNeverExcluded) {
  TempDirectory dir;
  fs::path project = dir.mkdir("proj");
  dir.write("proj/pyproject.toml", "[tool.tarvex]\nexclude = [\"**\"]\n");
  dir.write("shared/tests/test_s.py");
  fs::path shared = fs::canonical(dir.path() / "shared");
  Project p = load_ok(project, {shared});
  std::string shown = shared.string() + "/tests/test_s.py";
  EXPECT_EQ(listing(p), Names{"tests.test_s=" + shown});
  EXPECT_EQ(describe_source_roots(p.source_roots, p.root)[0].path, shared.string());
  EXPECT_EQ(p.modules[0].origin_domain, OriginDomain::Test);
  EXPECT_EQ(p.modules[0].origin_evidence, OriginEvidence::TestsDirectory);
}

TEST(ModuleDiscoveryTest, CarriesConfigurationAndClassifiesOrigins) {
  TempDirectory dir;
  dir.write("pyproject.toml", R"(
[project.scripts]
tool = "app.cli:main"
[tool.pytest.ini_options]
testpaths = ["checks"]
[tool.tarvex]
target-python = "3.11"
mode = "application"
roots = ["app.cli"]
root-coverage = "partial"
allow-partial = true
)");
  dir.write("app/cli.py");
  dir.write("checks/probe.py");
  dir.write("app/test_cli.py");
  Project p = load_ok(dir.path());
  EXPECT_EQ(p.target_python, (PythonVersion{3, 11}));
  EXPECT_EQ(p.mode, Mode::Application);
  EXPECT_EQ(p.root_coverage, RootCoverage::Partial);
  EXPECT_TRUE(p.allow_partial);
  ASSERT_EQ(p.roots.size(), 1u);
  ASSERT_EQ(p.scripts.size(), 1u);
  EXPECT_EQ(p.scripts[0].name, "tool");
  ASSERT_EQ(p.modules.size(), 3u);
  EXPECT_EQ(p.modules[0].name, "app.cli");
  EXPECT_EQ(p.modules[0].origin_evidence, OriginEvidence::DefaultProduction);
  EXPECT_EQ(p.modules[1].name, "app.test_cli");
  EXPECT_EQ(p.modules[1].origin_evidence, OriginEvidence::PytestFilenamePattern);
  EXPECT_EQ(p.modules[2].name, "checks.probe");
  EXPECT_EQ(p.modules[2].origin_evidence, OriginEvidence::PytestTestPath);

  Project overridden = load_ok(ProjectRequest{dir.path(), {}, PythonVersion{3, 13}});
  EXPECT_EQ(overridden.target_python, (PythonVersion{3, 13}));
  TempDirectory bare;
  EXPECT_EQ(load_ok(bare.path()).target_python, kDefaultTargetPython);
}

TEST(ModuleDiscoveryTest, ModuleNamesFromRelativePaths) {
  EXPECT_EQ(module_name_for("pkg/sub/mod.py"), "pkg.sub.mod");
  EXPECT_EQ(module_name_for("pkg/__init__.py"), "pkg");
  EXPECT_EQ(module_name_for("a.b.py"), "a.b");
  EXPECT_EQ(module_name_for("__init__.py"), std::nullopt);
  EXPECT_EQ(module_name_for("x.pyi"), std::nullopt);
  // A component that is not text is left out, and only it.
  EXPECT_EQ(module_name_for("bad\xFF/pkg/m.py"), "pkg.m");
  EXPECT_EQ(module_name_for("bad\xFF/__init__.py"), std::nullopt);
  // Repeated and surrounding separators separate nothing; text outside ASCII is kept.
  EXPECT_EQ(module_name_for("/pkg//sub///mod.py"), "pkg.sub.mod");
  EXPECT_EQ(module_name_for("pkg/sub/__init__.py/"), "pkg.sub");
  EXPECT_EQ(module_name_for("p\xC3\xA9/m.py"), "p\xC3\xA9.m");
  EXPECT_EQ(module_name_for(""), std::nullopt);
  EXPECT_EQ(module_name_for("pkg/py"), std::nullopt);
}

} // namespace
} // namespace tarvex
