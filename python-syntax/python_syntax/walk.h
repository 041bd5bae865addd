// Walking the syntax tree without recursion: the children of a node in source order, and a
// preorder walk over an explicit stack, so that a 100,000-term chain costs heap, not stack.
#pragma once

#include "python_syntax/ast.h"

#include <utility>
#include <vector>

namespace pysyntax {

using ChildCallback = void (*)(void *context, const Node *child);

// Calls `callback` for each direct child node of `node` (statements, expressions, patterns,
// including those held by parameters, keywords, comprehensions, handlers, cases, type
// parameters and f-string interpolations), in CPython's field order.
void for_each_child(const Node *node, ChildCallback callback, void *context);

template <class F> void for_each_child(const Node *node, F &&f) {
  for_each_child(
      node,
      [](void *ctx, const Node *child) {
        (*static_cast<std::remove_reference_t<F> *>(ctx))(child);
      },
      static_cast<void *>(&f));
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
    for_each_child(n, [&](const Node *c) { stack.push_back(c); });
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
    for_each_child(n, [&](const Node *c) {
      if (visit(c) && c->kind != NodeKind::Name && c->kind != NodeKind::Constant)
        stack.push_back(c);
    });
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
// target, through starred, list and tuple targets. Names bind and evaluate nothing.
template <class F> void for_each_target_object_part(const Expr *target, F &&take) {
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
