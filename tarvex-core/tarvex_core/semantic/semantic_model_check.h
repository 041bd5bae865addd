// A check of the rules every semantic model keeps (ids naming existing records, scopes and
// contexts made in pairs, definitions linked both ways, sets stored once and sorted, bindings
// replacing the one before them). The inventory and flow tests run it over what they build; it
// is not run in a normal analysis.
#pragma once

#include <string>
#include <vector>

#include "tarvex_core/semantic/semantic_model.h"

namespace tarvex {

enum class SemanticModelStage : uint8_t {
  // After the walk and flow analysis of every module: overload declarations may not be grouped
  // yet and there are no internal candidates.
  Inventoried,
  // After definition effects: every overload role has its group and every definition its
  // internal candidate.
  Complete,
};

// One text per broken rule, naming the table and record ("binding 4: ..."); empty when the
// model keeps every rule. Linear in the size of the model.
std::vector<std::string> check_semantic_model(const SemanticModel &model, SemanticModelStage stage);

} // namespace tarvex
