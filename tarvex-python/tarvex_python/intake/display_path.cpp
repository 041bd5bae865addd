#include "tarvex_python/intake/display_path.h"

#include <algorithm>
#include <optional>

#include "tarvex_python/intake/utf8.h"

namespace tarvex {

std::string display_path_text(std::string_view native) {
  std::string out;
  if (is_valid_utf8(native))
    out.assign(native);
  else
    append_utf8_lossy(out, native);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string display_path(const std::filesystem::path &path) {
  return display_path_text(path.native());
}

namespace {

// The next component of `s` from `pos`: skips separators, then takes bytes up to the next
// one. A leading "/" is a component of its own (the root), as for the platform's paths.
std::string_view next_component(std::string_view s, size_t &pos) {
  if (pos == 0 && !s.empty() && s[0] == '/') {
    while (pos < s.size() && s[pos] == '/')
      ++pos;
    return s.substr(0, 1);
  }
  while (pos < s.size() && s[pos] == '/')
    ++pos;
  size_t start = pos;
  while (pos < s.size() && s[pos] != '/')
    ++pos;
  return s.substr(start, pos - start);
}

} // namespace

std::optional<std::string_view> strip_path_prefix(std::string_view base, std::string_view path) {
  if (base.empty())
    return path;
  size_t bpos = 0, ppos = 0;
  for (;;) {
    std::string_view b = next_component(base, bpos);
    if (b.empty())
      break;
    std::string_view p = next_component(path, ppos);
    if (p != b)
      return std::nullopt;
  }
  while (ppos < path.size() && path[ppos] == '/')
    ++ppos;
  return path.substr(ppos);
}

std::string relative_display_path(const std::filesystem::path &base,
                                  const std::filesystem::path &path) {
  return relative_display_path_text(base.native(), path.native());
}

std::string relative_display_path_text(std::string_view base, std::string_view path) {
  std::optional<std::string_view> rest = strip_path_prefix(base, path);
  if (!rest)
    return display_path_text(path);
  // What is left is shown as its components joined by single separators.
  std::string joined;
  joined.reserve(rest->size());
  size_t pos = 0;
  while (pos < rest->size()) {
    while (pos < rest->size() && (*rest)[pos] == '/')
      ++pos;
    size_t start = pos;
    while (pos < rest->size() && (*rest)[pos] != '/')
      ++pos;
    if (pos > start) {
      if (!joined.empty())
        joined.push_back('/');
      joined.append(rest->substr(start, pos - start));
    }
  }
  if (joined.empty())
    return ".";
  return display_path_text(joined);
}

} // namespace tarvex
