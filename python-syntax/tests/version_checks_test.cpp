// Constructs newer than the target version: recorded apart from syntax errors, with the tree
// still built in full.
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace pysyntax {
namespace {

// One row of the table: source is parsed for Python 3.target_minor, and the messages recorded as
// unsupported must equal this list in text, number and order. An empty list says that the target
// accepts the construct.
struct Case {
  const char *name;
  const char *source;
  int target_minor;
  std::vector<std::string> messages;
};

class VersionCheck : public ::testing::TestWithParam<Case> {};

// Runs once per row of kCases. A row's source must be free of syntax errors, since a version gate
// is recorded on its own list and does not count as one.
TEST_P(VersionCheck, RecordsWhatTheTargetLacks) {
  const Case &c = GetParam();
  auto m = parse_module(c.source, 3, c.target_minor);
  // The streamed operand is evaluated on failure alone, so element 0 is read just when the list
  // has one.
  EXPECT_TRUE(m->syntax_errors.empty()) << m->syntax_errors[0].message;
  std::vector<std::string> got;
  for (const Diagnostic &d : m->unsupported)
    got.push_back(d.message);
  EXPECT_EQ(got, c.messages) << c.source;
  // The same source at the newest target has nothing to report.
  EXPECT_TRUE(parse_module(c.source, 3, 15)->unsupported.empty());
}

// GoogleTest takes these as test name suffixes, so each must be unique in the table and use
// letters, digits or underscores.
std::string case_name(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

// Each row with messages targets a version below the one its message names. Rows with an empty
// list pin the accepted neighbours, such as another quote inside a field at 3.11. A construct used
// twice is reported twice, as the unpacking and lazy import rows show.
const Case kCases[] = {
    {"MatchIsNeverGated", "match x:\n    case 1: pass\n", 10, {}},
    {"TypeAlias",
     "type X = int\n",
     10,
     {"Cannot use `type` alias statement on Python 3.10 (syntax was added in Python 3.12)"}},
    {"ExceptStar",
     "try:\n    pass\nexcept* E:\n    pass\n",
     10,
     {"Cannot use `except*` on Python 3.10 (syntax was added in Python 3.11)"}},
    {"StarredSubscript",
     "x[*a]\n",
     10,
     {"Cannot use a starred expression in a subscript on Python 3.10 (syntax was added in "
      "Python 3.11)"}},
    {"StarredVarargAnnotation",
     "def f(*a: *Ts): pass\n",
     10,
     {"Cannot use a starred annotation for `*args` on Python 3.10 (syntax was added in Python "
      "3.11)"}},
    {"TypeParameterList",
     "def f[T](): pass\n",
     11,
     {"Cannot use a type parameter list on Python 3.11 (syntax was added in Python 3.12)"}},
    {"TypeParameterDefault",
     "class C[T = int]: pass\n",
     12,
     {"Cannot use type parameter defaults on Python 3.12 (syntax was added in Python 3.13)"}},
    {"FStringQuoteReuse",
     "f'{x['k']}'\n",
     11,
     {"Cannot reuse the enclosing quote in an f-string replacement field on Python 3.11 "
      "(syntax was added in Python 3.12)"}},
    {"FStringOtherQuoteIsFine", "f'{x[\"k\"]}' f'''{\"a\"}'''\n", 11, {}},
    {"FStringBackslash",
     "f'{\"\\n\".join(x)}'\n",
     11,
     {"Cannot use a backslash in an f-string replacement field on Python 3.11 (syntax was "
      "added in Python 3.12)"}},
    {"FStringComment",
     "f'''{x # note\n}'''\n",
     11,
     {"Cannot use a comment in an f-string replacement field on Python 3.11 (syntax was added "
      "in Python 3.12)"}},
    {"FStringLineBreak",
     "f'{x\n}'\n",
     11,
     {"Cannot break the line in a single-quoted f-string replacement field on Python 3.11 "
      "(syntax was added in Python 3.12)"}},
    {"TripleQuotedFStringLineBreakIsOld", "f'''{x\n}'''\n", 11, {}},
    {"TemplateString",
     "t'{x}'\n",
     13,
     {"Cannot use t-strings on Python 3.13 (syntax was added in Python 3.14)"}},
    {"ExceptWithoutParentheses",
     "try:\n    pass\nexcept A, B:\n    pass\n",
     13,
     {"Cannot use multiple exception types without parentheses on Python 3.13 (syntax was "
      "added in Python 3.14)"}},
    {"UnpackingInComprehensions",
     "[*a for a in b]\n{**m for m in ms}\n",
     14,
     {"Cannot use unpacking in a comprehension on Python 3.14 (syntax was added in Python 3.15)",
      "Cannot use unpacking in a comprehension on Python 3.14 (syntax was added in Python "
      "3.15)"}},
    {"LazyImport",
     "lazy import a\nlazy from b import c\n",
     14,
     {"Cannot use `lazy` imports on Python 3.14 (syntax was added in Python 3.15)",
      "Cannot use `lazy` imports on Python 3.14 (syntax was added in Python 3.15)"}},
};
// A failing row shows up by name, as in Gated/VersionCheck.RecordsWhatTheTargetLacks/ExceptStar.
INSTANTIATE_TEST_SUITE_P(Gated, VersionCheck, ::testing::ValuesIn(kCases), case_name);

// The unmatched `)` and `]` make the two syntax errors, and the alias on the first line stays the
// sole gated entry.
TEST(VersionCheck, ErrorsAndUnsupportedConstructsAreSeparateLists) {
  auto m = parse_module("type X = int\nx = )\nz = ]\n", 3, 10);
  EXPECT_EQ(m->syntax_errors.size(), 2u);
  ASSERT_EQ(m->unsupported.size(), 1u);
  // `type X = int` is 12 bytes long, so the range covers the whole statement without its newline.
  EXPECT_EQ(m->unsupported[0].range, (SourceRange{0, 12}));
}

TEST(VersionCheck, GatedFileStillYieldsItsTree) {
  std::string_view src = "try:\n    pass\nexcept* E:\n    pass\n";
  auto m = parse_module(src, 3, 10);
  ASSERT_EQ(m->unsupported.size(), 1u);
  // The first two lines take 5 + 9 = 14 bytes and `except*` takes 7, so the range marks the
  // keyword with its star, not the clause.
  EXPECT_EQ(m->unsupported[0].range, (SourceRange{14, 21}));
  ASSERT_EQ(m->body.size(), 1u);
  // The node keeps its star form although the 3.10 target lacks it.
  EXPECT_TRUE(m->body[0]->as<Try>()->is_star);
}

} // namespace
} // namespace pysyntax
