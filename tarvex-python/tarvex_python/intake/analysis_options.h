// The analysis mode and the root coverage: chosen by the command line or the configuration,
// and reported back in every check document.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvex {

enum class Mode : uint8_t { Auto, Application, Library };

enum class RootCoverage : uint8_t { Complete, Partial, Absent, NotApplicable };

constexpr std::string_view mode_text(Mode value) {
  constexpr std::string_view names[] = {"auto", "application", "library"};
  return names[static_cast<size_t>(value)];
}

constexpr std::string_view root_coverage_json(RootCoverage value) {
  constexpr std::string_view names[] = {"complete", "partial", "absent", "not_applicable"};
  return names[static_cast<size_t>(value)];
}

// CamelCase names, as the explain text shows them.
constexpr std::string_view root_coverage_name(RootCoverage value) {
  constexpr std::string_view names[] = {"Complete", "Partial", "Absent", "NotApplicable"};
  return names[static_cast<size_t>(value)];
}

} // namespace tarvex
