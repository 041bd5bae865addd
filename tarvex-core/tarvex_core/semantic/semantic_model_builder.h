// The growing semantic model of one run. Every record enters the model through these operations,
// which give out the ids, keep the lookup indexes (symbol by scope and name, interned sets by
// content, latest binding per symbol, bindings per module) and set the records' starting values.
// Finishing moves the tables into a SemanticModel and drops the indexes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tarvex_core/flat_id_index.h"
#include "tarvex_core/id_map.h"
#include "tarvex_core/origin.h"
#include "tarvex_core/semantic/semantic_model.h"
#include "tarvex_core/source_range.h"

namespace tarvex {

struct ScopeAndContext {
  ScopeId scope;
  ContextId context;

  friend bool operator==(const ScopeAndContext &, const ScopeAndContext &) = default;
};

// What add_scope needs to open a scope and its context; written with designated initialisers,
// `add_scope({.name = ..., .parent_scope = ..., .kind = ScopeKind::Function})`. The name is
// copied into the model's texts, so it need only live for the call.
struct NewScope {
  std::string_view name;
  std::optional<ScopeId> parent_scope;
  std::optional<ContextId> parent_context;
  std::optional<DefinitionId> owner_definition;
  SourceRange range;
  ModuleId module;
  ScopeKind kind = ScopeKind::Module; // the context's kind corresponds (context_kind_of)
};

// What add_definition needs; the builder fills in the id, the role, the effects and the risk.
// The qualified name is copied (or shared with the scope's), so it need only live for the call.
struct NewDefinition {
  NameId name;
  std::string_view qualified_name;
  SourceRange range;
  SourceRange name_range;
  ModuleId module;
  BindingId binding;
  ScopeId scope;
  ContextId context;
  DefinitionKind kind = DefinitionKind::Function;
  bool reportable = false;
  bool is_async = false;
  OriginDomain origin_domain = OriginDomain::Production;
};

// The ids one module's records occupy in each table, as half-open [begin, end) positions. The
// tables are filled module by module, so these ranges let later stages touch one module's
// records without scanning whole tables.
struct ModuleTableRanges {
  struct Span {
    uint32_t begin = 0;
    uint32_t end = 0;
  };
  ModuleId module;
  Span scopes; // contexts share the scopes' ids
  Span symbols;
  Span bindings;
  Span definitions;
  Span references;
};

// Where place_module_part puts the records of one module part: how far the ids of each table
// move, the project's ids of the part's names and interned sets, and so the first slot each
// table holds for the part.
struct ModulePartPlacement {
  uint32_t scopes = 0; // contexts and their flow statuses share the scopes' ids
  uint32_t symbols = 0;
  uint32_t bindings = 0;
  uint32_t definitions = 0;
  uint32_t references = 0;
  std::vector<NameId> names;
  std::vector<BindingSetId> binding_sets;
  uint32_t new_binding_sets = 0; // the part's sets from this id on are new to the project
  std::vector<FlowUncertaintySetId> uncertainty_sets;
  std::vector<DefinitionEffectSetId> effect_sets;
  // A table of this builder that was still empty took the part's table whole, blocks and all,
  // instead of slots for its records, so that a module of a run is not held twice while it is
  // moved in (the first module, and so a project of one huge module). The number of records
  // each such table took, renumbered in place by fill_placed_part; zero for a table whose
  // records are moved into slots.
  struct TakenWhole {
    uint32_t scopes = 0;
    uint32_t contexts = 0;
    uint32_t context_flow_statuses = 0;
    uint32_t symbols = 0;
    uint32_t bindings = 0;
    uint32_t definitions = 0;
    uint32_t references = 0;
    uint32_t binding_sets = 0;
  } taken_whole;
};

namespace semantic_detail {

// Interned sets by content: content hash -> ids of the sets with that hash, in one flat
// open-addressing index. The contents themselves stay only in the model's table.
template <typename SetId> class ContentIndex {
public:
  template <typename Items, typename ContentOf>
  std::optional<SetId> find(uint64_t hash, const Items &items, ContentOf content_of) const;
  void insert(uint64_t hash, SetId id) { ids_.insert(hash_mix(hash), id.value); }

private:
  FlatIdIndex ids_;
};

} // namespace semantic_detail

class SemanticModelBuilder {
public:
  SemanticModelBuilder() = default;
  SemanticModelBuilder(SemanticModelBuilder &&) = default;
  SemanticModelBuilder &operator=(SemanticModelBuilder &&) = default;
  SemanticModelBuilder(const SemanticModelBuilder &) = delete;
  SemanticModelBuilder &operator=(const SemanticModelBuilder &) = delete;

  // Sizes the lookup indexes for a run of `module_count` modules, so that they are not rehashed
  // over and over as the modules come in. Changes nothing else.
  void reserve_for_modules(size_t module_count);

  // The tables as they stand, for reading while the model is built.
  const SemanticModel &model() const { return model_; }

  // The id of a name text in the model's name table.
  NameId intern_name(std::string_view text) { return model_.names.intern(text); }
  std::string_view name(NameId id) const { return model_.names.text(id); }

  // Marks where the records of a module begin and end in every table: called before the first
  // and after the last record of the module is added (its inventory and flow analysis).
  void begin_module_records(ModuleId module);
  void end_module_records(ModuleId module);
  // The ranges of each module whose records were marked, in loading order.
  const std::vector<ModuleTableRanges> &module_table_ranges() const { return module_ranges_; }
  // The ranges of one module, or null when it was not marked.
  const ModuleTableRanges *find_module_table_ranges(ModuleId module) const;

  // Appends the record as given; its id is the module id from discovery.
  void add_module_record(ModuleRecord record);

  // Appends a scope, its context (same id) and the context's flow status (complete). Parents
  // and owner are stored as given and not checked.
  ScopeAndContext add_scope(NewScope scope);

  // The symbol of (scope, name), created when missing. For an existing symbol the module
  // argument is ignored.
  SymbolId intern_symbol(ModuleId module, ScopeId scope, std::string_view name);
  SymbolId intern_symbol(ModuleId module, ScopeId scope, NameId name);

  // The symbol of (scope, name) if there is one; creates nothing.
  std::optional<SymbolId> find_symbol(ScopeId scope, std::string_view name) const;
  std::optional<SymbolId> find_symbol(ScopeId scope, NameId name) const;

  // Appends a binding of `symbol`, whose module this must be; its scope and name are the
  // symbol's. Its order (SemanticModel::binding_order) counts the bindings created for its
  // module before it; it `replaces` the binding created for the same symbol just before it
  // (creation order, not control flow). No id is checked.
  BindingId add_binding(SourceRange range, SourceRange name_range, ModuleId module, SymbolId symbol,
                        BindingKind kind);

  // The last binding created for the symbol, if any.
  std::optional<BindingId> latest_binding(SymbolId symbol) const;

  // Frees the indexes behind find_symbol and latest_binding, which the inventory of a module
  // needs and its flow analysis, the largest scratch of its loading, does not; a later lookup
  // builds them again from the tables, so nothing that follows sees a difference.
  void release_symbol_lookups();

  // Appends the reference with every field as given, except that its id becomes the table length
  // (whatever `reference.id` held), and the annotation semantics of a name an annotation walk
  // records.
  ReferenceId add_reference(Reference &&reference,
                            OptionalAnnotationSemantics annotation = std::nullopt);
  ReferenceId add_reference(const Reference &reference,
                            OptionalAnnotationSemantics annotation = std::nullopt) {
    return add_reference(Reference(reference), annotation);
  }

  // Appends a definition with role normal, no overload group, the empty effect set (created by
  // the first definition of a run) and no known definition effects, then links it from its
  // binding, scope and context. Binding, scope and context must exist; an unknown id is an
  // internal error that stops the program.
  DefinitionId add_definition(NewDefinition definition);

  // Write access to one record; an unknown id is an internal error that stops the program.
  // Records never move, so the reference stays valid while other records are added.
  Definition &definition_mut(DefinitionId id);
  // Inline: the flow analysis writes a binding state through it for every read.
  Reference &reference_mut(ReferenceId id) {
    Reference *reference = model_.references.find(id);
    if (reference == nullptr) [[unlikely]]
      missing_record("reference", id.value);
    return *reference;
  }

  OverloadGroupId add_overload_group(ScopeId scope, std::string_view name,
                                     std::vector<DefinitionId> declarations,
                                     std::optional<DefinitionId> implementation);
  OverloadGroupId add_overload_group(ScopeId scope, NameId name,
                                     std::vector<DefinitionId> declarations,
                                     std::optional<DefinitionId> implementation);

  // Appends a candidate with every field as given. The reasons and the references come as the
  // record keeps them, so that a caller judging definitions on worker threads builds each list
  // there (and the reasons, held in place, cost no heap block per definition).
  InternalCandidateId add_internal_candidate(DefinitionId definition, InternalCandidateRule rule,
                                             InternalCandidateDisposition disposition,
                                             InternalCandidateReasons reasons,
                                             IdList<ReferenceId> inbound_references,
                                             RemovalRisk removal_risk);

  // Sets the flow status of the context; an unknown context changes nothing.
  void set_context_flow_status(ContextId context, ContextFlowStatus status);

  // The set of these items, sorted and without repeats; equal contents get the same id, and an
  // empty collection gets the table's one empty set.
  BindingSetId intern_binding_set(std::vector<BindingId> bindings);
  // The same for ids already ascending without repeats, copied only when the set is new.
  BindingSetId intern_sorted_binding_set(std::span<const BindingId> bindings);
  // Appends a set of ascending ids without repeats that the caller knows no set of the builder
  // holds, leaving its place in the content index to the next intern: a module's flow writes a
  // new set per distinct state it reads, and seldom looks one up by content afterwards.
  BindingSetId append_new_binding_set(std::span<const BindingId> bindings);
  FlowUncertaintySetId intern_flow_uncertainty_set(std::vector<FlowUncertainty> uncertainties);
  DefinitionEffectSetId intern_definition_effect_set(std::vector<DefinitionEffect> effects);

  // Appends the records of one module that `part` holds alone (built apart, on another thread,
  // into a builder of its own) as if they had been added here, in two steps, so that the costly
  // one can run on other threads: every id is moved past the records already held, and names and
  // interned sets are interned here in the order `part` first made them, so that the tables come
  // out as they would have had the module been built into this builder directly. Overload groups
  // and internal candidates are made for the whole project afterwards; a part that holds any is an
  // internal error that stops the program. The part's records are moved out; what is left of it
  // is only to be freed, which the caller may leave to another thread.
  //
  // place_module_part, called in module order on the thread that owns this builder, gives out
  // the part's ids, interns its names and sets, appends its module records and takes the table
  // slots the rest of its records are to fill. fill_placed_part then renumbers those records
  // and moves them into their slots; it touches nothing else of this builder, so it may run on
  // any thread, for several parts at once, while more parts are placed. Until every placed part
  // is filled, nothing but place_module_part may be called on this builder (nor may it be
  // destroyed). A renumbering that fails (out of memory) still fills every slot, with that
  // record as it was in the part, and the error is thrown once the part is moved in.
  [[nodiscard]] ModulePartPlacement place_module_part(SemanticModelBuilder &part);
  void fill_placed_part(const ModulePartPlacement &placement, SemanticModelBuilder &part);

  // Moves the thirteen tables, unchanged, into the finished model; the indexes are dropped.
  friend SemanticModel finish_semantic_model(SemanticModelBuilder builder);

private:
  // Stops the program on an id that names no record (see definition_mut).
  [[noreturn]] static void missing_record(const char *what, uint32_t id);

  static uint64_t symbol_key(ScopeId scope, NameId name) {
    return (static_cast<uint64_t>(scope.value) << 32) | name.value;
  }

  // Bring the symbol index, the latest binding of each symbol and the binding-set index up to
  // their tables. Appended module parts are indexed only when a lookup first needs them (once a
  // project's modules are all in, none does), so appending a module costs its copy alone; and
  // each lookup brings only its own index up, so that placing a part, which interns sets, reads
  // no symbol or binding whose slot may still be waiting to be filled.
  void index_appended_symbols() const;

  // How many bindings the module has so far. binding_count_ holds the count of every module but
  // that of the last run, which is still growing; close_binding_run puts that one in too. Reads
  // only the table's size, so that placing a part may call it while slots wait to be filled.
  uint32_t bindings_of_module(ModuleId module) const;
  void close_binding_run();
  void index_appended_bindings() const;
  void index_appended_binding_sets() const;

  SemanticModel model_;
  std::vector<ModuleTableRanges> module_ranges_; // ascending by module id

  // The lookup indexes, kept by index_appended_records (hence mutable: a const lookup may have
  // to bring them up to date first).
  mutable FlatIdIndex symbol_index_; // (scope, name) -> symbol, keys read from the symbol table
  mutable semantic_detail::ContentIndex<BindingSetId> binding_set_index_;
  mutable IdMap<SymbolId, BindingId> latest_binding_;
  mutable uint32_t indexed_symbols_ = 0; // records below these positions are indexed
  mutable uint32_t indexed_bindings_ = 0;
  mutable uint32_t indexed_binding_sets_ = 0;
  semantic_detail::ContentIndex<DefinitionEffectSetId> definition_effect_set_index_;
  semantic_detail::ContentIndex<FlowUncertaintySetId> flow_uncertainty_set_index_;
  IdMap<ModuleId, uint32_t> binding_count_; // see bindings_of_module
  size_t reserved_names_ = 0; // as reserve_for_modules asked, kept when a part's names are taken

  // The one empty binding set, once made (by intern_binding_set or placing a part), so that
  // placing a part does not look it up by content, which would read sets not yet filled.
  std::optional<BindingSetId> empty_binding_set_;
  // The empty effect set every new definition starts with, once made.
  std::optional<DefinitionEffectSetId> no_effects_;
};

SemanticModel finish_semantic_model(SemanticModelBuilder builder);

} // namespace tarvex
