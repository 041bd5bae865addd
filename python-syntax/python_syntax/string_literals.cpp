// String, bytes, f-string and t-string literals, and numbers. Decoded values point into the
// source when a literal needs no decoding, else into the module's arena.
#include "python_syntax/parser_impl.h"
#include "python_syntax/unicode.h"

#include <array>

namespace pysyntax::detail {

namespace {

// Returns the value of one hex digit, or -1 for a byte that is none, so decode can tell a bad
// digit from the digit 0. For 'b' the result is 98 - 97 + 10 = 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The bytes that make a literal's body need decoding: escapes and carriage returns in every
// body, doubled braces too in f-string text. One table lookup per byte of the common plain body.
enum DecodeClass : uint8_t { kNeedsDecoding = 1, kBrace = 2 };

// Runs at compile time. Bytes not named here keep class 0, which no stop mask matches, so they
// pass through decode unchanged.
constexpr std::array<uint8_t, 256> make_decode_classes() {
  std::array<uint8_t, 256> classes{};
  classes['\\'] = classes['\r'] = kNeedsDecoding;
  classes['{'] = classes['}'] = kBrace;
  return classes;
}
constexpr std::array<uint8_t, 256> kDecodeClasses = make_decode_classes();

} // namespace

// Decodes a literal's body: escapes (unless raw), line ends as "\n", and in f-string text the
// doubled braces. A bad escape stops the decoding: it sets `decode_error_` and the value is the
// body as written, since a text with a syntax error yields no tree to read it from.
std::string_view Parser::decode(std::string_view body, uint8_t flags, bool fstring_text) {
  bool raw = flags & kStringRaw;
  bool bytes = flags & kStringBytes;
  bool plain = true;
  // The mask is 1 for an ordinary body and 3 for f-string text, so braces in a plain string count
  // as ordinary bytes.
  uint8_t stops = fstring_text ? kNeedsDecoding | kBrace : kNeedsDecoding;
  // A first pass looks for one byte that needs work. Without one the body itself is returned, a
  // view into the source that costs no copy.
  for (char c : body) {
    if (kDecodeClasses[static_cast<unsigned char>(c)] & stops) {
      plain = false;
      break;
    }
  }
  if (plain)
    return body;
  // The buffer is a member shared by successive calls and cleared on each, so nothing may keep a
  // view of it. The successful result is copied to the arena at the end.
  std::string &out = buffer_;
  out.clear();
  size_t n = body.size();
  for (size_t i = 0; i < n;) {
    // The bytes up to the next one that may need decoding stand for themselves: one append.
    size_t plain_end = i;
    while (plain_end < n && !(kDecodeClasses[static_cast<unsigned char>(body[plain_end])] & stops))
      ++plain_end;
    if (plain_end > i) {
      out.append(body.data() + i, plain_end - i);
      i = plain_end;
      continue;
    }
    char c = body[i];
    // Tested before `raw`, because a raw literal has its line ends normalised too. "\r\n" counts
    // as one line end and gives a single "\n".
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    // A doubled brace gives one: `{{x}}` decodes to `{x}`. A single brace falls through to the
    // next test and is kept as it stands.
    if (fstring_text && (c == '{' || c == '}') && i + 1 < n && body[i + 1] == c) {
      out.push_back(c);
      i += 2;
      continue;
    }
    // Bytes that stand for themselves after all: a lone brace, a backslash in a raw literal, or a
    // backslash with nothing after it. Past this point body[i + 1] exists, which the switch relies
    // on.
    if (c != '\\' || raw || i + 1 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    char d = body[i + 1];
    i += 2;
    switch (d) {
    // A backslash before a line end joins the two lines, so nothing is appended. The '\r' case
    // also skips a following '\n', or that byte would show up in the value.
    case '\n':
      break;
    case '\r':
      if (i < n && body[i] == '\n')
        ++i;
      break;
    case '\\':
    case '\'':
    case '"':
      out.push_back(d);
      break;
    case 'a':
      out.push_back('\a');
      break;
    case 'b':
      out.push_back('\b');
      break;
    case 'f':
      out.push_back('\f');
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 'r':
      out.push_back('\r');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'v':
      out.push_back('\v');
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // `d` is the first octal digit and at most two more follow. `\101` goes 1, 8, 65, which is
      // "A"; in `\1234` the 4 is left over as plain text.
      uint32_t v = uint32_t(d - '0');
      for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k, ++i)
        v = v * 8 + uint32_t(body[i] - '0');
      // Three octal digits reach 511 (`\777`). A bytes literal keeps the low eight bits, here 255,
      // while text takes the number as a code point.
      if (bytes)
        out.push_back(static_cast<char>(v & 0xFF));
      else
        append_utf8(out, v);
      break;
    }
    case 'x': {
      // A position past the body's end counts as a bad digit, so `\x4` at the end fails the same
      // way as `\x4g`.
      int h1 = i < n ? hex_value(body[i]) : -1;
      int h2 = i + 1 < n ? hex_value(body[i + 1]) : -1;
      if (h1 < 0 || h2 < 0) {
        decode_error_ = "Truncated `\\xXX` escape";
        return body;
      }
      i += 2;
      uint32_t v = uint32_t(h1 * 16 + h2);
      // In bytes the number is one byte. In text it is a code point, so `\xe9` becomes the two
      // UTF-8 bytes of U+00E9.
      if (bytes)
        out.push_back(static_cast<char>(v));
      else
        append_utf8(out, v);
      break;
    }
    case 'u':
    case 'U':
    case 'N':
      // These three are no escapes in a bytes literal: the backslash and the letter stay, and
      // whatever follows is copied by later rounds.
      if (bytes) {
        out.push_back('\\');
        out.push_back(d);
        break;
      }
      if (d == 'N') {
        // `i` stands on the expected '{'. For `\N{DASH}` it is 2 and `close` is 7, so the name is
        // the four bytes from 3. A missing brace and an unknown name both end in the error below.
        size_t close = body.find('}', i);
        if (i < n && body[i] == '{' && close != std::string_view::npos) {
          int32_t cp = code_point_from_name(body.substr(i + 1, close - i - 1));
          if (cp >= 0) {
            append_utf8(out, uint32_t(cp));
            i = close + 1;
            break;
          }
        }
        decode_error_ = "Unknown Unicode character name in `\\N{...}` escape";
        return body;
      } else {
        int len = d == 'u' ? 4 : 8;
        uint32_t v = 0;
        // All the digits must fit in the body before one is read. Eight hex digits just fill the
        // 32 bits of `v`, so the sum cannot overflow.
        bool ok = i + len <= n;
        for (int k = 0; ok && k < len; ++k) {
          int h = hex_value(body[i + k]);
          if (h < 0)
            ok = false;
          else
            v = v * 16 + uint32_t(h);
        }
        // Four digits reach 0xFFFF at most, so the upper limit can be broken by `\U` alone, and
        // its message names only that form.
        if (!ok || v > 0x10FFFF) {
          decode_error_ =
              !ok ? (d == 'u' ? "Truncated `\\uXXXX` escape" : "Truncated `\\UXXXXXXXX` escape")
                  : "Illegal Unicode character in `\\U` escape";
          return body;
        }
        i += len;
        append_utf8(out, v);
      }
      break;
    default:
      // An unknown escape keeps its backslash.
      out.push_back('\\');
      out.push_back(d);
      break;
    }
  }
  return arena_.copy_string(out);
}

// Takes one String token to a StringPart. An escape error is reported over the whole literal, and
// parsing goes on with the undecoded body as the value.
StringPart Parser::parse_plain_part() {
  const Token &t = tok();
  StringPart part;
  part.range = {t.start, t.end};
  // The plain-body bit is the tokenizer's hint for the choice made below and no property of the
  // literal, so it is not kept in the tree.
  part.flags = t.flags & ~kTokenPlainBody;
  part.prefix_length = static_cast<uint8_t>(t.prefix_length());
  SourceRange c = part.content();
  // An unterminated literal can be too short to hold a closing quote, which would put the end
  // before the start. Without this the unsigned length below would wrap and take in the rest of
  // the source.
  if (c.end < c.start) // unterminated
    c.end = c.start;
  // decode sets this on failure but does not clear it, so a stale message would be reported
  // against this literal.
  decode_error_ = nullptr;
  std::string_view body = source_.substr(c.start, c.end - c.start);
  part.value = (t.flags & kTokenPlainBody) ? body : decode(body, t.flags, false);
  if (decode_error_)
    literal_error(decode_error_, part.range);
  advance();
  return part;
}

// Fills `el` from a token of literal text. The token carries the flags of its f-string, which is
// how decode learns that the text is raw.
void Parser::parse_fstring_literal(FStringElement &el) {
  const Token &t = tok();
  el.range = {t.start, t.end};
  decode_error_ = nullptr;
  el.value = decode(text_of(t), t.flags, true);
  if (decode_error_)
    literal_error(decode_error_, el.range);
  advance();
}

// Parses one field from its '{' through its '}'. A format spec may hold fields of its own, so this
// calls itself.
FStringElement Parser::parse_interpolation() {
  FStringElement el;
  el.is_interpolation = true;
  el.range.start = tok().start;
  uint32_t after_brace = tok().end;
  DepthScope level(*this);
  // Consumed before the depth check: the caller loops while it sees a '{', and a return that left
  // it there would make no progress.
  advance(); // '{'
  if (!level.ok) {
    el.expression = placeholder();
    return el;
  }
  uint32_t first_token = p_;
  if (at(TokenKind::RBrace) || at(TokenKind::Exclamation) || at(TokenKind::Colon) ||
      at(TokenKind::Equal))
    error_here("f-string: empty expression not allowed");
  // Counts the expressions being parsed, one inside another. While it is above zero, an inner
  // f-string leaves the recorded quote alone and inner fields skip the version check. It is back
  // down before the format spec is read, so fields there get a check of their own.
  ++fstring_fields_;
  el.expression = parse_yield_or_star_expressions();
  --fstring_fields_;
  if (fstring_fields_ == 0)
    check_fstring_field(first_token, p_, {after_brace, tok().start});
  if (at(TokenKind::Equal)) {
    advance();
    // Runs up to the token after '=', so blanks on both sides are kept: `{x = }` gives "x = ".
    el.debug_text = {after_brace, tok().start};
  }
  if (eat(TokenKind::Exclamation)) {
    if (at(TokenKind::Name)) {
      std::string_view conv = text_of(tok());
      if (conv == "r" || conv == "s" || conv == "a")
        el.conversion = conv[0];
      else
        error_here("f-string: invalid conversion character");
      advance();
    } else {
      error_here("f-string: missing conversion character");
    }
  }
  if (eat(TokenKind::Colon)) {
    // Set even when nothing follows the colon, which keeps `{x:}` distinct from `{x}`.
    el.has_format_spec = true;
    // `elements_` is a stack shared by all nesting levels. Each level remembers its mark and takes
    // what lies above it, so an inner field must have taken its own elements before it is pushed
    // here. The spec `>{w}.2f` yields three elements.
    size_t base = elements_.mark();
    for (;;) {
      if (at(TokenKind::FStringMiddle)) {
        FStringElement lit;
        parse_fstring_literal(lit);
        elements_.push(lit);
      } else if (at(TokenKind::LBrace)) {
        elements_.push(parse_interpolation());
      } else {
        break;
      }
      if (statement_failed_)
        break;
    }
    el.format_spec = elements_.take(arena_, base);
  }
  expect(TokenKind::RBrace);
  el.range.end = last_end_;
  return el;
}

// Before Python 3.12 a replacement field could not reuse the f-string's quote (a quote that
// would have ended it: any same quote in a single-quoted f-string, a same triple quote in a
// triple-quoted one), hold a
// backslash or a comment, or break the line of a single-quoted f-string. Checked once, on the
// outermost field, over every token inside it.
void Parser::check_fstring_field(uint32_t first_token, uint32_t end_token, SourceRange expression) {
  bool quote = false, comment = false, line_break = false;
  // The gaps run from the field's '{' to the token after the expression.
  for (uint32_t i = first_token; i <= end_token && i < toks_.size(); ++i) {
    const Token &t = toks_[i];
    if (i < end_token && (t.kind == TokenKind::String || t.kind == TokenKind::FStringStart) &&
        t.start + t.prefix_length() < source_.size() &&
        source_[t.start + t.prefix_length()] == fstring_quote_ &&
        (!fstring_triple_ || (t.flags & kStringTriple)))
      quote = true; // a lone '"' inside '"""...' never ended the string
    if (i > 0) {
      // Comments and line breaks inside a field produce no tokens, so they show up between two of
      // them. A '#' within a string belongs to that token and is not seen here.
      std::string_view gap = source_.substr(toks_[i - 1].end, t.start - toks_[i - 1].end);
      if (gap.find('#') != std::string_view::npos)
        comment = true;
      if (!fstring_triple_ && gap.find_first_of("\n\r") != std::string_view::npos)
        line_break = true;
    }
  }
  // Searches the source text rather than the gaps, so a backslash within a nested string counts
  // too, as in `{'\n'.join(x)}`.
  bool backslash =
      expression.end > expression.start &&
      source_.substr(expression.start, expression.size()).find('\\') != std::string_view::npos;
  if (quote)
    require_version(12, "Cannot reuse the enclosing quote in an f-string replacement field",
                    expression);
  if (backslash)
    require_version(12, "Cannot use a backslash in an f-string replacement field", expression);
  if (comment)
    require_version(12, "Cannot use a comment in an f-string replacement field", expression);
  if (line_break)
    require_version(12, "Cannot break the line in a single-quoted f-string replacement field",
                    expression);
}

StringPart Parser::parse_fstring_part() {
  const Token &t = tok();
  StringPart part;
  // The outermost f-string alone records its quote, since check_fstring_field compares nested
  // strings against it after they have been parsed.
  if (fstring_fields_ == 0) {
    fstring_quote_ = source_[t.start + t.prefix_length()];
    fstring_triple_ = (t.flags & kStringTriple) != 0;
  }
  part.range.start = t.start;
  part.flags = t.flags;
  part.prefix_length = static_cast<uint8_t>(t.prefix_length());
  advance();
  size_t base = elements_.mark();
  for (;;) {
    if (at(TokenKind::FStringMiddle)) {
      FStringElement lit;
      parse_fstring_literal(lit);
      elements_.push(lit);
    } else if (at(TokenKind::LBrace)) {
      elements_.push(parse_interpolation());
    } else if (at(TokenKind::FStringEnd)) {
      advance();
      break;
    } else {
      error_expected("end of f-string");
      // Recovery skips to the f-string's end but not past the end of the line or file, so the
      // statements after it can still be parsed.
      while (!at(TokenKind::FStringEnd) && !at(TokenKind::EndMarker) && !at(TokenKind::Newline))
        advance();
      eat(TokenKind::FStringEnd);
      break;
    }
    // After a failure the loop goes on while the next token is one it can take; otherwise it skips
    // ahead as above.
    if (statement_failed_ && !at(TokenKind::FStringEnd) && !at(TokenKind::FStringMiddle) &&
        !at(TokenKind::LBrace)) {
      while (!at(TokenKind::FStringEnd) && !at(TokenKind::EndMarker) && !at(TokenKind::Newline))
        advance();
      eat(TokenKind::FStringEnd);
      break;
    }
  }
  part.elements = elements_.take(arena_, base);
  part.range.end = last_end_;
  return part;
}

// Joins a run of adjacent literals into one node. One t-string makes it a TemplateStr, else one
// f-string makes it a JoinedStr, else it is a Constant.
Expr *Parser::parse_strings() {
  uint32_t start = tok().start;
  size_t base = parts_.mark();
  bool any_f = false, any_t = false, any_bytes = false, any_text = false;
  while (at(TokenKind::String) || at(TokenKind::FStringStart)) {
    uint8_t flags = tok().flags;
    any_f |= (flags & kStringF) != 0;
    any_t |= (flags & kStringT) != 0;
    if (flags & kStringBytes)
      any_bytes = true;
    else
      any_text = true;
    if (at(TokenKind::String))
      parts_.push(parse_plain_part());
    else
      parts_.push(parse_fstring_part());
  }
  if (any_bytes && any_text)
    error({"Cannot mix bytes and nonbytes literals"}, {start, last_end_});
  size_t count = parts_.count_since(base);
  if (any_t) {
    if (any_f || count != 0) {
      for (size_t i = base; i < base + count; ++i)
        if (!(parts_.at(i).flags & kStringT)) {
          error({"Cannot mix t-string literals with string literals"}, {start, last_end_});
          break;
        }
    }
    require_version(14, "Cannot use t-strings", {start, last_end_});
    TemplateStr *s = finish<TemplateStr>(start);
    s->parts = parts_.take(arena_, base);
    return s;
  }
  if (any_f) {
    JoinedStr *s = finish<JoinedStr>(start);
    s->parts = parts_.take(arena_, base);
    return s;
  }
  Constant *c = finish<Constant>(start);
  c->value_kind = any_bytes ? ConstantKind::Bytes : ConstantKind::Str;
  // A single literal shares its part's value without a copy. Several are joined, so `'ab' 'cd'`
  // gives "abcd", and copied to the arena because `joined` is local.
  if (count == 1) {
    c->value = parts_.at(base).value;
  } else {
    std::string joined;
    for (size_t i = base; i < base + count; ++i)
      joined.append(parts_.at(i).value);
    c->value = arena_.copy_string(joined);
  }
  // Taken last, because the values above are read from the stack.
  c->parts = parts_.take(arena_, base);
  return c;
}

Constant *Parser::parse_number() {
  const Token &t = tok();
  std::string_view text = text_of(t);
  ConstantKind kind = ConstantKind::Int;
  // Setting bit 0x20 lowers an ASCII letter and leaves digits as they are, so `J` and `0X` are
  // recognised too.
  char last = text.back() | 0x20;
  bool hex = text.size() > 1 && text[0] == '0' && ((text[1] | 0x20) == 'x');
  // The order matters: `1e5j` is complex despite its exponent, and in `0x1e` the 'e' is a digit,
  // so the number stays an Int.
  if (last == 'j')
    kind = ConstantKind::Complex;
  else if (!hex && text.find_first_of(".eE") != std::string_view::npos)
    kind = ConstantKind::Float;
  uint32_t start = t.start;
  advance();
  Constant *c = finish<Constant>(start);
  c->value_kind = kind;
  // The value is the number as written, underscores and base prefix included; nothing is converted
  // here.
  c->value = text;
  return c;
}

} // namespace pysyntax::detail
