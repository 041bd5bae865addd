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

class JsonWriter {
public:
  // How much text a streaming writer gathers before it hands it on: large enough that each
  // piece is one large write, small enough that the buffer stays in cache-sized pages that are
  // touched once and then reused.
  static constexpr size_t kStreamBufferBytes = 256 * 1024;

  // Keeps the whole document: text() and take() return it.
  JsonWriter() { out_.reserve(128); }
  // Streams: whenever a container closes with at least kStreamBufferBytes gathered, the text goes
  // to `sink` and the buffer is reused. finish() hands on the rest. `sink` must outlive the
  // writer.
  explicit JsonWriter(const JsonSink &sink) : sink_(&sink) { out_.reserve(kStreamBufferBytes); }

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
  void key(std::string_view name);

  // Values: inside an array each call is one element; after key() it is the member's value.
  void string(std::string_view text);
  void number(uint64_t value);
  void boolean(bool value);
  void null();

  // Members of the common shapes.
  void field(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void field(std::string_view name, const char *text) { field(name, std::string_view(text)); }
  void field_number(std::string_view name, uint64_t value) {
    key(name);
    number(value);
  }
  void field_bool(std::string_view name, bool value) {
    key(name);
    boolean(value);
  }
  // Omit policy: no key at all when absent.
  void field_if_present(std::string_view name, const std::optional<std::string> &text) {
    if (text)
      field(name, *text);
  }
  // The same for any other text that reads as a string_view.
  template <typename Text>
  void field_if_present(std::string_view name, const std::optional<Text> &text) {
    if (text)
      field(name, std::string_view(*text));
  }
  // Null policy: the key is always there, null when absent.
  void field_or_null(std::string_view name, std::optional<std::string_view> text) {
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
    out_.append(text);
  }

  // How many containers are open.
  size_t depth() const { return open_.size(); }
  // Adds elements rendered by an array_elements() writer to the innermost open array.
  void append_elements(std::string_view text);

  // Ends the document with a line feed and hands everything not yet handed on to the sink.
  void finish();

  const std::string &text() const { return out_; }
  std::string take() { return std::move(out_); }

private:
  static JsonWriter value_at_depth(size_t depth);
  void before_value();
  void newline_and_indent();
  void flush_if_full() {
    if (sink_ && out_.size() >= kStreamBufferBytes)
      flush();
  }
  void flush();

  const JsonSink *sink_ = nullptr;
  std::string out_;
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
void write_list(JsonWriter &w, std::string_view key, const Items &items, Write element) {
  w.key(key);
  w.begin_array();
  for (const auto &item : items)
    element(w, item);
  w.end_array();
}

// Appends `text` as a JSON string literal (quotes included) with the program's escape table.
void append_json_string(std::string &out, std::string_view text);

} // namespace tarvex
