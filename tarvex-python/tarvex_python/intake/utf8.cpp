#include "tarvex_python/intake/utf8.h"

#include <cstring>

namespace tarvex {
namespace {

// Length of the well-formed sequence at `i`, or the fault found there. Follows the Unicode
// table of well-formed byte sequences, so a fault's length is its maximal subpart.
struct Step {
  size_t length;     // bytes consumed when well formed
  uint8_t fault_len; // 0 when well formed or incomplete
  bool incomplete;
};

inline Step step_at(const unsigned char *p, size_t remaining) {
  unsigned char b0 = p[0];
  size_t width;
  unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    if (b0 == 0xE0)
      lo = 0xA0;
    else if (b0 == 0xED)
      hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    if (b0 == 0xF0)
      lo = 0x90;
    else if (b0 == 0xF4)
      hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (size_t k = 1; k < width; ++k) {
    if (k >= remaining)
      return {0, 0, true};
    unsigned char b = p[k];
    bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok)
      return {0, static_cast<uint8_t>(k), false};
  }
  return {width, 0, false};
}

inline uint64_t word_at(const unsigned char *p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline bool eight_ascii(const unsigned char *p) {
  return (word_at(p) & 0x8080808080808080ULL) == 0;
}

// Source is nearly all ASCII: four words tested at once keep the loop's own work per byte small.
inline bool thirty_two_ascii(const unsigned char *p) {
  uint64_t any = word_at(p) | word_at(p + 8) | word_at(p + 16) | word_at(p + 24);
  return (any & 0x8080808080808080ULL) == 0;
}

} // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      while (i + 32 <= n && thirty_two_ascii(p + i))
        i += 32;
      while (i + 8 <= n && eight_ascii(p + i))
        i += 8;
      while (i < n && p[i] < 0x80)
        ++i;
      continue;
    }
    Step s = step_at(p + i, n - i);
    if (s.incomplete)
      return Utf8Fault{i, 0};
    if (s.fault_len)
      return Utf8Fault{i, s.fault_len};
    i += s.length;
  }
  return std::nullopt;
}

void append_utf8_lossy(std::string &out, std::string_view bytes) {
  while (!bytes.empty()) {
    std::optional<Utf8Fault> fault = find_utf8_fault(bytes);
    if (!fault) {
      out.append(bytes);
      return;
    }
    out.append(bytes.substr(0, fault->index));
    out.append("\xEF\xBF\xBD");
    size_t skip = fault->length ? fault->length : bytes.size() - fault->index;
    bytes.remove_prefix(fault->index + skip);
  }
}

char32_t next_code_point(std::string_view text, size_t &pos) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  unsigned char c = b(0);
  char32_t cp;
  if (c < 0x80) {
    cp = c;
    pos += 1;
  } else if (c < 0xE0) {
    cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    pos += 2;
  } else if (c < 0xF0) {
    cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    pos += 3;
  } else {
    cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    pos += 4;
  }
  return cp;
}

} // namespace tarvex
