// The JSON of a candidate, of an ambiguous selector's matches and of an explain outcome, shared
// by the explain and debug candidates documents.
#pragma once

#include <vector>

#include "tarvex_cli/json/json_writer.h"
#include "tarvex_cli/reports.h"

namespace tarvex {

void serialize_candidate(JsonWriter &w, const Candidate &candidate);
// The candidates array; `workers` threads besides this one render it (0: all here).
void serialize_candidates(JsonWriter &w, const std::vector<Candidate> &candidates,
                          unsigned workers = 0);
void serialize_candidate_match(JsonWriter &w, const CandidateMatch &match);
// Tagged by "status": "found" with "candidate", "ambiguous" with "candidates", "not_found" alone.
void serialize_explain_outcome(JsonWriter &w, const ExplainOutcome &outcome);

} // namespace tarvex
