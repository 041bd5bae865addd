#include "tarvex_python/inventory/statement_walk.h"

#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/definition_walk.h"

namespace tarvex {
namespace {

using namespace pysyntax;

void visit_block(InventoryContext &context, StmtList block, const ScopeWalkState &state) {
  if (!block.empty())
    visit_statements(context, block, state, StatementListKind::NestedBlock);
}

void visit_statement(InventoryContext &context, const Stmt &statement, ScopeWalkState state) {
  switch (statement.kind) {
  case NodeKind::FunctionDef:
    visit_function_def(context, *statement.as<FunctionDef>(), state);
    break;
  case NodeKind::ClassDef:
    visit_class_def(context, *statement.as<ClassDef>(), state);
    break;
  case NodeKind::For: {
    const auto &loop = *statement.as<For>();
    visit_block(context, loop.body, state);
    visit_block(context, loop.orelse, state);
    break;
  }
  case NodeKind::While: {
    const auto &loop = *statement.as<While>();
    visit_block(context, loop.body, state);
    visit_block(context, loop.orelse, state);
    break;
  }
  case NodeKind::If: {
    const auto &branch = *statement.as<If>();
    visit_block(context, branch.body, state);
    for (const IfClause &clause : branch.clauses)
      visit_block(context, clause.body, state);
    break;
  }
  case NodeKind::With:
    visit_block(context, statement.as<With>()->body, state);
    break;
  case NodeKind::Match:
    for (const MatchCase &match_case : statement.as<Match>()->cases)
      visit_block(context, match_case.body, state);
    break;
  case NodeKind::Try: {
    const auto &attempt = *statement.as<Try>();
    visit_block(context, attempt.body, state);
    for (const ExceptHandler &handler : attempt.handlers)
      visit_block(context, handler.body, state);
    visit_block(context, attempt.orelse, state);
    visit_block(context, attempt.finalbody, state);
    break;
  }
  default:
    break;
  }
}

} // namespace

void visit_statements(InventoryContext &context, StmtList statements, const ScopeWalkState &state,
                      StatementListKind kind) {
  if (kind == StatementListKind::ScopeBody)
    run_declaration_checks(context, state);
  for (const Stmt *statement : statements)
    visit_statement(context, *statement, state);
}

} // namespace tarvex
