/*
 * Pins the spelling and numeric order of the semantic model's enumerations, then the equality
 * rules of its variant records. Two template helpers walk an enumeration from code 0 to its count
 * and join the texts, so one string comparison covers spelling, order and number of values
 * together. A third template rebuilds each display word from its JSON text, which ties the two
 * spellings to each other. The remaining tests read texts back, check mappings between
 * enumerations, and compare variants that differ in kind, in payload or in a nested reason. No
 * test depends on another, and nothing is shared between them.
 */
#include "tarvex_core/semantic/semantic_model.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvex {
namespace {

// All texts of an enumeration in code order, joined with spaces.
template <TextEnum E> std::string json_texts() {
  // The walk casts each number below enum_count to E, so it presumes codes that run from 0 without
  // gaps. The separator goes before each text but the first, which leaves no trailing space for
  // the expected strings to carry.
  std::string out;
  for (size_t code = 0; code < enum_count<E>(); ++code) {
    out += (code ? " " : "");
    out += enum_json(static_cast<E>(code));
  }
  return out;
}

// Same walk as json_texts but over enum_display, so position n in both results belongs to the same
// code.
template <TextEnum E> std::string display_words() {
  std::string out;
  for (size_t code = 0; code < enum_count<E>(); ++code) {
    out += (code ? " " : "");
    out += enum_display(static_cast<E>(code));
  }
  return out;
}

// The value texts in code order, as the JSON documents list them; the codes fix set order, so a
// value out of place changes every sorted set that holds it.
TEST(SemanticEnumTexts, JsonTextsInCodeOrder) {
  // A value added, removed or moved changes the joined string, so the expectation must change with
  // the enumeration. Here module is code 0 and annotation is code 5.
  EXPECT_EQ(json_texts<ScopeKind>(), "module function class lambda comprehension annotation");
  // Adjacent literals are joined by the compiler, so the space that ends each piece is the
  // separator between two texts. Dropping it would fuse two words and fail the comparison.
  EXPECT_EQ(json_texts<ContextKind>(), "module_body function_body class_body lambda_body "
                                       "comprehension_body annotation");
  EXPECT_EQ(json_texts<BindingKind>(),
            "parameter function_definition class_definition assignment annotated_assignment "
            "augmented_assignment import import_from type_alias delete for_target with_target "
            "except_target match_capture named_expression type_parameter");
  EXPECT_EQ(json_texts<ImportKind>(), "import import_from");
  EXPECT_EQ(json_texts<DefinitionKind>(), "function class");
  EXPECT_EQ(json_texts<DefinitionRole>(), "normal overload_declaration overload_implementation");
  // Effect sets are sorted by these codes: decorator_application is 0 and class_body_execution is
  // 6, so a set of both lists the decorator first whichever was given first.
  EXPECT_EQ(json_texts<DefinitionEffect>(),
            "decorator_application default_expression_evaluation eager_annotation_evaluation "
            "class_base_evaluation class_keyword_evaluation metaclass_evaluation "
            "class_body_execution lazy_annotation_introspection_risk");
  EXPECT_EQ(json_texts<RemovalRiskKind>(), "no_known_definition_effects review unknown");
  EXPECT_EQ(json_texts<InternalCandidateRule>(), "unreferenced_function unreferenced_class");
  EXPECT_EQ(json_texts<InternalCandidateDisposition>(), "candidate suppressed");
  EXPECT_EQ(json_texts<InternalCandidateReason>(),
            "no_same_module_references has_same_module_references non_reportable_definition "
            "overload_declaration unresolved_or_unsupported_reference "
            "cross_module_analysis_deferred");
  EXPECT_EQ(json_texts<ReferencePhase>(), "definition_time body_runtime type_only "
                                          "lazy_annotation import_time export_surface root");
  EXPECT_EQ(json_texts<ReferenceRole>(),
            "value call import module_attribute export decorator default_value annotation "
            "base_class class_keyword metaclass comprehension_iterable configured_root");
  // A text is unique only within its enumeration: unsupported_annotation also occurs in
  // FlowUncertainty and FlowFailureReasonKind. Reading a text back therefore needs the enumeration
  // type as well.
  EXPECT_EQ(json_texts<UnresolvedReason>(),
            "unsupported_syntax invalid_global_declaration invalid_nonlocal_declaration "
            "missing_nonlocal_binding conflicting_declaration deferred_annotation "
            "unsupported_annotation");
  EXPECT_EQ(json_texts<ResolutionKind>(), "resolved ambiguous external unresolved");
  EXPECT_EQ(json_texts<NameLookupKind>(),
            "direct global_then_builtin class_local_then_global_then_builtin");
  EXPECT_EQ(json_texts<AnnotationEvaluation>(), "eager stringified deferred never_evaluated");
  EXPECT_EQ(json_texts<ReferenceBindingStateKind>(), "not_applicable analyzed not_analyzed");
  EXPECT_EQ(json_texts<ReadReachability>(), "may_execute unreachable");
  EXPECT_EQ(json_texts<ResidualLookup>(), "none unbound_local runtime_global_then_builtin "
                                          "runtime_free_variable builtin_or_name_error");
  // suspension_point is code 3 and unsupported_annotation code 7, which is the order a sorted
  // uncertainty set holding both must show.
  EXPECT_EQ(json_texts<FlowUncertainty>(),
            "opaque_call_may_mutate_global opaque_call_may_mutate_closure "
            "dynamic_namespace_mutation suspension_point complex_exception_flow "
            "failed_partial_match unsupported_flow unsupported_annotation");
  EXPECT_EQ(json_texts<FlowBudget>(),
            "block_count worklist_iterations stored_flow_facts binding_set_memory");
  EXPECT_EQ(json_texts<FlowFailureReasonKind>(),
            "resource_budget_exceeded unsupported_annotation unsupported_flow");
  EXPECT_EQ(json_texts<ContextFlowStatusKind>(), "complete unsupported");
}

// The display words that finding texts and identities use.
TEST(SemanticEnumTexts, DisplayWords) {
  EXPECT_EQ(display_words<BindingKind>(),
            "Parameter FunctionDefinition ClassDefinition Assignment AnnotatedAssignment "
            "AugmentedAssignment Import ImportFrom TypeAlias Delete ForTarget WithTarget "
            "ExceptTarget MatchCapture NamedExpression TypeParameter");
  EXPECT_EQ(display_words<DefinitionKind>(), "Function Class");
  EXPECT_EQ(display_words<ImportKind>(), "Import ImportFrom");
}

// Every display word is its text in CamelCase.
template <TextEnum E> void expect_camel_case_display() {
  for (size_t code = 0; code < enum_count<E>(); ++code) {
    // Starting with upper set capitalises the first letter. An underscore is dropped and sets the
    // flag again, so import_from becomes ImportFrom.
    std::string camel;
    bool upper = true;
    for (char c : enum_json(static_cast<E>(code))) {
      if (c == '_') {
        upper = true;
      } else {
        // The offset from a to A is right only for lowercase ASCII letters. A digit in a text
        // would be shifted to another character here and the comparison would fail.
        camel += upper ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
      }
    }
    EXPECT_EQ(enum_display(static_cast<E>(code)), camel);
  }
}

TEST(SemanticEnumTexts, DisplayWordsAreTheTextsInCamelCase) {
  // A template cannot enumerate types, so each enumeration needs its own call. The list matches
  // JsonTextsInCodeOrder type for type; a new enumeration has to be entered in both.
  expect_camel_case_display<ScopeKind>();
  expect_camel_case_display<ContextKind>();
  expect_camel_case_display<BindingKind>();
  expect_camel_case_display<ImportKind>();
  expect_camel_case_display<DefinitionKind>();
  expect_camel_case_display<DefinitionRole>();
  expect_camel_case_display<DefinitionEffect>();
  expect_camel_case_display<RemovalRiskKind>();
  expect_camel_case_display<InternalCandidateRule>();
  expect_camel_case_display<InternalCandidateDisposition>();
  expect_camel_case_display<InternalCandidateReason>();
  expect_camel_case_display<ReferencePhase>();
  expect_camel_case_display<ReferenceRole>();
  expect_camel_case_display<UnresolvedReason>();
  expect_camel_case_display<ResolutionKind>();
  expect_camel_case_display<NameLookupKind>();
  expect_camel_case_display<AnnotationEvaluation>();
  expect_camel_case_display<ReferenceBindingStateKind>();
  expect_camel_case_display<ReadReachability>();
  expect_camel_case_display<ResidualLookup>();
  expect_camel_case_display<FlowUncertainty>();
  expect_camel_case_display<FlowBudget>();
  expect_camel_case_display<FlowFailureReasonKind>();
  expect_camel_case_display<ContextFlowStatusKind>();
}

TEST(SemanticEnumTexts, TextsReadBack) {
  EXPECT_EQ(enum_from_json<BindingKind>("import_from"), BindingKind::ImportFrom);
  EXPECT_EQ(enum_from_json<BindingKind>("type_parameter"), BindingKind::TypeParameter);
  // None is a real enumerator, so the result must be an optional that holds it, distinct from the
  // nullopt given for unknown text.
  EXPECT_EQ(enum_from_json<ResidualLookup>("none"), ResidualLookup::None);
  // Only the JSON spelling is accepted. The display word of the same value is refused, and so is
  // empty text, rather than falling back to code 0.
  EXPECT_EQ(enum_from_json<BindingKind>("ImportFrom"), std::nullopt);
  EXPECT_EQ(enum_from_json<BindingKind>(""), std::nullopt);
}

TEST(SemanticEnumTexts, ScopeAndContextKindsCorrespondPositionByPosition) {
  // Both lists hold six values in matching order, for example comprehension and comprehension_body
  // at code 4. Inserting a value into just one of them would shift the pairs after it.
  EXPECT_EQ(context_kind_of(ScopeKind::Module), ContextKind::ModuleBody);
  EXPECT_EQ(context_kind_of(ScopeKind::Comprehension), ContextKind::ComprehensionBody);
  EXPECT_EQ(context_kind_of(ScopeKind::Annotation), ContextKind::Annotation);
  // The rules follow the definition kinds in the same way: function and unreferenced_function are
  // code 0, class and unreferenced_class code 1.
  EXPECT_EQ(internal_candidate_rule_for(DefinitionKind::Class),
            InternalCandidateRule::UnreferencedClass);
  EXPECT_EQ(internal_candidate_rule_for(DefinitionKind::Function),
            InternalCandidateRule::UnreferencedFunction);
}

// The variant records: each variant keeps its own payload and compares by it.
TEST(SemanticVariantRecords, VariantsCompareByKindAndPayload) {
  EXPECT_EQ(Resolution::resolved(SymbolId(3)).symbol(), SymbolId(3));
  EXPECT_NE(Resolution::resolved(SymbolId(3)), Resolution::resolved(SymbolId(4)));
  // External has no symbol, so comparing payloads alone could confuse it with symbol 0. The kind
  // has to take part in equality.
  EXPECT_NE(Resolution::resolved(SymbolId(0)), Resolution::external());
  EXPECT_EQ(Resolution::unresolved(UnresolvedReason::DeferredAnnotation).reason(),
            UnresolvedReason::DeferredAnnotation);
  EXPECT_EQ(Resolution::external().kind(), ResolutionKind::External);
  // An empty candidate list does not change the kind: the result stays ambiguous and does not turn
  // into unresolved.
  EXPECT_EQ(Resolution::ambiguous({}).kind(), ResolutionKind::Ambiguous);
  EXPECT_TRUE(Resolution::ambiguous({}).symbols().empty());
  EXPECT_NE(Resolution::ambiguous({SymbolId(1)}),
            Resolution::ambiguous({SymbolId(1), SymbolId(2)}));
  // Order counts in an ambiguous target, unlike in the builder's interned sets, where 2, 1 and 1,
  // 2 are the same set.
  EXPECT_NE(Resolution::ambiguous({SymbolId(2), SymbolId(1)}),
            Resolution::ambiguous({SymbolId(1), SymbolId(2)}));

  // An ambiguous target owns its list: copies are deep, and a moved-from one is left empty.
  std::vector<SymbolId> listed = {SymbolId(4), SymbolId(9), SymbolId(4)};
  // The repeated 4 and the unsorted order must survive, since the list is stored as given and not
  // normalised like a set.
  Resolution original = Resolution::ambiguous(listed);
  Resolution copy = original;
  Resolution assigned = Resolution::external();
  // Copy assignment over a variant of another kind must replace both the kind and the payload.
  assigned = copy;
  EXPECT_EQ(copy, original);
  EXPECT_EQ(assigned, original);
  // The list has three items, so different addresses show separate storage; equal contents alone
  // would also hold for a shared list.
  EXPECT_NE(copy.symbols().data(), original.symbols().data());
  Resolution moved = std::move(original);
  EXPECT_EQ(std::vector<SymbolId>(moved.symbols().begin(), moved.symbols().end()), listed);
  EXPECT_TRUE(original.symbols().empty()); // NOLINT(bugprone-use-after-move)
  // Assigning over a variant that owns a list must switch it to the single symbol payload.
  moved = Resolution::resolved(SymbolId(7));
  EXPECT_EQ(moved.symbol(), SymbolId(7));

  EXPECT_EQ(NameLookup().kind(), NameLookupKind::Direct);
  EXPECT_EQ(NameLookup::global_then_builtin(SymbolId(8)).global_symbol(), SymbolId(8));
  // Both lookups share global symbol 8. They differ in kind and in the class symbol, whose id 0
  // must not read as absent.
  EXPECT_NE(NameLookup::global_then_builtin(SymbolId(8)),
            NameLookup::class_local_then_global_then_builtin(SymbolId(0), SymbolId(8)));

  EXPECT_EQ(ReferenceBindingState().kind(), ReferenceBindingStateKind::NotApplicable);
  // The outer kind is the same on both sides, so equality has to reach into the nested failure
  // reason.
  EXPECT_NE(ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_annotation()),
            ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_flow()));
  AnalyzedBindingState seen{ReadReachability::Unreachable, BindingSetId(1),
                            ResidualLookup::UnboundLocal, FlowUncertaintySetId(2)};
  EXPECT_EQ(ReferenceBindingState::analyzed(seen), ReferenceBindingState::analyzed(seen));
  AnalyzedBindingState other = seen;
  // A change in one field, with reachability, binding set and uncertainty set left alike, is
  // enough to make two analyzed states unequal.
  other.residual = ResidualLookup::None;
  EXPECT_NE(ReferenceBindingState::analyzed(seen), ReferenceBindingState::analyzed(other));

  EXPECT_EQ(FlowFailureReason::resource_budget_exceeded(FlowBudget::WorklistIterations).budget(),
            FlowBudget::WorklistIterations);
  EXPECT_NE(FlowFailureReason::resource_budget_exceeded(FlowBudget::WorklistIterations),
            FlowFailureReason::resource_budget_exceeded(FlowBudget::BlockCount));
  EXPECT_NE(ContextFlowStatus::complete(),
            ContextFlowStatus::unsupported(FlowFailureReason::unsupported_flow()));

  EXPECT_EQ(RemovalRisk().kind(), RemovalRiskKind::NoKnownDefinitionEffects);
  // Risks are compared by the effect set's id. No table is at hand here, so the contents of sets 1
  // and 2 play no part.
  EXPECT_NE(RemovalRisk::review(DefinitionEffectSetId(1)),
            RemovalRisk::review(DefinitionEffectSetId(2)));
}

} // namespace
} // namespace tarvex
