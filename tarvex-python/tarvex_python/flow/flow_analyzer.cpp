// The module's flow indexes, the default facts of symbols a state does not hold, binding states
// of reads, scope entry states and the marks of opaque effects.
#include "tarvex_python/flow/flow_analyzer.h"

#include <algorithm>

#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {
namespace {

// The module's records of one table: they were appended last, by the module's inventory, so
// they are the run of records at the table's end whose module_of is the module.
template <typename Table, typename ModuleOf>
size_t module_records_begin(const Table &table, ModuleId module, ModuleOf module_of) {
  size_t begin = table.size();
  while (begin > 0 &&
         module_of(table[typename Table::id_type(static_cast<uint32_t>(begin - 1))]) == module)
    --begin;
  return begin;
}

// Where the module's run starts in each table, found once: the backward scan touches every
// record of the run.
struct ModuleRecordStarts {
  size_t scopes, contexts, symbols, bindings, references;
};

ModuleRecordStarts module_record_starts(const SemanticModel &model, ModuleId module) {
  auto own = [](const auto &record) { return record.module; };
  // A binding's module is its symbol's; the runs of the bindings table name it without a lookup
  // per binding.
  size_t bindings = model.bindings.size();
  for (auto run = model.binding_runs.rbegin();
       run != model.binding_runs.rend() && run->module == module; ++run)
    bindings = run->first.index();
  return {module_records_begin(model.scopes, module, own),
          module_records_begin(model.contexts, module, own),
          module_records_begin(model.symbols, module, own), bindings,
          module_records_begin(model.references, module, own)};
}

template <typename Table, typename F>
void for_each_module_record(const Table &table, size_t begin, F &&f) {
  table.for_each_in_range(begin, table.size() - begin, f);
}

uint64_t annotation_key(ContextId context, NameId spelling) {
  return (static_cast<uint64_t>(context.value) << 32) | spelling.value;
}

void index_annotation_references(const FlowAnalyzer &analyzer) {
  analyzer.annotations_indexed = true;
  const SemanticModel &model = analyzer.builder.model();
  model.references.for_each_in_range(
      analyzer.first_reference, analyzer.end_reference - analyzer.first_reference,
      [&](const Reference &reference) {
        if (reference.role != ReferenceRole::Annotation)
          return;
        analyzer.annotation_contexts.put(reference.source_context(), true);
        analyzer.annotation_references.emplace_back(
            annotation_key(reference.source_context(), reference.source_spelling), reference.id);
      });
  // The references were met in ascending order; the sort keeps it among those of one key.
  std::sort(analyzer.annotation_references.begin(), analyzer.annotation_references.end());
}

// The code a call of the function runs: its body. The name, decorators, defaults and
// annotations of the definition are run by the code around it.
SourceRange function_call_range(const FlowAnalyzer &analyzer, const Scope &scope) {
  const pysyntax::Stmt *statement =
      scope.owner_definition ? analyzer.links.definition_statement(*scope.owner_definition)
                             : nullptr;
  const auto *function = statement ? statement->as<pysyntax::FunctionDef>() : nullptr;
  return function ? function_body_range(scope.range, *function) : scope.range;
}

// Finds the bindings a nested function makes for a name of an enclosing function (`nonlocal`):
// the innermost function body around the bound name is not the name's own scope. One sweep
// over the function bodies and the bindings in source order; function bodies nest.
void collect_closure_rebindings(const SemanticModel &model, const ModuleRecordStarts &starts,
                                FlowAnalyzer &analyzer) {
  std::vector<std::pair<SourceRange, ScopeId>> functions;
  for_each_module_record(model.scopes, starts.scopes, [&](const Scope &scope) {
    if (scope.kind == ScopeKind::Function)
      functions.push_back({function_call_range(analyzer, scope), scope.id});
  });
  std::sort(functions.begin(), functions.end(), [](const auto &a, const auto &b) {
    return a.first.start != b.first.start ? a.first.start < b.first.start
                                          : a.first.end > b.first.end;
  });
  // Without a function inside another, no function binds another's names.
  bool nested = false;
  for (size_t i = 1; i < functions.size() && !nested; ++i)
    nested = functions[i].first.start < functions[i - 1].first.end;
  if (!nested)
    return;
  std::vector<const Binding *> bindings;
  for_each_module_record(model.bindings, starts.bindings, [&](const Binding &binding) {
    // A call binds its parameters in its own scope, though they are written before its body.
    if (binding.kind == BindingKind::Parameter)
      return;
    auto scope = analyzer.domain.symbols().scope_of(binding.symbol);
    const ScopeKind *kind = scope ? analyzer.scope_kinds.find(*scope) : nullptr;
    if (kind && *kind == ScopeKind::Function)
      bindings.push_back(&binding);
  });
  if (bindings.empty())
    return;
  // The inventory records bindings mostly in source order already.
  auto by_start = [](const Binding *a, const Binding *b) {
    return a->name_range.start < b->name_range.start;
  };
  if (!std::is_sorted(bindings.begin(), bindings.end(), by_start))
    std::stable_sort(bindings.begin(), bindings.end(), by_start);
  std::vector<std::pair<SourceRange, ScopeId>> open;
  // Where each symbol's entry stands in its scope's list, by symbol from the module's first: a
  // symbol has one scope, so the symbol alone finds it, however many names a scope has rebound.
  constexpr uint32_t kNoEntry = ~uint32_t{0};
  std::vector<uint32_t> entry_of;
  size_t next = 0;
  for (const Binding *binding : bindings) {
    uint32_t at = binding->name_range.start;
    while (next < functions.size() && functions[next].first.start <= at)
      open.push_back(functions[next++]);
    // Function bodies nest: the innermost open one that still holds `at` runs the binding.
    while (!open.empty() && !(open.back().first.start <= at && at < open.back().first.end))
      open.pop_back();
    ScopeId own = *analyzer.domain.symbols().scope_of(binding->symbol);
    if (open.empty() || open.back().second == own)
      continue;
    if (entry_of.empty()) {
      // An outer function's names may come after an inner one's: covering every scope at once
      // keeps the map from growing at its front.
      analyzer.closure_rebindings.cover(static_cast<uint32_t>(starts.scopes),
                                        model.scopes.size() - starts.scopes);
      entry_of.assign(model.symbols.size() - starts.symbols, kNoEntry);
    }
    auto &rebound = analyzer.closure_rebindings.get_or_insert(own);
    uint32_t &entry = entry_of[binding->symbol.value - starts.symbols];
    if (entry == kNoEntry) {
      entry = static_cast<uint32_t>(rebound.size());
      rebound.push_back({binding->symbol, {}, {}});
    }
    rebound[entry].bindings.push_back(binding->id);
  }
  analyzer.closure_rebindings.for_each([&](ScopeId id, const auto &) {
    auto &rebound = *analyzer.closure_rebindings.find(id);
    for (auto &entry : rebound)
      std::sort(entry.bindings.begin(), entry.bindings.end());
    // A call visits the names by block and page of their symbols.
    std::sort(rebound.begin(), rebound.end(),
              [](const auto &a, const auto &b) { return a.symbol.value < b.symbol.value; });
  });
}

} // namespace

std::optional<FlowAnalyzer> build_flow_analyzer(SemanticModelBuilder &builder, ModuleId module,
                                                std::string_view source,
                                                const NameReferences &name_references,
                                                const SyntaxLinks &links) {
  const SemanticModel &model = builder.model();
  const ModuleRecordStarts starts = module_record_starts(model, module);
  std::optional<ScopeId> module_scope;
  ModuleIdMap<ScopeId, ScopeKind> scope_kinds;
  scope_kinds.cover(static_cast<uint32_t>(starts.scopes), model.scopes.size() - starts.scopes);
  for_each_module_record(model.scopes, starts.scopes, [&](const Scope &scope) {
    scope_kinds.put(scope.id, scope.kind);
    if (scope.kind == ScopeKind::Module)
      module_scope = scope.id;
  });
  std::optional<ContextId> module_body;
  for_each_module_record(model.contexts, starts.contexts, [&](const Context &context) {
    if (context.kind == ContextKind::ModuleBody)
      module_body = context.id;
  });
  if (!module_body)
    return std::nullopt;

  std::vector<ScopeId> symbol_scopes;
  symbol_scopes.reserve(model.symbols.size() - starts.symbols);
  for_each_module_record(model.symbols, starts.symbols,
                         [&](const Symbol &symbol) { symbol_scopes.push_back(symbol.scope); });

  FlowAnalyzer analyzer(
      builder, source,
      FlowDomain(FlowSymbolScopes(module_scope, SymbolId(static_cast<uint32_t>(starts.symbols)),
                                  std::move(symbol_scopes))),
      links);
  analyzer.module_body_context = *module_body;
  analyzer.binding_sets_start_empty = model.binding_sets.size() == 0;
  analyzer.module_scope = module_scope;
  analyzer.scope_kinds = std::move(scope_kinds);
  analyzer.first_context = static_cast<uint32_t>(starts.contexts);
  analyzer.end_context = static_cast<uint32_t>(model.contexts.size());
  analyzer.first_symbol = static_cast<uint32_t>(starts.symbols);
  analyzer.end_symbol = static_cast<uint32_t>(model.symbols.size());

  std::vector<std::pair<ScopeId, BindingId>> parameter_bindings;
  size_t binding_count = model.bindings.size() - starts.bindings;
  analyzer.first_binding = static_cast<uint32_t>(starts.bindings);
  analyzer.end_binding = static_cast<uint32_t>(starts.bindings + binding_count);
  for_each_module_record(model.bindings, starts.bindings, [&](const Binding &binding) {
    if (binding.kind == BindingKind::Parameter)
      parameter_bindings.push_back({model.symbol_of(binding).scope, binding.id});
  });
  analyzer.domain.pool().expect_bindings(BindingId(static_cast<uint32_t>(starts.bindings)),
                                         static_cast<uint32_t>(binding_count));
  collect_closure_rebindings(model, starts, analyzer);
  analyzer.parameter_bindings.build(parameter_bindings);

  size_t reference_count = model.references.size() - starts.references;
  analyzer.first_reference = static_cast<uint32_t>(starts.references);
  analyzer.end_reference = static_cast<uint32_t>(starts.references + reference_count);
  // Only a name inside a string annotation needs the annotation index: built when one does.
  analyzer.name_references.assign(name_references, links);
  return analyzer;
}

std::optional<FlowNestedScope> flow_nested_scope(const FlowAnalyzer &analyzer,
                                                 const pysyntax::Node &node, ScopeKind kind) {
  std::optional<FlowNestedScope> found;
  analyzer.links.for_each_scope_context(node, [&](ContextId context) {
    const ScopeKind *opened = analyzer.scope_kinds.find(ScopeId(context.value));
    if (opened == nullptr || *opened != kind)
      return;
    const Context *record = flow_module_context(analyzer, context);
    found = FlowNestedScope{context, ScopeId(context.value),
                            record ? record->kind : context_kind_of(kind)};
  });
  return found;
}

const Binding *flow_module_binding(const FlowAnalyzer &analyzer, BindingId binding) {
  if (binding.value < analyzer.first_binding || binding.value >= analyzer.end_binding)
    return nullptr;
  return &analyzer.builder.model().bindings[binding];
}

namespace {

// Groups the ids [first, end) of a module's records of the table by `key_of` of each record.
template <typename KeyT, typename Table, typename KeyOf>
FlowGroupedIds<KeyT, typename Table::id_type>
group_module_records(const Table &table, uint32_t first, uint32_t end, KeyOf key_of) {
  using IdT = typename Table::id_type;
  std::vector<std::pair<KeyT, IdT>> pairs;
  pairs.reserve(end - first);
  uint32_t at = first;
  table.for_each_in_range(first, end - first, [&](const auto &record) {
    pairs.push_back({key_of(record), IdT(at++)});
  });
  FlowGroupedIds<KeyT, IdT> grouped;
  grouped.build(pairs);
  return grouped;
}

} // namespace

const FlowGroupedIds<ScopeId, SymbolId> &flow_scope_symbols(const FlowAnalyzer &analyzer) {
  if (!analyzer.scope_symbols)
    analyzer.scope_symbols = group_module_records<ScopeId>(
        analyzer.builder.model().symbols, analyzer.first_symbol, analyzer.end_symbol,
        [](const Symbol &symbol) { return symbol.scope; });
  return *analyzer.scope_symbols;
}

const FlowGroupedIds<SymbolId, BindingId> &flow_symbol_bindings(const FlowAnalyzer &analyzer) {
  if (!analyzer.symbol_bindings)
    analyzer.symbol_bindings = group_module_records<SymbolId>(
        analyzer.builder.model().bindings, analyzer.first_binding, analyzer.end_binding,
        [](const Binding &binding) { return binding.symbol; });
  return *analyzer.symbol_bindings;
}

BindingSetId write_binding_set(FlowAnalyzer &analyzer, FlowBindingSetRef set) {
  std::vector<uint32_t> &written = analyzer.written_binding_sets;
  // Grown with the pool's own table rather than in steps of its own.
  if (set.value >= written.size())
    written.resize(std::max<size_t>(set.value + 1, analyzer.domain.pool().set_capacity()), 0);
  uint32_t &slot = written[set.value];
  if (slot == 0) {
    std::span<const BindingId> bindings = analyzer.domain.pool().bindings(set);
    slot =
        (analyzer.binding_sets_start_empty ? analyzer.builder.append_new_binding_set(bindings)
                                           : analyzer.builder.intern_sorted_binding_set(bindings))
            .value +
        1;
  }
  return BindingSetId(slot - 1);
}

FlowUncertaintySetId write_uncertainty_set(FlowAnalyzer &analyzer, uint8_t uncertainties) {
  auto &slot = analyzer.written_uncertainty_sets[uncertainties];
  if (!slot) {
    std::vector<FlowUncertainty> codes;
    for (unsigned code = 0; code < 8; ++code)
      if (uncertainties & (1u << code))
        codes.push_back(static_cast<FlowUncertainty>(code));
    slot = analyzer.builder.intern_flow_uncertainty_set(std::move(codes));
  }
  return *slot;
}

AnalyzedBindingState build_analyzed_binding_state(FlowAnalyzer &analyzer, FlowFact fact,
                                                  bool builtin_fallback) {
  AnalyzedBindingState state;
  if (fact.has_residual(ResidualSource::RuntimeGlobal))
    state.residual = ResidualLookup::RuntimeGlobalThenBuiltin;
  else if (fact.has_residual(ResidualSource::RuntimeFreeVariable))
    state.residual = ResidualLookup::RuntimeFreeVariable;
  else if (fact.has_residual(ResidualSource::Unbound))
    state.residual =
        builtin_fallback ? ResidualLookup::BuiltinOrNameError : ResidualLookup::UnboundLocal;
  state.bindings = written_binding_set(analyzer, fact.bindings);
  state.uncertainty = written_uncertainty_set(analyzer, fact.uncertainties);
  state.reachability = ReadReachability::MayExecute;
  return state;
}

FlowFact flow_fact_for_symbol(const FlowState &state, const FlowAnalyzer &analyzer,
                              ContextId context, SymbolId symbol) {
  if (auto fact = analyzer.domain.find_fact(state, symbol))
    return *fact;
  auto scope = analyzer.domain.symbols().scope_of(symbol);
  std::optional<ScopeId> own_scope = flow_module_context_scope(analyzer, context);
  if (own_scope && scope && *scope == *own_scope)
    return new_unbound_flow_fact();
  const ScopeKind *kind = scope ? analyzer.scope_kinds.find(*scope) : nullptr;
  if (kind && *kind == ScopeKind::Module) {
    const Context *entry = flow_module_context(analyzer, context);
    bool runs_in_place =
        entry && (entry->kind == ContextKind::ModuleBody || entry->kind == ContextKind::ClassBody);
    return residual_only_fact(runs_in_place ? ResidualSource::Unbound
                                            : ResidualSource::RuntimeGlobal);
  }
  return residual_only_fact(ResidualSource::RuntimeFreeVariable);
}

namespace {

// The annotation reference of the context whose span covers a name read inside a string.
std::optional<ReferenceId> covering_annotation_reference(const FlowAnalyzer &analyzer,
                                                         ContextId context, uint32_t start,
                                                         uint32_t end, std::string_view text) {
  const SemanticModel &model = analyzer.builder.model();
  if (!analyzer.annotations_indexed)
    index_annotation_references(analyzer);
  if (!analyzer.annotation_contexts.find(context))
    return std::nullopt;
  auto spelling = model.names.find(text);
  if (!spelling)
    return std::nullopt;
  const auto &index = analyzer.annotation_references;
  uint64_t key = annotation_key(context, *spelling);
  auto at =
      std::lower_bound(index.begin(), index.end(), key,
                       [](const auto &entry, uint64_t wanted) { return entry.first < wanted; });
  for (; at != index.end() && at->first == key; ++at) {
    SourceRange span = model.references[at->second].span;
    if (span.start <= start && span.end >= end)
      return at->second;
  }
  return std::nullopt;
}

} // namespace

namespace {

// Every lookup but the next entry of the inventory's list, apart so that the common one saves
// no registers.
[[gnu::noinline]] std::optional<ReferenceId>
find_name_reference_id_apart(const FlowAnalyzer &analyzer, ContextId context,
                             const pysyntax::Name &name) {
  SourceRange span = name_reference_span(name);
  // The list holds every reference made at a name of the tree; no other reference has a name's
  // span, so a node not listed can only be a name inside a string annotation.
  if (auto id = analyzer.name_references.find(&name, context, analyzer.builder.model().references))
    return id;
  return covering_annotation_reference(analyzer, context, span.start, span.end,
                                       analyzer.text(span));
}

} // namespace

std::optional<ReferenceId> flow_find_name_reference_id(const FlowAnalyzer &analyzer,
                                                       ContextId context,
                                                       const pysyntax::Name &name) {
  if (const NameReference *next = analyzer.name_references.find_next(&name, context))
    return next->reference;
  return find_name_reference_id_apart(analyzer, context, name);
}

void flow_apply_binding(FlowAnalyzer &analyzer, FlowState &state, BindingId binding) {
  if (const Binding *record = flow_module_binding(analyzer, binding))
    flow_apply_binding(analyzer, state, *record);
}

void flow_apply_binding(FlowAnalyzer &analyzer, FlowState &state, const Binding &binding) {
  FlowFact fact;
  if (binding.kind == BindingKind::Delete)
    fact = new_unbound_flow_fact();
  else
    fact.bindings = analyzer.domain.pool().singleton(binding.id);
  analyzer.domain.set_fact(state, binding.symbol, fact);
}

FlowState flow_enter_deferred_scope(const FlowAnalyzer &analyzer, ScopeId scope) {
  FlowState state;
  state.reachable = true;
  state.shared = FlowSharedFacts{scope, true, residual_only_fact(ResidualSource::RuntimeGlobal),
                                 new_unbound_flow_fact(),
                                 residual_only_fact(ResidualSource::RuntimeFreeVariable)};
  (void)analyzer;
  return state;
}

FlowState flow_enter_inline_scope(const FlowAnalyzer &analyzer, ScopeId scope, FlowState state) {
  for (SymbolId symbol : flow_scope_symbols(analyzer).find(scope))
    analyzer.domain.set_fact(state, symbol, new_unbound_flow_fact());
  return state;
}

// A nested function that rebinds one of the executing function's names through `nonlocal` may
// run behind the call: afterwards the name may hold that binding too.
void add_closure_rebindings(FlowAnalyzer &analyzer, FlowState &state, ScopeId own_scope,
                            FlowUncertainty code) {
  if (auto *rebound = analyzer.closure_rebindings.find(own_scope))
    analyzer.domain.add_closure_rebindings(state, own_scope, *rebound, code);
}

void flow_mark_opaque_effect(FlowAnalyzer &analyzer, FlowState &state, ContextId context,
                             OpaqueEffect effect) {
  std::optional<ScopeId> own_scope = flow_module_context_scope(analyzer, context);
  FlowFact module_marks = residual_only_fact(ResidualSource::RuntimeGlobal);
  FlowFact other_marks = residual_only_fact(ResidualSource::RuntimeFreeVariable);
  if (effect == OpaqueEffect::Call) {
    module_marks.add_uncertainty(FlowUncertainty::OpaqueCallMayMutateGlobal);
    other_marks.add_uncertainty(FlowUncertainty::OpaqueCallMayMutateClosure);
  } else {
    module_marks.add_uncertainty(FlowUncertainty::SuspensionPoint);
    other_marks.add_uncertainty(FlowUncertainty::SuspensionPoint);
  }
  analyzer.domain.mark_scoped_facts(state, own_scope, module_marks, other_marks);
  if (own_scope)
    add_closure_rebindings(analyzer, state, *own_scope,
                           effect == OpaqueEffect::Call
                               ? FlowUncertainty::OpaqueCallMayMutateClosure
                               : FlowUncertainty::SuspensionPoint);
}

std::optional<SymbolId> flow_marker_symbol(const FlowAnalyzer &analyzer, ContextId context,
                                           const pysyntax::Name &name) {
  auto id = flow_find_name_reference_id(analyzer, context, name);
  if (!id)
    return std::nullopt;
  const Reference &reference = analyzer.builder.model().references[*id];
  if (reference.lexical_target.kind() != ResolutionKind::Resolved)
    return std::nullopt;
  SymbolId symbol = reference.lexical_target.symbol();
  // A class body that never binds the name reads the module's: the marker is recognised there.
  if (reference.lookup.kind() == NameLookupKind::ClassLocalThenGlobalThenBuiltin &&
      symbol == reference.lookup.class_symbol() &&
      flow_symbol_bindings(analyzer).find(symbol).empty())
    return reference.lookup.global_symbol();
  return symbol;
}

} // namespace tarvex
