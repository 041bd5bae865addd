// The stages a run reports to its observer: each once, in the order the pipeline runs them, and
// none after a stop.
#include "tarvex_python/loading/stage_observer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarvex_python/check/analysis_driver.h"
#include "temp_directory.h"

namespace tarvex {
namespace {

using testing::TempDirectory;

// Keeps an owned copy of each name, so comparing later does not depend on how long the reporter's
// text lives. Nothing is filtered or merged: a stage reported twice or out of order makes the
// vector comparison fail.
class StageRecorder final : public StageObserver {
public:
  void stage_done(std::string_view stage) override { stages.emplace_back(stage); }
  std::vector<std::string> stages;
};

// What loading alone reports, five names in all; the commas in the second belong to one stage
// name. Both tests rely on this list, so a change to the loading stages is made here once.
const std::vector<std::string> kLoadingStages = {"discovery", "read, parse, inventory, flow",
                                                 "records placed", "definition effects",
                                                 "model finished"};

TEST(StageObserverTest, EveryStageOfACheckIsReportedOnceInPipelineOrder) {
  TempDirectory dir;
  // The two files give the later comparison of reports something to find, such as an import that
  // is not read and a print after a return.
  dir.write("a.py", "import os\ndef unused():\n    x = 1\n    return\n    print(x)\n");
  dir.write("b.py", "from a import unused\n");
  StageRecorder recorder;
  auto loaded = load_project_sources(ProjectRequest{dir.path(), {}, std::nullopt}, &recorder);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(recorder.stages, kLoadingStages);

  // Loading and analysis share the recorder, so it is emptied here to let the next comparison
  // cover the analysis stages alone.
  recorder.stages.clear();
  CheckReport observed = analyze_project(*loaded, std::nullopt, false, nullptr, &recorder);
  EXPECT_EQ(recorder.stages,
            (std::vector<std::string>{
                "provider index", "model index", "module facts", "evaluation seed",
                "evaluation fixpoint", "bodies and references", "roots", "propagation",
                "findings: model tables", "findings: shared tables", "findings: definitions",
                "findings: unreachable code", "findings: unused imports", "findings: unused locals",
                "findings: private methods", "findings: order and summary"}));

  // Observing changes nothing of the report.
  auto unobserved_load = load_project_sources(ProjectRequest{dir.path(), {}, std::nullopt});
  ASSERT_TRUE(unobserved_load.ok());
  CheckReport unobserved = analyze_project(*unobserved_load, std::nullopt, false);
  // Two empty reports would agree without comparing anything, so there must be at least one
  // finding.
  ASSERT_FALSE(observed.findings.empty());
  // Sizes are asserted first because the loop indexes both reports with the same i.
  ASSERT_EQ(observed.findings.size(), unobserved.findings.size());
  for (size_t i = 0; i < observed.findings.size(); ++i) {
    EXPECT_EQ(observed.findings[i].rule_id, unobserved.findings[i].rule_id);
    EXPECT_EQ(observed.findings[i].confidence, unobserved.findings[i].confidence);
  }
}

// A file that does not parse, without partial analysis, stops the run before the indexes: the
// stages after the stop are never reported.
TEST(StageObserverTest, ARunStoppedByALoadingErrorReportsNoLaterStage) {
  TempDirectory dir;
  dir.write("a.py", "def f(:\n");
  StageRecorder recorder;
  auto loaded = load_project_sources(ProjectRequest{dir.path(), {}, std::nullopt}, &recorder);
  // The syntax error does not make the load fail: all five loading stages are reported, and it is
  // the analysis that stops.
  ASSERT_TRUE(loaded.ok());
  CheckReport report = analyze_project(*loaded, std::nullopt, false, nullptr, &recorder);
  EXPECT_TRUE(report.findings.empty());
  std::vector<std::string> expected = kLoadingStages;
  // The analysis still reports this one stage before it stops, which makes six names; a seventh,
  // "model index", would fail the comparison.
  expected.push_back("provider index");
  EXPECT_EQ(recorder.stages, expected);
}

} // namespace
} // namespace tarvex
