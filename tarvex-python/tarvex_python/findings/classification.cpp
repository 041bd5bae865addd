// The classification frame: the indexes every rule shares, then the rule sections in order.
#include "tarvex_python/findings/classification.h"

namespace tarvex {

// The rules are not built yet.
std::vector<Finding> classify_findings(const ClassificationInput &input) {
  (void)input;
  return {};
}

} // namespace tarvex
