// The text form of an `explain` outcome: the whole candidate when found, the list of matches
// when ambiguous, one line when nothing matched. It prints no diagnostics (the JSON form has
// them). Lines are never cut or padded, so long and non-ASCII names reach the terminal whole.
#pragma once

#include <string>
#include <string_view>

#include "tarvex_cli/reports.h"

namespace tarvex {

// The text as it goes to standard output, every line ended by a line feed.
std::string format_explain_text(const ExplainOutcome &outcome, std::string_view selector);

void write_explain_text(const ExplainOutcome &outcome, std::string_view selector);

} // namespace tarvex
