// Unused local bindings: values a function stores under a name that nothing reads.
#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

// Not built yet.
void add_unused_local_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  (void)frame;
  (void)out;
}

} // namespace tarvex
