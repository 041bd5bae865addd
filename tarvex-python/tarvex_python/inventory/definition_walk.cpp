#include "tarvex_python/inventory/definition_walk.h"

#include <string>

#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/private_names.h"
#include "tarvex_python/inventory/statement_walk.h"

namespace tarvex {
namespace {

// The state of a new scope's body: what it inherits from the enclosing state and what it sets.
ScopeWalkState body_state(const ScopeWalkState &enclosing, ScopeAndContext opened, ScopeKind kind,
                          const DeclarationTables &tables, std::string_view qualified_name) {
  ScopeWalkState body = enclosing; // module scope, origin domain, phase override, frames, ...
  body.scope = opened.scope;
  body.context = opened.context;
  body.scope_kind = kind;
  body.declarations = &tables;
  body.qualified_prefix = qualified_name;
  return body;
}

} // namespace

std::string_view class_mangling_name(std::string_view class_name) {
  size_t first = class_name.find_first_not_of('_');
  return first == std::string_view::npos ? std::string_view() : class_name.substr(first);
}

void visit_function_def(InventoryContext &context, const pysyntax::FunctionDef &function,
                        ScopeWalkState state) {
  std::string name = mangle_private_name(context.text(function.name.id), state.mangling_class);
  tarvex::SourceRange range =
      find_definition_keyword(context.source, range_of(function.range),
                              range_of(function.name.range), function.is_async, false);

  // The parameters are declared after the body so that a name the body binds keeps the
  // body's range as its first binding.
  DeclarationTables &tables = context.new_tables();
  collect_statement_declarations(context, function.body, state.mangling_class, tables);
  merge_declaration_tables(tables);
  for_each_parameter(function.args, [&](const pysyntax::Arg &arg) {
    declare_bound_name(tables, context.semantic_name(arg.arg, state.mangling_class),
                       range_of(arg.arg.range));
  });
  merge_declaration_tables(tables);

  std::string_view qualified = context.keep_text(join_qualified_name(state.qualified_prefix, name));
  ScopeAndContext opened = context.builder.add_scope(
      std::string(qualified), state.lexical_parent_scope, state.context, std::nullopt, range,
      context.module, ScopeKind::Function, ContextKind::FunctionBody);
  intern_bound_name_symbols(context, opened.scope, tables);

  ScopeWalkState body = body_state(state, opened, ScopeKind::Function, tables, qualified);
  body.lexical_parent_scope = opened.scope;
  body.enclosing_frames = context.push_frame(
      state.enclosing_frames, EnclosingFrame{&tables, opened.scope, ScopeKind::Function});
  visit_statements(context, function.body, body, StatementListKind::ScopeBody);
}

void visit_class_def(InventoryContext &context, const pysyntax::ClassDef &class_def,
                     ScopeWalkState state) {
  std::string_view written = context.text(class_def.name.id);
  std::string name = mangle_private_name(written, state.mangling_class);
  tarvex::SourceRange range = find_definition_keyword(context.source, range_of(class_def.range),
                                                      range_of(class_def.name.range), false, true);
  std::string_view mangling_name = class_mangling_name(written);

  DeclarationTables &tables = context.new_tables();
  collect_statement_declarations(context, class_def.body, mangling_name, tables);
  merge_declaration_tables(tables);

  std::string_view qualified = context.keep_text(join_qualified_name(state.qualified_prefix, name));
  ScopeAndContext opened = context.builder.add_scope(
      std::string(qualified), state.lexical_parent_scope, state.context, std::nullopt, range,
      context.module, ScopeKind::Class, ContextKind::ClassBody);
  intern_bound_name_symbols(context, opened.scope, tables);

  // A class body keeps the enclosing lexical parent, so functions defined in it skip the class.
  ScopeWalkState body = body_state(state, opened, ScopeKind::Class, tables, qualified);
  body.mangling_class = mangling_name;
  body.class_frame = ScopeTablesRef{&tables, opened.scope};
  body.type_parameter_frame.reset();
  visit_statements(context, class_def.body, body, StatementListKind::ScopeBody);
}

} // namespace tarvex
