// A value or an error, returned by every operation that can fail. Nothing is thrown across
// subsystems; callers test the result and take either side, and the compiler warns when one
// drops it unlooked-at.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace tarvex {

template <typename E> struct Err { E error; };

template <typename E> Err<std::decay_t<E>> make_error(E &&error) {
  return Err<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E> class [[nodiscard]] Result {
public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename F>
  Result(Err<F> error) : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T &value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T &value() const & {
    assert(ok());
    return std::get<0>(state_);
  }
  T &&value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  E &error() & {
    assert(!ok());
    return std::get<1>(state_);
  }
  const E &error() const & {
    assert(!ok());
    return std::get<1>(state_);
  }
  E &&error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }
  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }

private:
  std::variant<T, E> state_;
};

} // namespace tarvex
