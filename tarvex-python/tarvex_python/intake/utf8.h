// UTF-8 validation with the position and length of the first fault, and the lossy conversion
// of arbitrary bytes to UTF-8 text (each ill-formed subsequence becomes U+FFFD). Code points are
// encoded with the parser's `pysyntax::append_utf8`, the one encoder of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

struct Utf8Fault {
  size_t index = 0; // byte offset where the ill-formed sequence starts
  // Length of the maximal subpart of the ill-formed subsequence (1 to 3), or 0 when the bytes
  // end inside a sequence that would otherwise be well formed.
  uint8_t length = 0;
};

// The first fault of `bytes`, or nothing when they are valid UTF-8 as a whole.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !find_utf8_fault(bytes); }

// Appends `bytes` to `out`, putting one U+FFFD in place of every maximal ill-formed subpart.
void append_utf8_lossy(std::string &out, std::string_view bytes);

// Decodes the code point at `pos` of valid UTF-8 text and advances `pos` past it.
char32_t next_code_point(std::string_view text, size_t &pos);

} // namespace tarvex
