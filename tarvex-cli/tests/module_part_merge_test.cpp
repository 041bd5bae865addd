// Modules inventoried and analysed into builders of their own, then appended in module order,
// give the same tables, ids and interned sets as the same modules built one after the other
// into one builder.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tarvex_cli/json/model_json.h"
#include "tarvex_python/definition_effects/definition_effects.h"
#include "tarvex_python/flow/module_flow.h"
#include "tarvex_python/inventory/module_inventory.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

std::string tables_json(const SemanticModel &model, const std::vector<Diagnostic> &diagnostics) {
  JsonWriter w;
  w.begin_object();
  write_references_tables(w, model);
  w.end_object();
  std::string text = w.take();
  for (const Diagnostic &diagnostic : diagnostics)
    text += "\n" + diagnostic.code + " " + diagnostic.message;
  return text;
}

// Every module straight into one builder, one after the other.
std::string built_in_one_builder(const Project &project) {
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics = project.diagnostics;
  std::vector<ParsedFile> kept; // the trees stay alive, as the loaded project keeps them
  for (const DiscoveredModule &module : project.modules) {
    auto parsed = read_and_parse_module(module, project.target_python);
    if (!parsed) {
      for (Diagnostic &diagnostic : parsed.error().diagnostics)
        diagnostics.push_back(std::move(diagnostic));
      continue;
    }
    kept.push_back(std::move(parsed).value());
    ParsedFile &file = kept.back();
    ModuleInput input = module_input(module, file.source.text(), project.target_python);
    builder.begin_module_records(ModuleId{module.module_id});
    NameReferences names;
    SyntaxLinks links;
    build_module_inventory(builder, diagnostics, input, file.parsed, module.origin_domain,
                           module.origin_evidence, &names, &links);
    analyze_module_flow(builder, ModuleId{module.module_id}, file.parsed.statements(), input.source,
                        names, links);
    builder.end_module_records(ModuleId{module.module_id});
  }
  analyze_definition_effects(builder, diagnostics, 0);
  sort_diagnostics(diagnostics);
  return tables_json(finish_semantic_model(std::move(builder)), diagnostics);
}

void expect_same_tables(const fs::path &root) {
  SCOPED_TRACE(root.string());
  auto project = load_project_or_error(ProjectRequest{root, {}, std::nullopt});
  if (!project)
    return; // a configuration error: nothing is loaded either way
  auto loaded = load_project_sources(ProjectRequest{root, {}, std::nullopt});
  ASSERT_TRUE(loaded);
  std::string appended = tables_json(loaded->model, loaded->diagnostics);
  EXPECT_GT(appended.size(), 100u);
  EXPECT_TRUE(appended == built_in_one_builder(*project)) << "tables differ";
}

void write_text(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ModulePartMergeTest, EveryFixtureProjectGivesTheTablesOfOneBuilder) {
  size_t projects = 0;
  for (const auto &entry : fs::directory_iterator(fs::path(TARVEX_SOURCE_DIR) / "tests" / "e2e")) {
    if (!fs::is_directory(entry.path() / "project"))
      continue;
    expect_same_tables(entry.path() / "project");
    ++projects;
  }
  EXPECT_GT(projects, 20u);
}

// Ids that move by different amounts in every table, a module id gap, names and sets shared
// between modules and sets only a later module makes: the empty definition-effect set first
// appears in the third module, a decorator's effect set in the fourth. The first module has no
// definitions, so the third one's are taken whole and renumbered in place while its scopes,
// bindings and references move into slots.
TEST(ModulePartMergeTest, ModulesThatShareNamesAndSetsGiveTheTablesOfOneBuilder) {
  fs::path root = fs::temp_directory_path() / ("tarvex-merge-" + std::to_string(::getpid()));
  fs::remove_all(root);
  write_text(root / "a.py",
             "import os\nx = os.sep\nif x:\n    y = 1\nelse:\n    y = 2\nprint(y)\n");
  write_text(root / "b.py", "def broken(:\n");
  write_text(root / "c.py", "from a import x\n\nclass C:\n    __secret = x\n\n"
                            "    def get(self):\n        return self.__secret\n\n"
                            "def outer():\n    v = 1\n    def inner():\n        nonlocal v\n"
                            "        v = v + 1\n        return v\n    return inner\n");
  write_text(root / "d.py", "import functools\nfrom typing import overload\n\n"
                            "@functools.cache\ndef f(a: int = 1) -> int:\n    return a\n\n"
                            "@overload\ndef g(a: int) -> int: ...\n@overload\n"
                            "def g(a: str) -> str: ...\ndef g(a):\n    return a\n\n"
                            "for i in range(3):\n    while i:\n        i -= 1\n"
                            "try:\n    z = f()\nexcept ValueError as e:\n    z = e\n"
                            "def clash():\n    w = 1\n    global w\n");
  write_text(root / "e.py", "x = [n for n in range(3) if n]\nlam = lambda q: q + x[0]\n"
                            "match x:\n    case [a, *rest]:\n        pass\n    case _:\n"
                            "        a = None\n");
  expect_same_tables(root);
  fs::remove_all(root);
}

// Modules that bind no name (empty, `pass` alone, comments alone) ahead of the first one that
// does, and between later ones: the project's names are first taken from the module that has
// some, and the name-less parts leave the table as it stands.
TEST(ModulePartMergeTest, ModulesWithoutNamesAheadOfTheFirstNamedOneGiveTheTablesOfOneBuilder) {
  fs::path root = fs::temp_directory_path() / ("tarvex-merge-empty-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (int i = 0; i < 40; ++i) {
    const char *texts[] = {"", "pass\n", "# only a comment\n", "\n\n"};
    write_text(root / ("a" + std::to_string(100 + i) + ".py"), texts[i % 4]);
  }
  write_text(root / "b.py", "import os\nx = os.sep\n\ndef f(y):\n    return x + y\n");
  write_text(root / "c.py", "pass\n");
  write_text(root / "d.py", "from b import f\nz = f('q')\n");
  write_text(root / "e.py", "");
  expect_same_tables(root);
  fs::remove_all(root);
}

} // namespace
} // namespace tarvex
