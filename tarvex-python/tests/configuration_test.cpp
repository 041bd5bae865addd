/*
 * Feeds small pyproject.toml texts to parse_project_config, and whole project directories to
 * load_project_config, then checks the ProjectConfig or the ConfigError that comes back. Text
 * cases go through parse_ok and parse_error, which record a failure and return a default value, so
 * a table of cases runs to its end. Errors come in three sorts: problems with the file itself are
 * of kind Read, syntax and shape problems carry the `failed to parse` prefix with a place, and bad
 * values have fixed messages reported in a fixed order. Tests that touch the disk make their own
 * temporary directories, so no test depends on another.
 */
#include "tarvex_python/intake/configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tarvex_python/intake/display_path.h"
#include "temp_directory.h"

namespace tarvex {
namespace {

using testing::TempDirectory;

// An unexpected error is recorded without ending the test, and the default config stands in for
// the value. The caller's later comparisons then fail as well instead of reading a result that
// holds no value.
ProjectConfig parse_ok(std::string_view text) {
  Result<ProjectConfig, ConfigError> result = parse_project_config(text);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
  return result.ok() ? result.value() : ProjectConfig{};
}

// The mirror of parse_ok: text that is wrongly accepted is shown in the failure, and a default
// ConfigError is returned so that callers can still ask for its message.
ConfigError parse_error(std::string_view text) {
  Result<ProjectConfig, ConfigError> result = parse_project_config(text);
  EXPECT_FALSE(result.ok()) << "accepted: " << text;
  return result.ok() ? ConfigError{} : result.error();
}

// Absent is the coverage when the key is left out; writing `absent` is refused. The missing test
// path evidence likewise separates having no setting from an empty list that was set on purpose.
void expect_defaults(const ProjectConfig &c) {
  EXPECT_TRUE(c.src.empty());
  EXPECT_TRUE(c.exclude.empty());
  EXPECT_TRUE(c.test_paths.empty());
  EXPECT_TRUE(c.roots.empty());
  EXPECT_TRUE(c.scripts.empty());
  EXPECT_TRUE(c.gui_scripts.empty());
  EXPECT_FALSE(c.target_python.has_value());
  EXPECT_FALSE(c.scripts_dynamic);
  EXPECT_FALSE(c.gui_scripts_dynamic);
  EXPECT_FALSE(c.allow_partial);
  EXPECT_EQ(c.mode, Mode::Auto);
  EXPECT_EQ(c.root_coverage, RootCoverage::Absent);
  EXPECT_FALSE(c.test_paths_evidence.has_value());
}

TEST(ConfigurationTest, MissingFileEmptyFileAndForeignTablesGiveDefaults) {
  TempDirectory dir;
  // A project without a pyproject.toml is a success with defaults, not a Read error.
  Result<ProjectConfig, ConfigError> missing = load_project_config(dir.path());
  ASSERT_TRUE(missing.ok());
  expect_defaults(missing.value());

  expect_defaults(parse_ok(""));
  expect_defaults(parse_ok("[build-system]\nrequires = ['x']\n[tool.black]\nline-length = 3\n"));
  // Unknown keys and nested tables under the tool's own table are passed over, just like tables of
  // other tools.
  expect_defaults(parse_ok("[tool.tarvex]\nunknown = 1\n[tool.tarvex.nested]\nx = 2\n"));
}

TEST(ConfigurationTest, ReadsEveryTarvexKey) {
  // Mixes the accepted forms on purpose: a hyphen in `root-coverage`, an underscore in
  // `allow_partial`, a single string for `src` and lists elsewhere. A single string becomes a list
  // of one.
  ProjectConfig c = parse_ok(R"(
[tool.tarvex]
src = "lib"
exclude = ["gen/**", "*.pyx"]
target-python = "3.12"
tests = ["qa", "checks"]
mode = "library"
roots = ["pkg.cli", "pkg.cli:main", "pkg.app:App.run"]
root-coverage = "complete"
allow_partial = true
)");
  EXPECT_EQ(c.src, std::vector<std::string>{"lib"});
  EXPECT_EQ(c.exclude, (std::vector<std::string>{"gen/**", "*.pyx"}));
  EXPECT_EQ(c.target_python, (PythonVersion{3, 12}));
  EXPECT_EQ(c.test_paths, (std::vector<std::string>{"qa", "checks"}));
  EXPECT_EQ(c.test_paths_evidence, OriginEvidence::TarvexConfiguration);
  EXPECT_EQ(c.mode, Mode::Library);
  EXPECT_EQ(c.root_coverage, RootCoverage::Complete);
  EXPECT_TRUE(c.allow_partial);
  ASSERT_EQ(c.roots.size(), 3u);
  // An ObjectReference holds the text as written, then the module, then the attributes split at
  // dots. So `pkg.app:App.run` gives module `pkg.app` with {App, run}, and a reference without a
  // colon has no attributes.
  EXPECT_EQ(c.roots[0], (ObjectReference{"pkg.cli", "pkg.cli", {}}));
  EXPECT_EQ(c.roots[1], (ObjectReference{"pkg.cli:main", "pkg.cli", {"main"}}));
  EXPECT_EQ(c.roots[2], (ObjectReference{"pkg.app:App.run", "pkg.app", {"App", "run"}}));
}

TEST(ConfigurationTest, TestPathsComeFromTarvexBeforePytest) {
  ProjectConfig only_pytest = parse_ok("[tool.pytest.ini_options]\ntestpaths = \"tests\"\n");
  EXPECT_EQ(only_pytest.test_paths, std::vector<std::string>{"tests"});
  EXPECT_EQ(only_pytest.test_paths_evidence, OriginEvidence::PytestTestPath);

  // An empty pytest list counts as no setting, so the evidence stays unset.
  ProjectConfig empty_pytest = parse_ok("[tool.pytest.ini_options]\ntestpaths = []\n");
  EXPECT_TRUE(empty_pytest.test_paths.empty());
  EXPECT_FALSE(empty_pytest.test_paths_evidence.has_value());

  // An empty `tests` list does count as a setting: it hides pytest's `t` and records its own
  // origin. What decides is whether the key is present, not whether it has entries.
  ProjectConfig both = parse_ok("[tool.pytest.ini_options]\ntestpaths = [\"t\"]\n"
                                "[tool.tarvex]\ntests = []\n");
  EXPECT_TRUE(both.test_paths.empty());
  EXPECT_EQ(both.test_paths_evidence, OriginEvidence::TarvexConfiguration);
}

TEST(ConfigurationTest, TargetPythonWinsOverTargetVersionUnchecked) {
  // `nope` is no version, yet it raises no error, because target-version is not looked at once
  // target-python is given.
  EXPECT_EQ(parse_ok("[tool.tarvex]\ntarget-python = \"3.12\"\ntarget-version = \"nope\"\n")
                .target_python,
            (PythonVersion{3, 12}));
  // The older key also takes the `py311` form, read as 3.11, and may be spelled with an
  // underscore.
  EXPECT_EQ(parse_ok("[tool.tarvex]\ntarget_version = \"py311\"\n").target_python,
            (PythonVersion{3, 11}));
}

TEST(ConfigurationTest, ScriptsInNameOrderAndDynamicFlags) {
  // `zed` is written before `alpha`, so the order checked below comes from sorting by name and not
  // from the file.
  ProjectConfig c = parse_ok(R"(
[project]
dynamic = ["version", "gui-scripts", "scripts"]
[project.scripts]
zed = "pkg.z:main"
alpha = "pkg.a:App.run"
)");
  ASSERT_EQ(c.scripts.size(), 2u);
  EXPECT_EQ(c.scripts[0].name, "alpha");
  EXPECT_EQ(c.scripts[0].target.attributes, (std::vector<std::string>{"App", "run"}));
  EXPECT_EQ(c.scripts[1].name, "zed");
  EXPECT_FALSE(c.scripts_dynamic); // entries exist
  // The flag needs both the word in `dynamic` and no entries: gui-scripts is listed with no table,
  // while scripts is listed but has two entries.
  EXPECT_TRUE(c.gui_scripts_dynamic);
  EXPECT_TRUE(parse_ok("[project]\ndynamic = [\"scripts\"]\n").scripts_dynamic);
  // A table that is present but empty still counts as having no entries.
  EXPECT_TRUE(parse_ok("[project]\ndynamic = [\"scripts\"]\nscripts = {}\n").scripts_dynamic);
}

TEST(ConfigurationTest, EntryPointsByGroupThenNameAndDynamicFlag) {
  ProjectConfig c = parse_ok(R"(
[project]
dynamic = ["entry-points"]
[project.entry-points."app.plugins"]
zed = "app.z:Z.load"
csv = "app.exporters:export_csv"
[project.entry-points.pytest11]
demo = "app.plugin"
)");
  // Sorted by group and then name: csv and zed of app.plugins, then demo of pytest11. The file has
  // zed before csv.
  ASSERT_EQ(c.entry_points.size(), 3u);
  EXPECT_EQ(c.entry_points[0].group, "app.plugins");
  EXPECT_EQ(c.entry_points[0].name, "csv");
  EXPECT_EQ(c.entry_points[1].target.attributes, (std::vector<std::string>{"Z", "load"}));
  EXPECT_EQ(c.entry_points[2].group, "pytest11");
  // Unlike a script, an entry point may name a module without an object; the attributes are then
  // empty.
  EXPECT_EQ(c.entry_points[2].target.module, "app.plugin"); // a whole module
  EXPECT_TRUE(c.entry_points[2].target.attributes.empty());
  EXPECT_FALSE(c.entry_points_dynamic); // entries exist
  EXPECT_TRUE(parse_ok("[project]\ndynamic = [\"entry-points\"]\n").entry_points_dynamic);
  // A group with nothing in it does not count as an entry, so the flag stays set.
  EXPECT_TRUE(parse_ok("[project]\ndynamic = [\"entry-points\"]\n[project.entry-points.g]\n")
                  .entry_points_dynamic);
  // Each word in `dynamic` sets its own flag: `scripts` says nothing about entry points.
  EXPECT_FALSE(parse_ok("[project]\ndynamic = [\"scripts\"]\n").entry_points_dynamic);
}

// What `-p` in the pytest options loads: a module name, given apart or joined to the option.
TEST(ConfigurationTest, PytestPluginsFromAddopts) {
  struct Case {
    // A raw TOML value with its own quotes or brackets, pasted after `addopts = `, so one table
    // can hold both strings and arrays.
    const char *addopts;
    std::vector<std::string> plugins;
  };
  // A string is split into arguments at blanks, while an array already holds one argument per
  // element. In the second case `-ra` is passed over, `-papp.hooks` gives the name joined to it,
  // and the last `-p` takes the next word. In the fourth, TOML's single quotes leave the double
  // quotes in the text, and splitting removes them.
  const Case cases[] = {
      {"\"-p app.hooks\"", {"app.hooks"}},
      {"\"-ra -papp.hooks --strict-markers -p other\"", {"app.hooks", "other"}},
      {"[\"-p\", \"app.hooks\", \"-q\"]", {"app.hooks"}},
      {"'-p \"app.hooks\"'", {"app.hooks"}},
      {"\"-p no:cacheprovider -p\"", {}},           // blocks a plugin; a `-p` with no name
      {"\"-p pytest-cov -p app:x -x\"", {}},        // no module names
      {"\"--pdb -v\"", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse_ok(std::string("[tool.pytest.ini_options]\naddopts = ") + c.addopts + "\n")
                  .pytest_plugins,
              c.plugins)
        << c.addopts;
}

// These messages are compared whole, so any change of wording in the configuration code must be
// made here too.
struct ErrorCase {
  // Shown only when the case fails, to tell which one it was.
  const char *name;
  const char *toml;
  const char *message;
};

TEST(ConfigurationTest, ValidationErrorsHaveFixedMessages) {
  // Several cases hold two errors to fix which is reported: scripts come before gui-scripts and
  // entry points, those before mode, mode before root coverage, and roots before the target
  // version. The order in the text does not matter: ModeBeforeRootCoverage writes root-coverage
  // first and still gets the mode message. Within tables the names are sorted: group `b` is
  // written first, but `z` in group `a` is reported, since `b = "ok"` beside it is valid.
  const ErrorCase cases[] = {
      {"CapitalisedMode", "[tool.tarvex]\nmode = \"Auto\"\n",
       "invalid [tool.tarvex].mode `Auto`; expected auto, application, or library"},
      {"RootCoverageNamedWithUnderscore", "[tool.tarvex]\nroot-coverage = \"absent\"\n",
       "invalid [tool.tarvex].root_coverage `absent`; expected complete or partial"},
      {"OldPython", "[tool.tarvex]\ntarget-python = \"3.9\"\n",
       "invalid [tool.tarvex].target-python/target-version `3.9`; expected 3.10 through 3.15"},
      {"VersionShownAsWritten", "[tool.tarvex]\ntarget-version = \" 3.9 \"\n",
       "invalid [tool.tarvex].target-python/target-version ` 3.9 `; expected 3.10 through 3.15"},
      {"ScriptWithoutObject", "[project.scripts]\ntool = \"pkg.cli\"\n",
       "invalid project script object reference for `tool`: `pkg.cli`; expected "
       "module:object.attr"},
      {"ScriptWithExtras", "[project.scripts]\ntool = \"pkg.cli:main [extra]\"\n",
       "invalid project script object reference for `tool`: `pkg.cli:main [extra]`; expected "
       "module:object.attr"},
      {"FirstInvalidScriptByName", "[project.scripts]\nb = \"x\"\na = \"y\"\n",
       "invalid project script object reference for `a`: `y`; expected module:object.attr"},
      {"GuiScript", "[project.gui-scripts]\ng = \"::\"\n",
       "invalid project script object reference for `g`: `::`; expected module:object.attr"},
      {"EntryPointWithoutModule", "[project.entry-points.g]\ne = \":main\"\n",
       "invalid project entry point object reference for `e` in group `g`: `:main`; expected "
       "module or module:object.attr"},
      {"EntryPointWithExtras", "[project.entry-points.\"app.plugins\"]\ncsv = \"app.x:f [e]\"\n",
       "invalid project entry point object reference for `csv` in group `app.plugins`: "
       "`app.x:f [e]`; expected module or module:object.attr"},
      {"FirstInvalidEntryPointByGroupThenName",
       "[project.entry-points.b]\na = \"x:\"\n[project.entry-points.a]\nz = \"y.\"\nb = \"ok\"\n",
       "invalid project entry point object reference for `z` in group `a`: `y.`; expected "
       "module or module:object.attr"},
      {"GuiScriptBeforeEntryPoint",
       "[project.entry-points.g]\ne = \"x:\"\n[project.gui-scripts]\ng = \"p\"\n",
       "invalid project script object reference for `g`: `p`; expected module:object.attr"},
      {"EntryPointBeforeMode", "[project.entry-points.g]\ne = \"x:\"\n[tool.tarvex]\nmode = \"x\"\n",
       "invalid project entry point object reference for `e` in group `g`: `x:`; expected "
       "module or module:object.attr"},
      {"ScriptBeforeMode", "[project.scripts]\nt = \"p\"\n[tool.tarvex]\nmode = \"x\"\n",
       "invalid project script object reference for `t`: `p`; expected module:object.attr"},
      {"ModeBeforeRootCoverage", "[tool.tarvex]\nroot-coverage = \"x\"\nmode = \"y\"\n",
       "invalid [tool.tarvex].mode `y`; expected auto, application, or library"},
      {"RootBeforeTarget", "[tool.tarvex]\ntarget-python = \"2\"\nroots = [\"a\", \"b:\"]\n",
       "invalid root object reference `b:`; expected module or module:object.attr"},
  };
  for (const ErrorCase &c : cases)
    EXPECT_EQ(parse_error(c.toml).message(), c.message) << c.name;
}

// Calls the reference parser directly, without a TOML text around it, so strings can be tried that
// have no field of their own.
TEST(ConfigurationTest, RootReferencesThatFail) {
  // A reference fails on an empty part (`pkg..cli`, `pkg:`), a second colon, blanks on either side
  // or inside, a hyphen, a leading digit, or bytes outside ASCII. Nothing is trimmed, so ` pkg`
  // fails although `pkg` is valid.
  const char *bad[] = {"pkg:", ":main", "pkg..cli",           "pkg.cli.",       "a:b:c",
                       " pkg", "pkg ",  "pkg.cli:main extra", "pkg-name",       "caf\xC3\xA9",
                       "",     "1pkg",  "pkg:.main",          "\xE2\x80\x83pkg"};
  for (const char *text : bad) {
    EXPECT_FALSE(parse_object_reference(text).has_value()) << text;
  }
  EXPECT_TRUE(parse_object_reference("_p.class:def").has_value()); // keywords are allowed
}

// The schema's words appear after the prefix; the rest of the text is the reader's own.
struct ShapeCase {
  const char *name;
  const char *toml;
  // Looked for anywhere in the message, so a case may give only the telling part. EntryPointValue
  // also includes the start of the key path.
  const char *words;
};

TEST(ConfigurationTest, ShapeErrorsNameWhatTheSchemaExpected) {
  // Hyphen and underscore spellings are one field, so giving both is a duplicate even with equal
  // values, and the message uses the underscore name. An array in place of a table is read by
  // position and must have the full number of elements. Elements are checked as they are reached:
  // `[[tool.tarvex]]` also has length 1, but its first element already fails as `src`, so the
  // length is not what gets reported.
  const ShapeCase cases[] = {
      {"ModeNotString", "[tool.tarvex]\nmode = 1\n",
       "invalid type: integer `1`, expected a string"},
      {"ExcludeSingleString", "[tool.tarvex]\nexclude = \"gen\"\n",
       "invalid type: string \"gen\", expected a sequence"},
      {"ExcludeElement", "[tool.tarvex]\nexclude = [\"a\", 2]\n",
       "invalid type: integer `2`, expected a string"},
      {"AllowPartialString", "[tool.tarvex]\nallow-partial = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"ScriptsArray", "[project]\nscripts = [\"a\"]\n", "invalid type: sequence, expected a map"},
      {"ScriptValue", "[project.scripts]\na = true\n",
       "invalid type: boolean `true`, expected a string"},
      {"EntryPointsArray", "[project]\nentry-points = [\"a\"]\n",
       "invalid type: sequence, expected a map"},
      {"EntryPointGroupString", "[project]\nentry-points = { g = \"a:b\" }\n",
       "invalid type: string \"a:b\", expected a map"},
      {"EntryPointValue", "[project.entry-points.g]\ne = 1\n",
       "invalid type: integer `1`, expected a string (key `project.entry-points.g.e`"},
      {"AddoptsInteger", "[tool.pytest.ini_options]\naddopts = 3\n",
       "data did not match any variant of untagged enum StringOrVec"},
      {"DynamicString", "[project]\ndynamic = \"scripts\"\n", "expected a sequence"},
      {"TestpathsInteger", "[tool.pytest.ini_options]\ntestpaths = 3\n",
       "data did not match any variant of untagged enum StringOrVec"},
      {"SrcMixedArray", "[tool.tarvex]\nsrc = [\"a\", 1]\n",
       "data did not match any variant of untagged enum StringOrVec"},
      {"ToolNotTable", "tool = 1\n", "invalid type: integer `1`, expected struct Tool"},
      {"ProjectNotTable", "project = \"x\"\n", "expected struct ProjectMetadata"},
      {"TarvexNotTable", "[tool]\ntarvex = 1.5\n", "expected struct ToolTarvex"},
      {"PytestNotTable", "[tool]\npytest = true\n", "expected struct ToolPytest"},
      {"IniOptionsNotTable", "[tool.pytest]\nini_options = 1\n",
       "expected struct PytestIniOptions"},
      {"DuplicateTargetPython",
       "[tool.tarvex]\ntarget-python = \"3.12\"\ntarget_python = \"3.12\"\n",
       "duplicate field `target_python`"},
      {"DuplicateTargetVersion",
       "[tool.tarvex]\ntarget_version = \"3.12\"\ntarget-version = \"3.12\"\n",
       "duplicate field `target_version`"},
      {"DuplicateRootCoverage", "[tool.tarvex]\nroot-coverage = \"x\"\nroot_coverage = \"y\"\n",
       "duplicate field `root_coverage`"},
      {"DuplicateAllowPartial", "[tool.tarvex]\nallow-partial = true\nallow_partial = true\n",
       "duplicate field `allow_partial`"},
      {"TarvexAsShortArray", "[tool]\ntarvex = [\"a\"]\n",
       "invalid length 1, expected struct ToolTarvex with 9 elements"},
      // An array of tables is read by position too: its first table stands for `src`.
      {"TarvexAsArrayOfTables", "[[tool.tarvex]]\nsrc = \"a\"\n",
       "data did not match any variant of untagged enum StringOrVec"},
      {"ToolAsArray", "tool = []\n", "invalid length 0, expected struct Tool with 2 elements"},
      {"ProjectAsArray", "project = [{}]\n",
       "invalid length 1, expected struct ProjectMetadata with 3 elements"},
      {"PytestAsArray", "[tool]\npytest = []\n",
       "invalid length 0, expected struct ToolPytest with 1 element"},
      {"IniOptionsAsArray", "[tool.pytest]\nini_options = []\n",
       "invalid length 0, expected struct PytestIniOptions with 1 element"},
      {"PositionalElementChecked", "[tool]\npytest = [[1]]\n",
       "data did not match any variant of untagged enum StringOrVec"},
  };
  for (const ShapeCase &c : cases) {
    ConfigError error = parse_error(c.toml);
    // The kind is checked apart from the text, since shape errors must be told from unreadable
    // files without reading the message.
    EXPECT_EQ(error.kind, ConfigError::Kind::Parse) << c.name;
    std::string message = error.message();
    EXPECT_TRUE(message.starts_with("failed to parse pyproject.toml: ")) << message;
    EXPECT_NE(message.find(c.words), std::string::npos) << c.name << ": " << message;
  }
}

TEST(ConfigurationTest, ReportsWhereTheProblemIs) {
  // The place is that of the value, not the key: in `mode = 1` on the third line, the 1 is the
  // eighth character. Lines and columns both count from 1.
  EXPECT_EQ(parse_error("[tool.tarvex]\nsrc = \"a\"\nmode = 1\n").message(),
            "failed to parse pyproject.toml: invalid type: integer `1`, expected a string "
            "(key `tool.tarvex.mode`, line 3, column 8)");
  // The first problem in the file is reported, whatever the order of the keys' names.
  EXPECT_NE(parse_error("[tool.tarvex]\nsrc = 1\nmode = 1\n").message().find("StringOrVec"),
            std::string::npos);
}

TEST(ConfigurationTest, PositionalTableIsReadInKeyOrder) {
  // The nine positions are src, exclude, target-python, target-version, tests, mode, roots,
  // root-coverage and allow-partial. The pytest value nests two positional tables, leaving `t` as
  // the test path.
  ProjectConfig c = parse_ok(
      "[tool]\npytest = [[\"t\"]]\ntarvex = [\"lib\", [\"x\"], \"3.11\", \"3.10\", [], \"library\","
      " [\"m\"], \"partial\", true]\n");
  EXPECT_EQ(c.src, std::vector<std::string>{"lib"});
  EXPECT_EQ(c.exclude, std::vector<std::string>{"x"});
  // Both versions are given, 3.11 in third place and 3.10 in fourth, so target-python wins here as
  // it does by name.
  EXPECT_EQ(c.target_python, (PythonVersion{3, 11}));
  // The empty list in fifth place counts as set, so it overrides pytest's `t`, and the evidence
  // names the tool's own configuration.
  EXPECT_TRUE(c.test_paths.empty());
  EXPECT_EQ(c.test_paths_evidence, OriginEvidence::TarvexConfiguration);
  EXPECT_EQ(c.mode, Mode::Library);
  EXPECT_EQ(c.roots.size(), 1u);
  EXPECT_EQ(c.root_coverage, RootCoverage::Partial);
  EXPECT_TRUE(c.allow_partial);
}

TEST(ConfigurationTest, SyntaxErrorCarriesLineAndColumn) {
  std::string message = parse_error("[tool.tarvex]\nmode = = 1\n").message();
  EXPECT_TRUE(message.starts_with("failed to parse pyproject.toml: ")) << message;
  // Only the line is fixed here; the wording of the syntax problem itself is left open.
  EXPECT_NE(message.find("line 2"), std::string::npos) << message;
}

TEST(ConfigurationTest, FileThatCannotBeReadIsAReadError) {
  TempDirectory dir;
  // A directory with the file's name exists, so it must not be taken for a missing file, which
  // would give defaults.
  dir.mkdir("pyproject.toml");
  Result<ProjectConfig, ConfigError> as_directory = load_project_config(dir.path());
  ASSERT_FALSE(as_directory.ok());
  EXPECT_EQ(as_directory.error().kind, ConfigError::Kind::Read);
  // The reason is built from the system's own error text, so the test does not depend on how a
  // platform words it.
  EXPECT_EQ(as_directory.error().message(),
            "failed to read pyproject.toml: " +
                std::make_error_code(std::errc::is_a_directory).message());

  TempDirectory other;
  // The byte 0xFF cannot occur in UTF-8. The text around it is fine as TOML, and the failure
  // counts as Read, not Parse.
  other.write("pyproject.toml", "[tool.tarvex]\nmode = \"\xFF\"\n");
  Result<ProjectConfig, ConfigError> not_text = load_project_config(other.path());
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().kind, ConfigError::Kind::Read);
}

TEST(ConfigurationTest, SpecialFileIsAReadErrorNamingTheFileAndIsNeverOpened) {
  // A FIFO with no writer would block a reader forever; a device might act on being opened.
  TempDirectory fifo_project;
  // Stops the test if the FIFO cannot be made: with no file there, loading would succeed with
  // defaults and the failure below would mislead.
  ASSERT_EQ(::mkfifo((fifo_project.path() / "pyproject.toml").c_str(), 0600), 0);
  TempDirectory device_project;
  // Reached through a link, so the file type has to be judged at the link's target. Reading
  // /dev/null would give an empty text and thus defaults, so the error shows that the type was
  // checked.
  std::filesystem::create_symlink("/dev/null", device_project.path() / "pyproject.toml");
  struct Case {
    // A reference, so the directories are declared before the table and outlive it.
    const TempDirectory &project;
    std::string kind;
  };
  const Case cases[] = {{fifo_project, "a FIFO"}, {device_project, "a character device"}};
  for (const Case &c : cases) {
    Result<ProjectConfig, ConfigError> loaded = load_project_config(c.project.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, ConfigError::Kind::Read);
    // The message names the path inside the project, also for the link, and not where the link
    // leads.
    EXPECT_EQ(loaded.error().message(), "failed to read pyproject.toml: " +
                                            display_path(c.project.path() / "pyproject.toml") +
                                            " is " + c.kind + ", not a regular file");
  }
}

// A link is read where it leads (a monorepo's shared configuration). One leading outside the
// project may lead to any file of the system (a password file, say): its messages give the key
// and the place, never a byte of the file. A link inside the project is quoted as the file is.
TEST(ConfigurationTest, LinkLeadingOutsideTheProjectIsReadWithoutQuotingIt) {
  // One text is loaded twice, first through a link that leaves the project and then as the
  // project's own file.
  struct Case {
    std::string text;
    std::string message; // "" when the file is valid
  };
  // The marker word `s3cret` stands where a message would usually quote the file: a value, a
  // script name, a group name or a comment. Script and entry point messages therefore drop the
  // names as well as the value. Places are kept: `s3cret-not-toml` has 15 characters, so column 16
  // is just past its end, and in `s3cret = tru` column 13 is just past `tru`.
  const Case cases[] = {
      {"s3cret-not-toml", "failed to parse pyproject.toml: line 1, column 16"},
      {"s3cret = tru\n", "failed to parse pyproject.toml: line 1, column 13"},
      {"[tool.tarvex]\nmode = 5 # s3cret\n", "failed to parse pyproject.toml: line 2, column 8"},
      {"[tool.tarvex]\nmode = \"s3cret\"\n",
       "invalid [tool.tarvex].mode; expected auto, application, or library"},
      {"[tool.tarvex]\nroot-coverage = \"s3cret\"\n",
       "invalid [tool.tarvex].root_coverage; expected complete or partial"},
      {"[tool.tarvex]\ntarget-python = \"s3cret\"\n",
       "invalid [tool.tarvex].target-python/target-version; expected 3.10 through 3.15"},
      {"[tool.tarvex]\nroots = [\"s3cret:\"]\n",
       "invalid root object reference; expected module or module:object.attr"},
      {"[project.scripts]\ns3cret = \"s3cret\"\n",
       "invalid project script object reference; expected module:object.attr"},
      {"[project.entry-points.s3cret]\ns3cret = \"s3cret:\"\n",
       "invalid project entry point object reference; expected module or module:object.attr"},
      {"[tool.tarvex]\nmode = \"library\"\n", ""},
  };
  for (const Case &c : cases) {
    TempDirectory dir;
    dir.write("shared.toml", c.text);
    std::filesystem::path project = dir.mkdir("proj");
    // A relative link target is resolved from the directory that holds the link, so this leads to
    // shared.toml beside `proj`, outside the project.
    std::filesystem::create_symlink("../shared.toml", project / "pyproject.toml");
    Result<ProjectConfig, ConfigError> outside = load_project_config(project);
    if (c.message.empty()) {
      ASSERT_TRUE(outside.ok()) << outside.error().message();
      EXPECT_EQ(outside->mode, Mode::Library);
      // A valid file has no message to compare, so the second half does not apply to it.
      continue;
    }
    ASSERT_FALSE(outside.ok()) << c.text;
    EXPECT_EQ(outside.error().message(), c.message) << c.text;
    // The same file inside the project is described in full, as ever.
    std::filesystem::remove(project / "pyproject.toml");
    // The link has to be gone before this write. Otherwise the text would go through it into
    // shared.toml, and the project would still be configured from outside.
    dir.write("proj/pyproject.toml", c.text);
    Result<ProjectConfig, ConfigError> own = load_project_config(project);
    ASSERT_FALSE(own.ok());
    // Checks only that the wording differs. The full messages for a project's own file are fixed
    // by the tests above.
    EXPECT_NE(own.error().message(), c.message);
  }

  // This link stays within the project. Library is not the default mode, so finding it set shows
  // that the link was followed and the file read.
  TempDirectory inside;
  inside.write("config/tarvex.toml", "[tool.tarvex]\nmode = \"library\"\n");
  std::filesystem::create_symlink("config/tarvex.toml", inside.path() / "pyproject.toml");
  Result<ProjectConfig, ConfigError> linked = load_project_config(inside.path());
  ASSERT_TRUE(linked.ok()) << linked.error().message();
  EXPECT_EQ(linked->mode, Mode::Library);
}

// The parsers neither trim nor fold case, and answer an unknown word with nullopt rather than an
// error.
TEST(ConfigurationTest, ModeAndCoverageParsersAreExact) {
  EXPECT_EQ(parse_mode("application"), Mode::Application);
  EXPECT_EQ(parse_mode(" auto"), std::nullopt);
  EXPECT_EQ(parse_mode("LIBRARY"), std::nullopt);
  EXPECT_EQ(parse_root_coverage("partial"), RootCoverage::Partial);
  // Absent exists as a value but cannot be written in a configuration: it stands for a key that
  // was left out.
  EXPECT_EQ(parse_root_coverage("absent"), std::nullopt);
  EXPECT_EQ(parse_root_coverage("not_applicable"), std::nullopt);
}

} // namespace
} // namespace tarvex
