// The candidate view that `explain` and `debug candidates` read: every finding as a reported
// candidate, and beside a definition finding each rule alternative it did not report as a
// suppressed candidate, in one fixed order with identities unique within the list.
#pragma once

#include <span>
#include <vector>

#include "tarvex_python/findings/finding.h"

namespace tarvex {

// By subject file (bytes, a prefix first), subject start offset, rule, then candidate identity.
bool candidate_less(const Candidate &a, const Candidate &b);

// The candidates of `findings`, given in report order (sorted, identities already unique among
// findings). Candidates equal under `candidate_less` keep the order they were made in; the second
// and later candidates of one identity get "-2", "-3", ... after sorting.
std::vector<Candidate> build_candidates(std::span<const Finding> findings);

} // namespace tarvex
