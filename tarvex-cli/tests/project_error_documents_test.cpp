/*
 * Pins the exact JSON text written when a project cannot be loaded, for the check report and the
 * explain result, and the text of a single diagnostic. The expected documents are assembled from
 * shared fragments and compared as whole strings, so a change in key order, indentation or a fixed
 * value fails a test. Both project documents start from the same missing-root diagnostic.
 */
#include "tarvex_cli/dispatch.h"
#include "tarvex_cli/json/report_json.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Stays "complete" with nothing skipped even though the root is missing; the failure shows up
// under "diagnostics" instead.
const char *kCompleteness = "  \"project_completeness\": {\n"
                            "    \"status\": \"complete\",\n"
                            "    \"skipped_files\": [],\n"
                            "    \"skipped_reasons\": [],\n"
                            "    \"confidence_ceiling\": null\n"
                            "  },\n";

// Ends with a comma, like the completeness fragment, so another member has to follow it.
const char *kAnalysis = "  \"analysis\": {\n"
                        "    \"mode\": \"auto\",\n"
                        "    \"target_python\": {\n"
                        "      \"major\": 3,\n"
                        "      \"minor\": 14\n"
                        "    },\n"
                        "    \"root_coverage\": \"absent\"\n"
                        "  },\n";

// Has no comma after the closing bracket, so it must be the last member before the final brace.
const char *kDiagnostics = "  \"diagnostics\": [\n"
                           "    {\n"
                           "      \"code\": \"TRVX_P0000\",\n"
                           "      \"severity\": \"error\",\n"
                           "      \"message\": \"project root does not exist: missing\"\n"
                           "    }\n"
                           "  ]\n";

// Sets neither path nor range, and the expected text has neither key: unset fields are left out,
// not written as null.
Diagnostic missing_root() {
  return new_error_diagnostic("TRVX_P0000", "project root does not exist: missing");
}

TEST(ProjectErrorDocumentsTest, CheckReportHasFixedValuesAndTheOneDiagnostic) {
  // The std::string around the first literal makes each + a string concatenation; two plain char
  // pointers cannot be added.
  std::string expected = std::string("{\n  \"schema_version\": 3,\n") + kAnalysis + kCompleteness +
                         "  \"target_python\": {\n"
                         "    \"major\": 3,\n"
                         "    \"minor\": 14\n"
                         "  },\n"
                         "  \"project_root\": \".\",\n"
                         "  \"source_roots\": [],\n"
                         "  \"mode\": \"auto\",\n"
                         "  \"root_coverage\": \"absent\",\n"
                         "  \"roots\": [],\n"
                         "  \"findings\": [],\n"
                         "  \"summary\": {\n"
                         "    \"high_confidence\": 0,\n"
                         "    \"review\": 0,\n"
                         "    \"suppressed\": 0\n"
                         "  },\n" +
                         kDiagnostics + "}";
  CheckReport report = project_error_check_report(missing_root());
  EXPECT_EQ(serialize_check_report(report), expected);
  // A project error gives exit status 2 although the findings list is empty.
  EXPECT_EQ(check_exit_status(report), 2);
}

TEST(ProjectErrorDocumentsTest, ExplainResultKeepsTheSelectorAndIsNotFound) {
  std::string expected = std::string("{\n  \"schema_version\": 3,\n"
                                     "  \"selector\": \"pkg.mod:\\\"f\\\"\",\n") +
                         kAnalysis + "  \"project_root\": \".\",\n" + kCompleteness +
                         "  \"result\": {\n"
                         "    \"status\": \"not_found\"\n"
                         "  },\n" +
                         kDiagnostics + "}";
  // The selector goes in as pkg.mod:"f" and must come back with its quotes escaped for JSON.
  EXPECT_EQ(serialize_explain_result(project_error_explain_result("pkg.mod:\"f\"", missing_root())),
            expected);
}

TEST(ProjectErrorDocumentsTest, DiagnosticWithPathAndRangeWritesBoth) {
  Diagnostic d = new_error_diagnostic("TRVX_P0201", "Expected an expression");
  d.path = "pkg/a.py";
  // Written as an object with "start" 4 and "end" 9, after the path.
  d.range = SourceRange{4, 9};
  JsonWriter w;
  serialize_diagnostic(w, d);
  EXPECT_EQ(w.text(), "{\n"
                      "  \"code\": \"TRVX_P0201\",\n"
                      "  \"severity\": \"error\",\n"
                      "  \"message\": \"Expected an expression\",\n"
                      "  \"path\": \"pkg/a.py\",\n"
                      "  \"range\": {\n"
                      "    \"start\": 4,\n"
                      "    \"end\": 9\n"
                      "  }\n"
                      "}");
}

} // namespace
} // namespace tarvex
