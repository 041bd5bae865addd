/*
 * Turns the tree's enums into CPython's spellings and reads the text of integer literals. Most of
 * the name functions index a constant table by the enum's value, so each table has to follow the
 * declaration order in the header. The views they return point at string literals and stay valid
 * for the whole program. Nothing here allocates or keeps state between calls.
 */
#include "python_syntax/ast.h"

namespace pysyntax {

std::string_view node_kind_name(NodeKind kind) {
  static constexpr std::string_view names[] = {
      "FunctionDef",  "ClassDef",   "Return",         "Delete",        "Assign",
      "TypeAlias",    "AugAssign",  "AnnAssign",      "For",           "While",
      "If",           "With",       "Match",          "Raise",         "Try",
      "Assert",       "Import",     "ImportFrom",     "Global",        "Nonlocal",
      "Expr",         "Pass",       "Break",          "Continue",      "BoolOp",
      "NamedExpr",    "BinOp",      "UnaryOp",        "Lambda",        "IfExp",
      "Dict",         "Set",        "ListComp",       "SetComp",       "DictComp",
      "GeneratorExp", "Await",      "Yield",          "YieldFrom",     "Compare",
      "Call",         "JoinedStr",  "TemplateStr",    "Constant",      "Attribute",
      "Subscript",    "Starred",    "Name",           "List",          "Tuple",
      "Slice",        "MatchValue", "MatchSingleton", "MatchSequence", "MatchMapping",
      "MatchClass",   "MatchStar",  "MatchAs",        "MatchOr",
  };
  // Catches a kind added without a name, but checks the count only; two swapped names would still
  // compile.
  static_assert(sizeof(names) / sizeof(names[0]) == size_t(NodeKind::MatchOr) + 1);
  return names[size_t(kind)];
}

std::string_view operator_name(BinOperator op) {
  static constexpr std::string_view names[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                               "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                               "BitXor", "BitAnd", "FloorDiv"};
  // The enumerator's position picks the name: `Pow` is 6, the seventh entry. A new operator needs
  // its name at the same index.
  return names[size_t(op)];
}

std::string_view operator_name(UnaryOperator op) {
  static constexpr std::string_view names[] = {"Invert", "Not", "UAdd", "USub"};
  return names[size_t(op)];
}

std::string_view operator_name(CmpOperator op) {
  static constexpr std::string_view names[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                               "GtE", "Is",    "IsNot", "In",  "NotIn"};
  return names[size_t(op)];
}

std::optional<uint64_t> integer_value(std::string_view text) {
  uint64_t base = 10;
  size_t i = 0;
  if (text.size() > 1 && text[0] == '0') {
    // Setting bit 0x20 lowers an ASCII letter, so `0X` and `0x` select the same base.
    char b = char(text[1] | 0x20);
    if (b == 'x' || b == 'o' || b == 'b') {
      base = b == 'x' ? 16 : b == 'o' ? 8 : 2;
      i = 2;
    }
  }
  uint64_t value = 0;
  bool digits = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_')
      continue;
    uint64_t d;
    if (c >= '0' && c <= '9')
      d = uint64_t(c - '0');
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
      d = uint64_t((c | 0x20) - 'a' + 10);
    else
      return std::nullopt;
    // Tests before multiplying, so `value` never wraps. In base 10, 1844674407370955161 may still
    // take a 5, giving the largest 64-bit value, but not a 6. The digit test also rejects `1e5`,
    // where `e` counts as 14.
    if (d >= base || value > (UINT64_MAX - d) / base)
      return std::nullopt;
    value = value * base + d;
    digits = true;
  }
  // Empty text, a bare `0x` and lone underscores end here, rather than passing for zero.
  if (!digits)
    return std::nullopt;
  return value;
}

std::string_view operator_name(BoolOperator op) { return op == BoolOperator::And ? "And" : "Or"; }

std::string_view context_name(ExprContext ctx) {
  switch (ctx) {
  case ExprContext::Load:
    return "Load";
  case ExprContext::Store:
    return "Store";
  case ExprContext::Del:
    return "Del";
  }
  // Reached only by a value outside the three enumerators.
  return "Load";
}

} // namespace pysyntax
