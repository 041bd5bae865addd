// Whether every discovered file took part in the analysis, and which did not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarvex_core/confidence.h"
#include "tarvex_python/intake/skipped_file.h"

namespace tarvex {

enum class CompletenessStatus : uint8_t { Complete, Partial };

constexpr std::string_view completeness_status_json(CompletenessStatus value) {
  return value == CompletenessStatus::Complete ? "complete" : "partial";
}

struct ProjectCompleteness {
  CompletenessStatus status = CompletenessStatus::Complete;
  std::vector<SkippedFile> skipped_files;   // in skipping order
  std::vector<std::string> skipped_reasons; // distinct, sorted bytewise
  std::optional<Confidence> confidence_ceiling;
};

// The partial completeness of a non-empty list of skipped files.
ProjectCompleteness project_completeness_from_skipped(std::vector<SkippedFile> skipped);

} // namespace tarvex
