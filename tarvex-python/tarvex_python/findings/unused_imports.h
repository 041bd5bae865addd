// The unused-import rule: which recorded import bindings nothing reads, and why some of them
// deserve review rather than removal.
#pragma once

#include <string>
#include <vector>

#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding_in_progress.h"

namespace tarvex {

// One import binding the rule reports, before it becomes a finding: the record and the finding
// with the caps and uncertainties that the evidence about its module calls for.
struct UnusedImportCandidate {
  const ImportBindingRecord *record = nullptr;
  FindingInProgress finding;
};

// The records of `frame.import_binding_records` that no read reaches, in record order, with
// their uncertainties and caps (all but those of partial analysis).
std::vector<UnusedImportCandidate> select_unused_imports(ClassificationFrame &frame);

} // namespace tarvex
