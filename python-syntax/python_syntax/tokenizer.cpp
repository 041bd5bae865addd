// Tokenizer. One pass over the text; the only state beyond the position is the indentation
// stack, the bracket depth and a stack of open f-strings and replacement fields.
#include "python_syntax/tokenizer.h"

#include "python_syntax/ast.h"
#include "python_syntax/unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pysyntax {

namespace {

// What the scanning loops stop at, one table lookup per byte.
enum ByteClass : uint8_t {
  kIdentifierByte = 1, // ASCII letter, digit or underscore
  kStringStop = 2,     // may end a plain stretch of a string body: a quote, `\\`, a line end, NUL
  kCommentStop = 4,    // ends a comment: a line end or NUL
};

constexpr std::array<uint8_t, 256> make_byte_classes() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (letter || (c >= '0' && c <= '9'))
      classes[c] |= kIdentifierByte;
    if (c == '\'' || c == '"' || c == '\\' || c == '\n' || c == '\r' || c == 0)
      classes[c] |= kStringStop;
    if (c == '\n' || c == '\r' || c == 0)
      classes[c] |= kCommentStop;
  }
  return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = make_byte_classes();

// What a token's first byte starts, for the main loop's one dispatch.
enum TokenStart : uint8_t {
  kStartsOperator, // an operator, or a byte that is no token
  kStartsName,     // an ASCII letter, '_' or a non-ASCII byte: a name or a prefixed string
  kStartsNumber,
  kStartsDot, // a number when a digit follows, else an operator
  kStartsString,
  kStartsLineEnd,
  kStartsComment,
  kStartsBlank,     // a space, tab or form feed between tokens
  kStartsBackslash, // a line continuation, or a stray backslash
};

constexpr std::array<uint8_t, 256> make_token_starts() {
  std::array<uint8_t, 256> starts{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80)
      starts[c] = kStartsName;
    else if (c >= '0' && c <= '9')
      starts[c] = kStartsNumber;
    else if (c == '.')
      starts[c] = kStartsDot;
    else if (c == '"' || c == '\'')
      starts[c] = kStartsString;
    else if (c == '\n' || c == '\r')
      starts[c] = kStartsLineEnd;
    else if (c == '#')
      starts[c] = kStartsComment;
    else if (c == ' ' || c == '\t' || c == '\f')
      starts[c] = kStartsBlank;
    else if (c == '\\')
      starts[c] = kStartsBackslash;
  }
  return starts;
}
constexpr std::array<uint8_t, 256> kTokenStarts = make_token_starts();

bool is_ascii_ident_char(unsigned char c) { return kByteClasses[c] & kIdentifierByte; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(unsigned char c) { return c >= '0' && c <= '7'; }
bool is_binary_digit(unsigned char c) { return c == '0' || c == '1'; }
bool is_hex_digit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Eight bytes at a time for the long stretches (comments, string bodies, indentation): the
// word at `p`, least significant byte first, as the text's bytes stand.
uint64_t word_at(const char *p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big)
    word = __builtin_bswap64(word);
  return word;
}
constexpr uint64_t every_byte(unsigned char c) { return 0x0101010101010101ull * c; }
// The high bit of each byte of `word` equal to `c`, and possibly of bytes above the lowest such
// byte: the lowest bit set is always that of the first match.
constexpr uint64_t bytes_equal(uint64_t word, unsigned char c) {
  uint64_t x = word ^ every_byte(c);
  return (x - every_byte(1)) & ~x & every_byte(0x80);
}
// The offset in the word of the byte holding the lowest bit set in `matches` (not 0).
uint32_t first_match(uint64_t matches) {
  return static_cast<uint32_t>(__builtin_ctzll(matches)) / 8;
}

// The first offset from `p` holding one of `stops` (repeat one to look for fewer), sought
// sixteen bytes at a time where SSE2 is there and eight at a time otherwise. Near the end of
// the text, with no whole word left, it returns the offset it reached: the caller's byte loop,
// which stops at the same bytes, finishes the search.
[[gnu::always_inline]] inline uint32_t first_stop(const char *text, uint32_t p, uint32_t n,
                                                  const std::array<unsigned char, 5> &stops) {
#if defined(__SSE2__)
  auto every = [](unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); };
  const __m128i s0 = every(stops[0]), s1 = every(stops[1]), s2 = every(stops[2]),
                s3 = every(stops[3]), s4 = every(stops[4]);
  for (; uint64_t(p) + 16 <= n; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + p));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)),
                                  _mm_cmpeq_epi8(v, s4)));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)))
      return p + static_cast<uint32_t>(__builtin_ctz(mask));
  }
#endif
  for (; uint64_t(p) + 8 <= n; p += 8) {
    uint64_t word = word_at(text + p);
    uint64_t hits = 0;
    for (unsigned char c : stops)
      hits |= bytes_equal(word, c);
    if (hits)
      return p + first_match(hits);
  }
  return p;
}

// The keywords, each in the slot of a table of 128 that keyword_slot gives it: no two share one.
struct KeywordSlot {
  char text[8];
  uint8_t size;
  TokenKind kind;
};

constexpr size_t keyword_slot(unsigned char first, unsigned char last, size_t size) {
  return (first + last + 19 * size) & 127;
}

struct KeywordSpelling {
  std::string_view text;
  TokenKind kind;
};

constexpr std::array<KeywordSpelling, 35> kKeywords = {{
    {"as", TokenKind::KwAs},
    {"if", TokenKind::KwIf},
    {"in", TokenKind::KwIn},
    {"is", TokenKind::KwIs},
    {"or", TokenKind::KwOr},
    {"and", TokenKind::KwAnd},
    {"def", TokenKind::KwDef},
    {"del", TokenKind::KwDel},
    {"for", TokenKind::KwFor},
    {"not", TokenKind::KwNot},
    {"try", TokenKind::KwTry},
    {"None", TokenKind::KwNone},
    {"True", TokenKind::KwTrue},
    {"elif", TokenKind::KwElif},
    {"else", TokenKind::KwElse},
    {"from", TokenKind::KwFrom},
    {"pass", TokenKind::KwPass},
    {"with", TokenKind::KwWith},
    {"False", TokenKind::KwFalse},
    {"async", TokenKind::KwAsync},
    {"await", TokenKind::KwAwait},
    {"break", TokenKind::KwBreak},
    {"class", TokenKind::KwClass},
    {"raise", TokenKind::KwRaise},
    {"while", TokenKind::KwWhile},
    {"yield", TokenKind::KwYield},
    {"assert", TokenKind::KwAssert},
    {"except", TokenKind::KwExcept},
    {"global", TokenKind::KwGlobal},
    {"import", TokenKind::KwImport},
    {"lambda", TokenKind::KwLambda},
    {"return", TokenKind::KwReturn},
    {"finally", TokenKind::KwFinally},
    {"continue", TokenKind::KwContinue},
    {"nonlocal", TokenKind::KwNonlocal},
}};

constexpr std::array<KeywordSlot, 128> make_keyword_slots() {
  std::array<KeywordSlot, 128> slots{};
  for (const KeywordSpelling &k : kKeywords) {
    KeywordSlot &slot =
        slots[keyword_slot(static_cast<unsigned char>(k.text.front()),
                           static_cast<unsigned char>(k.text.back()), k.text.size())];
    if (slot.size != 0)
      throw "two keywords share a slot"; // not a constant expression: the build fails
    for (size_t i = 0; i < k.text.size(); ++i)
      slot.text[i] = k.text[i];
    slot.size = static_cast<uint8_t>(k.text.size());
    slot.kind = k.kind;
  }
  return slots;
}
constexpr std::array<KeywordSlot, 128> kKeywordSlots = make_keyword_slots();

// A name's keyword kind, or Name: one slot of the table and one comparison, since nearly every
// name the tokenizer meets asks. Keywords are two to eight bytes long.
[[gnu::always_inline]] inline TokenKind keyword_kind(std::string_view s) {
  size_t n = s.size();
  if (n < 2 || n > 8)
    return TokenKind::Name;
  const char *p = s.data();
  const KeywordSlot &slot = kKeywordSlots[keyword_slot(static_cast<unsigned char>(p[0]),
                                                       static_cast<unsigned char>(p[n - 1]), n)];
  if (slot.size != n)
    return TokenKind::Name;
  bool same;
  if (n >= 4) {
    uint32_t a, b, c, d;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, slot.text, 4);
    std::memcpy(&c, p + n - 4, 4);
    std::memcpy(&d, slot.text + n - 4, 4);
    same = a == b && c == d;
  } else {
    same = p[0] == slot.text[0] && p[1] == slot.text[1] && p[n - 1] == slot.text[n - 1];
  }
  return same ? slot.kind : TokenKind::Name;
}

// The StringFlag bits of a prefix, or -1 when the letters are no string prefix.
int string_prefix_flags(std::string_view p) {
  if (p.size() > 2)
    return -1;
  int flags = 0;
  for (char c : p) {
    int bit;
    switch (c | 0x20) {
    case 'r':
      bit = kStringRaw;
      break;
    case 'b':
      bit = kStringBytes;
      break;
    case 'u':
      bit = kStringU;
      break;
    case 'f':
      bit = kStringF;
      break;
    case 't':
      bit = kStringT;
      break;
    default:
      return -1;
    }
    if (flags & bit)
      return -1;
    flags |= bit;
  }
  if ((flags & kStringU) && flags != kStringU)
    return -1;
  int kinds = ((flags & kStringBytes) != 0) + ((flags & kStringF) != 0) + ((flags & kStringT) != 0);
  if (kinds > 1)
    return -1;
  return flags;
}

// Keywords that can only start a statement, never appear inside an expression. A line inside
// brackets that starts with one means the bracket was left open: the tokenizer closes it there
// so that the rest of the file still parses.
bool starts_statement_only(std::string_view word) {
  switch (word.size()) {
  case 3:
    return word == "def" || word == "del" || word == "try";
  case 4:
    return word == "pass" || word == "elif" || word == "with";
  case 5:
    return word == "class" || word == "while" || word == "break" || word == "raise";
  case 6:
    return word == "return" || word == "import" || word == "global" || word == "assert" ||
           word == "except";
  case 7:
    return word == "finally";
  case 8:
    return word == "continue" || word == "nonlocal";
  default:
    return false;
  }
}

class Tokenizer {
public:
  Tokenizer(std::string_view text, std::vector<Token> &out, std::vector<Diagnostic> &errors)
      : text_(text), n_(static_cast<uint32_t>(text.size())), first_token_(out.size()), out_(out),
        errors_(errors) {
    for (uint32_t i = n_; i > 0; --i) {
      unsigned char c = static_cast<unsigned char>(text[i - 1]);
      if (!is_ascii_ident_char(c) && kTokenStarts[c] != kStartsBlank) {
        unchecked_end_ = i;
        break;
      }
    }
    indents_.reserve(16);
    indents_.push_back(0);
    alt_indents_.reserve(16);
    alt_indents_.push_back(0);
    modes_.reserve(8);
  }

  void start_at(uint32_t begin, int depth) {
    pos_ = begin;
    begin_ = begin;
    depth_ = depth;
    initial_depth_ = depth;
    if (begin != 0)
      at_line_start_ = false;
  }

  ErrorBudget budget() const { return budget_; }

  void run() {
    for (;;) {
      if (look_at_state_) [[unlikely]] {
        if (!modes_.empty() && !modes_.back().in_expression) {
          scan_fstring_text();
          continue;
        }
        if (at_line_start_ && depth_ == 0 && modes_.empty()) {
          if (!indentation())
            break;
        }
        look_at_state_ = at_line_start_ || !modes_.empty();
      }
      if (pos_ >= n_)
        break;
      unsigned char c = at(pos_);
      switch (kTokenStarts[c]) {
      case kStartsName:
        name_or_string(c);
        continue;
      case kStartsNumber:
        number();
        continue;
      case kStartsDot:
        if (is_digit(at(pos_ + 1))) {
          number();
          continue;
        }
        break;
      case kStartsString:
        if (quote_ends_fstring(c)) {
          // `f"{x"`: the quote of a single-quoted f-string inside its field, with no partner
          // on the line, is the f-string's own closing quote.
          error("f-string: expecting '}'", pos_, pos_ + 1);
          unwind_fields();
          continue;
        }
        string(pos_, 0);
        continue;
      case kStartsLineEnd:
        line_end(c);
        continue;
      case kStartsComment:
        pos_ = comment_end(pos_);
        continue;
      case kStartsBlank: {
        // Most runs of blanks between tokens are one space.
        pos_ = after_blanks(pos_ + 1);
        continue;
      }
      case kStartsBackslash:
        if (line_continuation())
          continue;
        break;
      case kStartsOperator:
        break;
      }
      if (simple_op(c))
        continue;
      op();
    }
    finish();
  }

private:
  struct Mode {
    // An f-string whose literal text is being scanned (in_expression false), or a
    // replacement field inside one (is_field).
    bool is_field = false;
    bool in_expression = false; // a field between '{' and ':' or '}'
    bool in_spec = false;       // a field's format spec
    char quote = '"';
    bool triple = false;
    uint8_t flags = 0;
    int field_depth = 0; // bracket depth just inside the field's '{'
    uint32_t start = 0;  // where the f-string starts
  };

  // A line end at pos_ (`c`): the end of a logical line outside brackets, and inside them
  // too when the next line starts a statement (the bracket was left open).
  void line_end(unsigned char c) {
    uint32_t start = pos_;
    pos_ += (c == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
    if (depth_ == 0 && modes_.empty()) {
      if (line_has_tokens_)
        emit(TokenKind::Newline, start, pos_);
      line_has_tokens_ = false;
      at_line_start_ = true;
      look_at_state_ = true;
    } else if (initial_depth_ == 0 && line_starts_statement()) {
      // An unclosed bracket or replacement field: end the logical line here.
      if (!modes_.empty()) {
        error("Unterminated f-string literal", modes_.front().start, start);
        for (const Mode &m : modes_)
          if (!m.is_field)
            emit(TokenKind::FStringEnd, start, start);
        modes_.clear();
      }
      depth_ = 0;
      emit(TokenKind::Newline, start, start);
      line_has_tokens_ = false;
      at_line_start_ = true;
      look_at_state_ = true;
    }
  }

  // Whether the physical line after pos_ (inside brackets) starts with a statement keyword.
  bool line_starts_statement() const {
    const char *text = text_.data();
    uint32_t p = after_blanks(after_spaces(pos_));
    uint32_t b = p;
    if (p < unchecked_end_) {
      while (is_ascii_ident_char(static_cast<unsigned char>(text[p])))
        ++p;
    } else {
      while (p < n_ && is_ascii_ident_char(at(p)))
        ++p;
    }
    if (p < n_ && at(p) >= 0x80)
      return false;
    return starts_statement_only(text_.substr(b, p - b));
  }

  // Whether the quote at pos_, inside a replacement field of a single-quoted f-string with the
  // same quote, has no partner on its line (so it cannot start a nested string).
  bool quote_ends_fstring(unsigned char quote) const {
    if (modes_.empty() || !modes_.back().is_field || modes_.back().triple ||
        static_cast<unsigned char>(modes_.back().quote) != quote)
      return false;
    if (at(pos_ + 1) == quote && at(pos_ + 2) == quote)
      return false;
    for (uint32_t p = pos_ + 1; p < n_; ++p) {
      unsigned char c = at(p);
      if (c == '\\') {
        ++p;
        continue;
      }
      if (c == quote)
        return false;
      if (c == '\n' || c == '\r')
        return true;
    }
    return true;
  }

  // The first offset from `p` on that holds no space, or the end of the text: the run of spaces
  // that indents most lines, eight bytes at a time.
  uint32_t after_spaces(uint32_t p) const {
    const char *text = text_.data();
    for (; uint64_t(p) + 8 <= n_; p += 8) {
      if (uint64_t other = word_at(text + p) ^ every_byte(' '))
        return p + first_match(other); // the lowest bit set is in the first byte not a space
    }
    while (p < n_ && text[p] == ' ')
      ++p;
    return p;
  }

  // The first offset from `p` on that holds no blank (space, tab, form feed), or the end of the
  // text.
  [[gnu::always_inline]] uint32_t after_blanks(uint32_t p) const {
    const char *text = text_.data();
    if (p < unchecked_end_) {
      while (kTokenStarts[static_cast<unsigned char>(text[p])] == kStartsBlank)
        ++p;
      return p;
    }
    while (p < n_ && kTokenStarts[static_cast<unsigned char>(text[p])] == kStartsBlank)
      ++p;
    return p;
  }

  unsigned char at(uint32_t i) const { return i < n_ ? static_cast<unsigned char>(text_[i]) : 0; }

  // Inlined everywhere: it runs once a token, and out of line it costs more than its body.
  [[gnu::always_inline]] void emit(TokenKind kind, uint32_t start, uint32_t end,
                                   uint8_t flags = 0) {
    Token t;
    t.kind = kind;
    t.flags = flags;
    t.start = start;
    t.end = end;
    if (out_.size() == out_.capacity()) [[unlikely]]
      reserve_for_rest();
    // There is room now, which lets push_back drop its own growth path and be inlined.
    if (out_.size() == out_.capacity())
      __builtin_unreachable();
    out_.push_back(t);
    if (kind != TokenKind::Newline && kind != TokenKind::Indent && kind != TokenKind::Dedent)
      line_has_tokens_ = true;
  }

  // Room for the tokens of the rest of the text, projected from the density met so far plus a
  // tenth, and at least a quarter more: a dense text (`a+a+...`, one token per byte) would
  // otherwise end in a vector up to twice its need, each doubling copying all that came before.
  void reserve_for_rest() {
    size_t have = out_.size();
    uint64_t read = pos_ > begin_ ? pos_ - begin_ : 1;
    uint64_t rest = n_ > pos_ ? n_ - pos_ : 0;
    uint64_t more = (have - first_token_) * rest / read;
    more += more / 10 + 64;
    out_.reserve(std::max<size_t>(have + static_cast<size_t>(more), have + have / 4));
  }

  // Out of line, and the message's string made here: a string built at each of the many
  // places that report would swell the main loop, which then inlines less of its hot path.
  [[gnu::cold, gnu::noinline]] void error(const char *message, uint32_t start, uint32_t end) {
    if (budget_.admit(start))
      errors_.push_back({message, {start, end}});
  }

  // An Error token, or the Error token just before extended to `end`. The parser reports
  // nothing at an Error token (its error is the tokenizer's) and takes a run of them as it takes
  // one, so a text of invalid bytes (megabytes of NULs) costs a token per run, not per byte.
  [[gnu::cold, gnu::noinline]] void error_token(uint32_t start, uint32_t end) {
    if (out_.size() > first_token_ && out_.back().kind == TokenKind::Error) {
      out_.back().end = end;
      return;
    }
    emit(TokenKind::Error, start, end);
  }

  // Python source may hold no NUL byte anywhere, in a string or a comment as in code.
  [[gnu::cold, gnu::noinline]] void nul_error(uint32_t at) {
    error("Source contains a NUL byte", at, at + 1);
  }

  // The end of the comment starting at `p`: the next line break or the end of the text.
  uint32_t comment_end(uint32_t p) {
    const char *text = text_.data();
    p = first_stop(text, p, n_, {'\n', '\r', 0, 0, 0});
    for (; p < n_; ++p) {
      unsigned char c = static_cast<unsigned char>(text[p]);
      if (!(kByteClasses[c] & kCommentStop))
        continue;
      if (c != 0)
        break;
      nul_error(p);
    }
    return p;
  }

  // Handles the indentation of a new logical line. Skips blank and comment-only lines. Returns
  // false at the end of the text.
  bool indentation() {
    for (;;) {
      // `col` counts a tab to the next multiple of 8, `alt` as one column: the two must
      // order the lines alike, or the indentation depends on the tab size.
      uint32_t col = 0, alt = 0, cont_col = 0;
      uint32_t line_begin = pos_;
      // Most indentation is spaces alone: count that run in one local loop.
      uint32_t p = after_spaces(pos_);
      col = alt = p - line_begin;
      for (; p < n_; ++p) {
        unsigned char c = at(p);
        if (c == ' ') {
          ++col;
          ++alt;
        } else if (c == '\t') {
          col = (col / 8 + 1) * 8;
          ++alt;
        } else if (c == '\f') {
          col = alt = 0;
        } else if (c == '\\' && (at(p + 1) == '\n' || at(p + 1) == '\r')) {
          // The indentation goes on after a line continuation, but a column reached before
          // the first backslash stands.
          if (cont_col == 0)
            cont_col = col;
          p += at(p + 1) == '\r' && at(p + 2) == '\n' ? 2 : 1;
          if (p + 1 >= n_)
            error("Unexpected end of file after line continuation", p, p);
        } else {
          break;
        }
      }
      if (cont_col != 0)
        col = alt = cont_col;
      if (p >= n_) {
        pos_ = p;
        return false;
      }
      unsigned char c = at(p);
      if (c == '#') {
        p = comment_end(p);
        if (p >= n_) {
          pos_ = p;
          return false;
        }
        c = at(p);
      }
      if (c == '\n' || c == '\r') {
        pos_ = p + ((c == '\r' && at(p + 1) == '\n') ? 2 : 1);
        continue;
      }
      if (c == '\\' && (at(p + 1) == '\n' || at(p + 1) == '\r' || p + 1 >= n_)) {
        // A continuation right after the indentation: the line goes on below.
        pos_ = p;
      }
      pos_ = p;
      at_line_start_ = false;
      if (col > indents_.back()) {
        if (alt <= alt_indents_.back())
          tab_error(line_begin, p);
        indents_.push_back(col);
        alt_indents_.push_back(alt);
        emit(TokenKind::Indent, p, p);
      } else if (col < indents_.back()) {
        while (indents_.size() > 1 && col < indents_.back()) {
          indents_.pop_back();
          alt_indents_.pop_back();
          emit(TokenKind::Dedent, p, p);
        }
        if (col != indents_.back())
          error("Unindent does not match any outer indentation level", p, p);
        else if (alt != alt_indents_.back())
          tab_error(line_begin, p);
      } else if (alt != alt_indents_.back()) {
        tab_error(line_begin, p);
      }
      return true;
    }
  }

  void tab_error(uint32_t start, uint32_t end) {
    if (!tab_error_reported_)
      error("Inconsistent use of tabs and spaces in indentation", start, end);
    tab_error_reported_ = true;
  }

  // A backslash at pos_ that continues the line (or ends the text, an error) is passed over;
  // any other is left to op(), which reports it.
  bool line_continuation() {
    unsigned char d = at(pos_ + 1);
    if (d == '\n' || d == '\r') {
      uint32_t start = pos_;
      pos_ += d == '\r' && at(pos_ + 2) == '\n' ? 3 : 2;
      if (pos_ >= n_)
        error("Unexpected end of file after line continuation", start, start + 1);
      return true;
    }
    if (pos_ + 1 >= n_) {
      error("Unexpected end of file after line continuation", pos_, pos_ + 1);
      ++pos_;
      return true;
    }
    return false;
  }

  // A name or a prefixed string whose first byte `first` (a name start) is at pos_. Inlined in
  // the main loop: it runs for every name.
  [[gnu::always_inline]] void name_or_string(unsigned char first) {
    uint32_t start = pos_;
    bool non_ascii = first >= 0x80;
    // A local position: a store to the member per byte would be kept, as the text's bytes may
    // alias it.
    uint32_t p = pos_ + 1;
    const auto *text = reinterpret_cast<const unsigned char *>(text_.data());
    // The ASCII letters and digits with no bound to check, where a byte that ends the run is
    // known to lie ahead; non-ASCII bytes and the end of the text are left to name_end.
    bool checked = non_ascii || p >= unchecked_end_;
    if (!checked) {
      const unsigned char *q = text + p;
      while (is_ascii_ident_char(*q))
        ++q;
      p = static_cast<uint32_t>(q - text);
      checked = *q >= 0x80;
    }
    if (checked) [[unlikely]]
      p = name_end(p, non_ascii);
    pos_ = p;
    unsigned char q = at(pos_);
    std::string_view word(text_.data() + start, pos_ - start);
    if (!non_ascii && (q == '"' || q == '\'')) {
      int flags = string_prefix_flags(word);
      if (flags >= 0) {
        string(start, static_cast<uint8_t>(flags));
        return;
      }
    }
    if (non_ascii) {
      if (!is_valid_identifier(word)) {
        error("Invalid character in identifier", start, pos_);
        error_token(start, pos_);
        return;
      }
      emit(TokenKind::Name, start, pos_, kTokenNonAscii);
      return;
    }
    emit(keyword_kind(word), start, pos_);
  }

  // Where the name that goes on at `p` ends, each byte checked against the end of the text;
  // sets `non_ascii` when it passes a non-ASCII byte.
  [[gnu::noinline]] uint32_t name_end(uint32_t p, bool &non_ascii) const {
    const char *text = text_.data();
    while (p < n_) {
      unsigned char c = static_cast<unsigned char>(text[p]);
      if (is_ascii_ident_char(c)) {
        ++p;
      } else if (c >= 0x80) {
        non_ascii = true;
        ++p;
      } else {
        break;
      }
    }
    return p;
  }

  // The first offset from `p` on holding the quote, a backslash, a carriage return, NUL or (in
  // a string that is not triple-quoted) a line feed, or the end of the text: the string body
  // before it needs no look. A local position, as in name_or_string.
  uint32_t plain_string_end(uint32_t p, unsigned char quote, bool triple) const {
    const char *text = text_.data();
    p = first_stop(text, p, n_,
                   {quote, '\\', '\r', 0, static_cast<unsigned char>(triple ? 0 : '\n')});
    for (; p < n_; ++p) {
      unsigned char c = static_cast<unsigned char>(text[p]);
      if ((kByteClasses[c] & kStringStop) && (c == quote || (c != '"' && c != '\'')) &&
          (c != '\n' || !triple))
        break;
    }
    return p;
  }

  void number() {
    uint32_t start = pos_;
    auto digits = [&](bool (*ok)(unsigned char)) {
      while (pos_ < n_ && (ok(at(pos_)) || (at(pos_) == '_' && ok(at(pos_ + 1)))))
        ++pos_;
    };
    unsigned char c = at(pos_);
    unsigned char x = at(pos_ + 1) | 0x20;
    const char *kind = "Invalid decimal literal";
    bool bad = false;
    if (c == '0' && (x == 'x' || x == 'o' || x == 'b')) {
      kind = x == 'x'   ? "Invalid hexadecimal literal"
             : x == 'o' ? "Invalid octal literal"
                        : "Invalid binary literal";
      pos_ += 2;
      if (at(pos_) == '_')
        ++pos_;
      uint32_t first = pos_;
      digits(x == 'x' ? is_hex_digit : x == 'o' ? is_octal_digit : is_binary_digit);
      bad = pos_ == first;
      // A digit of a larger base right after the literal belongs to no token.
      bad = bad || (x != 'x' && is_digit(at(pos_)));
    } else {
      uint32_t int_start = pos_;
      digits(is_digit);
      uint32_t int_end = pos_;
      bool is_float = false;
      if (at(pos_) == '.') {
        ++pos_;
        digits(is_digit);
        is_float = true;
      }
      if ((at(pos_) | 0x20) == 'e') {
        unsigned char s = at(pos_ + 1);
        if (is_digit(s)) {
          ++pos_;
          digits(is_digit);
          is_float = true;
        } else if ((s == '+' || s == '-') && is_digit(at(pos_ + 2))) {
          pos_ += 2;
          digits(is_digit);
          is_float = true;
        }
      }
      if ((at(pos_) | 0x20) == 'j') {
        ++pos_;
        is_float = true;
      }
      if (!is_float && at(int_start) == '0') {
        for (uint32_t i = int_start; i < int_end; ++i) {
          if (at(i) != '0' && at(i) != '_') {
            error("Leading zeros in decimal integer literals are not permitted", start, pos_);
            emit(TokenKind::Number, start, pos_);
            return;
          }
        }
      }
    }
    // A literal runs into a name (`1abc`, `1_`) unless that name is one of the keywords that
    // CPython lets follow a number directly (`1if x else 2`).
    unsigned char next = at(pos_);
    if (!bad && (is_ascii_ident_char(next) || next >= 0x80)) {
      static constexpr std::string_view kFollowers[] = {"and", "else", "for", "if",
                                                        "in",  "is",   "not", "or"};
      bool keyword = false;
      for (std::string_view w : kFollowers)
        keyword = keyword || text_.substr(pos_, w.size()) == w;
      bad = !keyword;
    }
    if (bad) {
      uint32_t end = pos_;
      while (end < n_ && (is_ascii_ident_char(at(end)) || at(end) >= 0x80))
        ++end;
      error(kind, start, end);
      emit(TokenKind::Number, start, pos_);
      pos_ = end;
      return;
    }
    emit(TokenKind::Number, start, pos_);
  }

  // A string literal starting at `start` whose opening quote is at pos_.
  void string(uint32_t start, uint8_t flags) {
    char quote = static_cast<char>(at(pos_));
    bool triple = at(pos_ + 1) == static_cast<unsigned char>(quote) &&
                  at(pos_ + 2) == static_cast<unsigned char>(quote);
    if (triple)
      flags |= kStringTriple;
    pos_ += triple ? 3 : 1;
    if (flags & (kStringF | kStringT)) {
      emit(TokenKind::FStringStart, start, pos_, flags);
      Mode m;
      m.quote = quote;
      m.triple = triple;
      m.flags = flags;
      m.start = start;
      modes_.push_back(m);
      look_at_state_ = true;
      return;
    }
    bool plain = true, closed = false; // for kTokenPlainBody
    for (;;) {
      pos_ = plain_string_end(pos_, static_cast<unsigned char>(quote), triple);
      if (pos_ >= n_) {
        error(triple ? "Unterminated triple-quoted string literal" : "Unterminated string literal",
              start, pos_);
        break;
      }
      unsigned char c = at(pos_);
      if (c == '\\') {
        plain = false;
        // An escaped NUL is still a NUL: leave it to the next round.
        if (at(pos_ + 1) == 0 && pos_ + 1 < n_)
          ++pos_;
        else
          pos_ += (at(pos_ + 1) == '\r' && at(pos_ + 2) == '\n') ? 3 : 2;
        if (pos_ > n_)
          pos_ = n_;
        continue;
      }
      if (c == 0)
        nul_error(pos_);
      if (c == static_cast<unsigned char>(quote)) {
        if (!triple) {
          ++pos_;
          closed = true;
          break;
        }
        if (at(pos_ + 1) == c && at(pos_ + 2) == c) {
          pos_ += 3;
          closed = true;
          break;
        }
      } else if ((c == '\n' || c == '\r') && !triple) {
        error("Unterminated string literal", start, pos_);
        break;
      }
      plain = plain && c != '\r';
      ++pos_;
    }
    if (flags & kStringBytes) {
      for (uint32_t i = start; i < pos_; ++i) {
        if (at(i) >= 0x80) {
          error("Bytes can only contain ASCII literal characters", start, pos_);
          break;
        }
      }
    }
    emit(TokenKind::String, start, pos_, closed && plain ? flags | kTokenPlainBody : flags);
  }

  // Scans literal text of the innermost f-string (or format spec) up to a
  // replacement field, the end of the format spec or the closing quote.
  void scan_fstring_text() {
    Mode &m = modes_.back();
    uint32_t start = pos_;
    unsigned char quote = static_cast<unsigned char>(m.quote);
    bool raw = m.flags & kStringRaw;
    uint8_t flags = m.flags;
    for (;;) {
      if (pos_ >= n_) {
        if (pos_ > start)
          emit(TokenKind::FStringMiddle, start, pos_, flags);
        error("Unterminated f-string literal", m.start, pos_);
        unwind_fstring();
        return;
      }
      unsigned char c = at(pos_);
      if (c == quote && (!m.triple || (at(pos_ + 1) == quote && at(pos_ + 2) == quote))) {
        if (pos_ > start)
          emit(TokenKind::FStringMiddle, start, pos_, flags);
        if (m.is_field) {
          // The string ends inside a format spec: the field is unclosed.
          error("f-string: expecting '}'", pos_, pos_);
          unwind_fields();
          return;
        }
        uint32_t qlen = m.triple ? 3 : 1;
        emit(TokenKind::FStringEnd, pos_, pos_ + qlen, flags);
        pos_ += qlen;
        modes_.pop_back();
        return;
      }
      if ((c == '\n' || c == '\r') && !m.triple) {
        if (pos_ > start)
          emit(TokenKind::FStringMiddle, start, pos_, flags);
        error("Unterminated f-string literal", m.start, pos_);
        unwind_fstring();
        return;
      }
      if (c == '\\') {
        unsigned char d = at(pos_ + 1);
        if (d == '{' || d == '}' || d == 0) {
          ++pos_;
        } else if (!raw && d == 'N' && at(pos_ + 2) == '{') {
          pos_ += 3;
          while (pos_ < n_ && at(pos_) != '}' && at(pos_) != quote && at(pos_) != '\n' &&
                 at(pos_) != 0)
            ++pos_;
          if (at(pos_) == '}')
            ++pos_;
        } else {
          pos_ += (d == '\r' && at(pos_ + 2) == '\n') ? 3 : 2;
        }
        // A backslash as the last byte of the text must not step past its end.
        if (pos_ > n_)
          pos_ = n_;
        continue;
      }
      if (c == '{') {
        if (at(pos_ + 1) == '{') {
          pos_ += 2;
          continue;
        }
        if (pos_ > start)
          emit(TokenKind::FStringMiddle, start, pos_, flags);
        emit(TokenKind::LBrace, pos_, pos_ + 1);
        ++pos_;
        ++depth_;
        Mode field;
        field.is_field = true;
        field.in_expression = true;
        field.quote = m.quote;
        field.triple = m.triple;
        field.flags = m.flags;
        field.field_depth = depth_;
        field.start = m.start;
        modes_.push_back(field);
        return;
      }
      if (c == '}') {
        if (m.is_field) {
          // The end of a format spec closes its field.
          if (pos_ > start)
            emit(TokenKind::FStringMiddle, start, pos_, flags);
          emit(TokenKind::RBrace, pos_, pos_ + 1);
          ++pos_;
          --depth_;
          modes_.pop_back();
          return;
        }
        if (at(pos_ + 1) == '}') {
          pos_ += 2;
          continue;
        }
        error("f-string: single '}' is not allowed", pos_, pos_ + 1);
        ++pos_;
        continue;
      }
      if (c == 0)
        nul_error(pos_);
      ++pos_;
    }
  }

  // After an unterminated f-string: drop its open fields and the string itself.
  void unwind_fstring() {
    while (!modes_.empty()) {
      bool field = modes_.back().is_field;
      if (field)
        --depth_;
      modes_.pop_back();
      if (!field)
        break;
    }
    emit(TokenKind::FStringEnd, pos_, pos_);
  }

  // Closes the open replacement fields of the innermost f-string, with an empty '}' each so
  // that the parser sees them closed (the tokenizer reported the error).
  void unwind_fields() {
    while (!modes_.empty() && modes_.back().is_field) {
      emit(TokenKind::RBrace, pos_, pos_);
      --depth_;
      modes_.pop_back();
    }
  }

  void open_bracket(TokenKind kind) {
    emit(kind, pos_, pos_ + 1);
    ++pos_;
    ++depth_;
  }

  void close_bracket(TokenKind kind) {
    if (!modes_.empty() && modes_.back().is_field && modes_.back().in_expression &&
        depth_ == modes_.back().field_depth) {
      if (kind == TokenKind::RBrace) {
        // Closes the replacement field.
        emit(kind, pos_, pos_ + 1);
        ++pos_;
        --depth_;
        modes_.pop_back();
        return;
      }
      // A stray ')' or ']' inside a field: keep the field open.
      emit(kind, pos_, pos_ + 1);
      ++pos_;
      return;
    }
    emit(kind, pos_, pos_ + 1);
    ++pos_;
    if (depth_ > 0)
      --depth_;
  }

  // The most frequent operators, which their byte alone decides outside f-strings, without the
  // call to op() (which saves and restores most registers for its rarer cases).
  [[gnu::always_inline]] bool simple_op(unsigned char c) {
    TokenKind kind;
    switch (c) {
    case ',':
      kind = TokenKind::Comma;
      break;
    case '.':
      if (at(pos_ + 1) == '.')
        return false;
      kind = TokenKind::Dot;
      break;
    case '(':
      kind = TokenKind::LPar;
      ++depth_;
      break;
    case ')':
      if (!modes_.empty())
        return false;
      kind = TokenKind::RPar;
      if (depth_ > 0)
        --depth_;
      break;
    default:
      return false;
    }
    emit(kind, pos_, pos_ + 1);
    ++pos_;
    return true;
  }

  void op() {
    uint32_t s = pos_;
    // The operator and the two bytes after it, which decide its length; away from the end of
    // the text they are read without the bounds check.
    unsigned char c, d, e;
    if (uint64_t(s) + 2 < n_) {
      const char *text = text_.data() + s;
      c = static_cast<unsigned char>(text[0]);
      d = static_cast<unsigned char>(text[1]);
      e = static_cast<unsigned char>(text[2]);
    } else {
      c = at(s);
      d = at(s + 1);
      e = at(s + 2);
    }
    // Worked out by the switch and emitted once after it.
    TokenKind kind;
    uint32_t length = 1;
    // The operator, or its augmented form when '=' follows.
    auto or_augmented = [&](TokenKind plain, TokenKind augmented) {
      if (d != '=')
        return plain;
      length = 2;
      return augmented;
    };
    // A doubled operator (`**`, `//`, `<<`, `>>`), augmented when '=' follows it.
    auto doubled = [&](TokenKind twice, TokenKind augmented) {
      length = e == '=' ? 3 : 2;
      return e == '=' ? augmented : twice;
    };
    switch (c) {
    case '(':
      return open_bracket(TokenKind::LPar);
    case '[':
      return open_bracket(TokenKind::LSqb);
    case '{':
      return open_bracket(TokenKind::LBrace);
    case ')':
      return close_bracket(TokenKind::RPar);
    case ']':
      return close_bracket(TokenKind::RSqb);
    case '}':
      return close_bracket(TokenKind::RBrace);
    case ':':
      if (!modes_.empty() && modes_.back().is_field && modes_.back().in_expression &&
          depth_ == modes_.back().field_depth) {
        // The format spec of the field starts here.
        emit(TokenKind::Colon, s, s + 1);
        pos_ = s + 1;
        modes_.back().in_expression = false;
        modes_.back().in_spec = true;
        return;
      }
      kind = or_augmented(TokenKind::Colon, TokenKind::ColonEqual);
      break;
    case ',':
      kind = TokenKind::Comma;
      break;
    case ';':
      kind = TokenKind::Semi;
      break;
    case '.':
      if (d == '.' && e == '.') {
        kind = TokenKind::Ellipsis;
        length = 3;
      } else {
        kind = TokenKind::Dot;
      }
      break;
    case '+':
      kind = or_augmented(TokenKind::Plus, TokenKind::PlusEqual);
      break;
    case '-':
      if (d == '>') {
        kind = TokenKind::Arrow;
        length = 2;
      } else {
        kind = or_augmented(TokenKind::Minus, TokenKind::MinusEqual);
      }
      break;
    case '*':
      kind = d == '*' ? doubled(TokenKind::DoubleStar, TokenKind::DoubleStarEqual)
                      : or_augmented(TokenKind::Star, TokenKind::StarEqual);
      break;
    case '/':
      kind = d == '/' ? doubled(TokenKind::DoubleSlash, TokenKind::DoubleSlashEqual)
                      : or_augmented(TokenKind::Slash, TokenKind::SlashEqual);
      break;
    case '%':
      kind = or_augmented(TokenKind::Percent, TokenKind::PercentEqual);
      break;
    case '@':
      kind = or_augmented(TokenKind::At, TokenKind::AtEqual);
      break;
    case '|':
      kind = or_augmented(TokenKind::VBar, TokenKind::VBarEqual);
      break;
    case '&':
      kind = or_augmented(TokenKind::Amper, TokenKind::AmperEqual);
      break;
    case '^':
      kind = or_augmented(TokenKind::Circumflex, TokenKind::CircumflexEqual);
      break;
    case '~':
      kind = TokenKind::Tilde;
      break;
    case '<':
      kind = d == '<' ? doubled(TokenKind::LeftShift, TokenKind::LeftShiftEqual)
                      : or_augmented(TokenKind::Less, TokenKind::LessEqual);
      break;
    case '>':
      kind = d == '>' ? doubled(TokenKind::RightShift, TokenKind::RightShiftEqual)
                      : or_augmented(TokenKind::Greater, TokenKind::GreaterEqual);
      break;
    case '=':
      kind = or_augmented(TokenKind::Equal, TokenKind::EqEqual);
      break;
    case '!':
      kind = or_augmented(TokenKind::Exclamation, TokenKind::NotEqual);
      break;
    default:
      if (c == 0 && pos_ < n_)
        nul_error(s);
      else if (c == '\\')
        error("Unexpected character after line continuation", s, s + 1);
      else
        error("Invalid character", s, s + 1);
      error_token(s, s + 1);
      pos_ = s + 1;
      return;
    }
    emit(kind, s, s + length);
    pos_ = s + length;
  }

  void finish() {
    if (!modes_.empty()) {
      error("Unterminated f-string literal", modes_.front().start, n_);
      modes_.clear();
    }
    if (line_has_tokens_)
      emit(TokenKind::Newline, n_, n_);
    while (indents_.size() > 1) {
      indents_.pop_back();
      emit(TokenKind::Dedent, n_, n_);
    }
    emit(TokenKind::EndMarker, n_, n_);
  }

  std::string_view text_;
  uint32_t n_;
  uint32_t pos_ = 0;
  uint32_t begin_ = 0;
  size_t first_token_; // tokens in the vector before this text's
  int depth_ = 0;
  int initial_depth_ = 0; // a triple-quoted annotation is read inside one implicit bracket
  bool tab_error_reported_ = false;
  bool at_line_start_ = true;
  // Whether the loop must look at the f-string modes and the line start before the next token:
  // set wherever either may come to need it, cleared once neither does.
  bool look_at_state_ = true;
  // One past the last byte that is neither an ASCII identifier byte nor a blank (0 if there is
  // none): a run of either that starts before it ends inside the text, with no bound to check.
  uint32_t unchecked_end_ = 0;
  bool line_has_tokens_ = false;
  std::vector<uint32_t> indents_;
  std::vector<uint32_t> alt_indents_; // the same levels with a tab counted as one column
  std::vector<Mode> modes_;
  std::vector<Token> &out_;
  std::vector<Diagnostic> &errors_;
  ErrorBudget budget_;
};

} // namespace

ErrorBudget tokenize(std::string_view text, std::vector<Token> &tokens,
                     std::vector<Diagnostic> &errors, const TokenizeOptions &options) {
  // One token per two bytes: dense code (a million one-line functions) comes close to it, and
  // a vector that has to grow is copied whole while both copies are held, which for such a
  // module is the peak of parsing. For ordinary code, a token per six bytes, the rest of the
  // reservation is never touched and takes no memory. Up to a bound, which ordinary code of
  // 300 MB does not reach: the reservation is address space all the same, which a limit on it
  // (`ulimit -v`) counts whole, and a text of gigabytes would take tens of gigabytes; past the
  // bound the vector grows once, to what the density of the text read so far projects.
  constexpr size_t kFirstTokens = (size_t(512) << 20) / sizeof(Token);
  tokens.reserve(tokens.size() + std::min((text.size() - options.begin) / 2, kFirstTokens) + 16);
  Tokenizer t(text, tokens, errors);
  t.start_at(options.begin, options.initial_depth);
  t.run();
  return t.budget();
}

std::string_view token_kind_text(TokenKind kind) {
  switch (kind) {
  case TokenKind::EndMarker:
    return "end of file";
  case TokenKind::Newline:
    return "newline";
  case TokenKind::Indent:
    return "indent";
  case TokenKind::Dedent:
    return "dedent";
  case TokenKind::Name:
    return "name";
  case TokenKind::Number:
    return "number";
  case TokenKind::String:
    return "string";
  case TokenKind::FStringStart:
    return "f-string";
  case TokenKind::FStringMiddle:
    return "f-string text";
  case TokenKind::FStringEnd:
    return "end of f-string";
  case TokenKind::Error:
    return "invalid token";
  case TokenKind::KwFalse:
    return "'False'";
  case TokenKind::KwNone:
    return "'None'";
  case TokenKind::KwTrue:
    return "'True'";
  case TokenKind::KwAnd:
    return "'and'";
  case TokenKind::KwAs:
    return "'as'";
  case TokenKind::KwAssert:
    return "'assert'";
  case TokenKind::KwAsync:
    return "'async'";
  case TokenKind::KwAwait:
    return "'await'";
  case TokenKind::KwBreak:
    return "'break'";
  case TokenKind::KwClass:
    return "'class'";
  case TokenKind::KwContinue:
    return "'continue'";
  case TokenKind::KwDef:
    return "'def'";
  case TokenKind::KwDel:
    return "'del'";
  case TokenKind::KwElif:
    return "'elif'";
  case TokenKind::KwElse:
    return "'else'";
  case TokenKind::KwExcept:
    return "'except'";
  case TokenKind::KwFinally:
    return "'finally'";
  case TokenKind::KwFor:
    return "'for'";
  case TokenKind::KwFrom:
    return "'from'";
  case TokenKind::KwGlobal:
    return "'global'";
  case TokenKind::KwIf:
    return "'if'";
  case TokenKind::KwImport:
    return "'import'";
  case TokenKind::KwIn:
    return "'in'";
  case TokenKind::KwIs:
    return "'is'";
  case TokenKind::KwLambda:
    return "'lambda'";
  case TokenKind::KwNonlocal:
    return "'nonlocal'";
  case TokenKind::KwNot:
    return "'not'";
  case TokenKind::KwOr:
    return "'or'";
  case TokenKind::KwPass:
    return "'pass'";
  case TokenKind::KwRaise:
    return "'raise'";
  case TokenKind::KwReturn:
    return "'return'";
  case TokenKind::KwTry:
    return "'try'";
  case TokenKind::KwWhile:
    return "'while'";
  case TokenKind::KwWith:
    return "'with'";
  case TokenKind::KwYield:
    return "'yield'";
  case TokenKind::LPar:
    return "'('";
  case TokenKind::RPar:
    return "')'";
  case TokenKind::LSqb:
    return "'['";
  case TokenKind::RSqb:
    return "']'";
  case TokenKind::LBrace:
    return "'{'";
  case TokenKind::RBrace:
    return "'}'";
  case TokenKind::Colon:
    return "':'";
  case TokenKind::Comma:
    return "','";
  case TokenKind::Semi:
    return "';'";
  case TokenKind::Dot:
    return "'.'";
  case TokenKind::Ellipsis:
    return "'...'";
  case TokenKind::Plus:
    return "'+'";
  case TokenKind::Minus:
    return "'-'";
  case TokenKind::Star:
    return "'*'";
  case TokenKind::Slash:
    return "'/'";
  case TokenKind::DoubleSlash:
    return "'//'";
  case TokenKind::Percent:
    return "'%'";
  case TokenKind::DoubleStar:
    return "'**'";
  case TokenKind::At:
    return "'@'";
  case TokenKind::VBar:
    return "'|'";
  case TokenKind::Amper:
    return "'&'";
  case TokenKind::Circumflex:
    return "'^'";
  case TokenKind::Tilde:
    return "'~'";
  case TokenKind::LeftShift:
    return "'<<'";
  case TokenKind::RightShift:
    return "'>>'";
  case TokenKind::Less:
    return "'<'";
  case TokenKind::Greater:
    return "'>'";
  case TokenKind::LessEqual:
    return "'<='";
  case TokenKind::GreaterEqual:
    return "'>='";
  case TokenKind::EqEqual:
    return "'=='";
  case TokenKind::NotEqual:
    return "'!='";
  case TokenKind::Arrow:
    return "'->'";
  case TokenKind::Equal:
    return "'='";
  case TokenKind::PlusEqual:
    return "'+='";
  case TokenKind::MinusEqual:
    return "'-='";
  case TokenKind::StarEqual:
    return "'*='";
  case TokenKind::SlashEqual:
    return "'/='";
  case TokenKind::DoubleSlashEqual:
    return "'//='";
  case TokenKind::PercentEqual:
    return "'%='";
  case TokenKind::DoubleStarEqual:
    return "'**='";
  case TokenKind::AtEqual:
    return "'@='";
  case TokenKind::VBarEqual:
    return "'|='";
  case TokenKind::AmperEqual:
    return "'&='";
  case TokenKind::CircumflexEqual:
    return "'^='";
  case TokenKind::LeftShiftEqual:
    return "'<<='";
  case TokenKind::RightShiftEqual:
    return "'>>='";
  case TokenKind::ColonEqual:
    return "':='";
  case TokenKind::Exclamation:
    return "'!'";
  }
  return "token";
}

} // namespace pysyntax
