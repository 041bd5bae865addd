// Which candidate an `explain` selector names: an exact candidate id first, otherwise every
// candidate whose subject id, display name, plain name or "module::name" equals the selector.
// All comparisons are whole, case-sensitive byte comparisons.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_cli/reports.h"

namespace tarvex {

// A definition's qualified name; "{owner}::{name}" for a binding, "{module}::{name}" for an
// import binding and "{owner}::<unreachable@{start}>" for a statement range, where the owner is
// the owning definition when there is one and the module otherwise.
std::string format_subject_display_name(const Subject &subject);

bool candidate_matches_selector(std::string_view selector, const Candidate &candidate);

CandidateMatch make_candidate_match(const Candidate &candidate);

// The matches of the candidates `candidate_matches_selector` accepts, in candidate order.
std::vector<CandidateMatch> explain_collect_matches(std::span<const Candidate> candidates,
                                                    std::string_view selector);

// Found for an exact candidate id or a single match, ambiguous for two or more matches,
// not found otherwise.
ExplainOutcome resolve_explain_selector(std::span<const Candidate> candidates,
                                        std::string_view selector);

} // namespace tarvex
