#include "tarvex_python/findings/finding_order.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

namespace {

// What the report order compares of a finding or candidate, taken once.
struct OrderKey {
  std::string_view file;
  uint32_t start;
  Rule rule;
  std::string_view id;
};

OrderKey order_key(const Subject &subject, Rule rule, std::string_view id) {
  return {subject_file(subject), subject_start(subject), rule, id};
}

bool order_key_less(const OrderKey &a, const OrderKey &b) {
  // Compared as unsigned bytes (char_traits<char>::compare), shorter prefix first.
  if (int order = a.file.compare(b.file); order != 0)
    return order < 0;
  if (a.start != b.start)
    return a.start < b.start;
  if (a.rule != b.rule)
    return a.rule < b.rule;
  return a.id < b.id;
}

} // namespace

bool subject_order_less(const Subject &a_subject, Rule a_rule, std::string_view a_id,
                        const Subject &b_subject, Rule b_rule, std::string_view b_id) {
  return order_key_less(order_key(a_subject, a_rule, a_id), order_key(b_subject, b_rule, b_id));
}

bool finding_less(const Finding &a, const Finding &b) {
  return subject_order_less(a.subject, a.rule_id, a.finding_id, b.subject, b.rule_id, b.finding_id);
}

void order_findings(std::vector<Finding> &findings) {
  // A huge module's findings are mostly of one section, which makes them in source order: then
  // there is nothing to sort, and no keys need be taken for it.
  if (std::is_sorted(findings.begin(), findings.end(), finding_less)) {
    number_repeated_identities(findings, &Finding::finding_id);
    return;
  }
  // The keys taken once per finding, so that a comparison reads two small records instead of
  // visiting two subjects.
  std::vector<OrderKey> keys;
  keys.reserve(findings.size());
  for (const Finding &finding : findings)
    keys.push_back(order_key(finding.subject, finding.rule_id, finding.finding_id));
  std::vector<uint32_t> order(findings.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return order_key_less(keys[a], keys[b]); });
  // A finding is a large record: each moves once into place along the cycles of the order,
  // rather than into a second table of findings. Position `at` takes the finding at order[at].
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start)
      continue;
    Finding first = std::move(findings[start]);
    uint32_t at = start;
    while (order[at] != start) {
      uint32_t from = order[at];
      findings[at] = std::move(findings[from]);
      order[at] = at;
      at = from;
    }
    findings[at] = std::move(first);
    order[at] = at;
  }
  number_repeated_identities(findings, &Finding::finding_id);
}

} // namespace tarvex
