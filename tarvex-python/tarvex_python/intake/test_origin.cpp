/*
 * Trims the configured test paths once, then matches display paths against them as plain text
 * prefixes before trying the built-in directory and file name rules, so a configured match decides
 * the evidence.
 */
#include "tarvex_python/intake/test_origin.h"

namespace tarvex {

TestOriginRules::TestOriginRules(const std::vector<std::string> &test_paths,
                                 std::optional<OriginEvidence> evidence)
    : configured_evidence_(evidence.value_or(OriginEvidence::TarvexConfiguration)) {
  for (std::string_view entry : test_paths) {
    while (!entry.empty() && entry.front() == '/')
      entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '/')
      entry.remove_suffix(1);
    // An entry made only of slashes is dropped here and marks no module as test.
    if (!entry.empty())
      entries_.emplace_back(entry);
  }
}

ModuleOrigin TestOriginRules::classify(std::string_view p) const {
  for (const std::string &entry : entries_) {
    // The prefix must end at a path boundary: entry "checks" covers "checks/a.py" but not
    // "checks_old/a.py".
    if (p.starts_with(entry) && (p.size() == entry.size() || p[entry.size()] == '/'))
      return {OriginDomain::Test, configured_evidence_};
  }
  // Both forms need whole directory names, so "mytests/a.py" does not match.
  if (p.starts_with("tests/") || p.find("/tests/") != std::string_view::npos)
    return {OriginDomain::Test, OriginEvidence::TestsDirectory};
  size_t slash = p.rfind('/');
  std::string_view file = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (file.starts_with("test_") || file.ends_with("_test.py"))
    return {OriginDomain::Test, OriginEvidence::PytestFilenamePattern};
  return {OriginDomain::Production, OriginEvidence::DefaultProduction};
}

ModuleOrigin classify_module_origin(std::string_view display_path,
                                    const std::vector<std::string> &test_paths,
                                    std::optional<OriginEvidence> evidence) {
  return TestOriginRules(test_paths, evidence).classify(display_path);
}

} // namespace tarvex
