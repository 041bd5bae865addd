// The scan of a module's strings and type comments for the names rules look for.
#include "tarvex_python/findings/string_identifiers.h"

#include "python_syntax/walk.h"

namespace tarvex {

using namespace pysyntax;

void StringMentionScan::scan(std::string_view text, uint32_t at) {
  for_each_identifier(text, [&](std::string_view identifier) {
    if (wanted_.contains(identifier))
      out_.push_back({identifier, at});
  });
}

void StringMentionScan::visit(const Node &node) {
  auto scan_parts = [&](Span<StringPart> parts) {
    for (const StringPart &part : parts) {
      if (!part.is_f() && !part.is_t()) {
        scan(part.value, part.range.start);
        continue;
      }
      for (const FStringElement &element : part.elements)
        if (!element.is_interpolation)
          scan(element.value, element.range.start);
    }
  };
  if (const auto *constant = node.as<Constant>()) {
    if (constant->value_kind == ConstantKind::Str)
      scan(constant->value, constant->range.start);
  } else if (const auto *joined = node.as<JoinedStr>()) {
    scan_parts(joined->parts);
  } else if (const auto *templated = node.as<TemplateStr>()) {
    scan_parts(templated->parts);
  }
}

void StringMentionScan::scan_type_comments(std::string_view text) {
  constexpr std::string_view kMarker = "# type:";
  for (size_t at = text.find(kMarker); at != std::string_view::npos;
       at = text.find(kMarker, at + 1)) {
    size_t end = text.find_first_of("\r\n", at);
    size_t after = at + kMarker.size();
    scan(text.substr(after, end == std::string_view::npos ? std::string_view::npos : end - after),
         static_cast<uint32_t>(at));
  }
}

std::vector<StringMention> string_mentions(StmtList statements, std::string_view text,
                                           const WantedNames &wanted) {
  std::vector<StringMention> out;
  if (wanted.empty())
    return out;
  StringMentionScan scan(wanted, out);
  for (const Stmt *statement : statements)
    pysyntax::walk(statement, [&](const Node *node) {
      scan.visit(*node);
      return true;
    });
  scan.scan_type_comments(text);
  return out;
}

} // namespace tarvex
