// Classification: the step of `check` that turns the model, module-level evaluation and
// reachability into findings, in report order.
#pragma once

#include <vector>

#include "tarvex_python/findings/finding.h"
#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/loading/stage_observer.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_evaluation.h"
#include "tarvex_python/modules/module_provider_index.h"
#include "tarvex_python/reachability/definition_bodies.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

struct ModelTables;

struct ClassificationInput {
  const LoadedProject &loaded; // the model, the loaded modules and the completeness
  const ModelIndex &index;
  const ModuleEvaluation &evaluation;
  const ReachabilityResult &reachability;
  Mode mode = Mode::Auto;
  // Who provides each dotted name; built from the project when not given.
  ModuleProviderIndex *providers = nullptr;
  // The threads that join the calling one in the sections that spread their work; what they
  // produce is merged in model order, so the findings do not depend on it.
  unsigned workers = analysis_worker_count();
  // The statement and the body members of each definition, when reachability already indexed
  // them; made from the index when not given.
  const DefinitionStatements *definition_statements = nullptr;
  const BodyScopeDefinitions *body_scopes = nullptr;
  // Told as the shared tables and then each rule's findings are done.
  StageObserver *observer = nullptr;
  // The tables that read only the model, when made beforehand: classification moves them into
  // its frame, and else makes them itself.
  ModelTables *model_tables = nullptr;
};

// Never fails: an item whose tables lack an entry simply gets no finding.
[[nodiscard]] std::vector<Finding> classify_findings(const ClassificationInput &input);

} // namespace tarvex
