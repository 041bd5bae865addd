#include "tarvex_python/loading/loaded_project.h"

#include <gtest/gtest.h>
#include <map>

#include "tarvex_core/semantic/semantic_model_check.h"
#include "tarvex_core/worker_pool.h"
#include "temp_directory.h"

namespace tarvex {
namespace {

using testing::TempDirectory;

std::vector<uint32_t> module_ids(const SemanticModel &model) {
  std::vector<uint32_t> ids;
  for (const ModuleRecord &record : model.modules)
    ids.push_back(record.id.value);
  return ids;
}

TEST(ProjectLoadingTest, SkippedFilesKeepTheirIdsAndMakeTheProjectPartial) {
  TempDirectory dir;
  dir.write("a.py", "x = 1\n");
  dir.write("b.py", "def f(:\n    pass\n");          // syntax error
  dir.write("c.py", "y = \"\xff\"\n");               // not UTF-8
  dir.write("d.py", "match y:\n    case 1: pass\n"); // fine at every target
  dir.write("e.py", "def g(:\n");                    // second parse failure, same reason

  auto loaded = load_project_sources(ProjectRequest{dir.path(), {}, std::nullopt});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->project.modules.size(), 5u);
  ASSERT_EQ(loaded->modules.size(), 2u);
  EXPECT_EQ(loaded->modules[0].module_id, 0u);
  EXPECT_EQ(loaded->modules[1].module_id, 3u);
  EXPECT_EQ(module_ids(loaded->model), (std::vector<uint32_t>{0, 3}));
  ASSERT_NE(loaded->model.modules.find(ModuleId{3}), nullptr);
  EXPECT_EQ(loaded->model.modules.find(ModuleId{3})->name, "d");
  EXPECT_EQ(loaded->model.modules.find(ModuleId{1}), nullptr);
  EXPECT_EQ(check_semantic_model(loaded->model, SemanticModelStage::Complete),
            std::vector<std::string>{});

  const ProjectCompleteness &completeness = loaded->completeness;
  EXPECT_EQ(completeness.status, CompletenessStatus::Partial);
  EXPECT_EQ(completeness.confidence_ceiling, Confidence::Review);
  ASSERT_EQ(completeness.skipped_files.size(), 3u);
  EXPECT_EQ(completeness.skipped_files[0].path, "b.py");
  EXPECT_EQ(completeness.skipped_files[0].reason, "failed to parse source");
  EXPECT_EQ(completeness.skipped_files[0].diagnostic_code, "TRVX_P0201");
  EXPECT_EQ(completeness.skipped_files[1].path, "c.py");
  EXPECT_EQ(completeness.skipped_files[1].reason, "failed to decode source");
  EXPECT_EQ(completeness.skipped_files[1].diagnostic_code, "TRVX_P0101");
  EXPECT_EQ(completeness.skipped_files[2].path, "e.py");
  EXPECT_EQ(completeness.skipped_reasons,
            (std::vector<std::string>{"failed to decode source", "failed to parse source"}));

  // One list, sorted once at the end: by path, then range.
  std::vector<std::string> order;
  for (const Diagnostic &d : loaded->diagnostics)
    order.push_back(*d.path + " " + d.code);
  EXPECT_EQ(order,
            (std::vector<std::string>{"b.py TRVX_P0201", "c.py TRVX_P0101", "e.py TRVX_P0201"}));
}

TEST(ProjectLoadingTest, UnsupportedSyntaxAloneSkipsTheFileAsAParseFailure) {
  TempDirectory dir;
  dir.write("alias.py", "type Vector = list[float]\n");
  auto loaded = load_project_sources(ProjectRequest{dir.path(), {}, PythonVersion{3, 11}});
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->modules.empty());
  ASSERT_EQ(loaded->completeness.skipped_files.size(), 1u);
  EXPECT_EQ(loaded->completeness.skipped_files[0].reason, "failed to parse source");
  EXPECT_EQ(loaded->completeness.skipped_files[0].diagnostic_code, "TRVX_P0201");
  ASSERT_EQ(loaded->diagnostics.size(), 1u);
  EXPECT_EQ(loaded->diagnostics[0].code, "TRVX_P0202");

  // The same file is fine for a target that has the syntax.
  auto newer = load_project_sources(ProjectRequest{dir.path(), {}, PythonVersion{3, 12}});
  ASSERT_TRUE(newer.ok());
  EXPECT_EQ(newer->modules.size(), 1u);
  EXPECT_EQ(newer->completeness.status, CompletenessStatus::Complete);
}

TEST(ProjectLoadingTest, ProjectWithoutPythonFilesIsCompleteAndEmpty) {
  TempDirectory dir;
  dir.write("README.txt", "no python here\n");
  auto loaded = load_project_sources(ProjectRequest{dir.path(), {}, std::nullopt});
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->modules.empty());
  EXPECT_TRUE(loaded->model.modules.empty());
  EXPECT_EQ(loaded->model.scopes.size(), 0u);
  EXPECT_TRUE(loaded->diagnostics.empty());
  EXPECT_EQ(loaded->completeness.status, CompletenessStatus::Complete);
  EXPECT_FALSE(loaded->completeness.confidence_ceiling.has_value());
}

TEST(ProjectLoadingTest, MissingProjectIsOneProjectError) {
  TempDirectory dir;
  auto loaded = load_project_sources(ProjectRequest{dir.path() / "absent", {}, std::nullopt});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().code, "TRVX_P0000");
  EXPECT_EQ(loaded.error().severity, Severity::Error);
  EXPECT_FALSE(loaded.error().path.has_value());
  EXPECT_EQ(loaded.error().message.rfind("project root does not exist: ", 0), 0u);
}

TEST(ProjectLoadingTest, UnreadableSourceIsAReadDiagnostic) {
  // Running as root makes permission bits useless for this; a file that vanished after
  // discovery fails the same way.
  TempDirectory dir;
  DiscoveredModule module;
  module.name = "gone";
  module.path = dir.path() / "gone.py";
  module.display_path = "gone.py";
  auto source = read_module_source(module);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().code, "TRVX_P0100");
  EXPECT_EQ(source.error().message, "failed to read source: No such file or directory");
  EXPECT_EQ(source.error().path, "gone.py");
  EXPECT_FALSE(source.error().range.has_value());
}

// A source file is read as the walk saw it: one swapped for a link afterwards is not followed
// (it might lead out of the project), and a module that is a link inside the project is read
// from the file it led to only while that is still the same file.
TEST(ProjectLoadingTest, FilesSwappedAfterDiscoveryAreNotFollowed) {
  TempDirectory dir;
  dir.write("outside/secret.py", "secret = 1\n");
  dir.write("proj/pkg/__init__.py");
  dir.write("proj/pkg/a.py", "a = 1\n");
  dir.write("proj/shared/b.py", "b = 1\n");
  dir.write("proj/shared/c.py", "c = 1\n");
  std::filesystem::create_symlink("../shared/b.py", dir.path() / "proj/pkg/b.py");
  std::filesystem::create_symlink("../shared/c.py", dir.path() / "proj/pkg/c.py");
  auto project = load_project(ProjectRequest{dir.path() / "proj", {"pkg"}, std::nullopt});
  ASSERT_TRUE(project.ok());
  std::map<std::string, const DiscoveredModule *> by_name;
  for (const DiscoveredModule &module : project->modules)
    by_name[module.name] = &module;
  ASSERT_EQ(by_name.size(), 3u); // __init__.py directly in the root has no name
  auto b = read_module_source(*by_name["b"]);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->text(), "b = 1\n");

  // Between the walk and the read: a.py becomes a link out of the project, and the file c.py
  // led to is replaced by another of the same name.
  std::filesystem::path a = dir.path() / "proj/pkg/a.py";
  std::filesystem::remove(a);
  std::filesystem::create_symlink(dir.path() / "outside/secret.py", a);
  // (Made while the old one exists, so it cannot get the old one's inode number.)
  dir.write("outside/c.py", "replaced = 1\n");
  std::filesystem::rename(dir.path() / "outside/c.py", dir.path() / "proj/shared/c.py");

  struct Case {
    const char *name;
    std::string message;
  };
  const Case cases[] = {
      {"a", "failed to read source: " + std::error_code(ELOOP, std::system_category()).message()},
      {"c", "failed to read source: the file was replaced after its directory was read"},
  };
  for (const Case &one : cases) {
    auto source = read_module_source(*by_name[one.name]);
    ASSERT_FALSE(source.ok()) << one.name << ": " << source->text();
    EXPECT_EQ(source.error().code, "TRVX_P0100");
    EXPECT_EQ(source.error().message, one.message);
  }
}

// Code a link leads to outside the project is not read; the project is partial, as for a file
// that failed to read, but without an error: the run goes on, its findings capped.
TEST(ProjectLoadingTest, LinksLeadingOutsideMakeTheProjectPartialWithoutAnError) {
  TempDirectory dir;
  dir.write("outside/o.py", "def f():\n    pass\n");
  dir.write("proj/m.py", "x = 1\n");
  std::filesystem::create_symlink(dir.path() / "outside/o.py", dir.path() / "proj/o.py");
  auto loaded = load_project_sources(ProjectRequest{dir.path() / "proj", {}, std::nullopt});
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->modules.size(), 1u);
  EXPECT_EQ(loaded->completeness.status, CompletenessStatus::Partial);
  EXPECT_EQ(loaded->completeness.confidence_ceiling, Confidence::Review);
  ASSERT_EQ(loaded->completeness.skipped_files.size(), 1u);
  EXPECT_EQ(loaded->completeness.skipped_files[0].path, "o.py");
  EXPECT_EQ(loaded->completeness.skipped_files[0].diagnostic_code, "TRVX_P0009");
  ASSERT_EQ(loaded->diagnostics.size(), 1u);
  EXPECT_EQ(loaded->diagnostics[0].severity, Severity::Warning);
}

// A file too large for the parser gets the parser's error without being read, and the others
// load; the file here is sparse, one byte more than the largest that may decode to a text the
// parser takes.
TEST(ProjectLoadingTest, FileTooLargeToParseIsSkippedUnread) {
  TempDirectory dir;
  dir.write("a.py", "x = 1\n");
  std::filesystem::resize_file(dir.write("big.py"), kLargestParsableFile + 1);
  auto loaded = load_project_sources(ProjectRequest{dir.path(), {}, std::nullopt});
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->modules.size(), 1u);
  EXPECT_EQ(loaded->modules[0].name, "a");
  ASSERT_EQ(loaded->completeness.skipped_files.size(), 1u);
  EXPECT_EQ(loaded->completeness.skipped_files[0].path, "big.py");
  EXPECT_EQ(loaded->completeness.skipped_files[0].reason, "failed to parse source");
  EXPECT_EQ(loaded->completeness.skipped_files[0].diagnostic_code, "TRVX_P0201");
  ASSERT_EQ(loaded->diagnostics.size(), 1u);
  const Diagnostic &too_large = loaded->diagnostics[0];
  EXPECT_EQ(too_large.code, "TRVX_P0201");
  EXPECT_EQ(too_large.message, "Source is too large");
  EXPECT_EQ(too_large.path, "big.py");
  EXPECT_EQ(too_large.range, (SourceRange{0, 0}));
}

// Modules inventoried one after another: every record of the second module carries its id,
// and the model keeps its rules across the gap left by a skipped module.
TEST(ProjectLoadingTest, LoadedModelKeepsItsRulesAcrossModules) {
  TempDirectory dir;
  dir.write("a.py", "import typing\nclass C:\n    @typing.overload\n    def m(self): ...\n");
  dir.write("b.py", "def f(:\n");
  dir.write("c.py", "def g[T](x: T) -> T:\n    return [y for y in x]\nlambda: g\n");
  auto loaded = load_project_sources(ProjectRequest{dir.path(), {}, std::nullopt});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(check_semantic_model(loaded->model, SemanticModelStage::Complete),
            std::vector<std::string>{});
  const ModuleRecord *third = loaded->model.modules.find(ModuleId{2});
  ASSERT_NE(third, nullptr);
  for (const Reference &reference : loaded->model.references) {
    if (reference.source_scope.value >= third->scope.value) {
      EXPECT_EQ(reference.module, ModuleId{2});
    }
  }
}

// A run's threads grow with its source, one per 256 KiB up to the usable processors; loading
// takes them all (its consuming thread mostly waits), the later stages one fewer than that
// beside the calling thread.
TEST(ProjectLoadingTest, RunThreadsGrowWithTheSource) {
  constexpr uintmax_t KiB = 1024;
  struct Case {
    uintmax_t bytes;
    unsigned processors;
    unsigned loading;
    unsigned analysis;
  };
  const Case cases[] = {
      {0, 8, 0, 0},           {511 * KiB, 8, 0, 0},   {512 * KiB, 8, 2, 1},  {767 * KiB, 8, 2, 1},
      {768 * KiB, 8, 3, 2},   {1024 * KiB, 8, 4, 3},  {2048 * KiB, 8, 8, 7}, {30720 * KiB, 8, 8, 7},
      {30720 * KiB, 1, 0, 0}, {30720 * KiB, 2, 2, 1}, {600 * KiB, 3, 2, 1},  {1024 * KiB, 3, 3, 2},
  };
  for (const Case &c : cases) {
    RunWorkers workers = run_workers_for(c.bytes, c.processors);
    EXPECT_EQ(workers.loading, c.loading) << c.bytes << " bytes, " << c.processors;
    EXPECT_EQ(workers.analysis, c.analysis) << c.bytes << " bytes, " << c.processors;
  }
}

// The sizes of the project's files are summed: two files of 300 KiB take the threads of 600 KiB.
TEST(ProjectLoadingTest, RunThreadsCountEveryFile) {
  TempDirectory dir;
  const std::string text = std::string(300 * 1024, '#') + "\n";
  dir.write("a.py", text);
  dir.write("b.py", text);
  auto project = load_project(ProjectRequest{dir.path(), {}, std::nullopt});
  ASSERT_TRUE(project.ok());
  RunWorkers workers = run_workers(project->modules);
  RunWorkers expected = run_workers_for(2 * text.size(), usable_processor_count());
  EXPECT_EQ(workers.loading, expected.loading);
  EXPECT_EQ(workers.analysis, expected.analysis);
}

} // namespace
} // namespace tarvex
