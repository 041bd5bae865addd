// The analysis choices a project can state in its configuration and the command line can
// override: the analysis mode and the claimed coverage of production roots.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvex {

enum class Mode : uint8_t { Auto, Application, Library };

// How far the production roots describe every way production code is entered. The
// configuration can only claim Complete or Partial (Absent when it says nothing);
// NotApplicable is decided later, in library mode.
enum class RootCoverage : uint8_t { Complete, Partial, Absent, NotApplicable };

struct EnumText {
  std::string_view json;
  std::string_view display;
};

inline constexpr EnumText kModeNames[] = {
    {"auto", "auto"}, {"application", "application"}, {"library", "library"}};

inline constexpr EnumText kRootCoverageNames[] = {{"complete", "Complete"},
                                                  {"partial", "Partial"},
                                                  {"absent", "Absent"},
                                                  {"not_applicable", "NotApplicable"}};

constexpr std::string_view mode_json(Mode value) {
  return kModeNames[static_cast<size_t>(value)].json;
}

constexpr std::string_view root_coverage_json(RootCoverage value) {
  return kRootCoverageNames[static_cast<size_t>(value)].json;
}

constexpr std::string_view root_coverage_name(RootCoverage value) {
  return kRootCoverageNames[static_cast<size_t>(value)].display;
}

} // namespace tarvex
