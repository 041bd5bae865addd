// One problem met while loading or analysing a project. Diagnostics are collected in plain lists
// and sorted once, in the one order every report uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_core/source_range.h"

namespace tarvex {

enum class Severity : uint8_t { Error, Warning };

// Display word ("Error") and JSON text ("error") of a severity.
std::string_view severity_name(Severity severity);
std::string_view severity_json(Severity severity);

struct Diagnostic {
  std::string code; // "TRVX_P" and four digits
  Severity severity = Severity::Error;
  std::string message;
  std::optional<std::string> path; // display path of the file or directory concerned
  std::optional<SourceRange> range;
};

Diagnostic new_error_diagnostic(std::string_view code, std::string_view message);
Diagnostic new_warning_diagnostic(std::string_view code, std::string_view message);

// Path (absent first, bytewise), then range start (absent first), then code, then message.
bool diagnostic_less(const Diagnostic &a, const Diagnostic &b);
// Stable sort by diagnostic_less.
void sort_diagnostics(std::vector<Diagnostic> &diagnostics);

} // namespace tarvex
