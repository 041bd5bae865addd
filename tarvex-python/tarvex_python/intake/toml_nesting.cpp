// A one-pass scan of TOML structure (headers, keys, values, strings, comments) that measures
// nesting with an explicit stack, so its own depth of recursion is none.
#include "tarvex_python/intake/toml_nesting.h"

#include <vector>

namespace tarvex {
namespace {

// Where the scan of one statement ended up: on to the next statement, too deep (the error is
// set), or at text that is not TOML, which the reader will reject at or before that point.
enum class Scan : uint8_t { Next, TooDeep, NotToml };

class NestingScanner {
public:
  explicit NestingScanner(std::string_view text) : text_(text) {}

  std::optional<std::string> run() {
    // The reader skips a UTF-8 byte-order mark.
    if (text_.starts_with("\xEF\xBB\xBF"))
      pos_ = line_start_ = 3;
    uint32_t header_depth = 0;
    for (;;) {
      skip_space_and_comments();
      if (at_end())
        return std::nullopt;
      Scan scan = peek() == '[' ? scan_header(header_depth) : scan_key_value(header_depth);
      if (scan == Scan::TooDeep)
        return std::move(error_);
      // Text that is not TOML is the reader's to report; the scan goes on at the next line all
      // the same, so that nothing it failed to follow reaches the reader unmeasured.
      if (scan == Scan::NotToml) {
        while (!at_end() && peek() != '\n')
          ++pos_;
      }
    }
  }

private:
  struct Container {
    bool is_array;
    uint32_t depth; // of the values it holds
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool at(char c, size_t ahead = 0) const {
    return pos_ + ahead < text_.size() && peek(ahead) == c;
  }

  void take_line_break() {
    ++pos_;
    ++line_;
    line_start_ = pos_;
  }
  void skip_blanks() {
    while (at(' ') || at('\t'))
      ++pos_;
  }
  void skip_space_and_comments() {
    for (;;) {
      skip_blanks();
      if (at('#')) {
        while (!at_end() && peek() != '\n')
          ++pos_;
      } else if (at('\n')) {
        take_line_break();
      } else if (at('\r')) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  bool too_deep(uint32_t depth) {
    if (depth <= kMaxTomlNesting)
      return false;
    uint32_t column = 1;
    for (size_t i = line_start_; i < pos_; ++i)
      column += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
    error_ = "exceeded maximum nesting depth of " + std::to_string(kMaxTomlNesting) +
             " tables and arrays (line " + std::to_string(line_) + ", column " +
             std::to_string(column) + ")";
    return true;
  }

  // A basic or literal string, one-line or multi-line; false when it does not end.
  bool skip_string() {
    char quote = peek();
    bool escapes = quote == '"';
    if (at(quote, 1) && at(quote, 2)) {
      pos_ += 3;
      while (!at_end()) {
        char c = peek();
        if (escapes && c == '\\') {
          ++pos_;
          if (at('\n'))
            take_line_break();
          else if (!at_end())
            ++pos_;
        } else if (c == '\n') {
          take_line_break();
        } else if (c == quote && at(quote, 1) && at(quote, 2)) {
          pos_ += 3;
          // Up to two more quotes belong to the content.
          for (int extra = 0; extra < 2 && at(quote); ++extra)
            ++pos_;
          return true;
        } else {
          ++pos_;
        }
      }
      return false;
    }
    ++pos_;
    while (!at_end() && peek() != '\n') {
      char c = peek();
      ++pos_;
      if (c == quote)
        return true;
      if (escapes && c == '\\' && !at_end() && peek() != '\n')
        ++pos_;
    }
    return false;
  }

  static bool ends_bare_text(char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '.':
    case '=':
    case ',':
    case '#':
    case '[':
    case ']':
    case '{':
    case '}':
    case '"':
    case '\'':
      return true;
    default:
      return false;
    }
  }

  // A dotted key; each part adds `per_part` to `depth`. Bare parts take any text up to a
  // structural character, more than TOML allows, so that nothing the reader accepts is missed.
  Scan scan_key(uint32_t &depth, uint32_t per_part) {
    for (;;) {
      skip_blanks();
      size_t start = pos_;
      if (at('"') || at('\'')) {
        if (!skip_string())
          return Scan::NotToml;
      } else {
        while (!at_end() && !ends_bare_text(peek()))
          ++pos_;
        if (pos_ == start)
          return Scan::NotToml;
      }
      size_t end = pos_;
      pos_ = start;
      depth += per_part;
      if (too_deep(depth))
        return Scan::TooDeep;
      pos_ = end;
      skip_blanks();
      if (!at('.'))
        return Scan::Next;
      ++pos_;
    }
  }

  // "[a.b]" or "[[a.b]]"; sets the depth that the keys below it start from.
  Scan scan_header(uint32_t &header_depth) {
    bool array = at('[', 1);
    pos_ += array ? 2 : 1;
    uint32_t depth = array ? 1 : 0;
    Scan scan = scan_key(depth, 2);
    if (scan != Scan::Next)
      return scan;
    if (!at(']') || (array && !at(']', 1)))
      return Scan::NotToml;
    pos_ += array ? 2 : 1;
    header_depth = depth;
    return Scan::Next;
  }

  // "key = value", the value with all the arrays and inline tables inside it.
  Scan scan_key_value(uint32_t header_depth) {
    uint32_t depth = header_depth;
    Scan scan = scan_key(depth, 1);
    if (scan != Scan::Next)
      return scan;
    if (!at('='))
      return Scan::NotToml;
    ++pos_;
    stack_.clear();
    for (;;) {
      if (Scan value = scan_value(depth); value != Scan::Next)
        return value;
      bool more = false;
      if (Scan after = find_next_value(depth, more); after != Scan::Next || !more)
        return after;
    }
  }

  // One value at `depth`: a scalar or string whole, or the opening bracket of a container.
  Scan scan_value(uint32_t depth) {
    skip_space_and_comments();
    bool opens_array = at('[');
    if (opens_array || at('{')) {
      if (too_deep(depth + 1))
        return Scan::TooDeep;
      ++pos_;
      stack_.push_back({opens_array, depth + 1});
      return Scan::Next;
    }
    if (at('"') || at('\''))
      return skip_string() ? Scan::Next : Scan::NotToml;
    size_t start = pos_;
    // A number or a date-time may hold dots ("1.5", "07:32:00.999").
    while (!at_end() && (!ends_bare_text(peek()) || (peek() == '.' && pos_ > start)))
      ++pos_;
    return pos_ == start ? Scan::NotToml : Scan::Next;
  }

  // After a value or an opening bracket: closes the containers that end here and moves to the
  // next value, if any (`more`), setting `depth` to its depth.
  Scan find_next_value(uint32_t &depth, bool &more) {
    for (;;) {
      if (stack_.empty()) {
        more = false;
        return Scan::Next;
      }
      skip_space_and_comments();
      const Container top = stack_.back();
      if (at(top.is_array ? ']' : '}')) {
        ++pos_;
        stack_.pop_back();
        continue;
      }
      if (at(',')) {
        ++pos_;
        continue;
      }
      more = true;
      depth = top.depth;
      if (top.is_array)
        return Scan::Next;
      // An inline-table entry: its key parts add to the table's depth.
      depth = top.depth - 1;
      if (Scan key = scan_key(depth, 1); key != Scan::Next)
        return key;
      if (!at('='))
        return Scan::NotToml;
      ++pos_;
      return Scan::Next;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  std::vector<Container> stack_;
  std::string error_;
};

} // namespace

std::optional<std::string> check_toml_nesting(std::string_view text) {
  return NestingScanner(text).run();
}

} // namespace tarvex
