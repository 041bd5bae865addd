// The identifiers that stand inside text that may be code: string literals (generated code,
// doctests, `cast("Foo", x)`) and type comments. A name found there may be used by it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvex {

// Calls `take` with every maximal run of identifier bytes (ASCII letters, digits, underscore
// and any byte of a multi-byte character) in the text.
template <class F> void for_each_identifier(std::string_view text, F &&take) {
  auto identifier_byte = [](unsigned char byte) {
    return byte == '_' || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte >= 0x80;
  };
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && !identifier_byte(static_cast<unsigned char>(text[at])))
      ++at;
    size_t start = at;
    while (at < text.size() && identifier_byte(static_cast<unsigned char>(text[at])))
      ++at;
    if (at > start)
      take(text.substr(start, at - start));
  }
}

} // namespace tarvex
