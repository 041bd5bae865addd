// Exclude patterns: shell-style globs matched against a whole "/"-separated relative path.
// "?" matches one character and "*" any run of characters, "/" included; "**/" at the start,
// "/**/" inside and "/**" at the end stand for any number of directories; "[...]" is a
// character class ("!" or "^" negates it) and "{a,b}" a choice; "\" escapes the next
// character. Matching is case-sensitive.
//
// A pattern is compiled to a small automaton and run by keeping the set of live states, so
// matching takes time proportional to path length times pattern length whatever the pattern
// (no backtracking blow-up on patterns like "*a*a*a*a*b").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_core/result.h"

namespace tarvex {

// The deepest nesting of "{...}" groups a pattern may have. Compiling a group, and later
// freeing its parsed form, takes one level of recursion per level of nesting, so a bound keeps
// a hostile pattern from exhausting the stack; the TOML reader bounds its own nesting alike.
inline constexpr size_t kMaxGlobNesting = 256;

struct GlobError {
  std::string description;
};

class GlobPattern {
public:
  static Result<GlobPattern, GlobError> compile(std::string_view pattern);

  // Whether the whole of `path` (UTF-8 text) matches.
  bool matches(std::string_view path) const;

  const std::string &text() const { return text_; }

private:
  enum class Op : uint8_t { Char, Any, Class, Split, Match };
  struct State {
    Op op;
    uint32_t out = 0;
    uint32_t out2 = 0;  // Split only
    char32_t value = 0; // Char: the code point; Class: index into classes_
  };
  struct ClassRange {
    char32_t lo, hi;
  };
  struct CharClass {
    bool negated = false;
    std::vector<ClassRange> ranges;
  };

  friend class GlobCompiler;
  bool class_accepts(const CharClass &c, char32_t cp) const;

  std::string text_;
  std::vector<State> states_;
  std::vector<CharClass> classes_;
  uint32_t start_ = 0;
  bool literal_ = false; // the pattern has no special characters: compare the text
};

// Compiled patterns tried together; a path is refused when any of them matches.
class GlobSet {
public:
  GlobSet() = default;
  explicit GlobSet(std::vector<GlobPattern> patterns) : patterns_(std::move(patterns)) {}

  bool empty() const { return patterns_.empty(); }
  size_t size() const { return patterns_.size(); }
  bool matches_any(std::string_view path) const;

private:
  std::vector<GlobPattern> patterns_;
};

} // namespace tarvex
