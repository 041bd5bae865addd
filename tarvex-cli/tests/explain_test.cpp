// Explain over a hand-built candidate list: the display name of each subject, which selectors
// find, are ambiguous or match nothing, and the text of each outcome.
#include "tarvex_cli/explain_selector.h"
#include "tarvex_cli/explain_text.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Fills only what the selector and text tests read. The finding type comes from the rule's own
// row, so the two cannot disagree. Confidence is set for a reported candidate alone: a suppressed
// one keeps it empty, and the text tests rely on that to see the confidence line left out.
// Blockers, suppression reasons and evidence stay empty until a test fills them.
Candidate candidate(std::string id, std::string subject_id, Rule rule, Subject subject,
                    FindingStatus status = FindingStatus::Reported) {
  Candidate c;
  c.candidate_id = std::move(id);
  c.subject_id = std::move(subject_id);
  c.rule_id = rule;
  c.finding_type = rule_row(rule).finding_type;
  c.subject = std::move(subject);
  c.status = status;
  if (status == FindingStatus::Reported)
    c.confidence = Confidence::High;
  return c;
}

// The first four parameters are all strings, so a swapped pair still compiles: the order is
// module, qualified name, plain name, file. The column is fixed at 5, which is why the expected
// locations of definitions end in `:5`, as in `app.py:1:5`.
DefinitionRef def(std::string module, std::string qualified, std::string name, std::string file,
                  uint32_t line, DefinitionKind kind = DefinitionKind::Function) {
  return DefinitionRef{.kind = kind,
                       .name = std::move(name),
                       .qualified_name = std::move(qualified),
                       .module = std::move(module),
                       .file = std::move(file),
                       .line = line,
                       .column = 5};
}

// With an owner the display name is owner and name, `app::main::total`. When a test clears the
// owner, the module takes its place and the name becomes `app::total`.
BindingSubject total_in_main() {
  return BindingSubject{.name = "total",
                        .module = "app",
                        .owner_definition = "app::main",
                        .file = "app.py",
                        .line = 9,
                        .column = 5};
}

StatementRangeSubject dead_code_in_main() {
  return StatementRangeSubject{.module = "app",
                               .file = "app.py",
                               .range = {120, 140},
                               .start_line = 11,
                               .start_column = 9,
                               .owner_definition = "app::main"};
}

// One project's candidates in list order.
std::vector<Candidate> project_candidates() {
  // The order is part of the fixture. Tests take entries by index (0 the suppressed one, 1 the
  // reported one of the same subject, 4 the statement range, 8 the class `Größe`), and ambiguous
  // matches are expected in list order. Add new entries at the end, and check that their names do
  // not turn a selector that finds one candidate into an ambiguous one.
  return {
      candidate("TRVX001-AAA", "SUBJECT-RUN", Rule::UnreferencedFunction,
                def("app", "app::run", "run", "app.py", 1), FindingStatus::Suppressed),
      candidate("TRVX003-BBB", "SUBJECT-RUN", Rule::UnreachableFunction,
                def("app", "app::run", "run", "app.py", 1)),
      candidate("TRVX008-CCC", "SUBJECT-METH", Rule::UnusedPrivateMethod,
                def("app", "app::Runner.run", "run", "app.py", 4)),
      candidate("TRVX006-DDD", "SUBJECT-TOTAL", Rule::UnusedLocalBinding, total_in_main()),
      candidate("TRVX007-EEE", "SUBJECT-DEAD", Rule::UnreachableCode, dead_code_in_main()),
      candidate("TRVX005-FFF", "SUBJECT-OS", Rule::UnusedImport,
                ImportBindingSubject{.bound_name = "os",
                                     .module = "pkg.util",
                                     .file = "pkg/util.py",
                                     .line = 1,
                                     .column = 8}),
      candidate("TRVX001-GGG", "SUBJECT-HA", Rule::UnreferencedFunction,
                def("a", "a::helper", "helper", "a.py", 3)),
      candidate("TRVX001-HHH", "SUBJECT-HB", Rule::UnreferencedFunction,
                def("b", "b::helper", "helper", "b.py", 7)),
      candidate("TRVX002-III", "SUBJECT-GR", Rule::UnreferencedClass,
                def("app", "app::Größe", "Größe", "app.py", 20, DefinitionKind::Class)),
      // A name spelled like another candidate's id: the id wins without looking at names.
      candidate("TRVX002-JJJ", "SUBJECT-ODD", Rule::UnreferencedClass,
                def("odd", "odd::TRVX005-FFF", "TRVX005-FFF", "odd.py", 1, DefinitionKind::Class)),
  };
}

// The display name is the qualified name for a definition, and otherwise a prefix, `::` and the
// subject's own part. For bindings and statement ranges the prefix is the owner if there is one
// and the module if not; the import here uses its module.
TEST(Explain, DisplayNameOfEachSubject) {
  BindingSubject module_level = total_in_main();
  module_level.owner_definition.reset();
  StatementRangeSubject module_range = dead_code_in_main();
  module_range.owner_definition.reset();
  const std::pair<Subject, std::string> cases[] = {
      {def("pkg.sub", "pkg.sub::Cls.meth", "meth", "pkg/sub.py", 1), "pkg.sub::Cls.meth"},
      {total_in_main(), "app::main::total"},
      {module_level, "app::total"},
      {ImportBindingSubject{.bound_name = "np", .module = "pkg"}, "pkg::np"},
      {dead_code_in_main(), "app::main::<unreachable@120>"},
      {module_range, "app::<unreachable@120>"},
  };
  for (const auto &[subject, expected] : cases)
    EXPECT_EQ(format_subject_display_name(subject), expected);
}

TEST(Explain, SelectorsFindAmbiguousOrNotFound) {
  // One row of the selector table. For a found selector the list holds one id, for an ambiguous
  // one it holds at least two, and for one that matches nothing it is empty.
  struct Case {
    std::string selector;
    ExplainStatus status;
    std::vector<std::string> ids; // the found candidate, or the matches in list order
  };
  using enum ExplainStatus;
  // A selector may be a candidate id, a subject id, a display name, the module joined to the plain
  // name, or the plain name alone. `app::total` shows the fourth form: the display name is
  // `app::main::total`, yet module `app` and name `total` find it. A statement range has no such
  // joined form with its plain name, so `app::<unreachable statements>` matches nothing although
  // `<unreachable statements>` does.
  const Case cases[] = {
      {"TRVX003-BBB", Found, {"TRVX003-BBB"}},
      {"TRVX001-AAA", Found, {"TRVX001-AAA"}}, // a suppressed candidate by its id
      {"TRVX005-FFF", Found, {"TRVX005-FFF"}}, // not the class of that name
      {"SUBJECT-RUN", Ambiguous, {"TRVX001-AAA", "TRVX003-BBB"}},
      {"SUBJECT-TOTAL", Found, {"TRVX006-DDD"}},
      // The method's module and plain name spell the same text as the function's display name.
      {"app::run", Ambiguous, {"TRVX001-AAA", "TRVX003-BBB", "TRVX008-CCC"}},
      {"run", Ambiguous, {"TRVX001-AAA", "TRVX003-BBB", "TRVX008-CCC"}},
      {"app::Runner.run", Found, {"TRVX008-CCC"}},
      {"app::main::total", Found, {"TRVX006-DDD"}},
      {"app::total", Found, {"TRVX006-DDD"}},
      {"total", Found, {"TRVX006-DDD"}},
      {"app::main::<unreachable@120>", Found, {"TRVX007-EEE"}},
      {"<unreachable statements>", Found, {"TRVX007-EEE"}},
      {"pkg.util::os", Found, {"TRVX005-FFF"}},
      {"os", Found, {"TRVX005-FFF"}},
      {"helper", Ambiguous, {"TRVX001-GGG", "TRVX001-HHH"}},
      {"b::helper", Found, {"TRVX001-HHH"}},
      {"Größe", Found, {"TRVX002-III"}},
      {"app::Größe", Found, {"TRVX002-III"}},
      // Whole, case-sensitive, untrimmed texts; no prefixes and no file positions.
      {"", NotFound, {}},
      {"App::run", NotFound, {}},
      {"groesse", NotFound, {}},
      {"größe", NotFound, {}},
      {" run", NotFound, {}},
      {"run ", NotFound, {}},
      {"app:: run", NotFound, {}},
      {"::", NotFound, {}},
      {"::run", NotFound, {}},
      {":", NotFound, {}},
      {"app:run", NotFound, {}},
      {"app::main:total", NotFound, {}},
      {"app::<unreachable statements>", NotFound, {}},
      {"app::main::<unreachable@12>", NotFound, {}},
      {"TRVX003", NotFound, {}},
      {"TRVX003-BB", NotFound, {}},
      {"SUBJECT-", NotFound, {}},
      {"app.py:1", NotFound, {}},
      {"app.py:1:5", NotFound, {}},
      {"../app.py", NotFound, {}},
      {"app..run", NotFound, {}},
      {"app::run\n", NotFound, {}},
  };
  std::vector<Candidate> candidates = project_candidates();
  for (const Case &c : cases) {
    // The brackets make leading and trailing blanks and the empty selector visible in a failure
    // message.
    SCOPED_TRACE("selector [" + c.selector + "]");
    ExplainOutcome outcome = resolve_explain_selector(candidates, c.selector);
    EXPECT_EQ(outcome.status, c.status);
    // Ids from both places an outcome can hold them go into one list. A found outcome that also
    // listed matches would therefore give more than the one id its row expects, and so would an
    // ambiguous one that also carried a candidate besides its full list of matches.
    std::vector<std::string> ids;
    if (outcome.candidate)
      ids.push_back(outcome.candidate->candidate_id);
    for (const CandidateMatch &match : outcome.matches)
      ids.push_back(match.candidate_id);
    EXPECT_EQ(ids, c.ids);
    // The ids alone cannot tell a found candidate from a single entry in the matches, so the place
    // of the result is checked as well.
    EXPECT_EQ(outcome.candidate.has_value(), c.status == Found);
  }
}

// Three of these selectors find something in the fixture list, so with an empty list each must
// come out as not found and not fail in some other way. The last is the built-in name for
// statement ranges, which must not match when there is no range.
TEST(Explain, NoCandidatesMatchNothing) {
  for (std::string_view selector : {"", "run", "TRVX001-AAA", "<unreachable statements>"})
    EXPECT_EQ(resolve_explain_selector({}, selector).status, ExplainStatus::NotFound);
}

// The same selector finds one candidate in the plain fixture. The added range differs in its
// start, so its display name is distinct, but both ranges answer to the one plain name.
TEST(Explain, SeveralStatementRangesMakeTheirPlainNameAmbiguous) {
  std::vector<Candidate> candidates = project_candidates();
  StatementRangeSubject second = dead_code_in_main();
  // Only the byte range changes; owner, file, line and column stay equal. The 300 in the expected
  // display name can therefore come from nowhere but the start of the range.
  second.range = {300, 310};
  candidates.push_back(
      candidate("TRVX007-KKK", "SUBJECT-DEAD2", Rule::UnreachableCode, std::move(second)));
  ExplainOutcome outcome = resolve_explain_selector(candidates, "<unreachable statements>");
  EXPECT_EQ(outcome.status, ExplainStatus::Ambiguous);
  // Must hold before the second match is read by index.
  ASSERT_EQ(outcome.matches.size(), 2u);
  EXPECT_EQ(outcome.matches[1].qualified_name, "app::main::<unreachable@300>");
}

// A match is the short form of a candidate used in ambiguous outcomes. Entry 0 shows that a
// missing confidence stays missing and is not replaced by a default.
TEST(Explain, AMatchCarriesDisplayNameLocationStatusAndConfidence) {
  std::vector<Candidate> candidates = project_candidates();
  CandidateMatch suppressed = make_candidate_match(candidates[0]);
  EXPECT_EQ(suppressed.candidate_id, "TRVX001-AAA");
  EXPECT_EQ(suppressed.rule_id, Rule::UnreferencedFunction);
  EXPECT_EQ(suppressed.status, FindingStatus::Suppressed);
  EXPECT_FALSE(suppressed.confidence.has_value());
  EXPECT_EQ(suppressed.qualified_name, "app::run");
  // A statement range keeps its position in start_line and start_column, where the other subjects
  // have line and column. The match must bring them to the common members, here 11 and 9.
  CandidateMatch range = make_candidate_match(candidates[4]);
  EXPECT_EQ(range.confidence, Confidence::High);
  EXPECT_EQ(range.qualified_name, "app::main::<unreachable@120>");
  EXPECT_EQ(range.file, "app.py");
  EXPECT_EQ(range.line, 11u);
  EXPECT_EQ(range.column, 9u);
}

// Wraps a candidate as a found outcome without asking the resolver, so that a test can first
// change its blockers, evidence or confidence and then format exactly that record.
ExplainOutcome found(Candidate c) {
  return ExplainOutcome{.status = ExplainStatus::Found, .candidate = std::move(c)};
}

TEST(ExplainText, AReportedCandidateWithBlockersAndEvidence) {
  Candidate c = project_candidates()[1];
  // Confidence and blockers are set by hand; the formatter prints what the record holds and does
  // not work one out from the other.
  c.confidence = Confidence::Review;
  c.blockers = {{BlockerKind::RootCoverage, "production root coverage is Partial"},
                {BlockerKind::RemovalRisk, "decorator runs at definition time"}};
  c.evidence = {{EvidenceKind::NoInboundReferences, "no resolved inbound references"},
                {EvidenceKind::ReachabilitySummary, "no runtime path from 2 roots"}};
  // The order is fixed: location with rule, sentence, identity lines, blockers, evidence, with one
  // empty line between sections. The sentence uses the plain name `run`, not `app::run`, and kinds
  // are printed by their enumerator names, unlike the snake case of the JSON.
  EXPECT_EQ(format_explain_text(found(c), "TRVX003-BBB"),
            "app.py:1:5 TRVX003 unreachable-function\n"
            "Function `run` has no runtime path from Tarvex's recognized roots.\n"
            "\n"
            "Candidate ID: TRVX003-BBB\n"
            "Status: Reported\n"
            "Confidence: Review\n"
            "\n"
            "Blockers:\n"
            "- RootCoverage: production root coverage is Partial\n"
            "- RemovalRisk: decorator runs at definition time\n"
            "\n"
            "Evidence:\n"
            "- NoInboundReferences: no resolved inbound references\n"
            "- ReachabilitySummary: no runtime path from 2 roots\n");
}

// The suppression section stands where blockers stand for a reported candidate. The status line is
// followed directly by the empty line, as there is no confidence to print.
TEST(ExplainText, ASuppressedCandidateHasNoConfidenceLineAndShowsWhyItWasSuppressed) {
  Candidate c = project_candidates()[0];
  c.suppression_reasons = {{SuppressionKind::NonPrimaryRuleAlternative,
                            "another rule alternative was selected as the public primary finding"}};
  c.evidence = {{EvidenceKind::SecondaryCondition, "suppressed because of another rule"}};
  EXPECT_EQ(format_explain_text(found(c), "TRVX001-AAA"),
            "app.py:1:5 TRVX001 unreferenced-function\n"
            "Function `run` has no resolved inbound references under Tarvex's static model.\n"
            "\n"
            "Candidate ID: TRVX001-AAA\n"
            "Status: Suppressed\n"
            "\n"
            "Suppression:\n"
            "- NonPrimaryRuleAlternative: another rule alternative was selected as the public "
            "primary finding\n"
            "\n"
            "Evidence:\n"
            "- SecondaryCondition: suppressed because of another rule\n");
}

TEST(ExplainText, WithoutBlockersTheConfidenceLineIsFollowedByEvidenceEvenWhenEmpty) {
  // Entry 8 has neither blockers nor evidence. The heading for blockers is dropped when the list
  // is empty, but the one for evidence is still written, so the text ends right after it.
  Candidate c = project_candidates()[8]; // a non-ASCII class name, kept whole
  EXPECT_EQ(format_explain_text(found(c), "Größe"),
            "app.py:20:5 TRVX002 unreferenced-class\n"
            "Class `Größe` has no resolved inbound references under Tarvex's static model.\n"
            "\n"
            "Candidate ID: TRVX002-III\n"
            "Status: Reported\n"
            "Confidence: High\n"
            "\n"
            "Evidence:\n");
}

TEST(ExplainText, AmbiguousListsEveryMatchAfterOneEmptyLine) {
  // The candidate list is a temporary that ends with this statement, so the outcome has to hold
  // its own matches and not point into the list.
  ExplainOutcome outcome = resolve_explain_selector(project_candidates(), "run");
  // Each line holds candidate id, rule id, status, display name and location. The suppressed
  // candidate is listed like the others, and `app::Runner.run` is there because its plain name is
  // `run`.
  EXPECT_EQ(format_explain_text(outcome, "run"),
            "selector `run` is ambiguous\n"
            "\n"
            "TRVX001-AAA TRVX001 Suppressed app::run app.py:1:5\n"
            "TRVX003-BBB TRVX003 Reported app::run app.py:1:5\n"
            "TRVX008-CCC TRVX008 Reported app::Runner.run app.py:4:5\n");
}

// Names, paths and the selector are written with their control characters escaped.
TEST(ExplainText, ControlCharactersOfTheProjectAreEscaped) {
  std::vector<Candidate> candidates = project_candidates();
  for (Candidate &candidate : candidates)
    std::visit([](auto &subject) { subject.file = "a\npp\x1b.py"; }, candidate.subject);
  ExplainOutcome outcome = resolve_explain_selector(candidates, "run");
  ASSERT_EQ(outcome.status, ExplainStatus::Ambiguous);
  // The formatter quotes the selector passed to it, not the one that was resolved, so an escape
  // character can be tried here although the lookup used plain `run`. The doubled backslashes in
  // the expected text stand for one printed backslash, followed by `x1b` or `n`.
  EXPECT_EQ(format_explain_text(outcome, "r\x1bun"),
            "selector `r\\x1bun` is ambiguous\n"
            "\n"
            "TRVX001-AAA TRVX001 Suppressed app::run a\\npp\\x1b.py:1:5\n"
            "TRVX003-BBB TRVX003 Reported app::run a\\npp\\x1b.py:1:5\n"
            "TRVX008-CCC TRVX008 Reported app::Runner.run a\\npp\\x1b.py:4:5\n");
}

TEST(ExplainText, NotFoundIsOneLineWithTheSelectorAsGiven) {
  // A default-built outcome counts as not found, and this test depends on that. The blank inside
  // the selector is kept.
  EXPECT_EQ(format_explain_text(ExplainOutcome{}, "app:: run"),
            "selector `app:: run` did not match any candidate\n");
  // An empty selector still gets its pair of backticks.
  EXPECT_EQ(format_explain_text(ExplainOutcome{}, ""), "selector `` did not match any candidate\n");
}

} // namespace
} // namespace tarvex
