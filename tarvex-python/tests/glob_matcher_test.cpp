#include "tarvex_python/intake/glob_matcher.h"

#include <random>
#include <regex>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

struct MatchCase {
  const char *pattern;
  const char *path;
  bool matches;
};

TEST(GlobMatcherTest, MatchesTheWholeRelativePath) {
  const MatchCase cases[] = {
      {"tests", "tests", true},
      {"tests", "src/tests", false},
      {"tests", "tests/x.py", false},
      {"**/tests", "tests", true},
      {"**/tests", "a/b/tests", true},
      {"**/tests", "a/b/tests/x.py", false},
      {"**/tests", "atests", false},
      {"*.py", "a.py", true},
      {"*.py", "pkg/sub/a.py", true}, // "*" crosses "/"
      {"*.py", "a.pyi", false},
      {"src/*", "src/a/b", true},
      {"a?c", "a/c", true}, // so does "?"
      {"a?c", "ac", false},
      {"src/gen", "src/gen", true},
      {"src/gen", "src/generated", false},
      {"src/**", "src/a", true},
      {"src/**", "src/a/b.py", true},
      {"src/**", "src", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "ab", false},
      {"**", "anything/at/all", true},
      {"**", "", true},
      {"**/", "a/b", false},
      {"**/", "a/b/", true},
      {"a**b", "a/x/b", true},
      {"[abc].py", "b.py", true},
      {"[abc].py", "d.py", false},
      {"[!abc].py", "d.py", true},
      {"[^abc].py", "a.py", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[!]]", "a", true},
      {"[?*]", "*", true},
      {"[?*]", "x", false},
      {"*.{py,pyi}", "m.pyi", true},
      {"*.{py,pyi}", "m.pyc", false},
      {"{src,lib}/**/gen", "lib/x/gen", true},
      {"{a,b{c,d}}", "bd", true},
      {"{a,b{c,d}}", "b", false},
      {"x{,y}", "x", true},
      {"{**/tests,docs}", "a/tests", true},
      {"a,b", "a,b", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"Tests", "tests", false},     // case-sensitive
      {"caf?", "caf\xC3\xA9", true}, // "?" is one character, not one byte
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
  };
  for (const MatchCase &c : cases) {
    Result<GlobPattern, GlobError> compiled = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(compiled.ok()) << c.pattern << ": " << compiled.error().description;
    EXPECT_EQ(compiled->matches(c.path), c.matches) << c.pattern << " vs " << c.path;
  }
}

TEST(GlobMatcherTest, PathologicalPatternRunsWithoutBacktracking) {
  // A backtracking matcher needs time exponential in the number of stars here; the automaton
  // needs path length times pattern length steps. The test only has to finish.
  std::string pattern;
  for (int i = 0; i < 40; ++i)
    pattern += "*a";
  pattern += "b";
  Result<GlobPattern, GlobError> compiled = GlobPattern::compile(pattern);
  ASSERT_TRUE(compiled.ok());
  EXPECT_FALSE(compiled->matches(std::string(5000, 'a')));
}

// Patterns of literals, "?", "*", classes and flat choices mean plain regular expressions;
// random ones are checked against the regex library on random paths.
TEST(GlobMatcherTest, AgreesWithRegularExpressionsOnRandomPatterns) {
  std::mt19937 random(12345);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char *atoms[] = {"a", "b", "/", "?", "*", "[ab]", "[!a]", "{a,b/}", "{,ab}"};
  const char *regexes[] = {"a", "b", "/", "[^]", "[^]*", "[ab]", "[^a]", "(?:a|b/)", "(?:|ab)"};
  for (int round = 0; round < 400; ++round) {
    std::string pattern, regex;
    int length = 1 + pick(6);
    for (int i = 0; i < length; ++i) {
      int atom = pick(9);
      // "**" has meanings of its own; keep stars apart.
      if (atom == 4 && !pattern.empty() && pattern.back() == '*')
        atom = 0;
      pattern += atoms[atom];
      regex += regexes[atom];
    }
    Result<GlobPattern, GlobError> compiled = GlobPattern::compile(pattern);
    ASSERT_TRUE(compiled.ok()) << pattern;
    std::regex reference(regex, std::regex::ECMAScript);
    for (int probe = 0; probe < 20; ++probe) {
      std::string path;
      int path_length = pick(7);
      for (int i = 0; i < path_length; ++i)
        path += "ab/c"[pick(4)];
      EXPECT_EQ(compiled->matches(path), std::regex_match(path, reference))
          << pattern << " vs " << path;
    }
  }
}

TEST(GlobMatcherTest, InvalidPatternsAreDescribed) {
  struct ErrorCase {
    const char *pattern;
    const char *description;
  };
  const ErrorCase cases[] = {
      {"[z-a", "unclosed character class; missing ']'"},
      {"[abc", "unclosed character class; missing ']'"},
      {"[z-a]", "invalid character range 'z'-'a' (its start is after its end)"},
      {"{a,b", "unclosed alternative group; missing '}' (write '[{]' for a literal '{')"},
      {"a}", "unopened alternative group; missing '{' (write '[}]' for a literal '}')"},
      {"a\\", "dangling '\\' at the end of the pattern"},
  };
  for (const ErrorCase &c : cases) {
    Result<GlobPattern, GlobError> compiled = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(compiled.ok()) << c.pattern;
    EXPECT_EQ(compiled.error().description, c.description) << c.pattern;
  }
}

// "{" repeated, then "a", then "}" as often: a choice of one branch inside another.
std::string nested_choice(size_t depth) {
  return std::string(depth, '{') + "a" + std::string(depth, '}');
}

// Up to the bound a nested choice compiles and matches; deeper ones, as deep as a hostile
// configuration makes them, are refused with a description instead of running out of stack.
TEST(GlobMatcherTest, NestingOfChoicesIsBounded) {
  struct DepthCase {
    size_t depth;
    bool compiles;
  };
  const DepthCase cases[] = {
      {10, true}, {kMaxGlobNesting, true}, {kMaxGlobNesting + 1, false}, {100000, false}};
  for (const DepthCase &c : cases) {
    Result<GlobPattern, GlobError> compiled = GlobPattern::compile(nested_choice(c.depth));
    ASSERT_EQ(compiled.ok(), c.compiles) << c.depth;
    if (c.compiles) {
      EXPECT_TRUE(compiled->matches("a")) << c.depth;
      EXPECT_FALSE(compiled->matches("b")) << c.depth;
    } else {
      EXPECT_EQ(compiled.error().description, "alternative groups nested deeper than 256 levels")
          << c.depth;
    }
  }
  // Closed groups do not count towards the depth of the ones after them.
  std::string siblings;
  for (int i = 0; i < 1000; ++i)
    siblings += "{a,b}";
  EXPECT_TRUE(GlobPattern::compile(siblings).ok());
}

TEST(GlobSetTest, RefusesWhenAnyPatternMatches) {
  std::vector<GlobPattern> patterns;
  for (const char *text : {"docs", "**/gen"})
    patterns.push_back(std::move(GlobPattern::compile(text).value()));
  GlobSet set(std::move(patterns));
  EXPECT_TRUE(set.matches_any("docs"));
  EXPECT_TRUE(set.matches_any("src/gen"));
  EXPECT_FALSE(set.matches_any("src/docs"));
  EXPECT_TRUE(GlobSet().empty());
}

} // namespace
} // namespace tarvex
