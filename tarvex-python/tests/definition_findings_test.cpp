// The definition rules over small projects, with the reached sets filled by hand: which rule,
// confidence, reason, blockers and secondary conditions each definition gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "module_fixture.h"
#include "tarvex_python/findings/classification.h"
#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {
namespace {

using Files = std::vector<std::pair<std::string_view, std::string_view>>;
using D = ReachabilityDomain;

// A Python project loaded from in-memory text, with its reachability left for the test to fill.
// The constructor writes and loads the files and evaluates the modules, but marks nothing as
// reached. A test then calls reach, reach_module and references to describe what a root search
// would have found, and classify runs the rules on that state.
struct Classified {
  // Declared first, so it is destroyed last: members go in reverse order, and lookup and
  // evaluation are built from what the fixture owns.
  testing::ModuleFixture fixture;
  // Optional because it can only be built once the fixture has loaded, which happens in the
  // constructor body; the same holds for evaluation.
  std::optional<ModuleLookup> lookup;
  std::optional<ModuleEvaluation> evaluation;
  ReachabilityResult reachability;
  Mode mode = Mode::Application;

  // The defaults are application mode and complete coverage, the pair under which an unreferenced
  // public function is High with no blockers. A test that passes neither therefore shows what its
  // own files do to the result.
  explicit Classified(const Files &files, Mode mode_ = Mode::Application,
                      RootCoverage coverage = RootCoverage::Complete)
      : mode(mode_) {
    // Every file has to be on disk before load, since the model, index and providers used below
    // come from that one load.
    for (const auto &[path, text] : files)
      fixture.dir.write(path, text);
    fixture.load({});
    lookup.emplace(*fixture.providers);
    // The mode goes into the evaluation here and into the classification later, both from the same
    // member, so the two stages agree on it.
    ModuleEvaluationBuilder builder(*fixture.loaded, *fixture.index, *lookup, mode,
                                    fixture.facts());
    builder.seed();
    builder.resolve_references();
    // finish is called on an rvalue and uses up the builder, so seeding and reference resolution
    // have to come before it.
    evaluation.emplace(std::move(builder).finish());
    reachability.root_coverage = coverage;
    // The root is only a record that production has an entry point named app. It adds nothing to
    // the reached sets, so even app's own module code counts as unreached until a test calls
    // reach_module.
    reachability.roots.push_back({.domain = D::Production, .target = "app", .resolved = true});
  }

  // Gives the first definition with that name. For overloads, which share a qualified name, that
  // is the earliest one in the model's order.
  const Definition &definition(std::string_view qualified_name) const {
    for (const Definition &d : fixture.loaded->model.definitions)
      if (d.qualified_name == qualified_name)
        return d;
    // ADD_FAILURE records the failure but does not leave the function, so a reference must still
    // be returned; the first definition of the model stands in and the test is already marked as
    // failed.
    ADD_FAILURE() << "no definition " << qualified_name;
    return *fixture.loaded->model.definitions.begin();
  }

  // Marks the function bodies or classes of that name (all overloads) reached in the domain.
  void reach(std::string_view qualified_name, D domain) {
    // The loop does not stop at the first match, so an overload stub and its implementation are
    // both marked. A name that matches nothing marks nothing and reports no failure, unlike in
    // definition().
    for (const Definition &d : fixture.loaded->model.definitions) {
      if (d.qualified_name != qualified_name)
        continue;
      // The domain's enum value is the index into the array of reach records, so a mark for Test
      // leaves Production untouched.
      reachability.reach[static_cast<size_t>(domain)].reached_definitions.insert(d.id);
      // A function has a body that runs as its own context, so it is recorded twice: as a
      // definition and as a reached context. For a class only the definition is recorded.
      if (d.kind == DefinitionKind::Function)
        reachability.reach[static_cast<size_t>(domain)].reached_contexts.insert(d.context());
    }
  }
  // Marks the top-level code of a module as run, and none of the definitions in it. The result of
  // module_context is dereferenced unchecked, so the name must belong to a module of the project.
  void reach_module(std::string_view name, D domain) {
    reachability.reach[static_cast<size_t>(domain)].reached_contexts.insert(
        *fixture.index->module_context(fixture.id(name)));
  }
  // Adds one directed edge, from the user to the used; a mutual call needs two calls of this. Both
  // names go through definition(), so a misspelled one fails the test.
  void references(std::string_view from, std::string_view to) {
    reachability.definition_references.insert(definition(from).id, definition(to).id);
  }

  // Reads the reachability as it stands at the call, so a test may change it and classify the same
  // project again. With workers at 0 the calling thread does all the work.
  std::vector<Finding> classify(unsigned workers = 0) {
    return classify_findings({*fixture.loaded, *fixture.index, *evaluation, reachability, mode,
                              &*fixture.providers, workers});
  }
};

// The pointer leads into the caller's vector, so it is valid only while that vector lives and is
// not changed. The first match wins, and null means the definition got no finding.
const Finding *find(const std::vector<Finding> &findings, std::string_view qualified_name) {
  // A finding need not concern a definition; definition() is then null and the finding is passed
  // over.
  for (const Finding &f : findings)
    if (f.definition() && f.definition()->qualified_name == qualified_name)
      return &f;
  return nullptr;
}

// One field of every record of a list.
template <class Records, class Record, class Field>
std::vector<Field> each(const Records &records, Field Record::*field) {
  // Copies the field values in record order, which lets the tests compare whole lists and so pin
  // the order as well as the content.
  std::vector<Field> out;
  for (const Record &record : records)
    out.push_back(record.*field);
  return out;
}

std::vector<BlockerKind> blocker_kinds(const Finding &f) {
  return each(f.detail->blockers, &Blocker::kind);
}
std::vector<std::string> evidence_lines(const Finding &f) {
  std::vector<std::string> out;
  // The temporary vector returned by each is the range itself, so it lives until the loop ends and
  // the references into it stay valid.
  for (const FindingText &summary : each(f.detail->evidence, &Evidence::summary))
    out.push_back(summary.str());
  return out;
}
std::vector<UncertaintyKind> uncertainty_kinds(const Finding &f) {
  return each(f.detail->uncertainty, &Uncertainty::kind);
}

// One unreferenced public function under each mode and coverage.
TEST(DefinitionFindings, UnreferencedPublicFunctionByModeAndCoverage) {
  // Read down the rows, the mode alone sets the confidence: High for application, Review for auto.
  // Coverage changes the rest: AlsoRootUnreachable appears only under complete or partial
  // coverage, and the status is NotComputed only when coverage is absent.
  const struct {
    Mode mode;
    RootCoverage coverage;
    Confidence confidence;
    const char *reason;
    std::vector<BlockerKind> blockers;
    std::vector<SecondaryCondition> secondary;
    ReachabilityStatus status;
  } cases[] = {
      {Mode::Application,
       RootCoverage::Complete,
       Confidence::High,
       "application mode allows public definitions to be high confidence",
       {},
       {SecondaryCondition::AlsoRootUnreachable},
       ReachabilityStatus::NoRuntimePath},
      {Mode::Auto,
       RootCoverage::Complete,
       Confidence::Review,
       "public definition is conservative outside explicit application mode",
       {BlockerKind::PublicSurfacePolicy},
       {SecondaryCondition::AlsoRootUnreachable},
       ReachabilityStatus::NoRuntimePath},
      // Only a dead cluster makes an unreferenced definition root-unreachable, so the partial
      // coverage reason does not apply.
      {Mode::Application,
       RootCoverage::Partial,
       Confidence::High,
       "application mode allows public definitions to be high confidence",
       {},
       {SecondaryCondition::AlsoRootUnreachable},
       ReachabilityStatus::NoRuntimePath},
      {Mode::Application,
       RootCoverage::Absent,
       Confidence::High,
       "application mode allows public definitions to be high confidence",
       {},
       {},
       ReachabilityStatus::NotComputed},
      {Mode::Auto,
       RootCoverage::NotApplicable,
       Confidence::Review,
       "public definition is conservative outside explicit application mode",
       {BlockerKind::PublicSurfacePolicy},
       {},
       ReachabilityStatus::NoRuntimePath},
  };
  for (const auto &c : cases) {
    // Names the mode and coverage in the failure output, since all rows run through the same
    // expectations.
    SCOPED_TRACE(std::string(root_coverage_name(c.coverage)) + " " +
                 std::string(mode_json(c.mode)));
    // A fresh project for each row, with nothing reached and no references, so no state carries
    // over from the row before.
    Classified project(Files{{"app.py", "def run():\n    pass\n"}}, c.mode, c.coverage);
    std::vector<Finding> findings = project.classify();
    // ASSERT leaves the test on a mismatch, which keeps the indexing below from running on an
    // empty list.
    ASSERT_EQ(findings.size(), 1u);
    const Finding &f = findings[0];
    EXPECT_EQ(f.rule_id, Rule::UnreferencedFunction);
    EXPECT_EQ(f.confidence, c.confidence);
    // The confidence equals both ceilings in every row, so nothing besides the mode rule lowers it
    // here.
    EXPECT_EQ(f.confidence_ceiling, c.confidence);
    EXPECT_EQ(f.detail->mode_effect->confidence_ceiling, c.confidence);
    EXPECT_EQ(f.detail->mode_effect->reason, c.reason);
    EXPECT_EQ(blocker_kinds(f), c.blockers);
    EXPECT_EQ(f.detail->secondary_conditions, c.secondary);
    EXPECT_EQ(f.detail->reachability->status, c.status);
    EXPECT_EQ(f.definition()->line, 1u);
    // Lines and columns count from 1 and point at the name, not at the keyword: "def " fills
    // columns 1 to 4, so run starts at 5.
    EXPECT_EQ(f.definition()->column, 5u);
  }
}

// Compares the complete evidence and explanation lists, so a new, missing or moved line fails
// here. The two lists word the same facts differently, as in "definition surface is Public" and
// "definition surface: Public".
TEST(DefinitionFindings, HighConfidenceFindingSaysWhyInOrder) {
  Classified project(Files{{"app.py", "def run():\n    pass\n"}});
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(evidence_lines(findings[0]),
            (std::vector<std::string>{"no resolved inbound references were found",
                                      "definition is not exported through a static public surface",
                                      "definition surface is Public", "root coverage is Complete",
                                      "secondary conditions: [AlsoRootUnreachable]",
                                      "no known definition-time effects were recorded"}));
  EXPECT_EQ(findings[0].detail->explanation,
            (std::vector<FindingText>{"no resolved inbound references were found",
                                      "definition surface: Public", "root coverage: Complete"}));
  // This is the target of the root record added by the constructor; the root is listed although
  // nothing was marked as reached from it.
  EXPECT_EQ(findings[0].detail->reachability->roots_considered, std::vector<std::string>{"app"});
}

// Each of a and b has an inbound reference, but only from inside the cluster, so the rule is
// UnreachableFunction and being unreferenced drops to a secondary condition. c has no reference at
// all and keeps the unreferenced rule, though it is just as unreached.
TEST(DefinitionFindings, FunctionsThatOnlyCallEachOtherAreOneDeadCluster) {
  Classified project(Files{{"app.py", "def a():\n    b()\n\n\ndef b():\n    a()\n\n\ndef _self():\n"
                                      "    _self()\n\n\ndef c():\n    pass\n"}},
                     Mode::Auto, RootCoverage::Partial);
  // Both directions are needed to close the cycle; the self edge below closes a cycle of one.
  project.references("app::a", "app::b");
  project.references("app::b", "app::a");
  project.references("app::_self", "app::_self");
  std::vector<Finding> findings = project.classify();
  for (const char *name : {"app::a", "app::b"}) {
    SCOPED_TRACE(name);
    const Finding *f = find(findings, name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rule_id, Rule::UnreachableFunction);
    EXPECT_EQ(f->detail->secondary_conditions,
              std::vector<SecondaryCondition>{SecondaryCondition::AlsoUnreferenced});
    EXPECT_EQ(f->detail->mode_effect->reason,
              "auto mode requires complete production roots for high-confidence TRVX003/TRVX004");
    // a and b are public and the mode is auto, yet PublicSurfacePolicy is not among the blockers:
    // for this rule the incomplete root coverage is what caps them.
    EXPECT_EQ(blocker_kinds(*f), std::vector<BlockerKind>{BlockerKind::RootCoverage});
    EXPECT_EQ(f->detail->inbound_references.size(), 1u);
    // The reference count is pinned to the second line, while the priority line is searched for,
    // so its place in the list is left open.
    std::vector<std::string> lines = evidence_lines(*f);
    EXPECT_EQ(lines[1], "1 inbound reference(s) were resolved");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "dead-cluster priority selected root-unreachable as the primary finding"),
              lines.end());
    EXPECT_EQ(f->detail->explanation.back(),
              "mode or uncertainty prevents a high-confidence claim");
  }
  // A private function that calls only itself, a cluster of one; partial coverage caps it.
  const Finding *self = find(findings, "app::_self");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->rule_id, Rule::UnreachableFunction);
  EXPECT_EQ(self->confidence, Confidence::Review);
  const Finding *alone = find(findings, "app::c");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->rule_id, Rule::UnreferencedFunction);
}

// The same self-call as in the cluster test, now with application mode and complete coverage, so
// nothing caps it. The function's only reference comes from itself, hence AlsoUnreferenced.
TEST(DefinitionFindings, SelfRecursivePrivateFunctionUnderCompleteCoverageIsHigh) {
  Classified project(Files{{"app.py", "def _self():\n    _self()\n"}});
  project.references("app::_self", "app::_self");
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].rule_id, Rule::UnreachableFunction);
  EXPECT_EQ(findings[0].confidence, Confidence::High);
  EXPECT_EQ(findings[0].detail->secondary_conditions,
            std::vector<SecondaryCondition>{SecondaryCondition::AlsoUnreferenced});
}

TEST(DefinitionFindings, ImportedButNeverCalledIsRootUnreachable) {
  Classified project(Files{{"app.py", "from lib import f\n"}, {"lib.py", "def f():\n    pass\n"}});
  // The importing module runs, but running an import does not call f, so f itself stays out of the
  // reached sets.
  project.reach_module("app", D::Production);
  std::vector<Finding> findings = project.classify();
  const Finding *f = find(findings, "lib::f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rule_id, Rule::UnreachableFunction);
  // The import is a reference from outside, so AlsoUnreferenced must not appear, in contrast to
  // the dead clusters above.
  EXPECT_TRUE(f->detail->secondary_conditions.empty());
  EXPECT_EQ(f->confidence, Confidence::High);
}

// Neither function is marked as reached. used escapes because the module calls it at top level,
// which counts as a reference; without coverage, being unreached is no ground for a finding.
TEST(DefinitionFindings, AbsentCoverageReportsOnlyUnreferencedDefinitions) {
  Classified project(
      Files{{"app.py", "def used():\n    pass\n\n\nused()\n\n\ndef unused():\n    pass\n"}},
      Mode::Application, RootCoverage::Absent);
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].definition()->qualified_name, "app::unused");
  EXPECT_EQ(findings[0].detail->reachability->status, ReachabilityStatus::NotComputed);
  EXPECT_TRUE(findings[0].detail->secondary_conditions.empty());
}

// The module-level __getattr__ is deliberately not marked as reached: Python calls it by itself
// when a module attribute is missing, so it must stay unreported without any help from the reached
// sets.
TEST(DefinitionFindings, ReachedOrHookDefinitionsGetNoFinding) {
  Classified project(Files{{"app.py", "import typing\n\n\ndef run():\n    pass\n\n\n"
                                      "def __getattr__(name):\n    pass\n\n\n@typing.overload\n"
                                      "def g(x: int) -> int: ...\n\n\ndef g(x):\n    return x\n"}});
  project.reach("app::run", D::Production);
  // One call marks both definitions of g, the typing.overload stub and the implementation.
  project.reach("app::g", D::Production);
  EXPECT_TRUE(project.classify().empty());
}

// Test code is used by the tests that run it; production code used only by tests is still
// reported, and says so.
TEST(DefinitionFindings, TestCodeReachedFromTestRootsIsNotReported) {
  Classified project(Files{{"app.py", "def helper():\n    pass\n"},
                           {"tests/test_app.py", "def test_it():\n    pass\n\n\ndef _fixture():\n"
                                                 "    pass\n"}});
  project.reach("tests.test_app::test_it", D::Test);
  project.reach("tests.test_app::_fixture", D::Test);
  // All three functions are reached in the Test domain only. The two in the tests directory count
  // as used by that; helper sits in production code and is still reported.
  project.reach("app::helper", D::Test);
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].definition()->qualified_name, "app::helper");
  // Only the ending of the summary is checked, which leaves the wording before it free to change.
  EXPECT_TRUE(findings[0].detail->reachability->summary.view().ends_with(
      "; the definition is reachable only from test roots"));
  EXPECT_NE(std::find(findings[0].detail->explanation.begin(),
                      findings[0].detail->explanation.end(),
                      "definition is reachable only from test roots"),
            findings[0].detail->explanation.end());
}

// The same reach gives two outcomes: with a production root on record the function is reported at
// Review, and with no roots at all the external use is enough to drop the finding.
TEST(DefinitionFindings, ExternalSurfaceOnlyIsCappedWhenProductionHasRoots) {
  Classified project(Files{{"app.py", "def run():\n    pass\n"}}, Mode::Auto);
  project.reach("app::run", D::ExternalSurface);
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].confidence, Confidence::Review);
  EXPECT_TRUE(findings[0].detail->reachability->summary.view().ends_with(
      "; the definition is protected by external-surface reachability"));

  // Clears only the root records. The ExternalSurface mark stays, so the second classify differs
  // from the first in this one respect.
  project.reachability.roots.clear();
  EXPECT_TRUE(project.classify().empty());
}

TEST(DefinitionFindings, LibraryModeReportsOnlyNonPublicNames) {
  Classified project(Files{{"lib.py", "def public():\n    pass\n\n\ndef _private():\n    pass\n"}},
                     Mode::Library, RootCoverage::NotApplicable);
  // What library roots do: every public definition is used from outside.
  project.reachability.roots.clear();
  // Only public is marked; _private stays unreached and is the one finding expected below.
  project.reach("lib::public", D::ExternalSurface);
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].definition()->qualified_name, "lib::_private");
  EXPECT_EQ(findings[0].confidence, Confidence::High);
  // The first test's NotApplicable row, which keeps its production root and runs in auto mode, has
  // the status NoRuntimePath instead.
  EXPECT_EQ(findings[0].detail->reachability->status, ReachabilityStatus::NotApplicable);
  EXPECT_EQ(findings[0].detail->secondary_conditions,
            std::vector<SecondaryCondition>{SecondaryCondition::AlsoRootUnreachable});
}

TEST(DefinitionFindings, ModuleDoubtsAndPartialAnalysisCap) {
  // The syntax error skips one file: partial analysis.
  Classified project(Files{{"app.py", "import json\n__all__ = json.loads('[]')\n\n\ndef _run():\n"
                                      "    pass\n"},
                           {"broken.py", "def (:\n"}});
  // Checks the setup first: if broken.py were not skipped, the partial-analysis expectations below
  // would fail for a misleading reason.
  ASSERT_EQ(project.fixture.loaded->completeness.status, CompletenessStatus::Partial);
  std::vector<Finding> findings = project.classify();
  const Finding *f = find(findings, "app::_run");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->confidence, Confidence::Review);
  EXPECT_FALSE(f->detail->uncertainty.empty());
  // Both blockers are listed, uncertainty first, but the mode effect holds a single reason, and it
  // is the uncertainty that gets named.
  EXPECT_EQ(blocker_kinds(*f), (std::vector<BlockerKind>{BlockerKind::AnalysisUncertainty,
                                                         BlockerKind::PartialProjectAnalysis}));
  EXPECT_EQ(f->detail->mode_effect->reason,
            "analysis uncertainty prevents a high-confidence claim");
  std::vector<std::string> lines = evidence_lines(*f);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "partial analysis skipped 1 included source file(s)"),
      lines.end());
}

// Classes that registries, metaclasses and annotations use without a name reference.
TEST(DefinitionFindings, ClassesUsedThroughHooksOrAnnotationsAreReview) {
  // Plugin has a base with __init_subclass__, which Python runs whenever a subclass is created.
  // Base is built by the metaclass Meta and Leaf inherits that metaclass. Hint appears only in the
  // annotation of _f. Plain has none of these ties and serves as the control that stays High.
  Classified project(Files{
      {"app.py", "class Registry:\n    def __init_subclass__(cls):\n        pass\n\n\n"
                 "class Plugin(Registry):\n    pass\n\n\nclass Meta(type):\n    pass\n\n\n"
                 "class Base(metaclass=Meta):\n    pass\n\n\nclass Leaf(Base):\n    pass\n\n\n"
                 "class Hint:\n    pass\n\n\ndef _f(x: Hint):\n    pass\n\n\nclass Plain:\n"
                 "    pass\n"}});
  // These three are the code through which the classes under test may be used, so they are marked
  // as live while the classes themselves are not.
  project.reach("app::Registry", D::Production);
  project.reach("app::Meta", D::Production);
  project.reach("app::_f", D::Production);
  std::vector<Finding> findings = project.classify();
  for (const char *name : {"app::Plugin", "app::Base", "app::Leaf", "app::Hint"}) {
    SCOPED_TRACE(name);
    const Finding *f = find(findings, name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->confidence, Confidence::Review);
    // Only the first blocker is pinned; others may follow it.
    EXPECT_EQ(blocker_kinds(*f)[0], BlockerKind::AnalysisUncertainty);
  }
  const Finding *plain = find(findings, "app::Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->confidence, Confidence::High);
}

// Plugin collections that list a base's subclasses: `Base.__subclasses__()` uses every class
// below Base; a listing read from a parameter may be of any project class.
TEST(DefinitionFindings, ClassesListedThroughSubclassesAreReview) {
  // review lists the classes the listing must cap, high those it must leave alone. A class in
  // neither list, such as Check in the first row, is not checked. The views point at string
  // literals, which last for the whole program.
  struct Case {
    const char *name;
    Files files;
    std::vector<std::string_view> review, high;
  };
  // In the first row the listing on Check also caps Strict, which is two levels below it, while
  // Other and OtherChild stay High. For a listing on a parameter, Leaf is capped because its base
  // is a project class; Kind has no base and Error only a builtin one, so both stay High. The last
  // row reads another attribute of Check, and that caps nothing.
  const std::vector<Case> cases = {
      {"named base",
       {{"app.py", "class Check:\n    pass\n\n\nclass Upper(Check):\n    pass\n\n\n"
                   "class Strict(Upper):\n    pass\n\n\nclass Other:\n    pass\n\n\n"
                   "class OtherChild(Other):\n    pass\n\n\n"
                   "def run():\n    return [c() for c in Check.__subclasses__()]\n"}},
       {"app::Upper", "app::Strict"},
       {"app::Other", "app::OtherChild"}},
      {"base reached through a module",
       {{"app.py", "import checks\n\n\ndef run():\n"
                   "    return [c() for c in checks.Check.__subclasses__()]\n"},
        {"checks.py", "class Check:\n    pass\n\n\nclass Upper(Check):\n    pass\n\n\n"
                      "class Lone(Exception):\n    pass\n"}},
       {"checks::Upper"},
       {"checks::Lone"}},
      {"listing of a parameter",
       {{"app.py", "def walk(cls):\n    return cls.__subclasses__()\n"},
        {"kinds.py", "class Kind:\n    pass\n\n\nclass Leaf(Kind):\n    pass\n\n\n"
                     "class Error(Exception):\n    pass\n"}},
       {"kinds::Leaf"},
       {"kinds::Kind", "kinds::Error"}},
      {"no listing",
       {{"app.py", "class Check:\n    pass\n\n\nclass Upper(Check):\n    pass\n\n\n"
                   "def run():\n    return Check.__name__\n"}},
       {},
       {"app::Upper"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing is marked as reached, not even the function that holds the listing, so the cap does
    // not depend on that function being live.
    Classified project(c.files);
    std::vector<Finding> findings = project.classify();
    for (std::string_view name : c.review) {
      SCOPED_TRACE(name);
      const Finding *f = find(findings, name);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->confidence, Confidence::Review);
      // Pinning the reason keeps a Review that came from some other cause from passing.
      EXPECT_EQ(f->detail->mode_effect->reason,
                "subclass listings through __subclasses__() prevent a high-confidence claim");
    }
    for (std::string_view name : c.high) {
      SCOPED_TRACE(name);
      const Finding *f = find(findings, name);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->confidence, Confidence::High);
    }
  }
}

// The metaclass is the result of a call, so how C is built is unknown and its methods may be used
// in ways the analysis cannot see. That doubt passes on to what the methods reference.
TEST(DefinitionFindings, UnresolvedMetaclassMarksWhatItsMethodsCall) {
  Classified project(
      Files{{"app.py", "def make():\n    return type\n\n\nclass C(metaclass=make()):\n"
                       "    def m(self):\n        helper()\n\n\ndef helper():\n"
                       "    pass\n\n\ndef other():\n    pass\n"}});
  project.reach("app::C", D::Production);
  project.reach("app::make", D::Production);
  // The edge that carries the doubt from C.m to helper. other has no such edge and gets its
  // finding without any uncertainty.
  project.references("app::C.m", "app::helper");
  std::vector<Finding> findings = project.classify();
  const Finding *helper = find(findings, "app::helper");
  ASSERT_TRUE(helper);
  EXPECT_EQ(uncertainty_kinds(*helper),
            std::vector<UncertaintyKind>{UncertaintyKind::DynamicClassConstruction});
  EXPECT_EQ(helper->confidence, Confidence::Review);
  const Finding *other = find(findings, "app::other");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->detail->uncertainty.empty());
}

TEST(DefinitionFindings, ComputedImportInReachedCodeCapsEveryDefinition) {
  // The imported name is read from the command line, so it is known only at run time and could be
  // any module. That is why _f in lib is capped, though lib has no link to app in the source.
  Classified project(Files{{"app.py", "import importlib\nimport sys\n\n"
                                      "importlib.import_module(sys.argv[1])\n"},
                           {"lib.py", "def _f():\n    pass\n"}});
  // The import sits in app's top-level code, so marking the module's context is what puts it in
  // reached code.
  project.reach_module("app", D::Production);
  std::vector<Finding> findings = project.classify();
  const Finding *f = find(findings, "lib::_f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->confidence, Confidence::Review);
  ASSERT_EQ(uncertainty_kinds(*f), std::vector<UncertaintyKind>{UncertaintyKind::DynamicImport});
  // The region names the module that makes the import, not the module of the capped definition.
  EXPECT_EQ(f->detail->uncertainty[0].affected_region.target, "app");
}

// A package directory wins over a module file of the same name, so the file is never imported
// and says nothing about the project.
TEST(DefinitionFindings, ModuleWhoseNameAnotherModuleClaimsGivesNoFindings) {
  // Both files map to the module name app, so the findings must come from only one of them.
  Classified project(Files{{"app.py", "def _shadowed():\n    pass\n"},
                           {"app/__init__.py", "def _live():\n    pass\n"}});
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].definition()->qualified_name, "app::_live");
  EXPECT_EQ(findings[0].definition()->file, "app/__init__.py");
}

// A name in `__all__` is referenced by the export, so only reach can condemn it, and the
// export keeps it at Review.
TEST(DefinitionFindings, ExportedDefinitionIsRootUnreachableAndReview) {
  // The same public function in application mode is High when it is not exported; here the entry
  // in __all__ alone moves it to the other rule and down to Review.
  Classified project(Files{{"app.py", "__all__ = ['run']\n\n\ndef run():\n    pass\n"}});
  std::vector<Finding> findings = project.classify();
  ASSERT_EQ(findings.size(), 1u);
  const Finding &f = findings[0];
  EXPECT_EQ(f.rule_id, Rule::UnreachableFunction);
  EXPECT_EQ(f.confidence, Confidence::Review);
  EXPECT_EQ(f.detail->mode_effect->surface, Exposure::Exported);
  EXPECT_EQ(f.detail->mode_effect->reason, "surface is not normally reportable");
  // Application mode normally lifts this blocker for public names, as the first test shows, but it
  // does not do so for an exported one.
  EXPECT_EQ(blocker_kinds(f), std::vector<BlockerKind>{BlockerKind::PublicSurfacePolicy});
  ASSERT_EQ(f.detail->exports.size(), 1u);
  EXPECT_EQ(f.detail->exports[0].public_name, "run");
  EXPECT_EQ(f.detail->exports[0].source_module, "app");
  std::vector<std::string> lines = evidence_lines(f);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "definition has 1 static export reference(s)"),
            lines.end());
}

// Statements after a terminal statement are one unreachable-code finding; a function among
// them is not reported again on its own.
TEST(DefinitionFindings, DefinitionInsideUnreachableCodeIsNotReportedAgain) {
  // Nothing is reached, so both functions would qualify for a finding. _before shows that the
  // definition rules still run in this module; _after lies behind the raise and is left to the
  // finding for that code.
  Classified project(Files{{"app.py", "def _before():\n    pass\n\n\nraise SystemExit\n\n\n"
                                      "def _after():\n    pass\n"}});
  std::vector<Finding> findings = project.classify();
  EXPECT_TRUE(find(findings, "app::_before"));
  EXPECT_FALSE(find(findings, "app::_after"));
}

// A decorator is handed what it decorates and may keep it, so the definition counts as
// referenced by it (and under absent coverage gets no finding), unless the decorator, found
// through the module's imports or the builtins, only wraps or marks it.
TEST(DefinitionFindings, DecoratorsReferenceWhatTheyDecorateUnlessTheyOnlyWrap) {
  // The rows come in two groups. In the first, the name leads through an import or the builtins to
  // a known wrapper, so target remains unreferenced. In the second, the decorator is the project's
  // own or may be: functools.cache wraps, but a project file functools.py takes that name over.
  // With stacked decorators one registering decorator is enough, even above a known wrapper.
  const struct {
    const char *label;
    Files files;
    std::optional<Rule> rule; // of app::target; none: referenced, so not reported
  } cases[] = {
      {"module attribute",
       {{"app.py", "import functools\n@functools.cache\ndef target(): pass\n"}},
       Rule::UnreferencedFunction},
      {"aliased module, called",
       {{"app.py", "import functools as ft\n@ft.lru_cache(maxsize=2)\ndef target(): pass\n"}},
       Rule::UnreferencedFunction},
      {"imported name, called",
       {{"app.py", "from functools import wraps\n@wraps(print)\ndef target(): pass\n"}},
       Rule::UnreferencedFunction},
      {"aliased name",
       {{"app.py", "from functools import cached_property as cp\n@cp\ndef target(s): pass\n"}},
       Rule::UnreferencedFunction},
      {"abc",
       {{"app.py", "import abc\n@abc.abstractmethod\ndef target(s): pass\n"}},
       Rule::UnreferencedFunction},
      {"typing",
       {{"app.py", "from typing import override\n@override\ndef target(s): pass\n"}},
       Rule::UnreferencedFunction},
      {"typing_extensions",
       {{"app.py", "import typing_extensions\n@typing_extensions.final\nclass target: pass\n"}},
       Rule::UnreferencedClass},
      {"dataclass, called",
       {{"app.py",
         "import dataclasses\n@dataclasses.dataclass(frozen=True)\nclass target: pass\n"}},
       Rule::UnreferencedClass},
      {"builtin", {{"app.py", "@classmethod\ndef target(c): pass\n"}}, Rule::UnreferencedFunction},
      {"property accessor",
       {{"app.py", "@property\ndef value(s): pass\n@value.setter\ndef target(s, v): pass\n"}},
       Rule::UnreferencedFunction},
      {"wrapper under a registering decorator",
       {{"app.py", "import functools\nhooks = []\n@hooks.append\n@functools.cache\n"
                   "def target(): pass\n"}},
       std::nullopt},
      {"registering method",
       {{"app.py", "hooks = []\n@hooks.append\ndef target(): pass\n"}},
       std::nullopt},
      {"class registry",
       {{"app.py", "def register(c):\n    return c\n@register\nclass target: pass\n"}},
       std::nullopt},
      {"the project's own cache",
       {{"app.py", "def cache(f):\n    return f\n@cache\ndef target(): pass\n"}},
       std::nullopt},
      {"a project module named functools",
       {{"functools.py", "def cache(f):\n    return f\n"},
        {"app.py", "from functools import cache\n@cache\ndef target(): pass\n"}},
       std::nullopt},
      {"a builtin name the module rebinds",
       {{"app.py", "def staticmethod(f):\n    return f\n@staticmethod\ndef target(): pass\n"}},
       std::nullopt},
      {"a star import may bind the name",
       {{"app.py", "from helpers import *\n@property\ndef target(s): pass\n"}},
       std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Absent coverage rules out root-unreachable findings, so whether target is reported shows
    // directly whether its decorator counted as a reference.
    Classified project(c.files, Mode::Application, RootCoverage::Absent);
    std::vector<Finding> findings = project.classify();
    const Finding *f = find(findings, "app::target");
    // Requires a finding exactly when the row names a rule. Past this line a non-null f means
    // c.rule has a value, which the dereference below relies on.
    ASSERT_EQ(f != nullptr, c.rule.has_value());
    if (f) {
      EXPECT_EQ(f->rule_id, *c.rule);
    }
  }
}

// Under full coverage a decorated definition nothing reaches is root-unreachable, and its
// inbound reference is the decorator's first name.
TEST(DefinitionFindings, DecoratedButUnreachedIsRootUnreachable) {
  Classified project(Files{{"app.py", "hooks = []\n\n\n@hooks.append\ndef _on_load():\n"
                                      "    pass\n"}});
  std::vector<Finding> findings = project.classify();
  const Finding *f = find(findings, "app::_on_load");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rule_id, Rule::UnreachableFunction);
  EXPECT_EQ(f->confidence, Confidence::High);
  // The decorator counts as a reference, so the finding is not also marked as unreferenced.
  EXPECT_TRUE(f->detail->secondary_conditions.empty());
  ASSERT_EQ(f->detail->inbound_references.size(), 1u);
  const InboundReference &inbound = f->detail->inbound_references[0];
  EXPECT_EQ(inbound.source, "hooks");
  // Python evaluates a decorator when the def statement runs, not when the function is called.
  EXPECT_EQ(inbound.phase, ReferencePhase::DefinitionTime);
  // An offset into the file, counted from 0: "hooks = []" takes 0 to 9, three newlines take 10 to
  // 12, the @ is at 13, and the name hooks starts at 14.
  EXPECT_EQ(inbound.range.start, 14u);
  EXPECT_EQ(evidence_lines(*f)[1], "1 inbound reference(s) were resolved");
}

// What a report says about a finding, in one line per field group.
std::string describe(const Finding &f) {
  // The worker tests compare findings through this text alone, so a field has to be added here
  // before they can notice a difference in it. The detail, its mode effect and its reachability
  // are read unchecked and must be set for every finding passed in.
  std::string out = f.finding_id + " " + std::to_string(static_cast<int>(f.confidence)) + " " +
                    f.detail->mode_effect->reason + " " + f.detail->reachability->summary;
  for (const Blocker &blocker : f.detail->blockers)
    out += "\n blocker " + blocker.detail;
  for (const Uncertainty &uncertainty : f.detail->uncertainty)
    out += "\n uncertainty " + uncertainty.detail + " " + uncertainty.affected_region.target;
  for (const Evidence &evidence : f.detail->evidence)
    out += "\n evidence " + evidence.summary;
  for (const FindingText &line : f.detail->explanation)
    out += "\n explanation " + line;
  // Findings without a definition simply get no position line.
  if (f.definition())
    out += "\n at " + std::to_string(f.definition()->line) + ":" +
           std::to_string(f.definition()->column);
  return out;
}

// The findings on one and on four workers equal those of the calling thread alone.
void expect_same_on_workers(Classified &project, const std::vector<Finding> &alone) {
  // One worker and four are both compared with the result of the calling thread, position by
  // position, so the order of the findings has to match as well as their content.
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    std::vector<Finding> spread = project.classify(workers);
    // The size check comes first because the loop indexes both lists. A failed ASSERT leaves only
    // this helper, not the test that called it, so callers use it as their last step.
    ASSERT_EQ(spread.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i)
      ASSERT_EQ(describe(spread[i]), describe(alone[i])) << i;
  }
}

// Enough modules and definitions for many slices of work, with classes whose registry check
// resolves values (left to the calling thread) between definitions decided on the workers.
TEST(ClassificationWorkers, FindingsDoNotDependOnTheWorkerCount) {
  // Files keeps views: the paths and texts live here.
  std::vector<std::pair<std::string, std::string>> sources;
  // Each of the 8 modules gets Meta and 70 rounds of four definitions: a function, a class, its
  // method and a private function. The statements after return and raise add unreachable code, so
  // findings with and without a definition are mixed.
  for (int m = 0; m < 8; ++m) {
    std::string text = "import os\nimport json as _json\n\n\nclass Meta(type):\n    pass\n";
    for (int d = 0; d < 70; ++d) {
      std::string n = std::to_string(d);
      text += "\n\ndef f" + n + "(x):\n    y = x\n    return x\n    x += 1\n";
      // Every third class gets the metaclass, d = 0, 3, up to 69, which makes 24 of the 70 in each
      // module.
      text += "\n\nclass C" + n + (d % 3 == 0 ? "(metaclass=Meta)" : "") + ":\n";
      text += "    def _m(self):\n        raise ValueError\n        pass\n";
      text += "\n\ndef _g" + n + "():\n    f" + n + "(1)\n";
    }
    sources.emplace_back("mod" + std::to_string(m) + ".py", std::move(text));
  }
  // Built only after the loop, because a growing vector moves its strings and could leave earlier
  // views dangling. From here on sources must not change.
  Files files(sources.begin(), sources.end());
  Classified project(files, Mode::Application, RootCoverage::Partial);
  // This mark and the one reference below make mod0 and mod1 differ from the other modules, so the
  // findings are not the same for each module.
  project.reach_module("mod0", D::Production);
  project.references("mod1::_g3", "mod1::f3");

  std::vector<Finding> alone = project.classify(0);
  // A lower bound of 1680 findings, so that the comparison cannot pass on a short or empty list.
  ASSERT_GT(alone.size(), 8u * 70u * 3u);
  expect_same_on_workers(project, alone);
}

// More definitions than the workers assess before moving their findings on, with classes left
// to the calling thread on both sides of each boundary.
TEST(ClassificationWorkers, FindingsOfAHugeModuleDoNotDependOnTheWorkerCount) {
  std::string text = "class Meta(type):\n    pass\n";
  // Multiples of 997 become classes with a metaclass: 0, 997, up to 16949, which is 18 of them
  // spread through the file. The other 16982 are plain functions.
  for (int d = 0; d < 17000; ++d) {
    std::string n = std::to_string(d);
    text += d % 997 == 0 ? "class C" + n + "(metaclass=Meta):\n    pass\n"
                         : "def f" + n + "():\n    pass\n";
  }
  // The view points into text, which therefore has to stay alive and unchanged for the rest of the
  // test.
  Files files = {{"huge.py", text}};
  Classified project(files, Mode::Application, RootCoverage::Partial);

  std::vector<Finding> alone = project.classify(0);
  // Exact, because the bodies hold nothing but pass: 17000 generated definitions plus Meta, one
  // finding for each.
  ASSERT_EQ(alone.size(), 17001u);
  // The count alone could hide one definition reported twice and another lost; comparing the
  // number of distinct names rules that out.
  std::set<std::string> subjects;
  // Reads the definition without a null check, which relies on this source producing definition
  // findings only.
  for (const Finding &f : alone)
    subjects.insert(f.definition()->qualified_name);
  EXPECT_EQ(subjects.size(), alone.size()); // each definition once
  expect_same_on_workers(project, alone);
}

} // namespace
} // namespace tarvex
