// The one traversal of the syntax tree that every walk builds on: each dispatcher hands a node to
// the visitor's hook for its concrete type (an overload of `operator()` per node struct). The
// switches have no `default:`, so adding a node kind makes the compiler name every dispatcher,
// and through it every walk, that does not handle the kind yet. Walks that follow left-nested
// chains keep their own explicit stack and dispatch one node at a time.
#pragma once

#include "python_syntax/ast.h"

#include <cassert>

namespace pysyntax {

// The node as its concrete type; the kind must match (asserted), unlike the checking `as<T>()`.
template <class T> const T &cast(const Node &node) {
  // Compiled out under NDEBUG, so the caller must already know the kind, from a switch or a test
  // of its own.
  assert(node.kind == T::kKind);
  // A downcast of the reference: the result is the same node, not a copy, and lives no longer than
  // the tree that holds it.
  return static_cast<const T &>(node);
}

// Calls the visitor's hook for the statement's type and returns what it returns.
template <class Visitor>
decltype(auto) visit_statement_node(const Stmt &statement, Visitor &&visitor) {
  // The return type is deduced from the `return` statements below, so a visitor's hooks must all
  // return exactly the same type: one giving `bool` and another `int` does not compile. A hook
  // that returns a reference has it passed on as a reference.
  switch (statement.kind) {
  case NodeKind::FunctionDef:
    // One hook call is all that happens here. The dispatcher does not descend into a function's
    // body or another node's children; a hook that wants them visited has to dispatch them itself,
    // which also leaves the order of the walk to the hook.
    return visitor(static_cast<const FunctionDef &>(statement));
  case NodeKind::ClassDef:
    return visitor(static_cast<const ClassDef &>(statement));
  case NodeKind::Return:
    return visitor(static_cast<const Return &>(statement));
  case NodeKind::Delete:
    return visitor(static_cast<const Delete &>(statement));
  case NodeKind::Assign:
    return visitor(static_cast<const Assign &>(statement));
  case NodeKind::TypeAlias:
    return visitor(static_cast<const TypeAlias &>(statement));
  case NodeKind::AugAssign:
    return visitor(static_cast<const AugAssign &>(statement));
  case NodeKind::AnnAssign:
    return visitor(static_cast<const AnnAssign &>(statement));
  case NodeKind::For:
    return visitor(static_cast<const For &>(statement));
  case NodeKind::While:
    return visitor(static_cast<const While &>(statement));
  case NodeKind::If:
    return visitor(static_cast<const If &>(statement));
  case NodeKind::With:
    return visitor(static_cast<const With &>(statement));
  // Match is the whole statement. The kinds with a longer name, from MatchValue to MatchOr, are
  // patterns and go through visit_pattern_node.
  case NodeKind::Match:
    return visitor(static_cast<const Match &>(statement));
  case NodeKind::Raise:
    return visitor(static_cast<const Raise &>(statement));
  case NodeKind::Try:
    return visitor(static_cast<const Try &>(statement));
  case NodeKind::Assert:
    return visitor(static_cast<const Assert &>(statement));
  case NodeKind::Import:
    return visitor(static_cast<const Import &>(statement));
  case NodeKind::ImportFrom:
    return visitor(static_cast<const ImportFrom &>(statement));
  case NodeKind::Global:
    return visitor(static_cast<const Global &>(statement));
  case NodeKind::Nonlocal:
    return visitor(static_cast<const Nonlocal &>(statement));
  // The kind and the type differ in name here: NodeKind::Expr marks an expression used as a
  // statement, whose struct is ExprStmt, while `Expr` is the base type of expressions that
  // visit_expression_node takes.
  case NodeKind::Expr:
    return visitor(static_cast<const ExprStmt &>(statement));
  case NodeKind::Pass:
    return visitor(static_cast<const Pass &>(statement));
  case NodeKind::Break:
    return visitor(static_cast<const Break &>(statement));
  case NodeKind::Continue:
    return visitor(static_cast<const Continue &>(statement));
  // The expression kinds and then the pattern kinds are spelled out to keep the switch complete
  // without a `default:`. A new node kind therefore needs a line in all three dispatchers: a hook
  // call in the one it belongs to and an entry in the list of the other two.
  case NodeKind::BoolOp:
  case NodeKind::NamedExpr:
  case NodeKind::BinOp:
  case NodeKind::UnaryOp:
  case NodeKind::Lambda:
  case NodeKind::IfExp:
  case NodeKind::Dict:
  case NodeKind::Set:
  case NodeKind::ListComp:
  case NodeKind::SetComp:
  case NodeKind::DictComp:
  case NodeKind::GeneratorExp:
  case NodeKind::Await:
  case NodeKind::Yield:
  case NodeKind::YieldFrom:
  case NodeKind::Compare:
  case NodeKind::Call:
  case NodeKind::JoinedStr:
  case NodeKind::TemplateStr:
  case NodeKind::Constant:
  case NodeKind::Attribute:
  case NodeKind::Subscript:
  case NodeKind::Starred:
  case NodeKind::Name:
  case NodeKind::List:
  case NodeKind::Tuple:
  case NodeKind::Slice:
  case NodeKind::MatchValue:
  case NodeKind::MatchSingleton:
  case NodeKind::MatchSequence:
  case NodeKind::MatchMapping:
  case NodeKind::MatchClass:
  case NodeKind::MatchStar:
  case NodeKind::MatchAs:
  case NodeKind::MatchOr:
    break; // not statements
  }
  // The string literal is a non-null pointer, so the condition is still false; it is there to put
  // the reason in the assertion's output.
  assert(false && "a statement node holds an expression or pattern kind");
  // Gives the path after the switch a `return` of the same type as the cases, which a function
  // with a deduced non-void result needs in order not to run off its end.
  return visitor(static_cast<const Pass &>(statement));
}

// Calls the visitor's hook for the expression's type and returns what it returns.
template <class Visitor>
decltype(auto) visit_expression_node(const Expr &expression, Visitor &&visitor) {
  // Works like visit_statement_node, with the same demand that the hooks agree on one return type.
  // The visitor is called as an lvalue, so a temporary passed in is not moved from and can gather
  // state over the call.
  switch (expression.kind) {
  case NodeKind::BoolOp:
    return visitor(static_cast<const BoolOp &>(expression));
  case NodeKind::NamedExpr:
    return visitor(static_cast<const NamedExpr &>(expression));
  case NodeKind::BinOp:
    // For `a + b + c` the hook receives the outer node, whose left operand is the BinOp for `a +
    // b`. That inner node takes a dispatch of its own, which is why a long chain can be followed
    // with a loop and a stack instead of recursion.
    return visitor(static_cast<const BinOp &>(expression));
  case NodeKind::UnaryOp:
    return visitor(static_cast<const UnaryOp &>(expression));
  case NodeKind::Lambda:
    return visitor(static_cast<const Lambda &>(expression));
  case NodeKind::IfExp:
    return visitor(static_cast<const IfExp &>(expression));
  case NodeKind::Dict:
    return visitor(static_cast<const Dict &>(expression));
  case NodeKind::Set:
    return visitor(static_cast<const Set &>(expression));
  case NodeKind::ListComp:
    return visitor(static_cast<const ListComp &>(expression));
  case NodeKind::SetComp:
    return visitor(static_cast<const SetComp &>(expression));
  case NodeKind::DictComp:
    return visitor(static_cast<const DictComp &>(expression));
  case NodeKind::GeneratorExp:
    return visitor(static_cast<const GeneratorExp &>(expression));
  case NodeKind::Await:
    return visitor(static_cast<const Await &>(expression));
  case NodeKind::Yield:
    return visitor(static_cast<const Yield &>(expression));
  case NodeKind::YieldFrom:
    return visitor(static_cast<const YieldFrom &>(expression));
  case NodeKind::Compare:
    return visitor(static_cast<const Compare &>(expression));
  case NodeKind::Call:
    return visitor(static_cast<const Call &>(expression));
  case NodeKind::JoinedStr:
    // The parser makes one JoinedStr of a whole run of adjacent literals that has an f-string in
    // it, so the hook also meets the plain literals of that run, as parts of this node.
    return visitor(static_cast<const JoinedStr &>(expression));
  case NodeKind::TemplateStr:
    return visitor(static_cast<const TemplateStr &>(expression));
  case NodeKind::Constant:
    // Strings, bytes and numbers all arrive here; the hook tells them apart by the node's
    // `value_kind`. A number's value is its source text.
    return visitor(static_cast<const Constant &>(expression));
  case NodeKind::Attribute:
    return visitor(static_cast<const Attribute &>(expression));
  case NodeKind::Subscript:
    return visitor(static_cast<const Subscript &>(expression));
  case NodeKind::Starred:
    return visitor(static_cast<const Starred &>(expression));
  case NodeKind::Name:
    return visitor(static_cast<const Name &>(expression));
  case NodeKind::List:
    return visitor(static_cast<const List &>(expression));
  case NodeKind::Tuple:
    return visitor(static_cast<const Tuple &>(expression));
  case NodeKind::Slice:
    return visitor(static_cast<const Slice &>(expression));
  // Statement kinds first, then patterns. NodeKind::Expr is among them because, in spite of its
  // name, it marks a statement.
  case NodeKind::FunctionDef:
  case NodeKind::ClassDef:
  case NodeKind::Return:
  case NodeKind::Delete:
  case NodeKind::Assign:
  case NodeKind::TypeAlias:
  case NodeKind::AugAssign:
  case NodeKind::AnnAssign:
  case NodeKind::For:
  case NodeKind::While:
  case NodeKind::If:
  case NodeKind::With:
  case NodeKind::Match:
  case NodeKind::Raise:
  case NodeKind::Try:
  case NodeKind::Assert:
  case NodeKind::Import:
  case NodeKind::ImportFrom:
  case NodeKind::Global:
  case NodeKind::Nonlocal:
  case NodeKind::Expr:
  case NodeKind::Pass:
  case NodeKind::Break:
  case NodeKind::Continue:
  case NodeKind::MatchValue:
  case NodeKind::MatchSingleton:
  case NodeKind::MatchSequence:
  case NodeKind::MatchMapping:
  case NodeKind::MatchClass:
  case NodeKind::MatchStar:
  case NodeKind::MatchAs:
  case NodeKind::MatchOr:
    break; // not expressions
  }
  assert(false && "an expression node holds a statement or pattern kind");
  // As in the statement dispatcher, this return keeps the result type the same on the path after
  // the switch.
  return visitor(static_cast<const Constant &>(expression));
}

// Calls the visitor's hook for the pattern's type and returns what it returns.
template <class Visitor>
decltype(auto) visit_pattern_node(const Pattern &pattern, Visitor &&visitor) {
  // Handles the patterns alone. The Match statement that holds them is dispatched by
  // visit_statement_node, so a walk over a whole tree needs hooks for all three families.
  switch (pattern.kind) {
  case NodeKind::MatchValue:
    return visitor(static_cast<const MatchValue &>(pattern));
  case NodeKind::MatchSingleton:
    return visitor(static_cast<const MatchSingleton &>(pattern));
  case NodeKind::MatchSequence:
    return visitor(static_cast<const MatchSequence &>(pattern));
  case NodeKind::MatchMapping:
    return visitor(static_cast<const MatchMapping &>(pattern));
  case NodeKind::MatchClass:
    return visitor(static_cast<const MatchClass &>(pattern));
  case NodeKind::MatchStar:
    return visitor(static_cast<const MatchStar &>(pattern));
  case NodeKind::MatchAs:
    return visitor(static_cast<const MatchAs &>(pattern));
  case NodeKind::MatchOr:
    // An or-pattern such as `1 | 2` is handed over as one node; its alternatives are left to the
    // hook, like the children of other nodes.
    return visitor(static_cast<const MatchOr &>(pattern));
  // Statement kinds followed by expression kinds, Match among the former. Moving a kind from one
  // family to another means changing two of these switches together.
  case NodeKind::FunctionDef:
  case NodeKind::ClassDef:
  case NodeKind::Return:
  case NodeKind::Delete:
  case NodeKind::Assign:
  case NodeKind::TypeAlias:
  case NodeKind::AugAssign:
  case NodeKind::AnnAssign:
  case NodeKind::For:
  case NodeKind::While:
  case NodeKind::If:
  case NodeKind::With:
  case NodeKind::Match:
  case NodeKind::Raise:
  case NodeKind::Try:
  case NodeKind::Assert:
  case NodeKind::Import:
  case NodeKind::ImportFrom:
  case NodeKind::Global:
  case NodeKind::Nonlocal:
  case NodeKind::Expr:
  case NodeKind::Pass:
  case NodeKind::Break:
  case NodeKind::Continue:
  case NodeKind::BoolOp:
  case NodeKind::NamedExpr:
  case NodeKind::BinOp:
  case NodeKind::UnaryOp:
  case NodeKind::Lambda:
  case NodeKind::IfExp:
  case NodeKind::Dict:
  case NodeKind::Set:
  case NodeKind::ListComp:
  case NodeKind::SetComp:
  case NodeKind::DictComp:
  case NodeKind::GeneratorExp:
  case NodeKind::Await:
  case NodeKind::Yield:
  case NodeKind::YieldFrom:
  case NodeKind::Compare:
  case NodeKind::Call:
  case NodeKind::JoinedStr:
  case NodeKind::TemplateStr:
  case NodeKind::Constant:
  case NodeKind::Attribute:
  case NodeKind::Subscript:
  case NodeKind::Starred:
  case NodeKind::Name:
  case NodeKind::List:
  case NodeKind::Tuple:
  case NodeKind::Slice:
    break; // not patterns
  }
  assert(false && "a pattern node holds a statement or expression kind");
  // The closing return again has to name one of this family's types, so that overload resolution
  // picks a hook the visitor already provides for patterns.
  return visitor(static_cast<const MatchSingleton &>(pattern));
}

} // namespace pysyntax
