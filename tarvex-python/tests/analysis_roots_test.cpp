// Root coverage decisions, `__main__` guard recognition and the order of reachability work.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "module_fixture.h"
#include "tarvex_python/reachability/analysis_roots.h"
#include "tarvex_python/reachability/reachability_state.h"
#include "tarvex_python/reachability/root_coverage.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;

// Fills just the two fields the coverage decision reads; the others keep their defaults.
AnalysisRoot root_in(ReachabilityDomain domain, bool resolved) {
  return {.domain = domain, .resolved = resolved};
}

struct CoverageCase {
  const char *name;
  Mode mode;
  RootCoverage claim;
  std::vector<AnalysisRoot> roots;
  bool dynamic_scripts;
  RootCoverage expected;
  bool unvalidated_claim; // TRVX_P3002 expected
};

// Each row feeds one combination of mode, claim, roots and dynamic flag to the decision and checks
// both results: the returned coverage and whether the claim was reported. The claims that hold or
// are never checked must leave the diagnostics empty.
TEST(RootCoverageTest, DecidesEachRowOfTheCoverageTable) {
  constexpr auto P = ReachabilityDomain::Production;
  constexpr auto T = ReachabilityDomain::Test;
  constexpr auto S = ReachabilityDomain::ExternalSurface;
  const CoverageCase cases[] = {
      {"library_mode_never_checks_the_claim",
       Mode::Library,
       RootCoverage::Complete,
       {},
       false,
       RootCoverage::NotApplicable,
       false},
      {"only_test_and_surface_roots_are_absent",
       Mode::Auto,
       RootCoverage::Absent,
       {root_in(T, true), root_in(S, true)},
       false,
       RootCoverage::Absent,
       false},
      {"dynamic_scripts_without_entries_are_partial",
       Mode::Auto,
       RootCoverage::Absent,
       {},
       true,
       RootCoverage::Partial,
       false},
      {"one_unresolved_root_without_claim_is_partial",
       Mode::Auto,
       RootCoverage::Absent,
       {root_in(P, false)},
       false,
       RootCoverage::Partial,
       false},
      {"complete_claim_with_one_resolved_root_holds",
       Mode::Application,
       RootCoverage::Complete,
       {root_in(P, true)},
       false,
       RootCoverage::Complete,
       false},
      {"complete_claim_with_an_unresolved_root_fails",
       Mode::Auto,
       RootCoverage::Complete,
       {root_in(P, true), root_in(P, false)},
       false,
       RootCoverage::Partial,
       true},
      {"complete_claim_without_production_roots_fails",
       Mode::Auto,
       RootCoverage::Complete,
       {root_in(T, true), root_in(S, true)},
       false,
       RootCoverage::Partial,
       true},
      {"complete_claim_with_dynamic_scripts_fails",
       Mode::Auto,
       RootCoverage::Complete,
       {root_in(P, true)},
       true,
       RootCoverage::Partial,
       true},
      {"partial_claim_with_a_root_is_partial",
       Mode::Auto,
       RootCoverage::Partial,
       {root_in(P, true)},
       false,
       RootCoverage::Partial,
       false},
      {"partial_claim_without_roots_is_absent",
       Mode::Auto,
       RootCoverage::Partial,
       {},
       false,
       RootCoverage::Absent,
       false},
  };
  for (const CoverageCase &c : cases) {
    // Names the row in a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.name);
    Project project;
    project.root_coverage = c.claim;
    // The row's flag travels through the GUI list alone; the test below goes through all three
    // lists one by one.
    project.gui_scripts_dynamic = c.dynamic_scripts;
    // A fresh list per row keeps the count below exact, because the decision appends and never
    // clears.
    std::vector<Diagnostic> diagnostics;
    EXPECT_EQ(decide_root_coverage(c.roots, project, c.mode, diagnostics), c.expected);
    // Stops the test on a wrong count, so that `diagnostics[0]` is not read from an empty list.
    ASSERT_EQ(diagnostics.size(), c.unvalidated_claim ? 1u : 0u);
    if (c.unvalidated_claim) {
      EXPECT_EQ(diagnostics[0].code, "TRVX_P3002");
      EXPECT_EQ(diagnostics[0].severity, Severity::Error);
    }
  }
}

// Entries declared dynamic and not given may be any way in: scripts, GUI scripts, entry points.
TEST(RootCoverageTest, EveryDynamicEntryKindBlocksTheCompleteClaim) {
  // Walks pointers to the three bool members, so each pass sets one flag on a new project and
  // leaves the other two at their defaults.
  for (bool Project::*flag :
       {&Project::scripts_dynamic, &Project::gui_scripts_dynamic, &Project::entry_points_dynamic}) {
    Project project;
    project.root_coverage = RootCoverage::Complete;
    project.*flag = true;
    std::vector<Diagnostic> diagnostics;
    // The single production root is resolved, so the flag alone is what can break the claim.
    EXPECT_EQ(decide_root_coverage({root_in(ReachabilityDomain::Production, true)}, project,
                                   Mode::Application, diagnostics),
              RootCoverage::Partial);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].code, "TRVX_P3002");
    // Without the claim and without roots, the flag alone lifts the result from Absent to Partial.
    // The diagnostics list still holds the entry from the first call and is not looked at again.
    project.root_coverage = RootCoverage::Absent;
    EXPECT_EQ(decide_root_coverage({}, project, Mode::Auto, diagnostics), RootCoverage::Partial);
  }
}

TEST(MainGuardBranchTest, RecognisesOnlyOneComparisonOfNameWithTheMainLiteral) {
  ModuleFixture fixture;
  fixture.load({{"guards.py", "if __name__ == '__main__': pass\n"
                              "if '__main__' == __name__: pass\n"
                              "if __name__ != '__main__': pass\n"
                              "if __name__ == '__ma' 'in__': pass\n"
                              "if __name__ is '__main__': pass\n"
                              "if __name__ < '__main__': pass\n"
                              "if __name__ == 'main': pass\n"
                              "if __name__ == b'__main__': pass\n"
                              "if name == '__main__': pass\n"
                              "if __name__ == '__main__' == other: pass\n"
                              "if __name__ in ('__main__',): pass\n"
                              "if __name__: pass\n"}});
  const LoadedModule &module = fixture.module("guards");
  // One entry per `if` in source order. `!=` selects the else branch as the one run under
  // `__main__`. The adjacent literals '__ma' 'in__' are one string in Python and so still match,
  // while a bytes literal, a chained comparison and `is` or `in` do not.
  const MainGuardBranch expected[] = {
      MainGuardBranch::IfBody,    MainGuardBranch::IfBody,    MainGuardBranch::ElseBranch,
      MainGuardBranch::IfBody,    MainGuardBranch::NotAGuard, MainGuardBranch::NotAGuard,
      MainGuardBranch::NotAGuard, MainGuardBranch::NotAGuard, MainGuardBranch::NotAGuard,
      MainGuardBranch::NotAGuard, MainGuardBranch::NotAGuard, MainGuardBranch::NotAGuard,
  };
  // Checked before the loop, which indexes the statements by position in `expected`.
  ASSERT_EQ(module.parsed.statements().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    // Each `if` takes one line of guards.py, so i + 1 is its line number there.
    SCOPED_TRACE(i + 1);
    const auto *statement = module.parsed.statements()[i]->as<pysyntax::If>();
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(main_guard_branch(module.parsed, statement->test), expected[i]);
  }
}

TEST(MainGuardBranchTest, OnlyTopLevelGuardsOfProductionModulesMakeRoots) {
  ModuleFixture fixture;
  fixture.load(
      {{"a.py", "import sys\nif sys.argv:\n    if __name__ == '__main__':\n        pass\n"},
       {"b.py", "try:\n    if __name__ == '__main__':\n        pass\nfinally:\n    pass\n"},
       {"c.py", "x = 1\nif x:\n    pass\nelif __name__ == '__main__':\n    pass\n"},
       {"d.py", "x = 1\nif __name__ != '__main__':\n    pass\n"},
       {"tests/test_e.py", "if __name__ == '__main__':\n    pass\n"}});
  // The guard in a sits inside another `if`, the one in b inside a `try`, the one in c is an
  // `elif`, and test_e lies under tests. That leaves d, whose inverted `!=` guard still makes a
  // root.
  std::vector<ModuleId> found = collect_main_guard_module_ids(fixture.loaded->modules);
  EXPECT_EQ(found, std::vector<ModuleId>{fixture.id("d")});
}

TEST(ReachabilityWorklistTest, RunsModulesBeforeBodiesAndProductionFirst) {
  ReachabilityContext context;
  using D = ReachabilityDomain;
  // Queued first but expected last: the order comes from the items' keys, not from the order of
  // arrival.
  enqueue_context_execution(context, D::Production, ContextId(5));
  enqueue_module_execution(context, D::Production, ModuleId(3), false);
  enqueue_module_execution(context, D::Test, ModuleId(2), false);
  enqueue_module_execution(context, D::Production, ModuleId(1), false);
  // A repeated key is not queued again; the same module as `__main__` is a run of its own.
  enqueue_module_execution(context, D::Production, ModuleId(1), false);
  enqueue_module_execution(context, D::Production, ModuleId(1), true);
  enqueue_context_execution(context, D::Production, ContextId(5));

  using Tag = WorklistItem::Tag;
  // Seven calls leave five items. The kind of run is compared first, then the domain, then the id,
  // then `as_main`: the test module 2 therefore comes after production module 3 but still before
  // the production body 5.
  std::vector<WorklistItem> order = context.queued_runs();
  std::vector<WorklistItem> expected = {{Tag::ModuleRun, D::Production, 1, false},
                                        {Tag::ModuleRun, D::Production, 1, true},
                                        {Tag::ModuleRun, D::Production, 3, false},
                                        {Tag::ModuleRun, D::Test, 2, false},
                                        {Tag::ContextRun, D::Production, 5, false}};
  EXPECT_EQ(order, expected);
  // Queueing a body already records it as reached in its domain; nothing has been run at this
  // point.
  EXPECT_EQ(context.domain_reach(D::Production).reached_contexts, IdSet<ContextId>{ContextId(5)});
}

TEST(ReachabilityWorklistTest, TakesItemsAsASortedSetWouldWhileTheyArrive) {
  // Pushes and pops interleaved, ids far apart and close together, some queued twice, some
  // smaller than the last one taken: every pop must give what a sorted set's smallest would.
  Worklist worklist;
  // The reference: a set drops an item that is still queued and accepts it again once it was
  // taken, and the worklist has to do the same.
  std::set<WorklistItem> model;
  // A fixed seed repeats the same sequence on every run, so a failure can be reproduced. The
  // unsigned product wraps modulo 2^64 by definition, and the shift keeps the upper 31 bits, which
  // vary better than the low ones in this kind of generator.
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(seed >> 33);
  };
  for (int step = 0; step < 20000; ++step) {
    // About two steps in three push, so the queue grows over the run while pops keep cutting into
    // it.
    if (next() % 3 != 0) {
      uint32_t r = next();
      // One draw is split into several fields. For r = 45: 45 % 2 = 1 gives a ContextRun, 45 / 2 %
      // 3 = 1 the domain value, and 45 / 8 % 4 = 1 an id below 200. About one id in four comes
      // from the wide range instead.
      WorklistItem item{r % 2 ? WorklistItem::Tag::ContextRun : WorklistItem::Tag::ModuleRun,
                        static_cast<ReachabilityDomain>(r / 2 % 3),
                        r / 8 % 4 == 0 ? next() % 300000 : next() % 200, false};
      // Set for module runs only; a body run keeps false, as in the items expected above.
      if (item.tag == WorklistItem::Tag::ModuleRun)
        item.as_main = r / 32 % 2 != 0;
      worklist.push(item);
      model.insert(item);
    } else if (!model.empty()) {
      ASSERT_FALSE(worklist.empty());
      // The smallest item may be one pushed after larger ones were taken, so the pop cannot rely
      // on ids only rising.
      EXPECT_EQ(worklist.pop(), *model.begin());
      model.erase(model.begin());
    }
    // Compared after each step, so a lost or doubled item shows up near the step that caused it.
    ASSERT_EQ(worklist.empty(), model.empty());
  }
  // What the pops left behind must also be listed in sorted order.
  EXPECT_EQ(worklist.in_order(), std::vector<WorklistItem>(model.begin(), model.end()));
}

} // namespace
} // namespace tarvex
