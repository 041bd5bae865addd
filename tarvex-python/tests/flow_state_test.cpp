// The join and equality rules of flow states, on plain facts and on states that share the facts
// of a whole-module entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "tarvex_python/flow/flow_state.h"

namespace tarvex {
namespace {

constexpr SymbolId kX{10};
constexpr SymbolId kY{11};
constexpr SymbolId kLocal{12}; // a symbol of the function scope 2
constexpr SymbolId kOuter{13}; // a symbol of another function scope 3

FlowDomain make_domain() {
  return FlowDomain(
      FlowSymbolScopes(ScopeId(1), kX, {ScopeId(1), ScopeId(1), ScopeId(2), ScopeId(3)}));
}

struct FactSpec {
  SymbolId symbol;
  std::vector<uint32_t> bindings;
  uint8_t residuals = 0;
  uint8_t uncertainties = 0;
};

FlowState make_state(FlowDomain &domain, std::vector<FactSpec> facts, bool reachable = true) {
  FlowState state;
  state.reachable = reachable;
  for (const FactSpec &spec : facts) {
    std::vector<BindingId> ids;
    for (uint32_t b : spec.bindings)
      ids.push_back(BindingId(b));
    FlowFact fact{domain.pool().intern(ids), spec.residuals, spec.uncertainties};
    domain.set_fact(state, spec.symbol, fact);
  }
  return state;
}

std::vector<uint32_t> bindings_of(FlowDomain &domain, const FlowState &state, SymbolId symbol) {
  std::vector<uint32_t> out;
  auto fact = domain.find_fact(state, symbol);
  if (fact)
    for (BindingId b : domain.pool().bindings(fact->bindings))
      out.push_back(b.value);
  return out;
}

constexpr uint8_t kUnboundBit = FlowFact::residual_bit(ResidualSource::Unbound);
constexpr uint8_t kGlobalCallBit =
    FlowFact::uncertainty_bit(FlowUncertainty::OpaqueCallMayMutateGlobal);

struct JoinCase {
  const char *name;
  std::vector<FactSpec> a;
  bool a_reachable;
  std::vector<FactSpec> b;
  bool b_reachable;
  std::vector<FactSpec> expected;
  bool expected_reachable;
};

TEST(FlowStateJoin, FollowsTheJoinTable) {
  const std::vector<JoinCase> cases = {
      {"reachable with unreachable keeps the reachable side",
       {{kX, {3}}},
       true,
       {{kX, {7}}},
       false,
       {{kX, {3}}},
       true},
      {"unreachable with reachable keeps the reachable side",
       {{kX, {7}}},
       false,
       {{kX, {3}}},
       true,
       {{kX, {3}}},
       true},
      {"two unreachable states give the second",
       {{kX, {3}}},
       false,
       {{kX, {7}}},
       false,
       {{kX, {7}}},
       false},
      {"two reachable states merge all three sets",
       {{kX, {3}, kUnboundBit}},
       true,
       {{kX, {7}, 0, kGlobalCallBit}},
       true,
       {{kX, {3, 7}, kUnboundBit, kGlobalCallBit}},
       true},
      {"a symbol of one side keeps its fact",
       {{kX, {3}}},
       true,
       {{kY, {5}}},
       true,
       {{kX, {3}}, {kY, {5}}},
       true},
  };
  for (const JoinCase &c : cases) {
    SCOPED_TRACE(c.name);
    FlowDomain domain = make_domain();
    FlowState joined = domain.join_flow_states(make_state(domain, c.a, c.a_reachable),
                                               make_state(domain, c.b, c.b_reachable));
    FlowState expected = make_state(domain, c.expected, c.expected_reachable);
    EXPECT_TRUE(domain.flow_states_equal(joined, expected));
    EXPECT_EQ(joined.facts.size(), c.expected.size());
  }
}

TEST(FlowStateJoin, OptionalStatesAndExits) {
  FlowDomain domain = make_domain();
  EXPECT_FALSE(domain.join_optional_flow_states(std::nullopt, std::nullopt));
  FlowState unreachable = make_state(domain, {{kX, {1}}}, false);
  auto one = domain.join_optional_flow_states(std::nullopt, unreachable);
  ASSERT_TRUE(one);
  EXPECT_TRUE(domain.flow_states_equal(*one, unreachable));

  FlowExits raise_only;
  raise_only.raise_exit = make_state(domain, {{kX, {4}}});
  auto all = domain.join_all_flow_exits(raise_only);
  ASSERT_TRUE(all);
  EXPECT_EQ(bindings_of(domain, *all, kX), std::vector<uint32_t>{4});
  EXPECT_FALSE(domain.join_all_flow_exits(FlowExits{}));

  FlowExits accumulator;
  FlowExits other;
  other.break_exit = make_state(domain, {{kY, {9}}});
  domain.join_flow_exits(accumulator, other);
  ASSERT_TRUE(accumulator.break_exit);
  EXPECT_EQ(bindings_of(domain, *accumulator.break_exit, kY), std::vector<uint32_t>{9});
  EXPECT_FALSE(accumulator.normal);
}

TEST(FlowStateEquality, ComparesFlagsAndFacts) {
  FlowDomain domain = make_domain();
  FlowState a = make_state(domain, {{kX, {1}}});
  EXPECT_FALSE(domain.flow_states_equal(a, make_state(domain, {{kX, {1}}}, false)));
  EXPECT_FALSE(domain.flow_states_equal(a, make_state(domain, {{kX, {1}}, {kY, {}}})));
  EXPECT_FALSE(domain.flow_states_equal(a, make_state(domain, {{kX, {1}, kUnboundBit}})));
  EXPECT_TRUE(domain.flow_states_equal(a, make_state(domain, {{kX, {1}}})));
}

// A function entry: every symbol present, module symbols runtime-global, the function's own
// unbound, others free variables.
FlowState function_entry() {
  FlowState state;
  state.shared =
      FlowSharedFacts{ScopeId(2),
                      true,
                      {{}, FlowFact::residual_bit(ResidualSource::RuntimeGlobal), 0},
                      {{}, kUnboundBit, 0},
                      {{}, FlowFact::residual_bit(ResidualSource::RuntimeFreeVariable), 0}};
  return state;
}

TEST(FlowSharedFacts, BehaveAsOneFactPerSymbol) {
  FlowDomain domain = make_domain();
  FlowState entry = function_entry();
  EXPECT_EQ(domain.find_fact(entry, kX)->residual_sources,
            FlowFact::residual_bit(ResidualSource::RuntimeGlobal));
  EXPECT_EQ(domain.find_fact(entry, kLocal)->residual_sources, kUnboundBit);
  EXPECT_EQ(domain.find_fact(entry, kOuter)->residual_sources,
            FlowFact::residual_bit(ResidualSource::RuntimeFreeVariable));
  EXPECT_FALSE(domain.find_fact(entry, SymbolId(99)));

  // Binding the local on one path and joining: the local is bound or unbound, the rest as before.
  FlowState bound = entry;
  domain.set_fact(bound, kLocal, FlowFact{domain.pool().singleton(BindingId(5)), 0, 0});
  FlowState joined = domain.join_flow_states(bound, entry);
  EXPECT_EQ(bindings_of(domain, joined, kLocal), std::vector<uint32_t>{5});
  EXPECT_EQ(domain.find_fact(joined, kLocal)->residual_sources, kUnboundBit);
  EXPECT_TRUE(domain.flow_states_equal(joined, domain.join_flow_states(entry, bound)));
  EXPECT_FALSE(domain.flow_states_equal(joined, entry));

  // A call in the function marks module and enclosing symbols, not the function's own.
  FlowFact module_marks{{}, FlowFact::residual_bit(ResidualSource::RuntimeGlobal), kGlobalCallBit};
  FlowFact other_marks{{},
                       FlowFact::residual_bit(ResidualSource::RuntimeFreeVariable),
                       FlowFact::uncertainty_bit(FlowUncertainty::OpaqueCallMayMutateClosure)};
  domain.mark_scoped_facts(joined, ScopeId(2), module_marks, other_marks);
  EXPECT_EQ(domain.find_fact(joined, kY)->uncertainties, kGlobalCallBit);
  EXPECT_EQ(domain.find_fact(joined, kLocal)->uncertainties, 0);
  EXPECT_EQ(domain.find_fact(joined, kOuter)->uncertainties, other_marks.uncertainties);

  // An explicit fact equal to the shared one compares equal to the shared form.
  FlowState spelled_out = entry;
  domain.set_fact(spelled_out, kX, *domain.find_fact(entry, kX));
  EXPECT_TRUE(domain.flow_states_equal(spelled_out, entry));
}

// Facts live in blocks that copies share until one writes, and a mark skips the blocks it
// already reached; neither may change what a state holds. Symbols 0-39 are module-level, 40-49
// of scope 2, 50-69 of scope 3, so the facts below spread over three blocks.
TEST(FlowStateBlocks, CopiesAndMarksKeepEveryFactRight) {
  std::vector<ScopeId> scopes(70, ScopeId(1));
  std::fill(scopes.begin() + 40, scopes.begin() + 50, ScopeId(2));
  std::fill(scopes.begin() + 50, scopes.end(), ScopeId(3));
  FlowDomain domain(FlowSymbolScopes(ScopeId(1), SymbolId(0), scopes));
  const FlowFact module_marks{
      {}, FlowFact::residual_bit(ResidualSource::RuntimeGlobal), kGlobalCallBit};
  const FlowFact other_marks{
      {},
      FlowFact::residual_bit(ResidualSource::RuntimeFreeVariable),
      FlowFact::uncertainty_bit(FlowUncertainty::OpaqueCallMayMutateClosure)};
  auto plain = [&](uint32_t symbol) {
    return FlowFact{domain.pool().singleton(BindingId(symbol)), 0, 0};
  };
  auto marked = [&](uint32_t symbol, const FlowFact &marks) {
    FlowFact fact = plain(symbol);
    fact.residual_sources |= marks.residual_sources;
    fact.uncertainties |= marks.uncertainties;
    return fact;
  };
  auto fact_of = [&](const FlowState &state, uint32_t symbol) {
    return domain.find_fact(state, SymbolId(symbol));
  };

  FlowState original;
  for (uint32_t symbol : {0u, 35u, 45u, 55u, 65u})
    domain.set_fact(original, SymbolId(symbol), plain(symbol));
  FlowState copy = original;

  // A mark in scope 2 reaches the module's facts and scope 3's, not scope 2's, and only in the
  // state it is applied to.
  domain.mark_scoped_facts(copy, ScopeId(2), module_marks, other_marks);
  for (uint32_t symbol : {0u, 35u, 45u, 55u, 65u})
    EXPECT_EQ(fact_of(original, symbol), plain(symbol)) << symbol;
  EXPECT_EQ(fact_of(copy, 0), marked(0, module_marks));
  EXPECT_EQ(fact_of(copy, 35), marked(35, module_marks));
  EXPECT_EQ(fact_of(copy, 45), plain(45));
  EXPECT_EQ(fact_of(copy, 55), marked(55, other_marks));
  EXPECT_EQ(fact_of(copy, 65), marked(65, other_marks));

  // The same mark from another scope must still reach the fact the first one skipped.
  domain.mark_scoped_facts(copy, ScopeId(3), module_marks, other_marks);
  EXPECT_EQ(fact_of(copy, 45), marked(45, other_marks));

  // A fact written into a block already marked is marked by the next mark.
  domain.set_fact(copy, SymbolId(36), plain(36));
  domain.mark_scoped_facts(copy, ScopeId(2), module_marks, other_marks);
  EXPECT_EQ(fact_of(copy, 36), marked(36, module_marks));

  // An uncertainty for the whole state reaches every fact, once more after a write.
  domain.add_flow_uncertainty_to_state(copy, FlowUncertainty::ComplexExceptionFlow);
  domain.set_fact(copy, SymbolId(1), plain(1));
  domain.add_flow_uncertainty_to_state(copy, FlowUncertainty::ComplexExceptionFlow);
  for (uint32_t symbol : {0u, 1u, 35u, 36u, 45u, 55u, 65u})
    EXPECT_TRUE(fact_of(copy, symbol)->uncertainties &
                FlowFact::uncertainty_bit(FlowUncertainty::ComplexExceptionFlow))
        << symbol;

  // Dropping a fact drops it from the copy alone; joining the two sees both again.
  domain.erase_fact(copy, SymbolId(65));
  EXPECT_FALSE(fact_of(copy, 65));
  EXPECT_EQ(fact_of(original, 65), plain(65));
  EXPECT_EQ(copy.facts.size(), 6u);
  FlowState joined = domain.join_flow_states(original, copy);
  EXPECT_EQ(fact_of(joined, 65), plain(65));
  EXPECT_FALSE(domain.flow_states_equal(joined, original));
  EXPECT_TRUE(domain.flow_states_equal(domain.join_flow_states(original, original), original));
}

// Folding each step's state into an accumulator by the blocks the step rewrote must give what
// the full join gives, on plain states and on states with shared facts, across pages, and must
// leave the states it reads untouched. Symbols 0-999 are module-level, 1000-2099 of scope 2.
TEST(FlowStateJoin, StepJoinGivesTheFullJoin) {
  std::vector<ScopeId> scopes(2100, ScopeId(1));
  std::fill(scopes.begin() + 1000, scopes.end(), ScopeId(2));
  FlowDomain domain(FlowSymbolScopes(ScopeId(1), SymbolId(0), scopes));
  auto bind = [&](uint32_t symbol, uint32_t binding) {
    return [=, &domain](FlowState &state) {
      domain.set_fact(state, SymbolId(symbol),
                      FlowFact{domain.pool().singleton(BindingId(binding)), 0, 0});
    };
  };
  const FlowFact module_marks{{}, 0, kGlobalCallBit};
  const std::vector<std::function<void(FlowState &)>> steps = {
      bind(5, 1),
      bind(1500, 2),
      bind(5, 3),
      [&](FlowState &state) { domain.erase_fact(state, SymbolId(5)); },
      [&](FlowState &state) {
        bind(40, 4)(state);
        bind(2050, 5)(state);
      },
      [&](FlowState &state) { domain.mark_scoped_facts(state, ScopeId(2), module_marks, {}); },
      bind(1500, 6),
      [](FlowState &) {},
  };
  const uint32_t watched[] = {5, 7, 40, 1200, 1500, 2050};
  auto snapshot = [&](const FlowState &state) {
    std::vector<std::optional<FlowFact>> facts;
    for (uint32_t symbol : watched)
      facts.push_back(domain.find_fact(state, SymbolId(symbol)));
    return facts;
  };
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared entry" : "plain entry");
    // The accumulator starts out sharing every page with the states it is then joined with.
    FlowState running = shared ? function_entry() : FlowState();
    bind(7, 9)(running);
    bind(1200, 8)(running);
    FlowState full = running;
    FlowState folded = running;
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      FlowState before = running;
      steps[i](running);
      auto before_facts = snapshot(before);
      auto running_facts = snapshot(running);
      full = domain.join_flow_states(full, running);
      domain.join_step_into(folded, before, running);
      EXPECT_TRUE(domain.flow_states_equal(folded, full));
      EXPECT_EQ(snapshot(folded), snapshot(full));
      EXPECT_EQ(snapshot(before), before_facts);
      EXPECT_EQ(snapshot(running), running_facts);
    }
  }
}

TEST(FlowBindingPool, InternsByContentAndRemembersUnions) {
  FlowBindingPool pool;
  auto a = pool.singleton(BindingId(3));
  auto b = pool.singleton(BindingId(1));
  auto ab = pool.set_union(a, b);
  auto members = pool.bindings(ab);
  EXPECT_EQ(std::vector<BindingId>(members.begin(), members.end()),
            (std::vector<BindingId>{BindingId(1), BindingId(3)}));
  EXPECT_EQ(pool.set_union(b, a), ab);
  EXPECT_EQ(pool.intern({BindingId(1), BindingId(3)}), ab);
  EXPECT_EQ(pool.intern({BindingId(3)}), a);
  EXPECT_EQ(pool.intern({}), FlowBindingSetRef{});
  EXPECT_EQ(pool.set_union(ab, FlowBindingSetRef{}), ab);
}

// A pool told the module's run of bindings gives their singletons without storing them: each
// binding in or out of the run has one singleton of its own, and unions across both intern by
// content like any other set.
TEST(FlowBindingPool, RunSingletonsInternLikeAnyOtherSet) {
  FlowBindingPool pool;
  pool.expect_bindings(BindingId(10), 4); // bindings 10 to 13
  auto contents = [&](FlowBindingSetRef set) {
    auto members = pool.bindings(set);
    return std::vector<BindingId>(members.begin(), members.end());
  };
  const uint32_t ids[] = {10, 13, 11, 20, 12, 5};
  std::vector<FlowBindingSetRef> singles;
  for (uint32_t id : ids)
    singles.push_back(pool.singleton(BindingId(id)));
  for (size_t i = 0; i < singles.size(); ++i) {
    EXPECT_EQ(contents(singles[i]), std::vector<BindingId>{BindingId(ids[i])}) << ids[i];
    EXPECT_EQ(pool.singleton(BindingId(ids[i])), singles[i]) << ids[i];
    EXPECT_EQ(pool.intern({BindingId(ids[i])}), singles[i]) << ids[i];
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(singles[j], singles[i]) << ids[j] << " " << ids[i];
  }
  auto mixed = pool.set_union(pool.set_union(singles[0], singles[3]), singles[5]);
  EXPECT_EQ(contents(mixed), (std::vector<BindingId>{BindingId(5), BindingId(10), BindingId(20)}));
  EXPECT_EQ(pool.intern({BindingId(5), BindingId(10), BindingId(20)}), mixed);
  EXPECT_EQ(pool.set_union(singles[5], pool.set_union(singles[3], singles[0])), mixed);
  EXPECT_EQ(contents(pool.set_union(singles[1], singles[4])),
            (std::vector<BindingId>{BindingId(12), BindingId(13)}));
}

// A name rebound after each of many branches reaches the next with one binding more each time.
// Each such union shares the items of the set it extends, so the pool holds each binding about
// once, and every set still equals, and interns as, the same contents built any other way.
TEST(FlowBindingPool, ExtendingTheLastSetStoresOnlyTheNewBindings) {
  constexpr uint32_t kRebinds = 5000;
  FlowBindingPool pool;
  // As the module walk tells it: the module's own bindings are one run.
  pool.expect_bindings(BindingId(0), kRebinds + 1);
  auto contents = [&](FlowBindingSetRef set) {
    auto members = pool.bindings(set);
    return std::vector<BindingId>(members.begin(), members.end());
  };
  std::vector<BindingId> expected{BindingId(0)};
  FlowBindingSetRef reaching = pool.singleton(BindingId(0));
  std::vector<FlowBindingSetRef> chain;
  for (uint32_t i = 1; i <= kRebinds; ++i) {
    reaching = pool.set_union(pool.singleton(BindingId(i)), reaching);
    chain.push_back(reaching);
  }
  EXPECT_LT(pool.stored_items(), size_t(3) * kRebinds);
  for (uint32_t i : {1u, 2u, 777u, kRebinds}) {
    expected.resize(i + 1);
    for (uint32_t k = 0; k <= i; ++k)
      expected[k] = BindingId(k);
    EXPECT_EQ(contents(chain[i - 1]), expected) << i;
    EXPECT_EQ(pool.intern(expected), chain[i - 1]) << i;
  }
  // A set joined with an earlier one of its chain, or with bindings it has, is itself; content
  // met again through another union is the same set, not a new one.
  auto pair = pool.intern({BindingId(5), BindingId(4001)});
  const size_t stored = pool.stored_items();
  EXPECT_EQ(pool.set_union(chain[10], chain[4000]), chain[4000]);
  EXPECT_EQ(pool.set_union(chain[4000], chain[10]), chain[4000]);
  EXPECT_EQ(pool.set_union(pool.singleton(BindingId(1234)), chain[4000]), chain[4000]);
  EXPECT_EQ(pool.set_union(chain[4000], pair), chain[4000]);
  EXPECT_EQ(pool.stored_items(), stored);
  auto early = pool.set_union(chain[0], pool.singleton(BindingId(3)));
  EXPECT_EQ(pool.set_union(early, pool.singleton(BindingId(2))), chain[2]);

  // Two names rebound in turn (the two arms of each of many ifs): neither chain's last set is the
  // last stored once the other grows, and each still stores only its new bindings.
  {
    FlowBindingPool pair_pool;
    pair_pool.expect_bindings(BindingId(0), 2 * kRebinds);
    FlowBindingSetRef evens = pair_pool.singleton(BindingId(0));
    FlowBindingSetRef odds = pair_pool.singleton(BindingId(1));
    for (uint32_t i = 1; i < kRebinds; ++i) {
      evens = pair_pool.set_union(evens, pair_pool.singleton(BindingId(2 * i)));
      odds = pair_pool.set_union(pair_pool.singleton(BindingId(2 * i + 1)), odds);
    }
    EXPECT_LT(pair_pool.stored_items(), size_t(8) * kRebinds);
    std::vector<BindingId> even_ids, odd_ids;
    for (uint32_t i = 0; i < kRebinds; ++i) {
      even_ids.push_back(BindingId(2 * i));
      odd_ids.push_back(BindingId(2 * i + 1));
    }
    auto items = pair_pool.bindings(evens);
    EXPECT_EQ(std::vector<BindingId>(items.begin(), items.end()), even_ids);
    EXPECT_EQ(pair_pool.intern(even_ids), evens);
    EXPECT_EQ(pair_pool.intern(odd_ids), odds);
    odd_ids.resize(kRebinds / 2);
    auto half = pair_pool.intern(odd_ids);
    EXPECT_EQ(pair_pool.set_union(odds, half), odds);
    EXPECT_EQ(pair_pool.bindings(pair_pool.set_union(evens, odds)).size(), size_t(2) * kRebinds);
  }

  // A set of several bindings after all of the last stored one's, itself stored in the items.
  FlowBindingPool other;
  auto high = other.intern({BindingId(100), BindingId(101), BindingId(102)});
  auto low = other.intern({BindingId(1), BindingId(2)});
  auto both = other.set_union(high, low);
  EXPECT_EQ(std::vector<BindingId>(other.bindings(both).begin(), other.bindings(both).end()),
            (std::vector<BindingId>{BindingId(1), BindingId(2), BindingId(100), BindingId(101),
                                    BindingId(102)}));
  EXPECT_EQ(other.intern({BindingId(1), BindingId(2), BindingId(100), BindingId(101),
                          BindingId(102)}),
            both);
  // Interleaved bindings are merged as before.
  auto mixed = other.set_union(both, other.intern({BindingId(50), BindingId(200)}));
  EXPECT_EQ(other.bindings(mixed).size(), 7u);
}

// A state's page list keeps its first page in place and spills to the heap from the second; every
// sequence of inserts, erasures, copies, moves and swaps must leave it holding what a plain
// vector of the same entries holds, whichever storage each side is in.
TEST(FlowPageEntries, HoldWhatAVectorHolds) {
  auto page = [](uintptr_t n) { return reinterpret_cast<FlowFactPage *>(n * 64); };
  auto same = [](const FlowPageEntries &entries, const std::vector<FlowPageEntry> &plain) {
    return entries.size() == plain.size() &&
           std::equal(entries.begin(), entries.end(), plain.begin(), plain.end(),
                      [](const FlowPageEntry &a, const FlowPageEntry &b) {
                        return a.key == b.key && a.page == b.page;
                      });
  };
  auto insert = [](FlowPageEntries &entries, std::vector<FlowPageEntry> &plain,
                   FlowPageEntry entry) {
    auto at = std::find_if(plain.begin(), plain.end(),
                           [&](const FlowPageEntry &e) { return e.key >= entry.key; });
    size_t index = static_cast<size_t>(at - plain.begin());
    plain.insert(at, entry);
    entries.reserve(entries.size() + 1);
    entries.insert(entries.begin() + index, entry);
  };
  uint32_t seed = 12345;
  auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    FlowPageEntries entries;
    std::vector<FlowPageEntry> plain;
    FlowPageEntries other;
    std::vector<FlowPageEntry> other_plain;
    for (int step = 0; step < 12; ++step) {
      switch (next(7)) {
      case 0:
      case 1:
      case 2: {
        uint32_t key = next(8);
        bool present = std::any_of(plain.begin(), plain.end(),
                                   [&](const FlowPageEntry &e) { return e.key == key; });
        if (!present)
          insert(entries, plain, {key, page(key + 1)});
        break;
      }
      case 3:
        if (!plain.empty()) {
          size_t index = next(static_cast<uint32_t>(plain.size()));
          plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(index));
          entries.erase(entries.begin() + index);
        }
        break;
      case 4: {
        FlowPageEntries copy(entries);
        EXPECT_TRUE(same(copy, plain));
        other = std::move(copy);
        other_plain = plain;
        EXPECT_TRUE(copy.empty());
        break;
      }
      case 5:
        entries.swap(other);
        std::swap(plain, other_plain);
        break;
      case 6: {
        FlowPageEntries moved(std::move(entries));
        EXPECT_TRUE(entries.empty());
        entries = std::move(moved);
        break;
      }
      }
      ASSERT_TRUE(same(entries, plain));
      ASSERT_TRUE(same(other, other_plain));
    }
  }
}

} // namespace
} // namespace tarvex
