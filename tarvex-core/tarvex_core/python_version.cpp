/*
 * Reads a version text by trimming Unicode white space, lowering ASCII letters, dropping one
 * "python" or "py" prefix and splitting the rest into major and minor. Both parts go through the
 * same 8-bit parser, and only 3.10 to 3.15 come out as a value. A failure carries the trimmed
 * input as it was before lowering.
 */
#include "tarvex_core/python_version.h"

#include <optional>

namespace tarvex {
namespace {

// Length of the Unicode White_Space character at the start of `s`, or 0. The text is UTF-8.
size_t leading_space_length(std::string_view s) {
  if (s.empty())
    return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if ((c >= 9 && c <= 13) || c == 32)
    return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0))
    return 2;
  if (s.size() >= 3) {
    uint32_t cp = 0;
    // Other lead bytes leave cp at 0, which matches none of the code points below.
    if ((c & 0xF0) == 0xE0)
      cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
        cp == 0x202F || cp == 0x205F || cp == 0x3000)
      return 3;
  }
  return 0;
}

// Length of the White_Space character that ends `s`, or 0.
size_t trailing_space_length(std::string_view s) {
  if (s.empty())
    return 0;
  // A match must fill the whole tail: for U+3000 (E3 80 80) the one- and two-byte tails give 0 and
  // the three-byte tail gives 3.
  for (size_t len : {size_t{1}, size_t{2}, size_t{3}}) {
    if (s.size() < len)
      break;
    std::string_view tail = s.substr(s.size() - len);
    if (leading_space_length(tail) == len)
      return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (size_t n = leading_space_length(s))
    s.remove_prefix(n);
  while (size_t n = trailing_space_length(s))
    s.remove_suffix(n);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An unsigned 8-bit decimal: optional "+", one or more digits, at most 255.
std::optional<uint8_t> parse_u8(std::string_view s) {
  if (!s.empty() && s.front() == '+')
    s.remove_prefix(1);
  if (s.empty())
    return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (!is_digit(c))
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value never passes 2559 and long input cannot overflow; leading
    // zeros are accepted.
    if (value > 255)
      return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

} // namespace

std::string PythonVersionParseError::display() const {
  return "invalid Python version `" + text + "`";
}

Result<PythonVersion, PythonVersionParseError> parse_python_version(std::string_view text) {
  std::string_view trimmed = trim(text);
  auto fail = [&] { return make_error(PythonVersionParseError{std::string(trimmed)}); };

  std::string lowered(trimmed);
  for (char &c : lowered)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');

  std::string_view rest = lowered;
  // The longer prefix goes first, or "python3.12" would be left as "thon3.12".
  if (rest.starts_with("python"))
    rest.remove_prefix(6);
  else if (rest.starts_with("py"))
    rest.remove_prefix(2);

  std::string_view major_text, minor_text;
  // Splits at the first dot, so "3.12.1" has the minor text "12.1", which parse_u8 rejects.
  if (size_t dot = rest.find('.'); dot != std::string_view::npos) {
    major_text = rest.substr(0, dot);
    minor_text = rest.substr(dot + 1);
  } else {
    if (rest.size() < 2)
      return fail();
    // Without a dot the first digit is the major, so "312" reads as 3 and 12. This check rejects
    // "3+12", whose "+12" parse_u8 would take.
    for (char c : rest)
      if (!is_digit(c))
        return fail();
    major_text = rest.substr(0, 1);
    minor_text = rest.substr(1);
  }

  std::optional<uint8_t> major = parse_u8(major_text);
  std::optional<uint8_t> minor = parse_u8(minor_text);
  if (!major || !minor || *major != 3 || *minor < 10 || *minor > 15)
    return fail();
  return PythonVersion{*major, *minor};
}

} // namespace tarvex
