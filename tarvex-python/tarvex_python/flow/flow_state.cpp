// Facts, states and exits of flow analysis: the binding-set pool, fact lookup through shared
// classes, marks, joins and equality.
#include "tarvex_python/flow/flow_state.h"

#include <algorithm>

namespace tarvex {
namespace {

uint64_t hash_bindings(const std::vector<BindingId> &bindings) {
  uint64_t hash = 1469598103934665603ull;
  for (BindingId binding : bindings) {
    hash ^= binding.value;
    hash *= 1099511628211ull;
  }
  return hash;
}

using FactEntry = std::pair<SymbolId, FlowFact>;

auto fact_position(std::vector<FactEntry> &facts, SymbolId symbol) {
  return std::lower_bound(facts.begin(), facts.end(), symbol,
                          [](const FactEntry &entry, SymbolId key) { return entry.first < key; });
}

void add_marks(FlowFact &fact, const FlowFact &marks) {
  fact.residual_sources |= marks.residual_sources;
  fact.uncertainties |= marks.uncertainties;
}

bool same_shape(const FlowSharedFacts &a, const FlowSharedFacts &b) {
  return a.own_scope == b.own_scope && a.covers_all_scopes == b.covers_all_scopes;
}

} // namespace

FlowFact new_unbound_flow_fact() { return residual_only_fact(ResidualSource::Unbound); }

FlowFact residual_only_fact(ResidualSource source) {
  FlowFact fact;
  fact.add_residual(source);
  return fact;
}

FlowBindingPool::FlowBindingPool() {
  sets_.emplace_back();
  by_hash_.emplace(hash_bindings(sets_[0]), 0);
}

FlowBindingSetRef FlowBindingPool::intern(std::vector<BindingId> sorted_unique) {
  uint64_t hash = hash_bindings(sorted_unique);
  auto [first, last] = by_hash_.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (sets_[it->second] == sorted_unique)
      return FlowBindingSetRef{it->second};
  auto id = static_cast<uint32_t>(sets_.size());
  sets_.push_back(std::move(sorted_unique));
  by_hash_.emplace(hash, id);
  return FlowBindingSetRef{id};
}

FlowBindingSetRef FlowBindingPool::singleton(BindingId binding) {
  auto found = singletons_.find(binding.value);
  if (found != singletons_.end())
    return FlowBindingSetRef{found->second};
  FlowBindingSetRef set = intern({binding});
  singletons_.emplace(binding.value, set.value);
  return set;
}

FlowBindingSetRef FlowBindingPool::set_union(FlowBindingSetRef a, FlowBindingSetRef b) {
  if (a == b || b.value == 0)
    return a;
  if (a.value == 0)
    return b;
  uint64_t key =
      (static_cast<uint64_t>(std::min(a.value, b.value)) << 32) | std::max(a.value, b.value);
  auto found = unions_.find(key);
  if (found != unions_.end())
    return FlowBindingSetRef{found->second};
  std::vector<BindingId> merged;
  const auto &left = sets_[a.value];
  const auto &right = sets_[b.value];
  merged.reserve(left.size() + right.size());
  std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(merged));
  FlowBindingSetRef result = intern(std::move(merged));
  unions_.emplace(key, result.value);
  return result;
}

std::optional<FlowFact> FlowDomain::shared_fact(const FlowSharedFacts &shared,
                                                SymbolId symbol) const {
  auto scope = symbols_.scope_of(symbol);
  if (!scope)
    return std::nullopt;
  if (symbols_.module_scope() && *scope == *symbols_.module_scope())
    return shared.module_fact;
  if (!shared.covers_all_scopes)
    return std::nullopt;
  return *scope == shared.own_scope ? shared.own_fact : shared.other_fact;
}

std::optional<FlowFact> FlowDomain::find_fact(const FlowState &state, SymbolId symbol) const {
  auto it =
      std::lower_bound(state.facts.begin(), state.facts.end(), symbol,
                       [](const FactEntry &entry, SymbolId key) { return entry.first < key; });
  if (it != state.facts.end() && it->first == symbol)
    return it->second;
  if (state.shared)
    return shared_fact(*state.shared, symbol);
  return std::nullopt;
}

void FlowDomain::set_fact(FlowState &state, SymbolId symbol, FlowFact fact) const {
  auto it = fact_position(state.facts, symbol);
  if (it != state.facts.end() && it->first == symbol)
    it->second = fact;
  else
    state.facts.insert(it, {symbol, fact});
}

void FlowDomain::merge_flow_facts(FlowFact &target, const FlowFact &source) {
  target.bindings = pool_.set_union(target.bindings, source.bindings);
  target.residual_sources |= source.residual_sources;
  target.uncertainties |= source.uncertainties;
}

void FlowDomain::mark_scoped_facts(FlowState &state, std::optional<ScopeId> skip_scope,
                                   FlowFact module_marks, FlowFact other_marks) const {
  auto module_scope = symbols_.module_scope();
  for (auto &[symbol, fact] : state.facts) {
    auto scope = symbols_.scope_of(symbol);
    if (!scope)
      continue;
    if (module_scope && *scope == *module_scope)
      add_marks(fact, module_marks);
    else if (!skip_scope || *scope != *skip_scope)
      add_marks(fact, other_marks);
  }
  if (!state.shared)
    return;
  FlowSharedFacts &shared = *state.shared;
  add_marks(shared.module_fact, module_marks);
  if (!shared.covers_all_scopes)
    return;
  if (!skip_scope || shared.own_scope != *skip_scope)
    add_marks(shared.own_fact, other_marks);
  // The other class never holds the executing scope's symbols: an inline scope gives all of its
  // symbols explicit facts on entry, and a deferred body's own scope is the own class.
  add_marks(shared.other_fact, other_marks);
}

void FlowDomain::add_flow_uncertainty_to_state(FlowState &state, FlowUncertainty code) const {
  for (auto &entry : state.facts)
    entry.second.add_uncertainty(code);
  if (state.shared) {
    state.shared->module_fact.add_uncertainty(code);
    state.shared->own_fact.add_uncertainty(code);
    state.shared->other_fact.add_uncertainty(code);
  }
}

void FlowDomain::expand_shared(FlowState &state) const {
  if (!state.shared)
    return;
  FlowSharedFacts shared = *state.shared;
  state.shared.reset();
  std::vector<FactEntry> expanded;
  symbols_.for_each_symbol([&](SymbolId symbol, ScopeId) {
    auto explicit_fact =
        std::lower_bound(state.facts.begin(), state.facts.end(), symbol,
                         [](const FactEntry &entry, SymbolId key) { return entry.first < key; });
    if (explicit_fact != state.facts.end() && explicit_fact->first == symbol)
      return;
    if (auto fact = shared_fact(shared, symbol))
      expanded.push_back({symbol, *fact});
  });
  for (auto &entry : expanded)
    set_fact(state, entry.first, entry.second);
}

FlowState FlowDomain::join_flow_states(const FlowState &a_in, const FlowState &b_in) {
  if (!a_in.reachable)
    return b_in;
  if (!b_in.reachable)
    return a_in;
  // States of one body share one shape; anything else is expanded to plain facts first.
  if (a_in.shared && b_in.shared && !same_shape(*a_in.shared, *b_in.shared)) {
    FlowState a = a_in, b = b_in;
    expand_shared(a);
    expand_shared(b);
    return join_flow_states(a, b);
  }
  const FlowState &a = a_in;
  const FlowState &b = b_in;
  FlowState result;
  result.reachable = true;
  result.facts.reserve(std::max(a.facts.size(), b.facts.size()));
  auto ia = a.facts.begin(), ea = a.facts.end();
  auto ib = b.facts.begin(), eb = b.facts.end();
  while (ia != ea || ib != eb) {
    if (ib == eb || (ia != ea && ia->first < ib->first)) {
      FlowFact fact = ia->second;
      if (b.shared)
        if (auto other = shared_fact(*b.shared, ia->first))
          merge_flow_facts(fact, *other);
      result.facts.push_back({ia->first, fact});
      ++ia;
    } else if (ia == ea || ib->first < ia->first) {
      FlowFact fact;
      std::optional<FlowFact> mine = a.shared ? shared_fact(*a.shared, ib->first) : std::nullopt;
      if (mine) {
        fact = *mine;
        merge_flow_facts(fact, ib->second);
      } else {
        fact = ib->second;
      }
      result.facts.push_back({ib->first, fact});
      ++ib;
    } else {
      FlowFact fact = ia->second;
      merge_flow_facts(fact, ib->second);
      result.facts.push_back({ia->first, fact});
      ++ia;
      ++ib;
    }
  }
  if (a.shared && b.shared) {
    FlowSharedFacts shared = *a.shared;
    merge_flow_facts(shared.module_fact, b.shared->module_fact);
    merge_flow_facts(shared.own_fact, b.shared->own_fact);
    merge_flow_facts(shared.other_fact, b.shared->other_fact);
    result.shared = shared;
  } else if (a.shared) {
    result.shared = a.shared;
  } else if (b.shared) {
    result.shared = b.shared;
  }
  return result;
}

OptionalFlowState FlowDomain::join_optional_flow_states(OptionalFlowState x, OptionalFlowState y) {
  if (!x)
    return y;
  if (!y)
    return x;
  return join_flow_states(*x, *y);
}

void FlowDomain::join_into_optional_flow_state(OptionalFlowState &accumulator,
                                               OptionalFlowState other) {
  accumulator = join_optional_flow_states(std::move(accumulator), std::move(other));
}

void FlowDomain::join_flow_exits(FlowExits &accumulator, FlowExits other) {
  join_into_optional_flow_state(accumulator.normal, std::move(other.normal));
  join_into_optional_flow_state(accumulator.return_exit, std::move(other.return_exit));
  join_into_optional_flow_state(accumulator.raise_exit, std::move(other.raise_exit));
  join_into_optional_flow_state(accumulator.break_exit, std::move(other.break_exit));
  join_into_optional_flow_state(accumulator.continue_exit, std::move(other.continue_exit));
}

OptionalFlowState FlowDomain::join_all_flow_exits(const FlowExits &exits) {
  OptionalFlowState accumulator;
  for (const OptionalFlowState *slot : {&exits.normal, &exits.return_exit, &exits.raise_exit,
                                        &exits.break_exit, &exits.continue_exit}) {
    if (!*slot)
      continue;
    if (!accumulator)
      accumulator = **slot;
    else
      accumulator = join_flow_states(*accumulator, **slot);
  }
  return accumulator;
}

bool FlowDomain::flow_states_equal(const FlowState &a, const FlowState &b) const {
  if (a.reachable != b.reachable || a.shared.has_value() != b.shared.has_value())
    return false;
  if (a.shared && !(*a.shared == *b.shared))
    return false;
  if (!a.shared && a.facts.size() != b.facts.size())
    return false;
  auto ia = a.facts.begin(), ea = a.facts.end();
  auto ib = b.facts.begin(), eb = b.facts.end();
  while (ia != ea || ib != eb) {
    if (ib == eb || (ia != ea && ia->first < ib->first)) {
      if (!b.shared || shared_fact(*b.shared, ia->first) != ia->second)
        return false;
      ++ia;
    } else if (ia == ea || ib->first < ia->first) {
      if (!a.shared || shared_fact(*a.shared, ib->first) != ib->second)
        return false;
      ++ib;
    } else {
      if (ia->second != ib->second)
        return false;
      ++ia;
      ++ib;
    }
  }
  return true;
}

} // namespace tarvex
