// The identifiers that stand inside text that may be code: string literals (generated code,
// doctests, `cast("Foo", x)`) and type comments. A name found there may be used by it.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python_syntax/ast.h"

namespace tarvex {

// Whether a byte may stand in an identifier: ASCII letters, digits, underscore and any byte of
// a multi-byte character.
inline constexpr std::array<bool, 256> kIdentifierBytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte)
    table[byte] = byte == '_' || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                  (byte >= '0' && byte <= '9') || byte >= 0x80;
  return table;
}();

inline bool identifier_byte(char byte) {
  return kIdentifierBytes[static_cast<unsigned char>(byte)];
}

// Calls `take` with every maximal run of identifier bytes in the text.
template <class F> void for_each_identifier(std::string_view text, F &&take) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && !identifier_byte(text[at]))
      ++at;
    size_t start = at;
    while (at < text.size() && identifier_byte(text[at]))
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
    unsigned char first = static_cast<unsigned char>(name.front());
    if (!first_bytes_.test(first))
      only_first_byte_ = first_bytes_.none() ? int(first) : -1;
    first_bytes_.set(first);
    lengths_ |= length_bit(name.size());
    names_.insert(name);
  }
  [[nodiscard]] bool contains(std::string_view identifier) const {
    return !identifier.empty() &&
           first_bytes_.test(static_cast<unsigned char>(identifier.front())) &&
           (lengths_ & length_bit(identifier.size())) != 0 && names_.contains(identifier);
  }
  [[nodiscard]] bool empty() const { return names_.empty(); }
  template <class F> void for_each_name(F &&take) const {
    for (std::string_view name : names_)
      take(name);
  }

  // Calls `take` with every identifier of the text (as for_each_identifier() finds them) that is
  // a wanted name, in text order. Only the bytes a wanted name may start with open a run worth
  // measuring; when all names share their first byte (the underscore of private names), the
  // text is searched for that byte alone.
  template <class F> void for_each_in(std::string_view text, F &&take) const {
    if (names_.empty())
      return;
    const char *bytes = text.data();
    const size_t size = text.size();
    auto run_end = [&](size_t at) {
      while (at < size && identifier_byte(bytes[at]))
        ++at;
      return at;
    };
    auto offer = [&](size_t start, size_t end) {
      std::string_view identifier(bytes + start, end - start);
      if ((lengths_ & length_bit(identifier.size())) != 0 && names_.contains(identifier))
        take(identifier);
    };
    if (only_first_byte_ >= 0) {
      const char first = static_cast<char>(only_first_byte_);
      size_t at = 0;
      while (at < size) {
        const void *found = std::memchr(bytes + at, first, size - at);
        if (found == nullptr)
          return;
        size_t start = static_cast<size_t>(static_cast<const char *>(found) - bytes);
        // Inside a run that started earlier: that run does not begin with a wanted byte.
        if (start > 0 && identifier_byte(bytes[start - 1])) {
          at = run_end(start);
          continue;
        }
        at = run_end(start + 1);
        offer(start, at);
      }
      return;
    }
    size_t at = 0;
    while (at < size) {
      while (at < size && !identifier_byte(bytes[at]))
        ++at;
      if (at == size)
        return;
      size_t start = at;
      at = run_end(at + 1);
      if (first_bytes_.test(static_cast<unsigned char>(bytes[start])))
        offer(start, at);
    }
  }

private:
  // Lengths from 63 on share the last bit.
  static uint64_t length_bit(size_t size) { return uint64_t{1} << (size < 63 ? size : 63); }

  std::bitset<256> first_bytes_;
  // The first byte of every name when they all have the same one, else -1.
  int only_first_byte_ = -1;
  uint64_t lengths_ = 0;
  std::unordered_set<std::string_view> names_;
};

// How a string's words count: every identifier in it (doctests, generated code and prose can
// all name module-level things), or only the identifiers of a string that reads as an
// expression (see reads_as_expression and expression_names) and the names that open its format fields (`{name}`,
// `{name!r}`, `{name.attr}`, which a formatter given the caller's frame looks up), outside the
// strings that stand alone as a statement.
enum class StringReading : uint8_t { EveryIdentifier, Expression };

// Whether a string may be an expression that names things rather than prose or a format:
// stripped of blanks, it starts with an identifier that ends it or is followed by what goes on
// with an expression, `.`, `[` or `(` at once (`"namespace"`, `"MyType[int]"`, `"a.b"`), or an
// operator or comma after blanks (`"a * b + c"`, `"x == @y"`); not by another word, as in
// "Return the host count", nor by `=` or `:`, as in "i=%i" or "value: %r".
[[nodiscard]] bool reads_as_expression(std::string_view text);

// The names read by the whole text, stripped of blanks, when it parses as one Python expression
// (`"~lhs"`, `"not x"`, `"(df + 2) > 3"`), with pandas' `@name` for a local read as the name;
// nothing when it does not, as prose such as "Return the host count" does not. Parses, so
// meant for the few strings that name something looked for.
[[nodiscard]] std::optional<std::vector<std::string>> expression_names(std::string_view text);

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
  StringMentionScan(const WantedNames &wanted, std::vector<StringMention> &out,
                    StringReading reading = StringReading::EveryIdentifier)
      : wanted_(wanted), out_(out), reading_(reading) {}

  // The strings one node carries; meant for every node of a walk over the module, which also
  // reaches the strings inside f-string interpolations. Told apart here, inline: few of the
  // millions of nodes a walk meets carry a string.
  void visit(const pysyntax::Node &node) {
    using pysyntax::NodeKind;
    if (node.kind == NodeKind::Constant || node.kind == NodeKind::JoinedStr ||
        node.kind == NodeKind::TemplateStr)
      visit_strings(node);
  }
  // The type comments of the module's source text.
  void scan_type_comments(std::string_view text);

private:
  void visit_strings(const pysyntax::Node &node);
  void scan(std::string_view text, uint32_t at);
  void scan_string(std::string_view text, uint32_t at);

  const WantedNames &wanted_;
  std::vector<StringMention> &out_;
  StringReading reading_;
};

// Every mention of a wanted name in the module's statements and type comments: the strings' in
// no set order, then the comments' in text order.
[[nodiscard]] std::vector<StringMention>
string_mentions(pysyntax::StmtList statements, std::string_view text, const WantedNames &wanted);

// The same, for callers that only look at the strings that start within some of `ranges` (byte
// ranges of the module, in any order, possibly nested): a statement that overlaps none of them
// is not walked, so only some of the mentions outside the ranges are left out. The type
// comments are all scanned, every identifier of them counting.
[[nodiscard]] std::vector<StringMention>
string_mentions(pysyntax::StmtList statements, std::string_view text, const WantedNames &wanted,
                std::vector<std::pair<uint32_t, uint32_t>> ranges,
                StringReading reading = StringReading::EveryIdentifier);

} // namespace tarvex
