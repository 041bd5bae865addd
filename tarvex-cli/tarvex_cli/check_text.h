// The text report of `check`: findings on standard output, diagnostic lines on standard error.
#pragma once

#include <string>

#include "tarvex_python/check/check_report.h"

namespace tarvex {

// "{location} {code} {severity}: {message}", without a line feed.
std::string format_diagnostic_line(const Diagnostic &diagnostic);

void write_check_text(const CheckReport &report, bool show_review);

} // namespace tarvex
