// A finding on its way from a rule's checks to its record: the reason it states, the caps that
// hold it at Review with their blockers, and the uncertainties found on the way. Every rule fills
// one and closes it against the run once, so the run's own caps (uncertainty, then partial
// analysis) always come last, in one order, and no rule can leave one out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding.h"
#include "tarvex_python/findings/rule_checks.h"

namespace tarvex {

inline constexpr std::string_view kUncertaintyCapReason =
    "analysis uncertainty prevents a high-confidence claim";
inline constexpr std::string_view kPartialCapReason =
    "partial project analysis caps confidence at Review";
inline constexpr std::string_view kPartialBlockerDetail =
    "included source files were skipped under explicit partial-analysis mode";
// The same when only links were left out, which needs no partial-analysis mode.
inline constexpr std::string_view kLeftOutLinksBlockerDetail =
    "included source files were skipped: symbolic links lead outside the project or to a "
    "directory walked already";

// What every finding of a run states about the run: the mode, how the roots cover the project,
// and how many included files partial analysis skipped.
struct FindingRun {
  Mode mode = Mode::Auto;
  RootCoverage root_coverage = RootCoverage::Absent;
  uint64_t skipped_file_count = 0;
  bool partial = false;
  std::string_view partial_detail = kPartialBlockerDetail; // the partial blocker's detail
};

[[nodiscard]] inline FindingRun finding_run(const ClassificationFrame &frame) {
  return {frame.input.mode, frame.input.reachability.root_coverage, frame.skipped_file_count,
          frame.partial,
          frame.partial_detail.empty() ? kPartialBlockerDetail : frame.partial_detail};
}

// Which reason a finding capped more than once states.
enum class CapReason : uint8_t {
  KeepFirst, // the first cap's reason stands; later caps only add their blockers
  Replace,   // this cap's reason replaces an earlier cap's
};

// The confidence, reason, blockers and uncertainties of a finding whose caps are all applied.
struct SettledFinding {
  Confidence confidence = Confidence::High;
  FindingText reason;
  std::vector<Blocker> blockers;
  std::vector<Uncertainty> uncertainties;

  [[nodiscard]] bool capped() const { return confidence == Confidence::Review; }
};

// Everything of a finding about a binding, import or statement range that is not its confidence:
// what it is about and what it says besides.
struct SubjectFindingInput {
  Subject subject;
  Rule rule = Rule::UnusedImport;
  FindingType finding_type = FindingType::UnusedImport;
  Exposure exposure = Exposure::NotApplicable;
  RemovalRiskSummary removal_risk;
  std::vector<FindingText> explanation;
};

class FindingInProgress {
public:
  // `reason` is what the finding states while nothing caps it; `blockers` are those it carries
  // without being capped by them (a removal risk).
  explicit FindingInProgress(FindingText reason, std::vector<Uncertainty> uncertainties = {},
                             std::vector<Blocker> blockers = {})
      : reason_(std::move(reason)), blockers_(std::move(blockers)),
        uncertainties_(std::move(uncertainties)) {}

  // Holds the finding at Review and adds the blocker, whose detail is the reason.
  void cap(BlockerKind blocker, FindingText reason, CapReason precedence = CapReason::KeepFirst);
  // The same for one of a rule's named checks: the first cap's reason stands.
  void cap(const RuleCheck &check) {
    cap(check.blocker, FindingText::fixed(check.reason), CapReason::KeepFirst);
  }
  void add_uncertainty(Uncertainty uncertainty) {
    uncertainties_.push_back(std::move(uncertainty));
  }

  [[nodiscard]] bool capped() const { return capped_; }
  [[nodiscard]] const FindingText &reason() const { return reason_; }
  [[nodiscard]] const std::vector<Blocker> &blockers() const { return blockers_; }
  [[nodiscard]] const std::vector<Uncertainty> &uncertainties() const { return uncertainties_; }

  // Applies the run's caps after the rule's own: uncertainties cap a finding nothing capped yet
  // (and then add their blocker); partial analysis caps a finding nothing capped yet and always
  // adds its blocker.
  [[nodiscard]] SettledFinding settle(const FindingRun &run) &&;

  // The settled finding about a subject: its identity, reachability not applicable, no
  // references, exports, counts or secondary conditions, and evidence built from the rest.
  [[nodiscard]] Finding finish(SubjectFindingInput input, const FindingRun &run) &&;

private:
  bool capped_ = false;
  FindingText reason_;
  std::vector<Blocker> blockers_;
  std::vector<Uncertainty> uncertainties_;
};

} // namespace tarvex
