// The expression walk: references of every name read, the scopes of lambdas and comprehensions,
// the bindings of assignment expressions. One explicit task stack serves the whole walk, the
// bodies of the scopes it opens included; each task carries the index of its walk state.
#include "tarvex_python/inventory/expression_walk.h"

#include <algorithm>

#include "python_syntax/syntax_visitor.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/annotation_walk.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/name_resolution.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {
namespace {

using namespace pysyntax;

enum TaskKind : uint8_t {
  kVisit,             // walk an expression
  kBindNamedTarget,   // bind an assignment expression's target, after its value
  kOpenLambda,        // open a lambda's scope (its defaults were walked) and walk its body
  kOpenComprehension, // open a comprehension's scope (its first iterable was walked)
  kBindForTarget,     // bind a comprehension target
  kStringAnnotation,  // walk a string literal that a typing call reads as a type
};

// The generators and element parts of the four comprehension forms.
struct ComprehensionParts {
  Span<Comprehension> generators;
  const Expr *key = nullptr; // dictionary comprehensions
  const Expr *element = nullptr;
};

ComprehensionParts comprehension_parts(const Expr &expression) {
  if (const auto *list = expression.as<ListComp>())
    return {list->generators, nullptr, list->elt};
  if (const auto *set = expression.as<SetComp>())
    return {set->generators, nullptr, set->elt};
  if (const auto *generator = expression.as<GeneratorExp>())
    return {generator->generators, nullptr, generator->elt};
  const auto &dict = cast<DictComp>(expression);
  return {dict.generators, dict.key, dict.value};
}

class ExpressionWalk {
public:
  explicit ExpressionWalk(InventoryContext &context)
      : context_(context), storage_(context.expression_walk), task_base_(storage_.tasks.size()),
        state_base_(storage_.states.size()) {}
  ~ExpressionWalk() {
    storage_.tasks.resize(task_base_);
    storage_.states.resize(state_base_);
  }

  uint32_t add_state(const ScopeWalkState &state) {
    storage_.states.push_back(state);
    return static_cast<uint32_t>(storage_.states.size() - 1);
  }
  void push(TaskKind kind, const Node *node, uint32_t state, ReferenceRole role) {
    if (node != nullptr)
      storage_.tasks.push_back(ExpressionTask{kind, role, state, node});
  }
  void run();

  // Hooks per expression kind, called with the task being done.
  struct Hooks;

private:
  const ScopeWalkState &state(uint32_t index) const { return storage_.states[index]; }
  void open_lambda(const Lambda &lambda, uint32_t enclosing);
  void open_comprehension(const Expr &comprehension, uint32_t enclosing);
  void bind_named_target(const NamedExpr &named, uint32_t at);

  InventoryContext &context_;
  ExpressionWalkStorage &storage_;
  size_t task_base_;
  size_t state_base_;
};

struct ExpressionWalk::Hooks {
  ExpressionWalk &walk;
  const ExpressionTask &task;

  // Every kind without a rule of its own reads its children in the tree's field order.
  // A constant child is not queued: walking it does nothing.
  template <class T> void operator()(const T &node) {
    for_each_child(&node, [&](const Node *child) {
      if (!child->is<Constant>())
        walk.push(kVisit, child, task.state, task.role);
    });
  }
  void operator()(const Name &name) {
    if (name.ctx != ExprContext::Load)
      return;
    const ScopeWalkState &state = walk.state(task.state);
    ReferenceId id = record_load_reference(walk.context_, state,
                                           name_read(walk.context_, state, name), task.role);
    walk.context_.note_name_reference(name, state.context, id);
  }
  void operator()(const Constant &) {}
  // The types that typing calls take as strings (`cast("Foo", x)`) are string annotations.
  void operator()(const Call &call) {
    walk.push(kVisit, call.func, task.state, task.role);
    const pysyntax::NameTable &names = walk.context_.tree.names;
    TypeStringCall kind =
        type_string_call(walk.context_, walk.state(task.state), names, *call.func);
    for_each_call_argument(call, kind, names, [&](const Expr *argument, bool type_string) {
      if (type_string)
        walk.push(kStringAnnotation, argument, task.state, ReferenceRole::Annotation);
      else if (!argument->is<Constant>())
        walk.push(kVisit, argument, task.state, task.role);
    });
  }
  void operator()(const NamedExpr &named) {
    walk.push(kVisit, named.value, task.state, task.role);
    walk.push(kBindNamedTarget, &named, task.state, task.role);
  }
  void operator()(const Lambda &lambda) {
    // The defaults are evaluated where the lambda stands, before its scope exists.
    for_each_parameter(lambda.args, [&](const Arg &arg) {
      walk.push(kVisit, arg.default_value, task.state, ReferenceRole::DefaultValue);
    });
    walk.push(kOpenLambda, &lambda, task.state, task.role);
  }
  void comprehension(const Expr &expression) {
    ComprehensionParts parts = comprehension_parts(expression);
    if (parts.generators.empty())
      return;
    walk.push(kVisit, parts.generators[0].iter, task.state, ReferenceRole::ComprehensionIterable);
    walk.push(kOpenComprehension, &expression, task.state, ReferenceRole::Value);
  }
  void operator()(const ListComp &node) { comprehension(node); }
  void operator()(const SetComp &node) { comprehension(node); }
  void operator()(const DictComp &node) { comprehension(node); }
  void operator()(const GeneratorExp &node) { comprehension(node); }
};

void ExpressionWalk::run() {
  while (storage_.tasks.size() > task_base_) {
    ExpressionTask task = storage_.tasks.back();
    storage_.tasks.pop_back();
    size_t first_pushed = storage_.tasks.size();
    switch (static_cast<TaskKind>(task.kind)) {
    case kVisit: {
      Hooks hooks{*this, task};
      visit_expression_node(*static_cast<const Expr *>(task.node), hooks);
      break;
    }
    case kBindNamedTarget:
      bind_named_target(*static_cast<const NamedExpr *>(task.node), task.state);
      break;
    case kOpenLambda:
      open_lambda(*static_cast<const Lambda *>(task.node), task.state);
      break;
    case kOpenComprehension:
      open_comprehension(*static_cast<const Expr *>(task.node), task.state);
      break;
    case kStringAnnotation: {
      // A copy, which nothing the string's walk does can move.
      ScopeWalkState at = state(task.state);
      visit_string_annotation(context_, *static_cast<const Constant *>(task.node), at, at.scope);
      break;
    }
    case kBindForTarget: {
      // A copy: the target's subscripts and attributes start walks that add states.
      ScopeWalkState inside = state(task.state);
      bind_assignment_targets(context_, static_cast<const Expr *>(task.node), inside,
                              BindingKind::ForTarget);
      break;
    }
    }
    // Tasks were pushed in the order they are to run; reverse them so the first runs first.
    std::reverse(storage_.tasks.begin() + static_cast<std::ptrdiff_t>(first_pushed),
                 storage_.tasks.end());
  }
}

void ExpressionWalk::bind_named_target(const NamedExpr &named, uint32_t at) {
  const ScopeWalkState &current = state(at);
  if (current.scope_kind == ScopeKind::Comprehension) {
    Diagnostic diagnostic = new_warning_diagnostic(
        "TRVX_P1105",
        "assignment expressions inside comprehensions are deferred to a later semantic slice");
    diagnostic.path = std::string(context_.module_path);
    diagnostic.range = range_of(named.range);
    context_.diagnostics.push_back(std::move(diagnostic));
    return;
  }
  bind_assignment_targets(context_, named.target, current, BindingKind::NamedExpression);
}

void ExpressionWalk::open_lambda(const Lambda &lambda, uint32_t enclosing_index) {
  ScopeWalkState enclosing = state(enclosing_index);
  DeclarationTables &tables = context_.new_tables();
  for_each_parameter(lambda.args, [&](const Arg &arg) {
    declare_bound_name(tables, context_.semantic_name(arg.arg, enclosing.mangling_class),
                       range_of(arg.arg.range));
  });
  merge_declaration_tables(tables);
  SourceRange range = lambda_scope_range(lambda);
  ScopeAndContext opened =
      open_nested_scope(context_, enclosing, lambda_scope_name(enclosing.qualified_prefix, range),
                        range, ScopeKind::Lambda);
  context_.link_scope(lambda, opened.context);
  intern_bound_name_symbols(context_, opened.scope, tables);
  ScopeWalkState body = nested_body_state(context_, enclosing, opened, ScopeKind::Lambda, tables);
  bind_parameters(context_, lambda.args, body);
  push(kVisit, lambda.body, add_state(body), ReferenceRole::Value);
}

void ExpressionWalk::open_comprehension(const Expr &comprehension, uint32_t enclosing_index) {
  ScopeWalkState enclosing = state(enclosing_index);
  ComprehensionParts parts = comprehension_parts(comprehension);
  DeclarationTables &tables = context_.new_tables();
  for (const Comprehension &generator : parts.generators)
    collect_target_names(context_, *generator.target, enclosing.mangling_class, tables);
  merge_declaration_tables(tables);
  SourceRange range = comprehension_scope_range(comprehension);
  ScopeAndContext opened = open_nested_scope(
      context_, enclosing, comprehension_scope_name(enclosing.qualified_prefix, range), range,
      ScopeKind::Comprehension);
  context_.link_scope(comprehension, opened.context);
  intern_bound_name_symbols(context_, opened.scope, tables);
  ScopeWalkState body =
      nested_body_state(context_, enclosing, opened, ScopeKind::Comprehension, tables);
  uint32_t inside = add_state(body);

  bool first = true;
  for (const Comprehension &generator : parts.generators) {
    if (!first)
      push(kVisit, generator.iter, inside, ReferenceRole::Value);
    first = false;
    push(kBindForTarget, generator.target, inside, ReferenceRole::Value);
    for (const Expr *condition : generator.ifs)
      push(kVisit, condition, inside, ReferenceRole::Value);
  }
  push(kVisit, parts.key, inside, ReferenceRole::Value);
  push(kVisit, parts.element, inside, ReferenceRole::Value);
}

// The interpolated expressions of f-string elements in order, format specs included; their
// nesting is bounded by the parser's budget.
template <class F> void for_each_interpolation(Span<FStringElement> elements, F &&take) {
  for (const FStringElement &element : elements) {
    if (!element.is_interpolation)
      continue;
    take(element.expression);
    for_each_interpolation(element.format_spec, take);
  }
}

// The object of an attribute target, or the object and then the index of a subscript target:
// what Python evaluates before it stores, deletes or updates. False for any other target.
bool visit_target_object_parts(InventoryContext &context, const Expr &target,
                               const ScopeWalkState &state) {
  if (const auto *attribute = target.as<Attribute>()) {
    visit_expression(context, attribute->value, state, ReferenceRole::Value);
    return true;
  }
  if (const auto *subscript = target.as<Subscript>()) {
    visit_expression(context, subscript->value, state, ReferenceRole::Value);
    visit_expression(context, subscript->slice, state, ReferenceRole::Value);
    return true;
  }
  return false;
}

} // namespace

void visit_expression(InventoryContext &context, const Expr *expression,
                      const ScopeWalkState &state, ReferenceRole role) {
  if (expression == nullptr || expression->is<Constant>())
    return;
  ExpressionWalk walk(context);
  walk.push(kVisit, expression, walk.add_state(state), role);
  walk.run();
}

void visit_fstring_elements(InventoryContext &context, Span<FStringElement> elements,
                            const ScopeWalkState &state, ReferenceRole role) {
  ExpressionWalk walk(context);
  uint32_t at = walk.add_state(state);
  // Pushed in reverse so that the first interpolation is walked first.
  std::vector<const Expr *> expressions;
  for_each_interpolation(elements,
                         [&](const Expr *expression) { expressions.push_back(expression); });
  for (auto it = expressions.rbegin(); it != expressions.rend(); ++it)
    walk.push(kVisit, *it, at, role);
  walk.run();
}

void bind_assignment_targets(InventoryContext &context, const Expr *target,
                             const ScopeWalkState &state, BindingKind kind) {
  while (target != nullptr && target->is<Starred>())
    target = target->as<Starred>()->value;
  if (target == nullptr)
    return;
  if (const auto *name = target->as<Name>()) {
    if (name->ctx != ExprContext::Load)
      context.link_name_binding(*name,
                                bind_name(context, state, kind,
                                          context.semantic_name(name->id, state.mangling_class),
                                          target_name_binding_ranges(*name)));
    return;
  }
  if (kind != BindingKind::AugmentedAssignment &&
      visit_target_object_parts(context, *target, state))
    return;
  ExprList elements;
  if (const auto *list = target->as<List>()) {
    if (list->ctx == ExprContext::Load)
      return;
    elements = list->elts;
  } else if (const auto *tuple = target->as<Tuple>()) {
    if (tuple->ctx == ExprContext::Load)
      return;
    elements = tuple->elts;
  }
  // Nested target lists are bracketed, so their depth is bounded by the parser's budget.
  for (const Expr *element : elements)
    bind_assignment_targets(context, element, state, kind);
}

void record_augmented_target_reads(InventoryContext &context, const Expr *target,
                                   const ScopeWalkState &state) {
  while (target != nullptr && target->is<Starred>())
    target = target->as<Starred>()->value;
  if (target == nullptr)
    return;
  if (const auto *name = target->as<Name>()) {
    ReferenceId id =
        record_reference(context, state, name_read(context, state, *name), ReferenceRole::Value,
                         load_phase(state, ReferenceRole::Value), std::nullopt);
    context.note_name_reference(*name, state.context, id);
    return;
  }
  if (visit_target_object_parts(context, *target, state))
    return;
  if (const auto *list = target->as<List>()) {
    for (const Expr *element : list->elts)
      record_augmented_target_reads(context, element, state);
  } else if (const auto *tuple = target->as<Tuple>()) {
    for (const Expr *element : tuple->elts)
      record_augmented_target_reads(context, element, state);
  }
}

void bind_parameters(InventoryContext &context, const Arguments *arguments,
                     const ScopeWalkState &state) {
  for_each_parameter(arguments, [&](const Arg &arg) {
    NameId name = context.semantic_name(arg.arg, state.mangling_class);
    SymbolId symbol = scope_symbol(context, state.scope, name, state.tables().find(name));
    BindingRanges ranges = parameter_binding_ranges(arg);
    context.builder.add_binding(ranges.range, ranges.name_range, context.module, symbol,
                                BindingKind::Parameter);
  });
}

} // namespace tarvex
