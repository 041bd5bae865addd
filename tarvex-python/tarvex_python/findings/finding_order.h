// Report order of findings and the suffixes that make repeated finding identities unique.
#pragma once

#include <cstdint>
#include <string>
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

// Gives the second and later records of one identity the suffixes "-2", "-3", ..., the records
// being in report order. An identity is made from the rule and from the subject's file and start
// among its other fields, which are the first keys of the order: the records of one identity
// stand next to each other. A run is compared by the identity as it was made, so a suffixed one
// never starts a count of its own.
template <typename Record>
void number_repeated_identities(std::vector<Record> &records, IdentityText Record::*identity) {
  std::string run_identity;
  uint64_t repeat = 0;
  for (Record &record : records) {
    IdentityText &id = record.*identity;
    if (repeat > 0 && id == run_identity) {
      ++repeat;
      id += '-';
      id += std::to_string(repeat);
      continue;
    }
    run_identity = id;
    repeat = 1;
  }
}

// Sorts the findings of all rule sections, given in section order, into report order (stable:
// equal keys keep section order) and gives the second and later findings of one identity the
// suffixes "-2", "-3", ... on `finding_id`.
void order_findings(std::vector<Finding> &findings);

} // namespace tarvex
