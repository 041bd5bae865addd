// The JSON of findings: one finding of each subject variant, expected texts written by hand
// from the record layouts.
#include "tarvex_cli/json/finding_json.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// The numbers differ from each other so that two members written in each other's place would show.
// They also fit together: the name range 14 to 20 lies inside the range 10 to 42 and spans six
// bytes, the length of `helper`, as the end is exclusive.
DefinitionRef helper_definition() {
  return DefinitionRef{.def_id = DefinitionId(4),
                       .kind = DefinitionKind::Function,
                       .name = "helper",
                       .qualified_name = "pkg.mod::helper",
                       .module = "pkg.mod",
                       .file = "pkg/mod.py",
                       .range = {10, 42},
                       .name_range = {14, 20},
                       .line = 2,
                       .column = 5};
}

// A definition finding with one entry in every list, so that every nested record is written.
Finding full_definition_finding() {
  Finding f;
  f.finding_id = "TRVX003-AAAA";
  f.rule_id = Rule::UnreachableFunction;
  f.finding_type = FindingType::RootUnreachable;
  f.subject = helper_definition();
  // The confidence and its ceiling are separate members of the JSON, so both are set.
  f.confidence = f.confidence_ceiling = Confidence::Review;
  // The detail is filled as a local value and moved into the finding at the end. Tests that alter
  // a finished finding go through change_detail instead.
  FindingDetail d;
  d.blockers = {{BlockerKind::RootCoverage, "root coverage is Partial"}};
  d.inbound_references = {{.kind = InboundReferenceKind::Import,
                           .source_module = "tests.test_mod",
                           .source = "helper",
                           .file = "tests/test_mod.py",
                           .range = {30, 36},
                           .phase = ReferencePhase::ImportTime,
                           .origin_domain = OriginDomain::Test}};
  // Exactly one of the three reachable flags is true, so a flag written under another's key
  // changes the expected text.
  d.reachability = Reachability{.status = ReachabilityStatus::NoRuntimePath,
                                .root_coverage = RootCoverage::Partial,
                                .production_reachable = false,
                                .test_reachable = true,
                                .external_surface_reachable = false,
                                .roots_considered = {"pkg.main"},
                                .summary = "reachable only from test roots"};
  d.exports = {{"helper", ExportKind::ExplicitAll, "pkg.mod"}};
  // The quotation marks inside the reason make the writer escape them; the tab in the explanation
  // below does the same for a control character.
  d.mode_effect =
      ModeEffect{Mode::Application, Exposure::Exported, Confidence::Review, "exported \"name\""};
  Uncertainty uncertainty;
  uncertainty.kind = UncertaintyKind::DynamicImport;
  uncertainty.affected_region = {AffectedRegionKind::Project, "project"};
  // Two effects show that they are written in list order and separated properly; the lists with a
  // single entry cannot show that.
  uncertainty.effects = {UncertaintyEffect::MayIntroduceReference,
                         UncertaintyEffect::MayAlterRoots};
  uncertainty.detail = "import_module with a computed name";
  d.uncertainty = {uncertainty};
  d.origin_domains = {{OriginDomain::Production, 1}, {OriginDomain::Test, 1}};
  // The largest 64-bit unsigned value, 2^64 - 1. It must come out digit for digit: as a signed
  // number it would read -1, and as a double it would be rounded up to 18446744073709551616.
  d.reference_phases = {{ReferencePhase::ImportTime, 18446744073709551615u}};
  d.removal_risk =
      RemovalRiskSummary{RemovalRiskKind::Review, {DefinitionEffect::DecoratorApplication}};
  d.secondary_conditions = {SecondaryCondition::AlsoUnreferenced};
  d.evidence = {{EvidenceKind::ReachabilitySummary, "no runtime path"}};
  d.explanation = {"line\tone"};
  f.detail = std::move(d);
  return f;
}

// Each call uses a fresh writer, so the finding is the outermost value and its members are
// indented by two spaces. The expected texts depend on that depth.
std::string finding_json(const Finding &finding) {
  JsonWriter w;
  serialize_finding(w, finding);
  return w.take();
}

// Writes a subject as the outermost value, again at depth zero. Within a finding the same members
// sit one level deeper, so expected texts of the two kinds cannot be exchanged.
std::string subject_json(const Subject &subject) {
  JsonWriter w;
  serialize_subject(w, subject);
  return w.take();
}

// The whole text is compared, so member order, indentation and line breaks count as much as the
// values. A new member of the record needs its place here and in the test of a finding without
// definition.
TEST(FindingJson, WritesEveryMemberOfADefinitionFindingInRecordOrder) {
  // This piece is used twice, since a definition is written both under `subject`, after
  // `subject_type`, and again under `definition`. It starts with a line break and ends with the
  // brace and comma that close either object, so the text around it must supply neither.
  const std::string definition_members = R"(
    "def_id": 4,
    "kind": "function",
    "name": "helper",
    "qualified_name": "pkg.mod::helper",
    "module": "pkg.mod",
    "file": "pkg/mod.py",
    "range": {
      "start": 10,
      "end": 42
    },
    "name_range": {
      "start": 14,
      "end": 20
    },
    "line": 2,
    "column": 5
  },)";
  // The id appears under both `finding_id` and `id`. In these raw strings a backslash is an
  // ordinary character, so `\"` and `\t` are the two-character escapes expected in the JSON, not a
  // quotation mark and a tab.
  const std::string expected = R"({
  "finding_id": "TRVX003-AAAA",
  "id": "TRVX003-AAAA",
  "rule_id": "TRVX003",
  "finding_type": "root_unreachable",
  "subject": {
    "subject_type": "definition",)" +
                               definition_members +
                               R"(
  "definition": {)" + definition_members +
                               R"(
  "status": "reported",
  "confidence": "review",
  "confidence_ceiling": "review",
  "blockers": [
    {
      "kind": "root_coverage",
      "detail": "root coverage is Partial"
    }
  ],
  "inbound_references": [
    {
      "kind": "import",
      "source_module": "tests.test_mod",
      "source": "helper",
      "file": "tests/test_mod.py",
      "range": {
        "start": 30,
        "end": 36
      },
      "phase": "import_time",
      "origin_domain": "test"
    }
  ],
  "reachability": {
    "status": "no_runtime_path",
    "root_coverage": "partial",
    "production_reachable": false,
    "test_reachable": true,
    "external_surface_reachable": false,
    "roots_considered": [
      "pkg.main"
    ],
    "summary": "reachable only from test roots"
  },
  "exports": [
    {
      "public_name": "helper",
      "kind": "explicit_all",
      "source_module": "pkg.mod"
    }
  ],
  "mode_effect": {
    "mode": "application",
    "surface": "exported",
    "confidence_ceiling": "review",
    "reason": "exported \"name\""
  },
  "uncertainty": [
    {
      "kind": "dynamic_import",
      "affected_region": {
        "kind": "project",
        "target": "project"
      },
      "effects": [
        "may_introduce_reference",
        "may_alter_roots"
      ],
      "detail": "import_module with a computed name"
    }
  ],
  "origin_domains": [
    {
      "origin_domain": "production",
      "count": 1
    },
    {
      "origin_domain": "test",
      "count": 1
    }
  ],
  "reference_phases": [
    {
      "phase": "import_time",
      "count": 18446744073709551615
    }
  ],
  "removal_risk": {
    "risk": "review",
    "effects": [
      "decorator_application"
    ]
  },
  "secondary_conditions": [
    "also_unreferenced"
  ],
  "evidence": [
    {
      "kind": "reachability_summary",
      "summary": "no runtime path"
    }
  ],
  "explanation": [
    "line\tone"
  ]
})";
  EXPECT_EQ(finding_json(full_definition_finding()), expected);
}

// For a subject that is not a definition the `definition` member is left out altogether, not
// written as null. Empty lists of the finding are still written, as `[]`, so a reader finds the
// same list members in every finding.
TEST(FindingJson, AFindingWithoutDefinitionGoesFromSubjectToStatusWithEmptyLists) {
  Finding f;
  f.finding_id = "TRVX007-BBBB";
  f.rule_id = Rule::UnreachableCode;
  f.finding_type = FindingType::UnreachableStatement;
  // No owner is given for this range in a module body, so the expected subject has no
  // `owner_definition` member.
  f.subject = StatementRangeSubject{.module = "m",
                                    .file = "m.py",
                                    .range = {20, 31},
                                    .start_line = 3,
                                    .start_column = 5,
                                    .end_line = 4,
                                    .end_column = 10,
                                    .statement_count = 2,
                                    .context_kind = ContextKind::ModuleBody};
  f.confidence = f.confidence_ceiling = Confidence::High;
  FindingDetail d;
  // The three flags and the list of roots are not set here; the expected text shows them as false
  // and `[]`.
  d.reachability = Reachability{.status = ReachabilityStatus::NotApplicable,
                                .root_coverage = RootCoverage::Absent,
                                .summary = "not applicable"};
  d.mode_effect = ModeEffect{Mode::Auto, Exposure::Statement, Confidence::High, "statements"};
  // An empty effects list is the exception among the lists: `removal_risk` then holds only `risk`,
  // with no `effects` member.
  d.removal_risk = RemovalRiskSummary{RemovalRiskKind::NoKnownDefinitionEffects, {}};
  f.detail = std::move(d);
  EXPECT_EQ(finding_json(f), R"({
  "finding_id": "TRVX007-BBBB",
  "id": "TRVX007-BBBB",
  "rule_id": "TRVX007",
  "finding_type": "unreachable_statement",
  "subject": {
    "subject_type": "statement_range",
    "module": "m",
    "file": "m.py",
    "range": {
      "start": 20,
      "end": 31
    },
    "start_line": 3,
    "start_column": 5,
    "end_line": 4,
    "end_column": 10,
    "statement_count": 2,
    "context_kind": "module_body"
  },
  "status": "reported",
  "confidence": "high",
  "confidence_ceiling": "high",
  "blockers": [],
  "inbound_references": [],
  "reachability": {
    "status": "not_applicable",
    "root_coverage": "absent",
    "production_reachable": false,
    "test_reachable": false,
    "external_surface_reachable": false,
    "roots_considered": [],
    "summary": "not applicable"
  },
  "exports": [],
  "mode_effect": {
    "mode": "auto",
    "surface": "statement",
    "confidence_ceiling": "high",
    "reason": "statements"
  },
  "uncertainty": [],
  "origin_domains": [],
  "reference_phases": [],
  "removal_risk": {
    "risk": "no_known_definition_effects"
  },
  "secondary_conditions": [],
  "evidence": [],
  "explanation": []
})");
}

TEST(FindingJson, BindingAndImportSubjectsWriteTheirOptionalMembersOnlyWhenPresent) {
  // The two names differ on purpose of the check: Python mangles `__x` inside class `C` to
  // `_C__x`, and each must land under its own key. The binding id 17 and the replaced id 16 differ
  // for the same reason.
  BindingSubject binding{.binding_id = BindingId(17),
                         .binding_kind = BindingKind::ForTarget,
                         .scope_kind = ScopeKind::Function,
                         .name = "__x",
                         .semantic_name = "_C__x",
                         .module = "app.x",
                         .owner_definition = "app.x::C.run",
                         .file = "app/x.py",
                         .range = {5, 9},
                         .name_range = {5, 8},
                         .line = 1,
                         .column = 6,
                         .replaces = BindingId(16)};
  // The expected text is cut where `owner_definition` may stand. The head ends in a comma because
  // more members follow in either case, and it shows that `scope_kind` comes after `module`,
  // unlike the order in the initializer above.
  const std::string binding_head = R"({
  "subject_type": "binding",
  "binding_id": 17,
  "binding_kind": "for_target",
  "name": "__x",
  "semantic_name": "_C__x",
  "module": "app.x",
  "scope_kind": "function",)";
  // Ends without a comma, since `column` is the last member when nothing is replaced. The text
  // with `replaces` adds the comma itself.
  const std::string binding_tail = R"(
  "file": "app/x.py",
  "range": {
    "start": 5,
    "end": 9
  },
  "name_range": {
    "start": 5,
    "end": 8
  },
  "line": 1,
  "column": 6)";
  EXPECT_EQ(subject_json(binding), binding_head + R"(
  "owner_definition": "app.x::C.run",)" +
                                       binding_tail + R"(,
  "replaces": 16
})");
  // With both optional members cleared, head and tail must join with no gap: no null, no empty
  // string and no comma left before the closing brace.
  binding.owner_definition.reset();
  binding.replaces.reset();
  EXPECT_EQ(subject_json(binding), binding_head + binding_tail + "\n}");

  // Here the alias is the optional member. It is equal to the bound name, so its presence is seen
  // from the key, not from the value.
  ImportBindingSubject import{.binding_id = BindingId(3),
                              .import_kind = ImportKind::ImportFrom,
                              .bound_name = "np",
                              .semantic_name = "np",
                              .requested_module_or_member = "numpy",
                              .alias = "np",
                              .module = "pkg",
                              .file = "pkg/__init__.py",
                              .statement_range = {0, 18},
                              .name_range = {7, 12},
                              .line = 1,
                              .column = 8};
  const std::string import_tail = R"(
  "module": "pkg",
  "file": "pkg/__init__.py",
  "statement_range": {
    "start": 0,
    "end": 18
  },
  "name_range": {
    "start": 7,
    "end": 12
  },
  "line": 1,
  "column": 8
})";
  // Ends in a comma for the same reason as the binding's head: `module` follows whether or not
  // there is an alias.
  const std::string import_head = R"({
  "subject_type": "import_binding",
  "binding_id": 3,
  "import_kind": "import_from",
  "bound_name": "np",
  "semantic_name": "np",
  "requested_module_or_member": "numpy",)";
  EXPECT_EQ(subject_json(import), import_head + R"(
  "alias": "np",)" + import_tail);
  import.alias.reset();
  // The same import without its alias. Bound name and requested member are unchanged, so the one
  // line is all that disappears.
  EXPECT_EQ(subject_json(import), import_head + import_tail);
}

TEST(FindingJson, FindingsRenderedOnWorkersEqualOneThread) {
  // Enough findings for several slices, each a little different so that a slice out of place
  // would show.
  std::vector<Finding> findings;
  // The id and the number of roots vary: i % 5 gives 0 to 4 entries, so finding 7 has two roots
  // and finding 10 has none. Findings thus differ in length as well as in their ids.
  for (int i = 0; i < 70; ++i) {
    Finding f = full_definition_finding();
    f.finding_id = "TRVX003-" + std::to_string(i);
    f.change_detail([&](FindingDetail &d) {
      Reachability reachability = *d.reachability;
      reachability.roots_considered =
          std::vector<std::string>(static_cast<size_t>(i % 5), "pkg.root");
      d.reachability = std::move(reachability);
    });
    findings.push_back(std::move(f));
  }
  // serialize_findings opens and closes the array itself, so the caller writes only the key before
  // it.
  auto findings_json = [&](unsigned workers) {
    JsonWriter w;
    w.begin_object();
    w.key("findings");
    serialize_findings(w, findings, workers);
    w.end_object();
    return w.take();
  };
  // Zero workers gives the text that the run with four workers must equal byte for byte.
  const std::string one_thread = findings_json(0);
  EXPECT_EQ(findings_json(4), one_thread);
  // Two equal texts could both be cut short; the id of the last finding, number 69 of 0 to 69,
  // shows that the end was reached.
  EXPECT_NE(one_thread.find("TRVX003-69"), std::string::npos);
}

TEST(FindingJson, SharedRootListsWrittenOnceReadAsEachFindingWrittenAlone) {
  // Two lists, each shared by several findings (one of them a run of its own), one held by a
  // single finding, and the empty one; names with escapes so that the copied text must be the
  // escaped one.
  const SharedStrings shared_roots(std::vector<std::string>{"pkg.main", "pkg.\"odd\"\tname"});
  const SharedStrings other_roots(std::vector<std::string>{"tools.cli"});
  const SharedStrings lone_roots(std::vector<std::string>{"lone.root", "another"});
  // Positions 0 and 1 are neighbours with the same list, which comes back at 3 and 7 after others.
  // The second list is at 2 and 5, the lone one at 4, and the null at 6 stands for an empty list.
  // So a repeated list is met both directly after itself and after a gap.
  const SharedStrings *const lists[] = {&shared_roots, &shared_roots, &other_roots, &shared_roots,
                                        &lone_roots,   &other_roots,  nullptr,      &shared_roots};
  std::vector<Finding> findings;
  for (const SharedStrings *roots : lists) {
    Finding f = full_definition_finding();
    // The size before the push is the finding's own index, so the ids run from 0 to 7.
    f.finding_id = "TRVX003-" + std::to_string(findings.size());
    f.change_detail([&](FindingDetail &d) {
      Reachability reachability = *d.reachability;
      reachability.roots_considered = roots ? *roots : SharedStrings();
      d.reachability = std::move(reachability);
    });
    findings.push_back(std::move(f));
  }
  // Written as before lists were shared: every finding on its own.
  JsonWriter alone;
  alone.begin_object();
  alone.key("findings");
  alone.begin_array();
  for (const Finding &finding : findings)
    serialize_finding(alone, finding);
  alone.end_array();
  alone.end_object();
  // Makes sure the baseline really holds an escaped root name at the expected depth. Ten spaces
  // are five levels of two: report, findings array, finding, reachability and the list of roots.
  // Without this, the comparisons below could agree on text that has nothing to escape.
  ASSERT_NE(alone.text().find(R"(          "pkg.\"odd\"\tname")"), std::string::npos);

  // Both worker counts are held against the one baseline written finding by finding, not just
  // against each other.
  for (unsigned workers : {0u, 3u}) {
    JsonWriter w;
    w.begin_object();
    w.key("findings");
    serialize_findings(w, findings, workers);
    w.end_object();
    EXPECT_EQ(w.text(), alone.text()) << workers << " workers";
  }
  // Findings one container deeper than the check report holds them.
  JsonWriter deeper;
  deeper.begin_array();
  // The findings array is here an element of another array, with no key before it, and the worker
  // count is left to its default.
  serialize_findings(deeper, findings);
  deeper.end_array();
  JsonWriter deeper_alone;
  // Two arrays are opened by hand: the outer one, and the one that serialize_findings opens itself
  // in the text being compared.
  deeper_alone.begin_array();
  deeper_alone.begin_array();
  for (const Finding &finding : findings)
    serialize_finding(deeper_alone, finding);
  deeper_alone.end_array();
  deeper_alone.end_array();
  EXPECT_EQ(deeper.text(), deeper_alone.text());
}

} // namespace
} // namespace tarvex
