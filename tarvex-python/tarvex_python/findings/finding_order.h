// Report order of findings and the suffixes that make repeated finding identities unique.
#pragma once

#include <string_view>
#include <vector>

#include "tarvex_python/findings/finding.h"

namespace tarvex {

// The report order of two things about subjects: by subject file (bytes, a prefix first), subject
// start offset, rule, then identity. Findings and candidates are both ordered by it.
bool subject_order_less(const Subject &a_subject, Rule a_rule, std::string_view a_id,
                        const Subject &b_subject, Rule b_rule, std::string_view b_id);

// By subject file (bytes), subject start offset, rule, then identity.
bool finding_less(const Finding &a, const Finding &b);

// Sorts the findings of all rule sections, given in section order, into report order (stable:
// equal keys keep section order) and gives the second and later findings of one identity the
// suffixes "-2", "-3", ... on `finding_id`.
void order_findings(std::vector<Finding> &findings);

} // namespace tarvex
