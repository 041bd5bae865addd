// The one pretty JSON writer behind every document the program prints. It renders records
// straight into a growing text in a single pass: two-space indentation, ": " after keys,
// "[]" and "{}" for empty containers, no trailing newline. There is no intermediate tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

class JsonWriter {
public:
  JsonWriter() { out_.reserve(128); }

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
  // Null policy: the key is always there, null when absent.
  void field_or_null(std::string_view name, std::optional<std::string_view> text) {
    key(name);
    if (text)
      string(*text);
    else
      null();
  }

  void reserve(size_t bytes) { out_.reserve(bytes); }
  const std::string &text() const { return out_; }
  std::string take() { return std::move(out_); }

private:
  void before_value();
  void newline_and_indent();

  std::string out_;
  // One entry per open container: whether it has members yet, and whether it is an array.
  struct Open {
    bool is_array;
    bool has_members;
  };
  std::vector<Open> open_;
  bool after_key_ = false;
};

// One array member whose elements each go through `element`.
template <typename T, typename Write>
void write_list(JsonWriter &w, std::string_view key, const std::vector<T> &items, Write element) {
  w.key(key);
  w.begin_array();
  for (const T &item : items)
    element(w, item);
  w.end_array();
}

// Appends `text` as a JSON string literal (quotes included) with the program's escape table.
void append_json_string(std::string &out, std::string_view text);

} // namespace tarvex
