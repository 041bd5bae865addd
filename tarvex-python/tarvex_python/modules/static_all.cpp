// Reading `__all__` from a module's top-level statements without evaluating anything.
#include "tarvex_python/modules/static_all.h"

namespace tarvex {
namespace {

using namespace pysyntax;

bool is_all_name(const ParsedSource &module, const Expr *expression) {
  const auto *name = expression != nullptr ? expression->as<Name>() : nullptr;
  return name != nullptr && module.name(name->id) == "__all__";
}

// `__all__ = value`: a list or tuple of string literals replaces the names; anything else
// makes the list dynamic and leaves what was known.
void assign_all(StaticAll &all, const Expr *value) {
  ExprList elements;
  if (const auto *list = value->as<List>())
    elements = list->elts;
  else if (const auto *tuple = value->as<Tuple>())
    elements = tuple->elts;
  else {
    all.dynamic = true;
    return;
  }
  std::set<std::string, std::less<>> names;
  for (const Expr *element : elements) {
    const auto *constant = element->as<Constant>();
    if (constant == nullptr || constant->value_kind != ConstantKind::Str) {
      all.dynamic = true;
      return;
    }
    names.emplace(constant->value);
  }
  all.names = std::move(names);
  all.maybe_unset = false;
}

// After an if statement, what any branch may have left.
void join_branch(StaticAll &all, const StaticAll &branch) {
  all.names.insert(branch.names.begin(), branch.names.end());
  all.maybe_unset |= branch.maybe_unset;
  all.dynamic |= branch.dynamic;
}

void read_if(StaticAll &all, const ParsedSource &module, const If &statement) {
  StaticAll before = all;
  read_static_all(all, module, statement.body);
  bool has_else = false;
  for (const IfClause &clause : statement.clauses) {
    has_else |= clause.test == nullptr;
    StaticAll branch = before;
    read_static_all(branch, module, clause.body);
    join_branch(all, branch);
  }
  if (!has_else) // a missing else is a branch without statements
    join_branch(all, before);
}

} // namespace

void read_static_all(StaticAll &all, const ParsedSource &module, StmtList statements) {
  for (const Stmt *statement : statements) {
    if (const auto *assign = statement->as<Assign>()) {
      for (const Expr *target : assign->targets) {
        if (is_all_name(module, target)) {
          assign_all(all, assign->value);
          break;
        }
      }
    } else if (const auto *annotated = statement->as<AnnAssign>()) {
      // `__all__: list[str] = [...]` exports like the plain form; without a value it binds
      // nothing.
      if (annotated->value != nullptr && is_all_name(module, annotated->target))
        assign_all(all, annotated->value);
    } else if (const auto *augmented = statement->as<AugAssign>()) {
      if (is_all_name(module, augmented->target))
        all.dynamic = true;
    } else if (const auto *expression = statement->as<ExprStmt>()) {
      const auto *call = expression->value->as<Call>();
      const auto *method = call != nullptr ? call->func->as<Attribute>() : nullptr;
      if (method != nullptr && is_all_name(module, method->value))
        all.dynamic = true;
    } else if (const auto *branch = statement->as<If>()) {
      read_if(all, module, *branch);
    }
  }
}

StaticAll read_module_static_all(const ParsedSource &module) {
  StaticAll all;
  read_static_all(all, module, module.statements());
  return all;
}

} // namespace tarvex
