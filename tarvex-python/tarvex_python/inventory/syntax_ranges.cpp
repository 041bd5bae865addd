// The ranges and generated names of the inventory's records (see syntax_ranges.h).
#include "tarvex_python/inventory/syntax_ranges.h"

#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex {
namespace {

// Joins the parts in one fixed order, so the start offset is what separates two scopes of the same
// tag under one prefix. With prefix "m.f", tag "annotation", start 87 and label "function" the
// result is "m.f::<annotation@87:function>"; an empty label also drops its colon, as in
// "m.f::<lambda@120>".
std::string generated_name(std::string_view prefix, std::string_view tag, SourceRange range,
                           std::string_view label) {
  std::string name;
  // The punctuation takes at most six characters ("::<", "@", ":" and ">"), which leaves ten of
  // the 16 for the digits of the offset.
  name.reserve(prefix.size() + tag.size() + label.size() + 16);
  name += prefix;
  name += "::<";
  name += tag;
  name += '@';
  name += std::to_string(range.start);
  if (!label.empty()) {
    name += ':';
    name += label;
  }
  name += '>';
  return name;
}

} // namespace

SourceRange definition_range(std::string_view source, const pysyntax::FunctionDef &function) {
  return find_definition_keyword(source, range_of(function.range), range_of(function.name.range),
                                 function.is_async, false);
}

SourceRange definition_range(std::string_view source, const pysyntax::ClassDef &class_def) {
  return find_definition_keyword(source, range_of(class_def.range), range_of(class_def.name.range),
                                 false, true);
}

std::string_view string_part_spelling(std::string_view source, const pysyntax::StringPart &part) {
  // Reversed bounds are rejected first, so the length subtracted below cannot wrap around. Equal
  // bounds pass and give an empty spelling.
  if (part.range.start > part.range.end || part.range.end > source.size())
    return "<unsupported annotation>";
  return source.substr(part.range.start, part.range.end - part.range.start);
}

std::string lambda_scope_name(std::string_view prefix, SourceRange range) {
  return generated_name(prefix, "lambda", range, {});
}

std::string comprehension_scope_name(std::string_view prefix, SourceRange range) {
  return generated_name(prefix, "comp", range, {});
}

std::string annotation_scope_name(std::string_view prefix, SourceRange range,
                                  std::string_view label) {
  return generated_name(prefix, "annotation", range, label);
}

} // namespace tarvex
