// The text report of `check`: findings on standard output, diagnostic lines on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarvex_python/check/check_report.h"

namespace tarvex {

// "{location} {code} {severity}: {message}", without a line feed.
std::string format_diagnostic_line(const Diagnostic &diagnostic);

// Where a finding points a reader: file, line and column of its subject (a statement range
// gives its start).
struct SubjectLocation {
  std::string_view file;
  uint32_t line = 1;
  uint32_t column = 1;
};

SubjectLocation subject_location(const Subject &subject);

// A definition's, binding's or import binding's name; "<unreachable statements>" for a range.
std::string_view subject_plain_name(const Subject &subject);

// "{file}:{line}:{column} {rule code} {rule name}": the first line of a finding, also in explain.
std::string finding_header_line(const Subject &subject, Rule rule);

// The one-sentence claim of a finding type about its subject.
std::string format_finding_message(FindingType type, const Subject &subject);

// The findings part of the report as it goes to standard output: High findings only unless
// `show_review`, one empty line between two findings.
std::string format_check_findings(const CheckReport &report, bool show_review);

// Findings on standard output, then every diagnostic on standard error.
void write_check_text(const CheckReport &report, bool show_review);

} // namespace tarvex
