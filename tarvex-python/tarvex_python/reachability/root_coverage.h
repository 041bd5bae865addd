// How far the production roots found describe every way production code is entered, and the
// check of a configured claim that they are complete.
#pragma once

#include <vector>

#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/intake/diagnostic.h"
#include "tarvex_python/reachability/analysis_root.h"
#include "tarvex_python/intake/module_discovery.h"

namespace tarvex {

// Library mode: NotApplicable, the claim unchecked. Otherwise a "complete" claim holds only when
// every production root resolved, at least one did and no script list is dynamic; when it does
// not hold, TRVX_P3002 is appended and the coverage is Partial. Without that claim: Partial when
// there is a production root or a dynamic script list, else Absent.
[[nodiscard]] RootCoverage decide_root_coverage(const std::vector<AnalysisRoot> &roots,
                                                const Project &project, Mode mode,
                                                std::vector<Diagnostic> &diagnostics);

} // namespace tarvex
