// The JSON of candidates and explain outcomes, expected texts written by hand from the record
// layouts: a candidate without confidence or definition, a suppressed definition candidate in the
// candidate dump, and the matches of an ambiguous selector.
#include "tarvex_cli/json/candidate_json.h"
#include "tarvex_cli/json/report_json.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Builds records in memory, turns them into JSON and compares the text with literals, so key
// order, two-space indentation and the lack of a newline after the last brace are all pinned.
// Explain outcomes pass through this helper, which gives serialize_explain_outcome a fresh writer
// and takes the finished string out of it, so nothing carries over between calls. The candidate
// dump has a serializer of its own that returns the whole document.
std::string outcome_json(const ExplainOutcome &outcome) {
  JsonWriter w;
  serialize_explain_outcome(w, outcome);
  return w.take();
}

TEST(CandidateJson, AFoundCandidateWithoutConfidenceOrDefinitionWritesNullAndNoKey) {
  Candidate c;
  c.candidate_id = "TRVX006-AAAA";
  c.subject_id = "SUBJECT-BBBB";
  c.rule_id = Rule::UnusedLocalBinding;
  c.finding_type = FindingType::UnusedLocalBinding;
  // Designated initializers must follow the declaration order of the struct, which is not the
  // order of the JSON keys: scope_kind is set before name here but is written after module.
  c.subject = BindingSubject{.binding_id = BindingId(3),
                             .binding_kind = BindingKind::Assignment,
                             .scope_kind = ScopeKind::Function,
                             .name = "x",
                             .semantic_name = "x",
                             .module = "m",
                             .file = "m.py",
                             .range = {10, 15},
                             .name_range = {10, 11},
                             .line = 2,
                             .column = 5};
  // confidence is left unassigned and comes out as null, while confidence_ceiling keeps a value of
  // its own.
  c.status = FindingStatus::Suppressed;
  c.confidence_ceiling = Confidence::Review;
  // With no effects the removal_risk object holds its risk key alone, whereas the empty lists of
  // the candidate itself are still written, as [].
  c.removal_risk = RemovalRiskSummary{RemovalRiskKind::Unknown, {}};
  ExplainOutcome outcome{.status = ExplainStatus::Found, .candidate = c};
  EXPECT_EQ(outcome_json(outcome), R"({
  "status": "found",
  "candidate": {
    "candidate_id": "TRVX006-AAAA",
    "subject_id": "SUBJECT-BBBB",
    "rule_id": "TRVX006",
    "finding_type": "unused_local_binding",
    "subject": {
      "subject_type": "binding",
      "binding_id": 3,
      "binding_kind": "assignment",
      "name": "x",
      "semantic_name": "x",
      "module": "m",
      "scope_kind": "function",
      "file": "m.py",
      "range": {
        "start": 10,
        "end": 15
      },
      "name_range": {
        "start": 10,
        "end": 11
      },
      "line": 2,
      "column": 5
    },
    "status": "suppressed",
    "confidence": null,
    "confidence_ceiling": "review",
    "blockers": [],
    "suppression_reasons": [],
    "uncertainty": [],
    "evidence": [],
    "removal_risk": {
      "risk": "unknown"
    },
    "secondary_conditions": [],
    "explanation": []
  }
})");
}

// Offsets count from 0 and columns from 1: the name starts at offset 4 of the first line, hence
// column 5, and 10 - 4 = 6 is the length of `helper`.
DefinitionRef helper() {
  return DefinitionRef{.def_id = DefinitionId(1),
                       .kind = DefinitionKind::Function,
                       .name = "helper",
                       .qualified_name = "m::helper",
                       .module = "m",
                       .file = "m.py",
                       .range = {0, 20},
                       .name_range = {4, 10},
                       .line = 1,
                       .column = 5};
}

TEST(CandidateJson, TheCandidateDumpWritesASuppressedDefinitionCandidateWhole) {
  DebugCandidatesReport report;
  report.project_root = "/p";
  report.source_roots = {{".", "flat-project"}};
  // rule_id and finding_type are not set in this test, yet the expected text holds TRVX001 and
  // unreferenced, so a change to what a fresh Candidate holds would show up here.
  Candidate c;
  c.candidate_id = "TRVX001-CCCC";
  c.subject_id = "SUBJECT-DDDD";
  // Set once, written twice: under subject with a subject_type key, and again under definition
  // without it. A binding subject gets no definition key.
  c.subject = helper();
  c.status = FindingStatus::Suppressed;
  c.confidence_ceiling = Confidence::High;
  // The quotes inside the text have to come out as backslash and quote; in the raw string below
  // those are two literal characters.
  c.blockers = {{BlockerKind::RemovalRisk, "a \"decorator\" runs"}};
  c.suppression_reasons = {{SuppressionKind::NonPrimaryRuleAlternative, "another rule"}};
  // Evidence entries name their text summary, where blockers and suppression reasons name it
  // detail.
  c.evidence = {{EvidenceKind::SecondaryCondition, "non-primary"}};
  c.removal_risk =
      RemovalRiskSummary{RemovalRiskKind::Review, {DefinitionEffect::DecoratorApplication}};
  c.explanation = {"another rule"};
  report.candidates = {c};
  std::string json = serialize_debug_candidates_report(report);
  std::string candidate = R"(
  "candidates": [
    {
      "candidate_id": "TRVX001-CCCC",
      "subject_id": "SUBJECT-DDDD",
      "rule_id": "TRVX001",
      "finding_type": "unreferenced",
      "subject": {
        "subject_type": "definition",
        "def_id": 1,
        "kind": "function",
        "name": "helper",
        "qualified_name": "m::helper",
        "module": "m",
        "file": "m.py",
        "range": {
          "start": 0,
          "end": 20
        },
        "name_range": {
          "start": 4,
          "end": 10
        },
        "line": 1,
        "column": 5
      },
      "definition": {
        "def_id": 1,
        "kind": "function",
        "name": "helper",
        "qualified_name": "m::helper",
        "module": "m",
        "file": "m.py",
        "range": {
          "start": 0,
          "end": 20
        },
        "name_range": {
          "start": 4,
          "end": 10
        },
        "line": 1,
        "column": 5
      },
      "status": "suppressed",
      "confidence": null,
      "confidence_ceiling": "high",
      "blockers": [
        {
          "kind": "removal_risk",
          "detail": "a \"decorator\" runs"
        }
      ],
      "suppression_reasons": [
        {
          "kind": "non_primary_rule_alternative",
          "detail": "another rule"
        }
      ],
      "uncertainty": [],
      "evidence": [
        {
          "kind": "secondary_condition",
          "summary": "non-primary"
        }
      ],
      "removal_risk": {
        "risk": "review",
        "effects": [
          "decorator_application"
        ]
      },
      "secondary_conditions": [],
      "explanation": [
        "another rule"
      ]
    }
  ],
  "diagnostics": []
})";
  // The tail is matched exactly and the head only by its first lines, so the contents of the
  // analysis object are not pinned here.
  ASSERT_TRUE(json.ends_with(candidate)) << json;
  EXPECT_TRUE(json.starts_with("{\n  \"schema_version\": 3,\n  \"analysis\": {\n")) << json;
  // The line break and two spaces in front tie project_root to the top level, with source_roots as
  // the very next key; the entries of that list are not compared.
  EXPECT_NE(json.find("\n  \"project_root\": \"/p\",\n  \"source_roots\": [\n"), std::string::npos);

  // An emptied list must collapse to [] on its own line instead of an opened and closed pair of
  // brackets.
  report.candidates.clear();
  EXPECT_TRUE(serialize_debug_candidates_report(report).ends_with(
      "  \"candidates\": [],\n  \"diagnostics\": []\n}"));
}

TEST(CandidateJson, AnAmbiguousOutcomeListsItsMatchesWithNullForAMissingConfidence) {
  ExplainOutcome outcome{.status = ExplainStatus::Ambiguous};
  // Both matches name the same definition at a.py:3:5 and differ in rule, status and confidence.
  // They are written in the order given, under the plural key candidates, in a short form without
  // subject or finding_type.
  outcome.matches = {{"TRVX001-A", Rule::UnreferencedFunction, FindingStatus::Suppressed,
                      std::nullopt, "a::helper", "a.py", 3, 5},
                     {"TRVX003-B", Rule::UnreachableFunction, FindingStatus::Reported,
                      Confidence::High, "a::helper", "a.py", 3, 5}};
  EXPECT_EQ(outcome_json(outcome), R"({
  "status": "ambiguous",
  "candidates": [
    {
      "candidate_id": "TRVX001-A",
      "rule_id": "TRVX001",
      "status": "suppressed",
      "confidence": null,
      "qualified_name": "a::helper",
      "file": "a.py",
      "line": 3,
      "column": 5
    },
    {
      "candidate_id": "TRVX003-B",
      "rule_id": "TRVX003",
      "status": "reported",
      "confidence": "high",
      "qualified_name": "a::helper",
      "file": "a.py",
      "line": 3,
      "column": 5
    }
  ]
})");
}

} // namespace
} // namespace tarvex
