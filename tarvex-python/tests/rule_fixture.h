// A small project loaded, evaluated and propagated the way `check` does it, with the
// classification frame prepared over it as classification prepares it, up to the rule
// sections: what a rule section's own tests start from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "module_fixture.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/modules/module_evaluation.h"
#include "tarvex_python/reachability/analysis_roots.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex::testing {

struct RuleFixture : ModuleFixture {
  std::optional<ModuleLookup> lookup;
  std::optional<ModuleLookup> evaluation_lookup;
  std::optional<ModuleEvaluation> evaluation;
  std::optional<ReachabilityResult> reachability;
  std::optional<ClassificationInput> input;
  std::unique_ptr<ClassificationFrame> frame;
  std::vector<Diagnostic> diagnostics;

  void load(std::initializer_list<std::pair<std::string_view, std::string_view>> files,
            Mode mode = Mode::Application) {
    ModuleFixture::load(files);
    lookup.emplace(*providers);
    evaluation_lookup.emplace(*providers);
    ModuleEvaluationBuilder builder(*loaded, *index, *evaluation_lookup, mode,
                                    collect_project_facts(*index, *loaded));
    builder.seed();
    builder.resolve_references();
    evaluation.emplace(std::move(builder).finish());
    ReachabilityContext context;
    context.loaded = &*loaded;
    context.index = &*index;
    context.lookup = &*lookup;
    context.evaluation = &*evaluation;
    context.diagnostics = &diagnostics;
    context.mode = mode;
    collect_analysis_roots(context);
    propagate_reachability(context);
    reachability.emplace(ReachabilityResult{std::move(context.roots), std::move(context.reach),
                                            std::move(context.definition_references),
                                            std::move(context.unresolved_metaclass_classes),
                                            RootCoverage::Absent});
    input.emplace(ClassificationInput{*loaded, *index, *evaluation, *reachability, mode});
    frame = std::make_unique<ClassificationFrame>(*input);
    for (const LoadedModule &module : loaded->modules) {
      frame->modules_by_id.emplace(ModuleId{module.module_id}, &module);
      // No two modules of a fixture claim one name.
      if (frame->module_name_owned.size() <= module.module_id)
        frame->module_name_owned.resize(module.module_id + 1, 0);
      frame->module_name_owned[module.module_id] = 1;
    }
    collect_definition_references(*frame);
    collect_definition_structure(*frame);
    for (const LoadedModule &module : loaded->modules)
      collect_unreachable_statements(*frame, module);
    collect_binding_read_sets(*frame);
    for (const LoadedModule &module : loaded->modules)
      collect_import_bindings(*frame, module);
  }

  // The first definition of that qualified name, given with or without its "module::".
  DefinitionId definition(std::string_view qualified_name) const {
    for (const Definition &d : loaded->model.definitions)
      if (std::string_view q = d.qualified_name;
          q == qualified_name ||
          (q.ends_with(qualified_name) && q.size() > qualified_name.size() + 1 &&
           q.substr(q.size() - qualified_name.size() - 2, 2) == "::"))
        return d.id;
    ADD_FAILURE() << "no definition " << qualified_name;
    return DefinitionId(UINT32_MAX);
  }

  // Marks the definition reached in production, as propagation would for code in use.
  void reach(std::string_view qualified_name) {
    reachability->reach[size_t(ReachabilityDomain::Production)].reached_definitions.insert(
        definition(qualified_name));
  }
};

} // namespace tarvex::testing
