// Function and class definitions and what is known about them after the whole project is
// inventoried: their definition-time effects, removal risk, overload groups and the module-local
// verdict on whether they are referenced.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tarvex_core/origin.h"
#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/id_list.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/semantic/text_pool.h"
#include "tarvex_core/source_range.h"

namespace tarvex {

enum class DefinitionKind : uint8_t { Function, Class };

TARVEX_ENUM_TEXTS(DefinitionKind, Class, {"function", "Function"}, {"class", "Class"});

enum class DefinitionRole : uint8_t { Normal, OverloadDeclaration, OverloadImplementation };

TARVEX_ENUM_TEXTS(DefinitionRole, OverloadImplementation, {"normal", "Normal"},
                  {"overload_declaration", "OverloadDeclaration"},
                  {"overload_implementation", "OverloadImplementation"});

// What evaluating a definition does at definition time, besides binding its name.
enum class DefinitionEffect : uint8_t {
  DecoratorApplication,
  DefaultExpressionEvaluation,
  EagerAnnotationEvaluation,
  ClassBaseEvaluation,
  ClassKeywordEvaluation,
  MetaclassEvaluation,
  ClassBodyExecution,
  LazyAnnotationIntrospectionRisk,
};

TARVEX_ENUM_TEXTS(DefinitionEffect, LazyAnnotationIntrospectionRisk,
                  {"decorator_application", "DecoratorApplication"},
                  {"default_expression_evaluation", "DefaultExpressionEvaluation"},
                  {"eager_annotation_evaluation", "EagerAnnotationEvaluation"},
                  {"class_base_evaluation", "ClassBaseEvaluation"},
                  {"class_keyword_evaluation", "ClassKeywordEvaluation"},
                  {"metaclass_evaluation", "MetaclassEvaluation"},
                  {"class_body_execution", "ClassBodyExecution"},
                  {"lazy_annotation_introspection_risk", "LazyAnnotationIntrospectionRisk"});

// An interned set of effects: ascending by code, no repeats; equal lists share one set.
struct DefinitionEffectSet {
  DefinitionEffectSetId id;
  std::vector<DefinitionEffect> effects;
};

// The variant tag of RemovalRisk and RemovalRiskSummary ("risk" in JSON).
enum class RemovalRiskKind : uint8_t { NoKnownDefinitionEffects, Review, Unknown };

TARVEX_ENUM_TEXTS(RemovalRiskKind, Unknown,
                  {"no_known_definition_effects", "NoKnownDefinitionEffects"}, {"review", "Review"},
                  {"unknown", "Unknown"});

// What removing a definition may change at definition time. Review names the effect set that
// calls for review.
class RemovalRisk {
public:
  constexpr RemovalRisk() = default;

  static constexpr RemovalRisk no_known_definition_effects() { return RemovalRisk(); }
  static constexpr RemovalRisk review(DefinitionEffectSetId effects) {
    return RemovalRisk(RemovalRiskKind::Review, effects);
  }
  static constexpr RemovalRisk unknown() {
    return RemovalRisk(RemovalRiskKind::Unknown, DefinitionEffectSetId());
  }

  constexpr RemovalRiskKind kind() const { return kind_; }
  // The effect set of a review risk.
  constexpr DefinitionEffectSetId effects() const {
    assert(kind_ == RemovalRiskKind::Review);
    return effects_;
  }

  friend constexpr bool operator==(const RemovalRisk &, const RemovalRisk &) = default;

private:
  constexpr RemovalRisk(RemovalRiskKind kind, DefinitionEffectSetId effects)
      : effects_(effects), kind_(kind) {}

  DefinitionEffectSetId effects_; // zero unless kind_ is Review
  // Last, leaving the tail to the one-byte fields of the definition or candidate that holds it.
  RemovalRiskKind kind_ = RemovalRiskKind::NoKnownDefinitionEffects;
};

// The form in which findings and candidates carry a removal risk: review lists the effects
// themselves instead of a set id.
struct RemovalRiskSummary {
  RemovalRiskKind kind = RemovalRiskKind::NoKnownDefinitionEffects;
  std::vector<DefinitionEffect> effects; // review only, in the order given

  friend bool operator==(const RemovalRiskSummary &, const RemovalRiskSummary &) = default;
};

// The summary of a risk, given the effects of the risk's set (the set id inside the risk is not
// looked at). Only review keeps the effects, as a copy in the given order.
RemovalRiskSummary summarize_removal_risk(const RemovalRisk &risk,
                                          std::span<const DefinitionEffect> effects);

// The same conversion under the name the reachability and findings code use for it.
inline RemovalRiskSummary removal_risk_summary(const RemovalRisk &risk,
                                               std::span<const DefinitionEffect> effects) {
  return summarize_removal_risk(risk, effects);
}

struct Definition {
  DefinitionId id;
  ModuleId module;
  BindingId binding;               // the binding of its name in the enclosing scope
  ScopeId scope;                   // the scope it opens
  NameId name;                     // after private-name mangling
  PooledText qualified_name; // kept in the model's texts, shared with its scope's name
  // From the def, async def or class keyword to the end of the statement; decorators lie before.
  SourceRange range;
  SourceRange name_range;
  OptionalId<OverloadGroupId> overload_group;
  DefinitionEffectSetId definition_effects;
  // The one-byte fields last: the first three in the tail of the risk (hence
  // [[no_unique_address]]), the others in the word after it.
  [[no_unique_address]] RemovalRisk removal_risk;
  DefinitionKind kind = DefinitionKind::Function;
  // May become a finding of its own; overload declarations never are.
  bool reportable = false;
  bool is_async = false;
  DefinitionRole role = DefinitionRole::Normal;
  OriginDomain origin_domain = OriginDomain::Production;

  // The context it opens, the companion of its scope.
  constexpr ContextId context() const { return ContextId(scope.value); }
};
static_assert(sizeof(Definition) == 64, "a project holds a definition per function and class");

// The overload declarations of one name in one scope, with the definition that implements them.
struct OverloadGroup {
  OverloadGroupId id;
  ScopeId scope; // where the overloaded name is bound
  NameId name;
  std::vector<DefinitionId> declarations; // in definition order
  OptionalId<DefinitionId> implementation;
};

enum class InternalCandidateRule : uint8_t { UnreferencedFunction, UnreferencedClass };

TARVEX_ENUM_TEXTS(InternalCandidateRule, UnreferencedClass,
                  {"unreferenced_function", "UnreferencedFunction"},
                  {"unreferenced_class", "UnreferencedClass"});

// The rule that would report a definition of that kind.
constexpr InternalCandidateRule internal_candidate_rule_for(DefinitionKind kind) {
  return kind == DefinitionKind::Function ? InternalCandidateRule::UnreferencedFunction
                                          : InternalCandidateRule::UnreferencedClass;
}

enum class InternalCandidateDisposition : uint8_t { Candidate, Suppressed };

TARVEX_ENUM_TEXTS(InternalCandidateDisposition, Suppressed, {"candidate", "Candidate"},
                  {"suppressed", "Suppressed"});

enum class InternalCandidateReason : uint8_t {
  NoSameModuleReferences,
  HasSameModuleReferences,
  NonReportableDefinition,
  OverloadDeclaration,
  UnresolvedOrUnsupportedReference,
  CrossModuleAnalysisDeferred,
};

TARVEX_ENUM_TEXTS(InternalCandidateReason, CrossModuleAnalysisDeferred,
                  {"no_same_module_references", "NoSameModuleReferences"},
                  {"has_same_module_references", "HasSameModuleReferences"},
                  {"non_reportable_definition", "NonReportableDefinition"},
                  {"overload_declaration", "OverloadDeclaration"},
                  {"unresolved_or_unsupported_reference", "UnresolvedOrUnsupportedReference"},
                  {"cross_module_analysis_deferred", "CrossModuleAnalysisDeferred"});

// The reasons of a verdict, held in the record itself: there are six reasons and a list holds
// each at most once, so it never needs the heap that a vector per definition would take. The
// slots past the last reason hold a value no reason has, which ends the list without a length.
class InternalCandidateReasons {
  static constexpr auto kUnused = static_cast<InternalCandidateReason>(0xff);

public:
  static constexpr size_t kCapacity =
      static_cast<size_t>(InternalCandidateReason::CrossModuleAnalysisDeferred) + 1;

  InternalCandidateReasons() = default;
  InternalCandidateReasons(std::initializer_list<InternalCandidateReason> reasons)
      : InternalCandidateReasons(
            std::span<const InternalCandidateReason>(reasons.begin(), reasons.size())) {}
  InternalCandidateReasons(std::span<const InternalCandidateReason> reasons) {
    assert(reasons.size() <= kCapacity);
    std::copy_n(reasons.begin(), std::min(reasons.size(), kCapacity), items_);
  }
  InternalCandidateReasons(const std::vector<InternalCandidateReason> &reasons)
      : InternalCandidateReasons(std::span<const InternalCandidateReason>(reasons)) {}
  operator std::vector<InternalCandidateReason>() const { return {begin(), end()}; }

  const InternalCandidateReason *data() const { return items_; }
  const InternalCandidateReason *begin() const { return items_; }
  const InternalCandidateReason *end() const { return items_ + size(); }
  size_t size() const { return std::find(items_, items_ + kCapacity, kUnused) - items_; }
  bool empty() const { return items_[0] == kUnused; }

  friend bool operator==(const InternalCandidateReasons &a, const InternalCandidateReasons &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  static_assert(kCapacity == 6, "one slot for each reason");
  InternalCandidateReason items_[kCapacity] = {kUnused, kUnused, kUnused,
                                               kUnused, kUnused, kUnused};
};

// The module-local verdict on one definition.
struct InternalCandidate {
  InternalCandidateId id;
  DefinitionId definition;
  RemovalRisk removal_risk;
  InternalCandidateRule rule = InternalCandidateRule::UnreferencedFunction;
  InternalCandidateDisposition disposition = InternalCandidateDisposition::Candidate;
  InternalCandidateReasons reasons; // ascending by code, no repeats
  // References that may reach the definition's binding, ascending, no repeats.
  IdList<ReferenceId> inbound_references;
};
static_assert(sizeof(InternalCandidate) == 36, "a project holds a candidate per definition");

} // namespace tarvex
