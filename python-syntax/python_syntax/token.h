// The tokens of Python source. A token is a kind and a byte range; its text is the source's.
#pragma once

#include <cstdint>
#include <string_view>

namespace pysyntax {

enum class TokenKind : uint8_t {
  EndMarker,
  Newline,
  Indent,
  Dedent,
  Name,
  Number,
  String,        // a whole plain string or bytes literal, prefix and quotes included
  FStringStart,  // prefix and opening quote of an f-string or t-string
  FStringMiddle, // literal text inside an f-string or t-string (may be empty)
  FStringEnd,    // its closing quote
  Error,         // a character that starts no token

  // Keywords (soft keywords are Names).
  KwFalse,
  KwNone,
  KwTrue,
  KwAnd,
  KwAs,
  KwAssert,
  KwAsync,
  KwAwait,
  KwBreak,
  KwClass,
  KwContinue,
  KwDef,
  KwDel,
  KwElif,
  KwElse,
  KwExcept,
  KwFinally,
  KwFor,
  KwFrom,
  KwGlobal,
  KwIf,
  KwImport,
  KwIn,
  KwIs,
  KwLambda,
  KwNonlocal,
  KwNot,
  KwOr,
  KwPass,
  KwRaise,
  KwReturn,
  KwTry,
  KwWhile,
  KwWith,
  KwYield,

  // Operators and delimiters.
  LPar,
  RPar,
  LSqb,
  RSqb,
  LBrace,
  RBrace,
  Colon,
  Comma,
  Semi,
  Dot,
  Ellipsis,
  Plus,
  Minus,
  Star,
  Slash,
  DoubleSlash,
  Percent,
  DoubleStar,
  At,
  VBar,
  Amper,
  Circumflex,
  Tilde,
  LeftShift,
  RightShift,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  EqEqual,
  NotEqual,
  Arrow,
  Equal,
  PlusEqual,
  MinusEqual,
  StarEqual,
  SlashEqual,
  DoubleSlashEqual,
  PercentEqual,
  DoubleStarEqual,
  AtEqual,
  VBarEqual,
  AmperEqual,
  CircumflexEqual,
  LeftShiftEqual,
  RightShiftEqual,
  ColonEqual,
  Exclamation,
};

// Token flags: for String and FStringStart/Middle the StringFlag bits of the literal; for Name,
// kTokenNonAscii when the identifier needs normalisation; for String also kTokenPlainBody when
// the tokenizer found no backslash or carriage return in the body, which then decodes to itself.
inline constexpr uint8_t kTokenNonAscii = 1;
inline constexpr uint8_t kTokenPlainBody = 64;

// Ten bytes on a two-byte boundary: a huge module has a token per two or three bytes of source,
// and the whole vector lives until its tree is built.
struct __attribute__((packed, aligned(2))) Token {
  TokenKind kind = TokenKind::EndMarker;
  uint8_t flags = 0;
  uint32_t start = 0;
  uint32_t end = 0;

  // String and FStringStart: the bytes before the opening quote, one per prefix letter (each
  // letter sets a flag of its own and none repeats).
  uint32_t prefix_length() const { return kPrefixLetters[flags & 31]; }

private:
  static constexpr uint8_t kPrefixLetters[32] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                                 1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5};
};
static_assert(sizeof(Token) == 10);

inline bool is_keyword(TokenKind k) { return k >= TokenKind::KwFalse && k <= TokenKind::KwYield; }

// How a token kind is written, for messages ("')'", "newline", "name", ...).
std::string_view token_kind_text(TokenKind kind);

} // namespace pysyntax
