// The unreachable-range walk: which statements follow a terminal statement of their block, in
// which context, and which blocks the walk never enters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classification_fixture.h"

namespace tarvex {
namespace {

// One module source and the ranges expected from it, in the order the walk records them; an empty
// list means that nothing may be reported.
struct RangeCase {
  const char *name;
  const char *source;
  // Each range as "<first statement's text>..<last statement's text> n=<count> <context kind>
  // <owner>", the texts cut at the first newline.
  std::vector<std::string> ranges;
};

// Text without a newline comes back whole, since find then gives npos and substr clamps it to the
// end.
std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// Renders each recorded range as one line, so that a mismatch shows readable text instead of
// offsets. The suffixes yield and declares appear only when their flag is set, so a row without
// them also asserts that the flag is false.
std::vector<std::string> describe(const testing::ClassificationFixture &f) {
  std::vector<std::string> out;
  std::string_view text = f.fixture.module("m").source.text();
  for (const UnreachableRange &range : f.frame->unreachable_ranges) {
    // start and end are offsets into the module text with end exclusive, so their difference is
    // the length.
    std::string_view slice = text.substr(range.start, range.end - range.start);
    // The right-hand text is the last physical line of the range, not the head of its last
    // statement: a lone nested function gives "def g():..nonlocal v" with n=1. A range on one line
    // has no newline and serves for both sides, as in "a()..a()".
    size_t last_line = slice.rfind('\n');
    std::string_view last =
        last_line == std::string_view::npos ? slice : slice.substr(last_line + 1);
    const Context &context = *f.fixture.index->context(range.context);
    // Module-level code has no owning definition and keeps the dash.
    std::string owner = "-";
    if (context.owner_definition)
      owner = f.fixture.index->definition(*context.owner_definition)->qualified_name;
    // Later lines still carry their source indentation, unlike the first, which begins at the
    // statement itself. The last line must hold something other than spaces, or indent would be
    // npos and substr would throw.
    size_t indent = last.find_first_not_of(' ');
    out.push_back(first_line(slice) + ".." + std::string(last.substr(indent)) +
                  " n=" + std::to_string(range.statement_count) + " " +
                  std::string(enum_json(context.kind)) + " " + owner +
                  (range.holds_generator_marker ? " yield" : "") +
                  (range.holds_scope_declaration ? " declares" : ""));
  }
  return out;
}

// The leading :: is needed for GoogleTest names, because inside tarvex a plain testing refers to
// tarvex::testing, where the fixtures live.
class UnreachableRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(UnreachableRangeTest, FindsTheRangesOfTheModule) {
  testing::ClassificationFixture f;
  f.load({{"m.py", GetParam().source}});
  // The walk adds to the list in the frame, so each case loads its own fixture and cannot see
  // ranges from another.
  collect_unreachable_statements(*f.frame, f.fixture.module("m"));
  EXPECT_EQ(describe(f), GetParam().ranges);
}

// A range runs from the statement after the terminal one to the end of that same block, and is
// swallowed whole: terminals nested inside it start no range of their own. Inner blocks are walked
// as they are met, so their ranges precede that of the enclosing block. An if holding a return
// does not end its block. The body under TYPE_CHECKING is skipped, but its else and elif branches
// are walked. Yields and declarations inside a nested function or lambda belong to that function,
// so they set no flag on the outer range.
const RangeCase kRangeCases[] = {
    {"ReturnLastIsNothing", "def f(x):\n    g()\n    return x\n", {}},
    {"CallsAfterReturnInTheFunctionsContext",
     "def f():\n    g()\n    return 1\n    h()\n    k()\n",
     {"h()..k() n=2 function_body m::f"}},
    {"ModuleRaiseThenThree",
     "raise SystemExit\nx = 1\ny = 2\nprint(x)\n",
     {"x = 1..print(x) n=3 module_body -"}},
    {"BreakInLoopBodyAndElseWalkedApart",
     "for i in range(3):\n    break\n    a()\nelse:\n    raise E\n    b()\n",
     {"a()..a() n=1 module_body -", "b()..b() n=1 module_body -"}},
    {"ContinueInWhile", "while c:\n    continue\n    a()\n", {"a()..a() n=1 module_body -"}},
    {"NestedTerminalsInsideARangeAddNothing",
     "def f():\n    return\n    if c:\n        return\n        a()\n    b()\n",
     {"if c:..b() n=2 function_body m::f"}},
    {"IfWithReturnIsNotTerminal", "def f():\n    if c:\n        return\n    a()\n", {}},
    {"SysExitAndAssertFalseAreNotTerminal",
     "import sys\ndef f():\n    sys.exit(1)\n    a()\n    assert False\n    b()\n",
     {}},
    {"TypeCheckingBodySkippedElseWalked",
     "if TYPE_CHECKING:\n    raise E\n    a()\nelse:\n    raise E\n    b()\n",
     {"b()..b() n=1 module_body -"}},
    {"TypingTypeCheckingSkippedAndElifTestedToo",
     "import typing\nif typing.TYPE_CHECKING:\n    raise E\n    a()\nelif TYPE_CHECKING:\n"
     "    raise E\n    b()\nelif c:\n    raise E\n    d()\n",
     {"d()..d() n=1 module_body -"}},
    {"NotTypeCheckingIsWalked",
     "if not TYPE_CHECKING:\n    raise E\n    a()\n",
     {"a()..a() n=1 module_body -"}},
    {"TryHandlersElseFinallyInOrder",
     "try:\n    raise E\n    a()\nexcept E:\n    raise\n    b()\nelse:\n"
     "    raise E\n    c()\nfinally:\n    raise E\n    d()\n",
     {"a()..a() n=1 module_body -", "b()..b() n=1 module_body -", "c()..c() n=1 module_body -",
      "d()..d() n=1 module_body -"}},
    {"WithAndMatchCases",
     "with open(p) as fh:\n    raise E\n    a()\nmatch v:\n    case 1:\n        raise E\n"
     "        b()\n    case _:\n        raise E\n        c()\n",
     {"a()..a() n=1 module_body -", "b()..b() n=1 module_body -", "c()..c() n=1 module_body -"}},
    {"MethodAndClassBodyContexts",
     "class C:\n    def m(self):\n        return 1\n        a()\n    raise E\n    b = 1\n",
     {"a()..a() n=1 function_body m::C.m", "b = 1..b = 1 n=1 class_body m::C"}},
    {"OuterBlockRangeAfterInnerOnes",
     "def f():\n    for i in x:\n        break\n        a()\n    return\n    b()\n",
     {"a()..a() n=1 function_body m::f", "b()..b() n=1 function_body m::f"}},
    {"BareYieldAfterReturnMarksAGenerator",
     "def f():\n    return\n    yield\n",
     {"yield..yield n=1 function_body m::f yield"}},
    {"YieldFromInsideAnExpressionCounts",
     "def f():\n    return\n    x = (yield from g())\n",
     {"x = (yield from g())..x = (yield from g()) n=1 function_body m::f yield"}},
    {"YieldOfANestedFunctionDoesNot",
     "def f():\n    return\n    def g():\n        yield 1\n    h = lambda: (yield)\n",
     {"def g():..h = lambda: (yield) n=2 function_body m::f"}},
    // A yield that may run keeps the function a generator without the range.
    {"YieldBeforeTheRangeLeavesItUnmarked",
     "def f():\n    yield b'Hello'\n    raise E\n    yield b', world'\n",
     {"yield b', world'..yield b', world' n=1 function_body m::f"}},
    {"YieldsOnlyInUnreachableRangesMarkEach",
     "def f(c):\n    if c:\n        return\n        yield 1\n    return\n    yield 2\n",
     {"yield 1..yield 1 n=1 function_body m::f yield",
      "yield 2..yield 2 n=1 function_body m::f yield"}},
    {"GlobalAfterReturnDeclaresForTheFunction",
     "def f(c):\n    if c:\n        return\n        global G\n    G = 1\n",
     {"global G..global G n=1 function_body m::f declares"}},
    {"DeclarationOfANestedFunctionIsItsOwn",
     "def f():\n    return\n    def g():\n        nonlocal v\n",
     {"def g():..nonlocal v n=1 function_body m::f"}},
};

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UnreachableRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UnreachableRangeTest, ModuleRangesComeInLoadedOrder) {
  testing::ClassificationFixture f;
  f.load({{"a.py", "raise E\nx = 1\n"}, {"b.py", "def f():\n    return\n    y = 2\n"}});
  // One call per module appends to the same list, so the order of the calls is the order of the
  // ranges.
  for (const LoadedModule &module : f.fixture.loaded->modules)
    collect_unreachable_statements(*f.frame, module);
  ASSERT_EQ(f.frame->unreachable_ranges.size(), 2u);
  EXPECT_EQ(f.frame->unreachable_ranges[0].module, f.fixture.id("a"));
  EXPECT_EQ(f.frame->unreachable_ranges[1].module, f.fixture.id("b"));
  // The first line of b.py takes 9 characters and the second 11, so the third starts at 20 and y
  // at 24 after its indentation. The five characters of "y = 2" end at 29, which leaves out the
  // newline.
  EXPECT_EQ(f.frame->unreachable_ranges[1].start, 24u);
  EXPECT_EQ(f.frame->unreachable_ranges[1].end, 29u);
}

// The names of a range that change the rest of its function cap its finding; names that leave
// the function as it is do not.
TEST(UnreachableFindingTest, CapsWhereTheRangeChangesHowNamesResolve) {
  // Each function holds one unreachable range, and the module ends with another after its raise.
  // They differ in whether deleting the range would alter how the remaining code resolves a name.
  testing::ClassificationFixture f;
  f.load({{"m.py", "def cell():\n    x = 1\n    return locals()\n"
                   "    def force_x_to_be_a_cell():\n        return x\n"
                   "def own_closure():\n    return 1\n    y = 2\n    def g():\n        return y\n"
                   "def unbound():\n    print(z)\n    return\n    z = 1\n"
                   "def rebound(w):\n    print(w)\n    return\n    w = 2\n"
                   "def outer():\n    v = 0\n    def inner(c):\n        if c:\n"
                   "            return\n            nonlocal v\n        v = 1\n    return inner\n"
                   "def plain():\n    return 1\n    print('never')\n"
                   "raise SystemExit\nq = 1\nprint(q)\n"}});
  // The ranges have to be collected first, since the findings are built from what the frame holds.
  collect_unreachable_statements(*f.frame, f.fixture.module("m"));
  std::vector<Finding> findings;
  add_unreachable_code_findings(*f.frame, findings);
  std::vector<std::string> seen;
  for (const Finding &finding : findings) {
    // std::get throws if a finding carries another kind of subject, which fails the test.
    const auto &subject = std::get<StatementRangeSubject>(finding.subject);
    std::string line =
        std::to_string(subject.start_line) + " " + std::string(confidence_json(finding.confidence));
    // A finding without blockers leaves just its start line and confidence, so the "high" rows
    // also assert that nothing capped them.
    for (const Blocker &blocker : finding.detail->blockers)
      line += " | " + blocker.detail;
    seen.push_back(line);
  }
  // The leading number is the source line where the range starts. At 4, x is bound by live code
  // and read by the dead nested function, so deleting that function changes x; at 8, y is bound
  // only inside the range. At 14, the dead assignment alone makes z local, so without it print(z)
  // would look for a global. At 24, the dead nonlocal still makes the live v = 1 bind the variable
  // of outer.
  std::vector<std::string> expected = {
      "4 review | unreachable range holds a nested scope that reads a local of its function, "
      "which makes that local a closure cell",
      "8 high", // y and its reader go together
      "14 review | unreachable range binds a name its function reads elsewhere, which makes "
      "that name local to the whole function",
      "18 high", // the parameter keeps w local
      "24 review | unreachable range holds a global or nonlocal statement, which applies to the "
      "whole function",
      "29 high",
      "31 high", // module code looks names up as it runs
  };
  EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace tarvex
