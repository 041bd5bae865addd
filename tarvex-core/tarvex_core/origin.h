// Whether code is production or test code, and why a module was classified so. Shared by
// intake (which classifies modules) and the semantic model (which copies it everywhere).
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvex {

enum class OriginDomain : uint8_t { Production, Test, Unknown };

enum class OriginEvidence : uint8_t {
  TarvexConfiguration,
  PytestTestPath,
  TestsDirectory,
  PytestFilenamePattern,
  DefaultProduction,
};

constexpr std::string_view origin_domain_json(OriginDomain value) {
  constexpr std::string_view names[] = {"production", "test", "unknown"};
  return names[static_cast<size_t>(value)];
}

constexpr std::string_view origin_evidence_json(OriginEvidence value) {
  constexpr std::string_view names[] = {"tarvex_configuration", "pytest_test_path",
                                        "tests_directory", "pytest_filename_pattern",
                                        "default_production"};
  return names[static_cast<size_t>(value)];
}

} // namespace tarvex
