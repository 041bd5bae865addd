/*
 * Exercises the builder that fills the semantic model's tables, and the finished model it hands
 * over. A test adds records through the builder and reads them back through model(), checking that
 * ids are table positions given in creation order and that records which belong together are
 * linked. Interned sets, symbols and latest bindings are looked up again under other input orders,
 * very large ids and released lookups, since those lookups must agree with the tables. Definitions
 * need their binding, scope and context to exist first, which DefinitionFixture arranges. The last
 * tests cover module lookup across id gaps, the model outliving its builder, risk summaries and
 * the table ranges of each module.
 */
#include "tarvex_core/semantic/semantic_model_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

constexpr ModuleId kModule0(0);
// Leaving out id 1 keeps module ids apart from positions: the second module used has id 2, so code
// that mixes the two up gives wrong results in these tests.
constexpr ModuleId kModule2(2);

// Unwraps the ids to plain numbers in their stored order, so that a set can be compared with a
// literal list without hiding a sorting mistake.
std::vector<uint32_t> values(const std::vector<BindingId> &ids) {
  std::vector<uint32_t> out;
  for (BindingId id : ids) {
    out.push_back(id.value);
  }
  return out;
}

// Order and repeats are passed on untouched. The intern tests rely on this to hand the builder
// lists that are not normalised yet.
std::vector<BindingId> bindings(std::initializer_list<uint32_t> ids) {
  std::vector<BindingId> out;
  for (uint32_t id : ids) {
    out.push_back(BindingId(id));
  }
  return out;
}

// Adds a top-level scope with no parent and a fixed range. Each call makes a new scope and
// context, even when the name repeats, so a test can call it in a loop to move the next id
// forward.
ScopeAndContext add_module_scope(SemanticModelBuilder &builder, ModuleId module, std::string name) {
  return builder.add_scope({.name = std::move(name),
                            .range = SourceRange{0, 100},
                            .module = module,
                            .kind = ScopeKind::Module});
}

// --- interned sets ----------------------------------------------------------------------------

TEST(SemanticModelBuilderSets, EqualContentsShareOneSetWhateverTheOrderOrRepeats) {
  SemanticModelBuilder builder;
  // Interning sorts the list and drops repeats before looking it up: 3, 1, 3 becomes 1, 3, which
  // is what the next two calls reduce to as well.
  BindingSetId first = builder.intern_binding_set(bindings({3, 1, 3}));
  BindingSetId second = builder.intern_binding_set(bindings({1, 3}));
  BindingSetId third = builder.intern_binding_set(bindings({3, 3, 1, 1}));
  EXPECT_EQ(first, BindingSetId(0));
  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);
  // An assertion that stops the test, because the next line indexes the table with the id.
  ASSERT_EQ(builder.model().binding_sets.size(), 1u);
  EXPECT_EQ(values(builder.model().binding_sets[first].bindings), (std::vector<uint32_t>{1, 3}));
}

TEST(SemanticModelBuilderSets, DistinctContentsGetDenseIdsInCreationOrder) {
  SemanticModelBuilder builder;
  // A list that is a prefix of another, and lists that differ only in their last item, are
  // distinct sets.
  EXPECT_EQ(builder.intern_binding_set(bindings({1, 2})), BindingSetId(0));
  // The set 1, 2 is already stored. Comparing only up to the shorter length would wrongly return
  // id 0 here.
  EXPECT_EQ(builder.intern_binding_set(bindings({1})), BindingSetId(1));
  EXPECT_EQ(builder.intern_binding_set(bindings({1, 3})), BindingSetId(2));
  // The empty set is an ordinary entry with no reserved id. It takes 3 because three sets came
  // before it, and asking again finds the same one.
  EXPECT_EQ(builder.intern_binding_set(bindings({})), BindingSetId(3));
  // Normalising gives 1, 2, the first set made, so an old id comes back and the table does not
  // grow.
  EXPECT_EQ(builder.intern_binding_set(bindings({2, 1})), BindingSetId(0));
  EXPECT_EQ(builder.intern_binding_set(bindings({})), BindingSetId(3));
  const auto &table = builder.model().binding_sets;
  ASSERT_EQ(table.size(), 4u);
  // Each record also stores its own id, which must equal its position, or a record reached through
  // the table would name another one.
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[BindingSetId(static_cast<uint32_t>(i))].id,
              BindingSetId(static_cast<uint32_t>(i)));
  }
  EXPECT_TRUE(table[BindingSetId(3)].bindings.empty());
}

// Sets appended as new are indexed only when an intern next looks sets up: it must find them
// then, appended empty set included, and give new contents the ids after them.
TEST(SemanticModelBuilderSets, AppendedSetsAreFoundByTheNextIntern) {
  SemanticModelBuilder builder;
  // The three lists are sorted, free of repeats and different from one another, as contents passed
  // to append_new_binding_set are taken as new and get the next id directly.
  std::vector<BindingId> one = bindings({4}), two = bindings({1, 4}), none = bindings({});
  EXPECT_EQ(builder.append_new_binding_set(one), BindingSetId(0));
  EXPECT_EQ(builder.append_new_binding_set(two), BindingSetId(1));
  EXPECT_EQ(builder.append_new_binding_set(none), BindingSetId(2));
  EXPECT_EQ(builder.intern_binding_set(bindings({4, 1})), BindingSetId(1));
  EXPECT_EQ(builder.intern_binding_set(bindings({4})), BindingSetId(0));
  EXPECT_EQ(builder.intern_binding_set(bindings({})), BindingSetId(2));
  // The set 1 is only a part of the appended set 1, 4, so it is new and takes id 3, after the
  // three appended ones.
  EXPECT_EQ(builder.intern_binding_set(bindings({1})), BindingSetId(3));
  // Appending after the interns above checks that indexing is not a single event: the next intern
  // must pick up this later set too, and return 4 instead of adding a sixth entry.
  EXPECT_EQ(builder.append_new_binding_set(bindings({2, 3})), BindingSetId(4));
  EXPECT_EQ(builder.intern_sorted_binding_set(bindings({2, 3})), BindingSetId(4));
  EXPECT_EQ(builder.model().binding_sets.size(), 5u);
}

TEST(SemanticModelBuilderSets, ManySetsStayDistinctAndAreFoundAgain) {
  // Enough sets that several share hash buckets; every one keeps its own id.
  SemanticModelBuilder builder;
  // The pairs with b not below a number 60 * 61 / 2 = 1830. Where a equals b the list collapses to
  // one item, which is still distinct from all the pairs.
  std::vector<BindingSetId> ids;
  for (uint32_t a = 0; a < 60; ++a) {
    for (uint32_t b = a; b < 60; ++b) {
      // Stored from the order b, a and looked up below as a, b, a, so a match depends on
      // normalising both times.
      ids.push_back(builder.intern_binding_set(bindings({b, a})));
    }
  }
  ASSERT_EQ(builder.model().binding_sets.size(), ids.size());
  size_t next = 0;
  for (uint32_t a = 0; a < 60; ++a) {
    for (uint32_t b = a; b < 60; ++b) {
      BindingSetId again = builder.intern_binding_set(bindings({a, b, a}));
      EXPECT_EQ(again, ids[next]);
      // Ids follow the loop order: a = 0 takes 0 to 59, and the set for a = 1, b = 1 is id 60.
      // Both loops must therefore visit the pairs in the same order.
      EXPECT_EQ(again, BindingSetId(static_cast<uint32_t>(next)));
      ++next;
    }
  }
  // The second pass only looked up existing sets, so an unchanged size shows that no duplicate was
  // added on the way.
  EXPECT_EQ(builder.model().binding_sets.size(), ids.size());
}

TEST(SemanticModelBuilderSets, UncertaintyAndEffectSetsAreInternedByContentInTheirOwnTables) {
  SemanticModelBuilder builder;
  FlowUncertaintySetId empty = builder.intern_flow_uncertainty_set({});
  // Given in descending code order with a repeat. It is stored as suspension_point, then
  // unsupported_annotation, and so matches the shorter list interned below.
  FlowUncertaintySetId two = builder.intern_flow_uncertainty_set(
      {FlowUncertainty::UnsupportedAnnotation, FlowUncertainty::SuspensionPoint,
       FlowUncertainty::UnsupportedAnnotation});
  EXPECT_EQ(empty, FlowUncertaintySetId(0));
  EXPECT_EQ(two, FlowUncertaintySetId(1));
  EXPECT_EQ(builder.intern_flow_uncertainty_set(
                {FlowUncertainty::SuspensionPoint, FlowUncertainty::UnsupportedAnnotation}),
            two);
  EXPECT_EQ(builder.intern_flow_uncertainty_set({}), empty);
  EXPECT_EQ(builder.model().flow_uncertainty_sets[two].uncertainties,
            (std::vector<FlowUncertainty>{FlowUncertainty::SuspensionPoint,
                                          FlowUncertainty::UnsupportedAnnotation}));

  DefinitionEffectSetId effects = builder.intern_definition_effect_set(
      {DefinitionEffect::ClassBodyExecution, DefinitionEffect::DecoratorApplication});
  // Ids count per table: the first effect set is 0 although two uncertainty sets already exist.
  EXPECT_EQ(effects, DefinitionEffectSetId(0));
  EXPECT_EQ(builder.model().definition_effect_sets[effects].effects,
            (std::vector<DefinitionEffect>{DefinitionEffect::DecoratorApplication,
                                           DefinitionEffect::ClassBodyExecution}));
  // The three tables do not share ids or contents.
  EXPECT_TRUE(builder.model().binding_sets.empty());
  EXPECT_EQ(builder.model().flow_uncertainty_sets.size(), 2u);
  EXPECT_EQ(builder.model().definition_effect_sets.size(), 1u);
}

// --- scopes, contexts and flow statuses -------------------------------------------------------

TEST(SemanticModelBuilderScopes, ScopeContextAndStatusAreMadeTogetherWithOneId) {
  SemanticModelBuilder builder;
  // Five scopes take ids 0 to 4, so the lambda scope below gets 5, an id different from its module
  // and from both its parents.
  for (int i = 0; i < 5; ++i) {
    add_module_scope(builder, kModule0, "m" + std::to_string(i));
  }
  // The parent scope 1 and parent context 3 differ on purpose of the check: if one were stored in
  // place of the other, the comparisons below would fail.
  ScopeAndContext made = builder.add_scope({.name = "m::<lambda@7>",
                                            .parent_scope = ScopeId(1),
                                            .parent_context = ContextId(3),
                                            .range = SourceRange{7, 20},
                                            .module = kModule2,
                                            .kind = ScopeKind::Lambda});
  EXPECT_EQ(made, (ScopeAndContext{ScopeId(5), ContextId(5)}));

  const SemanticModel &model = builder.model();
  const Scope &scope = model.scopes[made.scope];
  EXPECT_EQ(scope.id, ScopeId(5));
  EXPECT_EQ(scope.module, kModule2);
  EXPECT_EQ(scope.kind, ScopeKind::Lambda);
  EXPECT_EQ(scope.parent, ScopeId(1));
  EXPECT_EQ(scope.context(), ContextId(5));
  // A scope has no owner when it is made. add_definition fills the link in later, on the scope and
  // on its context.
  EXPECT_FALSE(scope.owner_definition.has_value());
  EXPECT_EQ(scope.name, "m::<lambda@7>");
  EXPECT_EQ(scope.range, (SourceRange{7, 20}));

  const Context &context = model.contexts[made.context];
  EXPECT_EQ(context.id, ContextId(5));
  EXPECT_EQ(context.module, kModule2);
  // The caller gives only a scope kind. The context kind is derived from it, here Lambda to
  // LambdaBody.
  EXPECT_EQ(context.kind, ContextKind::LambdaBody);
  EXPECT_EQ(context.scope(), ScopeId(5));
  EXPECT_EQ(context.parent, ContextId(3));
  EXPECT_FALSE(context.owner_definition.has_value());
  EXPECT_EQ(context.range, (SourceRange{7, 20}));

  // Each add_scope also appended one status, five for the modules and one for the lambda, so
  // context 5 is the last valid index.
  ASSERT_EQ(model.context_flow_statuses.size(), 6u);
  EXPECT_EQ(model.context_flow_statuses[ContextId(5)].context, ContextId(5));
  // A context counts as complete until a failure is recorded, so a context whose status is never
  // set reads as complete.
  EXPECT_TRUE(model.context_flow_statuses[ContextId(5)].status.is_complete());
}

TEST(SemanticModelBuilderScopes, SetContextFlowStatusChangesOnlyThatContext) {
  SemanticModelBuilder builder;
  for (int i = 0; i < 4; ++i) {
    add_module_scope(builder, kModule0, "m");
  }
  const ContextFlowStatus budget = ContextFlowStatus::unsupported(
      FlowFailureReason::resource_budget_exceeded(FlowBudget::WorklistIterations));
  builder.set_context_flow_status(ContextId(2), budget);

  // A reference to the builder's table, not a copy, so the checks after each later call see the
  // new status.
  const auto &statuses = builder.model().context_flow_statuses;
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(statuses[ContextId(c)].context, ContextId(c));
    // Only context 2 was changed, so the expected value is false for c = 2 and true for 0, 1 and
    // 3.
    EXPECT_EQ(statuses[ContextId(c)].status.is_complete(), c != 2) << "context " << c;
  }
  EXPECT_EQ(statuses[ContextId(2)].status.reason().kind(),
            FlowFailureReasonKind::ResourceBudgetExceeded);
  EXPECT_EQ(statuses[ContextId(2)].status.reason().budget(), FlowBudget::WorklistIterations);

  // A later call replaces the earlier status, also back to complete.
  builder.set_context_flow_status(
      ContextId(2), ContextFlowStatus::unsupported(FlowFailureReason::unsupported_flow()));
  EXPECT_EQ(statuses[ContextId(2)].status.reason(), FlowFailureReason::unsupported_flow());
  builder.set_context_flow_status(ContextId(2), ContextFlowStatus::complete());
  EXPECT_TRUE(statuses[ContextId(2)].status.is_complete());

  // An unknown context changes nothing and adds no entry.
  builder.set_context_flow_status(ContextId(4), budget);
  // The largest id is tried as well as the first unused one, 4. Adding one to it in 32 bits wraps
  // to 0, so a bounds check written that way would let it through.
  builder.set_context_flow_status(ContextId(UINT32_MAX), budget);
  ASSERT_EQ(statuses.size(), 4u);
  for (const ContextFlowStatusEntry &entry : statuses) {
    EXPECT_TRUE(entry.status.is_complete());
  }
}

// --- symbols ----------------------------------------------------------------------------------

TEST(SemanticModelBuilderSymbols, OneSymbolPerScopeAndName) {
  SemanticModelBuilder builder;
  ScopeId s0 = add_module_scope(builder, kModule0, "a").scope;
  ScopeId s1 = add_module_scope(builder, kModule2, "b").scope;

  // Symbol ids run on across scopes and modules, giving 0, 1 and 2. The x of the second scope is a
  // separate symbol although its name text is the same.
  SymbolId x0 = builder.intern_symbol(kModule0, s0, "x");
  SymbolId y0 = builder.intern_symbol(kModule0, s0, "y");
  SymbolId x1 = builder.intern_symbol(kModule2, s1, "x");
  EXPECT_EQ(x0, SymbolId(0));
  EXPECT_EQ(y0, SymbolId(1));
  EXPECT_EQ(x1, SymbolId(2));

  // The same (scope, name) again, even with another module, is the existing symbol unchanged.
  EXPECT_EQ(builder.intern_symbol(kModule2, s0, "x"), x0);
  // Interning by text and by an already interned name id must lead to the same symbol.
  EXPECT_EQ(builder.intern_symbol(kModule0, s0, builder.intern_name("x")), x0);
  ASSERT_EQ(builder.model().symbols.size(), 3u);
  const Symbol &symbol = builder.model().symbols[x0];
  // The first call decides the module. The later call with kModule2 found the symbol and must not
  // have rewritten it.
  EXPECT_EQ(symbol.module, kModule0);
  EXPECT_EQ(symbol.scope, s0);
  EXPECT_EQ(builder.model().name(symbol.name), "x");

  // Names are compared as whole byte strings: a prefix or a differently cased name is another.
  EXPECT_NE(builder.intern_symbol(kModule0, s0, "xx"), x0);
  EXPECT_NE(builder.intern_symbol(kModule0, s0, "X"), x0);
  // The empty name is a valid key with a symbol of its own. With xx and X this makes three
  // additions, hence six symbols in the table.
  EXPECT_NE(builder.intern_symbol(kModule0, s0, ""), x0);
  EXPECT_EQ(builder.model().symbols.size(), 6u);

  // Looking up creates nothing.
  EXPECT_EQ(builder.find_symbol(s1, "x"), x1);
  // The name y is known, but only in the other scope, while never_seen was not interned at all.
  // Both cases give nullopt.
  EXPECT_EQ(builder.find_symbol(s1, "y"), std::nullopt);
  EXPECT_EQ(builder.find_symbol(s0, "never_seen"), std::nullopt);
  EXPECT_EQ(builder.model().symbols.size(), 6u);
}

// --- bindings ---------------------------------------------------------------------------------

TEST(SemanticModelBuilderBindings, RebindingsReplaceInCreationOrderAndCountPerModule) {
  SemanticModelBuilder builder;
  ScopeId s0 = add_module_scope(builder, kModule0, "a").scope;
  ScopeId s2 = add_module_scope(builder, kModule2, "b").scope;
  SymbolId x = builder.intern_symbol(kModule0, s0, "x");
  SymbolId y = builder.intern_symbol(kModule0, s0, "y");
  SymbolId z = builder.intern_symbol(kModule2, s2, "z");

  // One binding to add and what must come of it. expected_replaces is a binding id, which is also
  // the index of an earlier step, because step i creates binding i.
  struct Step {
    SymbolId symbol;
    ModuleId module;
    uint32_t expected_order;
    std::optional<uint32_t> expected_replaces;
  };
  // The bindings of two modules interleave; order counts per module, replaces per symbol.
  const Step steps[] = {
      {x, kModule0, 0, std::nullopt}, // x first bound
      {y, kModule0, 1, std::nullopt},
      {z, kModule2, 0, std::nullopt},
      {x, kModule0, 2, 0}, // replaces the first x
      {z, kModule2, 1, 2},
      {x, kModule0, 3, 3}, // replaces the second x, not the first
  };
  // Step 3 shows both counts: x is bound again in module 0, which already has bindings 0 and 1, so
  // the order is 2, and the earlier binding of x is 0. The binding of z in module 2 between them
  // does not count.
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step &step = steps[i];
    // Ranges are derived from i so that no two bindings share one. The last step gives 50 to 55
    // with the name at 50 to 51, which is checked after the loop.
    BindingId id = builder.add_binding(SourceRange{uint32_t(i * 10), uint32_t(i * 10 + 5)},
                                       SourceRange{uint32_t(i * 10), uint32_t(i * 10 + 1)},
                                       step.module, step.symbol, BindingKind::Assignment);
    ASSERT_EQ(id, BindingId(static_cast<uint32_t>(i)));
    const Binding &binding = builder.model().bindings[id];
    EXPECT_EQ(builder.model().binding_order(id), step.expected_order) << "binding " << i;
    if (step.expected_replaces) {
      EXPECT_EQ(binding.replaces, BindingId(*step.expected_replaces)) << "binding " << i;
    } else {
      EXPECT_FALSE(binding.replaces.has_value()) << "binding " << i;
    }
    EXPECT_FALSE(binding.definition.has_value());
    // The latest binding must move with each addition, since the next binding of the same symbol
    // takes its replaces link from it.
    EXPECT_EQ(builder.latest_binding(step.symbol), id);
  }
  EXPECT_EQ(builder.latest_binding(y), BindingId(1));
  // An id that no symbol has gives nullopt, the same answer as for a symbol without bindings.
  EXPECT_EQ(builder.latest_binding(SymbolId(99)), std::nullopt);

  const Binding &last = builder.model().bindings[BindingId(5)];
  // A binding holds only its symbol id. Module, scope and name are reached through the symbol, so
  // symbol_of needs the symbol to be in the table.
  const Symbol &bound = builder.model().symbol_of(last);
  EXPECT_EQ(bound.module, kModule0);
  EXPECT_EQ(bound.scope, s0);
  EXPECT_EQ(last.symbol, x);
  EXPECT_EQ(last.kind, BindingKind::Assignment);
  EXPECT_EQ(builder.name(bound.name), "x");
  EXPECT_EQ(last.range, (SourceRange{50, 55}));
  EXPECT_EQ(last.name_range, (SourceRange{50, 51}));
}

TEST(SemanticModelBuilderBindings, IdsBeyondTheTablesAreStoredAsGiven) {
  // The builder does not check the ids a binding names; a far-away symbol or module id still
  // gets its own latest-binding and count entries (the binding's scope and name are read from
  // its symbol, so nothing there is stored).
  SemanticModelBuilder builder;
  // Both values fit in 32 bits but are in the billions, so storage indexed directly by id would
  // need billions of entries for a single binding.
  const SymbolId far_symbol(4'000'000'000u);
  const ModuleId far_module(3'000'000'000u);
  BindingId first = builder.add_binding({}, {}, far_module, far_symbol, BindingKind::Import);
  BindingId second = builder.add_binding({}, {}, far_module, far_symbol, BindingKind::Delete);
  const Binding &binding = builder.model().bindings[second];
  // Two bindings of one symbol are the least that show the entry is found again: the second must
  // replace the first and have order 1 in its module.
  EXPECT_EQ(binding.replaces, first);
  EXPECT_EQ(builder.model().binding_order(second), 1u);
  EXPECT_EQ(binding.symbol, far_symbol);
  EXPECT_EQ(binding.kind, BindingKind::Delete);
  EXPECT_EQ(builder.latest_binding(far_symbol), second);
}

TEST(SemanticModelBuilderBindings, AFarSymbolKeepsItsLatestBindingWhenNearerOnesFillUpToIt) {
  // A symbol id far beyond the others is kept apart at first; when the symbols below it are
  // bound later, its entry must still be found, not shadowed by an empty one.
  SemanticModelBuilder builder;
  // The id is far above anything bound so far yet inside the range the loop below fills, so the
  // loop passes over its place.
  const SymbolId far(3000);
  BindingId far_first = builder.add_binding({}, {}, kModule0, far, BindingKind::Assignment);
  // Binds 4999 symbols, all below 5000 except 3000. Binding 0 is the far one, so symbols below
  // 3000 get binding id s + 1 and those above it get s.
  for (uint32_t s = 0; s < 5000; ++s) {
    if (SymbolId(s) == far) {
      continue;
    }
    builder.add_binding({}, {}, kModule0, SymbolId(s), BindingKind::Assignment);
  }
  EXPECT_EQ(builder.latest_binding(far), far_first);
  BindingId far_second = builder.add_binding({}, {}, kModule0, far, BindingKind::Assignment);
  EXPECT_EQ(builder.model().bindings[far_second].replaces, far_first);
  // Order counts from 0 and 5000 bindings came before, one far and 4999 from the loop.
  EXPECT_EQ(builder.model().binding_order(far_second), 5000u);
  // The neighbours on both sides check the numbering around the skipped symbol: 2999 has binding
  // 3000, and 3001 has binding 3001.
  EXPECT_EQ(builder.latest_binding(SymbolId(2999)), BindingId(3000));
  EXPECT_EQ(builder.latest_binding(SymbolId(3001)), BindingId(3001));
}

TEST(SemanticModelBuilderBindings, SymbolsBoundInAScatteredOrderEachReplaceTheirOwnLatest) {
  // A module's symbols are interned before many of them are bound, so the bound symbols come
  // far apart and out of order: the first binding of a symbol replaces nothing, the second the
  // first, and an id beyond the symbol table still keeps its own entry beside them.
  SemanticModelBuilder builder;
  ScopeId scope = add_module_scope(builder, kModule0, "m").scope;
  for (uint32_t s = 0; s < 6000; ++s)
    builder.intern_symbol(kModule0, scope, "s" + std::to_string(s));
  const SymbolId beyond(70'000);
  // Seven interned symbols and one id beyond the table, neither ascending nor adjacent except 4095
  // and 4096, so the order of first binding says nothing about the id.
  const uint32_t order[] = {5000, 3, 70'000, 4095, 5999, 1500, 0, 4096};
  std::vector<BindingId> first;
  // The first round creates bindings 0 to 7 and records them in first. The second creates 8 to 15,
  // each of which must replace the entry at the same index, not the binding made just before it.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(order); ++i) {
      SymbolId symbol(order[i]);
      BindingId id = builder.add_binding({}, {}, kModule0, symbol, BindingKind::Import);
      std::optional<BindingId> replaced = builder.model().bindings[id].replaces;
      if (round == 0) {
        EXPECT_FALSE(replaced.has_value()) << "symbol " << order[i];
        first.push_back(id);
      } else {
        EXPECT_EQ(replaced, first[i]) << "symbol " << order[i];
      }
      EXPECT_EQ(builder.latest_binding(symbol), id);
    }
  }
  // Symbol 4 was interned and lies right after the bound symbol 3, but was never bound itself, so
  // it must not pick up an entry from its neighbour.
  EXPECT_EQ(builder.latest_binding(SymbolId(4)), std::nullopt);
  // The second round's binding of `beyond`, the third symbol bound.
  EXPECT_EQ(builder.latest_binding(beyond), BindingId(static_cast<uint32_t>(std::size(order) + 2)));
}

TEST(SemanticModelBuilderBindings, LookupsAfterReleasingThemFindWhatWasThereBefore) {
  SemanticModelBuilder builder;
  ScopeId scope = add_module_scope(builder, kModule0, "m").scope;
  SymbolId x = builder.intern_symbol(kModule0, scope, "x");
  SymbolId y = builder.intern_symbol(kModule0, scope, "y");
  BindingId x0 = builder.add_binding({}, {}, kModule0, x, BindingKind::Import);
  BindingId x1 = builder.add_binding({}, {}, kModule0, x, BindingKind::Assignment);
  // Releasing must lose nothing that the tables still say. Each query below has to give the answer
  // it would have given before.
  builder.release_symbol_lookups();
  EXPECT_EQ(builder.find_symbol(scope, "y"), y);
  // If the existing x were not found, a second symbol would be made for the same scope and name.
  // The size check that follows would show it.
  EXPECT_EQ(builder.intern_symbol(kModule0, scope, "x"), x);
  EXPECT_EQ(builder.model().symbols.size(), 2u);
  EXPECT_EQ(builder.latest_binding(x), x1);
  // A symbol without bindings must still read as unbound after the release, not as bound to id 0.
  EXPECT_EQ(builder.latest_binding(y), std::nullopt);
  builder.release_symbol_lookups();
  // This time no query comes between the release and the new binding, so add_binding itself has to
  // find the latest binding.
  BindingId x2 = builder.add_binding({}, {}, kModule0, x, BindingKind::Delete);
  EXPECT_EQ(builder.model().bindings[x2].replaces, x1);
  // The replaces links form a chain back through the bindings, from x2 to x1 to x0. Adding x2
  // changes only the newest end.
  EXPECT_EQ(builder.model().bindings[x1].replaces, x0);
  EXPECT_EQ(builder.model().binding_order(x2), 2u);
}

// --- definitions ------------------------------------------------------------------------------

struct DefinitionFixture : ::testing::Test {
  // gtest makes a new fixture object for each test, so ids start afresh: SetUp takes scope 0,
  // context 0 and symbol 0.
  SemanticModelBuilder builder;
  ScopeAndContext module_scope;
  SymbolId f_symbol;

  void SetUp() override {
    module_scope = add_module_scope(builder, kModule0, "pkg.mod");
    f_symbol = builder.intern_symbol(kModule0, module_scope.scope, "f");
  }

  // def f(): at byte `at`, with its binding, body scope and definition.
  DefinitionId add_function(uint32_t at) {
    // The binding and the body scope come first because add_definition is given their ids and
    // stops on unknown ones. The name starts four bytes in, after the text "def ": for at = 30 the
    // range is 30 to 50 and the name 34 to 35.
    BindingId binding = builder.add_binding(SourceRange{at, at + 20}, SourceRange{at + 4, at + 5},
                                            kModule0, f_symbol, BindingKind::FunctionDefinition);
    ScopeAndContext body = builder.add_scope({.name = "pkg.mod::f",
                                              .parent_scope = module_scope.scope,
                                              .parent_context = module_scope.context,
                                              .range = SourceRange{at, at + 20},
                                              .module = kModule0,
                                              .kind = ScopeKind::Function});
    // Role, overload group, effects and removal risk are not passed in. The definition starts with
    // defaults for them, and definition_mut changes them later.
    return builder.add_definition({.name = builder.intern_name("f"),
                                   .qualified_name = "pkg.mod::f",
                                   .range = SourceRange{at, at + 20},
                                   .name_range = SourceRange{at + 4, at + 5},
                                   .module = kModule0,
                                   .binding = binding,
                                   .scope = body.scope,
                                   .context = body.context,
                                   .kind = DefinitionKind::Function,
                                   .reportable = true,
                                   .is_async = false,
                                   .origin_domain = OriginDomain::Test});
  }
};

TEST_F(DefinitionFixture, DefinitionStartsWithDefaultsAndIsLinkedFromBindingScopeAndContext) {
  // Together with the check of set 0 below, this shows that the empty effect set is made by the
  // first definition and not when the builder is constructed.
  EXPECT_TRUE(builder.model().definition_effect_sets.empty());
  DefinitionId id = add_function(0);
  const SemanticModel &model = builder.model();
  const Definition &definition = model.definitions[id];
  EXPECT_EQ(definition.id, DefinitionId(0));
  EXPECT_EQ(definition.module, kModule0);
  EXPECT_EQ(definition.binding, BindingId(0));
  // The module scope from SetUp holds id 0, so the body is scope 1 with context 1. The binding is
  // 0 because SetUp adds a symbol but no binding.
  EXPECT_EQ(definition.scope, ScopeId(1));
  EXPECT_EQ(definition.context(), ContextId(1));
  EXPECT_EQ(definition.kind, DefinitionKind::Function);
  EXPECT_EQ(model.name(definition.name), "f");
  EXPECT_EQ(definition.qualified_name, "pkg.mod::f");
  EXPECT_EQ(definition.range, (SourceRange{0, 20}));
  EXPECT_EQ(definition.name_range, (SourceRange{4, 5}));
  EXPECT_TRUE(definition.reportable);
  EXPECT_FALSE(definition.is_async);
  EXPECT_EQ(definition.role, DefinitionRole::Normal);
  EXPECT_FALSE(definition.overload_group.has_value());
  EXPECT_EQ(definition.removal_risk, RemovalRisk::no_known_definition_effects());
  EXPECT_EQ(definition.origin_domain, OriginDomain::Test);

  // The first definition of a run creates effect set 0, empty.
  EXPECT_EQ(definition.definition_effects, DefinitionEffectSetId(0));
  ASSERT_EQ(model.definition_effect_sets.size(), 1u);
  EXPECT_TRUE(model.definition_effect_sets[DefinitionEffectSetId(0)].effects.empty());

  // The caller passes ids in one direction only. add_definition also writes the definition's id
  // back into the binding, scope and context, and all three must agree.
  EXPECT_EQ(model.bindings[definition.binding].definition, id);
  EXPECT_EQ(model.scopes[definition.scope].owner_definition, id);
  EXPECT_EQ(model.contexts[definition.context()].owner_definition, id);
  // The enclosing module scope is not the definition's.
  EXPECT_FALSE(model.scopes[module_scope.scope].owner_definition.has_value());
}

TEST_F(DefinitionFixture, LaterDefinitionsShareTheOneEmptyEffectSet) {
  // A set interned before the first definition keeps id 0; the empty set comes after it.
  DefinitionEffectSetId body =
      builder.intern_definition_effect_set({DefinitionEffect::ClassBodyExecution});
  EXPECT_EQ(body, DefinitionEffectSetId(0));
  DefinitionId first = add_function(0);
  DefinitionId second = add_function(30);
  const SemanticModel &model = builder.model();
  EXPECT_EQ(model.definitions[first].definition_effects, DefinitionEffectSetId(1));
  EXPECT_EQ(model.definitions[second].definition_effects, DefinitionEffectSetId(1));
  // One set from the test and one empty set. The second definition reuses the empty one, and
  // interning an empty list by hand finds it as well.
  EXPECT_EQ(model.definition_effect_sets.size(), 2u);
  EXPECT_EQ(builder.intern_definition_effect_set({}), DefinitionEffectSetId(1));
  // The rebinding of f by the second def replaces the first one's binding.
  EXPECT_EQ(model.bindings[model.definitions[second].binding].replaces,
            model.definitions[first].binding);
}

TEST_F(DefinitionFixture, DefinitionMutChangesTheStoredRecord) {
  DefinitionId id = add_function(0);
  // Interned after add_function, so this set gets id 1: id 0 is the empty set that the first
  // definition created.
  DefinitionEffectSetId effects =
      builder.intern_definition_effect_set({DefinitionEffect::DecoratorApplication});
  // The returned reference points at the stored record, so plain assignments take effect with no
  // further call. Here it is used before any other definition is added.
  Definition &definition = builder.definition_mut(id);
  definition.definition_effects = effects;
  definition.removal_risk = RemovalRisk::review(effects);
  definition.role = DefinitionRole::OverloadDeclaration;
  definition.reportable = false;
  // Reads through the model again and not through the reference above, so that the check covers
  // the table itself.
  const Definition &stored = builder.model().definitions[id];
  EXPECT_EQ(stored.removal_risk.kind(), RemovalRiskKind::Review);
  EXPECT_EQ(stored.removal_risk.effects(), effects);
  EXPECT_EQ(stored.role, DefinitionRole::OverloadDeclaration);
  EXPECT_FALSE(stored.reportable);
}

using DefinitionFixtureDeathTest = DefinitionFixture;

TEST_F(DefinitionFixtureDeathTest, UnknownIdsAreInternalErrors) {
  // In this style the child process runs the test again from its start up to the death statement.
  // The setup must therefore give the same ids each time, which it does as nothing in it depends
  // on outside state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BindingId binding =
      builder.add_binding({}, {}, kModule0, f_symbol, BindingKind::FunctionDefinition);
  // Lets each call below pass one unknown id among valid ones, so that the message can only come
  // from the id under test.
  auto add = [&](BindingId b, ScopeId s, ContextId c) {
    builder.add_definition({.name = builder.intern_name("f"),
                            .qualified_name = "pkg.mod::f",
                            .range = {},
                            .name_range = {},
                            .module = kModule0,
                            .binding = b,
                            .scope = s,
                            .context = c,
                            .kind = DefinitionKind::Function,
                            .reportable = true,
                            .is_async = false,
                            .origin_domain = OriginDomain::Production});
  };
  // One module scope, one context and one binding exist, so id 1 is the first unused number in
  // each of those tables and tests the bound exactly.
  EXPECT_DEATH(add(BindingId(1), module_scope.scope, module_scope.context),
               "internal error: binding 1");
  EXPECT_DEATH(add(binding, ScopeId(1), module_scope.context), "internal error: scope 1");
  EXPECT_DEATH(add(binding, module_scope.scope, ContextId(1)), "internal error: context 1");
  // The calls to add ran in child processes and stopped there. In this process no definition was
  // ever made, so even id 0 is unknown.
  EXPECT_DEATH(builder.definition_mut(DefinitionId(0)), "internal error: definition 0");
  EXPECT_DEATH(builder.reference_mut(ReferenceId(0)), "internal error: reference 0");
}

// --- references, overload groups, internal candidates -------------------------------------------

TEST(SemanticModelBuilderReferences, ReferenceKeepsEveryFieldButTakesTheNextId) {
  SemanticModelBuilder builder;
  Reference given;
  given.id = ReferenceId(42); // replaced by the table length
  given.module = kModule2;
  given.source_scope = ScopeId(3);
  // Spelling and semantic name differ as under Python's private name mangling, where __x inside
  // class C stands for _C__x. Different texts also show up a swap of the two fields.
  given.source_spelling = builder.intern_name("__x");
  given.semantic_name = builder.intern_name("_C__x");
  // Listed as 5, 2 so that sorting the candidates would be noticed below.
  given.lexical_target = Resolution::ambiguous({SymbolId(5), SymbolId(2)});
  given.lookup = NameLookup::class_local_then_global_then_builtin(SymbolId(5), SymbolId(2));
  given.binding_state = ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_flow());
  given.phase = ReferencePhase::LazyAnnotation;
  given.role = ReferenceRole::Annotation;
  given.origin_domain = OriginDomain::Test;
  // Passed as a separate argument and read back from the model by reference id, as these semantics
  // are not a field of the reference.
  AnnotationSemantics semantics{AnnotationEvaluation::Deferred, ReferencePhase::LazyAnnotation,
                                ScopeId(6)};
  given.span = SourceRange{10, 13};

  // The same record is added three times. The ids 0, 1 and 2 come from the table length, and only
  // the middle one is given semantics.
  EXPECT_EQ(builder.add_reference(given), ReferenceId(0));
  EXPECT_EQ(builder.add_reference(given, semantics), ReferenceId(1));
  EXPECT_EQ(builder.add_reference(given), ReferenceId(2));
  const Reference &stored = builder.model().references[ReferenceId(1)];
  EXPECT_EQ(stored.id, ReferenceId(1));
  EXPECT_EQ(stored.module, kModule2);
  EXPECT_EQ(stored.source_scope, ScopeId(3));
  // Only the source scope was set. The context is derived from it with the same number, in line
  // with add_scope making both with one id.
  EXPECT_EQ(stored.source_context(), ContextId(3));
  EXPECT_EQ(builder.name(stored.source_spelling), "__x");
  EXPECT_EQ(builder.name(stored.semantic_name), "_C__x");
  ASSERT_EQ(stored.lexical_target.kind(), ResolutionKind::Ambiguous);
  EXPECT_EQ(std::vector<SymbolId>(stored.lexical_target.symbols().begin(),
                                  stored.lexical_target.symbols().end()),
            (std::vector<SymbolId>{SymbolId(5), SymbolId(2)}));
  EXPECT_EQ(stored.lookup.class_symbol(), SymbolId(5));
  EXPECT_EQ(stored.lookup.global_symbol(), SymbolId(2));
  EXPECT_EQ(stored.binding_state, given.binding_state);
  EXPECT_EQ(stored.phase, ReferencePhase::LazyAnnotation);
  EXPECT_EQ(stored.role, ReferenceRole::Annotation);
  EXPECT_EQ(stored.origin_domain, OriginDomain::Test);
  // Only the reference given semantics has them, whichever references stand around it.
  EXPECT_FALSE(builder.model().annotation_semantics(ReferenceId(0)));
  EXPECT_EQ(builder.model().annotation_semantics(ReferenceId(1)), semantics);
  EXPECT_FALSE(builder.model().annotation_semantics(ReferenceId(2)));
  // Reference 3 does not exist. The query answers that there are no semantics, whereas
  // reference_mut treats an unknown id as an internal error.
  EXPECT_FALSE(builder.model().annotation_semantics(ReferenceId(3)));
  EXPECT_EQ(stored.span, (SourceRange{10, 13}));

  // The flow analysis later replaces the state; the earlier result is gone.
  BindingSetId seen = builder.intern_binding_set(bindings({7}));
  // An analyzed state refers to its sets by id, so even a read with no uncertainty needs the empty
  // set interned first.
  FlowUncertaintySetId none = builder.intern_flow_uncertainty_set({});
  builder.reference_mut(ReferenceId(1)).binding_state = ReferenceBindingState::analyzed(
      {ReadReachability::MayExecute, seen, ResidualLookup::None, none});
  const ReferenceBindingState &state = builder.model().references[ReferenceId(1)].binding_state;
  ASSERT_EQ(state.kind(), ReferenceBindingStateKind::Analyzed);
  EXPECT_EQ(state.analyzed_state().bindings, seen);
  EXPECT_EQ(state.analyzed_state().uncertainty, none);
  // Reference 0 was added from the same record, but each stored reference has its own state, so
  // changing reference 1 leaves it alone.
  EXPECT_EQ(builder.model().references[ReferenceId(0)].binding_state.kind(),
            ReferenceBindingStateKind::NotAnalyzed);
}

TEST(SemanticModelBuilderResults, OverloadGroupsAndCandidatesAreAppendedAsGiven) {
  SemanticModelBuilder builder;
  // None of these scopes or definitions exist, and the group is stored all the same: unlike
  // add_definition, this call does not check its ids. The declarations keep the order 2, 1 and are
  // not sorted.
  OverloadGroupId open =
      builder.add_overload_group(ScopeId(0), "f", {DefinitionId(2), DefinitionId(1)}, std::nullopt);
  OverloadGroupId closed =
      builder.add_overload_group(ScopeId(4), "g", {DefinitionId(3)}, DefinitionId(5));
  EXPECT_EQ(open, OverloadGroupId(0));
  EXPECT_EQ(closed, OverloadGroupId(1));
  const OverloadGroup &group = builder.model().overload_groups[open];
  EXPECT_EQ(group.id, open);
  EXPECT_EQ(group.scope, ScopeId(0));
  EXPECT_EQ(builder.name(group.name), "f");
  EXPECT_EQ(group.declarations, (std::vector<DefinitionId>{DefinitionId(2), DefinitionId(1)}));
  // A group without an implementation holds nullopt, so it stays distinct from a group implemented
  // by definition 0.
  EXPECT_FALSE(group.implementation.has_value());
  EXPECT_EQ(builder.model().overload_groups[closed].implementation, DefinitionId(5));

  RemovalRisk risk = RemovalRisk::review(DefinitionEffectSetId(3));
  // The definition, the two references and effect set 3 are not in the tables either. The
  // candidate keeps them as given, so correct ids are the caller's duty.
  InternalCandidateId candidate =
      builder.add_internal_candidate(DefinitionId(1), InternalCandidateRule::UnreferencedClass,
                                     InternalCandidateDisposition::Suppressed,
                                     {InternalCandidateReason::HasSameModuleReferences,
                                      InternalCandidateReason::UnresolvedOrUnsupportedReference},
                                     {ReferenceId(4), ReferenceId(9)}, risk);
  EXPECT_EQ(candidate, InternalCandidateId(0));
  const InternalCandidate &stored = builder.model().internal_candidates[candidate];
  EXPECT_EQ(stored.id, candidate);
  EXPECT_EQ(stored.definition, DefinitionId(1));
  EXPECT_EQ(stored.rule, InternalCandidateRule::UnreferencedClass);
  EXPECT_EQ(stored.disposition, InternalCandidateDisposition::Suppressed);
  EXPECT_EQ(stored.reasons.size(), 2u);
  EXPECT_EQ(stored.inbound_references, (std::vector<ReferenceId>{ReferenceId(4), ReferenceId(9)}));
  EXPECT_EQ(stored.removal_risk, risk);
}

// --- modules and finishing --------------------------------------------------------------------

ModuleRecord module_record(uint32_t id, std::string name) {
  ModuleRecord record;
  record.id = ModuleId(id);
  record.file = FileId(id);
  record.name = std::move(name);
  record.path = "src/" + record.name + ".py";
  record.scope = ScopeId(id);
  record.context = ContextId(id);
  return record;
}

TEST(SemanticModelModules, ModulesKeepTheirDiscoveryIdsAndAreFoundAcrossGaps) {
  SemanticModelBuilder builder;
  // The second discovered module (id 1) failed to load: ids 0 and 2 sit at positions 0 and 1.
  builder.add_module_record(module_record(0, "a"));
  builder.add_module_record(module_record(2, "c"));
  builder.add_module_record(module_record(5, "f"));
  // Finishing takes the builder by move and yields the model, so all records have to be added
  // before this point.
  SemanticModel model = finish_semantic_model(std::move(builder));

  ASSERT_EQ(model.modules.size(), 3u);
  // Position and id part ways after the gap: position 1 holds module 2. at_position takes the
  // first, find the second.
  EXPECT_EQ(model.modules.at_position(1).id, ModuleId(2));
  struct Case {
    uint32_t id;
    const char *name; // null: no such module
  };
  // Covers ids in the gaps, 1 and 3, the first id past the last module, 6, and the largest id.
  // Each must give null and not the record at a nearby position.
  const Case cases[] = {{0, "a"},     {1, nullptr},         {2, "c"}, {3, nullptr}, {5, "f"},
                        {6, nullptr}, {UINT32_MAX, nullptr}};
  for (const Case &c : cases) {
    const ModuleRecord *found = model.modules.find(ModuleId(c.id));
    if (c.name == nullptr) {
      EXPECT_EQ(found, nullptr) << "module " << c.id;
    } else {
      // Stops the test on null, as the next lines read through the pointer.
      ASSERT_NE(found, nullptr) << "module " << c.id;
      EXPECT_EQ(found->name, c.name);
      EXPECT_EQ(found->id, ModuleId(c.id));
    }
  }
}

TEST(SemanticModelModules, ModulesAddedOutOfOrderAreStillFoundById) {
  // The table is filled directly, with ids 3, 1, 3, so a search that relies on ascending ids would
  // miss or mix up records.
  ModuleTable table;
  table.push_back(module_record(3, "d"));
  table.push_back(module_record(1, "b"));
  table.push_back(module_record(3, "d-again")); // a repeated id: the first record wins
  ASSERT_NE(table.find(ModuleId(1)), nullptr);
  EXPECT_EQ(table.find(ModuleId(1))->name, "b");
  EXPECT_EQ(table.find(ModuleId(3))->name, "d");
  EXPECT_EQ(table.find(ModuleId(0)), nullptr);
  // The repeated record is hidden from find but is still stored, so the size counts records and
  // not distinct ids.
  EXPECT_EQ(table.size(), 3u);
}

TEST(SemanticModelFinish, TablesAndNamesSurviveTheBuilder) {
  // Declared outside the block so that the checks run after the builder has been destroyed. A name
  // that still pointed into the builder would fail here.
  SemanticModel model;
  std::vector<std::string> texts;
  {
    SemanticModelBuilder builder;
    ScopeId scope = add_module_scope(builder, kModule0, "m").scope;
    // Enough names, some long, to fill several storage chunks.
    for (int i = 0; i < 5000; ++i) {
      // Every 97th name, starting with 0, gets 20000 letters and the others 30, so 52 long names
      // lie among short ones and together exceed a million bytes. The number in each name keeps
      // them distinct, so symbol i has id i.
      std::string name = "name_" + std::to_string(i) + std::string(i % 97 == 0 ? 20000 : 30, 'z');
      // Keeps a separate copy of the text to compare with, independent of the storage under test.
      texts.push_back(name);
      builder.intern_symbol(kModule0, scope, name);
    }
    builder.intern_binding_set(bindings({2, 1}));
    model = finish_semantic_model(std::move(builder));
  }
  ASSERT_EQ(model.symbols.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(model.name(model.symbols[SymbolId(static_cast<uint32_t>(i))].name), texts[i])
        << "symbol " << i;
  }
  EXPECT_EQ(model.scopes.size(), 1u);
  EXPECT_EQ(values(model.binding_sets[BindingSetId(0)].bindings), (std::vector<uint32_t>{1, 2}));

  // A copy of the model carries its own names with the same ids.
  SemanticModel copy = model;
  // Overwriting the source drops its name storage. The copy can pass the checks below only if it
  // holds the texts itself.
  model = SemanticModel();
  EXPECT_EQ(copy.name(copy.symbols[SymbolId(4999)].name), texts[4999]);
  // Text 97 is one of the long names. Finding it by content in the copy must give the same name id
  // that its symbol stores.
  EXPECT_EQ(copy.names.find(texts[97]), copy.symbols[SymbolId(97)].name);
}

// --- removal risk summaries -------------------------------------------------------------------

TEST(RemovalRiskSummary, ReviewCopiesTheGivenEffectsAndTheOthersCarryNone) {
  using E = DefinitionEffect;
  const std::vector<E> given = {E::DecoratorApplication, E::ClassBodyExecution};
  // Class body execution has the higher code, so this list is out of code order and would come
  // back changed if the summary sorted it.
  const std::vector<E> reversed = {E::ClassBodyExecution, E::DecoratorApplication};
  // The effects are passed beside the risk because a risk holds only a set id, and resolving that
  // id is left to the caller.
  struct Case {
    RemovalRisk risk;
    std::vector<E> effects;
    RemovalRiskSummary expected;
  };
  // The unknown and no-effects cases are given a non-empty list on purpose of the check: their
  // summary must drop it, while a review with an empty list stays a review.
  const Case cases[] = {
      {RemovalRisk::review(DefinitionEffectSetId(9)), given, {RemovalRiskKind::Review, given}},
      // The given order is kept, not sorted; the set id inside the risk is not looked at.
      {RemovalRisk::review(DefinitionEffectSetId(0)),
       reversed,
       {RemovalRiskKind::Review, reversed}},
      {RemovalRisk::review(DefinitionEffectSetId(0)), {}, {RemovalRiskKind::Review, {}}},
      {RemovalRisk::unknown(), given, {RemovalRiskKind::Unknown, {}}},
      {RemovalRisk::no_known_definition_effects(),
       given,
       {RemovalRiskKind::NoKnownDefinitionEffects, {}}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(summarize_removal_risk(c.risk, c.effects), c.expected)
        << enum_json(c.risk.kind()) << " with " << c.effects.size() << " effects";
  }
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

TEST(SemanticModelBuilderTest, ModuleTableRangesCoverEachModulesRecords) {
  SemanticModelBuilder builder;
  for (uint32_t module : {0u, 2u}) {
    // The begin and end calls bracket all records of one module. What is added between them forms
    // one unbroken stretch in each table, which is what a begin and end index can describe.
    builder.begin_module_records(ModuleId(module));
    ScopeAndContext top = builder.add_scope({.name = "m", .module = ModuleId(module)});
    SymbolId x = builder.intern_symbol(ModuleId(module), top.scope, "x");
    builder.add_binding({}, {}, ModuleId(module), x, BindingKind::Assignment);
    builder.end_module_records(ModuleId(module));
  }
  ASSERT_EQ(builder.module_table_ranges().size(), 2u);
  // Looked up by module id: module 2 is the second entry, so its position is 1.
  const ModuleTableRanges *second = builder.find_module_table_ranges(ModuleId(2));
  ASSERT_NE(second, nullptr);
  // Ranges are half-open. Module 0 added one scope and one binding at index 0, so module 2 has 1
  // to 2 in both tables.
  EXPECT_EQ(second->scopes.begin, 1u);
  EXPECT_EQ(second->scopes.end, 2u);
  EXPECT_EQ(second->bindings.begin, 1u);
  EXPECT_EQ(second->bindings.end, 2u);
  // A module without references still has a range, with begin equal to end, so a loop over it runs
  // zero times.
  EXPECT_EQ(second->references.begin, second->references.end);
  // No records were begun for module 1, and the answer is null and not an empty range, so a caller
  // has to check before reading.
  EXPECT_EQ(builder.find_module_table_ranges(ModuleId(1)), nullptr);
}

} // namespace
} // namespace tarvex
