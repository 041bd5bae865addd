// Report order of findings and the suffixes that make repeated finding identities unique.
#pragma once

#include <vector>

#include "tarvex_python/findings/finding.h"

namespace tarvex {

// By subject file (bytes), subject start offset, rule, then identity.
bool finding_less(const Finding &a, const Finding &b);

// Sorts the findings of all rule sections, given in section order, into report order (stable:
// equal keys keep section order) and gives the second and later findings of one identity the
// suffixes "-2", "-3", ... on both `finding_id` and `id`.
void order_findings(std::vector<Finding> &findings);

} // namespace tarvex
