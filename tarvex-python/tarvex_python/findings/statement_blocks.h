// The statement blocks a compound statement holds, in source order, for the findings walks that
// look at statements block by block (unreachable ranges, annotated assignments, declarations).
#pragma once

#include "python_syntax/ast.h"
#include "python_syntax/syntax_visitor.h"
#include "tarvex_python/modules/model_index.h"

#include <vector>

namespace tarvex {

// Calls `take(body, test)` for every statement list directly nested in `statement`, in source
// order: a definition's body; body then `else` of `for` and `while`; the body of `if` and of each
// `elif`/`else` clause (`test` is the clause's condition, null for `else` and for every block
// that is not an `if` clause); a `with` body; each `match` case body; body, handler bodies,
// `else` and `finally` of `try`. Simple statements hold no blocks.
// The context a `def` or `class` statement opens, found through its definition; for any other
// statement, or a statement without one, the enclosing context.
[[nodiscard]] ContextId opened_context(const ModelIndex &index, ModuleId module,
                                       const pysyntax::Stmt &statement, ContextId enclosing);

template <class F> void for_each_nested_block(const pysyntax::Stmt &statement, F &&take) {
  using namespace pysyntax;
  struct Blocks {
    F &take;
    void operator()(const FunctionDef &node) { take(node.body, nullptr); }
    void operator()(const ClassDef &node) { take(node.body, nullptr); }
    void operator()(const For &node) {
      take(node.body, nullptr);
      take(node.orelse, nullptr);
    }
    void operator()(const While &node) {
      take(node.body, nullptr);
      take(node.orelse, nullptr);
    }
    void operator()(const If &node) {
      take(node.body, node.test);
      for (const IfClause &clause : node.clauses)
        take(clause.body, clause.test);
    }
    void operator()(const With &node) { take(node.body, nullptr); }
    void operator()(const Match &node) {
      for (const MatchCase &match_case : node.cases)
        take(match_case.body, nullptr);
    }
    void operator()(const Try &node) {
      take(node.body, nullptr);
      for (const ExceptHandler &handler : node.handlers)
        take(handler.body, nullptr);
      take(node.orelse, nullptr);
      take(node.finalbody, nullptr);
    }
    void operator()(const Return &) {}
    void operator()(const Delete &) {}
    void operator()(const Assign &) {}
    void operator()(const TypeAlias &) {}
    void operator()(const AugAssign &) {}
    void operator()(const AnnAssign &) {}
    void operator()(const Raise &) {}
    void operator()(const Assert &) {}
    void operator()(const Import &) {}
    void operator()(const ImportFrom &) {}
    void operator()(const Global &) {}
    void operator()(const Nonlocal &) {}
    void operator()(const ExprStmt &) {}
    void operator()(const Pass &) {}
    void operator()(const Break &) {}
    void operator()(const Continue &) {}
  };
  visit_statement_node(statement, Blocks{take});
}

// Calls `visit(statement, owner)` for every statement of the list and of every block nested in
// it, definition bodies included, in no promised order; `owner` is the innermost `def` or
// `class` statement holding the statement, null at module level. Iterative: block nesting costs
// heap, not stack.
template <class F> void for_each_statement(pysyntax::StmtList statements, F &&visit) {
  using pysyntax::Stmt;
  // A block is walked from a cursor and the blocks nested in a statement are walked before the
  // statements after it, so the stack holds the blocks open along one path, not every body of
  // a module of a million functions.
  struct Pending {
    pysyntax::StmtList statements;
    size_t next;
    const Stmt *owner;
  };
  std::vector<Pending> stack{{statements, 0, nullptr}};
  while (!stack.empty()) {
    Pending &block = stack.back();
    if (block.next == block.statements.size()) {
      stack.pop_back();
      continue;
    }
    const Stmt *statement = block.statements[block.next++];
    const Stmt *owner = block.owner; // `block` dangles once a nested block is pushed
    visit(*statement, owner);
    bool opens = statement->is<pysyntax::FunctionDef>() || statement->is<pysyntax::ClassDef>();
    for_each_nested_block(*statement, [&](pysyntax::StmtList body, const pysyntax::Expr *) {
      stack.push_back({body, 0, opens ? statement : owner});
    });
  }
}

} // namespace tarvex
