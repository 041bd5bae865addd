/*
 * Feeds generated TOML to check_toml_nesting to pin the 256-level limit from both sides: text past
 * it must give an error with a position, while text within it, or merely resembling nesting, must
 * give nullopt. The failing inputs also go through parse_project_config, which must surface the
 * same error as a Parse failure. Small builders produce the text for both tests.
 */
#include "tarvex_python/intake/toml_nesting.h"

#include <gtest/gtest.h>

#include "tarvex_python/intake/configuration.h"

namespace tarvex {
namespace {

std::string repeated(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i)
    out.append(piece);
  return out;
}

// The forms in which TOML nests tables, each `count` levels deep.
std::string dotted_key(size_t count) { return "x" + repeated(".x", count - 1) + " = 1\n"; }
// Like the other builders that subtract one, this needs a count of at least 1, since 0 would wrap
// round in size_t.
std::string header(size_t count) { return "[t" + repeated(".t", count - 1) + "]\n"; }
std::string array_header(size_t count) { return "[[t" + repeated(".t", count - 1) + "]]\n"; }
std::string inline_tables(size_t count) {
  return "a = " + repeated("{b.c = ", count) + "1" + repeated("}", count) + "\n";
}
std::string arrays(size_t count) {
  return "a = " + repeated("[", count) + repeated("]", count) + "\n";
}

TEST(TomlNestingTest, HostileNestingIsAParseErrorBeforeTheReaderSeesIt) {
  struct Case {
    const char *name;
    std::string text;
    std::string_view at;
  };
  // The columns follow from what each form costs: a key segment or array bracket takes one level,
  // a header segment two, and double brackets one more. The 257th x of a dotted key starts at
  // column 2 * 257 - 1 = 513. Under [tool], two levels plus one for a leave room for 253 arrays,
  // so the 254th bracket, at column 258, is one too many. The byte-order mark takes no column, and
  // the unclosed [tool adds no level.
  const Case cases[] = {
      {"dotted key", dotted_key(100000), "(line 1, column 513)"},
      {"table header", header(100000), "(line 1, column 258)"},
      {"array-of-tables header", array_header(100000), "(line 1, column 257)"},
      {"dotted keys in nested inline tables", inline_tables(100000), "(line 1, column "},
      {"nested arrays", "[tool]\n" + arrays(100000), "(line 2, column 258)"},
      {"dotted key under a deep header", header(100) + dotted_key(100), "(line 2, column 113)"},
      {"after a byte-order mark", "\xEF\xBB\xBF" + dotted_key(100000), "(line 1, column 513)"},
      {"after a line that is not TOML", "[tool\n" + dotted_key(100000), "(line 2, column 513)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> error = check_toml_nesting(c.text);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->substr(0, error->find(" (")),
              "exceeded maximum nesting depth of 256 tables and arrays");
    EXPECT_NE(error->find(c.at), std::string::npos) << *error;

    Result<ProjectConfig, ConfigError> parsed = parse_project_config(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, ConfigError::Kind::Parse);
    EXPECT_EQ(parsed.error().message(), "failed to parse pyproject.toml: " + *error);
  }
}

TEST(TomlNestingTest, NestingUpToTheBoundAndLookalikesInStringsAndCommentsPass) {
  // 128 header segments make exactly 256, as do the key a and 255 brackets. The second [[t]]
  // passes because a new header starts its count afresh. In the multi-line strings, escaped quotes
  // do not close, and a run of five quotes is two of content followed by the closing three.
  const std::string cases[] = {
      dotted_key(256),
      header(128),
      array_header(127) + "[[t]]\n",
      "x = 1\n" + arrays(255),
      "# " + dotted_key(1000),
      "a = \"" + repeated("x.[{", 1000) + "\"\n",
      "a = '" + repeated("x.[{", 1000) + "'\n",
      "a = \"\"\"\n" + header(1000) + "\\\"\\\"\\\" more\n" + dotted_key(1000) + "\"\"\"\"\"\n",
      "a = '''\n" + header(1000) + "'''''\n",
      "\"" + repeated("x.", 1000) + "\" = 1\n",
      "a = [" + repeated("1.5, ", 1000) + "1979-05-27T07:32:00.999Z]\n",
      "a = {b = [1, 2], c = {d = \"}]\"}}\n",
      // Not TOML: left to the reader, which reports its own error.
      "a = \"unterminated\n" + dotted_key(200),
      "= 1\n[tool\nx = {a = \n",
  };
  for (const std::string &text : cases)
    EXPECT_EQ(check_toml_nesting(text), std::nullopt) << text.substr(0, 60);
}

} // namespace
} // namespace tarvex
