// Flow fixtures: small projects under tests/e2e/flow-*/project, loaded as `debug references`
// loads them, with the binding state of every reference written by hand in `expected_reads`,
// one line per reference in table order:
//
//   LINE:COLUMN NAME may_execute {LINE:COLUMN ...} RESIDUAL [UNCERTAINTY ...]
//   LINE:COLUMN NAME unreachable
//   LINE:COLUMN NAME not_analyzed REASON
//
// A binding is named by where its bound name starts; lines and columns count from 1, columns
// in bytes. Lines starting with '#' are comments. `status` lines name every context whose flow
// is not complete: "status LINE:COLUMN REASON" (the context's range start).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tarvex_python/flow/source_position.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

fs::path fixtures_dir() { return fs::path(TARVEX_SOURCE_DIR) / "tests/e2e"; }

std::string position(std::string_view text, uint32_t offset) {
  auto [line, column] = line_and_column(text, offset);
  return std::to_string(line) + ":" + std::to_string(column);
}

std::string failure_text(FlowFailureReason reason) {
  std::string text(enum_json(reason.kind()));
  if (reason.kind() == FlowFailureReasonKind::ResourceBudgetExceeded)
    text += " " + std::string(enum_json(reason.budget()));
  return text;
}

std::string render(const LoadedProject &loaded) {
  const SemanticModel &model = loaded.model;
  std::map<uint32_t, std::string_view> sources;
  for (const LoadedModule &module : loaded.modules)
    sources[module.module_id] = module.source.text();
  std::string out;
  for (const Reference &reference : model.references) {
    std::string_view text = sources[reference.module.value];
    out += position(text, reference.span.start) + " " +
           std::string(model.name(reference.source_spelling)) + " ";
    const ReferenceBindingState &state = reference.binding_state;
    switch (state.kind()) {
    case ReferenceBindingStateKind::NotApplicable:
      out += "not_applicable";
      break;
    case ReferenceBindingStateKind::NotAnalyzed:
      out += "not_analyzed " + failure_text(state.failure_reason());
      break;
    case ReferenceBindingStateKind::Analyzed: {
      AnalyzedBindingState analyzed = state.analyzed_state();
      if (analyzed.reachability == ReadReachability::Unreachable) {
        out += "unreachable";
        break;
      }
      out += "may_execute {";
      bool first = true;
      for (BindingId binding : model.binding_sets[analyzed.bindings].bindings) {
        out += (first ? "" : " ") + position(text, model.bindings[binding].name_range.start);
        first = false;
      }
      out += "} " + std::string(enum_json(analyzed.residual));
      for (FlowUncertainty code : model.flow_uncertainty_sets[analyzed.uncertainty].uncertainties)
        out += " " + std::string(enum_json(code));
      break;
    }
    }
    out += "\n";
  }
  for (const ContextFlowStatusEntry &entry : model.context_flow_statuses) {
    if (entry.status.is_complete())
      continue;
    const Context &context = model.contexts[entry.context];
    out += "status " + position(sources[context.module.value], context.range.start) + " " +
           failure_text(entry.status.reason()) + "\n";
  }
  return out;
}

std::string expected_text(const fs::path &path) {
  std::ifstream in(path);
  std::string out, line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#')
      out += line + "\n";
  return out;
}

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(fixtures_dir()))
    if (entry.is_directory() && fs::exists(entry.path() / "expected_reads"))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FlowFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FlowFixtureTest, ReadsSeeTheExpectedBindings) {
  fs::path dir = fixtures_dir() / GetParam();
  auto loaded = load_project_sources(ProjectRequest{dir / "project", {}, std::nullopt});
  ASSERT_TRUE(loaded);
  EXPECT_EQ(render(*loaded), expected_text(dir / "expected_reads"));
  // The walk is deterministic: a second load gives the same states.
  auto again = load_project_sources(ProjectRequest{dir / "project", {}, std::nullopt});
  ASSERT_TRUE(again);
  EXPECT_EQ(render(*again), render(*loaded));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlowFixtureTest, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

} // namespace
} // namespace tarvex
