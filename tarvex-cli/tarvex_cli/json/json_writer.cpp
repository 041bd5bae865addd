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

// Calls `emit` with the pieces of `text` as the inside of a JSON string literal: runs copied as
// they are and the escapes between them.
template <class Emit> void escape_pieces(std::string_view text, Emit emit) {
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
      emit(std::string_view(bytes + run_start, i - run_start));
      run_start = i + 1;
      if (escape != 'u') {
        const char pair[2] = {'\\', escape};
        emit(std::string_view(pair, 2));
      } else {
        constexpr char hex[] = "0123456789abcdef";
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        const char code[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        emit(std::string_view(code, 6));
      }
    }
  }
  emit(std::string_view(bytes + run_start, size - run_start));
}

// The start of a line at each depth: a line feed and two spaces a level. Copied whole, as a
// fixed-size block, and then counted for as much as the depth needs.
constexpr size_t kLineStartBytes = 64;
constexpr char kLineStarts[kLineStartBytes + 1] =
    "\n                                                               ";
static_assert(sizeof(kLineStarts) == kLineStartBytes + 1 &&
              kLineStarts[kLineStartBytes - 1] == ' ');

} // namespace

void append_json_string(std::string &out, std::string_view text) {
  out.push_back('"');
  // Keys, names and paths almost never hold a byte to escape: copied whole.
  if (!needs_escape(text))
    out.append(text);
  else
    escape_pieces(text, [&](std::string_view piece) { out.append(piece); });
  out.push_back('"');
}

JsonKey::JsonKey(std::string_view name)
    : data_(name.data()), size_(static_cast<uint32_t>(name.size())), plain_(!needs_escape(name)) {}

void JsonWriter::grow(size_t count) {
  out_.resize(std::max({out_.size() * 2, size_ + count, size_t{256}}));
}

void JsonWriter::put(std::string_view text) {
  char *at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  size_ += text.size();
}

void JsonWriter::put_string(std::string_view text) {
  if (needs_escape(text)) {
    put('"');
    escape_pieces(text, [&](std::string_view piece) { put(piece); });
    put('"');
    return;
  }
  char *at = room(text.size() + 2);
  at[0] = '"';
  std::memcpy(at + 1, text.data(), text.size());
  at[text.size() + 1] = '"';
  size_ += text.size() + 2;
}

void JsonWriter::newline_and_indent() {
  size_t length = 1 + open_.size() * 2;
  if (length <= kLineStartBytes) {
    std::memcpy(room(kLineStartBytes), kLineStarts, kLineStartBytes);
    size_ += length;
    return;
  }
  char *at = room(length);
  at[0] = '\n';
  std::memset(at + 1, ' ', length - 1);
  size_ += length;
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
    put(',');
  top.has_members = true;
  newline_and_indent();
}

void JsonWriter::key(JsonKey name) {
  assert(!open_.empty() && !open_.back().is_array && !after_key_);
  Open &top = open_.back();
  bool separated = top.has_members;
  top.has_members = true;
  after_key_ = true;
  size_t line = 1 + open_.size() * 2;
  std::string_view text = name.name();
  // The separator, line start, key and ": " with one look at the room: a key is nearly always
  // one of the program's short names with nothing to escape.
  if (!name.plain() || line > kLineStartBytes) {
    if (separated)
      put(',');
    newline_and_indent();
    put_string(text);
    put(std::string_view(": "));
    return;
  }
  char *start = room(1 + kLineStartBytes + text.size() + 4);
  char *at = start;
  *at = ',';
  at += separated;
  std::memcpy(at, kLineStarts, kLineStartBytes);
  at += line;
  *at++ = '"';
  std::memcpy(at, text.data(), text.size());
  at += text.size();
  std::memcpy(at, "\": ", 3);
  at += 3;
  size_ += static_cast<size_t>(at - start);
}

void JsonWriter::begin_object() {
  before_value();
  put('{');
  open_.push_back({false, false});
}

void JsonWriter::begin_array() {
  before_value();
  put('[');
  open_.push_back({true, false});
}

// Ends the innermost container with its bracket, on a line of its own unless it is empty.
void JsonWriter::close(char bracket) {
  bool had_members = open_.back().has_members;
  open_.pop_back();
  if (had_members)
    newline_and_indent();
  put(bracket);
  flush_if_full();
}

void JsonWriter::end_object() {
  assert(!open_.empty() && !open_.back().is_array);
  close('}');
}

void JsonWriter::end_array() {
  assert(!open_.empty() && open_.back().is_array);
  close(']');
}

JsonWriter JsonWriter::array_elements(size_t depth, bool after_elements, std::string buffer) {
  assert(depth > 0);
  JsonWriter w;
  // Its allocation is reused; the room grows into it as the text does.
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

JsonWriter JsonWriter::members_at_depth(size_t depth) {
  assert(depth > 0);
  JsonWriter w;
  // Inside an object with members: the first key needs its separator.
  w.open_.assign(depth, Open{false, true});
  return w;
}

void JsonWriter::append_elements(std::string_view text) {
  assert(!open_.empty() && open_.back().is_array && !after_key_);
  if (text.empty())
    return;
  open_.back().has_members = true;
  if (!sink_) {
    put(text);
    return;
  }
  // Already rendered elsewhere: passed on as it is rather than copied into the buffer.
  flush();
  (*sink_)(text);
}

void JsonWriter::flush() {
  if (size_ == 0)
    return;
  (*sink_)(text());
  size_ = 0;
}

void JsonWriter::finish() {
  assert(open_.empty());
  put('\n');
  if (sink_)
    flush();
}

void JsonWriter::string(std::string_view text) {
  before_value();
  put_string(text);
}

void JsonWriter::number(uint64_t value) {
  before_value();
  constexpr size_t kDigits = 20; // of the largest 64-bit value
  char *at = room(kDigits);
  auto [end, ec] = std::to_chars(at, at + kDigits, value);
  (void)ec;
  size_ += static_cast<size_t>(end - at);
}

void JsonWriter::boolean(bool value) {
  before_value();
  put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() {
  before_value();
  put(std::string_view("null"));
}

} // namespace tarvex
