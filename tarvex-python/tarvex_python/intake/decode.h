// Turns the bytes of a Python source file into the text every later stage works on. A UTF-8
// byte-order mark and a PEP 263 coding declaration are honoured; only UTF-8, ASCII and
// Latin-1 are accepted. Offsets everywhere are offsets into the decoded text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarvex_core/result.h"
#include "tarvex_python/intake/source_buffer.h"

namespace tarvex {

enum class SourceEncoding : uint8_t { Utf8, Ascii, Latin1 };

struct SourceDecodeError {
  enum class Kind : uint8_t { UnsupportedEncoding, BomWithDeclaredEncoding, Invalid };

  Kind kind = Kind::Invalid;
  std::string label;  // as declared in the file, or "utf-8" when none is declared
  std::string detail; // Invalid only: what is wrong and where

  // The message of the file's TRVX_P0101 diagnostic.
  std::string message() const;
};

// The label declared by one line (without its "\n"), as a view into the line, or nothing.
std::optional<std::string_view> find_coding_declaration(std::string_view line);

// The encoding a normalised label names, or nothing.
std::optional<SourceEncoding> encoding_for_label(std::string_view normalized_label);

// Every byte becomes the character of the same code point; cannot fail.
std::string decode_latin1(std::string_view bytes);

// Decodes the bytes of one file. UTF-8 and ASCII text is validated in place and keeps the
// block it came in (a byte-order mark is dropped by offset); Latin-1 text with bytes of 0x80
// or more is converted into a new block.
Result<SourceBuffer, SourceDecodeError> decode_source(SourceBuffer bytes);

// The same for bytes held elsewhere (they are copied once).
Result<SourceBuffer, SourceDecodeError> decode_source(std::string_view bytes);

} // namespace tarvex
