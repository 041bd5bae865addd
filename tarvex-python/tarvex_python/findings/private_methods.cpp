// Unused private methods: underscore methods that no attribute of the project names.
#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

// Not built yet.
void add_unused_private_method_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  (void)frame;
  (void)out;
}

} // namespace tarvex
