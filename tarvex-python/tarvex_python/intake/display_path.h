// The one form in which paths reach a user: UTF-8 text with "/" as the only separator,
// relative to the project root when the path lies under it, "." for the root itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// The path's text with every ill-formed UTF-8 subsequence replaced by U+FFFD and every "\"
// turned into "/". Nothing else changes.
std::string display_path(const std::filesystem::path &path);
std::string display_path_text(std::string_view native);

// `path` with `base` stripped from its front component by component, in display form; "."
// when nothing is left, the whole path in display form when `base` is not a prefix.
std::string relative_display_path(const std::filesystem::path &base,
                                  const std::filesystem::path &path);
std::string relative_display_path_text(std::string_view base, std::string_view path);

// The part of `path` after the components of `base`, as a view into `path` with the leading
// separators skipped, or nothing when `base` is not a component prefix of `path`. Repeated
// and trailing separators do not matter.
std::optional<std::string_view> strip_path_prefix(std::string_view base, std::string_view path);

} // namespace tarvex
