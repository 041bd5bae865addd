// Text stored in a record's own bytes while it is short, on the heap when it is long: the names
// and identities that findings hold by the million.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvex {

// Text held in the record itself while it has up to `kInline` bytes, so that a million records
// make no million small heap blocks; longer text goes to the heap. Reads and compares as the
// text. A view of it lasts only while the record stays where it is.
template <size_t kInline> class InlineText {
public:
  InlineText() = default;
  InlineText(std::string_view text) { assign(text); }
  InlineText(const std::string &text) : InlineText(std::string_view(text)) {}
  InlineText(const char *text) : InlineText(std::string_view(text)) {}
  InlineText(const InlineText &other) { assign(other.view()); }
  // The bytes are exchanged whole: an element-wise swap of the array makes GCC warn, wrongly,
  // of a write past its end.
  InlineText(InlineText &&other) noexcept { exchange_bytes(other); }
  InlineText &operator=(InlineText other) noexcept {
    exchange_bytes(other);
    return *this;
  }
  ~InlineText() {
    if (on_heap())
      delete[] heap_data();
  }

  [[nodiscard]] std::string_view view() const {
    if (on_heap())
      return {heap_data(), heap_size()};
    return {bytes_.data(), static_cast<unsigned char>(bytes_[kInline])};
  }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] bool empty() const { return view().empty(); }
  [[nodiscard]] size_t size() const { return view().size(); }
  [[nodiscard]] bool starts_with(std::string_view prefix) const {
    return view().starts_with(prefix);
  }

  InlineText &operator+=(std::string_view more) {
    std::string joined(view());
    joined += more;
    return *this = InlineText(joined);
  }
  InlineText &operator+=(char c) { return *this += std::string_view(&c, 1); }

  friend bool operator==(const InlineText &a, const InlineText &b) { return a.view() == b.view(); }
  template <typename Text>
  requires std::convertible_to<const Text &, std::string_view>
  friend bool operator==(const InlineText &a, const Text &b) {
    return a.view() == std::string_view(b);
  }
  friend std::string operator+(const InlineText &a, std::string_view b) {
    std::string joined(a.view());
    joined += b;
    return joined;
  }
  friend std::string operator+(std::string a, const InlineText &b) {
    a += b.view();
    return a;
  }
  friend std::ostream &operator<<(std::ostream &out, const InlineText &text) {
    return out << text.view();
  }

private:
  // Up to kInline bytes stand in the record with their count in the last byte; a longer text
  // is on the heap, its address and 32-bit size in the first bytes and kOnHeap in the last.
  static constexpr char kOnHeap = static_cast<char>(0xFF);
  static constexpr size_t kSizeAt = sizeof(char *);
  static_assert(kInline < 0xFF && kSizeAt + sizeof(uint32_t) <= kInline);

  void exchange_bytes(InlineText &other) noexcept {
    char held[kInline + 1];
    std::memcpy(held, bytes_.data(), sizeof held);
    std::memcpy(bytes_.data(), other.bytes_.data(), sizeof held);
    std::memcpy(other.bytes_.data(), held, sizeof held);
  }
  [[nodiscard]] bool on_heap() const { return bytes_[kInline] == kOnHeap; }
  [[nodiscard]] char *heap_data() const {
    char *data;
    std::memcpy(&data, bytes_.data(), sizeof data);
    return data;
  }
  [[nodiscard]] uint32_t heap_size() const {
    uint32_t size;
    std::memcpy(&size, bytes_.data() + kSizeAt, sizeof size);
    return size;
  }
  void assign(std::string_view text) {
    if (text.size() <= kInline) {
      std::memcpy(bytes_.data(), text.data(), text.size());
      bytes_[kInline] = static_cast<char>(text.size());
      return;
    }
    char *data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    auto size = static_cast<uint32_t>(text.size());
    std::memcpy(bytes_.data(), &data, sizeof data);
    std::memcpy(bytes_.data() + kSizeAt, &size, sizeof size);
    bytes_[kInline] = kOnHeap;
  }

  std::array<char, kInline + 1> bytes_{};
};

} // namespace tarvex
