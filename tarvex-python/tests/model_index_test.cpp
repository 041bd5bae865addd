#include "tarvex_python/modules/model_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "module_fixture.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;

TEST(ModelIndexTest, TheFirstReferenceWithinARangeIsTheLowestIdAtTheFirstStart) {
  LoadedProject loaded;
  NameId x = loaded.model.names.intern("x");
  for (uint32_t i = 0; i < 3; ++i) {
    Reference reference;
    reference.id = ReferenceId(i);
    reference.module = ModuleId(0);
    reference.source_spelling = x;
    reference.span = i < 2 ? SourceRange{4, 5} : SourceRange{7, 8};
    loaded.model.references.push_back(reference);
  }
  ModelIndex index(loaded);
  EXPECT_EQ(index.first_reference_within(ModuleId(0), {4, 5})->id, ReferenceId(0));
  EXPECT_EQ(index.first_reference_within(ModuleId(0), {3, 8})->id, ReferenceId(0));
  EXPECT_EQ(index.first_reference_within(ModuleId(0), {5, 8})->id, ReferenceId(2));
  EXPECT_EQ(index.first_reference_within(ModuleId(0), {5, 7}), nullptr);
  EXPECT_EQ(index.first_reference_within(ModuleId(1), {4, 5}), nullptr);
  // No loaded module, no module-id entries and no static __all__.
  EXPECT_EQ(index.loaded_module(ModuleId(0)), nullptr);
  EXPECT_EQ(index.static_all(ModuleId(0)), nullptr);
}

TEST(ModelIndexTest, FindsBindingsAndReferencesAtTheirSourcePositions) {
  ModuleFixture fixture;
  fixture.load({{"a.py", "def f():\n    pass\nf()\n__all__ = ['f']\n"},
                {"b.py", "def f(:\n"}}); // skipped: fails to parse
  const ModelIndex &index = *fixture.index;
  ModuleId a = fixture.id("a"), b = fixture.id("b");
  const LoadedModule &module = fixture.module("a");

  const auto &def = *module.parsed.statements()[0]->as<pysyntax::FunctionDef>();
  std::optional<DefinitionId> definition = index.statement_definition(a, def);
  ASSERT_TRUE(definition);
  BindingId defined = index.definition(*definition)->binding;
  EXPECT_EQ(index.binding(defined)->name_range, range_of(def.name.range));
  EXPECT_EQ(index.binding_definition(defined), definition);

  const auto &call =
      *module.parsed.statements()[1]->as<pysyntax::ExprStmt>()->value->as<pysyntax::Call>();
  const Reference *reference = index.name_reference(a, *call.func->as<pysyntax::Name>());
  ASSERT_NE(reference, nullptr);
  // A read the flow analysis has not marked as analysed and may-execute reads nothing.
  std::vector<BindingId> expected;
  if (reference->binding_state.kind() == ReferenceBindingStateKind::Analyzed)
    expected.push_back(defined);
  EXPECT_EQ(index.reference_binding_ids(*reference), expected);
  const Binding *binding = index.binding(defined);
  EXPECT_EQ(index.symbol_bindings(binding->symbol).size(), 1u);

  // The `__all__` target's binding is an assignment of its own; the name read by the call binds
  // nothing.
  const auto &all = *module.parsed.statements()[2]->as<pysyntax::Assign>();
  std::optional<BindingId> all_binding =
      index.name_binding(a, *all.targets[0]->as<pysyntax::Name>());
  ASSERT_TRUE(all_binding);
  EXPECT_EQ(index.binding(*all_binding)->kind, BindingKind::Assignment);
  EXPECT_FALSE(index.name_binding(a, *call.func->as<pysyntax::Name>()));
  EXPECT_FALSE(index.name_binding(b, *all.targets[0]->as<pysyntax::Name>()));

  ASSERT_NE(index.static_all(a), nullptr);
  EXPECT_EQ(index.static_all(a)->names, (std::set<std::string, std::less<>>{"f"}));
  EXPECT_EQ(index.module_scope(a), fixture.loaded->model.modules.find(a)->scope);
  // The skipped module has an entry in none of the module tables.
  EXPECT_EQ(index.loaded_module(b), nullptr);
  EXPECT_EQ(index.module_name(b), std::nullopt);
  EXPECT_EQ(index.module_context(b), std::nullopt);
  EXPECT_EQ(index.static_all(b), nullptr);
}

// The bindings a read may see, for reads with a flow set, for reads in a closure (whose flow
// starts empty, so the symbol's bindings stand in) and for reads that see nothing: ascending,
// each once, all of the read's name, and the same through the view as through the copy.
TEST(ModelIndexTest, ReferenceBindingsAreAscendingBindingsOfTheReadName) {
  ModuleFixture fixture;
  fixture.load({{"a.py", "import os\n"
                         "x = 1\n"
                         "if os.name:\n"
                         "    x = 2\n"
                         "def outer(y):\n"
                         "    z = y\n"
                         "    z = x\n"
                         "    def inner():\n"
                         "        return z + y + x + missing\n"
                         "    return inner, [z for _ in x]\n"
                         "print(x, outer)\n"}});
  const ModelIndex &index = *fixture.index;
  size_t with_bindings = 0, with_several = 0;
  for (const Reference &reference : fixture.loaded->model.references) {
    std::span<const BindingId> view = index.reference_binding_span(reference);
    EXPECT_TRUE(std::adjacent_find(view.begin(), view.end(), std::greater_equal<>()) == view.end());
    for (BindingId id : view)
      EXPECT_EQ(index.model().symbol_of(*index.binding(id)).name, reference.semantic_name);
    EXPECT_EQ(std::vector<BindingId>(view.begin(), view.end()),
              index.reference_binding_ids(reference));
    with_bindings += !view.empty();
    with_several += view.size() > 1;
  }
  EXPECT_GT(with_bindings, 5u);
  EXPECT_GT(with_several, 0u); // `x` after the `if`, and `z`, `x` in the closure
}

// Enough records for several chunks of the parallel build, with repeated positions, so that
// grouping, sorting and the choice among equal keys all show: the modules interleaved in id
// order, and (as loading fills the tables) one module after another, with a module id that has
// no records. Every lookup must give what a plain search of the records gives, on one thread
// and on several.
class ModelIndexLayoutTest : public ::testing::TestWithParam<bool> {};

TEST_P(ModelIndexLayoutTest, SitesMatchAPlainSearchOnOneThreadAndOnSeveral) {
  bool grouped = GetParam();
  LoadedProject loaded;
  NameId names[] = {loaded.model.names.intern("a"), loaded.model.names.intern("b")};
  // A binding's module is its symbol's: symbol m is of module m.
  for (uint32_t module = 0; module < 5; ++module)
    loaded.model.symbols.push_back(Symbol{SymbolId(module), ModuleId(module), ScopeId(), names[0]});
  uint32_t seed = 7;
  auto next = [&](uint32_t bound) { return (seed = seed * 1103515245u + 12345u) / 65536 % bound; };
  std::vector<std::vector<BindingId>> bindings(5); // by symbol
  // (module, start, end) -> the lowest id there
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ReferenceId> references;
  for (uint32_t i = 0; i < 40000; ++i) {
    // Grouped: modules 0, 1, 3, 4 in turn (2 has none), and the references likewise.
    auto grouped_module = [&] { return i * 4 / 40000 + (i * 4 / 40000 >= 2); };
    uint32_t module = grouped ? grouped_module() : next(5), start = next(3000),
             end = start + 1 + next(2);
    Binding binding;
    binding.id = BindingId(i);
    binding.symbol = SymbolId(module);
    binding.kind = next(2) == 0 ? BindingKind::Assignment : BindingKind::Import;
    binding.name_range = {start, end};
    loaded.model.bindings.push_back(binding);
    bindings[module].push_back(binding.id);

    Reference reference;
    reference.id = ReferenceId(i);
    reference.module = ModuleId(grouped ? grouped_module() : next(7));
    reference.source_spelling = names[next(2)];
    reference.span = {start, end};
    loaded.model.references.push_back(reference);
    references.try_emplace({reference.module.value, start, end}, reference.id);
  }
  for (unsigned workers : {0u, 4u}) {
    SCOPED_TRACE(workers);
    ModelIndex index(loaded, workers);
    for (uint32_t symbol = 0; symbol < 5; ++symbol) {
      std::span<const BindingId> found = index.symbol_bindings(SymbolId(symbol));
      ASSERT_EQ(std::vector<BindingId>(found.begin(), found.end()), bindings[symbol]);
    }
    // The first reference within a range: the lowest id at the first start in it, when that
    // one ends inside the range; asked at every site, a little wider and a little narrower.
    auto expected = [&](uint32_t module, uint32_t start, uint32_t end) -> const Reference * {
      auto at = references.lower_bound({module, start, 0});
      if (at == references.end() || std::get<0>(at->first) != module ||
          std::get<2>(at->first) > end)
        return nullptr;
      return &loaded.model.references[at->second];
    };
    for (uint32_t module = 0; module < 8; ++module)
      for (const auto &[key, id] : references) {
        auto [_, start, end] = key;
        for (auto [from, to] : {std::pair(start, end), std::pair(start, end + 1),
                                std::pair(start + 1, end + 2), std::pair(start, end - 1)})
          ASSERT_EQ(index.first_reference_within(ModuleId(module), SourceRange{from, to}),
                    expected(module, from, to))
              << module << " " << from << " " << to;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModelIndexLayoutTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Grouped" : "Interleaved"; });

} // namespace
} // namespace tarvex
