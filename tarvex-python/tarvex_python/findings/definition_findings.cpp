// Definition findings: functions, classes and methods that nothing reaches or references.
#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

// Not built yet.
void add_definition_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  (void)frame;
  (void)out;
}

} // namespace tarvex
