#include "python_syntax/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <iterator>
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

// A word of up to eight name bytes with lower-case letters folded to upper case. A name's bytes
// are letters, digits, spaces and hyphens, and only the letters have bit 0x40 set, so clearing
// bit 0x20 where bit 0x40 is set changes nothing but the letter case.
uint64_t folded_word(const char *p, size_t n) {
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w & ~((w & 0x4040404040404040u) >> 1);
}

// A hash of a name in upper case, the one letter case that ICU's names have, eight bytes at a
// time: the table is built from every name ICU has, so the hash is most of its cost.
uint64_t name_hash(std::string_view name) {
  uint64_t h = name.size() * 0x9E3779B97F4A7C15u;
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8)
    h = (h ^ folded_word(name.data() + i, 8)) * 0xFF51AFD7ED558CCDu;
  if (i < name.size())
    h = (h ^ folded_word(name.data() + i, name.size() - i)) * 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 29);
}

// The hexadecimal digits of a name made of a word and the code point ("CJK UNIFIED
// IDEOGRAPH-4E00"), upper case, at least four. Most of Unicode's names (the ideographs) have
// this form.
struct CodePointDigits {
  char text[8];
  size_t size;
};

CodePointDigits code_point_digits(uint32_t code_point) {
  CodePointDigits d{};
  size_t n = code_point > 0xFFFFF ? 6 : code_point > 0xFFFF ? 5 : 4;
  for (size_t k = n; k-- > 0; code_point >>= 4)
    d.text[k] = "0123456789ABCDEF"[code_point & 0xF];
  d.size = n;
  return d;
}

bool ends_in_own_code_point(UChar32 code_point, std::string_view name) {
  CodePointDigits d = code_point_digits(uint32_t(code_point));
  return name.size() > d.size && name[name.size() - d.size - 1] == '-' &&
         name.substr(name.size() - d.size) == std::string_view(d.text, d.size);
}

// The code point a name's hexadecimal tail after its last hyphen spells (four to six digits in
// either case), or -1.
int32_t code_point_of_tail(std::string_view name) {
  size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 < 4 || name.size() - dash - 1 > 6)
    return -1;
  int32_t value = 0;
  for (char c : name.substr(dash + 1)) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0)
      return -1;
    value = value * 16 + digit;
  }
  return value < 0x110000 ? value : -1;
}

// Whether `name` is ICU's name of the character, in any letter case.
bool names_match(UChar32 code_point, UCharNameChoice choice, std::string_view name) {
  char buffer[kLongestCharacterName + 2];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_charName(code_point, choice, buffer, int32_t(sizeof buffer), &status);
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

// A name as the table keeps it: the high half of its hash, and the character and the name
// choice plus one, so that zero marks an empty slot (U+0000 has the alias NULL).
struct NamedCharacter {
  uint32_t tag = 0;
  uint32_t value = 0;
  UChar32 code_point() const { return UChar32((value - 1) >> 1); }
  UCharNameChoice choice() const {
    return ((value - 1) & 1) != 0 ? U_CHAR_NAME_ALIAS : U_UNICODE_CHAR_NAME;
  }
};

struct CollectedName {
  uint64_t hash;
  uint32_t value;
};

UBool add_named_character(void *context, UChar32 code_point, UCharNameChoice choice,
                          const char *name, int32_t length) {
  std::string_view text(name, size_t(length));
  // Names that spell their own code point are read back from the name itself (see
  // code_point_from_name), which leaves a third of Unicode's names to the table.
  if (choice == U_UNICODE_CHAR_NAME && ends_in_own_code_point(code_point, text))
    return true;
  uint32_t value = uint32_t(code_point) * 2 + (choice == U_CHAR_NAME_ALIAS ? 1 : 0) + 1;
  static_cast<std::vector<CollectedName> *>(context)->push_back({name_hash(text), value});
  return true;
}

// Every character name and alias apart from those that spell their code point, by hash, in
// open addressing; read from ICU once per process (one pass over its table, a few milliseconds,
// 1 MB). ICU's own lookup by name searches that table: 20 us for a name on average, up to
// 0.6 ms, and the whole table before it gives up on an unknown name, which a file of such
// escapes would pay at each one.
const std::vector<NamedCharacter> &named_characters() {
  static const std::vector<NamedCharacter> table = [] {
    std::vector<CollectedName> names;
    names.reserve(65536);
    for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
      UErrorCode status = U_ZERO_ERROR;
      u_enumCharNames(0, 0x110000, add_named_character, &names, choice, &status);
    }
    size_t size = 1024;
    while (size < names.size() * 2)
      size *= 2;
    std::vector<NamedCharacter> slots(size);
    for (const CollectedName &name : names) {
      size_t at = size_t(name.hash) & (size - 1);
      while (slots[at].value != 0)
        at = (at + 1) & (size - 1);
      slots[at] = {uint32_t(name.hash >> 32), name.value};
    }
    return slots;
  }();
  return table;
}

// Unicode's name aliases, which ICU's names lack but for the corrections: controls ("LINE
// FEED", "NULL"), abbreviations ("NBSP", "LF"), alternates ("BYTE ORDER MARK") and figments.
struct NameAlias {
  std::string_view name;
  int32_t code_point;
};
constexpr NameAlias kNameAliases[] = {
#include "python_syntax/name_aliases.inc"
};

// The code point of an alias in any letter case, or -1: a binary search of the sorted table.
int32_t code_point_of_alias(std::string_view name) {
  char upper[kLongestCharacterName];
  for (size_t i = 0; i < name.size(); ++i)
    upper[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
  std::string_view wanted(upper, name.size());
  const NameAlias *found = std::lower_bound(
      std::begin(kNameAliases), std::end(kNameAliases), wanted,
      [](const NameAlias &alias, std::string_view key) { return alias.name < key; });
  return found != std::end(kNameAliases) && found->name == wanted ? found->code_point : -1;
}

} // namespace

int32_t code_point_from_name(std::string_view name) {
  if (!may_be_character_name(name))
    return -1;
  const std::vector<NamedCharacter> &slots = named_characters();
  uint64_t hash = name_hash(name);
  size_t mask = slots.size() - 1;
  for (size_t at = size_t(hash) & mask; slots[at].value != 0; at = (at + 1) & mask) {
    const NamedCharacter &entry = slots[at];
    if (entry.tag == uint32_t(hash >> 32) && names_match(entry.code_point(), entry.choice(), name))
      return entry.code_point();
  }
  // A name that spells its own code point is that character's name or no name at all.
  int32_t code_point = code_point_of_tail(name);
  if (code_point >= 0 && names_match(code_point, U_UNICODE_CHAR_NAME, name))
    return code_point;
  return code_point_of_alias(name);
}

} // namespace pysyntax
