#include "python_syntax/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pysyntax {

uint32_t decode_utf8(std::string_view s, size_t &i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > s.size()) {
    ++i;
    return c;
  }
  uint32_t cp = c & (0x3F >> (len - 1));
  for (int k = 1; k < len; ++k) {
    unsigned char d = b(i + k);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += len;
  return cp;
}

void append_utf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void normalize_identifier(std::string_view utf8, std::string &out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) {
    out.append(utf8);
    return;
  }
  icu::UnicodeString src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  icu::UnicodeString dst = nfkc->normalize(src, status);
  if (U_FAILURE(status)) {
    out.append(utf8);
    return;
  }
  dst.toUTF8String(out);
}

bool is_valid_identifier(std::string_view utf8) {
  std::string normal;
  normalize_identifier(utf8, normal);
  if (normal.empty())
    return false;
  size_t i = 0;
  bool first = true;
  while (i < normal.size()) {
    uint32_t cp = decode_utf8(normal, i);
    bool ok = first ? (cp == '_' || u_hasBinaryProperty(UChar32(cp), UCHAR_XID_START))
                    : u_hasBinaryProperty(UChar32(cp), UCHAR_XID_CONTINUE);
    if (!ok)
      return false;
    first = false;
  }
  return true;
}

namespace {

bool may_be_character_name(std::string_view name) {
  if (name.empty() || name.size() > kLongestCharacterName)
    return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == ' ' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

} // namespace

int32_t code_point_from_name(std::string_view name) {
  if (!may_be_character_name(name))
    return -1;
  std::string n(name);
  UErrorCode status = U_ZERO_ERROR;
  UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, n.c_str(), &status);
  if (U_SUCCESS(status) && cp >= 0)
    return cp;
  status = U_ZERO_ERROR;
  cp = u_charFromName(U_CHAR_NAME_ALIAS, n.c_str(), &status);
  if (U_SUCCESS(status) && cp >= 0)
    return cp;
  return -1;
}

int32_t CharacterNameLookup::code_point(std::string_view name) {
  auto [it, added] = seen_.try_emplace(name, -1);
  if (added)
    it->second = code_point_from_name(name);
  return it->second;
}

} // namespace pysyntax
