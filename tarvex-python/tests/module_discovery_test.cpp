#include "tarvex_python/intake/module_discovery.h"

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
  EXPECT_TRUE(p.diagnostics.empty());
}

TEST(ModuleDiscoveryTest, ConventionalRootReachedThroughALinkIsWalked) {
  TempDirectory dir;
  dir.write("code/pkg/m.py");
  fs::path project = dir.mkdir("proj");
  fs::create_directory_symlink(dir.path() / "code", project / "src");
  Project p = load_ok(project);
  ASSERT_EQ(p.source_roots.size(), 1u);
  EXPECT_EQ(p.source_roots[0].kind, SourceRootKind::ConventionalSrc);
  EXPECT_EQ(p.source_roots[0].path, p.root / "src"); // not canonicalised again
  EXPECT_EQ(listing(p), Names{"pkg.m=src/pkg/m.py"});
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
