/*
 * Checks that compactly stored semantic records keep their values when copied, moved, reassigned
 * or renumbered. Two dangers run through the tests: a value that owns a list must copy, hand over
 * and release it correctly, and a write to one member must not spill into small fields stored
 * beside it. So the tests set the neighbouring fields first, change the larger member repeatedly,
 * and read the neighbours back. Extreme ids such as 0 and UINT32_MAX are used as payloads, since
 * they would be the first to clash with a reserved value or a tag.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tarvex_core/semantic/definition.h"
#include "tarvex_core/semantic/flow_result.h"
#include "tarvex_core/semantic/reference.h"

namespace tarvex {
namespace {

TEST(ResolutionLayout, EveryKindSurvivesCopyAndMove) {
  // The ids are deliberately out of order, so the comparison with the listed symbols further down
  // also shows that an ambiguous resolution keeps the order it was given.
  std::vector<SymbolId> many = {SymbolId(UINT32_MAX - 1), SymbolId(0), SymbolId(42)};
  std::vector<Resolution> cases = {
      Resolution::resolved(SymbolId(0)),
      Resolution::resolved(SymbolId(UINT32_MAX)),
      Resolution::ambiguous(many),
      Resolution::ambiguous(std::span<const SymbolId>()),
      Resolution::external(),
      Resolution::unresolved(UnresolvedReason::DeferredAnnotation),
  };
  for (const Resolution &given : cases) {
    Resolution copied = given;
    EXPECT_EQ(copied, given);
    Resolution moved = std::move(copied);
    EXPECT_EQ(moved, given);
    // The target starts out owning a list, so each kind in turn is assigned over it; the resolved
    // value assigned last then replaces whichever kind was there, including another list.
    Resolution assigned = Resolution::ambiguous({SymbolId(7)});
    assigned = moved; // frees the list it held
    EXPECT_EQ(assigned, given);
    assigned = Resolution::resolved(SymbolId(9));
    EXPECT_EQ(assigned.symbol(), SymbolId(9));
  }
  // UINT32_MAX is an ordinary payload for a resolved symbol and must not read as a missing one.
  EXPECT_EQ(cases[1].symbol(), SymbolId(UINT32_MAX));
  std::span<const SymbolId> listed = cases[2].symbols();
  EXPECT_EQ(std::vector<SymbolId>(listed.begin(), listed.end()), many);
  EXPECT_TRUE(cases[3].symbols().empty());
  EXPECT_NE(cases[0], cases[1]);
  EXPECT_NE(cases[2], Resolution::ambiguous({SymbolId(0)}));
}

// The one-byte fields of a reference share words with the tails of its resolution and lookup:
// assigning either of those, as renumbering a module part does, must leave them as they were.
TEST(ReferenceLayout, AssigningTheResolutionOrLookupKeepsTheFieldsBesideThem) {
  // These fields are set once, before the loops, and not restored afterwards. Damage done by one
  // assignment would therefore carry on into the later rounds.
  Reference reference;
  reference.phase = ReferencePhase::LazyAnnotation;
  reference.role = ReferenceRole::Metaclass;
  reference.origin_domain = OriginDomain::Test;
  std::vector<NameLookup> lookups = {
      NameLookup::direct(), NameLookup::global_then_builtin(SymbolId(UINT32_MAX - 1)),
      NameLookup::class_local_then_global_then_builtin(SymbolId(5), SymbolId(6))};
  std::vector<Resolution> targets = {
      Resolution::resolved(SymbolId(UINT32_MAX)), Resolution::ambiguous({SymbolId(1), SymbolId(2)}),
      Resolution::unresolved(UnresolvedReason::UnsupportedAnnotation), Resolution::external()};
  // The three lookups and four targets give twelve rounds, and each assigns over the values left
  // by the one before, so changes between kinds with and without a symbol list are covered too.
  for (const NameLookup &lookup : lookups) {
    for (const Resolution &target : targets) {
      reference.lookup = lookup;
      reference.lexical_target = target;
      // The whole record also goes out through a copy and back through a move, which has to carry
      // the small fields along with the larger members.
      Reference copied = reference;
      reference = std::move(copied);
      EXPECT_EQ(reference.lookup, lookup);
      EXPECT_EQ(reference.lexical_target, target);
      EXPECT_EQ(reference.phase, ReferencePhase::LazyAnnotation);
      EXPECT_EQ(reference.role, ReferenceRole::Metaclass);
      EXPECT_EQ(reference.origin_domain, OriginDomain::Test);
    }
  }
}

// Renumbering in place, as placing a module part does, must give what building each value again
// from its renumbered ids gives, and leave the reference's one-byte fields beside them alone.
TEST(ReferenceLayout, RenumberingInPlaceMatchesRebuilding) {
  auto shift = [](SymbolId id) { return SymbolId(id.value + 100); };
  struct Case {
    Resolution given;
    Resolution expected;
  };
  // Each pair holds a value and what it must become when 100 is added to its symbols. The list 5,
  // 2, 9 becomes 105, 102, 109 in the same order, while external and unresolved targets carry no
  // symbol and stay as they are.
  std::vector<Case> targets;
  targets.push_back({Resolution::resolved(SymbolId(3)), Resolution::resolved(SymbolId(103))});
  targets.push_back({Resolution::ambiguous({SymbolId(5), SymbolId(2), SymbolId(9)}),
                     Resolution::ambiguous({SymbolId(105), SymbolId(102), SymbolId(109)})});
  targets.push_back({Resolution::ambiguous(std::span<const SymbolId>()),
                     Resolution::ambiguous(std::span<const SymbolId>())});
  targets.push_back({Resolution::external(), Resolution::external()});
  targets.push_back({Resolution::unresolved(UnresolvedReason::ConflictingDeclaration),
                     Resolution::unresolved(UnresolvedReason::ConflictingDeclaration)});
  std::vector<std::pair<NameLookup, NameLookup>> lookups = {
      {NameLookup::direct(), NameLookup::direct()},
      {NameLookup::global_then_builtin(SymbolId(7)), NameLookup::global_then_builtin(SymbolId(107))},
      {NameLookup::class_local_then_global_then_builtin(SymbolId(1), SymbolId(0)),
       NameLookup::class_local_then_global_then_builtin(SymbolId(101), SymbolId(100))}};
  for (const Case &target : targets) {
    for (const auto &[lookup, moved_lookup] : lookups) {
      Reference reference;
      reference.phase = ReferencePhase::ImportTime;
      reference.role = ReferenceRole::Decorator;
      reference.origin_domain = OriginDomain::Test;
      reference.lexical_target = target.given;
      reference.lookup = lookup;
      // The two calls change the members where they lie inside the reference, so a write wider
      // than the symbol itself would show up in the fields checked below.
      reference.lexical_target.renumber_symbols(shift);
      reference.lookup.renumber_symbols(shift);
      EXPECT_EQ(reference.lexical_target, target.expected);
      EXPECT_EQ(reference.lookup, moved_lookup);
      EXPECT_EQ(reference.phase, ReferencePhase::ImportTime);
      EXPECT_EQ(reference.role, ReferenceRole::Decorator);
      EXPECT_EQ(reference.origin_domain, OriginDomain::Test);
    }
  }

  // One generic callback serves both kinds of set id: decltype rebuilds whichever type was passed
  // in. Binding set 4 becomes 14 and uncertainty set 2 becomes 12.
  auto sets = [](auto id) { return decltype(id)(id.value + 10); };
  AnalyzedBindingState analyzed{.reachability = ReadReachability::Unreachable,
                                .bindings = BindingSetId(4),
                                .residual = ResidualLookup::UnboundLocal,
                                .uncertainty = FlowUncertaintySetId(2)};
  AnalyzedBindingState moved = analyzed;
  moved.bindings = BindingSetId(14);
  moved.uncertainty = FlowUncertaintySetId(12);
  std::vector<std::pair<ReferenceBindingState, ReferenceBindingState>> states = {
      {ReferenceBindingState::analyzed(analyzed), ReferenceBindingState::analyzed(moved)},
      {ReferenceBindingState::not_applicable(), ReferenceBindingState::not_applicable()},
      {ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_annotation()),
       ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_annotation())}};
  // The pair is taken by value, so renumbering changes a copy and leaves the entry in the vector
  // alone.
  for (auto [state, expected] : states) {
    state.renumber_sets(sets);
    EXPECT_EQ(state, expected);
  }
}

// The first one-byte fields of a definition sit in the tail of its removal risk: setting the
// risk, as the definition-effects analysis does for every definition, must leave them alone.
TEST(DefinitionLayout, AssigningTheRemovalRiskKeepsTheFieldsBesideIt) {
  Definition definition;
  definition.kind = DefinitionKind::Class;
  definition.reportable = true;
  definition.is_async = true;
  definition.role = DefinitionRole::OverloadImplementation;
  definition.origin_domain = OriginDomain::Test;
  // The risk with a payload comes first, with the bits of its id all set, so a write that reached
  // past the risk would be likely to show. The two kinds without a payload then replace it.
  for (RemovalRisk risk : {RemovalRisk::review(DefinitionEffectSetId(UINT32_MAX)),
                           RemovalRisk::unknown(), RemovalRisk::no_known_definition_effects()}) {
    definition.removal_risk = risk;
    Definition copied = definition;
    definition = std::move(copied);
    EXPECT_EQ(definition.removal_risk, risk);
    EXPECT_EQ(definition.kind, DefinitionKind::Class);
    EXPECT_TRUE(definition.reportable);
    EXPECT_TRUE(definition.is_async);
    EXPECT_EQ(definition.role, DefinitionRole::OverloadImplementation);
    EXPECT_EQ(definition.origin_domain, OriginDomain::Test);
  }
}

TEST(ReferenceLayout, AnnotationSemanticsReadLikeAnOptional) {
  AnnotationSemantics given{AnnotationEvaluation::Deferred, ReferencePhase::LazyAnnotation,
                            ScopeId(0)};
  // Both start from conversions, one from nullopt and one from a full value, and are then read
  // through the operations std::optional offers.
  OptionalAnnotationSemantics none = std::nullopt;
  OptionalAnnotationSemantics held = given;
  EXPECT_FALSE(none);
  EXPECT_EQ(std::optional<AnnotationSemantics>(none), std::nullopt);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, given);
  EXPECT_EQ(std::optional<AnnotationSemantics>(held), given);
  EXPECT_NE(held, none);
  EXPECT_EQ(OptionalAnnotationSemantics(std::optional<AnnotationSemantics>()), none);
  // Writing through the arrow changes the held value in place, and even the largest id a table can
  // give must not turn it into an empty one.
  held->scope = ScopeId(UINT32_MAX - 1);
  EXPECT_EQ(held->scope, ScopeId(UINT32_MAX - 1));
  EXPECT_TRUE(held.has_value());
}

TEST(FlowFailureReasonLayout, KindAndBudgetShareOneByte) {
  // For each budget, both parts must be readable from the single stored reason, and the reason
  // must come back unchanged after being wrapped in a binding state.
  for (FlowBudget budget : {FlowBudget::BlockCount, FlowBudget::WorklistIterations,
                            FlowBudget::StoredFlowFacts, FlowBudget::BindingSetMemory}) {
    FlowFailureReason reason = FlowFailureReason::resource_budget_exceeded(budget);
    EXPECT_EQ(reason.kind(), FlowFailureReasonKind::ResourceBudgetExceeded);
    EXPECT_EQ(reason.budget(), budget);
    ReferenceBindingState state = ReferenceBindingState::not_analyzed(reason);
    EXPECT_EQ(state.failure_reason(), reason);
  }
  EXPECT_EQ(FlowFailureReason::unsupported_flow().kind(), FlowFailureReasonKind::UnsupportedFlow);
  EXPECT_EQ(FlowFailureReason::unsupported_annotation().kind(),
            FlowFailureReasonKind::UnsupportedAnnotation);
  EXPECT_NE(FlowFailureReason::unsupported_flow(), FlowFailureReason::unsupported_annotation());
  // The kind is the same on both sides here, so equality has to take the budget into account as
  // well.
  EXPECT_NE(FlowFailureReason::resource_budget_exceeded(FlowBudget::BlockCount),
            FlowFailureReason::resource_budget_exceeded(FlowBudget::StoredFlowFacts));
}

TEST(BindingIdListLayout, EveryLengthSurvivesCopyMoveAndChange) {
  for (size_t length : {0, 1, 2, 3, 7}) {
    std::vector<BindingId> given;
    // The second id is UINT32_MAX and the others are three times their index, so a list of three
    // holds 0, UINT32_MAX and 6. From length two on, the list contains the largest value an id can
    // have.
    for (size_t i = 0; i < length; ++i)
      given.push_back(BindingId(static_cast<uint32_t>(i == 1 ? UINT32_MAX : 3 * i)));
    BindingIdList held = given;
    EXPECT_EQ(std::vector<BindingId>(held), given);
    EXPECT_EQ(held.size(), length);
    BindingIdList copied = held;
    BindingIdList moved = std::move(copied);
    EXPECT_EQ(moved, held);
    // A moved-from list must read as empty, not as still holding ids that now belong to the other
    // list.
    EXPECT_TRUE(copied.empty());
    BindingIdList assigned = {BindingId(1), BindingId(2), BindingId(3)};
    assigned = moved; // frees the list it held
    EXPECT_EQ(assigned, held);
    // Going from the assigned list to a single id must leave exactly that one, whatever the
    // earlier length was, including none.
    assigned = BindingIdList{BindingId(9)};
    EXPECT_EQ(std::vector<BindingId>(assigned), std::vector<BindingId>{BindingId(9)});
    // Adding one to UINT32_MAX wraps to 0 in unsigned arithmetic, and the expected value below is
    // computed the same way.
    for (BindingId &binding : moved)
      binding = BindingId(binding.value + 1);
    for (size_t i = 0; i < length; ++i)
      EXPECT_EQ(moved.data()[i], BindingId(given[i].value + 1));
    EXPECT_EQ(std::vector<BindingId>(held), given); // the copy was not changed with it
  }
}

TEST(InternalCandidateReasonsLayout, RoundTripsThroughAVector) {
  using Reason = InternalCandidateReason;
  // The lists run from empty to six reasons, and converting back must give the same reasons in the
  // same order.
  for (const std::vector<Reason> &given :
       {std::vector<Reason>{},
        {Reason::OverloadDeclaration},
        {Reason::NoSameModuleReferences, Reason::CrossModuleAnalysisDeferred},
        {Reason::NoSameModuleReferences, Reason::HasSameModuleReferences,
         Reason::NonReportableDefinition, Reason::OverloadDeclaration,
         Reason::UnresolvedOrUnsupportedReference, Reason::CrossModuleAnalysisDeferred}}) {
    InternalCandidateReasons held = given;
    EXPECT_EQ(std::vector<Reason>(held), given);
    EXPECT_EQ(held.size(), given.size());
    EXPECT_TRUE(held == given);
    // The longest list contains this reason among others, so equality has to compare the whole
    // list and not merely find a match.
    EXPECT_FALSE(held == std::vector<Reason>{Reason::HasSameModuleReferences});
  }
}

} // namespace
} // namespace tarvex
