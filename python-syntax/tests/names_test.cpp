// The identifier table: one id per distinct text, whatever byte two texts differ in.
#include "python_syntax/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pysyntax {
namespace {

// Texts of every length up to past two words, each against the texts that differ from it in
// one byte only, at every offset: the comparison reads a text in overlapping pieces, and a
// byte that no piece covered would merge two names.
TEST(NameTable, TextsThatDifferInAnyOneByteGetTheirOwnIds) {
  std::vector<std::string> texts; // kept alive: the table holds views
  for (size_t length = 1; length <= 20; ++length) {
    std::string base;
    for (size_t i = 0; i < length; ++i)
      base.push_back(static_cast<char>('a' + i % 26));
    texts.push_back(base);
    for (size_t at = 0; at < length; ++at) {
      std::string other = base;
      other[at] = 'Z';
      texts.push_back(other);
    }
  }
  NameTable table;
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(table.intern(texts[i]).value, i) << texts[i];
  EXPECT_EQ(table.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string copy = texts[i]; // the same text at another address
    EXPECT_EQ(table.intern(copy).value, i) << copy;
    EXPECT_EQ(table.find(copy).value().value, i) << copy;
    EXPECT_EQ(table.text(NameId{uint32_t(i)}), texts[i]);
  }
  EXPECT_EQ(table.size(), texts.size());
  EXPECT_FALSE(table.find("").has_value());
  EXPECT_FALSE(table.find("abcdefghijklmnopqrstu").has_value());
}

} // namespace
} // namespace pysyntax
