// Escapes for the control characters of text that the text reports take from the project.
#include "tarvex_cli/text_escape.h"

namespace tarvex {
namespace {

bool is_one_byte_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A C1 control character is U+0080 to U+009F: 0xC2 then 0x80 to 0x9F in UTF-8.
bool is_c1_control_at(std::string_view text, size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hex_digits_at(std::string_view text, size_t at, size_t count) {
  if (text.size() - at < count)
    return false;
  for (size_t i = 0; i < count; ++i)
    if (!is_hex_digit(text[at + i]))
      return false;
  return true;
}

// Whether a backslash at `at` must be doubled: what follows it, as it will be written, begins
// with something a reader would take for an escape.
bool backslash_needs_doubling(std::string_view text, size_t at) {
  size_t next = at + 1;
  if (next == text.size())
    return false;
  unsigned char c = static_cast<unsigned char>(text[next]);
  if (c == '\\' || is_one_byte_control(c) || is_c1_control_at(text, next))
    return true; // written as, or beginning, an escape
  switch (c) {
  case 'n':
  case 'r':
  case 't':
    return true;
  case 'x':
    return hex_digits_at(text, next + 1, 2);
  case 'u':
    return hex_digits_at(text, next + 1, 4);
  default:
    return false;
  }
}

void append_hex(std::string &out, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kDigits[(value >> shift) & 0xF];
}

bool needs_escape(unsigned char c) { return is_one_byte_control(c) || c == '\\' || c == 0xC2; }

} // namespace

void append_escaped_text(std::string &out, std::string_view text) {
  size_t copied = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (!needs_escape(c))
      continue;
    bool c1 = c == 0xC2 && is_c1_control_at(text, at);
    if ((c == 0xC2 && !c1) || (c == '\\' && !backslash_needs_doubling(text, at)))
      continue;
    out.append(text.substr(copied, at - copied));
    if (c1) {
      out += "\\u00";
      append_hex(out, static_cast<unsigned char>(text[at + 1]), 2);
      ++at;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      append_hex(out, c, 2);
    }
    copied = at + 1;
  }
  out.append(text.substr(copied));
}

std::string escaped_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_text(out, text);
  return out;
}

} // namespace tarvex
