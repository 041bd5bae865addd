// Whether a discovered module is production or test code, decided from its display path and
// the configured test paths alone (never from the file's content).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_core/origin.h"

namespace tarvex {

struct ModuleOrigin {
  OriginDomain domain = OriginDomain::Production;
  OriginEvidence evidence = OriginEvidence::DefaultProduction;

  friend bool operator==(const ModuleOrigin &, const ModuleOrigin &) = default;
};

// The rules with the configured test paths prepared once for a whole module list.
class TestOriginRules {
public:
  // `evidence` is what a match of a configured test path gives (tarvex_configuration or
  // pytest_test_path); it matters only when `test_paths` is non-empty.
  TestOriginRules(const std::vector<std::string> &test_paths,
                  std::optional<OriginEvidence> evidence);

  // The first rule that holds: under a configured test path; a "tests" directory; a pytest
  // file name ("test_*" or "*_test.py"); else production.
  ModuleOrigin classify(std::string_view display_path) const;

private:
  std::vector<std::string> entries_; // with "/" trimmed from both ends; empty ones dropped
  OriginEvidence configured_evidence_;
};

// The rules for one module; for a whole list, build a TestOriginRules once instead.
ModuleOrigin classify_module_origin(std::string_view display_path,
                                    const std::vector<std::string> &test_paths,
                                    std::optional<OriginEvidence> evidence);

} // namespace tarvex
