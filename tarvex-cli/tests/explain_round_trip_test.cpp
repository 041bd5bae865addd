// Explain through the real binary on the example project: every finding id that `check`
// reports names exactly that finding, and every candidate of `debug candidates` is found by
// its own id, with the same record `explain` prints.
#include "run_binary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvex {
namespace {

using nlohmann::ordered_json;

const std::string kExample = std::string(TARVEX_SOURCE_DIR) + "/examples/inventory-app";

// A wrong status or any text on stderr is recorded without ending the test, and the stderr text
// goes into the failure message. Output that is not JSON makes parse throw, which gtest reports as
// a failure of the calling test.
ordered_json run_json(const std::vector<std::string> &args, int expected_status) {
  auto run = testing::run_tarvex(args);
  EXPECT_EQ(run.status, expected_status) << run.err;
  EXPECT_EQ(run.err, "");
  return ordered_json::parse(run.out);
}

TEST(ExplainRoundTrip, EveryFindingIdOfCheckIsFoundAsThatFinding) {
  // This run does not go through run_json and its exit status is left open; only the report on
  // stdout is used.
  auto check = testing::run_tarvex({"check", kExample, "--format", "json"});
  ordered_json report = ordered_json::parse(check.out);
  for (const ordered_json &finding : report["findings"]) {
    std::string id = finding["finding_id"];
    SCOPED_TRACE(id);
    ordered_json result = run_json({"explain", id, kExample, "--format", "json"}, 0);
    EXPECT_EQ(result["selector"], id);
    // Ends the test unless a candidate was found, because the lines below read members of that
    // record.
    ASSERT_EQ(result["result"]["status"], "found");
    const ordered_json &candidate = result["result"]["candidate"];
    EXPECT_EQ(candidate["candidate_id"], id);
    EXPECT_EQ(candidate["status"], "reported");
    EXPECT_EQ(candidate["rule_id"], finding["rule_id"]);
    EXPECT_EQ(candidate["subject"], finding["subject"]);
    EXPECT_EQ(candidate["confidence"], finding["confidence"]);
    EXPECT_EQ(candidate["evidence"], finding["evidence"]);
    EXPECT_EQ(candidate["explanation"], finding["explanation"]);
  }
}

TEST(ExplainRoundTrip, EveryCandidateIsFoundByItsIdAsTheDumpShowsIt) {
  ordered_json dump = run_json({"debug", "candidates", kExample}, 0);
  for (const ordered_json &candidate : dump["candidates"]) {
    std::string id = candidate["candidate_id"];
    SCOPED_TRACE(id);
    ordered_json result = run_json({"explain", id, kExample, "--format", "json"}, 0);
    ASSERT_EQ(result["result"]["status"], "found");
    // The whole record is compared here, not chosen members as in the test above, so a member that
    // one command writes differently or leaves out fails. The run-level members must agree too, as
    // both commands are given the same project.
    EXPECT_EQ(result["result"]["candidate"], candidate);
    EXPECT_EQ(result["analysis"], dump["analysis"]);
    EXPECT_EQ(result["project_completeness"], dump["project_completeness"]);
    EXPECT_EQ(result["diagnostics"], dump["diagnostics"]);
  }
}

} // namespace
} // namespace tarvex
