// The Unicode rules of Python source: identifier characters (XID_Start/XID_Continue), NFKC
// normalisation of identifiers, UTF-8 encoding and character names for "\N{...}" escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pysyntax {

// Whether a UTF-8 word is a Python identifier: XID_Start (or '_') then XID_Continue characters,
// judged on its NFKC form as Python does.
bool is_valid_identifier(std::string_view utf8);

// Appends the NFKC form of a UTF-8 identifier to `out`.
void normalize_identifier(std::string_view utf8, std::string &out);

// Appends a code point as UTF-8; lone surrogates are written in the generalised three-byte form
// so that no value is lost.
void append_utf8(std::string &out, uint32_t code_point);

// The longest Unicode character name or alias (Unicode 15: 88 characters); no longer text is
// looked up.
inline constexpr size_t kLongestCharacterName = 88;

// The code point of a Unicode character name or alias ("LATIN SMALL LETTER A", "LINE FEED",
// "NBSP", in any letter case), or -1. A text that cannot be a name (a character other than a
// letter, a digit, a space or a hyphen, or longer than any name) is turned away before any
// table is read; the others cost one search of a table of names, built on the first call, and
// names that spell their code point ("CJK UNIFIED IDEOGRAPH-4E00") are read back from that code
// point. Unicode's name aliases are looked up after ICU's names, in a table of their own.
int32_t code_point_from_name(std::string_view name);

// Decodes one UTF-8 sequence at `s[i]`, advancing `i`; malformed bytes decode as themselves.
uint32_t decode_utf8(std::string_view s, size_t &i);

} // namespace pysyntax
