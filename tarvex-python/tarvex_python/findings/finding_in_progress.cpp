// The one way a rule's finding is capped and closed: the rule's own caps, then the run's caps
// for uncertainty and partial analysis, then the record with its evidence.
#include "tarvex_python/findings/finding_in_progress.h"

#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/identity.h"

namespace tarvex {

// A rule's checks call cap for what stands in a finding's way, which gathers blockers and keeps
// one reason standing. settle then reads that state to choose between High and Review and moves
// the fields out, and finish calls settle and wraps the outcome in a complete finding. Both
// closing calls are rvalue-qualified and use up the object, so caps and uncertainties have to be
// added before either of them.
void FindingInProgress::cap(BlockerKind blocker, FindingText reason, CapReason precedence) {
  // The first cap replaces the uncapped reason whatever its precedence; a later one does so only
  // with Replace.
  if (!capped_ || precedence == CapReason::Replace)
    reason_ = reason;
  capped_ = true;
  blockers_.push_back(Blocker{blocker, std::move(reason)});
}

SettledFinding FindingInProgress::settle(const FindingRun &run) && {
  // On a finding already capped, uncertainties add no blocker and leave the reason alone, but are
  // still returned.
  if (!capped_ && !uncertainties_.empty()) {
    capped_ = true;
    reason_ = FindingText::fixed(kUncertaintyCapReason);
    blockers_.push_back({BlockerKind::AnalysisUncertainty, reason_});
  } else if (run.partial && !capped_) {
    capped_ = true;
    reason_ = FindingText::fixed(kPartialCapReason);
  }
  // An uncapped finding with one uncertainty in a partial run states the uncertainty reason and
  // carries two blockers, AnalysisUncertainty and then PartialProjectAnalysis.
  if (run.partial)
    blockers_.push_back(
        {BlockerKind::PartialProjectAnalysis, FindingText::fixed(run.partial_detail)});
  return {capped_ ? Confidence::Review : Confidence::High, std::move(reason_), std::move(blockers_),
          std::move(uncertainties_)};
}

Finding FindingInProgress::finish(SubjectFindingInput input, const FindingRun &run) && {
  SettledFinding settled = std::move(*this).settle(run);
  Finding finding = start_finding(input.rule, std::move(input.subject));
  // Overrides the type start_finding took from the rule.
  finding.finding_type = input.finding_type;
  finding.confidence = settled.confidence;
  finding.confidence_ceiling = settled.confidence;
  Reachability reachability;
  reachability.status = ReachabilityStatus::NotApplicable;
  reachability.root_coverage = run.root_coverage;
  reachability.summary = "definition reachability is not applicable to this subject";
  FindingDetail detail;
  detail.mode_effect =
      ModeEffect{run.mode, input.exposure, settled.confidence, std::move(settled.reason)};
  // The input refers to settled, reachability and the removal risk without owning them, so the
  // evidence must be built before the moves below empty them.
  detail.evidence = build_evidence({.finding_type = input.finding_type,
                                    .exposure = input.exposure,
                                    .reachability = &reachability,
                                    .blockers = settled.blockers,
                                    .uncertainties = settled.uncertainties,
                                    .removal_risk = &input.removal_risk,
                                    .skipped_file_count = run.skipped_file_count,
                                    .partial = run.partial});
  detail.reachability = std::move(reachability);
  detail.blockers = std::move(settled.blockers);
  detail.uncertainty = std::move(settled.uncertainties);
  detail.removal_risk = std::move(input.removal_risk);
  detail.explanation = std::move(input.explanation);
  finding.detail = std::move(detail);
  return finding;
}

} // namespace tarvex
