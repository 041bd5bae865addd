// The statement walk: each statement of a list, in its own copy of the walk state, turned into
// bindings, references and nested scopes; `if` tests on TYPE_CHECKING make their branches
// type-only.
#include "tarvex_python/inventory/statement_walk.h"

#include "python_syntax/syntax_visitor.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/annotation_scope.h"
#include "tarvex_python/inventory/annotation_walk.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/definition_walk.h"
#include "tarvex_python/inventory/expression_walk.h"
#include "tarvex_python/inventory/name_resolution.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// Passes NestedBlock, so the declaration checks of the enclosing scope are not run again for a
// block inside it. An absent `else` or `finally` is an empty list and ends here.
void visit_block(InventoryContext &context, StmtList block, const ScopeWalkState &state) {
  if (!block.empty())
    visit_statements(context, block, state, StatementListKind::NestedBlock);
}

// The state is taken by value, so the override ends with this block. When `type_only` is false, an
// override inherited from an outer block stays in force: an ordinary `if` inside a type-only
// branch remains type-only.
void visit_block_type_only(InventoryContext &context, StmtList block, ScopeWalkState state,
                           bool type_only) {
  if (type_only)
    state.phase_override = ReferencePhase::TypeOnly;
  visit_block(context, block, state);
}

bool is_typing_module(std::string_view module) {
  return module == "typing" || module == "typing_extensions";
}

// The first dotted component of a module name: `import a.b.c` binds `a`.
std::string_view first_dotted_component(std::string_view name) {
  // Without a dot, find gives npos and substr returns the whole name: "os.path" gives "os", and
  // "os" stays "os".
  return name.substr(0, name.find('.'));
}

// The hooks of the statement walk, one per statement kind, each with the statement's own copy
// of the state.
struct StatementHooks {
  InventoryContext &context;
  ScopeWalkState &state;

  // Optional parts such as a case guard or the cause of a `raise` are passed on without a null
  // test here, which leaves a null to visit_expression.
  void value(const Expr *expression) {
    visit_expression(context, expression, state, ReferenceRole::Value);
  }

  void operator()(const FunctionDef &function) { visit_function_def(context, function, state); }
  void operator()(const ClassDef &class_def) { visit_class_def(context, class_def, state); }
  void operator()(const Return &statement) { value(statement.value); }
  void operator()(const Delete &statement) {
    // In Python `del x` makes x local to its scope just as an assignment does, so the targets go
    // through the binding path and not the reading one.
    for (const Expr *target : statement.targets)
      bind_assignment_targets(context, target, state, BindingKind::Delete);
  }
  void operator()(const TypeAlias &alias) {
    ScopeWalkState scope = enter_annotation_scope(context, state, annotation_scope_range(alias),
                                                  kTypeAliasAnnotationLabel);
    context.link_scope(alias, scope.context);
    // The type parameters are visited before the aliased value, which may name them; both use the
    // annotation scope.
    visit_type_parameters(context, alias.type_params, scope);
    visit_annotation(context, alias.value, scope,
                     deferred_from_semantics(context, scope.scope, 12));
    // The alias name belongs to the scope that holds the statement, hence `state` here and not the
    // inner `scope`.
    bind_assignment_targets(context, alias.name, state, BindingKind::TypeAlias);
  }
  void operator()(const Assign &assign) {
    // The value goes before the targets, in Python's order of evaluation: in `x = x + 1` the read
    // of x is recorded before its new binding.
    value(assign.value);
    for (const Expr *target : assign.targets)
      bind_assignment_targets(context, target, state, BindingKind::Assignment);
  }
  void operator()(const AugAssign &assign) {
    // An augmented target is both read and bound. For `x += f(y)` the read of x comes first, then
    // f and y, then the binding of x, which is the order in which Python loads and stores them.
    record_augmented_target_reads(context, assign.target, state);
    value(assign.value);
    bind_assignment_targets(context, assign.target, state, BindingKind::AugmentedAssignment);
  }
  void operator()(const AnnAssign &assign) {
    visit_annotation(context, assign.annotation, state,
                     assignment_annotation_semantics(context, state.scope_kind, state.scope));
    value(assign.value);
    // Reached with or without a value: a bare `x: int` also makes x a name of its scope in Python.
    bind_assignment_targets(context, assign.target, state, BindingKind::AnnotatedAssignment);
  }
  void operator()(const For &loop) {
    // The iterable is evaluated before the target is first assigned, so in `for x in x` the read
    // precedes the binding.
    value(loop.iter);
    bind_assignment_targets(context, loop.target, state, BindingKind::ForTarget);
    visit_block(context, loop.body, state);
    visit_block(context, loop.orelse, state);
  }
  void operator()(const While &loop) {
    value(loop.test);
    visit_block(context, loop.body, state);
    visit_block(context, loop.orelse, state);
  }
  void operator()(const If &branch) {
    value(branch.test);
    TypeCheckingTest test = evaluate_type_checking_test(context, branch.test, state);
    visit_block_type_only(context, branch.body, state, test == TypeCheckingTest::WhenTypeChecking);
    for (const IfClause &clause : branch.clauses) {
      // A clause without a test is the `else` and takes the result of the first `if`: when that is
      // UnlessTypeChecking, the `else` body runs only under type checking and is walked as
      // type-only. An `elif` replaces this with the result of its own test.
      bool type_only = test == TypeCheckingTest::UnlessTypeChecking;
      if (clause.test != nullptr) {
        value(clause.test);
        type_only = evaluate_type_checking_test(context, clause.test, state) ==
                    TypeCheckingTest::WhenTypeChecking;
      }
      visit_block_type_only(context, clause.body, state, type_only);
    }
  }
  void operator()(const With &with) {
    // Items are handled one at a time, since a later item may use an earlier target: in `with a()
    // as b, b.c() as d` the binding of b precedes the read of b.
    for (const WithItem &item : with.items) {
      value(item.context_expr);
      bind_assignment_targets(context, item.optional_vars, state, BindingKind::WithTarget);
    }
    visit_block(context, with.body, state);
  }
  void operator()(const Match &match) {
    value(match.subject);
    for (const MatchCase &match_case : match.cases) {
      // The captures are bound before the guard is walked because the guard may read them, as in
      // `case [x] if x > 0`.
      bind_pattern_names(context, match_case.pattern, state);
      value(match_case.guard);
      visit_block(context, match_case.body, state);
    }
  }
  void operator()(const Raise &raise) {
    value(raise.exc);
    value(raise.cause);
  }
  void operator()(const Try &attempt) {
    visit_block(context, attempt.body, state);
    for (const ExceptHandler &handler : attempt.handlers) {
      value(handler.type);
      // The handler's name is a bare identifier and not a target expression, so it is bound and
      // linked here directly instead of through bind_assignment_targets. Its type is read first,
      // as Python matches the exception before assigning the name.
      if (handler.name.present())
        context.link_identifier_binding(
            handler.name, bind_name(context, state, BindingKind::ExceptTarget,
                                    context.semantic_name(handler.name, state.mangling_class),
                                    identifier_binding_ranges(handler.name)));
      visit_block(context, handler.body, state);
    }
    visit_block(context, attempt.orelse, state);
    visit_block(context, attempt.finalbody, state);
  }
  void operator()(const Assert &assertion) {
    value(assertion.test);
    value(assertion.msg);
  }
  void operator()(const Import &import) {
    for (const Alias &alias : import.names) {
      std::string_view module = context.text(alias.name.id);
      NameId name =
          alias.asname.present()
              ? context.semantic_name(alias.asname, state.mangling_class)
              : context.semantic_name(first_dotted_component(module), state.mangling_class);
      BindingId binding =
          bind_name(context, state, BindingKind::Import, name, import_alias_binding_ranges(alias));
      context.link_alias(alias, binding);
      // The test uses the full module name while the mark goes on the symbol actually bound, so
      // `import typing as t` marks t. The symbol is taken from the binding record, so bind_name
      // has to run first.
      if (is_typing_module(module))
        context.typing_module_symbols.insert(context.builder.model().bindings[binding].symbol);
    }
  }
  void operator()(const ImportFrom &import) {
    bool from_typing = import.module.present() && is_typing_module(context.text(import.module.id));
    for (const Alias &alias : import.names) {
      std::string_view imported = context.text(alias.name.id);
      // A star import names nothing that could be bound here.
      if (imported == "*")
        continue;
      NameId name = context.semantic_name(alias.asname.present() ? alias.asname : alias.name,
                                          state.mangling_class);
      BindingId binding = bind_name(context, state, BindingKind::ImportFrom, name,
                                    import_alias_binding_ranges(alias));
      context.link_alias(alias, binding);
      if (!from_typing)
        continue;
      // The marker set is looked up by the imported name, not the alias: `from typing import
      // TYPE_CHECKING as TC` looks up "TYPE_CHECKING" and inserts the symbol of TC. A null result
      // means the name has no marker set.
      if (SymbolIdSet *markers = context.typing_import_markers(imported))
        markers->insert(context.builder.model().bindings[binding].symbol);
    }
  }
  // These declarations bind nothing themselves; bind_name takes them into account when it chooses
  // the scope of a name.
  void operator()(const Global &) {}
  void operator()(const Nonlocal &) {}
  void operator()(const ExprStmt &statement) { value(statement.value); }
  void operator()(const Pass &) {}
  void operator()(const Break &) {}
  void operator()(const Continue &) {}
};

} // namespace

void visit_statements(InventoryContext &context, StmtList statements, const ScopeWalkState &state,
                      StatementListKind kind) {
  if (kind == StatementListKind::ScopeBody)
    run_declaration_checks(context, state);
  for (const Stmt *statement : statements) {
    // Only the walk state is copied. The context is shared, so bindings and typing marks made by
    // one statement are seen by those after it, which makes the order of the walk matter.
    ScopeWalkState own = state;
    StatementHooks hooks{context, own};
    visit_statement_node(*statement, hooks);
  }
}

// Names are matched by the symbol they resolve to and not by spelling, so an aliased import still
// counts and a name rebound to something else does not. The first callback judges a bare name, the
// second the base of an attribute such as `typing.TYPE_CHECKING`.
TypeCheckingTest evaluate_type_checking_test(InventoryContext &context, const Expr *test,
                                             const ScopeWalkState &state) {
  return bound_type_checking_test(
      test,
      [&](const Name &name) {
        return is_marked_name(context, state, context.tree.names, name.id,
                              context.type_checking_symbols);
      },
      [&](const Name &base) {
        return is_marked_name(context, state, context.tree.names, base.id,
                              context.typing_module_symbols);
      },
      [&](const Identifier &attribute) { return context.text(attribute.id); });
}

void bind_pattern_names(InventoryContext &context, const Pattern *pattern,
                        const ScopeWalkState &state) {
  // A class, a dotted value or a key is read while the pattern matches, before any capture.
  for_each_pattern_value(pattern, [&](const Expr &value) {
    visit_expression(context, &value, state, ReferenceRole::Value);
  });
  // A case opens no scope in Python, so captures are bound with the state of the `match` statement
  // itself and remain visible after it.
  for_each_capture_name(pattern, [&](const Identifier &name) {
    context.link_identifier_binding(name,
                                    bind_name(context, state, BindingKind::MatchCapture,
                                              context.semantic_name(name, state.mangling_class),
                                              identifier_binding_ranges(name)));
  });
}

} // namespace tarvex
