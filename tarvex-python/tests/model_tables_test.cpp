// The model tables of classification are the same however they are made: here on one thread,
// here with pool workers, or as background tasks on threads of their own.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "tarvex_python/findings/model_tables.h"

namespace tarvex {
namespace {

// Every table written out as text, so that two sets compare as one string.
std::vector<std::string> describe(const ModelTables &tables, const SemanticModel &model) {
  std::vector<std::string> out;
  // Definition ids are taken as the dense range from 0 to definition_count(). A definition without
  // references gets no line, and the ids within a line keep the order of the table, so a reordered
  // list fails the comparison too.
  for (uint32_t at = 0; at < tables.inbound_references.definition_count(); ++at) {
    std::span<const Reference *const> references = tables.inbound_references.of(DefinitionId(at));
    if (references.empty())
      continue;
    std::string line = "inbound " + std::to_string(at) + ":";
    for (const Reference *reference : references)
      line += " " + std::to_string(reference->id.value);
    out.push_back(line);
  }
  // Only the count of newlines and the last offset are written for each module. The size check
  // keeps size() - 1 from wrapping around when a module has no newline.
  for (const auto &[module, newlines] : tables.newline_offsets)
    out.push_back(
        "newlines " + std::to_string(module.value) + " " + std::to_string(newlines.size()) + " " +
        (newlines.size() == 0 ? "" : std::to_string(newlines.offset(newlines.size() - 1))));
  // The name effects are a parallel table: entry `at` belongs to the range at the same index, so
  // both must be built in the same order.
  for (size_t at = 0; at < tables.unreachable_ranges.size(); ++at) {
    const UnreachableRange &range = tables.unreachable_ranges[at];
    const RangeNameEffects &effects = tables.unreachable_name_effects.at(at);
    out.push_back("unreachable " + std::to_string(range.module.value) + " " +
                  std::to_string(range.start) + "-" + std::to_string(range.end) + " " +
                  std::to_string(range.statement_count) + (effects.closure_cell ? " cell" : "") +
                  (effects.binds_read_name ? " binds" : ""));
  }
  // Walks the model's bindings and asks the set about each, so the lines come in the model's order
  // and not in that of the set.
  for (const Binding &binding : model.bindings)
    if (tables.read_sets.read_bindings.contains(binding.id))
      out.push_back("read " + std::to_string(binding.id.value));
  for (const ScopeName &pair : tables.read_sets.unresolved_reads)
    out.push_back("unresolved " + std::to_string(pair.first.value) + " " +
                  std::string(pair.second));
  for (const ScopeName &pair : tables.read_sets.uncertain_reads)
    out.push_back("uncertain " + std::to_string(pair.first.value) + " " + std::string(pair.second));
  for (uint64_t key : tables.introspected_reads)
    out.push_back("introspected " + std::to_string(key));
  for (const ImportBindingRecord &record : tables.import_binding_records)
    out.push_back("import " + std::to_string(record.binding.value) + " " + record.bound_name);
  return out;
}

TEST(ModelTablesTest, SameOnOneThreadWithWorkersAndInTheBackground) {
  // Enough references for several slices of every walk, over several modules, with unreachable
  // code that binds a name read elsewhere, imports and decorated definitions.
  std::string big = "import functools\nfrom os import path as p\n";
  // Each pass adds seven lines, three of them unreachable after `return c`. The unreachable `y =
  // c` still makes `y` local to the function, so it decides what `print(y)` reads.
  for (int i = 0; i < 2500; ++i)
    big += "@functools.cache\ndef f" + std::to_string(i) +
           "(c):\n    print(y)\n    return c\n    y = c\n    del c\n"
           "    return lambda: p if c else locals()\n";
  testing::ModuleFixture fixture;
  // The call `f1()` after the `raise` gives a second module unreachable code.
  fixture.load({{"big.py", big},
                {"a.py", "import big\nfrom big import f1\n\ndef g():\n    raise ValueError\n"
                         "    f1()\n"},
                {"b.py", "try:\n    import json\nexcept ImportError:\n    json = None\n"}});
  const LoadedProject &loaded = *fixture.loaded;
  const ModelIndex &index = *fixture.index;
  const auto introspection = fixture.facts().namespace_introspection_facts;
  std::vector<std::string> one =
      describe(make_model_tables(loaded, index, introspection, 0), loaded.model);
  // Keeps the comparisons below from passing on nearly empty tables: with 2500 functions, the text
  // must average more than four lines for each.
  ASSERT_GT(one.size(), 10000u);
  EXPECT_EQ(describe(make_model_tables(loaded, index, introspection, 4), loaded.model), one);
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    ModelTables tables;
    // The tasks fill `tables`, so it is declared first and outlives them, and it is read only
    // after join(). Fresh tables for each thread count keep one pass from hiding gaps in the next.
    BackgroundTasks tasks(model_table_tasks(tables, loaded, index, introspection), threads);
    tasks.join(3);
    EXPECT_EQ(describe(tables, loaded.model), one);
  }
}

} // namespace
} // namespace tarvex
