// Members in record order. A candidate's "confidence" is always written, null when it has none;
// its "definition" is left out when absent.
#include "tarvex_cli/json/candidate_json.h"

#include "tarvex_cli/json/array_slices.h"
#include "tarvex_cli/json/finding_json.h"

namespace tarvex {
namespace {

// Turns a missing confidence into the empty optional that field_or_null() needs to write null.
std::optional<std::string_view> confidence_or_null(const std::optional<Confidence> &confidence) {
  if (!confidence)
    return std::nullopt;
  return confidence_json(*confidence);
}

void serialize_suppression_reason(JsonWriter &w, const SuppressionReason &reason) {
  w.begin_object();
  w.field("kind", enum_json(reason.kind));
  w.field("detail", reason.detail);
  w.end_object();
}

} // namespace

// The order of the calls is the order of the members in the document. Each key() must be followed
// by exactly one value, which is why the nested serializers come directly after it.
void serialize_candidate(JsonWriter &w, const Candidate &c) {
  w.begin_object();
  w.field("candidate_id", c.candidate_id);
  w.field("subject_id", c.subject_id);
  w.field("rule_id", rule_code(c.rule_id));
  w.field("finding_type", enum_json(c.finding_type));
  w.key("subject");
  serialize_subject(w, c.subject);
  // The key is written inside the test, since a key without a value would break the object.
  if (const DefinitionRef *definition = c.definition()) {
    w.key("definition");
    serialize_definition_ref(w, *definition);
  }
  w.field("status", enum_json(c.status));
  w.field_or_null("confidence", confidence_or_null(c.confidence));
  w.field("confidence_ceiling", confidence_json(c.confidence_ceiling));
  write_list(w, "blockers", c.blockers, serialize_blocker);
  write_list(w, "suppression_reasons", c.suppression_reasons, serialize_suppression_reason);
  write_list(w, "uncertainty", c.uncertainty, serialize_uncertainty);
  write_list(w, "evidence", c.evidence, serialize_evidence);
  w.key("removal_risk");
  // A candidate must carry its removal risk by the time it is written, as this member has no null
  // form.
  serialize_removal_risk_summary(w, *c.removal_risk);
  write_list(
      w, "secondary_conditions", c.secondary_conditions,
      [](JsonWriter &out, SecondaryCondition condition) { out.string(enum_json(condition)); });
  write_list(w, "explanation", c.explanation,
              [](JsonWriter &out, const FindingText &line) { out.string(line); });
  w.end_object();
}

void serialize_candidates(JsonWriter &w, const std::vector<Candidate> &candidates,
                          unsigned workers) {
  // With 16 candidates to a slice, threads come in from 8 slices on: 112 candidates make 7 slices
  // and are rendered here, 113 make 8 and are shared out if `workers` is above 0.
  write_array_in_slices(w, candidates, workers, 16, serialize_candidate);
}

void serialize_candidate_match(JsonWriter &w, const CandidateMatch &m) {
  w.begin_object();
  w.field("candidate_id", m.candidate_id);
  w.field("rule_id", rule_code(m.rule_id));
  w.field("status", enum_json(m.status));
  // A match follows the same rule as a full candidate: the member stays, with null for no
  // confidence.
  w.field_or_null("confidence", confidence_or_null(m.confidence));
  w.field("qualified_name", m.qualified_name);
  w.field("file", m.file);
  w.field_number("line", m.line);
  w.field_number("column", m.column);
  w.end_object();
}

void serialize_explain_outcome(JsonWriter &w, const ExplainOutcome &outcome) {
  // Indexed by the numeric value of ExplainStatus, so the words must keep the order of its
  // enumerators.
  constexpr std::string_view statuses[] = {"found", "ambiguous", "not_found"};
  w.begin_object();
  w.field("status", statuses[static_cast<size_t>(outcome.status)]);
  switch (outcome.status) {
  case ExplainStatus::Found:
    w.key("candidate");
    // Uses the same serializer as the candidates array, so a candidate has one shape in both
    // documents.
    serialize_candidate(w, *outcome.candidate);
    break;
  case ExplainStatus::Ambiguous:
    // Despite the plural key these are the short matches, not full candidates; the full form
    // appears only for a single result.
    write_list(w, "candidates", outcome.matches, serialize_candidate_match);
    break;
  case ExplainStatus::NotFound:
    break;
  }
  w.end_object();
}

} // namespace tarvex
