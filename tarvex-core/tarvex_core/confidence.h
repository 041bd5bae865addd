// How sure a finding is: High findings are safe to act on, Review ones need a person.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvex {

enum class Confidence : uint8_t { High, Review };

constexpr std::string_view confidence_json(Confidence value) {
  return value == Confidence::High ? "high" : "review";
}

constexpr std::string_view confidence_name(Confidence value) {
  return value == Confidence::High ? "High" : "Review";
}

} // namespace tarvex
