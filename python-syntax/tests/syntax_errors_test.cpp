// Syntax errors: each distinct error of a broken file once, at the offending token, with the
// parser back on its feet at the next statement, line or closing bracket.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pysyntax {
namespace {

struct Expected {
  uint32_t start;
  const char *message;
};

struct BrokenCase {
  const char *source;
  std::vector<Expected> errors;
};

std::string describe(const ParsedModule &m) {
  std::string out;
  for (const Diagnostic &d : m.syntax_errors)
    out += "  " + std::to_string(d.range.start) + ".." + std::to_string(d.range.end) + " " +
           d.message + "\n";
  return out;
}

// Every error, in order; a missing one means a wrong recovery point swallowed it, an extra one
// a cascade.
TEST(SyntaxErrors, BrokenSnippetsGiveTheirDistinctErrors) {
  const std::vector<BrokenCase> cases = {
      // Recovery at the closing bracket: the next bracket's error is reported too.
      {"x = [1, 2 3]\ny = (4 5)\n",
       {{10, "Expected ']', found number"}, {20, "Expected ')', found number"}}},
      {"x = (1 2) + [3 4]\n",
       {{7, "Expected ')', found number"}, {15, "Expected ']', found number"}}},
      // An error in an inner bracket is not echoed by the outer one.
      {"f(g(1 2), 3)\n", {{6, "Expected ')', found number"}}},
      {"f(a b c d e)\ng(1 2)\n",
       {{4, "Expected ')', found name"}, {17, "Expected ')', found number"}}},
      // Recovery at the next line.
      {"if x\n    y = 1\nz = 2 +\n",
       {{4, "Expected ':', found newline"}, {22, "Expected an expression"}}},
      {"print 'hello'\nprint x, y\n",
       {{6, "Expected newline, found string"}, {20, "Expected newline, found name"}}},
      {"import\nfrom x import\n",
       {{6, "Expected name, found newline"}, {20, "Expected name, found newline"}}},
      {"for x in range(10) print(x)\nz = 1\n", {{19, "Expected ':', found name"}}},
      // A bracket left open before a statement keyword ends at that line.
      {"x = foo(1, 2\ny = 3\ndef g():\n    return 1\n", {{13, "Expected ')', found name"}}},
      {"x = [\n    1,\n    2,\n\nclass C:\n    pass\n", {{20, "Expected ']', found newline"}}},
      {"def f(x):\n    return [x for x in\n\ndef g():\n    pass\n",
       {{33, "Expected an expression"}}},
      // Without such a keyword the bracket runs on to its partner.
      {"x = (1 +\ny = 2\nz = )\nw = 3\n", {{11, "Expected ')', found '='"}}},
      // Indentation: the stray block is read, its dedent does not end the function early.
      {"def f():\n    x = 1\n        y = 2\n    z = 3\nw = 4 4\n",
       {{27, "Unexpected indentation"}, {49, "Expected newline, found number"}}},
      {"class C:\n    def f(self):\n        pass\n      x = 1\n",
       {{45, "Unindent does not match any outer indentation level"}}},
      {"if True:\n\tx = 1\n        y = 2\n",
       {{16, "Inconsistent use of tabs and spaces in indentation"}}},
      // A clause without its statement: one error, its block is still checked.
      {"else:\n    x = 1\ny = 2 2\n",
       {{0, "Unexpected 'else'"}, {22, "Expected newline, found number"}}},
      {"except E:\n    x = 1 1\n",
       {{0, "Unexpected 'except'"}, {20, "Expected newline, found number"}}},
      {"try:\n    pass\nx = 1\n", {{0, "Expected 'except' or 'finally' block"}}},
      // Targets.
      {"f() = 1\na + 1 += 2\ndel f()\nx = 0777\n",
       {{0, "Invalid assignment target"},
        {8, "Invalid augmented assignment target"},
        {23, "Invalid delete target"},
        {31, "Leading zeros in decimal integer literals are not permitted"}}},
      {"(a, b): int\nfor f() in x: pass\nwith a as 1: pass\n[x for 1 in y]\n",
       {{0, "Invalid annotated assignment target"},
        {16, "Invalid assignment target"},
        {41, "Invalid assignment target"},
        {56, "Invalid assignment target"}}},
      {"x = yield = 1\ndel [a, *b]\n*[1] = x\n",
       {{4, "Invalid assignment target"},
        {22, "Invalid delete target"},
        {28, "Invalid assignment target"}}},
      // Arguments and parameters.
      {"f(a=1, b)\nf(**k, c)\nf(**k, *a)\n",
       {{7, "Positional argument follows keyword argument"},
        {17, "Positional argument follows keyword argument unpacking"},
        {27, "Iterable argument unpacking follows keyword argument unpacking"}}},
      {"f(x for x in y, 1)\nclass C(x for x in y): pass\n",
       {{2, "Generator expression must be parenthesized"},
        {26, "Generator expression must be parenthesized"}}},
      {"def f(a=1, b): pass\ndef g(*): pass\n",
       {{11, "Parameter without a default follows parameter with a default"},
        {26, "Named parameters must follow bare `*`"}}},
      {"def f(/, a): pass\ndef g(**k, a): pass\n",
       {{6, "Expected a parameter before `/`"},
        {29, "Parameters cannot follow the `**` parameter"}}},
      {"x = (*a)\n", {{5, "Cannot use a starred expression here"}}},
      // A generator with a trailing comma is not the sole argument, in a call, a decorator or
      // a class's bases.
      {"f(x for x in y,)\n@g(x for x in y, )\ndef h(): pass\nclass C(x for x in y,): pass\n",
       {{2, "Generator expression must be parenthesized"},
        {20, "Generator expression must be parenthesized"},
        {58, "Generator expression must be parenthesized"}}},
      {"try:\n    pass\nexcept*:\n    pass\ntry:\n    pass\nexcept*\n    pass\n",
       {{21, "Expected one or more exception types"},
        {53, "Expected one or more exception types"}}},
      // Comma lists: an element is required after `import`, `global` and inside brackets
      // before another comma; a trailing comma ends `del` and a bracketed import list.
      {"from x import ()\nimport a,\nglobal a,\nf(a,,b)\ndef f(a,,): pass\nx = [1,,2]\n"
       "del a, b,\nfrom y import (a,)\n",
       {{15, "Expected name, found ')'"},
        {26, "Expected name, found newline"},
        {36, "Expected name, found newline"},
        {41, "Expected an expression"},
        {53, "Expected name, found ','"},
        {69, "Expected an expression"}}},
      // `_` is never bound by a pattern, nor the start of a value or class pattern.
      {"match x:\n    case y as _:\n        pass\n    case [1 as _]:\n        pass\n"
       "    case _.attr:\n        pass\n    case _():\n        pass\n",
       {{23, "Cannot use '_' as a target"},
        {54, "Cannot use '_' as a target"},
        {81, "Expected ':', found '.'"},
        {111, "Expected ':', found '('"}}},
      {"try:\n    pass\nexcept* E:\n    pass\nexcept F:\n    pass\n",
       {{34, "Cannot mix `except` and `except*` in one `try`"}}},
      {"match x:\n    case 1 + 1:\n        pass\n",
       {{22, "Imaginary number required in complex literal"}}},
      // Literals.
      {"x = 0x\ny = 1_\nz = 1abc\n",
       {{4, "Invalid hexadecimal literal"},
        {11, "Invalid decimal literal"},
        {18, "Invalid decimal literal"}}},
      {"x = b'\xc3\xa9'\n", {{4, "Bytes can only contain ASCII literal characters"}}},
      {"'\\x1' + '\\N{nope}'\n",
       {{0, "Truncated `\\xXX` escape"},
        {8, "Unknown Unicode character name in `\\N{...}` escape"}}},
      {"x = 'abc\nt = 2 2\n",
       {{4, "Unterminated string literal"}, {15, "Expected newline, found number"}}},
      // f-strings: the field closes at the f-string's own quote; an open field ends at a
      // statement keyword.
      {"x = f'{a'\ny = 1 1\n",
       {{8, "f-string: expecting '}'"}, {16, "Expected newline, found number"}}},
      {"x = f'{a\ny = 1\nreturn 2\n", {{4, "Unterminated f-string literal"}}},
      {"x = f'{a!z}' + f'{}'\ny = 1 +\n",
       {{9, "f-string: invalid conversion character"},
        {18, "f-string: empty expression not allowed"},
        {28, "Expected an expression"}}},
      // Tokenizer errors.
      {"a = 1 $ 2\nb = 3\n", {{6, "Invalid character"}}},
      {"x = \\", {{4, "Unexpected end of file after line continuation"}}},
      {"x = \\ y\n", {{4, "Unexpected character after line continuation"}}},
      {"x = \\\r\n",
       {{4, "Unexpected end of file after line continuation"}, {7, "Expected an expression"}}},
      {"x = 1 + \\\r\n \t\f\\\n  2\ny = 3\n", {}},
  };
  for (const BrokenCase &c : cases) {
    auto m = parse_module(c.source, 3, 15);
    ASSERT_EQ(m->syntax_errors.size(), c.errors.size()) << c.source << describe(*m);
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(m->syntax_errors[i].message, c.errors[i].message) << c.source;
      EXPECT_EQ(m->syntax_errors[i].range.start, c.errors[i].start) << c.source << describe(*m);
      EXPECT_LE(m->syntax_errors[i].range.start, m->syntax_errors[i].range.end);
      EXPECT_LE(m->syntax_errors[i].range.end, m->range.end);
    }
    EXPECT_TRUE(m->unsupported.empty()) << c.source;
  }
}

TEST(SyntaxErrors, NulByteIsATokenizerError) {
  std::string src("x = 1\0\ny = 2 2\n", 15);
  auto m = parse_module(src, 3, 15);
  ASSERT_EQ(m->syntax_errors.size(), 2u) << describe(*m);
  EXPECT_EQ(m->syntax_errors[0].message, "Source contains a NUL byte");
  EXPECT_EQ(m->syntax_errors[0].range.start, 5u);
  EXPECT_EQ(m->syntax_errors[1].range.start, 13u);
}

TEST(SyntaxErrors, StatementsAfterAnErrorAreStillInTheTree) {
  auto m = parse_module("x = foo(1, 2\ny = 3\ndef g():\n    return 1\nz = 4\n", 3, 15);
  ASSERT_EQ(m->syntax_errors.size(), 1u);
  ASSERT_EQ(m->body.size(), 3u);
  EXPECT_EQ(m->body[1]->kind, NodeKind::FunctionDef);
  EXPECT_EQ(m->text(m->body[2]->range), "z = 4");

  // The stray indented line stays inside the function; `z` too.
  auto f = parse_module("def f():\n    x = 1\n        y = 2\n    z = 3\nw = 4\n", 3, 15);
  ASSERT_EQ(f->body.size(), 2u);
  ASSERT_EQ(f->body[0]->kind, NodeKind::FunctionDef);
  EXPECT_EQ(f->body[0]->as<FunctionDef>()->body.size(), 3u);
}

TEST(SyntaxErrors, CompileTimeErrorsStillParse) {
  // Rejected by CPython's compiler or symbol table, not by its parser.
  const char *cases[] = {
      "f(x=1, x=2)\n",
      "*a = 1\n",
      "a, *b, *c = x\n",
      "__debug__ = 1\n",
      "def f(a, a): pass\n",
      "try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n",
      "x = *a\n",
      "() = 1\n",
      "del ()\n",
      "def f():\n    nonlocal x\n",
      "match x:\n    case [a, a]: pass\n",
      "async def f():\n    [x async for x in y]\n",
  };
  for (const char *src : cases) {
    auto m = parse_module(src, 3, 15);
    EXPECT_TRUE(m->syntax_errors.empty()) << src << describe(*m);
  }
}

TEST(SyntaxErrors, NumbersThatCPythonAccepts) {
  for (const char *src : {"00\n", "0_0\n", "0777.5\n", "0777e1\n", "0777j\n", "1if x else 2\n",
                          "0x_1f\n", "0o17\n", "0b1_0\n", "1_000.000_1e1_0j\n"}) {
    auto m = parse_module(src, 3, 15);
    EXPECT_TRUE(m->syntax_errors.empty()) << src << describe(*m);
  }
  for (const char *src : {"0b2\n", "0o8\n", "1__0\n", "1e\n", "0b\n"}) {
    auto m = parse_module(src, 3, 15);
    EXPECT_EQ(m->syntax_errors.size(), 1u) << src << describe(*m);
  }
}

// Two syntax errors and one construct the target lacks: three entries, the constructs apart.
TEST(SyntaxErrors, ErrorsAndUnsupportedConstructsTogether) {
  auto m = parse_module("def f(:\n    pass\ntype A = int\nx = = 1\n", 3, 10);
  ASSERT_EQ(m->syntax_errors.size(), 2u) << describe(*m);
  EXPECT_EQ(m->syntax_errors[0].message, "Expected name, found ':'");
  EXPECT_EQ(m->syntax_errors[0].range.start, 6u);
  EXPECT_EQ(m->syntax_errors[1].message, "Expected an expression");
  EXPECT_EQ(m->syntax_errors[1].range.start, 34u);
  ASSERT_EQ(m->unsupported.size(), 1u);
  EXPECT_EQ(m->unsupported[0].message,
            "Cannot use `type` alias statement on Python 3.10 (syntax was added in Python 3.12)");
  EXPECT_EQ(m->unsupported[0].range.start, 17u);
}

TEST(SyntaxErrors, SourceOfFourGibibytesIsTooLarge) {
  const uint64_t four_gib = uint64_t(1) << 32;
  if (sizeof(size_t) < 8)
    GTEST_SKIP() << "no 4 GiB sizes on this platform";
  auto too_large = check_source_size(static_cast<size_t>(four_gib));
  ASSERT_TRUE(too_large.has_value());
  EXPECT_EQ(too_large->message, "Source is too large");
  EXPECT_TRUE(check_source_size(static_cast<size_t>(four_gib + 12345)).has_value());
  EXPECT_FALSE(check_source_size(static_cast<size_t>(four_gib - 1)).has_value());
  EXPECT_FALSE(check_source_size(0).has_value());
}

} // namespace
} // namespace pysyntax
