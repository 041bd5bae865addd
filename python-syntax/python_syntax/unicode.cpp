#include "python_syntax/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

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

// The normalizer, made once under a function-local static: threads that parse at once then
// share one instance that was complete before any of them used it, without relying on the
// library's own lazy set-up, which the thread checker cannot see through.
static const icu::Normalizer2 *nfkc_normalizer() {
  static const icu::Normalizer2 *const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkc = icu::Normalizer2::getNFKCInstance(status);
    return U_FAILURE(status) ? nullptr : nfkc;
  }();
  return instance;
}

void normalize_identifier(std::string_view utf8, std::string &out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfkc = nfkc_normalizer();
  if (nfkc == nullptr) {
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

// FNV-1a of a name in upper case, the one letter case that ICU's table holds.
uint64_t name_hash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325u;
  for (char c : name) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  return h;
}

struct NamedCharacter {
  uint64_t hash;
  int32_t code_point;
  UCharNameChoice choice; // whether the name is the character's name or its alias
  bool operator<(const NamedCharacter &o) const { return hash < o.hash; }
};

UBool add_named_character(void *context, UChar32 code_point, UCharNameChoice choice,
                          const char *name, int32_t length) {
  static_cast<std::vector<NamedCharacter> *>(context)->push_back(
      {name_hash(std::string_view(name, size_t(length))), code_point, choice});
  return true;
}

// Every character name and alias by hash, read from ICU once per process (one pass over its
// table, a few milliseconds, 2 MB). ICU's own lookup by name searches that table: 20 us for a
// name on average, up to 0.6 ms, and the whole table before it gives up on an unknown name,
// which a file of such escapes would pay at each one.
const std::vector<NamedCharacter> &named_characters() {
  static const std::vector<NamedCharacter> table = [] {
    std::vector<NamedCharacter> out;
    out.reserve(160000);
    for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
      UErrorCode status = U_ZERO_ERROR;
      u_enumCharNames(0, 0x110000, add_named_character, &out, choice, &status);
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return table;
}

// Whether `name` is ICU's name of the entry's character, in any letter case.
bool names_match(const NamedCharacter &entry, std::string_view name) {
  char buffer[kLongestCharacterName + 2];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      u_charName(entry.code_point, entry.choice, buffer, int32_t(sizeof buffer), &status);
  if (U_FAILURE(status) || size_t(length) != name.size())
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (c != buffer[i])
      return false;
  }
  return true;
}

} // namespace

int32_t code_point_from_name(std::string_view name) {
  if (!may_be_character_name(name))
    return -1;
  const std::vector<NamedCharacter> &table = named_characters();
  NamedCharacter key{name_hash(name), 0, U_UNICODE_CHAR_NAME};
  auto [first, last] = std::equal_range(table.begin(), table.end(), key);
  for (auto it = first; it != last; ++it)
    if (names_match(*it, name))
      return it->code_point;
  return -1;
}

} // namespace pysyntax
