// The candidate view over hand-built findings: which candidates a finding gives, what a
// suppressed rule alternative holds, the order of the list and the suffixes of repeated ids.
#include <gtest/gtest.h>

#include "tarvex_python/findings/candidate_view.h"
#include "tarvex_python/findings/identity.h"

namespace tarvex {
namespace {

// `start` doubles as the definition id, so definitions built with different starts never share an
// id. The range is 20 long and the name begins 4 past the start: `helper` at 100 gets range {100,
// 120} and name_range {104, 110}.
DefinitionRef definition(DefinitionKind kind, std::string name, std::string file, uint32_t start) {
  // `name` is read three more times below, the last time for its size, so it is copied. Only
  // `file`, used once, is moved.
  return DefinitionRef{.def_id = DefinitionId{start},
                       .kind = kind,
                       .name = name,
                       .qualified_name = "app::" + name,
                       .module = "app",
                       .file = std::move(file),
                       .range = {start, start + 20},
                       .name_range = {start + 4, start + 4 + static_cast<uint32_t>(name.size())}};
}

// A finding as the rule sections leave it after ordering: identity from its rule and subject.
Finding finding(Rule rule, Subject subject, Confidence confidence = Confidence::High,
                std::vector<SecondaryCondition> secondary = {}) {
  Finding f = start_finding(rule, std::move(subject));
  // Confidence and ceiling start out equal. The tests on suppressed candidates rely on this: such
  // a candidate has no confidence, yet its ceiling must still be the one given here.
  f.confidence = f.confidence_ceiling = confidence;
  FindingDetail d;
  d.secondary_conditions = std::move(secondary);
  // One blocker, and below it one uncertainty, so a size of 1 on a suppressed candidate shows that
  // the list came over from the finding.
  d.blockers = {{BlockerKind::RootCoverage, "production roots are partial"}};
  Uncertainty dynamic_import;
  dynamic_import.kind = UncertaintyKind::DynamicImport;
  dynamic_import.detail = "importlib call";
  d.uncertainty = {dynamic_import};
  // This kind differs from the SecondaryCondition evidence that a suppressed alternative carries,
  // so copied evidence cannot pass for the alternative's own. The explanation line below is
  // distinct for the same reason.
  d.evidence = {{EvidenceKind::NoInboundReferences, "no references"}};
  d.removal_risk =
      RemovalRiskSummary{RemovalRiskKind::Review, {DefinitionEffect::DecoratorApplication}};
  d.explanation = {"the finding's own line"};
  // The detail is moved in whole at the end. Tests that need another explanation edit it later
  // through change_detail.
  f.detail = std::move(d);
  return f;
}

// Keeps list order, so one comparison against the result checks both the identities and the
// sorting.
std::vector<std::string> ids(const std::vector<Candidate> &candidates) {
  std::vector<std::string> out;
  for (const Candidate &c : candidates)
    out.push_back(c.candidate_id);
  return out;
}

TEST(CandidateView, NoFindingsGiveNoCandidates) { EXPECT_TRUE(build_candidates({}).empty()); }

TEST(CandidateView, FindingsWithoutRuleAlternativesGiveOneReportedCandidateEach) {
  // The files run from a.py to e.py, which is already the candidate order, so candidate i can be
  // compared with finding i below.
  std::vector<Finding> findings = {
      finding(Rule::UnusedImport, ImportBindingSubject{.bound_name = "os", .file = "a.py"}),
      finding(Rule::UnusedLocalBinding,
              BindingSubject{.name = "x", .file = "b.py", .range = {3, 4}}),
      finding(Rule::UnreachableCode, StatementRangeSubject{.file = "c.py", .range = {9, 30}}),
      finding(Rule::UnusedPrivateMethod, definition(DefinitionKind::Function, "_m", "d.py", 0)),
      // A secondary condition on a subject that is no definition makes no alternative.
      finding(Rule::UnusedImport, ImportBindingSubject{.bound_name = "re", .file = "e.py"},
              Confidence::Review, {SecondaryCondition::AlsoUnreferenced}),
  };
  std::vector<Candidate> candidates = build_candidates(findings);
  // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(candidates.size(), findings.size());
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding &f = findings[i];
    const Candidate &c = candidates[i];
    SCOPED_TRACE(f.finding_id);
    EXPECT_EQ(c.candidate_id, f.finding_id);
    EXPECT_EQ(c.subject_id, make_subject_id(f.subject));
    EXPECT_EQ(c.rule_id, f.rule_id);
    EXPECT_EQ(c.finding_type, f.finding_type);
    // Compares presence only. The private method is the one subject here that is a definition, so
    // both sides are non-null for it and null for the other four.
    EXPECT_EQ(c.definition() != nullptr, f.definition() != nullptr);
    EXPECT_EQ(c.status, FindingStatus::Reported);
    EXPECT_EQ(c.confidence, f.confidence);
    EXPECT_EQ(c.confidence_ceiling, f.confidence_ceiling);
    EXPECT_TRUE(c.suppression_reasons.empty());
    EXPECT_EQ(c.evidence.size(), 1u);
    // For the last finding this list is not empty: the condition stays on the reported candidate
    // even though it produces no second one.
    EXPECT_EQ(c.secondary_conditions, f.detail->secondary_conditions);
    EXPECT_EQ(c.explanation, f.detail->explanation);
  }
}

TEST(CandidateView, AnUnreachableFunctionAlsoUnreferencedListsTheSuppressedRuleFirst) {
  DefinitionRef helper = definition(DefinitionKind::Function, "helper", "app.py", 100);
  // The secondary condition on a definition subject is what turns one finding into two candidates.
  // Confidence is Review rather than the default High, so the ceiling check further down cannot
  // pass by default.
  std::vector<Finding> findings = {finding(Rule::UnreachableFunction, helper, Confidence::Review,
                                           {SecondaryCondition::AlsoUnreferenced})};
  std::vector<Candidate> candidates = build_candidates(findings);
  ASSERT_EQ(candidates.size(), 2u);
  // Both candidates have the same file and start 100, so the rule order decides, and
  // UnreferencedFunction sorts before UnreachableFunction.
  const Candidate &suppressed = candidates[0];
  const Candidate &reported = candidates[1];

  EXPECT_EQ(reported.rule_id, Rule::UnreachableFunction);
  EXPECT_EQ(reported.candidate_id, findings[0].finding_id);
  EXPECT_EQ(reported.secondary_conditions,
            std::vector<SecondaryCondition>{SecondaryCondition::AlsoUnreferenced});

  EXPECT_EQ(suppressed.rule_id, Rule::UnreferencedFunction);
  EXPECT_EQ(suppressed.finding_type, FindingType::Unreferenced);
  // The identity is made from the alternative's rule and the same definition, so it is what a
  // reported finding of that rule would have had. The subject id does not depend on the rule, so
  // the two candidates share it.
  EXPECT_EQ(suppressed.candidate_id, make_finding_id(Rule::UnreferencedFunction, helper));
  EXPECT_TRUE(suppressed.candidate_id.starts_with("TRVX001-"));
  EXPECT_EQ(suppressed.subject_id, reported.subject_id);
  EXPECT_EQ(suppressed.status, FindingStatus::Suppressed);
  // A suppressed alternative has no confidence of its own; only the ceiling is carried over from
  // the finding.
  EXPECT_FALSE(suppressed.confidence.has_value());
  EXPECT_EQ(suppressed.confidence_ceiling, Confidence::Review);
  ASSERT_NE(suppressed.definition(), nullptr);
  EXPECT_EQ(suppressed.definition()->qualified_name, "app::helper");
  // What is about the subject is copied; what is about the rule is the alternative's own.
  EXPECT_EQ(suppressed.blockers.size(), 1u);
  EXPECT_EQ(suppressed.uncertainty.size(), 1u);
  EXPECT_EQ(suppressed.removal_risk, findings[0].detail->removal_risk);
  // Stops before the element is read if the list is empty; the evidence check below does the same.
  ASSERT_EQ(suppressed.suppression_reasons.size(), 1u);
  EXPECT_EQ(suppressed.suppression_reasons[0].kind, SuppressionKind::NonPrimaryRuleAlternative);
  EXPECT_EQ(suppressed.suppression_reasons[0].detail,
            "another rule alternative was selected as the public primary finding");
  ASSERT_EQ(suppressed.evidence.size(), 1u);
  EXPECT_EQ(suppressed.evidence[0].kind, EvidenceKind::SecondaryCondition);
  EXPECT_EQ(suppressed.evidence[0].summary,
            "suppressed because this rule is a non-primary alternative for the same definition");
  EXPECT_EQ(suppressed.explanation,
            std::vector<FindingText>{
                "another rule alternative was selected as the public primary finding"});
  EXPECT_TRUE(suppressed.secondary_conditions.empty());
}

// Runs the two conditions against functions and classes. AlsoUnreferenced leads from an
// unreachable rule to the unreferenced one, AlsoRootUnreachable leads back, and the definition
// kind picks the function or the class variant.
TEST(CandidateView, TheAlternativeRuleFollowsTheConditionAndTheDefinitionKind) {
  struct Case {
    Rule reported;
    DefinitionKind kind;
    SecondaryCondition condition;
    Rule suppressed;
  };
  const Case cases[] = {
      {Rule::UnreachableFunction, DefinitionKind::Function, SecondaryCondition::AlsoUnreferenced,
       Rule::UnreferencedFunction},
      {Rule::UnreachableClass, DefinitionKind::Class, SecondaryCondition::AlsoUnreferenced,
       Rule::UnreferencedClass},
      {Rule::UnreferencedFunction, DefinitionKind::Function,
       SecondaryCondition::AlsoRootUnreachable, Rule::UnreachableFunction},
      {Rule::UnreferencedClass, DefinitionKind::Class, SecondaryCondition::AlsoRootUnreachable,
       Rule::UnreachableClass},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(rule_code(c.reported));
    std::vector<Finding> findings = {finding(c.reported, definition(c.kind, "Thing", "m.py", 0),
                                             Confidence::High, {c.condition})};
    std::vector<Candidate> candidates = build_candidates(findings);
    ASSERT_EQ(candidates.size(), 2u);
    // Same file and start: the lower rule index comes first.
    bool suppressed_first = c.suppressed < c.reported;
    // The position is worked out from the two rules, since the suppressed candidate leads in the
    // first two cases and may follow in the others.
    const Candidate &alt = candidates[suppressed_first ? 0 : 1];
    EXPECT_EQ(alt.status, FindingStatus::Suppressed);
    EXPECT_EQ(alt.rule_id, c.suppressed);
    EXPECT_EQ(alt.finding_type, rule_row(c.suppressed).finding_type);
    // High here and Review in the test above: the ceiling follows the finding and is not a
    // constant.
    EXPECT_EQ(alt.confidence_ceiling, Confidence::High);
    EXPECT_EQ(candidates[suppressed_first ? 1 : 0].rule_id, c.reported);
  }
}

TEST(CandidateView, OrdersByFileBytesStartRuleThenIdentity) {
  std::vector<Finding> findings = {
      finding(Rule::UnusedLocalBinding,
              BindingSubject{.name = "b", .file = "ab.py", .range = {0, 1}}),
      // Placed by its statement's start (5), not by its name (50).
      finding(Rule::UnusedImport, ImportBindingSubject{.bound_name = "x",
                                                       .file = "a.py",
                                                       .statement_range = {5, 60},
                                                       .name_range = {50, 51}}),
      finding(Rule::UnusedLocalBinding,
              BindingSubject{.name = "c", .file = "a.py", .range = {7, 8}}),
      finding(Rule::UnreachableCode, StatementRangeSubject{.file = "a.py", .range = {7, 9}}),
      finding(Rule::UnusedLocalBinding,
              BindingSubject{.name = "d", .file = "A.py", .range = {99, 100}}),
  };
  // Another subject at the same place under the same rule: the identity decides.
  findings[2].finding_id = "TRVX006-B";
  // The twin differs from findings[2] in subject name and identity only, so file, start and rule
  // all tie. It is appended after B, so A can come out first only by comparing identities.
  Finding twin = findings[2];
  twin.subject = BindingSubject{.name = "e", .file = "a.py", .range = {7, 8}};
  twin.finding_id = "TRVX006-A";
  findings.push_back(twin);
  std::vector<Candidate> candidates = build_candidates(findings);
  // Bytes put `A.py` before `a.py`, and `a.py` before `ab.py` because `.` is less than `b`. Within
  // a.py, start 5 precedes 7, and at 7 the binding rule precedes UnreachableCode.
  EXPECT_EQ(ids(candidates), (std::vector<std::string>{
                                 findings[4].finding_id, findings[1].finding_id, "TRVX006-A",
                                 "TRVX006-B", findings[3].finding_id, findings[0].finding_id}));
}

TEST(CandidateView, RepeatedIdentitiesAreSuffixedInListOrderAfterSorting) {
  // Three findings with one identity (a rule section may repeat one) and a finding whose identity
  // the finding order already suffixed: only repeats within the candidate list gain a suffix.
  std::vector<Finding> findings;
  // Starts are given out of order, so suffixes handed out before sorting would land on the wrong
  // findings.
  for (uint32_t start : {30u, 10u, 20u}) {
    Finding f = finding(Rule::UnusedLocalBinding,
                        BindingSubject{.name = "v", .file = "m.py", .range = {start, start + 1}});
    f.finding_id = "TRVX006-X";
    // The explanation records the start, which tells the three apart once their identities are the
    // same.
    f.change_detail([&](FindingDetail &d) { d.explanation = {std::to_string(start)}; });
    findings.push_back(f);
  }
  // Start 40 puts this one last. Its detail is still the copied one, so the test looks only at its
  // id.
  Finding suffixed = findings[0];
  suffixed.subject = BindingSubject{.name = "w", .file = "m.py", .range = {40, 41}};
  suffixed.finding_id = "TRVX006-X-2";
  findings.push_back(suffixed);
  std::vector<Candidate> candidates = build_candidates(findings);
  // Sorted starts are 10, 20, 30, 40. The first three share TRVX006-X and become X, X-2 and X-3.
  // The fourth is the first with its own identity, so it gains nothing, and TRVX006-X-2 stands in
  // the list twice.
  EXPECT_EQ(ids(candidates),
            (std::vector<std::string>{"TRVX006-X", "TRVX006-X-2", "TRVX006-X-3", "TRVX006-X-2"}));
  EXPECT_EQ(candidates[0].explanation, std::vector<FindingText>{"10"});
  EXPECT_EQ(candidates[1].explanation, std::vector<FindingText>{"20"});
  EXPECT_EQ(candidates[2].explanation, std::vector<FindingText>{"30"});
}

TEST(CandidateView, ALongListKeepsEqualCandidatesInTheOrderTheyWereMade) {
  // Past twenty candidates the sort must stay stable: equal keys keep finding order.
  std::vector<Finding> findings;
  // Common sort implementations handle short ranges by insertion, which happens to keep equal
  // elements in order. Thirty elements are enough for an unstable sort to show.
  for (int i = 0; i < 30; ++i) {
    Finding f = finding(Rule::UnusedLocalBinding,
                        BindingSubject{.name = "v", .file = "m.py", .range = {0, 1}});
    // File, start, rule and identity now all tie, so nothing but input order is left to decide.
    // The explanation holds that order.
    f.finding_id = "TRVX006-SAME";
    f.change_detail([&](FindingDetail &d) { d.explanation = {std::to_string(i)}; });
    findings.push_back(f);
  }
  std::vector<Candidate> candidates = build_candidates(findings);
  ASSERT_EQ(candidates.size(), 30u);
  // The first keeps the bare identity and the suffix counts from 2: i = 1 gives -2 and i = 29
  // gives -30.
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(candidates[i].explanation, std::vector<FindingText>{std::to_string(i)});
    EXPECT_EQ(candidates[i].candidate_id,
              i == 0 ? std::string("TRVX006-SAME") : "TRVX006-SAME-" + std::to_string(i + 1));
  }
}

} // namespace
} // namespace tarvex
