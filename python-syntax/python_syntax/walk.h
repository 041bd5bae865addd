// Walking the syntax tree without recursion: the children of a node in source order, and a
// preorder walk over an explicit stack, so that a 100,000-term chain costs heap, not stack.
#pragma once

#include "python_syntax/ast.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace pysyntax {

namespace detail {

// Hands each present child to `take`; the shapes that hold children inside plain records
// (parameters, keywords, comprehensions, f-string parts) list them in field order. All of it is
// inlined into the one function of each walk, but for the nested f-string parts.
template <class F> struct ChildEmitter {
  F &take;
  [[gnu::always_inline]] void operator()(const Node *n) const {
    if (n)
      take(n);
  }
  template <class T> [[gnu::always_inline]] void list(Span<T *> items) const {
    for (const T *n : items)
      (*this)(n);
  }
  [[gnu::always_inline]] void args(const Arguments *a) const {
    if (!a)
      return;
    // Annotations and defaults in the order they are written.
    auto one = [&](const Arg &p) {
      (*this)(p.annotation);
      (*this)(p.default_value);
    };
    for (const Arg &p : a->posonlyargs())
      one(p);
    for (const Arg &p : a->args())
      one(p);
    if (a->vararg())
      one(*a->vararg());
    for (const Arg &p : a->kwonlyargs())
      one(p);
    if (a->kwarg())
      one(*a->kwarg());
  }
  [[gnu::always_inline]] void type_params(Span<TypeParam> tps) const {
    for (const TypeParam &t : tps) {
      (*this)(t.bound);
      (*this)(t.default_value);
    }
  }
  [[gnu::always_inline]] void keywords(Span<Keyword> kws) const {
    for (const Keyword &k : kws)
      (*this)(k.value);
  }
  [[gnu::always_inline]] void generators(Span<Comprehension> gens) const {
    for (const Comprehension &c : gens) {
      (*this)(c.target);
      (*this)(c.iter);
      list(c.ifs);
    }
  }
  void elements(Span<FStringElement> els) const {
    for (const FStringElement &e : els) {
      if (!e.is_interpolation)
        continue;
      (*this)(e.expression);
      elements(e.format_spec); // nesting is bounded by the parser's budget
    }
  }
  void parts(Span<StringPart> ps) const {
    for (const StringPart &p : ps)
      elements(p.elements);
  }
};

// for_each_child, inlined where it is called: for the walks below, whose loop does little else.
template <class F> [[gnu::always_inline]] inline void each_child(const Node *node, F &f) {
  ChildEmitter<F> e{f};
  switch (node->kind) {
  case NodeKind::FunctionDef: {
    auto *n = static_cast<const FunctionDef *>(node);
    e.list(n->decorator_list);
    e.type_params(n->type_params);
    e.args(n->args);
    e(n->returns);
    e.list(n->body);
    break;
  }
  case NodeKind::ClassDef: {
    auto *n = static_cast<const ClassDef *>(node);
    e.list(n->decorator_list);
    e.type_params(n->type_params);
    e.list(n->bases);
    e.keywords(n->keywords);
    e.list(n->body);
    break;
  }
  case NodeKind::Return:
    e(static_cast<const Return *>(node)->value);
    break;
  case NodeKind::Delete:
    e.list(static_cast<const Delete *>(node)->targets);
    break;
  case NodeKind::Assign: {
    auto *n = static_cast<const Assign *>(node);
    e.list(n->targets);
    e(n->value);
    break;
  }
  case NodeKind::TypeAlias: {
    auto *n = static_cast<const TypeAlias *>(node);
    e(n->name);
    e.type_params(n->type_params);
    e(n->value);
    break;
  }
  case NodeKind::AugAssign: {
    auto *n = static_cast<const AugAssign *>(node);
    e(n->target);
    e(n->value);
    break;
  }
  case NodeKind::AnnAssign: {
    auto *n = static_cast<const AnnAssign *>(node);
    e(n->target);
    e(n->annotation);
    e(n->value);
    break;
  }
  case NodeKind::For: {
    auto *n = static_cast<const For *>(node);
    e(n->target);
    e(n->iter);
    e.list(n->body);
    e.list(n->orelse);
    break;
  }
  case NodeKind::While: {
    auto *n = static_cast<const While *>(node);
    e(n->test);
    e.list(n->body);
    e.list(n->orelse);
    break;
  }
  case NodeKind::If: {
    auto *n = static_cast<const If *>(node);
    e(n->test);
    e.list(n->body);
    for (const IfClause &c : n->clauses) {
      e(c.test);
      e.list(c.body);
    }
    break;
  }
  case NodeKind::With: {
    auto *n = static_cast<const With *>(node);
    for (const WithItem &w : n->items) {
      e(w.context_expr);
      e(w.optional_vars);
    }
    e.list(n->body);
    break;
  }
  case NodeKind::Match: {
    auto *n = static_cast<const Match *>(node);
    e(n->subject);
    for (const MatchCase &c : n->cases) {
      e(c.pattern);
      e(c.guard);
      e.list(c.body);
    }
    break;
  }
  case NodeKind::Raise: {
    auto *n = static_cast<const Raise *>(node);
    e(n->exc);
    e(n->cause);
    break;
  }
  case NodeKind::Try: {
    auto *n = static_cast<const Try *>(node);
    e.list(n->body);
    for (const ExceptHandler &h : n->handlers) {
      e(h.type);
      e.list(h.body);
    }
    e.list(n->orelse);
    e.list(n->finalbody);
    break;
  }
  case NodeKind::Assert: {
    auto *n = static_cast<const Assert *>(node);
    e(n->test);
    e(n->msg);
    break;
  }
  case NodeKind::Expr:
    e(static_cast<const ExprStmt *>(node)->value);
    break;
  case NodeKind::Import:
  case NodeKind::ImportFrom:
  case NodeKind::Global:
  case NodeKind::Nonlocal:
  case NodeKind::Pass:
  case NodeKind::Break:
  case NodeKind::Continue:
    break;
  case NodeKind::BoolOp:
    e.list(static_cast<const BoolOp *>(node)->values);
    break;
  case NodeKind::NamedExpr: {
    auto *n = static_cast<const NamedExpr *>(node);
    e(n->target);
    e(n->value);
    break;
  }
  case NodeKind::BinOp: {
    auto *n = static_cast<const BinOp *>(node);
    e(n->left);
    e(n->right);
    break;
  }
  case NodeKind::UnaryOp:
    e(static_cast<const UnaryOp *>(node)->operand);
    break;
  case NodeKind::Lambda: {
    auto *n = static_cast<const Lambda *>(node);
    e.args(n->args);
    e(n->body);
    break;
  }
  case NodeKind::IfExp: {
    auto *n = static_cast<const IfExp *>(node);
    e(n->test);
    e(n->body);
    e(n->orelse);
    break;
  }
  case NodeKind::Dict:
    for (const DictItem &i : static_cast<const Dict *>(node)->items) {
      e(i.key);
      e(i.value);
    }
    break;
  case NodeKind::Set:
    e.list(static_cast<const Set *>(node)->elts);
    break;
  case NodeKind::ListComp: {
    auto *n = static_cast<const ListComp *>(node);
    e(n->elt);
    e.generators(n->generators);
    break;
  }
  case NodeKind::SetComp: {
    auto *n = static_cast<const SetComp *>(node);
    e(n->elt);
    e.generators(n->generators);
    break;
  }
  case NodeKind::GeneratorExp: {
    auto *n = static_cast<const GeneratorExp *>(node);
    e(n->elt);
    e.generators(n->generators);
    break;
  }
  case NodeKind::DictComp: {
    auto *n = static_cast<const DictComp *>(node);
    e(n->key);
    e(n->value);
    e.generators(n->generators);
    break;
  }
  case NodeKind::Await:
    e(static_cast<const Await *>(node)->value);
    break;
  case NodeKind::Yield:
    e(static_cast<const Yield *>(node)->value);
    break;
  case NodeKind::YieldFrom:
    e(static_cast<const YieldFrom *>(node)->value);
    break;
  case NodeKind::Compare: {
    auto *n = static_cast<const Compare *>(node);
    e(n->left);
    e.list(n->comparators);
    break;
  }
  case NodeKind::Call: {
    auto *n = static_cast<const Call *>(node);
    e(n->func);
    e.list(n->args);
    e.keywords(n->keywords);
    break;
  }
  case NodeKind::JoinedStr:
    e.parts(static_cast<const JoinedStr *>(node)->parts);
    break;
  case NodeKind::TemplateStr:
    e.parts(static_cast<const TemplateStr *>(node)->parts);
    break;
  case NodeKind::Constant:
  case NodeKind::Name:
    break;
  case NodeKind::Attribute:
    e(static_cast<const Attribute *>(node)->value);
    break;
  case NodeKind::Subscript: {
    auto *n = static_cast<const Subscript *>(node);
    e(n->value);
    e(n->slice);
    break;
  }
  case NodeKind::Starred:
    e(static_cast<const Starred *>(node)->value);
    break;
  case NodeKind::List:
    e.list(static_cast<const List *>(node)->elts);
    break;
  case NodeKind::Tuple:
    e.list(static_cast<const Tuple *>(node)->elts);
    break;
  case NodeKind::Slice: {
    auto *n = static_cast<const Slice *>(node);
    e(n->lower);
    e(n->upper);
    e(n->step);
    break;
  }
  case NodeKind::MatchValue:
    e(static_cast<const MatchValue *>(node)->value);
    break;
  case NodeKind::MatchSingleton:
  case NodeKind::MatchStar:
    break;
  case NodeKind::MatchSequence:
    e.list(static_cast<const MatchSequence *>(node)->patterns);
    break;
  case NodeKind::MatchMapping: {
    auto *n = static_cast<const MatchMapping *>(node);
    for (uint32_t i = 0; i < n->keys.size(); ++i) {
      e(n->keys[i]);
      if (i < n->patterns.size())
        e(n->patterns[i]);
    }
    break;
  }
  case NodeKind::MatchClass: {
    auto *n = static_cast<const MatchClass *>(node);
    e(n->cls);
    e.list(n->patterns);
    e.list(n->kwd_patterns);
    break;
  }
  case NodeKind::MatchAs:
    e(static_cast<const MatchAs *>(node)->pattern);
    break;
  case NodeKind::MatchOr:
    e.list(static_cast<const MatchOr *>(node)->patterns);
    break;
  }
}

} // namespace detail

// Calls `f(child)` for each direct child node of `node` (statements, expressions, patterns,
// including those held by parameters, keywords, comprehensions, handlers, cases, type
// parameters and f-string interpolations), in CPython's field order. A template, so that `f` is
// inlined rather than called through a pointer per child (every walk of the later stages runs
// this for each node), and not inlined itself: its switch in each caller would leave the
// caller's own calls out of line.
template <class F> [[gnu::noinline]] void for_each_child(const Node *node, F &&f) {
  detail::each_child(node, f);
}

// Preorder walk of the subtree under `root`: `visit(node)` returns whether to descend into the
// node's children. Iterative; the stack is a vector.
template <class F> void walk(const Node *root, F &&visit) {
  std::vector<const Node *> stack;
  stack.push_back(root);
  while (!stack.empty()) {
    const Node *n = stack.back();
    stack.pop_back();
    if (!visit(n))
      continue;
    size_t base = stack.size();
    auto push = [&](const Node *c) { stack.push_back(c); };
    detail::each_child(n, push);
    // Children were pushed in order; reverse them so the first is visited first.
    for (size_t i = base, j = stack.size(); i + 1 < j; ++i, --j)
      std::swap(stack[i], stack[j - 1]);
  }
}

// Calls `visit` on every node below `root` (not on `root` itself) in no set order, for walks
// that only gather: each node is visited as its parent lists it, and only nodes that may have
// children of their own (not names and constants, the most common nodes) go on `stack`, which
// a caller walking many trees passes in to allocate once. `visit(node)` returns whether to
// descend into the node.
template <class F>
void walk_below_unordered(const Node *root, std::vector<const Node *> &stack, F &&visit) {
  stack.push_back(root);
  while (!stack.empty()) {
    const Node *n = stack.back();
    stack.pop_back();
    size_t base = stack.size();
    auto take = [&](const Node *c) {
      if (visit(c) && c->kind != NodeKind::Name && c->kind != NodeKind::Constant)
        stack.push_back(c);
    };
    detail::each_child(n, take);
    // The first child's subtree is walked first: the nodes lie in the arena much in source
    // order, and going through it forwards is what the memory fetches ahead for.
    for (size_t i = base, j = stack.size(); i + 1 < j; ++i, --j)
      std::swap(stack[i], stack[j - 1]);
  }
}

// The names a match pattern captures, in binding order: a capture's name before its inner
// pattern, a mapping's rest name before its value patterns, a class pattern's positional
// patterns before its keyword patterns. Keys, class expressions and values are not visited.
// Patterns nest only inside brackets, so the recursion is bounded by the nesting budget.
template <class F> void for_each_capture_name(const Pattern *pattern, F &&take) {
  if (pattern == nullptr)
    return;
  auto each = [&](PatternList patterns) {
    for (const Pattern *inner : patterns)
      for_each_capture_name(inner, take);
  };
  auto name = [&](const Identifier &identifier) {
    if (identifier.present())
      take(identifier);
  };
  if (const auto *capture = pattern->as<MatchAs>()) {
    name(capture->name);
    for_each_capture_name(capture->pattern, take);
  } else if (const auto *star = pattern->as<MatchStar>()) {
    name(star->name);
  } else if (const auto *sequence = pattern->as<MatchSequence>()) {
    each(sequence->patterns);
  } else if (const auto *mapping = pattern->as<MatchMapping>()) {
    name(mapping->rest);
    each(mapping->patterns);
  } else if (const auto *instance = pattern->as<MatchClass>()) {
    each(instance->patterns);
    each(instance->kwd_patterns);
  } else if (const auto *alternatives = pattern->as<MatchOr>()) {
    each(alternatives->patterns);
  }
}

// The expressions a match pattern evaluates while it matches, in the order Python evaluates
// them: a class pattern's class before its sub-patterns, a mapping's keys before its value
// patterns, a value pattern's dotted name or literal. All of them run before any capture
// name of the pattern is bound. Bounded by the nesting budget, as above.
template <class F> void for_each_pattern_value(const Pattern *pattern, F &&take) {
  if (pattern == nullptr)
    return;
  auto each = [&](PatternList patterns) {
    for (const Pattern *inner : patterns)
      for_each_pattern_value(inner, take);
  };
  if (const auto *value = pattern->as<MatchValue>()) {
    if (value->value != nullptr)
      take(*value->value);
  } else if (const auto *capture = pattern->as<MatchAs>()) {
    for_each_pattern_value(capture->pattern, take);
  } else if (const auto *sequence = pattern->as<MatchSequence>()) {
    each(sequence->patterns);
  } else if (const auto *mapping = pattern->as<MatchMapping>()) {
    for (const Expr *key : mapping->keys)
      if (key != nullptr)
        take(*key);
    each(mapping->patterns);
  } else if (const auto *instance = pattern->as<MatchClass>()) {
    if (instance->cls != nullptr)
      take(*instance->cls);
    each(instance->patterns);
    each(instance->kwd_patterns);
  } else if (const auto *alternatives = pattern->as<MatchOr>()) {
    each(alternatives->patterns);
  }
}

// Calls `take` on what an assignment-like target evaluates before it stores or deletes, left to
// right: the object of every attribute target, the object and then the index of every subscript
// target, through starred, list and tuple targets. Names bind and evaluate nothing. Most
// targets are a name, an attribute or a subscript: those are answered without the stack.
template <class F> void for_each_target_object_part(const Expr *target, F &&take) {
  if (target == nullptr || target->is<Name>())
    return;
  if (const auto *attribute = target->as<Attribute>()) {
    take(attribute->value);
    return;
  }
  if (const auto *subscript = target->as<Subscript>()) {
    take(subscript->value);
    take(subscript->slice);
    return;
  }
  std::vector<const Expr *> pending{target};
  while (!pending.empty()) {
    const Expr *next = pending.back();
    pending.pop_back();
    if (next == nullptr)
      continue;
    if (const auto *starred = next->as<Starred>()) {
      pending.push_back(starred->value);
    } else if (const auto *attribute = next->as<Attribute>()) {
      take(attribute->value);
    } else if (const auto *subscript = next->as<Subscript>()) {
      take(subscript->value);
      take(subscript->slice);
    } else {
      ExprList elements;
      if (const auto *list = next->as<List>())
        elements = list->elts;
      else if (const auto *tuple = next->as<Tuple>())
        elements = tuple->elts;
      for (size_t i = elements.size(); i > 0; --i)
        pending.push_back(elements[i - 1]);
    }
  }
}

// Preorder walk of a statement list.
template <class F> void walk(StmtList body, F &&visit) {
  for (const Stmt *s : body)
    walk(s, visit);
}

} // namespace pysyntax
