// Unreachable statements: what follows a return, raise, break or continue in its block.
#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

void collect_unreachable_statements(ClassificationFrame &frame, const LoadedModule &module) {
  (void)frame;
  (void)module;
}

// Not built yet.
void add_unreachable_code_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  (void)frame;
  (void)out;
}

} // namespace tarvex
