/*
 * Feeds short Python sources to the parser frontend and checks what comes back: a parse or its
 * diagnostics, and the list of definition sites with their offsets. input_for wraps a source under
 * a fixed module name and path, parse_source or parse_module_definitions runs on it, and the test
 * reads the value or the error. Ranges are half-open offsets into that same source, so the
 * definition-site tests get expected positions by searching the text. The last test calls
 * find_definition_keyword directly, with offsets worked out by hand.
 */
#include "tarvex_python/intake/parser_frontend.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

ModuleInput input_for(std::string_view source, PythonVersion target = kDefaultTargetPython) {
  return ModuleInput{"pkg.mod", "pkg/mod.py", source, 0, 0, target};
}

// The end offset is exclusive: {6, 7} yields one character. A start beyond the source makes substr
// throw, while an end beyond it is cut off at the end of the text.
std::string text_at(std::string_view source, SourceRange range) {
  return std::string(source.substr(range.start, range.end - range.start));
}

TEST(ParserFrontendTest, EmptyModuleHasNoStatementsAndNoDefinitions) {
  auto definitions = parse_module_definitions(input_for(""));
  // This has to be an ASSERT, since the lines below read through the result and need it to hold a
  // value.
  ASSERT_TRUE(definitions.ok());
  EXPECT_EQ(definitions->name, "pkg.mod");
  EXPECT_EQ(definitions->path, "pkg/mod.py");
  EXPECT_FALSE(definitions->future_annotations);
  EXPECT_TRUE(definitions->definitions.empty());
}

TEST(ParserFrontendTest, SyntaxErrorsComeBeforeUnsupportedConstructs) {
  // Two broken lines and a `type` alias, which 3.10 does not know.
  auto parsed = parse_source(input_for("def f(:\n    pass\ntype A = int\nx = = 1\n", {3, 10}));
  ASSERT_FALSE(parsed.ok());
  const std::vector<Diagnostic> &diagnostics = parsed.error();
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0].code, "TRVX_P0201");
  EXPECT_EQ(diagnostics[1].code, "TRVX_P0201");
  EXPECT_EQ(diagnostics[2].code, "TRVX_P0202");
  for (const Diagnostic &d : diagnostics) {
    EXPECT_EQ(d.path, "pkg/mod.py");
    EXPECT_TRUE(d.range.has_value());
    EXPECT_EQ(d.severity, Severity::Error);
  }
}

TEST(ParserFrontendTest, TargetVersionDecidesWhatParses) {
  EXPECT_TRUE(parse_source(input_for("match x:\n    case 1:\n        pass\n", {3, 10})).ok());
  auto alias = parse_source(input_for("type A = int\n", {3, 10}));
  ASSERT_FALSE(alias.ok());
  ASSERT_EQ(alias.error().size(), 1u);
  EXPECT_EQ(alias.error()[0].code, "TRVX_P0202");
  // The message has to name the version that brought in the syntax, not the target version 3.10
  // that was asked for.
  EXPECT_NE(alias.error()[0].message.find("3.12"), std::string::npos) << alias.error()[0].message;
  EXPECT_TRUE(parse_source(input_for("type A = int\n", {3, 12})).ok());
}

TEST(ParserFrontendTest, FutureAnnotationsOnlyFromATopLevelAbsoluteImport) {
  struct Case {
    const char *source;
    bool expected;
  };
  // What counts is the imported name, so an `as` alias or a second name beside it still sets the
  // flag. The leading dot makes `.__future__` a module of the package itself, and a plain `import
  // __future__` names no feature.
  const Case cases[] = {
      {"from __future__ import annotations\n", true},
      {"import os\nx = 1\nfrom __future__ import annotations\n", true}, // anywhere at top level
      {"from __future__ import annotations as ann\n", true},
      {"from __future__ import division, annotations\n", true},
      {"if True:\n    from __future__ import annotations\n", false},
      {"from .__future__ import annotations\n", false},
      {"from __future__ import division\n", false},
      {"import __future__\n", false},
  };
  for (const Case &c : cases) {
    auto definitions = parse_module_definitions(input_for(c.source));
    ASSERT_TRUE(definitions.ok()) << c.source;
    EXPECT_EQ(definitions->future_annotations, c.expected) << c.source;
  }
}

TEST(ParserFrontendTest, DefinitionSitesStartAtTheKeyword) {
  std::string_view source = "@decorator\n"
                            "def f(x):\n"
                            "    def inner():\n"
                            "        pass\n"
                            "    return x\n"
                            "async  def spaced(): pass\n"
                            "async def g(): pass\n"
                            "class C[T]:\n"
                            "    def method(self): pass\n"
                            "if True:\n"
                            "    def hidden(): pass\n"
                            "def \\\n"
                            "    later(): pass\n";
  auto definitions = parse_module_definitions(input_for(source));
  ASSERT_TRUE(definitions.ok());
  const auto &sites = definitions->definitions;
  // Five sites from eight definitions: `inner` and `method` are nested in another definition and
  // `hidden` sits under an `if`, so none of the three is listed.
  ASSERT_EQ(sites.size(), 5u);

  EXPECT_EQ(sites[0].name, "f");
  EXPECT_EQ(sites[0].kind, DefinitionKind::Function);
  EXPECT_EQ(sites[0].decorator_count, 1u);
  // The decorator is counted but lies outside the range, which begins at `def` on the second line.
  EXPECT_EQ(text_at(source, sites[0].range).substr(0, 6), "def f(");
  EXPECT_EQ(text_at(source, sites[0].name_range), "f");
  EXPECT_EQ(text_at(source, sites[0].range).back(), 'x'); // ends at the last nested statement

  // "async" and "def" two spaces apart: the keyword is not found, the statement's range stays.
  EXPECT_EQ(sites[1].name, "spaced");
  EXPECT_TRUE(sites[1].is_async);
  EXPECT_EQ(text_at(source, sites[1].range).substr(0, 6), "async ");
  EXPECT_EQ(sites[1].range.start, source.find("async  def"));

  EXPECT_EQ(sites[2].name, "g");
  EXPECT_TRUE(sites[2].is_async);
  EXPECT_EQ(sites[2].range.start, source.find("async def g"));

  EXPECT_EQ(sites[3].name, "C");
  EXPECT_EQ(sites[3].kind, DefinitionKind::Class);
  EXPECT_FALSE(sites[3].is_async);
  EXPECT_EQ(sites[3].type_parameter_count, 1u);
  EXPECT_EQ(sites[3].range.start, source.find("class C"));

  // The name on a later line than "def": the statement's own range.
  EXPECT_EQ(sites[4].name, "later");
  EXPECT_EQ(sites[4].range.start, source.find("def \\"));
}

TEST(ParserFrontendTest, CarriageReturnOnlyFilesKeepRangesInsideTheStatement) {
  // With lone "\r" line endings there is no "\n" before the name at all; the keyword must still
  // be found inside the statement, not in the docstring before it.
  std::string_view source = "\"\"\"class in a docstring\"\"\"\r"
                            "x = 1\r"
                            "class Real:\r"
                            "    pass\r"
                            "def f(): pass\r";
  auto definitions = parse_module_definitions(input_for(source));
  ASSERT_TRUE(definitions.ok());
  ASSERT_EQ(definitions->definitions.size(), 2u);
  // The docstring also contains the word "class", at a lower offset, so a search that ran back
  // past the start of the statement would give a smaller number here.
  EXPECT_EQ(definitions->definitions[0].range.start, source.find("class Real"));
  EXPECT_EQ(definitions->definitions[1].range.start, source.find("def f"));
}

TEST(ParserFrontendTest, DecoratedDefinitionsStartAtTheKeywordWhateverTheLineEnding) {
  // A decorated statement starts at its decorator; the search for the keyword starts on the
  // name's line, which a lone "\r" begins as well as "\n" or "\r\n".
  struct Case {
    std::string_view source;
    std::string_view keyword;
  };
  const Case cases[] = {
      {"@dataclass\rclass C: pass\r", "class C"},
      {"@undef\rdef f(): pass", "def f"},
      {"@a\r@b(1)\rasync def g(): pass\r", "async def g"},
      {"@undef\r\ndef f(): pass\r\n", "def f"},
      {"@undef\ndef f(): pass\n", "def f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    auto definitions = parse_module_definitions(input_for(c.source));
    ASSERT_TRUE(definitions.ok());
    ASSERT_EQ(definitions->definitions.size(), 1u);
    EXPECT_EQ(definitions->definitions[0].range.start, c.source.find(c.keyword));
    // " pass" is five characters long, so the sum is the offset just past the body, with the line
    // ending left out. For "@undef\ndef f(): pass\n" the definition starts at 7, " pass" at 15,
    // and the end is 20.
    EXPECT_EQ(definitions->definitions[0].range.end, c.source.find(" pass") + 5);
  }
}

TEST(ParserFrontendTest, FindDefinitionKeywordFallsBackToTheStatement) {
  // Offsets by hand: `def` takes 0 to 2, the backslash is 3, the newline 4, the space 5 and `f` 6,
  // hence the name range {6, 7}. A backslash and not a space follows `def`, and the name is on the
  // next line, so the result is the whole statement.
  std::string_view source = "def\\\n f(): pass";
  SourceRange statement{0, static_cast<uint32_t>(source.size())};
  SourceRange name{6, 7};
  EXPECT_EQ(find_definition_keyword(source, statement, name, false, false), statement);
  // The statement is 13 characters long with `A` at offset 6. The expected value is in parentheses
  // because the macro would otherwise split its arguments at the comma inside the braces.
  EXPECT_EQ(find_definition_keyword("class A: pass", {0, 13}, {6, 7}, false, false),
            (SourceRange{0, 13}));
}

} // namespace
} // namespace tarvex
