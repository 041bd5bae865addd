#include "tarvex_cli/json/json_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvex {
namespace {

// 0 for bytes copied as they are; otherwise the escape letter, or 'u' for \u00xx.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}

constexpr std::array<char, 256> kEscape = make_escape_table();

// Whether any of the eight bytes of `word` needs an escape: a control byte, a quote or a
// backslash. Names and paths almost never hold one, so most text is passed over a word at a time.
bool word_needs_escape(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101u;
  constexpr uint64_t high = 0x8080808080808080u;
  auto has_zero_byte = [](uint64_t v) { return (v - ones) & ~v & high; };
  uint64_t control = (word - ones * 0x20) & ~word & high;
  return (control | has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\'))) != 0;
}

#if defined(__SSE2__)
// The same for the sixteen bytes at `bytes`, in a few vector instructions: a report's texts are
// tens of megabytes, and this test looks at every byte of them.
bool block_needs_escape(const char *bytes) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
  // A byte is a control byte when it is its own minimum with 0x1f.
  __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1f)), block);
  __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
  __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) != 0;
}
#endif

// Whether any byte of `text` needs an escape, looked at sixteen bytes (where the processor has
// vectors for it) or a word at a time; the last block is read where it ends, overlapping the
// one before, and text shorter than a word (most keys) is looked up byte by byte.
bool needs_escape(std::string_view text) {
  const char *bytes = text.data();
  const size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 16) {
    size_t i = 0;
    for (; i + 16 <= size; i += 16)
      if (block_needs_escape(bytes + i))
        return true;
    return i != size && block_needs_escape(bytes + size - 16);
  }
#endif
  if (size < 8) {
    for (size_t i = 0; i < size; ++i)
      if (kEscape[static_cast<unsigned char>(bytes[i])] != 0)
        return true;
    return false;
  }
  uint64_t word;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::memcpy(&word, bytes + i, 8);
    if (word_needs_escape(word))
      return true;
  }
  if (i == size)
    return false;
  std::memcpy(&word, bytes + size - 8, 8);
  return word_needs_escape(word);
}

// Text gathered on the stack and appended in one step, for the short pieces a document is made
// of: one append in place of several, each checking the string's capacity.
class Piece {
public:
  static constexpr size_t kCapacity = 256;

  bool fits(size_t more) const { return size_ + more <= kCapacity; }
  void put(char c) { bytes_[size_++] = c; }
  void put(std::string_view text) {
    std::memcpy(bytes_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void put_spaces(size_t count) {
    std::memset(bytes_ + size_, ' ', count);
    size_ += count;
  }
  void append_to(std::string &out) const { out.append(bytes_, size_); }

private:
  char bytes_[kCapacity];
  size_t size_ = 0;
};

} // namespace

void append_json_string(std::string &out, std::string_view text) {
  // Keys, names and paths almost never hold a byte to escape: copied whole.
  if (!needs_escape(text)) {
    Piece piece;
    if (piece.fits(text.size() + 2)) {
      piece.put('"');
      piece.put(text);
      piece.put('"');
      piece.append_to(out);
      return;
    }
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  out.push_back('"');
  const char *bytes = text.data();
  const size_t size = text.size();
  size_t run_start = 0;
  size_t i = 0;
  while (i < size) {
    for (uint64_t word; i + 8 <= size; i += 8) {
      std::memcpy(&word, bytes + i, 8);
      if (word_needs_escape(word))
        break;
    }
    // Byte by byte through the word that needs an escape, or the tail shorter than a word.
    for (size_t stop = std::min(size, i + 8); i < stop; ++i) {
      char escape = kEscape[static_cast<unsigned char>(bytes[i])];
      if (escape == 0)
        continue;
      out.append(bytes + run_start, i - run_start);
      run_start = i + 1;
      out.push_back('\\');
      if (escape != 'u') {
        out.push_back(escape);
      } else {
        constexpr char hex[] = "0123456789abcdef";
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out.append("u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
      }
    }
  }
  out.append(bytes + run_start, size - run_start);
  out.push_back('"');
}

void JsonWriter::newline_and_indent() {
  // One append for the line feed and the indentation of all but absurdly deep documents.
  constexpr std::string_view kLineStarts = "\n                                                "
                                           "                ";
  size_t length = 1 + open_.size() * 2;
  if (length <= kLineStarts.size()) {
    out_.append(kLineStarts.data(), length);
    return;
  }
  out_.push_back('\n');
  out_.append(open_.size() * 2, ' ');
}

// Writes the separator in front of an array element; after a key nothing is needed.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty())
    return;
  assert(open_.back().is_array && "object members need a key");
  Open &top = open_.back();
  if (top.has_members)
    out_.push_back(',');
  top.has_members = true;
  newline_and_indent();
}

void JsonWriter::key(std::string_view name) {
  assert(!open_.empty() && !open_.back().is_array && !after_key_);
  Open &top = open_.back();
  bool separated = top.has_members;
  top.has_members = true;
  after_key_ = true;
  // The separator, line start, key and ": " in one append: a key is nearly always a short
  // name with nothing to escape.
  size_t indent = open_.size() * 2;
  Piece piece;
  if (piece.fits(2 + indent + name.size() + 4) && !needs_escape(name)) {
    if (separated)
      piece.put(',');
    piece.put('\n');
    piece.put_spaces(indent);
    piece.put('"');
    piece.put(name);
    piece.put(std::string_view("\": "));
    piece.append_to(out_);
    return;
  }
  if (separated)
    out_.push_back(',');
  newline_and_indent();
  append_json_string(out_, name);
  out_.append(": ");
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back({false, false});
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back({true, false});
}

void JsonWriter::end_object() {
  assert(!open_.empty() && !open_.back().is_array);
  bool had_members = open_.back().has_members;
  open_.pop_back();
  if (had_members)
    newline_and_indent();
  out_.push_back('}');
  flush_if_full();
}

void JsonWriter::end_array() {
  assert(!open_.empty() && open_.back().is_array);
  bool had_members = open_.back().has_members;
  open_.pop_back();
  if (had_members)
    newline_and_indent();
  out_.push_back(']');
  flush_if_full();
}

JsonWriter JsonWriter::array_elements(size_t depth, bool after_elements, std::string buffer) {
  assert(depth > 0);
  JsonWriter w;
  buffer.clear();
  w.out_ = std::move(buffer);
  // Only the innermost container is ever looked at; the ones around it just set the indentation.
  w.open_.assign(depth, Open{false, true});
  w.open_.back() = Open{true, after_elements};
  return w;
}

JsonWriter JsonWriter::value_at_depth(size_t depth) {
  JsonWriter w;
  // As after a key: the value needs no separator, and its lines are indented for `depth`.
  w.open_.assign(depth, Open{false, true});
  w.after_key_ = true;
  return w;
}

void JsonWriter::append_elements(std::string_view text) {
  assert(!open_.empty() && open_.back().is_array && !after_key_);
  if (text.empty())
    return;
  open_.back().has_members = true;
  if (!sink_) {
    out_.append(text);
    return;
  }
  // Already rendered elsewhere: passed on as it is rather than copied into the buffer.
  flush();
  (*sink_)(text);
}

void JsonWriter::flush() {
  if (out_.empty())
    return;
  (*sink_)(out_);
  out_.clear();
}

void JsonWriter::finish() {
  assert(open_.empty());
  out_.push_back('\n');
  if (sink_)
    flush();
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::number(uint64_t value) {
  before_value();
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out_.append(digits, end);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

} // namespace tarvex
