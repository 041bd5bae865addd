/*
 * Turns glob text into a small state machine and runs paths through it. GlobPattern::compile gives
 * the text to a GlobCompiler, whose parse must succeed before build runs: parse yields a tree of
 * tokens and stores character classes in the pattern, and build turns the tokens into states that
 * refer to each other by index. GlobPattern::matches then steps a set of live states over the
 * path, one code point at a time. A pattern without special characters skips all this and is
 * compared as text.
 */
#include "tarvex_python/intake/glob_matcher.h"

#include <memory>
#include <optional>
#include <string>

#include "python_syntax/unicode.h"
#include "tarvex_python/intake/utf8.h"

namespace tarvex {
namespace {

// The parsed form of a pattern, before it becomes states.
struct Token;
using Sequence = std::vector<Token>;

struct Token {
  enum class Kind : uint8_t {
    Literal,         // one code point
    AnyChar,         // ?
    AnyRun,          // * (and ** where it is not next to separators)
    MatchAll,        // the whole pattern is **
    RecursivePrefix, // **/ at the start: nothing, or any run ending in /
    RecursiveSuffix, // /** at the end: / then anything
    RecursiveMiddle, // /**/ inside: / alone, or / any run /
    Class,
    Alternatives,
  };
  Token(Kind k) : kind(k) {}

  Kind kind;
  char32_t cp = 0;
  uint32_t class_index = 0;
  std::vector<Sequence> branches;
};

} // namespace

// Views the text and refers to the pattern being filled, so both must stay in place while it
// works. `pos_` is a byte offset; a bare `++pos_` is enough after a peek that saw an ASCII
// character, which is one byte in UTF-8.
class GlobCompiler {
public:
  GlobCompiler(std::string_view text, GlobPattern &out) : text_(text), out_(out) {}

  std::optional<GlobError> parse(Sequence &top) {
    // A stack of open alternative groups; each holds its branches, the last being filled.
    std::vector<std::vector<Sequence>> groups;
    auto current = [&]() -> Sequence & { return groups.empty() ? top : groups.back().back(); };
    char32_t prev = 0;
    bool have_prev = false;
    while (pos_ < text_.size()) {
      char32_t c = next_code_point(text_, pos_);
      switch (c) {
      case '?':
        current().push_back({Token::Kind::AnyChar});
        break;
      case '*':
        parse_star(current(), groups.size(), have_prev ? prev : 0, have_prev);
        break;
      case '[': {
        std::optional<GlobError> error = parse_class(current());
        if (error)
          return error;
        break;
      }
      case '{':
        if (groups.size() == kMaxGlobNesting)
          return GlobError{"alternative groups nested deeper than " +
                           std::to_string(kMaxGlobNesting) + " levels"};
        // A group starts with one empty branch and each comma adds another, so `current()` has a
        // sequence to fill at once. `{a,}` gets the branches `a` and nothing.
        groups.emplace_back().emplace_back();
        break;
      case ',':
        if (groups.empty())
          current().push_back(literal(c));
        else
          groups.back().emplace_back();
        break;
      case '}': {
        if (groups.empty())
          return GlobError{"unopened alternative group; missing '{' (write '[}]' for a literal "
                           "'}')"};
        Token token{Token::Kind::Alternatives};
        // The pop has to come after the branches are moved out and before `current()`, so that the
        // token lands in the enclosing sequence.
        token.branches = std::move(groups.back());
        groups.pop_back();
        current().push_back(std::move(token));
        break;
      }
      case '\\':
        if (pos_ >= text_.size())
          return GlobError{"dangling '\\' at the end of the pattern"};
        current().push_back(literal(next_code_point(text_, pos_)));
        break;
      default:
        current().push_back(literal(c));
        break;
      }
      prev = c;
      have_prev = true;
    }
    if (!groups.empty())
      return GlobError{"unclosed alternative group; missing '}' (write '[{]' for a literal '{')"};
    // "**" by itself matches every path ("**/" still needs a "/" or nothing).
    if (text_ == "**")
      top[0].kind = Token::Kind::MatchAll;
    return std::nullopt;
  }

  void build(const Sequence &top) {
    uint32_t match = add({GlobPattern::Op::Match});
    out_.start_ = compile(top, match);
  }

private:
  static Token literal(char32_t c) {
    Token t{Token::Kind::Literal};
    t.cp = c;
    return t;
  }

  char32_t peek() const {
    if (pos_ >= text_.size())
      return 0;
    size_t p = pos_;
    return next_code_point(text_, p);
  }
  bool at_end() const { return pos_ >= text_.size(); }

  // "**" is special only next to separators, pattern ends or alternative boundaries;
  // elsewhere it means the same as "*", since "*" crosses separators anyway.
  void parse_star(Sequence &seq, size_t depth, char32_t prev, bool have_prev) {
    if (peek() != '*') {
      seq.push_back({Token::Kind::AnyRun});
      return;
    }
    ++pos_;
    bool at_branch_start = seq.empty();
    if (at_branch_start && !(depth > 0 && have_prev && prev != '{' && prev != ',')) {
      if (at_end() || peek() == '/' || (depth > 0 && (peek() == ',' || peek() == '}'))) {
        if (peek() == '/')
          ++pos_;
        seq.push_back({Token::Kind::RecursivePrefix});
      } else {
        seq.push_back({Token::Kind::AnyRun});
      }
      return;
    }
    bool after_separator = have_prev && prev == '/' && !seq.empty() &&
                           seq.back().kind == Token::Kind::Literal && seq.back().cp == '/';
    if (!after_separator) {
      seq.push_back({Token::Kind::AnyRun});
      return;
    }
    if (at_end() || (depth > 0 && (peek() == ',' || peek() == '}'))) {
      seq.back() = {Token::Kind::RecursiveSuffix};
    } else if (peek() == '/') {
      ++pos_;
      seq.back() = {Token::Kind::RecursiveMiddle};
    } else {
      seq.push_back({Token::Kind::AnyRun});
    }
  }

  std::optional<GlobError> parse_class(Sequence &seq) {
    GlobPattern::CharClass cls;
    if (peek() == '!' || peek() == '^') {
      cls.negated = true;
      ++pos_;
    }
    bool first = true;
    bool closed = false;
    // Characters are taken as they stand here, so a backslash does not escape and braces and
    // commas are ordinary. A `]` in first place, also after `!` or `^`, is a member: `[]a]` holds
    // `]` and `a`.
    while (pos_ < text_.size()) {
      char32_t c = next_code_point(text_, pos_);
      if (c == ']' && !first) {
        closed = true;
        break;
      }
      first = false;
      char32_t hi = c;
      // "a-z" is a range; a "-" first or right before "]" is itself.
      if (peek() == '-') {
        size_t save = pos_;
        ++pos_;
        if (pos_ < text_.size() && peek() != ']') {
          hi = next_code_point(text_, pos_);
        } else {
          // Steps back to the `-` so that the next round reads it as a member of its own: `[a-]`
          // holds `a` and `-`.
          pos_ = save;
        }
      }
      cls.ranges.push_back({c, hi});
    }
    if (!closed)
      return GlobError{"unclosed character class; missing ']'"};
    // Ranges are checked once the class is known to be closed, so that an unclosed class is
    // reported as such whatever it holds.
    for (const GlobPattern::ClassRange &range : cls.ranges) {
      if (range.hi < range.lo) {
        std::string message = "invalid character range '";
        pysyntax::append_utf8(message, range.lo);
        message += "'-'";
        pysyntax::append_utf8(message, range.hi);
        message += "' (its start is after its end)";
        return GlobError{std::move(message)};
      }
    }
    Token t{Token::Kind::Class};
    t.class_index = static_cast<uint32_t>(out_.classes_.size());
    out_.classes_.push_back(std::move(cls));
    seq.push_back(std::move(t));
    return std::nullopt;
  }

  uint32_t add(GlobPattern::State state) {
    out_.states_.push_back(state);
    return static_cast<uint32_t>(out_.states_.size() - 1);
  }

  uint32_t add_char(char32_t cp, uint32_t next) {
    GlobPattern::State s{GlobPattern::Op::Char, next};
    s.value = cp;
    return add(s);
  }

  // A loop over any characters, leaving to `next`.
  uint32_t any_run(uint32_t next) {
    // The two states point at each other, so the split is added first and its targets are filled
    // in afterwards, by index because adding a state may reallocate `states_`.
    uint32_t split = add({GlobPattern::Op::Split});
    uint32_t any = add({GlobPattern::Op::Any, split});
    out_.states_[split].out = any;
    out_.states_[split].out2 = next;
    return split;
  }

  uint32_t split(uint32_t a, uint32_t b) {
    GlobPattern::State s{GlobPattern::Op::Split, a};
    s.out2 = b;
    return add(s);
  }

  // States are built from the back, each token leading to the start of the rest.
  uint32_t compile(const Sequence &seq, uint32_t next) {
    // For `ab`, Match is state 0, `b` is state 1 and `a` is state 2, the start. An empty sequence
    // returns `next` unchanged, so an empty branch consumes nothing.
    for (size_t i = seq.size(); i-- > 0;)
      next = compile_token(seq[i], next);
    return next;
  }

  uint32_t compile_token(const Token &token, uint32_t next) {
    using K = Token::Kind;
    switch (token.kind) {
    case K::Literal:
      return add_char(token.cp, next);
    case K::AnyChar:
      return add({GlobPattern::Op::Any, next});
    case K::AnyRun:
    case K::MatchAll:
      return any_run(next);
    case K::RecursivePrefix:
      return split(next, any_run(add_char('/', next)));
    case K::RecursiveSuffix:
      return add_char('/', any_run(next));
    case K::RecursiveMiddle:
      return add_char('/', split(next, any_run(add_char('/', next))));
    case K::Class: {
      GlobPattern::State s{GlobPattern::Op::Class, next};
      s.value = token.class_index;
      return add(s);
    }
    case K::Alternatives: {
      if (token.branches.empty())
        return next;
      // The branches share one `next`, so the rest of the pattern is not copied for each.
      // `{a,b,c}` becomes split(a, split(b, c)).
      uint32_t joined = compile(token.branches.back(), next);
      for (size_t i = token.branches.size() - 1; i-- > 0;)
        joined = split(compile(token.branches[i], next), joined);
      return joined;
    }
    }
    return next;
  }

  std::string_view text_;
  GlobPattern &out_;
  size_t pos_ = 0;
};

Result<GlobPattern, GlobError> GlobPattern::compile(std::string_view pattern) {
  GlobPattern out;
  out.text_ = std::string(pattern);
  // `}` is in the list so that a stray one reaches the parser and is reported. An empty pattern is
  // literal and matches only an empty path.
  if (pattern.find_first_of("?*[]{},\\") == std::string_view::npos) {
    out.literal_ = true;
    return out;
  }
  GlobCompiler compiler(out.text_, out);
  Sequence top;
  if (std::optional<GlobError> error = compiler.parse(top))
    return make_error(std::move(*error));
  compiler.build(top);
  return out;
}

// A negated class accepts whatever lies outside its ranges, `/` included.
bool GlobPattern::class_accepts(const CharClass &c, char32_t cp) const {
  bool in = false;
  for (const ClassRange &r : c.ranges)
    if (cp >= r.lo && cp <= r.hi) {
      in = true;
      break;
    }
  return in != c.negated;
}

bool GlobPattern::matches(std::string_view path) const {
  if (literal_)
    return path == text_;

  // Two lists of live consuming states with a generation mark per state, so each step costs
  // at most the number of states.
  size_t n = states_.size();
  std::vector<uint32_t> current, next, stack;
  current.reserve(n);
  next.reserve(n);
  // A state is seen when its mark equals `generation`, so raising the counter clears all marks at
  // once.
  std::vector<uint32_t> mark(n, 0);
  uint32_t generation = 1;
  bool matched = false;

  // Follows splits without consuming input and collects the states that wait for a character;
  // reaching Match only sets `matched`.
  auto add_closure = [&](uint32_t from, std::vector<uint32_t> &into) {
    stack.push_back(from);
    while (!stack.empty()) {
      uint32_t s = stack.back();
      stack.pop_back();
      if (mark[s] == generation)
        continue;
      mark[s] = generation;
      const State &st = states_[s];
      if (st.op == Op::Split) {
        stack.push_back(st.out2);
        stack.push_back(st.out);
      } else if (st.op == Op::Match) {
        matched = true;
      } else {
        into.push_back(s);
      }
    }
  };

  // Done before any input, so `*` matches an empty path. For `*a` on `ba`, the loop and the `a`
  // state are live from here on; `b` keeps both alive through the loop, and the final `a` also
  // reaches Match.
  add_closure(start_, current);
  size_t pos = 0;
  while (pos < path.size()) {
    // Path is left but no state can consume it, even if the last step reached Match: `?` on `ab`
    // fails here after `a`.
    if (current.empty())
      return false;
    char32_t cp = next_code_point(path, pos);
    ++generation;
    matched = false;
    next.clear();
    for (uint32_t s : current) {
      const State &st = states_[s];
      bool accepts = st.op == Op::Any || (st.op == Op::Char && st.value == cp) ||
                     (st.op == Op::Class && class_accepts(classes_[st.value], cp));
      if (accepts)
        add_closure(st.out, next);
    }
    current.swap(next);
  }
  return matched;
}

// Stops at the first pattern that matches; an empty set matches nothing.
bool GlobSet::matches_any(std::string_view path) const {
  for (const GlobPattern &pattern : patterns_)
    if (pattern.matches(path))
      return true;
  return false;
}

} // namespace tarvex
