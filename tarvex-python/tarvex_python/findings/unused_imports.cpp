// Unused imports: names an import binds that nothing reads.
#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

void collect_import_bindings(ClassificationFrame &frame, const LoadedModule &module) {
  (void)frame;
  (void)module;
}

// Not built yet.
void add_unused_import_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  (void)frame;
  (void)out;
}

} // namespace tarvex
