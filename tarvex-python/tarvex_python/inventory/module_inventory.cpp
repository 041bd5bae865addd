/*
 * Turns one parsed module into records of the run's builder: its scope and module record first,
 * then symbols for the names a pre-pass finds, then the walk of its statements. The order matters,
 * because the walk's state carries the new scope's ids and a pointer to the merged declaration
 * tables. Links from syntax to records are completed last, from what the walk gathered.
 */
#include "tarvex_python/inventory/module_inventory.h"

#include <string>

#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/statement_walk.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

void build_module_inventory(SemanticModelBuilder &builder, std::vector<Diagnostic> &diagnostics,
                            const ModuleInput &input, const ParsedSource &parsed,
                            OriginDomain origin_domain, OriginEvidence origin_evidence,
                            NameReferences *name_references, SyntaxLinks *links) {
  ModuleId module{input.module_id};
  bool future_annotations = has_future_annotations(parsed);

  ScopeAndContext opened =
      builder.add_scope({.name = input.name, .range = parsed.range(), .module = module});
  builder.add_module_record(ModuleRecord{
      module, FileId{input.file_id}, std::string(input.name), std::string(input.display_path),
      future_annotations, origin_domain, origin_evidence, opened.scope, opened.context});

  InventoryContext context(builder, diagnostics, parsed.tree(), input.display_path, input.source,
                           module, input.target_python, future_annotations);
  context.name_references = name_references;
  // Without name references the links are dropped, since finishing them reads that list; the null
  // test after the walk then covers both cases.
  context.links = name_references != nullptr ? links : nullptr;

  // The module's bound and declared names get their symbols before anything else, in name
  // order; every later symbol of the module is made when first needed.
  DeclarationTables &tables = context.new_tables();
  // No mangling class is passed, as no class encloses module-level names.
  collect_statement_declarations(context, parsed.statements(), std::nullopt, tables);
  merge_declaration_tables(tables);
  intern_bound_name_symbols(context, opened.scope, tables);

  ScopeWalkState state;
  state.scope = opened.scope;
  state.context = opened.context;
  state.module_scope = opened.scope;
  state.lexical_parent_scope = opened.scope;
  state.scope_kind = ScopeKind::Module;
  state.origin_domain = origin_domain;
  state.qualified_prefix = input.name;
  state.declarations = &tables;

  visit_statements(context, parsed.statements(), state, StatementListKind::ScopeBody);
  // The definition count is that of the whole builder, not of this module alone, and is final for
  // this module only after the walk.
  if (context.links != nullptr)
    context.links->finish(*name_references,
                          static_cast<uint32_t>(builder.model().definitions.size()));
}

} // namespace tarvex
