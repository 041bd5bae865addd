// Unused local bindings: values a function stores under a name that nothing reads.
#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

void collect_binding_read_sets(ClassificationFrame &frame) { (void)frame; }

bool reads_may_be_hidden(const BindingReadSets &sets, ScopeId scope, std::string_view name) {
  return sets.unresolved_reads.contains({scope, name}) || sets.uncertain_reads.contains({scope, name});
}

// Not built yet.
void add_unused_local_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  (void)frame;
  (void)out;
}

} // namespace tarvex
