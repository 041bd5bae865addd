// The `if TYPE_CHECKING:` tests. Walks that know what the names before a test are bound to ask
// `bound_type_checking_test`; passes that look at the text alone ask
// `spells_type_checking_test`.
#pragma once

#include <cstdint>
#include <string_view>

#include "python_syntax/ast.h"
#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex {

// The value of an `if` or `elif` test under a type checker.
enum class TypeCheckingTest : uint8_t {
  WhenTypeChecking,   // the branch runs only under a type checker, never at run time
  UnlessTypeChecking, // the branch never runs under a type checker, always at run time
  Unknown,
};

// Accepts, under any number of `not`: a name that `marks_flag` says was bound by importing
// TYPE_CHECKING from typing or typing_extensions, and `m.TYPE_CHECKING` (spelled as `spelling`
// reads the attribute) where `marks_typing_module` says `m` is bound to one of those modules.
template <typename MarksFlag, typename MarksTypingModule, typename Spelling>
[[nodiscard]] TypeCheckingTest
bound_type_checking_test(const pysyntax::Expr *test, MarksFlag marks_flag,
                         MarksTypingModule marks_typing_module, Spelling spelling) {
  // `not not ... x` chains are bounded by the parser's nesting budget; walked as a loop anyway.
  bool negated = false;
  while (test != nullptr) {
    const auto *unary = test->as<pysyntax::UnaryOp>();
    if (unary == nullptr)
      break;
    if (unary->op != pysyntax::UnaryOperator::Not)
      return TypeCheckingTest::Unknown;
    negated = !negated;
    test = unary->operand;
  }
  if (test == nullptr)
    return TypeCheckingTest::Unknown;
  bool type_checking = false;
  if (const auto *name = test->as<pysyntax::Name>()) {
    type_checking = marks_flag(*name);
  } else if (const auto *attribute = test->as<pysyntax::Attribute>()) {
    const auto *base = attribute->value->as<pysyntax::Name>();
    type_checking = base != nullptr && spelling(attribute->attr) == "TYPE_CHECKING" &&
                    marks_typing_module(*base);
  }
  if (!type_checking)
    return TypeCheckingTest::Unknown;
  return negated ? TypeCheckingTest::UnlessTypeChecking : TypeCheckingTest::WhenTypeChecking;
}

// Which names `spells_type_checking_test` takes before `.TYPE_CHECKING`.
enum class TypeCheckingOwner : uint8_t {
  TypingModules, // `typing` and `typing_extensions` written as such
  AnyName,       // any name, a module alias (`import typing as t` ... `t.TYPE_CHECKING`) too
};

// True exactly for `TYPE_CHECKING` and for `OWNER.TYPE_CHECKING` with an owner `owners` takes;
// no binding is looked at, and `not` is not taken.
[[nodiscard]] bool
spells_type_checking_test(const ParsedSource &module, const pysyntax::Expr *expression,
                          TypeCheckingOwner owners = TypeCheckingOwner::TypingModules);

} // namespace tarvex
