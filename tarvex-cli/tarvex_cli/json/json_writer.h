// The one pretty JSON writer behind every document the program prints. It renders records
// straight into text in a single pass: two-space indentation, ": " after keys, "[]" and "{}" for
// empty containers, no trailing newline. There is no intermediate tree, and a streaming writer
// holds no more of the document than one buffer.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// Receives a streaming writer's text piece by piece, in document order.
using JsonSink = std::function<void(std::string_view)>;

// Whether JSON text must escape the byte: a control byte, a quote or a backslash.
constexpr bool json_byte_needs_escape(char byte) {
  return static_cast<unsigned char>(byte) < 0x20 || byte == '"' || byte == '\\';
}

// The name of an object member. The program's own names are string literals, looked at as it
// compiles for a byte to escape, so that writing one is a plain copy; a name made while it runs
// is looked at once, when the key is made.
class JsonKey {
public:
  template <size_t N>
  consteval JsonKey(const char (&name)[N])
      : data_(name), size_(static_cast<uint32_t>(N - 1)), plain_(true) {
    for (size_t at = 0; at + 1 < N; ++at)
      if (json_byte_needs_escape(name[at]))
        plain_ = false;
  }
  JsonKey(std::string_view name);
  JsonKey(const std::string &name) : JsonKey(std::string_view(name)) {}

  [[nodiscard]] std::string_view name() const { return {data_, size_}; }
  // Whether the name is written as it is, with nothing to escape.
  [[nodiscard]] bool plain() const { return plain_; }

private:
  const char *data_;
  uint32_t size_;
  bool plain_;
};

class JsonWriter {
public:
  // How much text a streaming writer gathers before it hands it on: large enough that each
  // piece is one large write, small enough that the buffer stays in cache-sized pages that are
  // touched once and then reused.
  static constexpr size_t kStreamBufferBytes = 256 * 1024;

  // Keeps the whole document: text() and take() return it.
  JsonWriter() = default;
  // Streams: whenever a container closes with at least kStreamBufferBytes gathered, the text goes
  // to `sink` and the buffer is reused. finish() hands on the rest. `sink` must outlive the
  // writer.
  explicit JsonWriter(const JsonSink &sink) : sink_(&sink) { out_.resize(kStreamBufferBytes); }

  // A writer for a run of elements of an array that another writer has open `depth` containers
  // deep, the run following earlier elements when `after_elements`. Its text, given to that
  // writer's append_elements(), is exactly what that writer would have written for the same
  // elements. `buffer` is reused for the text.
  static JsonWriter array_elements(size_t depth, bool after_elements, std::string buffer = {});

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Starts a member of the innermost open object: separator, indentation, key and ": ".
  // The next value call writes its value.
  void key(JsonKey name);

  // Values: inside an array each call is one element; after key() it is the member's value.
  void string(std::string_view text);
  void number(uint64_t value);
  void boolean(bool value);
  void null();

  // Members of the common shapes.
  void field(JsonKey name, std::string_view text) {
    key(name);
    string(text);
  }
  void field(JsonKey name, const char *text) { field(name, std::string_view(text)); }
  void field_number(JsonKey name, uint64_t value) {
    key(name);
    number(value);
  }
  void field_bool(JsonKey name, bool value) {
    key(name);
    boolean(value);
  }
  // Omit policy: no key at all when absent.
  void field_if_present(JsonKey name, const std::optional<std::string> &text) {
    if (text)
      field(name, *text);
  }
  // The same for any other text that reads as a string_view.
  template <typename Text> void field_if_present(JsonKey name, const std::optional<Text> &text) {
    if (text)
      field(name, std::string_view(*text));
  }
  // Null policy: the key is always there, null when absent.
  void field_or_null(JsonKey name, std::optional<std::string_view> text) {
    key(name);
    if (text)
      string(*text);
    else
      null();
  }

  // The text of the one value `write(w)` writes into a writer `depth` containers deep, rendered
  // once so that rendered_value() can copy it wherever a value that deep is due: many records
  // of a document share one long list.
  template <typename Write> static std::string render_value(size_t depth, Write write) {
    JsonWriter w = value_at_depth(depth);
    write(w);
    assert(w.depth() == depth && !w.after_key_ && "exactly one value");
    return w.take();
  }
  // Writes, as the next value, text that render_value() made for this writer's depth.
  void rendered_value(std::string_view text) {
    before_value();
    put(text);
  }
  // The same for a run of members of an object `depth` containers deep that has members before
  // them: the text of the members `write(w)` writes, for rendered_members() to copy in.
  template <typename Write> static std::string render_members(size_t depth, Write write) {
    JsonWriter w = members_at_depth(depth);
    write(w);
    assert(w.depth() == depth && !w.after_key_ && "whole members");
    return w.take();
  }
  // Writes members that render_members() made for this writer's depth into the innermost open
  // object, which has members already.
  void rendered_members(std::string_view text) {
    assert(!open_.empty() && !open_.back().is_array && open_.back().has_members && !after_key_);
    put(text);
  }

  // How many containers are open.
  size_t depth() const { return open_.size(); }
  // Adds elements rendered by an array_elements() writer to the innermost open array.
  void append_elements(std::string_view text);

  // Ends the document with a line feed and hands everything not yet handed on to the sink.
  void finish();

  [[nodiscard]] std::string_view text() const { return {out_.data(), size_}; }
  std::string take() {
    out_.resize(size_);
    size_ = 0;
    return std::move(out_);
  }

private:
  static JsonWriter value_at_depth(size_t depth);
  static JsonWriter members_at_depth(size_t depth);
  // Room for `count` more bytes after the text, which the caller fills and then counts into
  // size_: one check of the buffer for a whole piece, where appends to a string check at each.
  char *room(size_t count) {
    if (out_.size() - size_ < count)
      grow(count);
    return out_.data() + size_;
  }
  void grow(size_t count);
  void put(char byte) {
    *room(1) = byte;
    ++size_;
  }
  void put(std::string_view text);
  void put_string(std::string_view text);
  void before_value();
  void newline_and_indent();
  void close(char bracket);
  void flush_if_full() {
    if (sink_ && size_ >= kStreamBufferBytes)
      flush();
  }
  void flush();

  const JsonSink *sink_ = nullptr;
  // The text is the first size_ bytes; the bytes after them are room already allocated.
  std::string out_;
  size_t size_ = 0;
  // One entry per open container: whether it has members yet, and whether it is an array.
  struct Open {
    bool is_array;
    bool has_members;
  };
  std::vector<Open> open_;
  bool after_key_ = false;
};

// One array member whose elements (of a vector or another range) each go through `element`.
template <typename Items, typename Write>
void write_list(JsonWriter &w, JsonKey key, const Items &items, Write element) {
  w.key(key);
  w.begin_array();
  for (const auto &item : items)
    element(w, item);
  w.end_array();
}

// Appends `text` as a JSON string literal (quotes included) with the program's escape table.
void append_json_string(std::string &out, std::string_view text);

} // namespace tarvex
