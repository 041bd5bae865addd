// A bound on how deeply a TOML text nests tables and arrays, checked before the TOML reader
// sees the text: the reader builds, and later destroys, one level of recursion per level of
// nesting, so a hostile key of many dotted parts would exhaust the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// The deepest nesting of tables and arrays a pyproject.toml may have.
inline constexpr uint32_t kMaxTomlNesting = 256;

// Nothing when no value of `text` can lie deeper than kMaxTomlNesting levels, else the
// description of the first place that goes deeper, with its line and column. The depth is
// counted from above: every part of a table header counts twice (any part may step through
// an array of tables), every part of a key once, and every array or inline table once. Text
// that is not TOML is left for the reader to report, and the scan goes on at the next line.
std::optional<std::string> check_toml_nesting(std::string_view text);

} // namespace tarvex
