// The records in which the findings stage reports its results: the rule table, the subject a
// finding is about, and the finding with everything nested in it. Plain values: every field is
// owned by its record and references into the semantic model are ids.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tarvex_core/confidence.h"
#include "tarvex_core/origin.h"
#include "tarvex_core/semantic/binding.h"
#include "tarvex_core/semantic/definition.h"
#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_core/semantic/scope.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/source_range.h"
#include "tarvex_python/findings/inline_text.h"
#include "tarvex_python/findings/shared_values.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/modules/export_kind.h"

namespace tarvex {

// The kind of claim a finding makes. No display names: texts write the snake_case form.
enum class FindingType : uint8_t {
  Unreferenced,
  RootUnreachable,
  UnusedImport,
  UnusedLocalBinding,
  UnreachableStatement,
  UnusedPrivateMethod,
};

TARVEX_ENUM_TEXTS(FindingType, UnusedPrivateMethod, {"unreferenced", "unreferenced"},
                  {"root_unreachable", "root_unreachable"}, {"unused_import", "unused_import"},
                  {"unused_local_binding", "unused_local_binding"},
                  {"unreachable_statement", "unreachable_statement"},
                  {"unused_private_method", "unused_private_method"});

// The eight rules. For the four definition rules the code is 2 x finding type + definition kind,
// which names the rule of a losing rule alternative.
enum class Rule : uint8_t {
  UnreferencedFunction,
  UnreferencedClass,
  UnreachableFunction,
  UnreachableClass,
  UnusedImport,
  UnusedLocalBinding,
  UnreachableCode,
  UnusedPrivateMethod,
};

struct RuleRow {
  std::string_view code; // always 7 characters; what identities begin with
  std::string_view name;
  FindingType finding_type;
};

inline constexpr RuleRow kRules[] = {
    {"TRVX001", "unreferenced-function", FindingType::Unreferenced},
    {"TRVX002", "unreferenced-class", FindingType::Unreferenced},
    {"TRVX003", "unreachable-function", FindingType::RootUnreachable},
    {"TRVX004", "unreachable-class", FindingType::RootUnreachable},
    {"TRVX005", "unused-import", FindingType::UnusedImport},
    {"TRVX006", "unused-local-binding", FindingType::UnusedLocalBinding},
    {"TRVX007", "unreachable-code", FindingType::UnreachableStatement},
    {"TRVX008", "unused-private-method", FindingType::UnusedPrivateMethod},
};

static_assert(std::size(kRules) == static_cast<size_t>(Rule::UnusedPrivateMethod) + 1,
              "one row per rule");

constexpr const RuleRow &rule_row(Rule rule) { return kRules[static_cast<size_t>(rule)]; }
constexpr std::string_view rule_code(Rule rule) { return rule_row(rule).code; }
constexpr std::string_view rule_name(Rule rule) { return rule_row(rule).name; }

// The definition rule of a finding type (Unreferenced or RootUnreachable) and definition kind.
constexpr Rule definition_rule(FindingType type, DefinitionKind kind) {
  return static_cast<Rule>(2 * static_cast<uint8_t>(type) + static_cast<uint8_t>(kind));
}

enum class FindingStatus : uint8_t { Reported, Suppressed };

TARVEX_ENUM_TEXTS(FindingStatus, Suppressed, {"reported", "Reported"},
                  {"suppressed", "Suppressed"});

// Its code equals the code of the finding type it stands for.
enum class SecondaryCondition : uint8_t { AlsoUnreferenced, AlsoRootUnreachable };

TARVEX_ENUM_TEXTS(SecondaryCondition, AlsoRootUnreachable,
                  {"also_unreferenced", "AlsoUnreferenced"},
                  {"also_root_unreachable", "AlsoRootUnreachable"});

enum class BlockerKind : uint8_t {
  AnalysisUncertainty,
  PartialProjectAnalysis,
  PublicSurfacePolicy,
  RemovalRisk,
  RootCoverage,
};

TARVEX_ENUM_TEXTS(BlockerKind, RootCoverage, {"analysis_uncertainty", "AnalysisUncertainty"},
                  {"partial_project_analysis", "PartialProjectAnalysis"},
                  {"public_surface_policy", "PublicSurfacePolicy"}, {"removal_risk", "RemovalRisk"},
                  {"root_coverage", "RootCoverage"});

enum class SuppressionKind : uint8_t {
  NonPrimaryRuleAlternative,
  CandidateConstructionInvalidated,
  UnsupportedFlow,
  UnboundedDynamicBehavior,
};

TARVEX_ENUM_TEXTS(SuppressionKind, UnboundedDynamicBehavior,
                  {"non_primary_rule_alternative", "NonPrimaryRuleAlternative"},
                  {"candidate_construction_invalidated", "CandidateConstructionInvalidated"},
                  {"unsupported_flow", "UnsupportedFlow"},
                  {"unbounded_dynamic_behavior", "UnboundedDynamicBehavior"});

enum class ReachabilityStatus : uint8_t { NotComputed, NoRuntimePath, NotApplicable };

TARVEX_ENUM_TEXTS(ReachabilityStatus, NotApplicable, {"not_computed", "not_computed"},
                  {"no_runtime_path", "no_runtime_path"}, {"not_applicable", "not_applicable"});

enum class Exposure : uint8_t {
  Exported,
  ModuleProtocolHook,
  SpecialDunder,
  Private,
  Public,
  Local,
  Import,
  Statement,
  NotApplicable,
};

TARVEX_ENUM_TEXTS(Exposure, NotApplicable, {"exported", "Exported"},
                  {"module_protocol_hook", "ModuleProtocolHook"},
                  {"special_dunder", "SpecialDunder"}, {"private", "Private"}, {"public", "Public"},
                  {"local", "Local"}, {"import", "Import"}, {"statement", "Statement"},
                  {"not_applicable", "NotApplicable"});

enum class InboundReferenceKind : uint8_t { SameModule, Import, ModuleAttribute, Export };

TARVEX_ENUM_TEXTS(InboundReferenceKind, Export, {"same_module", "same_module"},
                  {"import", "import"}, {"module_attribute", "module_attribute"},
                  {"export", "export"});

enum class AffectedRegionKind : uint8_t {
  Definition,
  ExecutionContext,
  ModuleNamespace,
  ExportSurface,
  ObjectValue,
  Project,
};

TARVEX_ENUM_TEXTS(AffectedRegionKind, Project, {"definition", "definition"},
                  {"execution_context", "execution_context"},
                  {"module_namespace", "module_namespace"}, {"export_surface", "export_surface"},
                  {"object_value", "object_value"}, {"project", "project"});

enum class UncertaintyEffect : uint8_t {
  MayReadAnyAttribute,
  MayMutateNamespace,
  MayIntroduceReference,
  MayInvokeCallable,
  MayAlterExports,
  MayAlterRoots,
  MayEvaluateAnnotations,
};

TARVEX_ENUM_TEXTS(UncertaintyEffect, MayEvaluateAnnotations,
                  {"may_read_any_attribute", "may_read_any_attribute"},
                  {"may_mutate_namespace", "may_mutate_namespace"},
                  {"may_introduce_reference", "may_introduce_reference"},
                  {"may_invoke_callable", "may_invoke_callable"},
                  {"may_alter_exports", "may_alter_exports"},
                  {"may_alter_roots", "may_alter_roots"},
                  {"may_evaluate_annotations", "may_evaluate_annotations"});

enum class EvidenceKind : uint8_t {
  NoInboundReferences,
  InboundReferenceSummary,
  ExportStatus,
  ModePolicy,
  RootCoverage,
  ReachabilitySummary,
  DeadClusterMembership,
  OriginSummary,
  DefinitionEffect,
  RemovalRisk,
  ProjectCompleteness,
  ConfidenceBlocker,
  Uncertainty,
  SecondaryCondition,
  BindingUsedness,
  StatementReachability,
  SubjectPolicy,
};

TARVEX_ENUM_TEXTS(EvidenceKind, SubjectPolicy, {"no_inbound_references", "NoInboundReferences"},
                  {"inbound_reference_summary", "InboundReferenceSummary"},
                  {"export_status", "ExportStatus"}, {"mode_policy", "ModePolicy"},
                  {"root_coverage", "RootCoverage"},
                  {"reachability_summary", "ReachabilitySummary"},
                  {"dead_cluster_membership", "DeadClusterMembership"},
                  {"origin_summary", "OriginSummary"}, {"definition_effect", "DefinitionEffect"},
                  {"removal_risk", "RemovalRisk"}, {"project_completeness", "ProjectCompleteness"},
                  {"confidence_blocker", "ConfidenceBlocker"}, {"uncertainty", "Uncertainty"},
                  {"secondary_condition", "SecondaryCondition"},
                  {"binding_usedness", "BindingUsedness"},
                  {"statement_reachability", "StatementReachability"},
                  {"subject_policy", "SubjectPolicy"});

enum class UncertaintyKind : uint8_t {
  DynamicClassConstruction,
  DynamicExport,
  DynamicImport,
  DynamicModuleAttribute,
  ExternalImport,
  ImportResolution,
  ModuleGetattr,
  NamespaceOrder,
  PartialInitialization,
  PublicSurfacePolicy,
  RemovalRisk,
  UnsupportedExport,
  UnsupportedNamespace,
  DynamicAttributeRead,
  DynamicExecution,
  NamespaceMutation,
  RuntimeAnnotationIntrospection,
};

TARVEX_ENUM_TEXTS(UncertaintyKind, RuntimeAnnotationIntrospection,
                  {"dynamic_class_construction", "dynamic_class_construction"},
                  {"dynamic_export", "dynamic_export"}, {"dynamic_import", "dynamic_import"},
                  {"dynamic_module_attribute", "dynamic_module_attribute"},
                  {"external_import", "external_import"},
                  {"import_resolution", "import_resolution"}, {"module_getattr", "module_getattr"},
                  {"namespace_order", "namespace_order"},
                  {"partial_initialization", "partial_initialization"},
                  {"public_surface_policy", "public_surface_policy"},
                  {"removal_risk", "removal_risk"}, {"unsupported_export", "unsupported_export"},
                  {"unsupported_namespace", "unsupported_namespace"},
                  {"dynamic_attribute_read", "dynamic_attribute_read"},
                  {"dynamic_execution", "dynamic_execution"},
                  {"namespace_mutation", "namespace_mutation"},
                  {"runtime_annotation_introspection", "runtime_annotation_introspection"});

// The identity of a finding, candidate or subject: the 34 characters of an identity fit in the
// record, an identity with a repeat suffix goes to the heap. Its 35 bytes leave the rest of the
// word to the record's one-byte fields.
using IdentityText = InlineText<34>;

// A name in a subject: most names are short enough to stand in the 16 bytes a view would take.
using NameText = InlineText<15>;
// A name in a binding or import subject, in 13 bytes: two of them leave those subjects within
// the 72 bytes of a definition's, which sizes the subject of every finding.
using ShortNameText = InlineText<12>;

// The definition a finding is about. Lines and columns here and in every subject count from 1;
// a column counts bytes of the decoded source.
struct DefinitionRef {
  DefinitionId def_id;
  DefinitionKind kind = DefinitionKind::Function;
  NameText name;
  NameText qualified_name;
  SharedText module; // dotted name, or "<module:{id}>" when the module has none
  SharedText file;   // display path
  SourceRange range;
  SourceRange name_range;
  uint32_t line = 1;
  uint32_t column = 1;
};

// A local binding (TRVX006).
struct BindingSubject {
  BindingId binding_id;
  BindingKind binding_kind = BindingKind::Assignment;
  ScopeKind scope_kind = ScopeKind::Function; // beside the other byte, where it takes no word
  ShortNameText name;
  ShortNameText semantic_name; // after private-name mangling
  SharedText module;
  OptionalSharedText owner_definition;
  SharedText file;
  SourceRange range;
  SourceRange name_range;
  uint32_t line = 1;
  uint32_t column = 1;
  OptionalId<BindingId> replaces;
};
static_assert(sizeof(BindingSubject) <= 72, "no larger than a definition subject");

// One name bound by an import statement (TRVX005).
struct ImportBindingSubject {
  BindingId binding_id;
  ImportKind import_kind = ImportKind::Import;
  ShortNameText bound_name;
  ShortNameText semantic_name;
  SharedText requested_module_or_member; // the imports of a module repeat their modules
  OptionalSharedText alias;
  SharedText module;
  SharedText file;
  SourceRange statement_range;
  SourceRange name_range;
  uint32_t line = 1;
  uint32_t column = 1;
};
static_assert(sizeof(ImportBindingSubject) <= 72, "no larger than a definition subject");

// Statements that cannot run (TRVX007).
struct StatementRangeSubject {
  SharedText module;
  SharedText file;
  SourceRange range; // from the start of the first to the end of the last statement
  uint32_t start_line = 1;
  uint32_t start_column = 1;
  uint32_t end_line = 1;
  uint32_t end_column = 1;
  // Four bytes, as every field of a subject: no subject then needs 8-byte alignment, and a
  // finding takes 120 bytes rather than 128.
  uint32_t statement_count = 0;
  ContextKind context_kind = ContextKind::FunctionBody;
  OptionalSharedText owner_definition;
};

// What a finding is about; the alternatives stand in the order of their JSON tags.
using Subject =
    std::variant<DefinitionRef, BindingSubject, ImportBindingSubject, StatementRangeSubject>;
static_assert(sizeof(Subject) <= 76, "a subject per finding, by the million on a huge module");

// A visitor of subject variants made of one lambda per variant (or a generic one for the rest).
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };

// The display path of the subject's file and where the subject starts in it: the order of
// findings is by these two.
std::string_view subject_file(const Subject &subject);
uint32_t subject_start(const Subject &subject);

// A sentence of a finding. Most are one of a few fixed sentences that every finding of a kind
// repeats: a literal, or text that lives as long as the program, is held by a view of it, and
// only other text by a string of its own, so that a module of a million findings does not hold
// a million copies of each sentence. Reads and compares as the text.
class FindingText {
public:
  FindingText() = default;
  // A string literal: viewed, never copied.
  template <size_t N>
  FindingText(const char (&literal)[N]) : text_(std::string_view(literal, N - 1)) {}
  FindingText(std::string text) : text_(std::move(text)) {}
  // Text that outlives every finding: a constant or an entry of a table that is never freed.
  static FindingText fixed(std::string_view text) {
    FindingText out;
    out.text_ = text;
    return out;
  }

  [[nodiscard]] std::string_view view() const {
    return std::visit([](const auto &text) { return std::string_view(text); }, text_);
  }
  operator std::string_view() const { return view(); }
  [[nodiscard]] std::string str() const { return std::string(view()); }

  template <typename Text>
  requires std::convertible_to<const Text &, std::string_view>
  friend bool operator==(const FindingText &a, const Text &b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const FindingText &a, const FindingText &b) {
    return a.view() == b.view();
  }
  friend std::string operator+(std::string a, const FindingText &b) {
    a += b.view();
    return a;
  }
  friend std::ostream &operator<<(std::ostream &out, const FindingText &text) {
    return out << text.view();
  }

private:
  std::variant<std::string_view, std::string> text_;
};

struct Blocker {
  BlockerKind kind = BlockerKind::AnalysisUncertainty;
  FindingText detail;

  friend bool operator==(const Blocker &, const Blocker &) = default;
};

struct Evidence {
  EvidenceKind kind = EvidenceKind::NoInboundReferences;
  FindingText summary;

  friend bool operator==(const Evidence &, const Evidence &) = default;
};

struct SuppressionReason {
  SuppressionKind kind = SuppressionKind::NonPrimaryRuleAlternative;
  std::string detail;

  friend bool operator==(const SuppressionReason &, const SuppressionReason &) = default;
};

struct AffectedRegion {
  AffectedRegionKind kind = AffectedRegionKind::Definition;
  std::string target;

  friend bool operator==(const AffectedRegion &, const AffectedRegion &) = default;
};

struct Uncertainty {
  UncertaintyKind kind = UncertaintyKind::DynamicImport;
  AffectedRegion affected_region;
  std::vector<UncertaintyEffect> effects;
  std::string detail;

  friend bool operator==(const Uncertainty &, const Uncertainty &) = default;
};

struct InboundReference {
  InboundReferenceKind kind = InboundReferenceKind::SameModule;
  std::string source_module;
  std::string source; // the reference as spelled
  std::string file;
  SourceRange range;
  ReferencePhase phase = ReferencePhase::BodyRuntime;
  OriginDomain origin_domain = OriginDomain::Production;

  friend bool operator==(const InboundReference &, const InboundReference &) = default;
};

struct ExportEntry {
  std::string public_name;
  ExportKind kind = ExportKind::ExplicitAll;
  std::string source_module;

  friend bool operator==(const ExportEntry &, const ExportEntry &) = default;
};

using SharedStrings = SharedList<std::string>;

struct Reachability {
  ReachabilityStatus status = ReachabilityStatus::NotApplicable;
  RootCoverage root_coverage = RootCoverage::Absent;
  bool production_reachable = false;
  bool test_reachable = false;
  bool external_surface_reachable = false;
  SharedStrings roots_considered;
  FindingText summary;

  friend bool operator==(const Reachability &, const Reachability &) = default;
};

struct ModeEffect {
  Mode mode = Mode::Auto;
  Exposure surface = Exposure::NotApplicable;
  Confidence confidence_ceiling = Confidence::High;
  FindingText reason;

  friend bool operator==(const ModeEffect &, const ModeEffect &) = default;
};

struct PhaseCount {
  ReferencePhase phase = ReferencePhase::BodyRuntime;
  uint64_t count = 0;

  friend bool operator==(const PhaseCount &, const PhaseCount &) = default;
};

struct DomainCount {
  OriginDomain origin_domain = OriginDomain::Production;
  uint64_t count = 0;

  friend bool operator==(const DomainCount &, const DomainCount &) = default;
};

// What a finding says beyond its rule, identity and subject, in the order the report writes it.
// Findings repeat one another in all of it: a module of a million definitions gives a million
// findings with one detail between them. Each list and record is shared on its own too, so that
// details that differ in one list still share the rest.
struct FindingDetail {
  SharedList<Blocker> blockers;
  SharedList<InboundReference> inbound_references;
  Shared<Reachability> reachability;
  SharedList<ExportEntry> exports;
  Shared<ModeEffect> mode_effect;
  SharedList<Uncertainty> uncertainty;
  SharedList<DomainCount> origin_domains;
  SharedList<PhaseCount> reference_phases;
  Shared<RemovalRiskSummary> removal_risk;
  SharedList<SecondaryCondition> secondary_conditions;
  SharedList<Evidence> evidence;
  SharedList<FindingText> explanation;

  friend bool operator==(const FindingDetail &, const FindingDetail &) = default;
};

// One reported rule applied to one subject, fields in the order the report writes them but for
// the one-byte ones, which fill the word after the identity. The report's `id` repeats
// `finding_id`, and its `definition` repeats a definition subject: both are written from the one
// copy here. Everything but the identity and the subject is the shared detail.
struct Finding {
  IdentityText finding_id; // rule code, "-", 26 base32 characters; "-2", "-3"... when repeated
  Rule rule_id = Rule::UnreferencedFunction;
  FindingType finding_type = FindingType::Unreferenced;
  FindingStatus status = FindingStatus::Reported;
  Confidence confidence = Confidence::Review;
  Confidence confidence_ceiling = Confidence::Review; // always equal to confidence
  Subject subject;
  Shared<FindingDetail> detail;

  // Changes this finding's detail alone: the changed copy is shared in its place.
  template <typename Change> void change_detail(Change change) {
    FindingDetail changed = *detail;
    change(changed);
    detail = std::move(changed);
  }

  // The subject when it is a definition, else null.
  [[nodiscard]] const DefinitionRef *definition() const {
    return std::get_if<DefinitionRef>(&subject);
  }
};
static_assert(sizeof(Finding) <= 120, "a finding per definition of a huge module");

// The explain view of a finding (reported) or of a rule alternative that lost to another rule
// (suppressed), fields in the order its documents write them but for the one-byte ones, which
// fill the word after the identities. Like a finding's, its `definition` is its definition
// subject, and what candidates repeat one another in is shared.
struct Candidate {
  IdentityText candidate_id; // unique within one candidate list
  IdentityText subject_id;   // "SUBJECT-..." shared by every candidate about the subject
  Rule rule_id = Rule::UnreferencedFunction;
  FindingType finding_type = FindingType::Unreferenced;
  FindingStatus status = FindingStatus::Reported;
  std::optional<Confidence> confidence; // none for a suppressed candidate
  Confidence confidence_ceiling = Confidence::Review;
  Subject subject;
  SharedList<Blocker> blockers;
  SharedList<SuppressionReason> suppression_reasons; // empty when reported
  SharedList<Uncertainty> uncertainty;
  SharedList<Evidence> evidence;
  Shared<RemovalRiskSummary> removal_risk;
  SharedList<SecondaryCondition> secondary_conditions;
  SharedList<FindingText> explanation;

  // The subject when it is a definition, else null.
  [[nodiscard]] const DefinitionRef *definition() const {
    return std::get_if<DefinitionRef>(&subject);
  }
};

} // namespace tarvex
