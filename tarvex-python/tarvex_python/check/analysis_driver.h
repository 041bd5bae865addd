// The analysis driver of `check`: from the loaded project to the check report.
#pragma once

#include <memory>
#include <optional>

#include "tarvex_python/check/check_report.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {

// Never fails; problems of the analysis are diagnostics inside the report. The command line's
// mode wins over the configuration's; partial analysis is allowed when either allows it. The
// report holds no reference into `loaded`, which the caller may free or keep as it likes; its
// diagnostics are moved into the report. With `leftovers`, the largest things the stages built
// on the way are handed there instead of being freed before the report is returned, for a
// caller that would rather leave them to the end of the process. `observer`, when given, is told
// as each stage is done.
CheckReport analyze_project(LoadedProject &loaded, std::optional<Mode> mode, bool allow_partial,
                            std::shared_ptr<const void> *leftovers = nullptr,
                            StageObserver *observer = nullptr);

} // namespace tarvex
