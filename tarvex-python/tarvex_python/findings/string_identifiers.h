// The identifiers that stand inside text that may be code: string literals (generated code,
// doctests, `cast("Foo", x)`) and type comments. A name found there may be used by it.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "python_syntax/ast.h"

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

// A few names looked for among the many identifiers of a project's strings and attributes: an
// identifier whose first byte or length no name has is turned away before it is hashed.
class WantedNames {
public:
  void insert(std::string_view name) {
    if (name.empty())
      return;
    first_bytes_.set(static_cast<unsigned char>(name.front()));
    lengths_ |= length_bit(name.size());
    names_.insert(name);
  }
  [[nodiscard]] bool contains(std::string_view identifier) const {
    return !identifier.empty() &&
           first_bytes_.test(static_cast<unsigned char>(identifier.front())) &&
           (lengths_ & length_bit(identifier.size())) != 0 && names_.contains(identifier);
  }
  [[nodiscard]] bool empty() const { return names_.empty(); }

private:
  // Lengths from 63 on share the last bit.
  static uint64_t length_bit(size_t size) { return uint64_t{1} << (size < 63 ? size : 63); }

  std::bitset<256> first_bytes_;
  uint64_t lengths_ = 0;
  std::unordered_set<std::string_view> names_;
};

// A wanted name standing in a string or type comment of a module: the name and the offset of
// the string or comment that holds it.
struct StringMention {
  std::string_view name;
  uint32_t at = 0;
};

// The one reading of which text of a module may be code that names things. It counts string
// constants (docstrings, doctests, generated code, `cast("Foo", x)`, `exec("...")`), the
// literal text of f-strings and t-strings (a name there is mentioned as in any other string),
// and type comments (`x = []  # type: List[int]`), which name types as string annotations do.
// Bytes literals are data and do not count.
class StringMentionScan {
public:
  StringMentionScan(const WantedNames &wanted, std::vector<StringMention> &out)
      : wanted_(wanted), out_(out) {}

  // The strings one node carries; meant for every node of a walk over the module, which also
  // reaches the strings inside f-string interpolations.
  void visit(const pysyntax::Node &node);
  // The type comments of the module's source text.
  void scan_type_comments(std::string_view text);

private:
  void scan(std::string_view text, uint32_t at);

  const WantedNames &wanted_;
  std::vector<StringMention> &out_;
};

// Every mention of a wanted name in the module's statements and type comments, strings in walk
// order before the comments.
[[nodiscard]] std::vector<StringMention>
string_mentions(pysyntax::StmtList statements, std::string_view text, const WantedNames &wanted);

} // namespace tarvex
