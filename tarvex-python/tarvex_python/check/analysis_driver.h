// The analysis driver of `check`: from the loaded project to the check report.
#pragma once

#include <optional>

#include "tarvex_core/run_memory.h"
#include "tarvex_python/check/check_report.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {

// Never fails; problems of the analysis are diagnostics inside the report. The command line's
// mode wins over the configuration's; partial analysis is allowed when either allows it. The
// report holds no reference into `loaded`, which the caller may free or keep as it likes; its
// diagnostics are moved into the report. With `memory`, the largest things the stages built on
// the way (the evaluation, the reachability state) are handed to it instead of being freed
// before the report is returned, and it decides when they go. `observer`, when given, is told as
// each stage is done.
CheckReport analyze_project(LoadedProject &loaded, std::optional<Mode> mode, bool allow_partial,
                            RunMemory *memory = nullptr, StageObserver *observer = nullptr);

} // namespace tarvex
