// The spine of one run: parse the command line, run the chosen pipeline, render its result and
// decide the exit status.
#pragma once

#include <string>
#include <variant>

#include "tarvex_cli/pipelines.h"

namespace tarvex {

// An exit status, or an error text that goes to standard error (status 2).
using RunResult = std::variant<int, std::string>;

RunResult run_command_line(int argc, const char *const *argv);
int main_with_exit_code(int argc, const char *const *argv);

// 2 with any Error diagnostic, else 1 with a high-confidence finding, else 0.
int check_exit_status(const CheckReport &report);

// The documents a failed `check` or `explain` prints in JSON mode. Their values are fixed:
// nothing from the command line appears in them.
CheckReport project_error_check_report(Diagnostic error);
ExplainResult project_error_explain_result(std::string selector, Diagnostic error);

} // namespace tarvex
