// The command-line matrix, run through the real binary: status, which streams carry text, and
// the fixed texts where the program owns them.
#include "run_binary.h"
#include "tarvex_cli/command_line.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace tarvex {
namespace {

using testing::run_tarvex;

// Runs the program as a child process against a small scratch directory and checks exit status,
// standard output and standard error. The suite setup creates that directory once, with an empty
// project and a plain file in it, and the tests reach it through the path helpers, which share the
// static root_. A table covers the parser outcomes; separate tests cover project errors, the
// default path and a failing output stream. The tests at the end start no process: parse_ok runs
// the command definition directly, so that parsed values and defaults can be compared.
class CommandLineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // ctest runs each test in its own process, in parallel: one directory per process.
    root_ =
        std::filesystem::temp_directory_path() / ("tarvex-cli-test-" + std::to_string(::getpid()));
    // Process ids are reused, so a directory of this name may remain from a run that ended before
    // its teardown. Removing a path that does not exist is not an error.
    std::filesystem::remove_all(root_);
    // Creates root_ and the project inside it in one call. The project stays empty, which is why
    // the tests expect no findings and no candidates from it.
    std::filesystem::create_directories(root_ / "project");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test runs.
    std::ofstream(root_ / "plain-file.txt") << "not a directory\n";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }
  static std::string project() { return (root_ / "project").string(); }
  // Nothing creates this path, so it serves as a project root that does not exist.
  static std::string missing() { return (root_ / "missing").string(); }
  static std::string plain_file() { return (root_ / "plain-file.txt").string(); }

  // Empty until SetUpTestSuite has run, so the path helpers must be called from inside a test body
  // and not while static data is initialized.
  static inline std::filesystem::path root_;
};

enum Stream { kEmpty, kText };

// Rows are filled by position, with err_contains before out_contains, so a row that checks only
// standard output passes an empty string first. Text fields left out stay empty, and their checks
// are skipped.
struct MatrixCase {
  const char *name;
  std::vector<std::string> args;
  int status;
  Stream out;
  Stream err;
  std::string err_contains = "";
  std::string out_contains = "";
  std::string lacks = ""; // on neither stream
};

TEST_F(CommandLineTest, StatusAndStreamsOfEveryParserOutcome) {
  const std::string p = project();
  // Help that was asked for goes to standard output with status 0; the same help shown because a
  // command is missing goes to standard error with status 2. A selector that matches nothing also
  // ends with 2, but its result is still on standard output. `--show-review=1` after `--` is
  // reported as an unexpected argument, not as a flag given a value. The byte FF can never occur
  // in UTF-8: as an option value it is rejected without being echoed, and in an unexpected
  // argument it is shown as U+FFFD, the bytes EF BF BD.
  const MatrixCase cases[] = {
      {"no arguments: root help as a usage error", {}, 2, kEmpty, kText, "check"},
      {"root help", {"--help"}, 0, kText, kEmpty, "", "explain"},
      {"root help short", {"-h"}, 0, kText, kEmpty, "", "check"},
      {"version", {"--version"}, 0, kText, kEmpty, "", "0.1.1"},
      {"version short", {"-V"}, 0, kText, kEmpty, "", "tarvex 0.1.1"},
      {"subcommand help", {"check", "--help"}, 0, kText, kEmpty, "", "--show-review"},
      {"explain help", {"explain", "-h"}, 0, kText, kEmpty, "", "SELECTOR"},
      {"debug help", {"debug", "--help"}, 0, kText, kEmpty, "", "definitions"},
      {"debug command help",
       {"debug", "candidates", "--help"},
       0,
       kText,
       kEmpty,
       "",
       "--allow-partial"},
      {"debug alone: its help as a usage error", {"debug"}, 2, kEmpty, kText, "references"},
      {"subcommands have no version", {"check", "--version"}, 2, kEmpty, kText},
      {"unknown subcommand", {"frobnicate"}, 2, kEmpty, kText},
      {"unknown option", {"check", "--bogus", p}, 2, kEmpty, kText},
      {"missing PATH", {"check"}, 2, kEmpty, kText},
      {"empty PATH", {"check", ""}, 2, kEmpty, kText},
      {"empty --src", {"check", p, "--src", ""}, 2, kEmpty, kText},
      {"missing option value", {"check", p, "--format"}, 2, kEmpty, kText},
      {"format in capitals", {"check", p, "--format", "JSON"}, 2, kEmpty, kText, "text, json"},
      {"mode abbreviation",
       {"check", p, "--mode", "lib"},
       2,
       kEmpty,
       kText,
       "auto, application, library"},
      {"target 3.9",
       {"check", p, "--target-python", "3.9"},
       2,
       kEmpty,
       kText,
       "invalid Python version `3.9`"},
      {"format twice", {"check", p, "--format", "json", "--format", "json"}, 2, kEmpty, kText},
      {"target twice",
       {"check", p, "--target-python", "3.12", "--target-python", "3.12"},
       2,
       kEmpty,
       kText},
      {"flag twice", {"check", p, "--show-review", "--show-review"}, 2, kEmpty, kText},
      {"mode is not a debug definitions option",
       {"debug", "definitions", p, "--mode", "auto"},
       2,
       kEmpty,
       kText},
      {"show-review belongs to check alone",
       {"debug", "candidates", p, "--show-review"},
       2,
       kEmpty,
       kText},
      {"explain needs a selector", {"explain"}, 2, kEmpty, kText},
      {"selector must be UTF-8", {"explain", "\xff", p}, 2, kEmpty, kText},
      {"mode must be UTF-8", {"check", p, "--mode", "\xc3"}, 2, kEmpty, kText},
      {"debug bindings refuses text",
       {"debug", "bindings", p, "--format", "text"},
       2,
       kEmpty,
       kText,
       "debug bindings only supports --format json\n"},
      {"debug candidates refuses text",
       {"debug", "candidates", p, "--format", "text"},
       2,
       kEmpty,
       kText,
       "debug candidates only supports --format json\n"},
      {"debug bindings defaults to json",
       {"debug", "bindings", p},
       0,
       kText,
       kEmpty,
       "",
       "\"schema_version\": 1"},
      {"debug references accepted though hidden",
       {"debug", "references", p},
       0,
       kText,
       kEmpty,
       "",
       "\"internal_candidates\": []"},
      {"debug definitions",
       {"debug", "definitions", p, "--target-python", "py312"},
       0,
       kText,
       kEmpty,
       "",
       "\"minor\": 12"},
      {"debug candidates",
       {"debug", "candidates", p, "--mode", "library", "--allow-partial"},
       0,
       kText,
       kEmpty,
       "",
       "\"candidates\": []"},
      {"check of an empty project", {"check", p}, 0, kEmpty, kEmpty},
      {"check json of an empty project",
       {"check", p, "--format", "json"},
       0,
       kText,
       kEmpty,
       "",
       "\"findings\": []"},
      {"explain of an empty project finds nothing",
       {"explain", "f", p, "--format", "json"},
       2,
       kText,
       kEmpty,
       "",
       "\"status\": \"not_found\""},
      {"flag given false", {"check", p, "--show-review=false"}, 2, kEmpty, kText, "--show-review"},
      {"flag given true",
       {"check", p, "--allow-partial=true"},
       2,
       kEmpty,
       kText,
       "--allow-partial"},
      {"flag given 0", {"check", p, "--allow-partial=0"}, 2, kEmpty, kText, "takes no value"},
      {"flag given 2", {"check", p, "--allow-partial=2"}, 2, kEmpty, kText, "takes no value"},
      {"flag given an empty value", {"check", p, "--allow-partial="}, 2, kEmpty, kText},
      {"help given a value", {"--help=no"}, 2, kEmpty, kText, "takes no value"},
      {"flag of another command given a value",
       {"debug", "definitions", p, "--allow-partial=1"},
       2,
       kEmpty,
       kText,
       "--allow-partial=1"},
      {"a flag's text after -- is a positional",
       {"check", p, "--", "--show-review=1"},
       2,
       kEmpty,
       kText,
       "not expected: --show-review=1"},
      {"help lists the formats", {"check", "--help"}, 0, kText, kEmpty, "", "{text,json}"},
      {"help lists the modes",
       {"explain", "--help"},
       0,
       kText,
       kEmpty,
       "",
       "{auto,application,library}"},
      {"help shows one --src value per occurrence",
       {"check", "--help"},
       0,
       kText,
       kEmpty,
       "",
       "--src SOURCE_ROOTS",
       "SOURCE_ROOTS ..."},
      {"explain help shows PATH's default", {"explain", "--help"}, 0, kText, kEmpty, "", "PATH=."},
      {"debug help shows its subcommand as required",
       {"debug", "--help"},
       0,
       kText,
       kEmpty,
       "",
       "debug [OPTIONS] SUBCOMMAND",
       "[SUBCOMMAND]"},
      {"misspelt subcommand is named",
       {"chec", "x"},
       2,
       kEmpty,
       kText,
       "not expected: chec x",
       "",
       "A subcommand is required"},
      {"unknown option is named before the missing PATH",
       {"check", "-dash"},
       2,
       kEmpty,
       kText,
       "not expected: -dash",
       "",
       "PATH is required"},
      {"unknown debug command is named", {"debug", "bogus"}, 2, kEmpty, kText, "bogus"},
      {"unexpected arguments in the order given",
       {"check", p, "y", "z"},
       2,
       kEmpty,
       kText,
       "not expected: y z"},
      {"bad UTF-8 value: one error, no raw byte",
       {"check", p, "--mode", "\xff"},
       2,
       kEmpty,
       kText,
       "--mode: invalid value: not valid UTF-8\n",
       "",
       "\xff"},
      {"bad UTF-8 unexpected argument shown without its raw byte",
       {"check", p, "a\xff"},
       2,
       kEmpty,
       kText,
       "not expected: a\xEF\xBF\xBD",
       "",
       "\xff"},
  };
  for (const MatrixCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_tarvex(c.args);
    // These are EXPECT checks, so one wrong row reports all its mismatches and the rows after it
    // still run.
    EXPECT_EQ(run.status, c.status);
    // Compares two booleans, so it fails both for missing text and for text on a stream that
    // should stay silent.
    EXPECT_EQ(run.out.empty(), c.out == kEmpty) << run.out;
    EXPECT_EQ(run.err.empty(), c.err == kEmpty) << run.err;
    if (!c.err_contains.empty()) {
      EXPECT_NE(run.err.find(c.err_contains), std::string::npos) << run.err;
    }
    if (!c.out_contains.empty()) {
      EXPECT_NE(run.out.find(c.out_contains), std::string::npos) << run.out;
    }
    // This guard is needed: searching for an empty string succeeds at position 0, so without it
    // each row with no forbidden text would fail.
    if (!c.lacks.empty()) {
      EXPECT_EQ((run.out + run.err).find(c.lacks), std::string::npos) << run.out << run.err;
    }
  }
}

// debug is left out of the root help but still works: the table above runs `debug --help` and
// several debug commands. The search covers the whole text, so the word may not appear in a
// description either.
TEST_F(CommandLineTest, RootHelpDoesNotListDebug) {
  auto run = run_tarvex({"--help"});
  EXPECT_NE(run.out.find("A fast, high-confidence Python dead-code analyzer."), std::string::npos);
  EXPECT_EQ(run.out.find("debug"), std::string::npos) << run.out;
}

TEST_F(CommandLineTest, ProjectErrorsInTextJsonAndDebug) {
  const std::string m = missing();
  auto text = run_tarvex({"check", m});
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.out, "");
  // `<project>` stands where a file path would, as the error belongs to no single file.
  EXPECT_EQ(text.err, "<project> TRVX_P0000 Error: project root does not exist: " + m + "\n");

  // This path exists but is a file: the code and status are the same as for a missing root, and
  // only the message differs.
  auto not_dir = run_tarvex({"explain", "sel", plain_file()});
  EXPECT_EQ(not_dir.status, 2);
  EXPECT_EQ(not_dir.err,
            "<project> TRVX_P0000 Error: project path is not a directory: " + plain_file() + "\n");

  // The error document ignores what the command line asked for.
  auto json =
      run_tarvex({"check", m, "--format", "json", "--mode", "library", "--target-python", "3.12"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.err, "");
  // Calling back() on an empty string is undefined, so the test has to stop here if nothing was
  // written.
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.back(), '\n');
  // Together with the check before it, this demands exactly one newline at the end: text ending in
  // `}` and one newline passes, a second newline fails.
  EXPECT_NE(json.out.substr(0, json.out.size() - 1).back(), '\n');
  auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["project_root"], ".");
  EXPECT_EQ(doc["analysis"]["mode"], "auto");
  // The command line asked for 3.12 and the document says 14; likewise mode is auto although
  // library was given, and project_root is `.` instead of the missing path.
  EXPECT_EQ(doc["analysis"]["target_python"]["minor"], 14);
  EXPECT_EQ(doc["analysis"]["root_coverage"], "absent");
  // Stops before element 0 is read if the list does not hold exactly one diagnostic.
  ASSERT_EQ(doc["diagnostics"].size(), 1u);
  EXPECT_EQ(doc["diagnostics"][0]["code"], "TRVX_P0000");

  // A project that cannot be loaded reports not_found, the same status as a selector without a
  // match in a project that loads.
  auto explain = run_tarvex({"explain", "x", m, "--format", "json"});
  EXPECT_EQ(explain.status, 2);
  EXPECT_EQ(nlohmann::json::parse(explain.out)["result"]["status"], "not_found");

  // The debug commands print the bare message, without `<project>`, code or severity, and leave
  // standard output empty although their normal output is JSON.
  auto debug = run_tarvex({"debug", "references", m});
  EXPECT_EQ(debug.status, 2);
  EXPECT_EQ(debug.out, "");
  EXPECT_EQ(debug.err, "project root does not exist: " + m + "\n");

  // PATH takes any byte string; a path that is not UTF-8 is simply a missing project here.
  auto bytes = run_tarvex({"check", m + "\xff"});
  EXPECT_EQ(bytes.status, 2);
  // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
  // The rest of the message, which would hold the odd byte, is left open.
  EXPECT_EQ(bytes.err.rfind("<project> TRVX_P0000 Error: ", 0), 0u) << bytes.err;
}

TEST_F(CommandLineTest, ExplainDefaultsItsPathToTheCurrentDirectory) {
  // The second argument is the directory the program is started in; no PATH is given, so the
  // project must be found from there.
  auto run = run_tarvex({"explain", "f", "--format", "json"}, project());
  EXPECT_EQ(run.status, 2);
  auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["result"]["status"], "not_found");
  // The temporary directory may be reached through a symbolic link, so the expected path is
  // resolved first; the plain project() path could differ from the reported one.
  EXPECT_EQ(doc["project_root"], std::filesystem::canonical(project()).generic_string());
}

TEST_F(CommandLineTest, ExplainTextSaysWhenNothingMatched) {
  auto run = run_tarvex({"explain", "pkg.mod:f", project()});
  EXPECT_EQ(run.status, 2);
  // Finding no match is a result, not an error message: the sentence goes to standard output and
  // standard error stays empty, yet the status is 2.
  EXPECT_EQ(run.out, "selector `pkg.mod:f` did not match any candidate\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CommandLineTest, FailedWriteToStandardOutputEndsWith101) {
  // The same arguments give status 0 in the table above, so 101 comes from the failed write alone.
  // The debug report below repeats this for output that is not help text.
  auto run = run_tarvex({"--help"}, "", /*closed_stdout=*/true);
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
  auto report = run_tarvex({"debug", "references", project()}, "", true);
  EXPECT_EQ(report.status, 101);
}

// Parsed values, read straight from the definition.
CliCommand parse_ok(std::vector<std::string> args) {
  // The parser expects the program name in argv[0], as main would receive it.
  args.insert(args.begin(), "tarvex");
  // The pointers refer to the strings held in args, so they are collected only after the insert,
  // which may move those strings, and args must not change until parsing is done.
  std::vector<const char *> argv;
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  auto definition = build_cli_command();
  auto parsed = definition->parse(static_cast<int>(argv.size()), argv.data());
  EXPECT_TRUE(parsed.ok());
  // After a failed parse a default command is returned. The failure is already recorded by then,
  // but std::get in the caller throws if that default holds another command type.
  return parsed.ok() ? parsed.value() : CliCommand{};
}

TEST(CommandLineParseTest, DefaultsAndRepeatedSourceRoots) {
  // Each --src takes one value, so `proj` becomes PATH and not a third source root.
  auto check = std::get<CheckCommand>(parse_ok({"check", "--src", "a", "--src", "b", "proj"}));
  EXPECT_EQ(check.project.path, "proj");
  EXPECT_EQ(check.project.source_roots, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(check.project.format, OutputFormat::Text);
  // An option that was not given stays empty, so later code can tell it apart from an explicit
  // `--mode auto`.
  EXPECT_FALSE(check.mode.has_value());
  EXPECT_FALSE(check.project.target_python.has_value());
  EXPECT_FALSE(check.show_review);

  // An empty selector parses, whereas an empty PATH or --src is refused in the table above.
  auto explain = std::get<ExplainCommand>(parse_ok({"explain", ""}));
  EXPECT_EQ(explain.selector, ""); // an empty selector is allowed
  EXPECT_EQ(explain.project.path, ".");
  EXPECT_EQ(explain.project.format, OutputFormat::Text);

  auto debug = std::get<DebugCommand>(parse_ok({"debug", "bindings", "p"}));
  EXPECT_EQ(debug.kind, DebugKind::Bindings);
  // Debug commands default to JSON, while check and explain default to text.
  EXPECT_EQ(debug.project.format, OutputFormat::Json);

  auto full =
      std::get<CheckCommand>(parse_ok({"check", "p", "--mode", "library", "--target-python",
                                       " Python3.11 ", "--show-review", "--allow-partial"}));
  EXPECT_EQ(full.mode, Mode::Library);
  // ` Python3.11 ` is accepted with spaces around it and a capital letter and becomes {3, 11}; the
  // table above also uses the short form `py312`.
  EXPECT_EQ(full.project.target_python, (PythonVersion{3, 11}));
  EXPECT_TRUE(full.show_review);
  EXPECT_TRUE(full.allow_partial);
}

// Neither a different case nor a prefix is accepted: `Json`, `tex` and `lib` all fail. The error
// quotes the value as typed and lists the choices in a fixed order.
TEST(CommandLineParseTest, EnumeratedValuesMatchExactly) {
  EXPECT_TRUE(parse_output_format_value("json").ok());
  EXPECT_EQ(parse_output_format_value("Json").error(),
            "invalid value 'Json' (possible values: text, json)");
  EXPECT_FALSE(parse_output_format_value("tex").ok());
  EXPECT_TRUE(parse_mode_value("application").ok());
  EXPECT_EQ(parse_mode_value("lib").error(),
            "invalid value 'lib' (possible values: auto, application, library)");
}

} // namespace
} // namespace tarvex
