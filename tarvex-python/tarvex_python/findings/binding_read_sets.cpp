// Which bindings some read that may execute can see, and which (scope, name) pairs have reads
// the flow analysis could not pin down. The unused-import and unused-local rules ask these sets
// instead of walking the references again.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "tarvex_core/sorted_runs.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/modules/module_facts.h"

namespace tarvex {

namespace {

using namespace pysyntax;

// What one slice of the references reads: the bindings it marks (in the table all slices
// share) and its (scope, name) keys. Reads of one name tend to come in runs within a scope, so
// a key equal to the last one is not added again; the rest repeat across the slice and are
// deduplicated when the set is made.
struct ReadSlice {
  BindingFlags *read_bindings = nullptr;
  // By binding set id, shared by the slices: the sets whose bindings are marked already. Most
  // sets are named by many reads, and one flag read stands for the whole set's marks.
  std::vector<uint8_t> *marked_sets = nullptr;
  // By uncertainty set id: 1 for a set with uncertainties. There are few sets and every read
  // names one, so each is looked at once.
  const std::vector<uint8_t> *uncertain_sets = nullptr;
  std::vector<uint64_t> unresolved;
  std::vector<uint64_t> uncertain;

  static void add(std::vector<uint64_t> &keys, ScopeId scope, NameId name) {
    uint64_t key = ScopeNameSet::key(scope, name);
    if (keys.empty() || keys.back() != key)
      keys.push_back(key);
  }

  // Each key once, ascending: done on the slice's worker, so that what is merged afterwards is
  // short and already in runs.
  static void sort_unique(std::vector<uint64_t> &keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
};

// Marks the bindings a read with an empty flow set may still see: those of its resolved symbol
// that lie in another scope than the read. A closure, lambda or generator expression starts its
// own flow from nothing, so a read of an enclosing function's local comes here with an empty
// set whatever its lookup rule; only a read whose symbol is bound in its own scope alone marks
// nothing, and then false is returned.
// `bindings` are the symbol's, not empty.
bool mark_outer_scope_bindings(ReadSlice &slice, const ModelIndex &index,
                               const Reference &reference, SymbolId symbol,
                               std::span<const BindingId> bindings) {
  bool marked = false;
  // The bindings of one symbol are all in its scope.
  if (index.model().symbols[symbol].scope == reference.source_scope)
    return false;
  for (BindingId id : bindings)
    if (index.binding(id) != nullptr) {
      slice.read_bindings->insert_shared(id);
      marked = true;
    }
  return marked;
}

// Marks the bindings of a read's flow set and says whether it has any. Each set is marked once,
// by the first read that names it; the reads after it find its flag set.
bool mark_flow_set(ReadSlice &slice, const SemanticModel &model, BindingSetId id) {
  if (id.index() >= slice.marked_sets->size()) // the table has a flag for each set of the model
    return false;
  std::atomic_ref<uint8_t> marked((*slice.marked_sets)[id.index()]);
  if (marked.load(std::memory_order_relaxed) != 0)
    return true;
  const BindingIdList &bindings = model.binding_sets[id].bindings;
  if (bindings.empty())
    return false;
  slice.read_bindings->insert_shared(bindings.begin(), bindings.end());
  marked.store(1, std::memory_order_relaxed);
  return true;
}

void add_may_execute_read(ReadSlice &slice, const ModelIndex &index, const Reference &reference,
                          AnalyzedBindingState state) {
  ScopeId scope = reference.source_scope;
  NameId name = reference.semantic_name;
  const SemanticModel &model = index.model();
  if (!mark_flow_set(slice, model, state.bindings)) {
    if (reference.lexical_target.kind() == ResolutionKind::Resolved)
      if (std::span<const BindingId> bindings =
              index.symbol_bindings(reference.lexical_target.symbol());
          !bindings.empty() &&
          !mark_outer_scope_bindings(slice, index, reference, reference.lexical_target.symbol(),
                                     bindings))
        ReadSlice::add(slice.unresolved, scope, name);
    // A class body falls back to the module namespace: a field annotation naming a class that
    // is imported under TYPE_CHECKING, or bound below the class, reads that module binding.
    if (reference.lookup.kind() == NameLookupKind::ClassLocalThenGlobalThenBuiltin) {
      std::span<const BindingId> global = index.symbol_bindings(reference.lookup.global_symbol());
      slice.read_bindings->insert_shared(global.begin(), global.end());
    }
  }
  if (state.residual != ResidualLookup::None)
    ReadSlice::add(slice.unresolved, scope, name);
  if (state.uncertainty.index() < slice.uncertain_sets->size() &&
      (*slice.uncertain_sets)[state.uncertainty.index()] != 0)
    ReadSlice::add(slice.uncertain, scope, name);
}

// The reads of the model's references [first, last).
void add_reads(ReadSlice &slice, const ModelIndex &index, size_t first, size_t last) {
  auto references = index.model().references.begin();
  for (size_t at = first; at < last; ++at) {
    const Reference &reference = references[at];
    switch (reference.binding_state.kind()) {
    case ReferenceBindingStateKind::NotApplicable:
      break;
    case ReferenceBindingStateKind::NotAnalyzed:
      ReadSlice::add(slice.unresolved, reference.source_scope, reference.semantic_name);
      break;
    case ReferenceBindingStateKind::Analyzed: {
      AnalyzedBindingState state = reference.binding_state.analyzed_state();
      if (state.reachability == ReadReachability::MayExecute)
        add_may_execute_read(slice, index, reference, state);
      break;
    }
    }
  }
}

// `del name` needs the name bound when it runs, so removing any binding the symbol has may turn
// the `del` into a NameError: a deleted symbol's bindings all count as read.
void add_deleted_symbol_reads(BindingReadSets &sets, const ModelIndex &index) {
  std::vector<uint8_t> deleted; // by symbol id: each symbol once, however often it is deleted
  for (const Binding &binding : index.model().bindings)
    if (binding.kind == BindingKind::Delete) {
      if (deleted.size() <= binding.symbol.index())
        deleted.resize(binding.symbol.index() + 1, 0);
      if (deleted[binding.symbol.index()])
        continue;
      deleted[binding.symbol.index()] = 1;
      for (BindingId id : index.symbol_bindings(binding.symbol))
        if (const Binding *bound = index.binding(id); bound && bound->kind != BindingKind::Delete)
          sets.read_bindings.insert(id);
    }
}

// The innermost function, lambda or comprehension scope of the module that holds the range.
// Scopes nest, so the holder is the last scope to start at or before the range, or one of its
// parents.
class LocalScopeFinder {
public:
  // Over the scopes of the given modules (ascending, no repeats) alone: the calls it places
  // stand in a few modules, and sorting every scope of the project cost more than the rest.
  LocalScopeFinder(const ModelIndex &index, std::span<const ModuleId> modules) : index_(index) {
    for (const Scope &scope : index.model().scopes)
      if (std::binary_search(modules.begin(), modules.end(), scope.module))
        starts_.push_back({scope.module, scope.range.start, scope.id});
    std::sort(starts_.begin(), starts_.end(), [](const Start &a, const Start &b) {
      return std::tie(a.module, a.start, a.scope) < std::tie(b.module, b.start, b.scope);
    });
  }

  std::optional<ScopeId> find(ModuleId module, SourceRange range) const {
    auto after = std::upper_bound(starts_.begin(), starts_.end(), std::pair(module, range.start),
                                  [](const std::pair<ModuleId, uint32_t> &key, const Start &s) {
                                    return key < std::pair(s.module, s.start);
                                  });
    if (after == starts_.begin() || (after - 1)->module != module)
      return std::nullopt;
    for (const Scope *scope = index_.scope((after - 1)->scope); scope;
         scope = scope->parent ? index_.scope(*scope->parent) : nullptr)
      if (scope->range.start <= range.start && range.end <= scope->range.end)
        return scope->kind == ScopeKind::Function || scope->kind == ScopeKind::Lambda ||
                       scope->kind == ScopeKind::Comprehension
                   ? std::optional(scope->id)
                   : std::nullopt;
    return std::nullopt;
  }

private:
  struct Start {
    ModuleId module;
    uint32_t start;
    ScopeId scope;
  };
  const ModelIndex &index_;
  std::vector<Start> starts_;
};

} // namespace

std::vector<std::optional<ScopeId>>
innermost_local_scopes(const ModelIndex &index,
                       std::span<const std::pair<ModuleId, SourceRange>> ranges) {
  std::vector<ModuleId> modules;
  for (const auto &[module, range] : ranges)
    modules.push_back(module);
  std::sort(modules.begin(), modules.end());
  modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
  LocalScopeFinder finder(index, modules);
  std::vector<std::optional<ScopeId>> out;
  out.reserve(ranges.size());
  for (const auto &[module, range] : ranges)
    out.push_back(finder.find(module, range));
  return out;
}

// `locals()` and a bare `vars()` hand the whole local namespace to code the analysis does not
// follow, so any local of that scope may be read through the dictionary they return.
std::vector<uint64_t> introspected_scope_reads(const ModelIndex &index,
                                               std::span<const NamespaceIntrospectionFact> facts) {
  std::vector<uint64_t> uncertain;
  const SemanticModel &model = index.model();
  // The calls first, then the scopes of their modules.
  std::vector<std::pair<ModuleId, SourceRange>> calls;
  for (const NamespaceIntrospectionFact &fact : facts) {
    const auto *call = fact.expression ? fact.expression->as<Call>() : nullptr;
    const auto *callee = call ? call->func->as<Name>() : nullptr;
    const LoadedModule *module = index.loaded_module(fact.module);
    if (!callee || !module)
      continue;
    std::string_view name = module->parsed.name(callee->id);
    if (name != "locals" && !(name == "vars" && call->args.empty() && call->keywords.empty()))
      continue;
    calls.emplace_back(fact.module, range_of(call->range));
  }
  if (calls.empty())
    return uncertain;
  std::vector<uint8_t> introspected(model.scopes.size(), 0); // by scope id
  bool any = false;
  // A comprehension runs inlined in its function (Python 3.12 on), where `locals()` also holds
  // the function's locals: the call reaches every comprehension around it and the function or
  // lambda that holds them.
  for (std::optional<ScopeId> found : innermost_local_scopes(index, calls))
    for (const Scope *scope = found ? index.scope(*found) : nullptr; scope;
         scope = scope->kind == ScopeKind::Comprehension && scope->parent
                     ? index.scope(*scope->parent)
                     : nullptr) {
      if (scope->id.index() >= introspected.size() ||
          (scope->kind != ScopeKind::Comprehension && scope->kind != ScopeKind::Function &&
           scope->kind != ScopeKind::Lambda))
        break;
      introspected[scope->id.index()] = 1;
      any = true;
    }
  if (!any)
    return uncertain;
  for (const Binding &binding : model.bindings)
    if (const Symbol &bound = model.symbol_of(binding);
        bound.scope.index() < introspected.size() && introspected[bound.scope.index()] != 0)
      uncertain.push_back(ScopeNameSet::key(bound.scope, bound.name));
  return uncertain;
}

std::vector<BindingId> globals_read_bindings(const ModelIndex &index,
                                             std::span<const NamespaceIntrospectionFact> facts) {
  std::vector<BindingId> out;
  const SemanticModel &model = index.model();
  std::vector<std::pair<ModuleId, SourceRange>> bare_vars;
  std::vector<uint8_t> whole(model.scopes.size(), 0); // by module scope id
  bool any = false;
  auto read_whole = [&](ModuleId module) {
    if (std::optional<ScopeId> scope = index.module_scope(module);
        scope && scope->index() < whole.size()) {
      whole[scope->index()] = 1;
      any = true;
    }
  };
  for (const NamespaceIntrospectionFact &fact : facts) {
    const auto *call = fact.expression ? fact.expression->as<Call>() : nullptr;
    const auto *callee = call ? call->func->as<Name>() : nullptr;
    const LoadedModule *module = index.loaded_module(fact.module);
    // `globals()[name] = value` only stores.
    if (!callee || !module || !call->args.empty() || !call->keywords.empty() ||
        fact.usage == NamespaceUsage::SubscriptTarget)
      continue;
    std::string_view name = module->parsed.name(callee->id);
    if (name == "globals")
      read_whole(fact.module);
    else if (name == "vars")
      bare_vars.emplace_back(fact.module, range_of(call->range));
  }
  // A bare `vars()` outside every function is `globals()`: in a comprehension at module level
  // too, whose first iterable is evaluated outside it and which Python 3.12 on runs inlined.
  std::vector<std::optional<ScopeId>> local = innermost_local_scopes(index, bare_vars);
  for (size_t at = 0; at < bare_vars.size(); ++at) {
    const Scope *scope = local[at] ? index.scope(*local[at]) : nullptr;
    while (scope && scope->kind == ScopeKind::Comprehension)
      scope = scope->parent ? index.scope(*scope->parent) : nullptr;
    if (!scope || scope->kind == ScopeKind::Module)
      read_whole(bare_vars[at].first);
  }
  if (!any)
    return out;
  for (const Binding &binding : model.bindings)
    if (ScopeId scope = model.symbol_of(binding).scope;
        scope.index() < whole.size() && whole[scope.index()] != 0)
      out.push_back(binding.id);
  return out;
}

// References per slice of the parallel read: enough that a slice outweighs claiming it.
constexpr size_t kReferencesPerSlice = 1 << 14;

BindingReadSets model_binding_read_sets(const ModelIndex &index, unsigned workers) {
  const SemanticModel &model = index.model();
  size_t reference_count = model.references.size();
  // The slices mark one shared table and keep their own keys, merged afterwards; what they
  // build are sets, so the result is the same on any number of threads.
  size_t slice_count = (reference_count + kReferencesPerSlice - 1) / kReferencesPerSlice;
  BindingReadSets sets;
  sets.read_bindings.presize(model.bindings.size());
  std::vector<uint8_t> marked_sets(model.binding_sets.size(), 0);
  std::vector<uint8_t> uncertain_sets;
  uncertain_sets.reserve(model.flow_uncertainty_sets.size());
  for (const FlowUncertaintySet &set : model.flow_uncertainty_sets)
    uncertain_sets.push_back(set.uncertainties.empty() ? 0 : 1);
  std::vector<ReadSlice> slices(slice_count);
  for_each_index_in_parallel(slice_count, workers, [&](size_t at) {
    slices[at].read_bindings = &sets.read_bindings;
    slices[at].marked_sets = &marked_sets;
    slices[at].uncertain_sets = &uncertain_sets;
    add_reads(slices[at], index, at * kReferencesPerSlice,
              std::min(reference_count, (at + 1) * kReferencesPerSlice));
    ReadSlice::sort_unique(slices[at].unresolved);
    ReadSlice::sort_unique(slices[at].uncertain);
  });
  std::vector<std::vector<uint64_t>> unresolved_runs;
  std::vector<std::vector<uint64_t>> uncertain_runs;
  for (ReadSlice &slice : slices) {
    unresolved_runs.push_back(std::move(slice.unresolved));
    uncertain_runs.push_back(std::move(slice.uncertain));
  }
  std::vector<uint64_t> unresolved = union_of_sorted_runs(std::move(unresolved_runs), workers);
  std::vector<uint64_t> uncertain = union_of_sorted_runs(std::move(uncertain_runs), workers);
  // Three independent tails: each touches only its own part of the sets.
  for_each_index_in_parallel(3, workers, [&](size_t task) {
    if (task == 0)
      sets.unresolved_reads.assign_sorted(std::move(unresolved), model.names);
    else if (task == 1)
      sets.uncertain_reads.assign_sorted(std::move(uncertain), model.names);
    else
      add_deleted_symbol_reads(sets, index);
  });
  return sets;
}

void add_introspected_scope_reads(ClassificationFrame &frame, std::vector<uint64_t> keys) {
  if (!keys.empty())
    frame.read_sets.uncertain_reads.add(std::move(keys));
}

void collect_binding_read_sets(ClassificationFrame &frame) {
  frame.read_sets = model_binding_read_sets(frame.input.index, frame.input.workers);
  const auto &facts = frame.input.evaluation.facts().namespace_introspection_facts;
  add_introspected_scope_reads(frame, introspected_scope_reads(frame.input.index, facts));
  std::vector<BindingId> whole = globals_read_bindings(frame.input.index, facts);
  frame.read_sets.read_bindings.insert(whole.begin(), whole.end());
}

bool reads_may_be_hidden(const BindingReadSets &sets, ScopeId scope, std::string_view name) {
  return sets.unresolved_reads.contains({scope, name}) ||
         sets.uncertain_reads.contains({scope, name});
}

bool reads_may_be_hidden(const BindingReadSets &sets, ScopeId scope, NameId name) {
  return sets.unresolved_reads.contains(scope, name) || sets.uncertain_reads.contains(scope, name);
}

} // namespace tarvex
