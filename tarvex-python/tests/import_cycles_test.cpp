#include "tarvex_python/modules/import_cycles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "module_fixture.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;

struct CycleCase {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> files;
  std::vector<std::string_view> cyclic; // module names
};

class ImportCyclesTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ImportCyclesTest, MarksEveryModuleOfACycle) {
  const CycleCase &c = GetParam();
  ModuleFixture fixture;
  testing::TempDirectory &dir = fixture.dir;
  for (const auto &[path, text] : c.files)
    dir.write(path, text);
  fixture.load({});
  ModuleLookup lookup(*fixture.providers);
  ModuleUncertaintySets sets;
  mark_import_cycles(sets, fixture.facts(), lookup);
  std::vector<ModuleId> expected;
  for (std::string_view name : c.cyclic)
    expected.push_back(fixture.id(name));
  std::sort(expected.begin(), expected.end());
  std::vector<ModuleId> marked;
  for (const auto &[module, codes] : sets) {
    EXPECT_EQ(codes, std::set<ModuleUncertainty>{ModuleUncertainty::PartialInitialization});
    marked.push_back(module);
  }
  EXPECT_EQ(marked, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportCyclesTest,
    ::testing::Values(
        CycleCase{"TwoModules", {{"a.py", "import b\n"}, {"b.py", "import a\n"}}, {"a", "b"}},
        CycleCase{"ThreeModulesAndAnOutsider",
                  {{"a.py", "import b\n"},
                   {"b.py", "from c import thing\n"},
                   {"c.py", "def f():\n    import a\n"},
                   {"d.py", "import a\n"}},
                  {"a", "b", "c"}},
        CycleCase{"SelfImport", {{"a.py", "import a\n"}}, {"a"}},
        // The base of `from . import sub` in a package's __init__ is the package itself.
        CycleCase{"PackageInitImportsItsSubmodule",
                  {{"pkg/__init__.py", "from . import sub\n"}, {"pkg/sub.py", ""}},
                  {"pkg"}},
        // An import for the type checker never runs, so it closes no cycle; the `else` branch
        // runs.
        CycleCase{"TypeCheckingImportsAreNoEdges",
                  {{"a.py", "if TYPE_CHECKING:\n    from b import B\n    import c\n"},
                   {"b.py", "import typing\nif typing.TYPE_CHECKING:\n    from a import *\n"},
                   {"c.py", "from a import A\n"}},
                  {}},
        CycleCase{"TypeCheckingElseImportsCount",
                  {{"a.py", "if TYPE_CHECKING:\n    pass\nelse:\n    from b import B\n"},
                   {"b.py", "from a import A\n"}},
                  {"a", "b"}},
        // `from pkg import mod` where mod is a submodule adds an edge to it too.
        CycleCase{"FromImportOfASubmodule",
                  {{"pkg/__init__.py", ""},
                   {"pkg/mod.py", "from pkg import helper\n"},
                   {"pkg/helper.py", "from pkg import mod\n"}},
                  {"pkg.helper", "pkg.mod"}},
        // Only the full dotted name is an edge: a.b.c does not import a.
        CycleCase{"DottedImportEdgesOnlyTheLastLink",
                  {{"a/__init__.py", "import x\n"}, {"a/b.py", ""}, {"x.py", "import a.b\n"}},
                  {}},
        CycleCase{"NoEdgeForOutsideOrUnresolvable",
                  {{"pyproject.toml", "[tool.tarvex]\nexclude = [\"gone.py\"]\n"},
                   {"gone.py", "import m\n"},
                   {"m.py", "import os\nimport gone\nfrom ... import m\nfrom .. import m\n"}},
                  {}},
        CycleCase{"StarImportsAddEdges",
                  {{"a.py", "from b import *\n"}, {"b.py", "from a import *\n"}},
                  {"a", "b"}},
        CycleCase{"NoImports", {{"a.py", "x = 1\n"}}, {}}),
    [](const ::testing::TestParamInfo<CycleCase> &info) { return std::string(info.param.name); });

// Enough imports that the graph's edges come from several slices of the facts: pkg.m0 to
// pkg.m49 import the next one, each in its own way, and pkg.m49 imports pkg.m25 back, so the
// ring pkg.m25 to pkg.m49 is cyclic and the modules leading into it are not. Every module also
// imports ninety outside modules, which add facts and no edge. The same modules are marked with
// no worker and with four.
TEST(ImportCyclesTest, ManyImportsGiveTheSameCyclesOnAnyNumberOfWorkers) {
  constexpr int kModules = 50;
  ModuleFixture fixture;
  fixture.dir.write("pkg/__init__.py", "");
  for (int i = 0; i < kModules; ++i) {
    std::string text;
    for (int k = 0; k < 90; ++k)
      text += "import outside" + std::to_string(k) + ".mod\n";
    std::string next = "m" + std::to_string(i + 1);
    if (i + 1 == kModules)
      text += "import pkg.m25\n";
    else if (i % 3 == 0)
      text += "from . import " + next + "\n";
    else if (i % 3 == 1)
      text += "from ." + next + " import *\n";
    else
      text += "from pkg." + next + " import thing\n";
    text += "thing = 1\n";
    fixture.dir.write("pkg/m" + std::to_string(i) + ".py", text);
  }
  fixture.load({});
  ModuleFacts facts = fixture.facts();
  ASSERT_GT(facts.import_facts.size(), 4000u);
  std::set<ModuleId> expected;
  for (int i = 25; i < kModules; ++i)
    expected.insert(fixture.id("pkg.m" + std::to_string(i)));
  for (unsigned workers : {0u, 4u}) {
    ModuleLookup lookup(*fixture.providers);
    ModuleUncertaintySets sets;
    mark_import_cycles(sets, facts, lookup, workers);
    std::set<ModuleId> marked;
    for (const auto &[module, codes] : sets)
      marked.insert(module);
    EXPECT_EQ(marked, expected) << workers << " workers";
  }
}

std::vector<std::pair<ModuleId, ModuleId>> chain_edges(uint32_t count) {
  std::vector<std::pair<ModuleId, ModuleId>> edges;
  for (uint32_t i = 0; i + 1 < count; ++i)
    edges.emplace_back(ModuleId(i), ModuleId(i + 1));
  return edges;
}

TEST(ImportCycleSearchTest, ChainOfTenThousandHasNoCycle) {
  EXPECT_TRUE(find_cyclic_modules(ImportGraph(chain_edges(10'000))).empty());
}

TEST(ImportCycleSearchTest, RingOfTenThousandIsOneCycle) {
  std::vector<std::pair<ModuleId, ModuleId>> edges = chain_edges(10'000);
  edges.emplace_back(ModuleId(9'999), ModuleId(0));
  // A tail that leads into the ring stays outside it.
  edges.emplace_back(ModuleId(10'000), ModuleId(5'000));
  std::vector<ModuleId> cyclic = find_cyclic_modules(ImportGraph(edges));
  ASSERT_EQ(cyclic.size(), 10'000u);
  EXPECT_EQ(cyclic.front(), ModuleId(0));
  EXPECT_EQ(cyclic.back(), ModuleId(9'999));
}

TEST(ImportCycleSearchTest, ComponentsAreFoundWhateverTheIdOrder) {
  // 5 -> 3 -> 5, 3 -> 1, 1 -> 1, 2 -> 4 (no cycle).
  ImportGraph graph({{ModuleId(5), ModuleId(3)},
                     {ModuleId(3), ModuleId(5)},
                     {ModuleId(3), ModuleId(1)},
                     {ModuleId(1), ModuleId(1)},
                     {ModuleId(2), ModuleId(4)},
                     {ModuleId(2), ModuleId(4)}});
  EXPECT_EQ(find_cyclic_modules(graph),
            (std::vector<ModuleId>{ModuleId(1), ModuleId(3), ModuleId(5)}));
  // Which modules share a cycle: 3 and 5; 1 with itself alone; 2 and 4, on none, not even
  // with themselves.
  ImportCycles cycles = find_import_cycles(graph);
  EXPECT_TRUE(cycles.on_one_cycle(ModuleId(3), ModuleId(5)));
  EXPECT_TRUE(cycles.on_one_cycle(ModuleId(5), ModuleId(3)));
  EXPECT_TRUE(cycles.on_one_cycle(ModuleId(1), ModuleId(1)));
  EXPECT_FALSE(cycles.on_one_cycle(ModuleId(1), ModuleId(3)));
  EXPECT_FALSE(cycles.on_one_cycle(ModuleId(2), ModuleId(4)));
  EXPECT_FALSE(cycles.on_one_cycle(ModuleId(2), ModuleId(2)));
  EXPECT_FALSE(cycles.on_one_cycle(ModuleId(5), ModuleId(99)));
}

} // namespace
} // namespace tarvex
