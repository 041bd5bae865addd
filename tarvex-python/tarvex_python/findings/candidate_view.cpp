// Building the candidate view from the findings of a check report.
#include "tarvex_python/findings/candidate_view.h"

#include <algorithm>
#include <string>

#include "tarvex_python/findings/finding_order.h"
#include "tarvex_python/findings/identity.h"

namespace tarvex {
namespace {

// Each finding becomes one reported candidate, and a finding about a definition also yields one
// suppressed candidate per secondary condition. Both kinds start from the same shared fields and
// subject id, then set their own rule, identity, status and texts. The finished list is sorted
// before repeated identities are numbered.
constexpr std::string_view kNonPrimaryDetail =
    "another rule alternative was selected as the public primary finding";
constexpr std::string_view kNonPrimaryEvidence =
    "suppressed because this rule is a non-primary alternative for the same definition";

// The fields a reported candidate and its suppressed alternatives share: everything copied
// from the finding.
Candidate shared_fields(const Finding &finding, const IdentityText &subject_id) {
  Candidate candidate;
  candidate.subject_id = subject_id;
  candidate.subject = finding.subject;
  candidate.confidence_ceiling = finding.confidence_ceiling;
  candidate.blockers = finding.detail->blockers;
  candidate.uncertainty = finding.detail->uncertainty;
  candidate.removal_risk = finding.detail->removal_risk;
  return candidate;
}

// Takes over the finding's own identity and verdict unchanged; suppression_reasons is left as
// default construction made it.
Candidate reported_candidate(const Finding &finding, const IdentityText &subject_id) {
  Candidate candidate = shared_fields(finding, subject_id);
  candidate.candidate_id = finding.finding_id;
  candidate.rule_id = finding.rule_id;
  candidate.finding_type = finding.finding_type;
  candidate.status = FindingStatus::Reported;
  candidate.confidence = finding.confidence;
  candidate.evidence = finding.detail->evidence;
  candidate.secondary_conditions = finding.detail->secondary_conditions;
  candidate.explanation = finding.detail->explanation;
  return candidate;
}

// The rule `condition` stands for, applied to a definition of `kind`: the secondary condition's
// code is the code of its finding type.
Candidate suppressed_candidate(const Finding &finding, const IdentityText &subject_id,
                               DefinitionKind kind, SecondaryCondition condition) {
  // The cast checks nothing, so the numbers of the two enums must stay in step: renumbering one
  // alone would silently pick another rule here.
  auto type = static_cast<FindingType>(static_cast<uint8_t>(condition));
  Rule rule = definition_rule(type, kind);
  Candidate candidate = shared_fields(finding, subject_id);
  // Made anew from the alternative's rule, since finding.finding_id belongs to the rule that was
  // reported.
  candidate.candidate_id = make_finding_id(rule, finding.subject);
  candidate.rule_id = rule;
  candidate.finding_type = type;
  candidate.status = FindingStatus::Suppressed;
  candidate.confidence = std::nullopt;
  // A finding's ceiling always equals its confidence; the alternative is capped the same way.
  candidate.confidence_ceiling = finding.confidence;
  candidate.suppression_reasons = std::vector<SuppressionReason>{
      {SuppressionKind::NonPrimaryRuleAlternative, std::string(kNonPrimaryDetail)}};
  // The finding's own evidence and explanation are not carried over; the alternative gets only the
  // fixed texts.
  candidate.evidence = std::vector<Evidence>{
      {EvidenceKind::SecondaryCondition, FindingText::fixed(kNonPrimaryEvidence)}};
  candidate.explanation = std::vector<FindingText>{FindingText::fixed(kNonPrimaryDetail)};
  return candidate;
}

} // namespace

// Status takes no part, so a suppressed alternative whose rule orders first stands ahead of the
// reported candidate for the same subject.
bool candidate_less(const Candidate &a, const Candidate &b) {
  return subject_order_less(a.subject, a.rule_id, a.candidate_id, b.subject, b.rule_id,
                            b.candidate_id);
}

std::vector<Candidate> build_candidates(std::span<const Finding> findings) {
  std::vector<Candidate> candidates;
  // Room for the reported candidates only: a definition finding with two secondary conditions adds
  // three entries, so the vector may still grow.
  candidates.reserve(findings.size());
  for (const Finding &finding : findings) {
    IdentityText subject_id = make_subject_id(finding.subject);
    candidates.push_back(reported_candidate(finding, subject_id));
    if (const auto *definition = std::get_if<DefinitionRef>(&finding.subject))
      for (SecondaryCondition condition : finding.detail->secondary_conditions)
        candidates.push_back(
            suppressed_candidate(finding, subject_id, definition->kind, condition));
  }
  std::stable_sort(candidates.begin(), candidates.end(), candidate_less);
  // Must follow the sort: the suffixes go by list position, and they change candidate_id, which is
  // itself the last sort key.
  number_repeated_identities(candidates, &Candidate::candidate_id);
  return candidates;
}

} // namespace tarvex
