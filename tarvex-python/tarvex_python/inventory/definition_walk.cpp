// Function and class statements: what each evaluates where the statement stands (decorators,
// defaults, annotations, bases, keywords), its annotation scope, its binding and Definition, and
// the walk of its body in a new state. The order of the steps is the order records are made in.
#include "tarvex_python/inventory/definition_walk.h"

#include <string>

#include "tarvex_python/inventory/annotation_scope.h"
#include "tarvex_python/inventory/annotation_walk.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/expression_walk.h"
#include "tarvex_python/inventory/name_resolution.h"
#include "tarvex_python/inventory/private_names.h"
#include "tarvex_python/inventory/statement_walk.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// Functions and classes at module level are reportable, unless only a type checker runs them.
bool is_reportable(const ScopeWalkState &state) {
  // A def or class nested in a function or class body is walked with that body's scope kind, so
  // the first test fails for it.
  return state.scope_kind == ScopeKind::Module && state.phase_override != ReferencePhase::TypeOnly;
}

// `@overload` through a name imported from typing, or `@typing.overload` through the module.
bool is_overload_declaration(InventoryContext &context, const FunctionDef &function,
                             const ScopeWalkState &state) {
  // One matching decorator is enough, wherever it stands in the list. The bare-name form is
  // decided by the symbol alone, not by its spelling. The attribute form also needs the text
  // `overload` and a plain name before the dot, so a longer chain such as `@a.b.overload` does not
  // match.
  for (const Expr *decorator : function.decorator_list) {
    if (const auto *name = decorator->as<Name>()) {
      if (is_marked_name(context, state, context.tree.names, name->id, context.overload_symbols))
        return true;
    } else if (const auto *attribute = decorator->as<Attribute>()) {
      const auto *base = attribute->value->as<Name>();
      if (base != nullptr && context.text(attribute->attr.id) == "overload" &&
          is_marked_name(context, state, context.tree.names, base->id,
                         context.typing_module_symbols))
        return true;
    }
  }
  return false;
}

// Decides whether the def needs an annotation scope. Type parameters count on their own, since
// they are declared in that scope: `def f[T](): ...` gives true without a single annotation.
bool has_annotations(const FunctionDef &function) {
  bool annotated = function.has_type_params || function.returns != nullptr;
  for_each_parameter(function.args,
                     [&](const Arg &arg) { annotated |= arg.annotation != nullptr; });
  return annotated;
}

// The qualified name of a scope just opened, as the model keeps it: it outlives the walk of the
// scope's body, whose qualified prefix it is.
std::string_view scope_name(const InventoryContext &context, ScopeId scope) {
  return context.builder.model().scopes[scope].name.view();
}

void visit_decorators(InventoryContext &context, ExprList decorators, const ScopeWalkState &state) {
  for (const Expr *decorator : decorators)
    visit_expression(context, decorator, state, ReferenceRole::Decorator);
}

} // namespace

// The result is a view into `class_name`, not a copy. `__Node` gives `Node`; a name made only of
// underscores, or an empty one, gives the empty view, because substr would throw on npos.
std::string_view class_mangling_name(std::string_view class_name) {
  size_t first = class_name.find_first_not_of('_');
  return first == std::string_view::npos ? std::string_view() : class_name.substr(first);
}

// Everything up to bind_name works in the enclosing scope; only then are the body's tables filled,
// its scope opened and its statements walked. The Definition needs the binding and the opened
// scope, so it comes after both.
void visit_function_def(InventoryContext &context, const FunctionDef &function,
                        ScopeWalkState state) {
  InventoryContext::WalkStorageMark walked_before = context.walk_storage_mark();
  visit_decorators(context, function.decorator_list, state);
  // Decided before the def binds its own name, as Python evaluates decorators ahead of that
  // binding.
  bool overload = is_overload_declaration(context, function, state);
  // Defaults are evaluated in the enclosing state, before the annotation scope exists: in `def
  // f(x=x)` the second x is the outer one, and a default cannot see the def's type parameters.
  for_each_parameter(function.args, [&](const Arg &arg) {
    visit_expression(context, arg.default_value, state, ReferenceRole::DefaultValue);
  });
  if (has_annotations(function)) {
    ScopeWalkState annotations = enter_annotation_scope(
        context, state, annotation_scope_range(function), kFunctionAnnotationLabel);
    context.link_scope(function, annotations.context);
    // Type parameters come before the annotations that may name them, as in `def f[T](x: T) -> T`.
    visit_type_parameters(context, function.type_params, annotations);
    AnnotationSemantics semantics = function_annotation_semantics(context, annotations.scope);
    for_each_parameter(function.args, [&](const Arg &arg) {
      visit_annotation(context, arg.annotation, annotations, semantics);
    });
    visit_annotation(context, function.returns, annotations, semantics);
  }

  // The def's name belongs to the enclosing scope, so it takes the enclosing class's mangling:
  // `__run` in class `_Node` becomes `_Node__run`.
  NameId name = context.semantic_name(function.name, state.mangling_class);
  SourceRange range = definition_range(context.source, function);
  BindingId binding = bind_name(context, state, BindingKind::FunctionDefinition, name,
                                definition_binding_ranges(range, function.name));

  // The parameters are declared after the body so that a name the body binds keeps the
  // body's range as its first binding.
  DeclarationTables &tables = context.new_tables();
  collect_statement_declarations(context, function.body, state.mangling_class, tables);
  merge_declaration_tables(tables);
  for_each_parameter(function.args, [&](const Arg &arg) {
    // For `def f(x): x = 1` the body leaves x with the flags kBound and kFirstBinding (1 + 16);
    // the parameter adds kParameter (2), giving 19, and first_binding stays at the assignment.
    declare_bound_name(tables, context.semantic_name(arg.arg, state.mangling_class),
                       range_of(arg.arg.range));
  });
  // Merging twice is harmless: merge_declarations passes over entries that already have kBound, so
  // no name is counted twice.
  merge_declaration_tables(tables);

  join_qualified_name(state.qualified_prefix, context.builder.name(name), context.name_scratch);
  ScopeAndContext opened =
      open_nested_scope(context, state, context.name_scratch, range, ScopeKind::Function);
  // Taken from the model because name_scratch is written again by the next definition, including
  // one nested in this body.
  std::string_view qualified = scope_name(context, opened.scope);
  // Needs the opened scope's id and the finished tables: a name entered later would have no symbol
  // in its entry.
  intern_bound_name_symbols(context, opened.scope, tables);
  DefinitionId definition = context.builder.add_definition({
      .name = name,
      .qualified_name = qualified,
      .range = range,
      .name_range = range_of(function.name.range),
      .module = context.module,
      .binding = binding,
      .scope = opened.scope,
      .context = opened.context,
      .kind = DefinitionKind::Function,
      .reportable = is_reportable(state),
      .is_async = function.is_async,
      .origin_domain = state.origin_domain,
  });
  context.link_definition(function, definition);
  context.link_scope(function, opened.context);
  // Overrides what is_reportable gave, so an overload at module level is not reportable either.
  if (overload) {
    Definition &declared = context.builder.definition_mut(definition);
    declared.role = DefinitionRole::OverloadDeclaration;
    declared.reportable = false;
  }

  ScopeWalkState body = nested_body_state(context, state, opened, ScopeKind::Function, tables);
  body.qualified_prefix = qualified;
  // Parameters are bound ahead of the first statement, as a call binds them before the body runs.
  bind_parameters(context, function.args, body);
  visit_statements(context, function.body, body, StatementListKind::ScopeBody);
  // Must stay last: the body's state refers to `tables` throughout the walk.
  context.release_walk_storage_after(walked_before);
}

// Follows the same path as a function, but bases and keywords take the place of defaults and
// annotations, and the body gets its own mangling name and class frame.
void visit_class_def(InventoryContext &context, const ClassDef &class_def, ScopeWalkState state) {
  InventoryContext::WalkStorageMark walked_before = context.walk_storage_mark();
  visit_decorators(context, class_def.decorator_list, state);
  std::optional<ScopeWalkState> type_parameters;
  if (class_def.has_type_params) {
    type_parameters = enter_annotation_scope(context, state, annotation_scope_range(class_def),
                                             kClassAnnotationLabel);
    context.link_scope(class_def, type_parameters->context);
    visit_type_parameters(context, class_def.type_params, *type_parameters);
  }
  // Bases and keywords can name the type parameters, as in `class A[T](Base[T])`; the decorators,
  // visited earlier with `state`, cannot.
  const ScopeWalkState &arguments = type_parameters ? *type_parameters : state;
  for (const Expr *base : class_def.bases)
    visit_expression(context, base, arguments, ReferenceRole::BaseClass);
  for (const Keyword &keyword : class_def.keywords) {
    // A `**mapping` argument has no name, so it is an ordinary class keyword.
    bool metaclass = keyword.arg.present() && context.text(keyword.arg.id) == "metaclass";
    visit_expression(context, keyword.value, arguments,
                     metaclass ? ReferenceRole::Metaclass : ReferenceRole::ClassKeyword);
  }

  std::string_view written = context.text(class_def.name.id);
  NameId name = context.semantic_name(class_def.name, state.mangling_class);
  SourceRange range = definition_range(context.source, class_def);
  BindingId binding = bind_name(context, state, BindingKind::ClassDefinition, name,
                                definition_binding_ranges(range, class_def.name));
  // Derived from the name as written, not the mangled one. For `__B` inside class `A`, `name` is
  // `_A__B`, which would strip to `A__B`; the written name gives `B`, as Python's mangling
  // requires.
  std::string_view mangling_name = class_mangling_name(written);

  DeclarationTables &tables = context.new_tables();
  collect_statement_declarations(context, class_def.body, mangling_name, tables);
  // One merge is enough here, since a class has no parameters to declare afterwards.
  merge_declaration_tables(tables);

  join_qualified_name(state.qualified_prefix, context.builder.name(name), context.name_scratch);
  ScopeAndContext opened =
      open_nested_scope(context, state, context.name_scratch, range, ScopeKind::Class);
  std::string_view qualified = scope_name(context, opened.scope);
  intern_bound_name_symbols(context, opened.scope, tables);
  DefinitionId definition = context.builder.add_definition({
      .name = name,
      .qualified_name = qualified,
      .range = range,
      .name_range = range_of(class_def.name.range),
      .module = context.module,
      .binding = binding,
      .scope = opened.scope,
      .context = opened.context,
      .kind = DefinitionKind::Class,
      .reportable = is_reportable(state),
      .is_async = false,
      .origin_domain = state.origin_domain,
  });
  context.link_definition(class_def, definition);
  context.link_scope(class_def, opened.context);

  // A class body keeps the enclosing lexical parent, so functions defined in it skip the class.
  ScopeWalkState body = nested_body_state(context, state, opened, ScopeKind::Class, tables);
  body.qualified_prefix = qualified;
  body.mangling_class = mangling_name;
  body.class_frame = ScopeTablesRef{&tables, opened.scope};
  // Cleared first so that a class without type parameters never keeps the frame of an enclosing
  // generic class.
  body.type_parameter_frame.reset();
  if (type_parameters)
    body.type_parameter_frame =
        ScopeTablesRef{type_parameters->declarations, type_parameters->scope};
  visit_statements(context, class_def.body, body, StatementListKind::ScopeBody);
  context.release_walk_storage_after(walked_before);
}

} // namespace tarvex
