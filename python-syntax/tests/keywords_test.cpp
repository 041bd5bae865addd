// Keywords: the tokenizer tells each of them from every other name.
#include "python_syntax/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pysyntax {
namespace {

TokenKind first_kind(const std::string &text) {
  std::vector<Token> tokens;
  std::vector<Diagnostic> errors;
  tokenize(text, tokens, errors);
  return tokens.empty() ? TokenKind::EndMarker : tokens[0].kind;
}

// Every keyword is its own token, and a name that differs from one in any single byte, in its
// length or in its letter case is a name: a changed middle byte keeps the keyword's slot in
// the lookup table, so only the comparison can turn it away.
TEST(Keywords, EachKeywordAndNoOtherName) {
  const std::vector<std::string> keywords = {
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  for (const std::string &keyword : keywords) {
    TokenKind kind = first_kind(keyword);
    EXPECT_TRUE(is_keyword(kind)) << keyword;
    EXPECT_EQ(token_kind_text(kind), "'" + keyword + "'");
    std::vector<std::string> others = {keyword + "x", keyword.substr(0, keyword.size() - 1),
                                       "_" + keyword};
    std::string recased = keyword;
    recased[0] = static_cast<char>(recased[0] ^ 0x20);
    others.push_back(recased);
    for (size_t i = 1; i + 1 < keyword.size(); ++i) {
      std::string changed = keyword;
      changed[i] = 'Q';
      others.push_back(changed);
    }
    for (const std::string &other : others)
      EXPECT_EQ(first_kind(other), TokenKind::Name) << other;
  }
  for (const char *name : {"x", "self", "print", "abcdefghi", "nonlocals", "continues"})
    EXPECT_EQ(first_kind(name), TokenKind::Name) << name;
}

} // namespace
} // namespace pysyntax
