// Flow finding each read's records through the inventory's list of the tree's names and its
// link: the index over the list, and the whole walk giving the same states as with the records
// found by source range.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "range_links.h"
#include "tarvex_python/flow/flow_analyzer.h"
#include "tarvex_python/flow/module_flow.h"
#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/inventory/module_inventory.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// One module's records after inventory and flow, the walk finding records through the
// inventory's list of name references and link, or through a link found by source range.
struct Analyzed {
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics;
  NameReferences list;
  SyntaxLinks links;
  testing::RangeLinks by_range;

  Analyzed(const ModuleInput &input, const ParsedSource &parsed, bool inventory_links) {
    ModuleId module{input.module_id};
    builder.begin_module_records(module);
    build_module_inventory(builder, diagnostics, input, parsed, OriginDomain::Production,
                           OriginEvidence::DefaultProduction, inventory_links ? &list : nullptr,
                           inventory_links ? &links : nullptr);
    if (!inventory_links)
      testing::link_by_source_ranges(builder.model(), module, parsed.statements(), input.source,
                                     by_range);
    analyze_module_flow(builder, module, parsed.statements(), input.source,
                        inventory_links ? list : by_range.names,
                        inventory_links ? links : by_range.links);
    builder.end_module_records(module);
  }
};

// Every name node's reference in every context, asked in the list's order, backwards, strided
// and with contexts no entry has: the index gives what a scan of the list gives.
TEST(FlowNameReferenceIndex, FindsByNodeAndContextInAnyOrder) {
  std::string source = "class K:\n    n = 3\n    items = [n for n in range(n)]\n"
                       "def f(a=K, *, b: 'K' = None):\n    for i in a:\n        b = i + a\n"
                       "    return lambda y=b: y + a\n";
  ModuleInput input{"mod", "mod.py", source, 0, 0, kDefaultTargetPython};
  auto parsed = parse_source(input);
  ASSERT_TRUE(parsed);
  Analyzed analyzed(input, *parsed, true);
  const NameReferences &list = analyzed.list;
  ASSERT_EQ(list.size(), 10u); // the string annotation's name has a tree of its own
  const auto &references = analyzed.builder.model().references;
  uint32_t contexts = static_cast<uint32_t>(analyzed.builder.model().contexts.size());
  auto expected = [&](const pysyntax::Name *node, uint32_t context) -> std::optional<ReferenceId> {
    for (const NameReference &entry : list)
      if (entry.name == node && entry.context == ContextId(context))
        return entry.reference;
    return std::nullopt;
  };
  struct Case {
    const char *order;
    std::vector<std::pair<const pysyntax::Name *, uint32_t>> lookups; // (node, context)
  };
  std::vector<Case> cases{{"list order", {}}, {"backwards", {}}, {"strided", {}}};
  for (const NameReference &entry : list)
    cases[0].lookups.push_back({entry.name, entry.context.value});
  cases[1].lookups.assign(cases[0].lookups.rbegin(), cases[0].lookups.rend());
  for (uint32_t i = 0; i < 4 * list.size(); ++i) // with contexts no entry has
    cases[2].lookups.push_back({list[(i * 7) % list.size()].name, i % (contexts + 1)});
  for (const Case &c : cases) {
    FlowNameReferenceIndex index;
    index.assign(list, analyzed.links);
    for (auto [node, context] : c.lookups)
      EXPECT_EQ(index.find(node, ContextId(context), references), expected(node, context))
          << c.order << ": node at " << node->range.start << " context " << context;
  }
}

// Every reference's state (with the contents of its binding set) and every context's status.
std::vector<std::string> flow_results(const SemanticModel &model) {
  std::vector<std::string> out;
  for (const Reference &reference : model.references) {
    std::ostringstream line;
    line << reference.span.start << "-" << reference.span.end << " "
         << static_cast<int>(reference.binding_state.kind());
    if (reference.binding_state.kind() == ReferenceBindingStateKind::Analyzed) {
      AnalyzedBindingState state = reference.binding_state.analyzed_state();
      line << " r" << static_cast<int>(state.reachability) << " l"
           << static_cast<int>(state.residual) << " u" << state.uncertainty.value << " {";
      for (BindingId binding : model.binding_sets[state.bindings].bindings)
        line << " " << binding.value;
      line << " }";
    } else if (reference.binding_state.kind() == ReferenceBindingStateKind::NotAnalyzed) {
      line << " " << enum_json(reference.binding_state.failure_reason().kind());
    }
    out.push_back(line.str());
  }
  for (const ContextFlowStatusEntry &entry : model.context_flow_statuses)
    out.push_back("context " + std::to_string(entry.context.value) + " " +
                  (entry.status.is_complete()
                       ? std::string("complete")
                       : std::string(enum_json(entry.status.reason().kind()))));
  return out;
}

// The sources of the flow fixtures: loops walked again, string annotations, class bodies,
// nested and comprehension scopes, handlers and patterns.
std::vector<fs::path> fixture_sources() {
  std::vector<fs::path> paths;
  for (const fs::directory_entry &entry :
       fs::recursive_directory_iterator(fs::path(TARVEX_SOURCE_DIR) / "tests/e2e"))
    if (entry.path().extension() == ".py" &&
        entry.path().string().find("/flow-") != std::string::npos)
      paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FlowNameReferences, TheWalkGivesTheSameStatesWithTheInventorysLinkAsByRange) {
  std::vector<fs::path> paths = fixture_sources();
  ASSERT_GT(paths.size(), 10u);
  for (const fs::path &path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string display = path.filename().string();
    ModuleInput input{"mod", display, source, 0, 0, kDefaultTargetPython};
    auto parsed = parse_source(input);
    if (!parsed)
      continue; // a fixture may hold a file that does not parse
    Analyzed linked(input, *parsed, true);
    Analyzed by_range(input, *parsed, false);
    EXPECT_EQ(flow_results(linked.builder.model()), flow_results(by_range.builder.model())) << path;
  }
}

} // namespace
} // namespace tarvex
