#include "tarvex_python/intake/object_reference.h"

namespace tarvex {

bool is_identifier(std::string_view text) {
  if (text.empty())
    return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(text[0]))
    return false;
  for (char c : text.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9'))
      return false;
  return true;
}

namespace {

// Splits at every "." and checks every piece; appends the pieces to `out` when all pass.
bool split_dotted(std::string_view text, std::vector<std::string> *out) {
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!is_identifier(piece))
      return false;
    if (out)
      out->emplace_back(piece);
    if (dot == std::string_view::npos)
      return true;
    start = dot + 1;
  }
}

} // namespace

std::optional<ObjectReference> parse_object_reference(std::string_view text) {
  // Every piece must be an ASCII identifier, so a text with white space at either end (of any
  // kind, ASCII or not) can never pass the checks below; the trimming rule needs no test of
  // its own.
  if (text.empty())
    return std::nullopt;
  size_t colon = text.find(':');
  std::string_view module = text;
  std::string_view attributes;
  bool has_colon = colon != std::string_view::npos;
  if (has_colon) {
    if (text.find(':', colon + 1) != std::string_view::npos)
      return std::nullopt;
    module = text.substr(0, colon);
    attributes = text.substr(colon + 1);
    if (module.empty() || attributes.empty())
      return std::nullopt;
  }
  ObjectReference reference;
  if (!split_dotted(module, nullptr))
    return std::nullopt;
  if (has_colon && !split_dotted(attributes, &reference.attributes))
    return std::nullopt;
  reference.text = std::string(text);
  reference.module = std::string(module);
  return reference;
}

} // namespace tarvex
