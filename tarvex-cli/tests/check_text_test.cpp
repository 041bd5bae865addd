// The text report of check over hand-built reports: header lines, the sentence of each finding
// type, which findings are shown with and without --show-review, and the exit status.
#include "tarvex_cli/check_text.h"

#include <gtest/gtest.h>

#include "tarvex_cli/dispatch.h"
#include "tarvex_cli/text_escape.h"

namespace tarvex {
namespace {

// Builds small subjects and findings, formats them and compares the text exactly. The subject
// helpers fill in little more than the text prints, and finding() wraps a subject into a full
// finding for the report tests. Single lines are checked through finding_header_line,
// format_finding_message and format_diagnostic_line, whole reports through format_check_findings,
// and the process result through check_exit_status. This class subject is also the base that other
// cases copy and alter. The last test holds the writer to standard output against the string
// formatter, so the two must agree byte for byte.
DefinitionRef foo_class() {
  return DefinitionRef{.kind = DefinitionKind::Class,
                       .name = "Foo",
                       .file = "pkg/mod.py",
                       .range = {40, 90},
                       .line = 3,
                       .column = 7};
}

ImportBindingSubject np_import() {
  return ImportBindingSubject{.bound_name = "np", .file = "pkg/a.py", .line = 1, .column = 17};
}

BindingSubject total_binding() {
  return BindingSubject{.name = "total", .file = "pkg/b.py", .line = 12, .column = 9};
}

// A statement range has no name, so its sentence quotes none and subject_plain_name gives a fixed
// placeholder. The header uses the start, 8:5; the end, 9:20, does not appear in the text.
StatementRangeSubject dead_statements() {
  return StatementRangeSubject{
      .file = "pkg/c.py", .start_line = 8, .start_column = 5, .end_line = 9, .end_column = 20};
}

// The finding type is looked up from the rule, so a caller cannot pair a rule with the wrong
// sentence. The vectors are taken by value, which lets the uncertainty details be moved out
// without touching the caller's data.
Finding finding(Rule rule, Subject subject, Confidence confidence,
                std::vector<std::string> explanation = {},
                std::vector<std::string> uncertainty_details = {}) {
  Finding f;
  f.rule_id = rule;
  f.finding_type = rule_row(rule).finding_type;
  f.subject = std::move(subject);
  f.confidence = f.confidence_ceiling = confidence;
  FindingDetail d;
  d.explanation = std::vector<FindingText>(explanation.begin(), explanation.end());
  std::vector<Uncertainty> uncertainty;
  for (std::string &detail : uncertainty_details)
    uncertainty.push_back({.detail = std::move(detail)});
  d.uncertainty = std::move(uncertainty);
  f.detail = std::move(d);
  return f;
}

TEST(CheckText, HeaderLineAndSentenceOfEachFindingType) {
  struct Case {
    Rule rule;
    Subject subject;
    std::string header;
    std::string message;
  };
  // Only kind and name change, so both rows that use this copy keep the position 3:7.
  DefinitionRef run = foo_class();
  run.kind = DefinitionKind::Function;
  run.name = "run";
  // `run` appears in two rows with the same kind, Function: it is called \"Function\" as an
  // unreachable function but \"Private method\" under the private-method rule. Likewise `total` is
  // a \"Local binding\" here and a plain \"Binding\" in the root-unreachable check after the loop.
  const Case cases[] = {
      {Rule::UnreferencedClass, foo_class(), "pkg/mod.py:3:7 TRVX002 unreferenced-class",
       "Class `Foo` has no resolved inbound references under Tarvex's static model."},
      {Rule::UnreachableFunction, run, "pkg/mod.py:3:7 TRVX003 unreachable-function",
       "Function `run` has no runtime path from Tarvex's recognized roots."},
      {Rule::UnusedImport, np_import(), "pkg/a.py:1:17 TRVX005 unused-import",
       "Import binding `np` has no may-execute references to the exact binding."},
      {Rule::UnusedLocalBinding, total_binding(), "pkg/b.py:12:9 TRVX006 unused-local-binding",
       "Local binding `total` has no may-execute reads of the exact binding."},
      {Rule::UnreachableCode, dead_statements(), "pkg/c.py:8:5 TRVX007 unreachable-code",
       "Statement range cannot execute after a preceding terminal statement."},
      {Rule::UnusedPrivateMethod, run, "pkg/mod.py:3:7 TRVX008 unused-private-method",
       "Private method `run` has no resolved method references under Tarvex's static model."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(finding_header_line(c.subject, c.rule), c.header);
    // The type again comes from the rule table, so each row also checks that its rule maps to the
    // type whose sentence is expected.
    EXPECT_EQ(format_finding_message(rule_row(c.rule).finding_type, c.subject), c.message);
  }
  // The kind word follows the subject, whatever the finding type.
  EXPECT_EQ(format_finding_message(FindingType::Unreferenced, np_import()),
            "Import binding `np` has no resolved inbound references under Tarvex's static model.");
  EXPECT_EQ(format_finding_message(FindingType::RootUnreachable, total_binding()),
            "Binding `total` has no runtime path from Tarvex's recognized roots.");
  EXPECT_EQ(subject_plain_name(dead_statements()), "<unreachable statements>");
}

// Control characters of a path, name or message are written as escapes, so that text from the
// project cannot move the cursor, recolour the terminal or start a line of its own; a backslash
// is doubled only where it would read as an escape.
TEST(TextEscape, ControlCharactersAndAmbiguousBackslashesBecomeEscapes) {
  // A backslash is doubled only if what follows would make it read as an escape: `\x1b` has two
  // hex digits and is doubled, `\x1` and `\xg1` are not, nor is `\d` in a Windows path. Two
  // backslashes become three, because the first stands before a backslash and the second ends the
  // text. The bytes C2 80 to C2 9F encode the controls U+0080 to U+009F; C2 A0 lies just past them
  // and is copied. The NUL case passes its length, 7, since a view made from the bare literal
  // would stop at the NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"pkg/mod.py", "pkg/mod.py"},
      {"", ""},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"esc\x1b[31mRED\x1b[0m.py", "esc\\x1b[31mRED\\x1b[0m.py"},
      {std::string_view("nul\0.py", 7), "nul\\x00.py"},
      {"bell\x07 unit\x1f del\x7f", "bell\\x07 unit\\x1f del\\x7f"},
      {"next\xc2\x85line \xc2\x80 \xc2\x9f", "next\\u0085line \\u0080 \\u009f"},
      {"nbsp\xc2\xa0 caf\xc3\xa9", "nbsp\xc2\xa0 caf\xc3\xa9"}, // not controls
      {"bad\xc2", "bad\xc2"},                                   // a truncated sequence is copied
      {"a\\b", "a\\b"},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"end\\", "end\\"},
      {"\\n \\r \\t", "\\\\n \\\\r \\\\t"},
      {"\\x1b \\x1 \\xg1", "\\\\x1b \\x1 \\xg1"},
      {"\\u0085 \\u008", "\\\\u0085 \\u008"},
      {"\\\\", "\\\\\\"},  // the first reads as "\\" with the second
      {"\\\n", "\\\\\\n"}, // a backslash before a character written as an escape
      {"\\\xc2\x85", "\\\\\\u0085"},
  };
  // PrintToString shows the input with its control characters escaped, so a failing case stays
  // readable in the log.
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(escaped_text(text), expected) << ::testing::PrintToString(std::string(text));
}

// A finding header and a diagnostic stay one line each, whatever the path, name and message.
TEST(CheckText, HostilePathsNamesAndMessagesStayOnTheirLines) {
  BindingSubject forged = total_binding();
  // The path holds a complete forged header on a line of its own, then the terminal sequences that
  // erase a line and move the cursor up. In the expected header the real position 12:9 still
  // follows the whole path.
  forged.file = "x\nm.py:1:1 TRVX999 fake-finding\n\x1b[2K\x1b[1A/m.py";
  forged.name = "to\x1btal";
  EXPECT_EQ(finding_header_line(forged, Rule::UnusedLocalBinding),
            "x\\nm.py:1:1 TRVX999 fake-finding\\n\\x1b[2K\\x1b[1A/m.py:12:9 TRVX006 "
            "unused-local-binding");
  EXPECT_EQ(format_finding_message(FindingType::UnusedLocalBinding, forged),
            "Local binding `to\\x1btal` has no may-execute reads of the exact binding.");

  CheckReport report;
  // The explanation and the uncertainty text carry control characters too, so each line break left
  // in the expected block is one the formatter wrote itself.
  report.findings = {finding(Rule::UnusedLocalBinding, forged, Confidence::High, {"evidence\rline"},
                             {"doubt\x1b[0m"})};
  EXPECT_EQ(format_check_findings(report, false),
            "x\\nm.py:1:1 TRVX999 fake-finding\\n\\x1b[2K\\x1b[1A/m.py:12:9 TRVX006 "
            "unused-local-binding\n"
            "Local binding `to\\x1btal` has no may-execute reads of the exact binding.\n"
            "\n"
            "Confidence: high\n"
            "\n"
            "Evidence:\n"
            "- evidence\\rline\n"
            "- uncertainty: doubt\\x1b[0m\n");

  Diagnostic syntax = new_error_diagnostic("TRVX_P0201", "Expected name,\nfound ':'");
  syntax.path = "new\nline.py";
  // A diagnostic gives its place as a byte range, `bytes 6..7`, where a finding gives line and
  // column.
  syntax.range = SourceRange{6, 7};
  EXPECT_EQ(format_diagnostic_line(syntax),
            "new\\nline.py:bytes 6..7 TRVX_P0201 Error: Expected name,\\nfound ':'");
}

// The review finding sits between two high ones, so leaving it out also shows whether the
// separator between the remaining blocks is right. The summary is filled in by hand and has to be
// kept in step with the list.
CheckReport mixed_report() {
  CheckReport report;
  report.findings = {
      finding(Rule::UnreferencedClass, foo_class(), Confidence::High,
              {"no inbound references", "defined at module level"}),
      finding(Rule::UnusedImport, np_import(), Confidence::Review, {"imported for effects"},
              {"the module may be imported for its side effects"}),
      finding(Rule::UnreachableCode, dead_statements(), Confidence::High),
  };
  report.summary = {.high_confidence = 2, .review = 1, .suppressed = 0};
  return report;
}

TEST(CheckText, ShowsHighFindingsOnlyUnlessReviewIsAsked) {
  const std::string foo_block = "pkg/mod.py:3:7 TRVX002 unreferenced-class\n"
                                "Class `Foo` has no resolved inbound references under Tarvex's "
                                "static model.\n"
                                "\n"
                                "Confidence: high\n"
                                "\n"
                                "Evidence:\n"
                                "- no inbound references\n"
                                "- defined at module level\n";
  const std::string np_block = "pkg/a.py:1:17 TRVX005 unused-import\n"
                               "Import binding `np` has no may-execute references to the exact "
                               "binding.\n"
                               "\n"
                               "Confidence: review\n"
                               "\n"
                               "Evidence:\n"
                               "- imported for effects\n"
                               "- uncertainty: the module may be imported for its side effects\n";
  // No explanation and no uncertainty: the block still ends with its "Evidence:" line.
  const std::string dead_block = "pkg/c.py:8:5 TRVX007 unreachable-code\n"
                                 "Statement range cannot execute after a preceding terminal "
                                 "statement.\n"
                                 "\n"
                                 "Confidence: high\n"
                                 "\n"
                                 "Evidence:\n";
  CheckReport report = mixed_report();
  // Blocks are joined by one blank line, with none after the last. Hiding the middle block must
  // not leave a second blank line behind.
  EXPECT_EQ(format_check_findings(report, false), foo_block + "\n" + dead_block);
  EXPECT_EQ(format_check_findings(report, true), foo_block + "\n" + np_block + "\n" + dead_block);
}

TEST(CheckText, AReportOfReviewFindingsAloneShowsNothingWithoutShowReview) {
  CheckReport report;
  report.findings = {finding(Rule::UnusedImport, np_import(), Confidence::Review)};
  report.summary.review = 1;
  // With everything filtered out the result is the empty string: no heading and no note about
  // hidden findings.
  EXPECT_EQ(format_check_findings(report, false), "");
  EXPECT_NE(format_check_findings(report, true), "");
  EXPECT_EQ(check_exit_status(report), 0);
}

// The report grows step by step: its high findings give 1, an added warning leaves that at 1, and
// an added error raises it to 2 although the high findings are still there.
TEST(CheckText, ExitStatusIsOneForAHighFindingUnlessAnErrorDiagnosticStands) {
  CheckReport report = mixed_report();
  EXPECT_EQ(check_exit_status(report), 1);
  report.diagnostics.push_back(
      {.code = "TRVX_P0100", .severity = Severity::Warning, .message = "skipped"});
  EXPECT_EQ(check_exit_status(report), 1);
  report.diagnostics.push_back(
      {.code = "TRVX_P0400", .severity = Severity::Error, .message = "stopped"});
  EXPECT_EQ(check_exit_status(report), 2);
}

// A report far larger than one write goes out in pieces that join to the whole text.
TEST(CheckText, AReportWrittenInPiecesIsTheWholeText) {
  CheckReport report;
  for (uint32_t line = 1; line <= 4000; ++line) {
    DefinitionRef definition = foo_class();
    // A different line number makes each header unique, so a lost, repeated or swapped piece
    // cannot go unnoticed.
    definition.line = line;
    report.findings.push_back(finding(Rule::UnreferencedClass, definition, Confidence::High,
                                      {"no inbound references", "defined at module level"}));
  }
  std::string whole = format_check_findings(report, false);
  // Guards the premise of the test: 512 * 1024 = 524288 bytes over 4000 findings asks for a little
  // more than 131 bytes per block. If the blocks became much shorter, the count would have to
  // rise.
  ASSERT_GT(whole.size(), 512u * 1024u);
  // Capturing has to start before the write; GetCapturedStdout ends it and returns what arrived.
  testing::internal::CaptureStdout();
  write_check_text(report, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), whole);
}

} // namespace
} // namespace tarvex
