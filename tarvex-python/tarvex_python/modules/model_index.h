// Constant-time access for the project analysis: from an id to its record, from a module id to
// its loaded statements, and from a position in the syntax tree back to the binding or
// reference the inventory recorded there. Built once per check; read only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tarvex_core/semantic/semantic_model.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/static_all.h"

namespace tarvex {

class ModelIndex {
public:
  // Holds references into `loaded`, which must outlive the index. The tables are built by this
  // thread and `workers` others, and are the same for any number of workers.
  explicit ModelIndex(const LoadedProject &loaded, unsigned workers = analysis_worker_count());

  const SemanticModel &model() const { return *model_; }

  // Module-id tables: nothing for a module that was not loaded (or has no record).
  const LoadedModule *loaded_module(ModuleId id) const;
  const ModuleRecord *module_record(ModuleId id) const { return model_->modules.find(id); }
  std::optional<std::string_view> module_name(ModuleId id) const;
  // The first loaded module of a dotted name, when one is loaded.
  std::optional<ModuleId> loaded_module_named(std::string_view name) const;
  std::optional<ScopeId> module_scope(ModuleId id) const;
  std::optional<ContextId> module_context(ModuleId id) const;
  const StaticAll *static_all(ModuleId id) const;

  // Record tables of the model, by id.
  const Scope *scope(ScopeId id) const { return model_->scopes.find(id); }
  const Context *context(ContextId id) const { return model_->contexts.find(id); }
  const Definition *definition(DefinitionId id) const { return model_->definitions.find(id); }
  const Binding *binding(BindingId id) const { return model_->bindings.find(id); }
  // The definition whose name the binding binds. Inline: the evaluation rounds ask it of every
  // binding a read may see, in every round.
  std::optional<DefinitionId> binding_definition(BindingId id) const {
    if (id.index() >= binding_definitions_.size() ||
        binding_definitions_[id.index()] == kNoDefinition)
      return std::nullopt;
    return binding_definitions_[id.index()];
  }
  // The symbol's bindings, ascending.
  std::span<const BindingId> symbol_bindings(SymbolId id) const;

  // Calls `visit(spelling)` with the spelling of every reference of the module, in site order.
  template <typename Visit> void for_each_reference_spelling(ModuleId module, Visit visit) const {
    for (ReferenceId site : module_reference_sites(module))
      visit(model_->references[site].source_spelling);
  }
  // The reference that starts first within the range of the module (of several at one start,
  // the shortest, then the lowest id); null when none lies wholly inside it.
  const Reference *first_reference_within(ModuleId module, SourceRange range) const;

  // The link from the syntax of a loaded module to its records (see SyntaxLinks): nothing for
  // a module that was not loaded or a node the inventory made no such record for.
  const Reference *name_reference(ModuleId module, const pysyntax::Name &node) const;
  std::optional<DefinitionId> statement_definition(ModuleId module,
                                                   const pysyntax::Stmt &statement) const;
  // The function or class statement that makes the definition.
  const pysyntax::Stmt *definition_statement(const Definition &definition) const;
  std::optional<BindingId> alias_binding(ModuleId module, const pysyntax::Alias &alias) const;
  std::optional<BindingId> name_binding(ModuleId module, const pysyntax::Name &target) const;

  // The bindings the reference may read, ascending and without repeats.
  std::vector<BindingId> reference_binding_ids(const Reference &reference) const;
  // The same bindings without a copy: a view into the model's binding set or into this index's
  // list of the symbol's bindings, valid as long as both are.
  std::span<const BindingId> reference_binding_span(const Reference &reference) const;

private:
  // The module's sites; empty for a module without any.
  std::span<const ReferenceId> module_reference_sites(ModuleId module) const;

  const SemanticModel *model_;
  std::vector<const LoadedModule *> loaded_modules_; // by module id
  // (dotted name, module) of the loaded modules, by name; the first loaded of a name only.
  std::vector<std::pair<std::string_view, ModuleId>> loaded_modules_by_name_;
  std::vector<std::optional<StaticAll>> static_alls_; // by module id
  static constexpr DefinitionId kNoDefinition{~uint32_t{0}};
  std::vector<DefinitionId> binding_definitions_; // by binding id; kNoDefinition for none
  std::vector<uint32_t> symbol_binding_offsets_;  // symbol id -> first, one more
  std::vector<BindingId> symbol_binding_ids_;
  // Each module's reference sites together, in module order, sorted within the module by
  // position and then by id: the ids alone, whose positions the references hold, since the
  // sites are kept to the end of a run and read for few ranges.
  std::vector<ReferenceId> reference_sites_;
  std::vector<uint32_t> module_reference_site_offsets_; // module id -> its first site, one more
};

} // namespace tarvex
