// The working record of one module's flow analysis: indexes over the module's records in the
// builder (found by id ranges and through the module's link from syntax to records), the symbol
// sets of the typing markers, the contexts whose loops ran out of budget, and the walk's entry
// points shared by the statement and expression halves.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/flow/flow_state.h"
#include "tarvex_python/inventory/name_references.h"
#include "tarvex_python/inventory/syntax_links.h"

namespace tarvex {

// The loop budget: body walks per loop transfer.
inline constexpr uint32_t kFlowLoopBudget = 64;

// A map from the ids of one module's records (a dense run of ids) to values.
template <typename IdT, typename Value> class ModuleIdMap {
public:
  // Room for the `count` ids from `first` (the module's run in its table), so that putting
  // them in order does not grow the map one id at a time.
  void cover(uint32_t first, size_t count) {
    if (!values_.empty() || count == 0)
      return;
    first_ = first;
    values_.resize(count);
  }
  void put(IdT id, Value value) {
    if (values_.empty())
      first_ = id.value;
    if (id.value < first_) {
      values_.insert(values_.begin(), first_ - id.value, std::nullopt);
      first_ = id.value;
    }
    size_t at = id.value - first_;
    if (at >= values_.size())
      values_.resize(at + 1);
    values_[at] = std::move(value);
  }
  const Value *find(IdT id) const {
    if (id.value < first_ || id.value - first_ >= values_.size() || !values_[id.value - first_])
      return nullptr;
    return &*values_[id.value - first_];
  }
  Value *find(IdT id) {
    return const_cast<Value *>(static_cast<const ModuleIdMap *>(this)->find(id));
  }
  Value &get_or_insert(IdT id) {
    if (Value *found = find(id))
      return *found;
    put(id, Value());
    return *find(id);
  }
  template <typename F> void for_each(F &&f) const {
    for (size_t i = 0; i < values_.size(); ++i)
      if (values_[i])
        f(IdT(first_ + static_cast<uint32_t>(i)), *values_[i]);
  }

private:
  uint32_t first_ = 0;
  std::vector<std::optional<Value>> values_;
};

// The inventory's references of the tree's names by name node and context. The walk asks for
// them nearly always in the order the inventory made them, so a lookup first tries the entry
// after the last one found; only when that is not it (a loop walked again, a name of a string
// annotation) does it ask the module's link from syntax to records for the node's references,
// and takes the one made in that context.
class FlowNameReferenceIndex {
public:
  // The list and the link stay in place while the index is searched. The inventory reads a
  // node at most once in a context, so no two entries share a node and a context.
  void assign(const NameReferences &entries, const SyntaxLinks &links) {
    entries_ = entries.data();
    count_ = static_cast<uint32_t>(entries.size());
    links_ = &links;
  }
  // The entry after the last one found, when it is the one for the node in the context.
  const NameReference *find_next(const pysyntax::Name *name, ContextId context) const {
    if (next_ < count_ && entries_[next_].name == name && entries_[next_].context == context)
      return &entries_[next_++];
    return nullptr;
  }
  // The reference made for the node in the context, if any; `references` is the module's
  // reference table.
  std::optional<ReferenceId> find(const pysyntax::Name *name, ContextId context,
                                  const IdTable<ReferenceId, Reference> &references) const {
    if (const NameReference *next = find_next(name, context))
      return next->reference;
    std::optional<ReferenceId> found;
    links_->for_each_name_reference(*name, [&](ReferenceId id) {
      if (!found && references[id].source_context() == context)
        found = id;
    });
    if (found) // the list ascends by reference: the walk goes on from the entry found
      next_ =
          static_cast<uint32_t>(std::upper_bound(entries_, entries_ + count_, *found,
                                                 [](ReferenceId id, const NameReference &entry) {
                                                   return id < entry.reference;
                                                 }) -
                                entries_);
    return found;
  }

private:
  const NameReference *entries_ = nullptr;
  uint32_t count_ = 0;
  const SyntaxLinks *links_ = nullptr;
  mutable uint32_t next_ = 0; // the entry after the last one found
};

// Ids grouped by the id of a record of one module (a dense run), ascending within a group: one
// array and offsets, instead of a vector per record.
template <typename KeyT, typename IdT> class FlowGroupedIds {
public:
  // The pairs in any order.
  void build(const std::vector<std::pair<KeyT, IdT>> &pairs) {
    if (pairs.empty())
      return;
    uint32_t low = pairs.front().first.value, high = low;
    for (const auto &pair : pairs) {
      low = std::min(low, pair.first.value);
      high = std::max(high, pair.first.value);
    }
    first_ = low;
    offsets_.assign(high - low + 2, 0);
    for (const auto &pair : pairs)
      ++offsets_[pair.first.value - low + 1];
    for (size_t i = 1; i < offsets_.size(); ++i)
      offsets_[i] += offsets_[i - 1];
    ids_.resize(pairs.size());
    std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
    for (const auto &pair : pairs)
      ids_[next[pair.first.value - low]++] = pair.second;
    for (size_t i = 0; i + 1 < offsets_.size(); ++i)
      if (!std::is_sorted(ids_.begin() + offsets_[i], ids_.begin() + offsets_[i + 1]))
        std::sort(ids_.begin() + offsets_[i], ids_.begin() + offsets_[i + 1]);
  }
  // The ids of the key, ascending; empty when it has none.
  std::span<const IdT> find(KeyT key) const {
    if (key.value < first_ || key.value - first_ + 1 >= offsets_.size())
      return {};
    uint32_t begin = offsets_[key.value - first_], end = offsets_[key.value - first_ + 1];
    return std::span<const IdT>(ids_.data() + begin, end - begin);
  }

private:
  uint32_t first_ = 0;
  std::vector<uint32_t> offsets_;
  std::vector<IdT> ids_;
};

struct FlowNestedScope {
  ContextId context;
  ScopeId scope;
  ContextKind context_kind = ContextKind::ModuleBody;
};

// The symbols currently bound to the typing markers; they follow the walk.
struct FlowMarkerSymbols {
  std::vector<SymbolId> type_checking; // TYPE_CHECKING from typing or typing_extensions
  std::vector<SymbolId> typing_module; // the module typing or typing_extensions
  std::vector<SymbolId> literal;       // Literal from typing or typing_extensions
  std::vector<SymbolId> annotated;     // Annotated from typing or typing_extensions

  friend bool operator==(const FlowMarkerSymbols &, const FlowMarkerSymbols &) = default;
};

// The distinct sets of marker symbols the walk has held, by a small id, so that a memo keeps
// two ids rather than six vectors: a module has few such sets and far more function bodies.
class FlowMarkerSets {
public:
  uint32_t intern(const FlowMarkerSymbols &markers) {
    // The markers rarely change between two bodies.
    if (!by_id_.empty() && *by_id_[last_] == markers)
      return last_;
    auto [at, added] = ids_.try_emplace(markers, static_cast<uint32_t>(by_id_.size()));
    if (added)
      by_id_.push_back(&at->first);
    last_ = at->second;
    return last_;
  }
  const FlowMarkerSymbols &at(uint32_t id) const { return *by_id_[id]; }

private:
  struct Less {
    bool operator()(const FlowMarkerSymbols &a, const FlowMarkerSymbols &b) const {
      return std::tie(a.type_checking, a.typing_module, a.literal, a.annotated) <
             std::tie(b.type_checking, b.typing_module, b.literal, b.annotated);
    }
  };
  std::map<FlowMarkerSymbols, uint32_t, Less> ids_;
  std::vector<const FlowMarkerSymbols *> by_id_;
  uint32_t last_ = 0;
};

// What one earlier transfer of a loop or one earlier walk of a function body left, so that an
// identical transfer (same entry, same marker symbols) is not walked again: it would write the
// same reads, since only transfers of that statement write the reads inside it. Marker symbols
// are ids of the analyzer's FlowMarkerSets.
struct FlowLoopMemo {
  FlowState entry;
  uint32_t markers_before = 0;
  uint32_t markers_after = 0;
  FlowExits exits;
};

struct FlowBodyMemo {
  uint32_t markers_before = 0;
  uint32_t markers_after = 0;
};

struct FlowAnalyzer {
  FlowAnalyzer(SemanticModelBuilder &builder, std::string_view source, FlowDomain domain,
               const SyntaxLinks &links)
      : builder(builder), source(source), domain(std::move(domain)), links(links) {}

  SemanticModelBuilder &builder;
  std::string_view source;
  FlowDomain domain;
  uint32_t loop_budget = kFlowLoopBudget;
  bool reuse_repeated_walks = true;

  ContextId module_body_context;
  std::optional<ScopeId> module_scope;
  // The module's contexts, symbols and bindings: the runs of ids [first, end) its inventory
  // added last.
  uint32_t first_context = 0;
  uint32_t end_context = 0;
  uint32_t first_symbol = 0;
  uint32_t end_symbol = 0;
  ModuleIdMap<ScopeId, ScopeKind> scope_kinds;
  // Built on first use (see flow_scope_symbols): a module without class bodies, comprehensions
  // or annotation scopes never asks.
  mutable std::optional<FlowGroupedIds<ScopeId, SymbolId>> scope_symbols;
  uint32_t first_binding = 0;
  uint32_t end_binding = 0;
  // Built on first use (see flow_symbol_bindings): only annotations no walk evaluated and
  // markers read in class bodies ask.
  mutable std::optional<FlowGroupedIds<SymbolId, BindingId>> symbol_bindings;
  FlowGroupedIds<ScopeId, BindingId> parameter_bindings;
  // Per function scope, its names that nested functions rebind through `nonlocal`, with those
  // bindings: code the walk cannot see may run such a function.
  ModuleIdMap<ScopeId, std::vector<FlowClosureRebinding>> closure_rebindings;
  // The module's link from syntax to records: the bindings, definitions and scopes of the nodes
  // the walk meets, and with the inventory's list, the references of its names.
  const SyntaxLinks &links;
  FlowNameReferenceIndex name_references;
  // (source context, spelling) -> the annotation references, ascending: the names read inside
  // a string annotation find the reference whose span covers them here. Pairs of the key and
  // the reference, sorted, so that the whole index is one allocation. Built on first use
  // (lookups are const).
  mutable bool annotations_indexed = false;
  mutable std::vector<std::pair<uint64_t, ReferenceId>> annotation_references;
  mutable ModuleIdMap<ContextId, bool> annotation_contexts; // contexts with annotation references
  // The module's references: the run of ids [first, end) its inventory added last.
  uint32_t first_reference = 0;
  uint32_t end_reference = 0;

  FlowMarkerSymbols markers;
  std::map<ContextId, FlowFailureReason> context_failures;

  FlowMarkerSets marker_sets;
  // The loops transferred inside the outermost loop being transferred (`in_loop`), which its
  // next iteration may enter again; dropped when it ends.
  std::unordered_map<const pysyntax::Stmt *, FlowLoopMemo> loop_memos;
  bool in_loop = false;
  ModuleIdMap<ContextId, FlowBodyMemo> body_memos; // by the body's context
  // Whether the builder held no binding set when the walk began (a module's own builder): the
  // pool's sets all differ, so each one the walk writes is new to the builder.
  bool binding_sets_start_empty = false;
  // Builder ids of the sets reads have written, by pool id (plus one, 0 for none yet) and by
  // uncertainty mask.
  std::vector<uint32_t> written_binding_sets;
  std::optional<FlowUncertaintySetId> written_uncertainty_sets[256];

  std::string_view text(SourceRange range) const {
    return source.substr(range.start, range.end - range.start);
  }
  std::string_view text(pysyntax::SourceRange range) const {
    return source.substr(range.start, range.end - range.start);
  }
};

// Builds the analyzer's indexes over the module's records; none when the module has no
// module-body context. The inventory's list of the tree's name references and the module's link
// from syntax to records must stay in place while the analyzer is used.
std::optional<FlowAnalyzer> build_flow_analyzer(SemanticModelBuilder &builder, ModuleId module,
                                                std::string_view source,
                                                const NameReferences &name_references,
                                                const SyntaxLinks &links);

// The lambda, comprehension or annotation scope of the kind that `node` opens; none when the
// inventory opened no such scope.
std::optional<FlowNestedScope> flow_nested_scope(const FlowAnalyzer &analyzer,
                                                 const pysyntax::Node &node, ScopeKind kind);

// The module's binding record of the id; none for a binding of another module.
const Binding *flow_module_binding(const FlowAnalyzer &analyzer, BindingId binding);
// The module's context record of the id; none for a context of another module.
inline const Context *flow_module_context(const FlowAnalyzer &analyzer, ContextId context) {
  if (context.value < analyzer.first_context || context.value >= analyzer.end_context)
    return nullptr;
  return &analyzer.builder.model().contexts[context];
}
// The scope of a context of the module (a context's scope shares its id), without its record;
// none for a context of another module.
inline std::optional<ScopeId> flow_module_context_scope(const FlowAnalyzer &analyzer,
                                                        ContextId context) {
  if (context.value < analyzer.first_context || context.value >= analyzer.end_context)
    return std::nullopt;
  return ScopeId(context.value);
}
// The module's symbols by scope and bindings by symbol, ascending.
const FlowGroupedIds<ScopeId, SymbolId> &flow_scope_symbols(const FlowAnalyzer &analyzer);
const FlowGroupedIds<SymbolId, BindingId> &flow_symbol_bindings(const FlowAnalyzer &analyzer);

// Binding states and default facts.
AnalyzedBindingState build_analyzed_binding_state(FlowAnalyzer &analyzer, FlowFact fact,
                                                  bool builtin_fallback);
FlowFact flow_fact_for_symbol(const FlowState &state, const FlowAnalyzer &analyzer,
                              ContextId context, SymbolId symbol);
// The reference of a read of the name in the context, by its node. A name inside a string
// annotation (a tree of the walk's own) finds the annotation reference whose span covers it.
std::optional<ReferenceId> flow_find_name_reference_id(const FlowAnalyzer &analyzer,
                                                       ContextId context,
                                                       const pysyntax::Name &name);
void flow_apply_binding(FlowAnalyzer &analyzer, FlowState &state, BindingId binding);
// The same for a binding record of the module.
void flow_apply_binding(FlowAnalyzer &analyzer, FlowState &state, const Binding &binding);
// The builder's ids of a pool set and of an uncertainty mask, written on first use. Nearly every
// read finds them written already: that lookup is inline, the first write apart.
BindingSetId write_binding_set(FlowAnalyzer &analyzer, FlowBindingSetRef set);
FlowUncertaintySetId write_uncertainty_set(FlowAnalyzer &analyzer, uint8_t uncertainties);
inline BindingSetId written_binding_set(FlowAnalyzer &analyzer, FlowBindingSetRef set) {
  const std::vector<uint32_t> &written = analyzer.written_binding_sets;
  if (set.value < written.size() && written[set.value] != 0)
    return BindingSetId(written[set.value] - 1);
  return write_binding_set(analyzer, set);
}
inline FlowUncertaintySetId written_uncertainty_set(FlowAnalyzer &analyzer, uint8_t uncertainties) {
  if (const auto &slot = analyzer.written_uncertainty_sets[uncertainties])
    return *slot;
  return write_uncertainty_set(analyzer, uncertainties);
}

// Scope entry and opaque effects.
enum class OpaqueEffect : uint8_t { Call, Suspension };
FlowState flow_enter_deferred_scope(const FlowAnalyzer &analyzer, ScopeId scope);
FlowState flow_enter_inline_scope(const FlowAnalyzer &analyzer, ScopeId scope, FlowState state);
void flow_mark_opaque_effect(FlowAnalyzer &analyzer, FlowState &state, ContextId context,
                             OpaqueEffect effect);

// The symbol a typing marker is recognised through: the resolved symbol, or, for a class-body
// read of a name the class never binds, the module symbol its lookup falls back to.
std::optional<SymbolId> flow_marker_symbol(const FlowAnalyzer &analyzer, ContextId context,
                                           const pysyntax::Name &name);

// Statements and blocks.
FlowExits flow_walk_block(FlowAnalyzer &analyzer, pysyntax::StmtList statements, ContextId context,
                          OptionalFlowState entry);
FlowExits flow_transfer_statement(FlowAnalyzer &analyzer, const pysyntax::Stmt &statement,
                                  ContextId context, FlowState state);

// Expressions and targets.
// Evaluates the expression on the state, in place.
void flow_evaluate_expression(FlowAnalyzer &analyzer, const pysyntax::Expr &expression,
                              ContextId context, FlowState &state);
// Makes this thread's expression walk stacks exist (see prepare_flow_thread).
void prepare_thread_walk_stacks();
// Frees this thread's expression walk stacks when no walk is running on it.
void release_thread_walk_stacks();
// Writes the binding state of the read with that reference, as the state stands; nothing when
// the read has none.
void flow_record_reference_read(FlowAnalyzer &analyzer, ContextId context,
                                std::optional<ReferenceId> id, const FlowState &state);
// Applies the bindings of a target; the objects and indexes of its attribute and subscript
// parts are evaluated in `context` where they stand (an augmented target's were read already).
void flow_bind_assignment_target(FlowAnalyzer &analyzer, const pysyntax::Expr &target,
                                 BindingKind kind, ContextId context, FlowState &state);
// The module's bindings of that kind the inventory made at a target name, an import alias or a
// handler's, type parameter's or capture's name, ascending: `visit` takes each record.
template <typename Visit>
void flow_for_each_site_binding(const FlowAnalyzer &analyzer, const pysyntax::Name &target,
                                BindingKind kind, Visit &&visit);
template <typename Visit>
void flow_for_each_site_binding(const FlowAnalyzer &analyzer, const pysyntax::Alias &alias,
                                BindingKind kind, Visit &&visit);
template <typename Visit>
void flow_for_each_site_binding(const FlowAnalyzer &analyzer, const pysyntax::Identifier &name,
                                BindingKind kind, Visit &&visit);

// A read of a loaded name, at the span its reference carries.
void flow_read_name(FlowAnalyzer &analyzer, ContextId context, const pysyntax::Name &name,
                    const FlowState &state);
// Applies the site's bindings of the kind.
void flow_apply_site_bindings(FlowAnalyzer &analyzer, const pysyntax::Name &target,
                              BindingKind kind, FlowState &state);
void flow_apply_site_bindings(FlowAnalyzer &analyzer, const pysyntax::Alias &alias,
                              BindingKind kind, FlowState &state);
void flow_apply_site_bindings(FlowAnalyzer &analyzer, const pysyntax::Identifier &name,
                              BindingKind kind, FlowState &state);
void flow_read_augmented_target(FlowAnalyzer &analyzer, const pysyntax::Expr &target,
                                ContextId context, FlowState &state);

// Annotations, type parameters and patterns.
void flow_evaluate_annotation(FlowAnalyzer &analyzer, const pysyntax::Expr &annotation,
                              ContextId context, const FlowState &state);
void flow_evaluate_parameter_annotations(FlowAnalyzer &analyzer, const pysyntax::Arguments &args,
                                         ContextId context, const FlowState &state);
void flow_bind_type_parameters(FlowAnalyzer &analyzer,
                               pysyntax::Span<pysyntax::TypeParam> parameters, ContextId context,
                               FlowState &state);
void flow_bind_match_pattern(const FlowAnalyzer &analyzer, const pysyntax::Pattern &pattern,
                             std::vector<BindingId> &bindings);

// Every parameter of a `def` or `lambda` in source order.
template <typename F> void for_each_parameter(const pysyntax::Arguments &args, F &&f) {
  // Positional-only, ordinary, *args, keyword-only, **kwargs: their source order.
  for (const pysyntax::Arg &arg : args.posonlyargs())
    f(arg);
  for (const pysyntax::Arg &arg : args.args())
    f(arg);
  if (args.vararg())
    f(*args.vararg());
  for (const pysyntax::Arg &arg : args.kwonlyargs())
    f(arg);
  if (args.kwarg())
    f(*args.kwarg());
}

namespace flow_detail {
template <typename Visit>
auto module_binding_of_kind(const FlowAnalyzer &analyzer, BindingKind kind, Visit &visit) {
  return [&analyzer, kind, &visit](BindingId id) {
    if (const Binding *binding = flow_module_binding(analyzer, id);
        binding && binding->kind == kind)
      visit(*binding);
  };
}
} // namespace flow_detail

template <typename Visit>
void flow_for_each_site_binding(const FlowAnalyzer &analyzer, const pysyntax::Name &target,
                                BindingKind kind, Visit &&visit) {
  analyzer.links.for_each_name_binding(target,
                                       flow_detail::module_binding_of_kind(analyzer, kind, visit));
}
template <typename Visit>
void flow_for_each_site_binding(const FlowAnalyzer &analyzer, const pysyntax::Alias &alias,
                                BindingKind kind, Visit &&visit) {
  if (std::optional<BindingId> binding = analyzer.links.alias_binding(alias))
    flow_detail::module_binding_of_kind(analyzer, kind, visit)(*binding);
}
template <typename Visit>
void flow_for_each_site_binding(const FlowAnalyzer &analyzer, const pysyntax::Identifier &name,
                                BindingKind kind, Visit &&visit) {
  analyzer.links.for_each_identifier_binding(
      name, flow_detail::module_binding_of_kind(analyzer, kind, visit));
}

} // namespace tarvex
