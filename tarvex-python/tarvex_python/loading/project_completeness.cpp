/*
 * Turns a list of skipped files into a partial-load record with sorted, distinct reasons.
 */
#include "tarvex_python/loading/project_completeness.h"

#include <algorithm>

namespace tarvex {

ProjectCompleteness project_completeness_from_skipped(std::vector<SkippedFile> skipped) {
  ProjectCompleteness completeness;
  // Set without looking at the list, so an empty one gives Partial too.
  completeness.status = CompletenessStatus::Partial;
  completeness.confidence_ceiling = Confidence::Review;
  for (const SkippedFile &file : skipped)
    completeness.skipped_reasons.push_back(file.reason);
  // std::unique drops only adjacent repeats, so sorting comes first: b, a, b ends as a, b.
  std::sort(completeness.skipped_reasons.begin(), completeness.skipped_reasons.end());
  completeness.skipped_reasons.erase(
      std::unique(completeness.skipped_reasons.begin(), completeness.skipped_reasons.end()),
      completeness.skipped_reasons.end());
  // Moved only now, because the loop above reads it.
  completeness.skipped_files = std::move(skipped);
  return completeness;
}

} // namespace tarvex
