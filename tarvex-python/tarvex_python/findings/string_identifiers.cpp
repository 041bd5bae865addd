// The scan of a module's strings and type comments for the names rules look for.
#include "tarvex_python/findings/string_identifiers.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "python_syntax/parser.h"
#include "python_syntax/walk.h"

namespace tarvex {

using namespace pysyntax;

void StringMentionScan::scan(std::string_view text, uint32_t at) {
  wanted_.for_each_in(text, [&](std::string_view identifier) { out_.push_back({identifier, at}); });
}

bool reads_as_expression(std::string_view text) {
  auto blank = [](char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' ||
           byte == '\v';
  };
  size_t at = 0;
  while (at < text.size() && blank(text[at]))
    ++at;
  if (at == text.size() || !identifier_byte(text[at]) || (text[at] >= '0' && text[at] <= '9'))
    return false;
  while (at < text.size() && identifier_byte(text[at]))
    ++at;
  if (at < text.size() && (text[at] == '.' || text[at] == '[' || text[at] == '('))
    return true;
  while (at < text.size() && blank(text[at]))
    ++at;
  if (at == text.size())
    return true;
  constexpr std::string_view kOperators = "+-*/%<>&|^@~,";
  if (kOperators.find(text[at]) != std::string_view::npos)
    return true;
  // `==` and `!=` compare; a lone `=` or `!` is prose or a format ("i=%i").
  return (text[at] == '=' || text[at] == '!') && at + 1 < text.size() && text[at + 1] == '=';
}

std::optional<std::vector<std::string>> expression_names(std::string_view text) {
  // Longer text is generated code or a document, not an expression handed to an evaluator.
  constexpr size_t kLongestExpression = 1024;
  auto blank = [](char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' ||
           byte == '\v';
  };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  if (text.empty() || text.size() > kLongestExpression)
    return std::nullopt;
  // `@` before a name where an operand goes is pandas' mark of a local (`@lhs`, `a > @b`); as
  // an operator between two operands (`a @ b`) it stays.
  std::string code(text);
  bool operand_expected = true;
  for (size_t at = 0; at < code.size(); ++at) {
    char byte = code[at];
    if (blank(byte))
      continue;
    if (byte == '@' && operand_expected && at + 1 < code.size() && identifier_byte(code[at + 1]))
      code[at] = ' ';
    operand_expected = !(identifier_byte(byte) || byte == ')' || byte == ']' || byte == '}' ||
                         byte == '\'' || byte == '"');
  }
  // A mark at the start would leave an indented line.
  std::string_view unmarked = std::string_view(code).substr(code.find_first_not_of(' '));
  std::unique_ptr<pysyntax::ParsedModule> parsed = pysyntax::parse_module(unmarked, 3, 14);
  if (!parsed->syntax_errors.empty() || parsed->body.size() != 1 ||
      !parsed->body[0]->is<ExprStmt>())
    return std::nullopt;
  // The names the expression reads: not the words of a comment after it, nor of a string in it.
  std::vector<std::string> names;
  std::vector<const Node *> stack;
  pysyntax::walk_below_unordered(parsed->body[0], stack, [&](const Node *node) {
    if (const auto *name = node->as<Name>())
      names.emplace_back(parsed->name(name->id));
    return true;
  });
  return names;
}

void StringMentionScan::scan_string(std::string_view text, uint32_t at) {
  if (reading_ == StringReading::EveryIdentifier || reads_as_expression(text)) {
    scan(text, at);
    return;
  }
  // Parsed only when it names a wanted name: few strings do.
  size_t before = out_.size();
  scan(text, at);
  if (out_.size() > before) {
    std::optional<std::vector<std::string>> names = expression_names(text);
    auto read = [&](const StringMention &mention) {
      return names && std::find(names->begin(), names->end(), mention.name) != names->end();
    };
    out_.erase(std::stable_partition(out_.begin() + before, out_.end(), read), out_.end());
    if (names)
      return;
  }
  // The name at the head of each format field; `{{` is a brace of the text.
  for (size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    if (open + 1 < text.size() && text[open + 1] == '{') {
      ++open;
      continue;
    }
    size_t end = open + 1;
    while (end < text.size() && identifier_byte(text[end]))
      ++end;
    if (std::string_view head = text.substr(open + 1, end - open - 1); wanted_.contains(head))
      out_.push_back({head, at});
  }
}

void StringMentionScan::visit_strings(const Node &node) {
  auto scan_parts = [&](Span<StringPart> parts) {
    for (const StringPart &part : parts) {
      if (!part.is_f() && !part.is_t()) {
        scan_string(part.value, part.range.start);
        continue;
      }
      for (const FStringElement &element : part.elements)
        if (!element.is_interpolation)
          scan_string(element.value, element.range.start);
    }
  };
  if (const auto *constant = node.as<Constant>()) {
    if (constant->value_kind == ConstantKind::Str)
      scan_string(constant->value, constant->range.start);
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

namespace {

// The mentions in the statements and the type comments, walking into a node only when
// `descend(node)`.
template <class Descend>
std::vector<StringMention> mentions_in(StmtList statements, std::string_view text,
                                       const WantedNames &wanted, StringReading reading,
                                       Descend descend) {
  std::vector<StringMention> out;
  if (wanted.empty())
    return out;
  StringMentionScan scan(wanted, out, reading);
  std::vector<const Node *> stack;
  // A statement carries no string itself.
  for (const Stmt *statement : statements)
    if (descend(*statement))
      pysyntax::walk_below_unordered(statement, stack, [&](const Node *node) {
        if (!descend(*node))
          return false;
        scan.visit(*node);
        return true;
      });
  scan.scan_type_comments(text);
  return out;
}

} // namespace

std::vector<StringMention> string_mentions(StmtList statements, std::string_view text,
                                           const WantedNames &wanted) {
  return mentions_in(statements, text, wanted, StringReading::EveryIdentifier,
                     [](const Node &) { return true; });
}

std::vector<StringMention> string_mentions(StmtList statements, std::string_view text,
                                           const WantedNames &wanted,
                                           std::vector<std::pair<uint32_t, uint32_t>> ranges,
                                           StringReading reading) {
  // Disjoint and ascending, so that their ends ascend too.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto &range : ranges)
    if (!merged.empty() && range.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  // Whether [start, end) shares a byte with a range: the first range ending after `start`
  // starts before `end`.
  auto overlaps = [&](uint32_t start, uint32_t end) {
    auto after = std::upper_bound(
        merged.begin(), merged.end(), start,
        [](uint32_t offset, const std::pair<uint32_t, uint32_t> &r) { return offset < r.second; });
    return after != merged.end() && after->first < end;
  };
  // A statement's range holds those of everything in it (a decorated definition's starts at
  // its first decorator), so the strings of a statement outside every range start outside them.
  // A string that stands alone as a statement (a docstring, text kept as a comment) is made
  // and dropped, so read as an expression it names nothing.
  auto standalone_string = [&](const Node &node) {
    const auto *statement = node.as<ExprStmt>();
    const auto *constant = statement ? statement->value->as<Constant>() : nullptr;
    return reading == StringReading::Expression && constant &&
           constant->value_kind == ConstantKind::Str;
  };
  return mentions_in(statements, text, wanted, reading, [&](const Node &node) {
    return !is_statement(node.kind) ||
           (overlaps(node.range.start, node.range.end) && !standalone_string(node));
  });
}

} // namespace tarvex
