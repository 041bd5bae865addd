// Values that findings share, interned once for the whole process: a record holds a four-byte
// number where it would hold a copy, and the values of equal findings are stored once. The
// table of each type is read without a lock while other threads add to it.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex {

// The values of one type that findings share, each kept once for the rest of the process and
// known by its number from 1 up: a finding refers to a value in 4 bytes, where a pointer took 8.
// The values stand in blocks of doubling size that never move, so a number is read without a
// lock while values are added on other threads. Nothing is freed: findings live until the
// process ends, and the values they share are few beside them.
template <typename T> class SharedValues {
public:
  static SharedValues &of_type() {
    // Never destroyed: findings kept until exit still read their values while the process ends.
    static SharedValues *values = new SharedValues;
    return *values;
  }

  uint32_t add(T value) {
    std::lock_guard lock(mutex_);
    uint32_t number = ++count_;
    auto [block, at] = place(number);
    T *values = blocks_[block].load(std::memory_order_relaxed);
    if (values == nullptr) {
      values = std::allocator<T>().allocate(size_t{1} << block);
      blocks_[block].store(values, std::memory_order_release);
    }
    new (values + at) T(std::move(value));
    return number;
  }
  const T &get(uint32_t number) const {
    auto [block, at] = place(number);
    return blocks_[block].load(std::memory_order_acquire)[at];
  }

private:
  // Block k holds the numbers from 2^k to 2^(k+1) - 1.
  static std::pair<unsigned, uint32_t> place(uint32_t number) {
    unsigned block = unsigned(std::bit_width(number)) - 1;
    return {block, number - (uint32_t{1} << block)};
  }

  std::mutex mutex_;
  uint32_t count_ = 0;
  std::array<std::atomic<T *>, 32> blocks_{};
};

// A value that many findings report alike, held once and shared: a module of a million
// definitions gives a million findings with the same reachability, mode effect, evidence lines,
// explanation and blockers. A value made equal to one of the last few of its type made on the
// same thread shares that one, so findings made one after another hold one copy between them
// (a few, as a subject's module and file are texts of one type made in turn). Read only once
// made; a value equal to the default one holds nothing. Four bytes wide, the number of its value
// among the SharedValues of its type: a finding holds a dozen of them.
template <typename T> class Shared {
public:
  Shared() = default;
  Shared(T value) {
    static const T kDefault{};
    if (value == kDefault)
      return;
    // The last values made on this thread: findings are made in runs that repeat them.
    constexpr size_t kRecent = 4;
    thread_local std::array<Shared, kRecent> recent;
    thread_local size_t next = 0;
    for (const Shared &made : recent)
      if (made.number_ != 0 && made.get() == value) {
        *this = made;
        return;
      }
    number_ = SharedValues<T>::of_type().add(std::move(value));
    recent[next] = *this;
    next = (next + 1) % kRecent;
  }
  Shared(const Shared &other) noexcept = default;
  Shared(Shared &&other) noexcept : number_(std::exchange(other.number_, 0)) {}
  Shared &operator=(const Shared &other) noexcept = default;
  Shared &operator=(Shared &&other) noexcept {
    number_ = std::exchange(other.number_, 0);
    return *this;
  }

  [[nodiscard]] const T &get() const {
    static const T kDefault{};
    return number_ != 0 ? SharedValues<T>::of_type().get(number_) : kDefault;
  }
  const T &operator*() const { return get(); }
  const T *operator->() const { return &get(); }

  friend bool operator==(const Shared &a, const Shared &b) {
    return a.number_ == b.number_ || a.get() == b.get();
  }
  friend bool operator==(const Shared &a, const T &b) { return a.get() == b; }

private:
  uint32_t number_ = 0;
};

// A shared list, read as the list.
template <typename T> class SharedList : public Shared<std::vector<T>> {
public:
  SharedList() = default;
  SharedList(std::vector<T> items) : Shared<std::vector<T>>(std::move(items)) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

  [[nodiscard]] const std::vector<T> &items() const { return this->get(); }
  [[nodiscard]] auto begin() const { return items().begin(); }
  [[nodiscard]] auto end() const { return items().end(); }
  [[nodiscard]] size_t size() const { return items().size(); }
  [[nodiscard]] bool empty() const { return items().empty(); }
  [[nodiscard]] const T &operator[](size_t at) const { return items()[at]; }
  [[nodiscard]] const T &front() const { return items().front(); }
  [[nodiscard]] const T &back() const { return items().back(); }
};

// Text that the findings of one module repeat, such as the module's name and file, held once
// per run of equal texts and shared. Reads and compares as the text.
class SharedText {
public:
  SharedText() = default;
  SharedText(std::string text) : text_(std::move(text)) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char *text) : SharedText(std::string(text)) {}

  [[nodiscard]] const std::string &str() const { return *text_; }
  [[nodiscard]] std::string_view view() const { return *text_; }
  operator const std::string &() const { return *text_; }
  operator std::string_view() const { return *text_; }
  [[nodiscard]] bool empty() const { return text_->empty(); }

  template <typename Text>
  requires std::convertible_to<const Text &, std::string_view>
  friend bool operator==(const SharedText &a, const Text &b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const SharedText &a, const SharedText &b) { return a.text_ == b.text_; }
  friend std::ostream &operator<<(std::ostream &out, const SharedText &text) {
    return out << text.view();
  }

private:
  Shared<std::string> text_;
};

// A text that findings repeat, or none, in the four bytes of one shared value, where a
// std::optional<SharedText> takes eight. None and the empty text are two values. Reads like
// the optional.
class OptionalSharedText {
public:
  OptionalSharedText() = default;
  OptionalSharedText(std::nullopt_t) {}
  OptionalSharedText(std::string text) : text_(std::optional<std::string>(std::move(text))) {}
  OptionalSharedText(std::string_view text) : OptionalSharedText(std::string(text)) {}
  OptionalSharedText(const char *text) : OptionalSharedText(std::string(text)) {}
  OptionalSharedText(const std::optional<std::string> &text) : text_(text) {}

  [[nodiscard]] bool has_value() const { return text_->has_value(); }
  explicit operator bool() const { return has_value(); }
  const std::string &operator*() const { return **text_; }
  const std::string *operator->() const { return &**text_; }
  void reset() { text_ = {}; }

  friend bool operator==(const OptionalSharedText &a, const OptionalSharedText &b) {
    return a.text_ == b.text_;
  }

private:
  Shared<std::optional<std::string>> text_;
};

} // namespace tarvex
