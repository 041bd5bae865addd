// The checks a rule makes beyond its own steps, each against one kind of false report. A check
// either skips a candidate (it gets no finding) or caps its finding at Review with a reason.
// Every rule keeps its checks in one table at the top of its file; a skip leaves a record in the
// classification frame, so that a test can see which check turned a candidate away.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/source_range.h"
#include "tarvex_python/findings/finding.h"

namespace tarvex {

enum class CheckAction : uint8_t { Skip, Cap };

struct RuleCheck {
  Rule rule;
  std::string_view name; // short and stable: what tests ask for
  CheckAction action = CheckAction::Skip;
  // Caps only: the blocker added, whose detail is also the finding's reason when this cap is
  // the first (`FindingInProgress::cap`).
  BlockerKind blocker = BlockerKind::AnalysisUncertainty;
  std::string_view reason;
};

constexpr RuleCheck skip_check(Rule rule, std::string_view name) {
  return {rule, name, CheckAction::Skip, BlockerKind::AnalysisUncertainty, {}};
}
constexpr RuleCheck cap_check(Rule rule, std::string_view name, std::string_view reason,
                              BlockerKind blocker = BlockerKind::AnalysisUncertainty) {
  return {rule, name, CheckAction::Cap, blocker, reason};
}

// A candidate a check skipped: where its name (a statement range: the range) stands.
struct SkippedCandidate {
  const RuleCheck *check = nullptr;
  ModuleId module;
  SourceRange range;
};

// The skips of one classification. Rules that select on the workers record from there, so a
// record is taken under a lock; skips are few next to candidates.
class SkippedCandidates {
public:
  void record(const RuleCheck &check, ModuleId module, SourceRange range) {
    std::lock_guard lock(mutex_);
    records_.push_back({&check, module, range});
  }
  // By rule, module and position: the same on any number of threads.
  [[nodiscard]] std::vector<SkippedCandidate> sorted() const {
    std::lock_guard lock(mutex_);
    std::vector<SkippedCandidate> out = records_;
    std::sort(out.begin(), out.end(), [](const SkippedCandidate &a, const SkippedCandidate &b) {
      return std::tuple(a.check->rule, a.module, a.range.start, a.range.end, a.check->name) <
             std::tuple(b.check->rule, b.module, b.range.start, b.range.end, b.check->name);
    });
    return out;
  }

private:
  mutable std::mutex mutex_;
  std::vector<SkippedCandidate> records_;
};

} // namespace tarvex
