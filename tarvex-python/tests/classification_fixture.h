// A loaded fixture project with the inputs classification takes (the evaluation and the
// reachability left empty), for the preparation steps and rule sections that read only the
// model, the index and the loaded modules.
#pragma once

#include <optional>
#include <string_view>

#include "module_fixture.h"
#include "tarvex_python/findings/classification_frame.h"

namespace tarvex::testing {

struct ClassificationFixture {
  ModuleFixture fixture;
  std::optional<ModuleLookup> lookup;
  std::optional<ModuleEvaluation> evaluation;
  ReachabilityResult reachability;
  std::optional<ClassificationInput> input;
  std::optional<ClassificationFrame> frame;

  void load(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    fixture.load(files);
    lookup.emplace(*fixture.providers);
    evaluation.emplace(ModuleEvaluationBuilder(*fixture.loaded, *fixture.index, *lookup, Mode::Auto,
                                               fixture.facts())
                           .finish());
    input.emplace(ClassificationInput{*fixture.loaded, *fixture.index, *evaluation, reachability});
    frame.emplace(*input);
    for (const LoadedModule &module : fixture.loaded->modules) {
      frame->modules_by_id.emplace(ModuleId{module.module_id}, &module);
      // Fixture modules have distinct names, so each owns its own.
      if (frame->module_name_owned.size() <= module.module_id)
        frame->module_name_owned.resize(module.module_id + 1, 0);
      frame->module_name_owned[module.module_id] = 1;
    }
  }

  const SemanticModel &model() const { return fixture.loaded->model; }

  // The binding whose name starts where `marker` first occurs in the module's text.
  const Binding *binding_at(std::string_view module, std::string_view marker) const {
    const LoadedModule &loaded = fixture.module(module);
    size_t at = loaded.source.text().find(marker);
    EXPECT_NE(at, std::string_view::npos) << marker;
    for (const Binding &binding : model().bindings)
      if (model().symbol_of(binding).module.value == loaded.module_id &&
          binding.name_range.start == at)
        return &binding;
    ADD_FAILURE() << "no binding at " << marker;
    return nullptr;
  }
};

} // namespace tarvex::testing
