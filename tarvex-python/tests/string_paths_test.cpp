/*
 * Checks which strings in Python source count as naming a definition elsewhere in the project.
 * Each row supplies the text of one calling module, which is loaded beside a fixed module defining
 * helper; string_named_definitions then scans the loaded modules, and its two queries are compared
 * with the expected outcome. The rows cover dotted paths and keys of a frame's globals, along with
 * look-alikes that must not count.
 */
#include "tarvex_python/findings/string_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "module_fixture.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;

// The outcomes exclude each other: a row expects one query to answer true, or neither.
enum class Named { No, ByDottedPath, ByFrameGlobalsKey };

struct PathCase {
  std::string_view name;
  std::string_view caller; // app/caller.py, beside app/target.py that defines `helper`
  Named named;
};

class StringPathsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(StringPathsTest, FindsTheDefinitionsStringsName) {
  const PathCase &c = GetParam();
  ModuleFixture fixture;
  // Only the caller changes between rows. The empty __init__.py makes app a package, so
  // app.target.helper is a real path to the definition.
  fixture.load({{"app/__init__.py", ""},
                {"app/target.py", "def helper():\n    pass\n"},
                {"app/caller.py", c.caller}});
  const SemanticModel &model = fixture.index->model();
  std::optional<DefinitionId> helper;
  // The loop keeps the last match, which is the only one as long as no caller in the table defines
  // a helper of its own.
  for (const Definition &definition : model.definitions)
    if (model.name(definition.name) == "helper")
      helper = definition.id;
  ASSERT_TRUE(helper);
  // The answer must not depend on the number of workers, so the same project is scanned with none
  // and with three.
  for (unsigned workers : {0u, 3u}) {
    StringNamedDefinitions named =
        string_named_definitions(fixture.loaded->modules, *fixture.index, workers);
    // Both queries are checked for every row, so a dotted path reported as a globals key fails
    // too, and No requires both to be false.
    EXPECT_EQ(named.by_dotted_path(*helper), c.named == Named::ByDottedPath);
    EXPECT_EQ(named.by_frame_globals_key(*helper), c.named == Named::ByFrameGlobalsKey);
  }
}

// The package may be left out, as in target.helper, but the part before the name must lead to the
// right module: app.other.helper does not count. An alias such as tg counts only where an import
// binds it. In AfterAnEscape the Python source holds a backslash and an n directly before target,
// so the escape must not be taken as part of the name. The rows with quotes in a comment or an
// escaped quote check that the scan still finds where the next string starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringPathsTest,
    ::testing::Values(
        PathCase{"PackagePath", "MIDDLEWARE = ['app.target.helper']\n", Named::ByDottedPath},
        PathCase{"ColonPath", "ENTRY = 'app.target:helper'\n", Named::ByDottedPath},
        PathCase{"ColonPathWithAttribute", "ENTRY = 'app.target:helper.run'\n",
                 Named::ByDottedPath},
        PathCase{"ModuleAndNameInCode", "CODE = 'import target; target.helper()'\n",
                 Named::ByDottedPath},
        PathCase{"AfterAnEscape", "CODE = 'import target\\ntarget.helper()'\n",
                 Named::ByDottedPath},
        PathCase{"Bytes", "CODE = b'target.helper()'\n", Named::ByDottedPath},
        PathCase{"Docstring", "'''Call target.helper first.'''\n", Named::ByDottedPath},
        PathCase{"FStringText", "CODE = f'{1} target.helper'\n", Named::ByDottedPath},
        PathCase{"AfterACommentWithAQuote", "# don't\nX = \"target.helper\"\n",
                 Named::ByDottedPath},
        PathCase{"AfterAStringWithAnEscapedQuote", "X = 'it\\'s'\nY = 'target.helper'\n",
                 Named::ByDottedPath},
        PathCase{"ImportAliasInAnAnnotation",
                 "from app import target as tg\n\ndef run(x: 'tg.helper'):\n    pass\n",
                 Named::ByDottedPath},
        PathCase{"UnboundAlias", "X = 'tg.helper'\n", Named::No},
        PathCase{"PlainWord", "MESSAGE = 'helper is set up'\n", Named::No},
        PathCase{"OtherModule", "PATH = 'app.other.helper'\n", Named::No},
        PathCase{"InCodeOnly", "import app.target\nF = app.target.helper\n", Named::No},
        PathCase{"InACommentOnly", "# target.helper\nX = 1\n", Named::No},
        PathCase{"InterpolationIsCode", "X = f'{target.helper}'\n", Named::No},
        PathCase{"FrameGlobalsKey", "def run(frame):\n    return frame.f_globals['helper']()\n",
                 Named::ByFrameGlobalsKey},
        PathCase{"FrameGlobalsGet", "def run(frame):\n    return frame.f_globals.get('helper')\n",
                 Named::ByFrameGlobalsKey},
        PathCase{"OtherMappingKey", "def run(frame):\n    return frame.f_locals['helper']\n",
                 Named::No}),
    [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvex
