/*
 * Finds out which encoding a source file claims and returns its text as UTF-8, or an error that
 * names the claim. decode_source drops a byte-order mark, looks for a declaration on the first two
 * lines, normalises the label, and then checks the bytes or converts them. The label is kept as
 * written for messages, while only its normalised form is looked up. Offsets in error details
 * count from after the byte-order mark.
 */
#include "tarvex_python/intake/decode.h"

#include <cstring>

#include "tarvex_python/intake/utf8.h"

namespace tarvex {

std::string SourceDecodeError::message() const {
  switch (kind) {
  case Kind::UnsupportedEncoding:
    return "source declares unsupported encoding `" + label + "`";
  case Kind::BomWithDeclaredEncoding:
    return "UTF-8 BOM cannot be combined with declared encoding `" + label + "`";
  case Kind::Invalid:
    break;
  }
  return "source is not valid " + label + ": " + detail;
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_line_space(char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Lines are cut at "\n" alone, so one from a "\r\n" file still ends in "\r".
std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

// Line 1 lets the search go on to line 2 when it is blank or a comment.
bool allows_second_line(std::string_view line) {
  line = without_cr(line);
  size_t i = 0;
  while (i < line.size() && is_line_space(line[i]))
    ++i;
  return i == line.size() || line[i] == '#';
}

// Lower case and hyphens let encoding_for_label get by with few spellings: "UTF_8" becomes "utf-8"
// and "Latin_1" becomes "latin-1". Hyphens are not added, which is why "utf8" needs an entry of
// its own there.
std::string normalize_label(std::string_view label) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!label.empty() && is_space(label.front()))
    label.remove_prefix(1);
  while (!label.empty() && is_space(label.back()))
    label.remove_suffix(1);
  std::string out(label);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '_')
      c = '-';
  }
  return out;
}

// Returns the size of the input when every byte is ASCII; the caller compares against that.
size_t first_non_ascii(std::string_view bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // The mask tests the top bit of eight bytes at once, whatever the byte order. On a hit, `i`
    // stays at the start of the block and the loop below finds the exact byte: with the first high
    // byte at 10, this loop stops at 8 and the next returns 10. That loop also covers a tail
    // shorter than eight bytes.
    if (word & 0x8080808080808080ULL)
      break;
  }
  for (; i < n; ++i)
    if (p[i] >= 0x80)
      return i;
  return n;
}

std::string hex_byte(unsigned char b) {
  constexpr char digits[] = "0123456789abcdef";
  return {digits[b >> 4], digits[b & 15]};
}

SourceDecodeError invalid(std::string_view label, std::string detail) {
  return SourceDecodeError{SourceDecodeError::Kind::Invalid, std::string(label), std::move(detail)};
}

} // namespace

// For "# -*- coding: utf-8 -*-", "coding" is found at 6, the colon at 12, and the label runs from
// 14 up to the blank at 19. Longer words that end in it, as in "fileencoding=", match as well. The
// result points into the caller's bytes and must not outlive them.
std::optional<std::string_view> find_coding_declaration(std::string_view line) {
  line = without_cr(line);
  size_t i = 0;
  while (i < line.size() && is_line_space(line[i]))
    ++i;
  if (i == line.size() || line[i] != '#')
    return std::nullopt;
  if (line.size() < 6)
    return std::nullopt;
  size_t at = line.find("coding");
  if (at == std::string_view::npos)
    return std::nullopt;
  size_t pos = at + 6;
  if (pos >= line.size() || (line[pos] != ':' && line[pos] != '='))
    return std::nullopt;
  ++pos;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
    ++pos;
  size_t end = pos;
  while (end < line.size() && is_label_char(line[end]))
    ++end;
  if (end == pos)
    return std::nullopt;
  return line.substr(pos, end - pos);
}

// Expects a label that has been through normalize_label; "UTF-8" as written would not be found.
std::optional<SourceEncoding> encoding_for_label(std::string_view label) {
  if (label == "utf8" || label == "utf-8" || label == "utf-8-sig")
    return SourceEncoding::Utf8;
  if (label == "ascii" || label == "us-ascii")
    return SourceEncoding::Ascii;
  if (label == "latin1" || label == "latin-1" || label == "iso8859-1" || label == "iso-8859-1")
    return SourceEncoding::Latin1;
  return std::nullopt;
}

std::string decode_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Code points 0x80 to 0xFF take two bytes in UTF-8, the upper two bits in the first and the
      // lower six in the second: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

Result<SourceBuffer, SourceDecodeError> decode_source(SourceBuffer bytes) {
  bool has_bom = bytes.text().starts_with(kBom);
  if (has_bom)
    bytes.drop_prefix(kBom.size());
  std::string_view text = bytes.text();

  size_t first_newline = text.find('\n');
  std::string_view line1 = text.substr(0, first_newline);
  std::optional<std::string_view> line2;
  // Without a newline there is no second line to search; `line1` is then the whole text.
  if (first_newline != std::string_view::npos) {
    std::string_view rest = text.substr(first_newline + 1);
    line2 = rest.substr(0, rest.find('\n'));
  }

  std::optional<std::string_view> declared = find_coding_declaration(line1);
  if (!declared && line2 && allows_second_line(line1))
    declared = find_coding_declaration(*line2);
  std::string_view label = declared ? *declared : std::string_view("utf-8");
  std::string normalized = normalize_label(label);

  std::optional<SourceEncoding> encoding = encoding_for_label(normalized);
  // Tested before the unsupported case, so an unknown label after a byte-order mark is reported as
  // a conflict with the mark. An empty `encoding` also differs from Utf8 and lands here.
  if (has_bom && encoding != SourceEncoding::Utf8)
    return make_error(SourceDecodeError{
        SourceDecodeError::Kind::BomWithDeclaredEncoding, std::string(label), {}});
  if (!encoding)
    return make_error(
        SourceDecodeError{SourceDecodeError::Kind::UnsupportedEncoding, std::string(label), {}});

  switch (*encoding) {
  case SourceEncoding::Utf8:
    if (std::optional<Utf8Fault> fault = find_utf8_fault(text)) {
      std::string at = std::to_string(fault->index);
      // A length of 0 marks a sequence cut off by the end of the text, as opposed to bytes that
      // are wrong in themselves.
      if (fault->length == 0)
        return make_error(invalid(label, "incomplete utf-8 byte sequence from index " + at));
      return make_error(invalid(label, "invalid utf-8 sequence of " +
                                           std::to_string(fault->length) + " bytes from index " +
                                           at));
    }
    return bytes;
  case SourceEncoding::Ascii:
    if (size_t at = first_non_ascii(text); at != text.size())
      return make_error(invalid(label, "non-ASCII byte 0x" +
                                           hex_byte(static_cast<unsigned char>(text[at])) +
                                           " at offset " + std::to_string(at)));
    return bytes;
  case SourceEncoding::Latin1:
    break;
  }

  size_t high = 0;
  // Adds up the top bits, which counts the bytes that will need a second one. With none, the text
  // is already valid UTF-8 and keeps its block.
  for (char ch : text)
    high += static_cast<unsigned char>(ch) >> 7;
  if (high == 0)
    return bytes;
  // The size is exact: the four bytes of "caf\xE9" hold one high byte and need five. The loop
  // below writes without a bounds check, so its test for two-byte output must agree with the count
  // above.
  SourceBuffer out = SourceBuffer::with_size(text.size() + high);
  char *w = out.writable_data();
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      *w++ = ch;
    } else {
      *w++ = static_cast<char>(0xC0 | (b >> 6));
      *w++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

Result<SourceBuffer, SourceDecodeError> decode_source(std::string_view bytes) {
  return decode_source(SourceBuffer::copy_of(bytes));
}

} // namespace tarvex
