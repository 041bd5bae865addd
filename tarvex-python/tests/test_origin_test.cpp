/*
 * Runs a table of paths through TestOriginRules and compares each result with a full ModuleOrigin,
 * domain and evidence together. Configured paths win over the built-in directory and file name
 * rules, and a path that matches no rule ends as production.
 */
#include "tarvex_python/intake/test_origin.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

constexpr ModuleOrigin kProduction{OriginDomain::Production, OriginEvidence::DefaultProduction};
constexpr ModuleOrigin kConfigured{OriginDomain::Test, OriginEvidence::TarvexConfiguration};
constexpr ModuleOrigin kPytestPath{OriginDomain::Test, OriginEvidence::PytestTestPath};
constexpr ModuleOrigin kTestsDir{OriginDomain::Test, OriginEvidence::TestsDirectory};
constexpr ModuleOrigin kFileName{OriginDomain::Test, OriginEvidence::PytestFilenamePattern};

// evidence is what a match in test_paths is reported as; rows without configured paths leave it
// empty.
struct OriginCase {
  std::vector<std::string> test_paths;
  std::optional<OriginEvidence> evidence;
  const char *path;
  ModuleOrigin origin;
};

TEST(TestOriginTest, FirstRuleThatHoldsDecides) {
  const auto tarvex = OriginEvidence::TarvexConfiguration;
  // Configured paths match whole components: tests/unit covers itself and tests/unit/test_a.py,
  // but tests/unit_extra/a.py falls through to the tests directory rule. Slashes at the ends are
  // dropped, so /qa/ matches qa/check.py, while ./qa is not normalised and matches nothing here.
  // An empty entry or a lone slash is skipped rather than matching the whole tree. The built-in
  // names are case-sensitive, and tests counts only as a directory, so src/tests.py stays
  // production.
  const OriginCase cases[] = {
      {{"tests/unit"}, tarvex, "tests/unit/test_a.py", kConfigured},
      {{"tests/unit"}, tarvex, "tests/unit_extra/a.py", kTestsDir},
      {{"tests/unit"}, tarvex, "tests/unit", kConfigured},
      {{"tools/check.py"}, tarvex, "tools/check.py", kConfigured},
      {{"/qa/"}, tarvex, "qa/check.py", kConfigured},
      {{"./qa"}, tarvex, "qa/check.py", kProduction},
      {{"/", "", "qa"}, tarvex, "qa/x.py", kConfigured},
      {{"/"}, tarvex, "x.py", kProduction},
      {{"checks"}, OriginEvidence::PytestTestPath, "checks/x.py", kPytestPath},
      {{"qa"}, tarvex, "qa/test_x.py", kConfigured},
      {{}, std::nullopt, "src/pkg/tests/helpers.py", kTestsDir},
      {{}, std::nullopt, "tests/conftest.py", kTestsDir},
      {{}, std::nullopt, "/outside/lib/tests/x.py", kTestsDir},
      {{}, std::nullopt, "src/pkg/mytests/x.py", kProduction},
      {{}, std::nullopt, "src/tests.py", kProduction},
      {{}, std::nullopt, "src/testing/x.py", kProduction},
      {{}, std::nullopt, "src/pkg/test_models.py", kFileName},
      {{}, std::nullopt, "src/pkg/models_test.py", kFileName},
      {{}, std::nullopt, "test_top.py", kFileName},
      {{}, std::nullopt, "src/pkg/testing.py", kProduction},
      {{}, std::nullopt, "src/pkg/Test_models.py", kProduction},
      {{}, std::nullopt, "src/pkg/test.py", kProduction},
      {{}, std::nullopt, "src/Tests/x.py", kProduction},
  };
  for (const OriginCase &c : cases) {
    TestOriginRules rules(c.test_paths, c.evidence);
    EXPECT_EQ(rules.classify(c.path), c.origin) << c.path;
  }
}

} // namespace
} // namespace tarvex
