/*
 * Checks that new diagnostics carry their code, message and severity with no path or range, and
 * that sorting gives one fixed order. The sort test builds a deliberately shuffled list, sorts it
 * in place and flattens each entry to a string, so that a mismatch shows the whole order at once.
 */
#include "tarvex_python/intake/diagnostic.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// The constructor takes only code and message, so path and range are filled in afterwards; leaving
// them out gives a diagnostic without a place.
Diagnostic make(std::string code, std::string message, std::optional<std::string> path = {},
                std::optional<SourceRange> range = {}) {
  Diagnostic d = new_error_diagnostic(code, message);
  d.path = std::move(path);
  d.range = range;
  return d;
}

TEST(DiagnosticTest, ConstructorsCopyTextsAndLeaveNoPlace) {
  Diagnostic d = new_error_diagnostic("TRVX_P0200", "parser did not return a module");
  EXPECT_EQ(d.code, "TRVX_P0200");
  EXPECT_EQ(d.message, "parser did not return a module");
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_FALSE(d.path.has_value());
  EXPECT_FALSE(d.range.has_value());
  EXPECT_EQ(new_warning_diagnostic("TRVX_P1105", "m").severity, Severity::Warning);
}

TEST(DiagnosticTest, SortsByPathThenRangeStartThenCodeThenMessageStably) {
  std::vector<Diagnostic> list = {
      make("TRVX_P0201", "late", "a.py", SourceRange{40, 41}),
      make("TRVX_P0202", "early", "a.py", SourceRange{10, 11}),
      make("TRVX_P0100", "no range", "a.py"),
      make("TRVX_P0201", "same start b", "a.py", SourceRange{50, 51}),
      make("TRVX_P0201", "same start a", "a.py", SourceRange{50, 60}),
      make("TRVX_P0201", "dup", "a.py", SourceRange{70, 75}),
      make("TRVX_P0201", "dup", "a.py", SourceRange{70, 71}),
      make("TRVX_P0100", "x", "a/b.py"),
      make("TRVX_P0100", "x", "B.py"),
      make("TRVX_P0007", "glob"),
      make("TRVX_P0005", "dup module"),
  };
  sort_diagnostics(list);
  std::vector<std::string> order;
  // The end is appended because the two "dup" entries differ in nothing else; 75 staying ahead of
  // 71, as in the input, is what shows the sort is stable.
  for (const Diagnostic &d : list)
    order.push_back((d.path ? *d.path : "-") + " " + d.code + " " + d.message +
                    (d.range ? " " + std::to_string(d.range->end) : ""));
  std::vector<std::string> expected = {
      "- TRVX_P0005 dup module",
      "- TRVX_P0007 glob",
      "B.py TRVX_P0100 x",
      "a.py TRVX_P0100 no range",
      "a.py TRVX_P0202 early 11",
      "a.py TRVX_P0201 late 41",
      "a.py TRVX_P0201 same start a 60",
      "a.py TRVX_P0201 same start b 51",
      "a.py TRVX_P0201 dup 75",
      "a.py TRVX_P0201 dup 71",
      "a/b.py TRVX_P0100 x",
  };
  EXPECT_EQ(order, expected);
}

} // namespace
} // namespace tarvex
