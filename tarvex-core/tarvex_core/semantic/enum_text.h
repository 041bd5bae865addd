// The texts of the model's enumerations. Every enumeration has one table that holds, per value in
// code order, its JSON text and its display word together, so that the two cannot drift apart.
// A value's code is its position in that table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace tarvex {

struct EnumTextRow {
  std::string_view json;
  std::string_view display;
};

// Specialised for every enumeration with texts: `static constexpr EnumTextRow table[]`, one row per
// value in code order.
template <typename E> struct EnumTexts;

template <typename E>
concept TextEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::table;
};

template <TextEnum E> constexpr std::span<const EnumTextRow> enum_texts() {
  return std::span<const EnumTextRow>(EnumTexts<E>::table);
}

template <TextEnum E> constexpr size_t enum_count() { return std::size(EnumTexts<E>::table); }

template <TextEnum E> constexpr size_t enum_code(E value) { return static_cast<size_t>(value); }

// The snake_case text the JSON documents write.
template <TextEnum E> constexpr std::string_view enum_json(E value) {
  return EnumTexts<E>::table[enum_code(value)].json;
}

// The CamelCase word that texts and identities write.
template <TextEnum E> constexpr std::string_view enum_display(E value) {
  return EnumTexts<E>::table[enum_code(value)].display;
}

template <TextEnum E> constexpr std::optional<E> enum_from_json(std::string_view text) {
  for (size_t code = 0; code < enum_count<E>(); ++code) {
    if (EnumTexts<E>::table[code].json == text) {
      return static_cast<E>(code);
    }
  }
  return std::nullopt;
}

// Declares the text table of an enumeration whose last value is `last`, inside namespace tarvex;
// the table must have one row per value.
#define TARVEX_ENUM_TEXTS(E, last, ...)                                                            \
  template <> struct EnumTexts<E> {                                                                \
    static constexpr EnumTextRow table[] = {__VA_ARGS__};                                          \
    static_assert(std::size(table) == static_cast<size_t>(E::last) + 1,                            \
                  "one text row per value of " #E);                                                \
  }

} // namespace tarvex
