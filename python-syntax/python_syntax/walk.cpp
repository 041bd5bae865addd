/*
 * Hands the direct children of one syntax node to a callback, one level deep. A switch on the
 * node's kind picks the concrete type and passes its fields to a small helper, which drops null
 * pointers and unpacks the structures that hold nodes, such as parameters, keywords, comprehension
 * clauses and f-string parts, so their nodes arrive as if they were direct children. Child nodes
 * are not descended into: a caller that wants the whole tree calls the function again from its
 * callback. Nothing is kept between calls.
 */
#include "python_syntax/walk.h"

namespace pysyntax {

namespace {

// Binds the callback to its context for one call. The helper methods all end in operator(), the
// one place that invokes the callback, so its null test covers every optional field and callers
// need no checks.
struct Emitter {
  ChildCallback cb;
  void *ctx;
  void operator()(const Node *n) const {
    if (n)
      cb(ctx, n);
  }
  template <class T> void list(Span<T *> items) const {
    for (const T *n : items)
      (*this)(n);
  }
  // Takes null for an absent parameter list. Parameters themselves are not reported, only the
  // nodes they hold: `a: int = 1, *b: str, c=2` gives int, 1, str, 2.
  void args(const Arguments *a) const {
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
    // Has to stay between the ordinary and the keyword-only parameters to keep the written order;
    // the test guards the dereference.
    if (a->vararg())
      one(*a->vararg());
    for (const Arg &p : a->kwonlyargs())
      one(p);
    if (a->kwarg())
      one(*a->kwarg());
  }
  void type_params(Span<TypeParam> tps) const {
    for (const TypeParam &t : tps) {
      (*this)(t.bound);
      (*this)(t.default_value);
    }
  }
  void keywords(Span<Keyword> kws) const {
    for (const Keyword &k : kws)
      (*this)(k.value);
  }
  // Clauses are flattened in order: `for x in xs if p for y in ys` gives x, xs, p, y, ys.
  void generators(Span<Comprehension> gens) const {
    for (const Comprehension &c : gens) {
      (*this)(c.target);
      (*this)(c.iter);
      list(c.ifs);
    }
  }
  // Pieces that are not interpolations are skipped. A format spec is itself a list of elements,
  // hence the recursion: `{x:{w}}` gives x, then w.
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

} // namespace

// The node must not be null, and its kind must match its concrete type, since the casts are
// unchecked. There is no default case, so a kind without one reports no children; a new kind that
// has children needs its own case.
void for_each_child(const Node *node, ChildCallback callback, void *context) {
  Emitter e{callback, context};
  switch (node->kind) {
  // Decorators, annotations, defaults and body statements all arrive as siblings, so a caller that
  // treats them differently, say for scoping, must handle this kind itself.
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
  // Targets come first, as written, although Python evaluates the value before assigning: `a = b =
  // c` gives a, b, c.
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
    // The further branches lie in one flat list, so they are reported as children of this same
    // node; a null test is skipped and only the body follows.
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
    // Handlers are flattened too: the callback sees each type and body statement, with no mark of
    // where one handler ends.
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
  // A caller that needs the names in an import, global or nonlocal statement must read them from
  // the node itself.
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
  // The condition goes first, in evaluation order rather than written order: `a if t else b` gives
  // t, a, b.
  case NodeKind::IfExp: {
    auto *n = static_cast<const IfExp *>(node);
    e(n->test);
    e(n->body);
    e(n->orelse);
    break;
  }
  case NodeKind::Dict:
    // A null key is skipped, so a caller cannot count on keys and values alternating.
    for (const DictItem &i : static_cast<const Dict *>(node)->items) {
      e(i.key);
      e(i.value);
    }
    break;
  case NodeKind::Set:
    e.list(static_cast<const Set *>(node)->elts);
    break;
  // The element precedes the clauses that bind its names: `[f(x) for x in xs]` gives f(x), x, xs.
  // A caller that resolves names must visit the generators first.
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
  // Null bounds are skipped, so the callback cannot tell which bound it was given: `[:5]` and
  // `[5:]` both give just 5.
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
      // Guards against fewer patterns than keys: with three keys and two patterns, the third key
      // is reported alone.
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

} // namespace pysyntax
