#include "tarvex_python/findings/finding_order.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace tarvex {

bool subject_order_less(const Subject &a_subject, Rule a_rule, std::string_view a_id,
                        const Subject &b_subject, Rule b_rule, std::string_view b_id) {
  // std::string compares as unsigned bytes (char_traits<char>::compare), shorter prefix first.
  if (int order = subject_file(a_subject).compare(subject_file(b_subject)); order != 0)
    return order < 0;
  if (uint32_t sa = subject_start(a_subject), sb = subject_start(b_subject); sa != sb)
    return sa < sb;
  if (a_rule != b_rule)
    return a_rule < b_rule;
  return a_id < b_id;
}

bool finding_less(const Finding &a, const Finding &b) {
  return subject_order_less(a.subject, a.rule_id, a.id, b.subject, b.rule_id, b.id);
}

void order_findings(std::vector<Finding> &findings) {
  // A finding is a large record: sort positions, then move every finding once into place.
  std::vector<uint32_t> order(findings.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return finding_less(findings[a], findings[b]);
  });
  std::vector<Finding> sorted;
  sorted.reserve(findings.size());
  for (uint32_t at : order)
    sorted.push_back(std::move(findings[at]));
  findings = std::move(sorted);
  // Counted by the identity as it was made, so a suffixed one never starts a count of its own.
  std::map<std::string, uint64_t, std::less<>> counts;
  for (Finding &finding : findings) {
    auto [entry, inserted] = counts.try_emplace(finding.finding_id, 0);
    uint64_t count = ++entry->second;
    if (count < 2)
      continue;
    finding.finding_id += '-';
    finding.finding_id += std::to_string(count);
    finding.id = finding.finding_id;
  }
}

} // namespace tarvex
