/*
 * Builds diagnostics with path and range left empty, and sorts lists of them by place, then by
 * code and message.
 */
#include "tarvex_python/intake/diagnostic.h"

#include <algorithm>

namespace tarvex {

std::string_view severity_name(Severity severity) {
  return severity == Severity::Error ? "Error" : "Warning";
}

std::string_view severity_json(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

Diagnostic new_error_diagnostic(std::string_view code, std::string_view message) {
  return Diagnostic{std::string(code), Severity::Error, std::string(message), std::nullopt,
                    std::nullopt};
}

Diagnostic new_warning_diagnostic(std::string_view code, std::string_view message) {
  return Diagnostic{std::string(code), Severity::Warning, std::string(message), std::nullopt,
                    std::nullopt};
}

bool diagnostic_less(const Diagnostic &a, const Diagnostic &b) {
  // Past this test both paths are set or both absent, so checking a is enough.
  if (a.path.has_value() != b.path.has_value())
    return !a.path.has_value();
  if (a.path && *a.path != *b.path)
    return *a.path < *b.path; // std::string compares bytes as unsigned char
  if (a.range.has_value() != b.range.has_value())
    return !a.range.has_value();
  // Ranges that differ only in their end fall through to code and message.
  if (a.range && a.range->start != b.range->start)
    return a.range->start < b.range->start;
  if (a.code != b.code)
    return a.code < b.code;
  return a.message < b.message;
}

void sort_diagnostics(std::vector<Diagnostic> &diagnostics) {
  // Entries differing only in severity or range end compare equal and keep the order they were
  // added in.
  std::stable_sort(diagnostics.begin(), diagnostics.end(), diagnostic_less);
}

} // namespace tarvex
