// The string-annotation entry: the text between the quotes, with ranges in the file.
#include "test_support.h"

#include <gtest/gtest.h>

namespace pysyntax {
namespace {

// Gives the first string part of the first statement's annotation. Neither cast is checked, so the
// source must open with an annotated assignment whose annotation is a string literal. The
// reference points into the tree of `m`, which must outlive it.
const StringPart &annotation_part(const ParsedModule &m) {
  const auto *ann = m.body[0]->as<AnnAssign>();
  return ann->annotation->as<Constant>()->parts[0];
}

TEST(StringAnnotation, RangesAreOffsetsInTheFile) {
  std::string_view src = "x: \"List[int]\" = []\n";
  auto m = parse_module(src, 3, 15);
  StringAnnotation a = parse_string_annotation(src, annotation_part(*m));
  ASSERT_FALSE(a.error.has_value()) << a.error->message;
  const auto *sub = a.expression->as<Subscript>();
  ASSERT_NE(sub, nullptr);
  // Offsets count from the start of the file: the quote is at 3, so `List` covers 4 to 8 and the
  // closing bracket at 12 ends the subscript at 13.
  EXPECT_EQ(sub->range, (SourceRange{4, 13}));
  EXPECT_EQ(sub->value->range, (SourceRange{4, 8}));
  // The identifier is looked up in the annotation's own tree, not in `m`.
  EXPECT_EQ(a.tree->name(sub->value->as<Name>()->id), "List");
}

TEST(StringAnnotation, TripleQuotedPartIsParsedAsIfParenthesized) {
  std::string_view src = "x: '''\n    int |\n    str\n''' = 1\n";
  auto m = parse_module(src, 3, 15);
  StringAnnotation a = parse_string_annotation(src, annotation_part(*m));
  ASSERT_FALSE(a.error.has_value()) << a.error->message;
  const auto *op = a.expression->as<BinOp>();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->op, BinOperator::BitOr);
  // The operator's range spans the inner line break but leaves out the whitespace next to the
  // quotes.
  EXPECT_EQ(testing::text_of(src, op->range), "int |\n    str");
}

TEST(StringAnnotation, ErrorsPointInsideTheFile) {
  struct Case {
    const char *source;
    uint32_t error_at_least;
  } cases[] = {
      {"x: 'List[int'\n", 4},
      {"x: 'a b'\n", 4},
      {"x: ''\n", 4},
  };
  for (const Case &c : cases) {
    auto m = parse_module(c.source, 3, 15);
    // The module itself parses without errors, since the bad text is just a string there.
    ASSERT_TRUE(m->syntax_errors.empty());
    StringAnnotation a = parse_string_annotation(c.source, annotation_part(*m));
    ASSERT_TRUE(a.error.has_value()) << c.source;
    EXPECT_EQ(a.expression, nullptr);
    EXPECT_GE(a.error->range.start, c.error_at_least) << c.source;
    EXPECT_LE(a.error->range.end, std::string_view(c.source).size()) << c.source;
  }
}

// The first problem in the text, in the order a module parse gives: here the parser's error
// at `,` comes before the tokenizer's at `?`.
TEST(StringAnnotation, ReportsTheFirstErrorInTheText) {
  std::string_view src = "x: 'a +, b ? c'\n";
  auto m = parse_module(src, 3, 15);
  ASSERT_TRUE(m->syntax_errors.empty());
  StringAnnotation a = parse_string_annotation(src, annotation_part(*m));
  ASSERT_TRUE(a.error.has_value());
  auto same_text = parse_module("a +, b ? c\n", 3, 15);
  ASSERT_FALSE(same_text->syntax_errors.empty());
  EXPECT_EQ(a.error->message, same_text->syntax_errors[0].message);
  EXPECT_EQ(a.error->message, "Expected an expression");
  // The comma is at offset 3 in the text, which starts at 4 in the file: 4 + 3 = 7.
  EXPECT_EQ(a.error->range.start, 7u);
}

} // namespace
} // namespace pysyntax
