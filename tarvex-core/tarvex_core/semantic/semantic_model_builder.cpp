/*
 * Fills the tables of a SemanticModel by appending records whose ids are the table lengths at that
 * moment, and keeps hash indexes beside the tables so that equal symbols and equal sets are stored
 * once. A module is opened with begin_module_records, then its scopes, symbols, bindings,
 * definitions and references follow, since a symbol names a scope, a binding names a symbol and a
 * definition names a binding and a scope. Lookups first index the records appended since the last
 * one, so the tables are the source of truth and the indexes can be dropped and rebuilt.
 * finish_semantic_model moves the tables out at the end.
 */
#include "tarvex_core/semantic/semantic_model_builder.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tarvex_core/hash.h"

namespace tarvex {

namespace semantic_detail {

// The hash only picks candidates; comparing the stored contents with the items settles the match,
// so two different sets with the same hash stay apart. Both sides must be normalised, because the
// comparison goes element by element in order.
template <typename SetId>
template <typename Items, typename ContentOf>
std::optional<SetId> ContentIndex<SetId>::find(uint64_t hash, const Items &items,
                                               ContentOf content_of) const {
  // The hash is mixed here exactly as insert mixes it; if the two differed, stored sets would not
  // be found again.
  std::optional<uint32_t> found = ids_.find(hash_mix(hash), [&](uint32_t id) {
    return std::ranges::equal(content_of(SetId(id)), items);
  });
  if (!found) {
    return std::nullopt;
  }
  return SetId(*found);
}

} // namespace semantic_detail

namespace {

// Prints the kind of record and the id, then ends the process. The explicit flush comes first
// because abort need not write out buffered output.
[[noreturn]] void internal_error(const char *what, uint32_t id) {
  std::fprintf(stderr, "tarvex: internal error: %s %u names no record\n", what, id);
  std::fflush(stderr);
  std::abort();
}

// For a BindingId overload resolution prefers this plain function to the template below, which
// handles the item types that convert to uint32_t by a cast.
uint32_t code_of(BindingId id) { return id.value; }
template <typename E> uint32_t code_of(E value) { return static_cast<uint32_t>(value); }

// Sorts ascending and drops repeats: the one form in which sets are stored and compared.
template <typename Item> void normalize(std::vector<Item> &items) {
  std::sort(items.begin(), items.end());
  // unique only moves the kept items to the front, and only drops neighbours that are equal, so it
  // needs the sort before it and the erase after it: {3, 1, 3} becomes {1, 3, 3} and then {1, 3}.
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// Folds the item count and then the items, in order, into one hash. {1, 3} hashes 2, then 1, then
// 3, so the same items in another order may hash differently and callers must normalise first. An
// empty set hashes its count of 0 alone.
template <typename Items> uint64_t content_hash(const Items &items) {
  uint64_t hash = hash_combine(0, items.size());
  for (const auto &item : items)
    hash = hash_combine(hash, code_of(item));
  return hash;
}

// The shared steps of the three set tables: normalise, look up by content, append when new.
template <typename SetId, typename Item, typename Table, typename Index, typename ContentOf,
          typename MakeRecord>
SetId intern_set(std::vector<Item> items, Table &table, Index &index, ContentOf content_of,
                 MakeRecord make_record) {
  normalize(items);
  // Hashed before the items are moved into the record further down, and the same value serves the
  // lookup and the insertion.
  uint64_t hash = content_hash(items);
  if (std::optional<SetId> found = index.find(hash, items, content_of)) {
    return *found;
  }
  // The id is read before the append, so it equals the position the record takes. The set is
  // indexed straight after, so these tables need no catching up by position as the binding sets
  // do.
  SetId id = table.next_id();
  table.push_back(make_record(id, std::move(items)));
  index.insert(hash, id);
  return id;
}

} // namespace

// For 500 modules this reserves room for 20,000 names. It is a capacity and not a limit.
void SemanticModelBuilder::reserve_for_modules(size_t module_count) {
  // Typical Python modules hold about 40 distinct names of their own (measured over a standard
  // library). Reserving for that is cheap next to the tables themselves and removes the
  // rehashing of a growing index. The symbol index is not reserved: appended modules are
  // indexed only when a lookup needs them.
  reserved_names_ = module_count * 40;
  model_.names.reserve(reserved_names_);
}

void SemanticModelBuilder::add_module_record(ModuleRecord record) {
  model_.modules.push_back(std::move(record));
}

// Opens a range for the module at the current table lengths. The ends stay 0 until
// end_module_records fills them in, so the spans are not usable before that. With 12 scopes held
// at the start and 15 at the end, the module's scopes are [12, 15), ids 12 to 14.
void SemanticModelBuilder::begin_module_records(ModuleId module) {
  auto at = [](size_t size) { return ModuleTableRanges::Span{static_cast<uint32_t>(size), 0}; };
  module_ranges_.push_back(ModuleTableRanges{
      .module = module,
      .scopes = at(model_.scopes.size()),
      .symbols = at(model_.symbols.size()),
      .bindings = at(model_.bindings.size()),
      .definitions = at(model_.definitions.size()),
      .references = at(model_.references.size()),
  });
}

void SemanticModelBuilder::end_module_records(ModuleId module) {
  // Only the range opened last can be closed, so a module must be ended before the next one
  // begins. A call for another module changes nothing.
  if (module_ranges_.empty() || module_ranges_.back().module != module)
    return;
  ModuleTableRanges &ranges = module_ranges_.back();
  ranges.scopes.end = static_cast<uint32_t>(model_.scopes.size());
  ranges.symbols.end = static_cast<uint32_t>(model_.symbols.size());
  ranges.bindings.end = static_cast<uint32_t>(model_.bindings.size());
  ranges.definitions.end = static_cast<uint32_t>(model_.definitions.size());
  ranges.references.end = static_cast<uint32_t>(model_.references.size());
}

const ModuleTableRanges *SemanticModelBuilder::find_module_table_ranges(ModuleId module) const {
  // The binary search relies on modules being begun in ascending id order, as ranges are appended
  // and not sorted here. With modules 2, 5 and 9 marked, a search for 6 stops at 9, and the
  // comparison below turns that into null.
  auto at = std::lower_bound(
      module_ranges_.begin(), module_ranges_.end(), module,
      [](const ModuleTableRanges &ranges, ModuleId id) { return ranges.module < id; });
  return at != module_ranges_.end() && at->module == module ? &*at : nullptr;
}

// Appends one record to each of three tables. They must grow in step: Scope::context and
// Context::scope convert one id to the other by value, and set_context_flow_status finds an entry
// by the context's position.
ScopeAndContext SemanticModelBuilder::add_scope(NewScope opened) {
  ScopeId scope = model_.scopes.next_id();
  ContextId context = model_.contexts.next_id();
  model_.contexts.push_back(Context{
      .id = context,
      .module = opened.module,
      .kind = context_kind_of(opened.kind),
      .parent = opened.parent_context,
      .owner_definition = opened.owner_definition,
      .range = opened.range,
  });
  model_.scopes.push_back(Scope{
      .id = scope,
      .module = opened.module,
      .kind = opened.kind,
      .parent = opened.parent_scope,
      .owner_definition = opened.owner_definition,
      .name = model_.texts.keep_pooled(opened.name),
      .range = opened.range,
  });
  model_.context_flow_statuses.push_back(
      ContextFlowStatusEntry{.context = context, .status = ContextFlowStatus::complete()});
  return ScopeAndContext{scope, context};
}

SymbolId SemanticModelBuilder::intern_symbol(ModuleId module, ScopeId scope,
                                             std::string_view name) {
  return intern_symbol(module, scope, model_.names.intern(name));
}

SymbolId SemanticModelBuilder::intern_symbol(ModuleId module, ScopeId scope, NameId name) {
  // Symbols that reached the table without passing through the index must be entered first, or the
  // lookup would miss an existing one and create a second symbol for the same scope and name.
  index_appended_symbols();
  // The key holds the scope in the upper 32 bits and the name in the lower: scope 2 and name 5
  // give 8589934597. Because the index stores only hashes and ids, the first callback checks the
  // candidate against the symbol table; the second appends the symbol and returns its id for the
  // index.
  auto [id, added] = symbol_index_.find_or_insert(
      hash_mix(symbol_key(scope, name)),
      [&](uint32_t id) {
        const Symbol &symbol = model_.symbols[SymbolId(id)];
        return symbol.scope == scope && symbol.name == name;
      },
      [&] {
        SymbolId next = model_.symbols.next_id();
        model_.symbols.push_back(
            Symbol{.id = next, .module = module, .scope = scope, .name = name});
        return next.value;
      });
  // Without this step the next index_appended_symbols would insert the new symbol a second time.
  if (added)
    indexed_symbols_ = static_cast<uint32_t>(model_.symbols.size()); // indexed as it was added
  return SymbolId(id);
}

std::optional<SymbolId> SemanticModelBuilder::find_symbol(ScopeId scope,
                                                          std::string_view name) const {
  std::optional<NameId> name_id = model_.names.find(name);
  // A text missing from the name table cannot belong to a symbol, so the search ends here without
  // interning it.
  if (!name_id) {
    return std::nullopt;
  }
  return find_symbol(scope, *name_id);
}

std::optional<SymbolId> SemanticModelBuilder::find_symbol(ScopeId scope, NameId name) const {
  index_appended_symbols();
  std::optional<uint32_t> found =
      symbol_index_.find(hash_mix(symbol_key(scope, name)), [&](uint32_t id) {
        const Symbol &symbol = model_.symbols[SymbolId(id)];
        return symbol.scope == scope && symbol.name == name;
      });
  if (!found) {
    return std::nullopt;
  }
  return SymbolId(*found);
}

BindingId SemanticModelBuilder::add_binding(SourceRange range, SourceRange name_range,
                                            ModuleId module, SymbolId symbol, BindingKind kind) {
  BindingId binding = model_.bindings.next_id();

  // A run is a stretch of consecutive bindings of one module, and first_order is how many that
  // module had before it. If module 3 owns bindings 10 to 14 and comes back at binding 20, the new
  // run starts with order 5, so binding 22 has order 5 + (22 - 20) = 7.
  uint32_t order = bindings_of_module(module);
  if (model_.binding_runs.empty() || model_.binding_runs.back().module != module) {
    // The previous run's total must be saved while that run is still the last one, because its
    // count is worked out from its start to the current end of the table.
    close_binding_run();
    model_.binding_runs.push_back(
        BindingRun{.first = binding, .module = module, .first_order = order});
  }

  // Asked before the append, since afterwards the latest binding of the symbol would be the new
  // one itself. If a symbol is bound by 4 and then by 9, binding 9 replaces 4, and the next one
  // replaces 9.
  std::optional<BindingId> replaces = latest_binding(symbol);

  model_.bindings.push_back(Binding{
      .id = binding,
      .symbol = symbol,
      .kind = kind,
      .range = range,
      .name_range = name_range,
      .definition = std::nullopt,
      .replaces = replaces,
  });
  index_appended_bindings();
  return binding;
}

uint32_t SemanticModelBuilder::bindings_of_module(ModuleId module) const {
  // The last run is still open, so its length comes from the table size: starting at binding 10
  // with order 0 and a table of 15, the module has 5. For other modules the count saved on closing
  // their last run is used, or 0 if they have none.
  if (!model_.binding_runs.empty() && model_.binding_runs.back().module == module) {
    const BindingRun &open = model_.binding_runs.back();
    return open.first_order + (static_cast<uint32_t>(model_.bindings.size()) - open.first.value);
  }
  return binding_count_.find(module).value_or(0);
}

void SemanticModelBuilder::close_binding_run() {
  if (model_.binding_runs.empty())
    return;
  ModuleId module = model_.binding_runs.back().module;
  binding_count_.set(module, bindings_of_module(module), model_.modules.size());
}

std::optional<BindingId> SemanticModelBuilder::latest_binding(SymbolId symbol) const {
  index_appended_bindings();
  return latest_binding_.find(symbol);
}

// The counters must go back to 0 together with the indexes. Left as they were, the next lookup
// would index only newer records and miss the older symbols and bindings. The binding counts and
// the set indexes are kept.
void SemanticModelBuilder::release_symbol_lookups() {
  symbol_index_ = FlatIdIndex();
  latest_binding_ = IdMap<SymbolId, BindingId>();
  indexed_symbols_ = 0;
  indexed_bindings_ = 0;
}

ReferenceId SemanticModelBuilder::add_reference(Reference &&reference,
                                                OptionalAnnotationSemantics annotation) {
  reference.id = model_.references.next_id();
  ReferenceId id = model_.references.push_back(std::move(reference));
  // Appending in id order keeps this list ascending by reference, which the binary search in
  // SemanticModel::annotation_semantics depends on.
  if (annotation)
    model_.reference_annotations.push_back({id, *annotation});
  return id;
}

DefinitionId SemanticModelBuilder::add_definition(NewDefinition made) {
  // Checked before anything changes, so a failure leaves no half-linked definition behind.
  if (!model_.bindings.contains(made.binding)) {
    internal_error("binding", made.binding.value);
  }
  if (!model_.scopes.contains(made.scope)) {
    internal_error("scope", made.scope.value);
  }
  if (!model_.contexts.contains(made.context)) {
    internal_error("context", made.context.value);
  }
  // The definition reads its context from its scope, whose companion it is.
  assert(made.context.value == made.scope.value);

  // The empty effect set is interned once and its id remembered, so later definitions skip the
  // sort, hash and lookup.
  if (!no_effects_)
    no_effects_ = intern_definition_effect_set({});
  DefinitionEffectSetId no_effects = *no_effects_;
  DefinitionId definition = model_.definitions.next_id();
  // The scope a definition opens carries its qualified name already.
  PooledText scope_name = model_.scopes[made.scope].name;
  PooledText qualified_name = scope_name == made.qualified_name
                                  ? scope_name
                                  : model_.texts.keep_pooled(made.qualified_name);
  model_.definitions.push_back(Definition{
      .id = definition,
      .module = made.module,
      .binding = made.binding,
      .scope = made.scope,
      .name = made.name,
      .qualified_name = qualified_name,
      .range = made.range,
      .name_range = made.name_range,
      .overload_group = std::nullopt,
      .definition_effects = no_effects,
      .removal_risk = RemovalRisk::no_known_definition_effects(),
      .kind = made.kind,
      .reportable = made.reportable,
      .is_async = made.is_async,
      .role = DefinitionRole::Normal,
      .origin_domain = made.origin_domain,
  });
  // The links back are written last, when the definition is in its table. They overwrite an owner
  // that add_scope may have stored in the scope and context, so the binding, scope and context all
  // name this definition.
  model_.bindings[made.binding].definition = definition;
  model_.scopes[made.scope].owner_definition = definition;
  model_.contexts[made.context].owner_definition = definition;
  return definition;
}

Definition &SemanticModelBuilder::definition_mut(DefinitionId id) {
  Definition *definition = model_.definitions.find(id);
  if (definition == nullptr) {
    internal_error("definition", id.value);
  }
  return *definition;
}

// Gives the inline reference_mut in the header a way to reach internal_error, which is local to
// this source file.
void SemanticModelBuilder::missing_record(const char *what, uint32_t id) {
  internal_error(what, id);
}

OverloadGroupId
SemanticModelBuilder::add_overload_group(ScopeId scope, std::string_view name,
                                         std::vector<DefinitionId> declarations,
                                         std::optional<DefinitionId> implementation) {
  return add_overload_group(scope, model_.names.intern(name), std::move(declarations),
                            implementation);
}

// Stores the ids as given, without checking them or changing the definitions they name; their
// overload_group field has to be set separately, for instance through definition_mut.
OverloadGroupId
SemanticModelBuilder::add_overload_group(ScopeId scope, NameId name,
                                         std::vector<DefinitionId> declarations,
                                         std::optional<DefinitionId> implementation) {
  return model_.overload_groups.push_back(OverloadGroup{
      .id = model_.overload_groups.next_id(),
      .scope = scope,
      .name = name,
      .declarations = std::move(declarations),
      .implementation = implementation,
  });
}

InternalCandidateId SemanticModelBuilder::add_internal_candidate(
    DefinitionId definition, InternalCandidateRule rule, InternalCandidateDisposition disposition,
    InternalCandidateReasons reasons, IdList<ReferenceId> inbound_references,
    RemovalRisk removal_risk) {
  return model_.internal_candidates.push_back(InternalCandidate{
      .id = model_.internal_candidates.next_id(),
      .definition = definition,
      .removal_risk = removal_risk,
      .rule = rule,
      .disposition = disposition,
      .reasons = reasons,
      .inbound_references = std::move(inbound_references),
  });
}

void SemanticModelBuilder::set_context_flow_status(ContextId context, ContextFlowStatus status) {
  // Entries are appended only by add_scope, one per context in context order, so the entry of a
  // context is the one at its position: the first entry naming it in a scan from the start.
  ContextFlowStatusEntry *entry = model_.context_flow_statuses.find(context);
  if (entry != nullptr && entry->context == context) {
    entry->status = status;
  }
}

void SemanticModelBuilder::index_appended_symbols() const {
  for (; indexed_symbols_ < model_.symbols.size(); ++indexed_symbols_) {
    const Symbol &symbol = model_.symbols[SymbolId(indexed_symbols_)];
    symbol_index_.insert(hash_mix(symbol_key(symbol.scope, symbol.name)), symbol.id.value);
  }
}

// Walks the new bindings in creation order, and a later one overwrites the entry of its symbol, so
// the last binding wins.
void SemanticModelBuilder::index_appended_bindings() const {
  for (; indexed_bindings_ < model_.bindings.size(); ++indexed_bindings_) {
    const Binding &binding = model_.bindings[BindingId(indexed_bindings_)];
    latest_binding_.set(binding.symbol, binding.id, model_.symbols.size());
  }
}

// Picks up the sets that append_new_binding_set stored without hashing. Their contents are already
// normalised, so they hash as an interned set does.
void SemanticModelBuilder::index_appended_binding_sets() const {
  for (; indexed_binding_sets_ < model_.binding_sets.size(); ++indexed_binding_sets_) {
    const BindingSet &set = model_.binding_sets[BindingSetId(indexed_binding_sets_)];
    binding_set_index_.insert(content_hash(set.bindings), set.id);
  }
}

BindingSetId SemanticModelBuilder::intern_binding_set(std::vector<BindingId> bindings) {
  normalize(bindings);
  return intern_sorted_binding_set(bindings);
}

BindingSetId SemanticModelBuilder::intern_sorted_binding_set(std::span<const BindingId> bindings) {
  // Looks for a neighbour that is not smaller than the one after it: {1, 3, 3} is rejected at the
  // pair 3, 3. The check exists only in builds with assertions on; elsewhere a caller passing
  // unsorted ids would get a set that equal contents do not find.
  assert(std::adjacent_find(bindings.begin(), bindings.end(), std::greater_equal<>()) ==
         bindings.end());
  index_appended_binding_sets();
  auto &table = model_.binding_sets;
  uint64_t hash = content_hash(bindings);
  // The callback returns a reference, so the stored list is compared in place and not copied for
  // each candidate.
  std::optional<BindingSetId> id =
      binding_set_index_.find(hash, bindings, [&table](BindingSetId id) -> const BindingIdList & {
        return table[id].bindings;
      });
  if (!id) {
    // Only a new set is copied: most sets asked for are there already.
    id = table.next_id();
    table.push_back(BindingSet{.id = *id, .bindings = BindingIdList(bindings)});
    binding_set_index_.insert(hash, *id);
  }
  indexed_binding_sets_ = static_cast<uint32_t>(table.size()); // a new set is indexed already
  if (bindings.empty())
    empty_binding_set_ = *id;
  return *id;
}

BindingSetId SemanticModelBuilder::append_new_binding_set(std::span<const BindingId> bindings) {
  assert(std::adjacent_find(bindings.begin(), bindings.end(), std::greater_equal<>()) ==
         bindings.end());
  auto &table = model_.binding_sets;
  // The set is neither hashed nor looked up, and indexed_binding_sets_ is left behind on purpose.
  // If 8 sets are indexed and two are appended as 8 and 9, the next intern enters both before it
  // searches.
  BindingSetId id = table.next_id();
  table.push_back(BindingSet{.id = id, .bindings = BindingIdList(bindings)});
  if (bindings.empty())
    empty_binding_set_ = id;
  return id;
}

FlowUncertaintySetId
SemanticModelBuilder::intern_flow_uncertainty_set(std::vector<FlowUncertainty> uncertainties) {
  auto &table = model_.flow_uncertainty_sets;
  // The written-out reference return type matters: a lambda without it would return the vector by
  // value and copy it for each candidate compared.
  return intern_set<FlowUncertaintySetId>(
      std::move(uncertainties), table, flow_uncertainty_set_index_,
      [&table](FlowUncertaintySetId id) -> const std::vector<FlowUncertainty> & {
        return table[id].uncertainties;
      },
      [](FlowUncertaintySetId id, std::vector<FlowUncertainty> items) {
        return FlowUncertaintySet{.id = id, .uncertainties = std::move(items)};
      });
}

DefinitionEffectSetId
SemanticModelBuilder::intern_definition_effect_set(std::vector<DefinitionEffect> effects) {
  auto &table = model_.definition_effect_sets;
  return intern_set<DefinitionEffectSetId>(
      std::move(effects), table, definition_effect_set_index_,
      [&table](DefinitionEffectSetId id) -> const std::vector<DefinitionEffect> & {
        return table[id].effects;
      },
      [](DefinitionEffectSetId id, std::vector<DefinitionEffect> items) {
        return DefinitionEffectSet{.id = id, .effects = std::move(items)};
      });
}

// The builder is taken by value and cannot be copied, so the caller has to move it in. The
// explicit move is needed because a member of a parameter would otherwise be copied; the indexes
// are freed with the parameter.
SemanticModel finish_semantic_model(SemanticModelBuilder builder) {
  return std::move(builder.model_);
}

RemovalRiskSummary summarize_removal_risk(const RemovalRisk &risk,
                                          std::span<const DefinitionEffect> effects) {
  // The effects are copied only for this kind. For the others the summary's list is empty, even
  // when effects were passed in.
  if (risk.kind() == RemovalRiskKind::Review) {
    return RemovalRiskSummary{.kind = RemovalRiskKind::Review,
                              .effects =
                                  std::vector<DefinitionEffect>(effects.begin(), effects.end())};
  }
  return RemovalRiskSummary{.kind = risk.kind(), .effects = {}};
}

} // namespace tarvex
