// The shared building blocks of findings: the caps, exposure, module doubts and evidence lines.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module_fixture.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/finding_in_progress.h"

namespace tarvex {
namespace {

struct CapCase {
  const char *name;
  bool capped_before;
  size_t uncertainties;
  bool partial;
  bool capped_after;
  const char *reason_after;
  std::vector<BlockerKind> added;
};

// Every combination of a rule's own cap, uncertainties and partial analysis: the run's caps come
// after the rule's.
TEST(FindingInProgress, EveryCombinationOfEarlierCapUncertaintyAndPartialAnalysis) {
  using B = BlockerKind;
  const char *policy = "public definition is conservative outside explicit application mode";
  const std::vector<CapCase> cases = {
      {"nothing", false, 0, false, false, "kept", {}},
      {"partial only",
       false,
       0,
       true,
       true,
       "partial project analysis caps confidence at Review",
       {B::PartialProjectAnalysis}},
      {"uncertain only",
       false,
       2,
       false,
       true,
       "analysis uncertainty prevents a high-confidence claim",
       {B::AnalysisUncertainty}},
      {"uncertain and partial",
       false,
       1,
       true,
       true,
       "analysis uncertainty prevents a high-confidence claim",
       {B::AnalysisUncertainty, B::PartialProjectAnalysis}},
      {"capped before", true, 0, false, true, policy, {}},
      {"capped before, partial", true, 0, true, true, policy, {B::PartialProjectAnalysis}},
      {"capped before, uncertain", true, 2, false, true, policy, {}},
      {"capped before, uncertain and partial",
       true,
       2,
       true,
       true,
       policy,
       {B::PartialProjectAnalysis}},
  };
  for (const CapCase &c : cases) {
    SCOPED_TRACE(c.name);
    FindingInProgress finding(std::string("kept"),
                              std::vector<Uncertainty>(c.uncertainties, Uncertainty{}));
    if (c.capped_before)
      finding.cap(B::PublicSurfacePolicy, std::string(policy));
    SettledFinding settled = std::move(finding).settle({.partial = c.partial});
    const bool capped = settled.capped();
    const FindingText &reason = settled.reason;
    const std::vector<Blocker> &blockers = settled.blockers;
    EXPECT_EQ(capped, c.capped_after);
    EXPECT_EQ(reason, c.reason_after);
    std::vector<BlockerKind> added;
    for (size_t i = c.capped_before ? 1 : 0; i < blockers.size(); ++i)
      added.push_back(blockers[i].kind);
    EXPECT_EQ(added, c.added);
    for (const Blocker &blocker : blockers) {
      if (blocker.kind == B::PartialProjectAnalysis) {
        EXPECT_EQ(blocker.detail,
                  "included source files were skipped under explicit partial-analysis mode");
      }
      if (blocker.kind == B::AnalysisUncertainty) {
        EXPECT_EQ(blocker.detail, "analysis uncertainty prevents a high-confidence claim");
      }
    }
  }
}

// A cap keeps the first cap's reason unless it says it replaces it; every cap adds its blocker,
// and a named check caps with its own blocker and reason.
TEST(FindingInProgress, CapPrecedenceIsTheCallersChoice) {
  const RuleCheck check =
      cap_check(Rule::UnusedImport, "check", "check reason", BlockerKind::PublicSurfacePolicy);
  const struct {
    const char *name;
    CapReason second;
    const char *reason_after;
  } cases[] = {
      {"keep first", CapReason::KeepFirst, "first"},
      {"replace", CapReason::Replace, "second"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FindingInProgress finding(std::string("uncapped"));
    EXPECT_FALSE(finding.capped());
    EXPECT_EQ(finding.reason(), "uncapped");
    finding.cap(BlockerKind::AnalysisUncertainty, std::string("first"));
    finding.cap(BlockerKind::RemovalRisk, std::string("second"), c.second);
    finding.cap(check);
    EXPECT_TRUE(finding.capped());
    EXPECT_EQ(finding.reason(), c.reason_after);
    ASSERT_EQ(finding.blockers().size(), 3u);
    EXPECT_EQ(finding.blockers()[0], (Blocker{BlockerKind::AnalysisUncertainty, "first"}));
    EXPECT_EQ(finding.blockers()[1], (Blocker{BlockerKind::RemovalRisk, "second"}));
    EXPECT_EQ(finding.blockers()[2], (Blocker{BlockerKind::PublicSurfacePolicy, "check reason"}));
  }
  // A check's cap after an uncapped start states the check's reason.
  FindingInProgress finding(std::string("uncapped"));
  finding.cap(check);
  EXPECT_EQ(finding.reason(), "check reason");
}

TEST(Exposure, ClassifiesNamesByFirstMatchingRule) {
  const struct {
    std::string_view name;
    bool exported;
    Exposure expected;
  } cases[] = {
      {"__getattr__", true, Exposure::Exported},
      {"__getattr__", false, Exposure::ModuleProtocolHook},
      {"__dir__", false, Exposure::ModuleProtocolHook},
      {"__init__", false, Exposure::SpecialDunder},
      {"_x_", false, Exposure::Private},
      {"__", false, Exposure::Private},
      {"____", false, Exposure::Private},
      {"_____", false, Exposure::SpecialDunder},
      {"__x", false, Exposure::Private},
      {"", false, Exposure::Public},
      {"run", false, Exposure::Public},
      {"run", true, Exposure::Exported},
  };
  for (const auto &c : cases)
    EXPECT_EQ(classify_exposure(c.name, c.exported), c.expected) << c.name;
}

TEST(ModuleUncertainty, EveryCodeHasItsKindAndEffects) {
  EXPECT_EQ(uncertainty_effects(ModuleUncertainty::DynamicExecution).size(), 3u);
  EXPECT_EQ(uncertainty_effects(ModuleUncertainty::ExternalImport)[1],
            UncertaintyEffect::MayAlterRoots);
  EXPECT_EQ(uncertainty_effects(ModuleUncertainty::DynamicImport)[0],
            UncertaintyEffect::MayAlterRoots);
  EXPECT_EQ(uncertainty_effects(ModuleUncertainty::RuntimeAnnotationIntrospection)[0],
            UncertaintyEffect::MayEvaluateAnnotations);
}

TEST(Evidence, WritesEachRowInOrderForADefinitionFinding) {
  Reachability reachability;
  reachability.root_coverage = RootCoverage::Partial;
  reachability.summary = "no runtime path";
  std::vector<Blocker> blockers = {{BlockerKind::RootCoverage, "coverage blocks"}};
  Uncertainty dynamic_export;
  dynamic_export.kind = UncertaintyKind::DynamicExport;
  dynamic_export.detail = "dynamic export surface may hide references";
  std::vector<Uncertainty> uncertainties = {dynamic_export};
  std::vector<SecondaryCondition> secondary = {SecondaryCondition::AlsoUnreferenced};
  RemovalRiskSummary risk{RemovalRiskKind::Review, {}};
  std::vector<Evidence> evidence = build_evidence({.finding_type = FindingType::RootUnreachable,
                                                   .inbound_count = 2,
                                                   .export_count = 1,
                                                   .exposure = Exposure::Private,
                                                   .reachability = &reachability,
                                                   .blockers = blockers,
                                                   .uncertainties = uncertainties,
                                                   .removal_risk = &risk,
                                                   .secondary_conditions = secondary,
                                                   .skipped_file_count = 3,
                                                   .partial = true,
                                                   .dead_cluster = true});
  const std::vector<std::pair<EvidenceKind, std::string>> expected = {
      {EvidenceKind::ReachabilitySummary, "no runtime path"},
      {EvidenceKind::InboundReferenceSummary, "2 inbound reference(s) were resolved"},
      {EvidenceKind::ExportStatus, "definition has 1 static export reference(s)"},
      {EvidenceKind::ModePolicy, "definition surface is Private"},
      {EvidenceKind::RootCoverage, "root coverage is Partial"},
      {EvidenceKind::DeadClusterMembership,
       "dead-cluster priority selected root-unreachable as the primary finding"},
      {EvidenceKind::ConfidenceBlocker, "coverage blocks"},
      {EvidenceKind::Uncertainty, "dynamic export surface may hide references"},
      {EvidenceKind::SecondaryCondition, "secondary conditions: [AlsoUnreferenced]"},
      {EvidenceKind::ProjectCompleteness, "partial analysis skipped 3 included source file(s)"},
      {EvidenceKind::RemovalRisk, "definition-time effects require removal-risk review"},
  };
  ASSERT_EQ(evidence.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(evidence[i].kind, expected[i].first) << i;
    EXPECT_EQ(evidence[i].summary, expected[i].second) << i;
  }
}

TEST(SubjectFinding, ImportFindingIsNotApplicableToReachabilityAndSaysSo) {
  ImportBindingSubject subject{.bound_name = "os", .module = "m", .file = "m.py"};
  FindingInProgress capped(std::string("kept"));
  capped.cap(BlockerKind::PublicSurfacePolicy, std::string("why"));
  Finding finding = std::move(capped).finish({.subject = subject,
                                              .rule = Rule::UnusedImport,
                                              .finding_type = FindingType::UnusedImport,
                                              .exposure = Exposure::Import,
                                              .explanation = {"line"}},
                                             {.mode = Mode::Library,
                                              .root_coverage = RootCoverage::Complete,
                                              .skipped_file_count = 0,
                                              .partial = false});
  EXPECT_TRUE(finding.finding_id.starts_with("TRVX005-"));
  EXPECT_EQ(finding.definition(), nullptr);
  EXPECT_EQ(finding.confidence_ceiling, Confidence::Review);
  EXPECT_EQ(finding.detail->mode_effect->confidence_ceiling, Confidence::Review);
  EXPECT_EQ(finding.detail->mode_effect->reason, "why");
  EXPECT_EQ(finding.detail->reachability->status, ReachabilityStatus::NotApplicable);
  EXPECT_EQ(finding.detail->reachability->summary,
            "definition reachability is not applicable to this subject");
  std::vector<std::string> lines;
  for (const Evidence &e : finding.detail->evidence)
    lines.push_back(e.summary.str());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"no may-execute reference reached this import binding",
                                      "definition is not exported through a static public surface",
                                      "definition surface is Import", "root coverage is Complete",
                                      "why", "no known definition-time effects were recorded"}));
}

// The newline table gives every position the scan from the start of the text gives, past the
// end included.
TEST(SourcePosition, NewlineTableAgreesWithTheScanAtEveryOffset) {
  for (std::string_view text : {"", "a", "\n", "\n\n", "ab\ncd\n\nxyz", "x\r\ny\n", "\r",
                                "\r\r\n\r", "a\rb\r\nc\nd\r", "\r\n\n\r\r",
                                // Longer texts are searched sixteen bytes at a time where the
                                // processor allows: line ends at the edges of blocks, in the
                                // tail, and a "\r" only past the first block.
                                "\n123456789abcde\n\n123456789abcdef\n", "0123456789abcdefg",
                                "0123456789abcdef0123\r\n5\r", "0123456789abcdef\n0123\n"}) {
    std::vector<uint32_t> newlines = newline_offsets_of(text);
    for (uint32_t offset = 0; offset <= text.size() + 2; ++offset) {
      SourcePosition scanned = source_position(text, offset);
      SourcePosition searched = position_from_newlines(newlines, text.size(), offset);
      EXPECT_EQ(searched.line, scanned.line) << text << " @" << offset;
      EXPECT_EQ(searched.column, scanned.column) << text << " @" << offset;
    }
  }
  SourcePosition third = source_position("ab\ncd\n\nxyz", 9);
  EXPECT_EQ(third.line, 4u);
  EXPECT_EQ(third.column, 3u); // after the newline at 6: bytes 7 and 8
}

// The compact newline table gives the position the offsets give at every offset, past the end
// included, and gives back every offset: line ends at both edges of a 64 KiB block, a "\r\n"
// across one, blocks without a line end, and texts that end at a block's edge.
TEST(SourcePosition, CompactNewlineTableAgreesWithTheOffsets) {
  constexpr size_t kBlock = size_t(1) << 16;
  auto with_ends = [](size_t size, std::vector<std::pair<size_t, std::string_view>> ends) {
    std::string text(size, 'x');
    for (const auto &[at, end] : ends)
      text.replace(at, end.size(), end);
    return text;
  };
  const std::string texts[] = {
      with_ends(3 * kBlock + 100, {{10, "\n"},
                                   {kBlock - 1, "\n"},
                                   {kBlock, "\n"},
                                   {kBlock + 1, "\r"},
                                   {2 * kBlock - 1, "\r\n"},
                                   {3 * kBlock + 99, "\n"}}),
      // The middle block has no line end; the last byte of the text ends one.
      with_ends(3 * kBlock, {{5, "\n"}, {2 * kBlock + 7, "\r\n"}, {3 * kBlock - 1, "\n"}}),
      with_ends(kBlock, {}),
      with_ends(2 * kBlock + 1, {{2 * kBlock, "\r"}}),
      "ab\ncd\n\nxyz",
      "",
  };
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.size());
    std::vector<uint32_t> newlines = newline_offsets_of(text);
    NewlineTable table(newlines, text.size());
    ASSERT_EQ(table.size(), newlines.size());
    for (size_t at = 0; at < newlines.size(); ++at)
      EXPECT_EQ(table.offset(at), newlines[at]) << at;
    for (uint32_t offset = 0; offset <= text.size() + 2; ++offset) {
      SourcePosition expected = position_from_newlines(newlines, text.size(), offset);
      SourcePosition found = table.position(text.size(), offset);
      ASSERT_EQ(found.line, expected.line) << offset;
      ASSERT_EQ(found.column, expected.column) << offset;
    }
  }
}

// A line ends at "\n", at "\r\n" and at a lone "\r", as Python's tokenizer ends it; columns
// count bytes from the line's start.
TEST(SourcePosition, LinesEndAtEachOfPythonsLineEnds) {
  struct Case {
    std::string_view text;
    uint32_t offset, line, column;
  };
  const Case cases[] = {
      {"import os\ndef f():\n", 14, 2, 5},            // "\n"
      {"import os\r\ndef f():\r\n", 15, 2, 5},        // "\r\n"
      {"import os\rdef f():\r    x = 1\r", 23, 3, 5}, // a lone "\r"
      {"a\r\nb\rc\nd\r\re", 10, 6, 1},                // all three and an empty line
      {"a\r\nb", 1, 1, 2},                            // the "\r" of "\r\n" is on its line
      {"a\r\nb", 2, 1, 3},                            // and so is its "\n"
      {"a\r\nb", 3, 2, 1},
      {"a\r", 2, 2, 1}, // a "\r" at the end ends a line
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " @" + std::to_string(c.offset));
    SourcePosition scanned = source_position(c.text, c.offset);
    std::vector<uint32_t> newlines = newline_offsets_of(c.text);
    SourcePosition searched = position_from_newlines(newlines, c.text.size(), c.offset);
    EXPECT_EQ(scanned.line, c.line);
    EXPECT_EQ(scanned.column, c.column);
    EXPECT_EQ(searched.line, c.line);
    EXPECT_EQ(searched.column, c.column);
  }
}

// Doubts about code outside the module speak only to the definition rules.
TEST(ModuleUncertainty, OutsideDoubtsReachOnlyTheDefinitionRules) {
  testing::ModuleFixture fixture;
  fixture.load({{"pkg/__init__.py", ""}, {"pkg/mod.py", "x = 1\n"}});
  ModuleId module = fixture.id("pkg.mod");
  ModuleUncertaintySets sets;
  add_module_uncertainty(sets, module, ModuleUncertainty::ExternalImport);
  add_module_uncertainty(sets, module, ModuleUncertainty::DynamicExport);
  add_module_uncertainty(sets, module, ModuleUncertainty::ImportResolution);

  std::vector<Uncertainty> some = collect_module_uncertainties(*fixture.index, sets, module);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].kind, UncertaintyKind::DynamicExport);
  EXPECT_EQ(some[0].affected_region.kind, AffectedRegionKind::ModuleNamespace);
  EXPECT_EQ(some[0].affected_region.target, "pkg.mod");
  EXPECT_EQ(some[0].detail, "dynamic export surface may hide references");
  EXPECT_EQ(some[0].effects,
            (std::vector<UncertaintyEffect>{UncertaintyEffect::MayAlterExports,
                                            UncertaintyEffect::MayIntroduceReference}));

  std::vector<UncertaintyKind> all;
  for (const Uncertainty &u : collect_module_uncertainties_all(*fixture.index, sets, module))
    all.push_back(u.kind);
  EXPECT_EQ(all, (std::vector<UncertaintyKind>{UncertaintyKind::DynamicExport,
                                               UncertaintyKind::ExternalImport,
                                               UncertaintyKind::ImportResolution}));
  EXPECT_TRUE(collect_module_uncertainties_all(*fixture.index, sets, fixture.id("pkg")).empty());
}

// A literal or fixed text is viewed where it lies; other text is the finding's own, so it
// outlives its source and survives copies and moves, short or long.
TEST(FindingText, ViewsFixedSentencesAndOwnsTheRest) {
  static constexpr char kSentence[] = "a fixed sentence that many findings repeat";
  FindingText literal = kSentence;
  EXPECT_EQ(literal.view().data(), kSentence);
  FindingText fixed = FindingText::fixed(kUncertaintyCapReason);
  EXPECT_EQ(fixed.view().data(), kUncertaintyCapReason.data());

  for (std::string text : {std::string("short"), std::string(kSentence) + ", owned"}) {
    SCOPED_TRACE(text);
    std::string source = text;
    FindingText owned = source;
    source.assign("overwritten");
    FindingText copy = owned;
    FindingText moved = std::move(copy);
    EXPECT_EQ(owned, text);
    EXPECT_EQ(moved, text);
    EXPECT_EQ("(" + moved + ")", "(" + text + ")");
  }
}

// A name is read back from its range only when the range cuts the text between characters.
TEST(SpelledName, TakesOnlyARangeThatCutsTheTextBetweenCharacters) {
  const std::string text = "x = caf\xC3\xA9 + 1"; // "é" is bytes 7 and 8
  struct Case {
    const char *name;
    SourceRange range;
    std::optional<std::string_view> spelled;
  };
  const Case cases[] = {
      {"ascii name", {0, 1}, "x"},
      {"name ending in a two-byte character", {4, 9}, "caf\xC3\xA9"},
      {"empty range", {4, 4}, ""},
      {"up to the end of the text", {12, 13}, "1"},
      {"ends inside a character", {4, 8}, std::nullopt},
      {"starts inside a character", {8, 9}, std::nullopt},
      {"runs backwards", {5, 4}, std::nullopt},
      {"runs past the end", {12, 14}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spelled_name(text, c.range), c.spelled);
  }
}

// Lists made equal one after another hold one copy between them; a different list is a copy
// of its own, and every list reads and compares as the items it was made from.
TEST(SharedList, AListEqualToTheOneBeforeItIsShared) {
  const std::vector<Evidence> lines = {{EvidenceKind::NoInboundReferences, "no references"},
                                       {EvidenceKind::RootCoverage, "root coverage is Absent"}};
  SharedList<Evidence> first = lines;
  SharedList<Evidence> second = lines;
  SharedList<Evidence> other = std::vector<Evidence>{{EvidenceKind::RemovalRisk, "risky"}};
  SharedList<Evidence> third = lines;
  EXPECT_EQ(&first.items(), &second.items());
  EXPECT_NE(&first.items(), &other.items());
  EXPECT_EQ(first, lines);
  EXPECT_EQ(third, lines);
  EXPECT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].summary, "risky");
  EXPECT_FALSE(first == other);
  SharedList<Evidence> none = std::vector<Evidence>{};
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, SharedList<Evidence>());

  Reachability reached{.status = ReachabilityStatus::NoRuntimePath, .summary = "no path"};
  Shared<Reachability> a = reached;
  Shared<Reachability> b = reached;
  EXPECT_EQ(&*a, &*b);
  EXPECT_EQ(b->summary, "no path");
  EXPECT_EQ(Shared<Reachability>()->status, Reachability().status);

  // A subject's module and file are made in turn, and each is still shared.
  std::vector<SharedText> texts;
  for (int i = 0; i < 3; ++i) {
    texts.push_back(std::string("pkg.mod"));
    texts.push_back(std::string("pkg/mod.py"));
  }
  for (size_t i = 2; i < texts.size(); ++i)
    EXPECT_EQ(texts[i].view().data(), texts[i - 2].view().data()) << i;
  EXPECT_EQ(texts[1], "pkg/mod.py");
}

// Values added on several threads at once each keep a number of their own, and every number
// reads back its value, in the first blocks and in later, larger ones alike.
TEST(SharedValues, ValuesAddedOnManyThreadsReadBack) {
  constexpr size_t kValues = 5000;
  std::vector<uint32_t> numbers(kValues);
  auto value_of = [](size_t i) { return "value " + std::to_string(i); };
  for_each_index_in_parallel(kValues, 4, [&](size_t i) {
    numbers[i] = SharedValues<std::string>::of_type().add(value_of(i));
  });
  std::set<uint32_t> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), kValues);
  for (size_t i = 0; i < kValues; ++i)
    ASSERT_EQ(SharedValues<std::string>::of_type().get(numbers[i]), value_of(i)) << i;
}

} // namespace
} // namespace tarvex
