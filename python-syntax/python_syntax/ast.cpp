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
  static_assert(sizeof(names) / sizeof(names[0]) == size_t(NodeKind::MatchOr) + 1);
  return names[size_t(kind)];
}

std::string_view operator_name(BinOperator op) {
  static constexpr std::string_view names[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                               "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                               "BitXor", "BitAnd", "FloorDiv"};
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
  return "Load";
}

} // namespace pysyntax
