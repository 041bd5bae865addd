// The records in which the findings stage reports its results: the rule table, the subject a
// finding is about, and the finding with everything nested in it. Plain values: every field is
// owned by its record and references into the semantic model are ids.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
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

// The values of one type that findings share, each kept once for the rest of the process and
// known by its number from 1 up: a finding refers to a value in 4 bytes, where a pointer took 8.
// The values stand in blocks of doubling size that never move, so a number is read without a
// lock while values are added on other threads. Nothing is freed: findings live until the
// process ends, and the values they share are few beside them.
template <typename T> class SharedValues {
public:
  static SharedValues &of_type() {
    // Never destroyed: findings kept until exit still read their values while the process ends.
    static SharedValues *values = new SharedValues;
    return *values;
  }

  uint32_t add(T value) {
    std::lock_guard lock(mutex_);
    uint32_t number = ++count_;
    auto [block, at] = place(number);
    T *values = blocks_[block].load(std::memory_order_relaxed);
    if (values == nullptr) {
      values = std::allocator<T>().allocate(size_t{1} << block);
      blocks_[block].store(values, std::memory_order_release);
    }
    new (values + at) T(std::move(value));
    return number;
  }
  const T &get(uint32_t number) const {
    auto [block, at] = place(number);
    return blocks_[block].load(std::memory_order_acquire)[at];
  }

private:
  // Block k holds the numbers from 2^k to 2^(k+1) - 1.
  static std::pair<unsigned, uint32_t> place(uint32_t number) {
    unsigned block = unsigned(std::bit_width(number)) - 1;
    return {block, number - (uint32_t{1} << block)};
  }

  std::mutex mutex_;
  uint32_t count_ = 0;
  std::array<std::atomic<T *>, 32> blocks_{};
};

// A value that many findings report alike, held once and shared: a module of a million
// definitions gives a million findings with the same reachability, mode effect, evidence lines,
// explanation and blockers. A value made equal to one of the last few of its type made on the
// same thread shares that one, so findings made one after another hold one copy between them
// (a few, as a subject's module and file are texts of one type made in turn). Read only once
// made; a value equal to the default one holds nothing. Four bytes wide, the number of its value
// among the SharedValues of its type: a finding holds a dozen of them.
template <typename T> class Shared {
public:
  Shared() = default;
  Shared(T value) {
    static const T kDefault{};
    if (value == kDefault)
      return;
    // The last values made on this thread: findings are made in runs that repeat them.
    constexpr size_t kRecent = 4;
    thread_local std::array<Shared, kRecent> recent;
    thread_local size_t next = 0;
    for (const Shared &made : recent)
      if (made.number_ != 0 && made.get() == value) {
        *this = made;
        return;
      }
    number_ = SharedValues<T>::of_type().add(std::move(value));
    recent[next] = *this;
    next = (next + 1) % kRecent;
  }
  Shared(const Shared &other) noexcept = default;
  Shared(Shared &&other) noexcept : number_(std::exchange(other.number_, 0)) {}
  Shared &operator=(const Shared &other) noexcept = default;
  Shared &operator=(Shared &&other) noexcept {
    number_ = std::exchange(other.number_, 0);
    return *this;
  }

  [[nodiscard]] const T &get() const {
    static const T kDefault{};
    return number_ != 0 ? SharedValues<T>::of_type().get(number_) : kDefault;
  }
  const T &operator*() const { return get(); }
  const T *operator->() const { return &get(); }

  friend bool operator==(const Shared &a, const Shared &b) {
    return a.number_ == b.number_ || a.get() == b.get();
  }
  friend bool operator==(const Shared &a, const T &b) { return a.get() == b; }

private:
  uint32_t number_ = 0;
};

// A shared list, read as the list.
template <typename T> class SharedList : public Shared<std::vector<T>> {
public:
  SharedList() = default;
  SharedList(std::vector<T> items) : Shared<std::vector<T>>(std::move(items)) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

  [[nodiscard]] const std::vector<T> &items() const { return this->get(); }
  [[nodiscard]] auto begin() const { return items().begin(); }
  [[nodiscard]] auto end() const { return items().end(); }
  [[nodiscard]] size_t size() const { return items().size(); }
  [[nodiscard]] bool empty() const { return items().empty(); }
  [[nodiscard]] const T &operator[](size_t at) const { return items()[at]; }
  [[nodiscard]] const T &front() const { return items().front(); }
  [[nodiscard]] const T &back() const { return items().back(); }
};

// Text that the findings of one module repeat, such as the module's name and file, held once
// per run of equal texts and shared. Reads and compares as the text.
class SharedText {
public:
  SharedText() = default;
  SharedText(std::string text) : text_(std::move(text)) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char *text) : SharedText(std::string(text)) {}

  [[nodiscard]] const std::string &str() const { return *text_; }
  [[nodiscard]] std::string_view view() const { return *text_; }
  operator const std::string &() const { return *text_; }
  operator std::string_view() const { return *text_; }
  [[nodiscard]] bool empty() const { return text_->empty(); }

  template <typename Text>
  requires std::convertible_to<const Text &, std::string_view>
  friend bool operator==(const SharedText &a, const Text &b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const SharedText &a, const SharedText &b) { return a.text_ == b.text_; }
  friend std::ostream &operator<<(std::ostream &out, const SharedText &text) {
    return out << text.view();
  }

private:
  Shared<std::string> text_;
};

// Text held in the record itself while it has up to `kInline` bytes, so that a million records
// make no million small heap blocks; longer text goes to the heap. Reads and compares as the
// text. A view of it lasts only while the record stays where it is.
template <size_t kInline> class InlineText {
public:
  InlineText() = default;
  InlineText(std::string_view text) { assign(text); }
  InlineText(const std::string &text) : InlineText(std::string_view(text)) {}
  InlineText(const char *text) : InlineText(std::string_view(text)) {}
  InlineText(const InlineText &other) { assign(other.view()); }
  // The bytes are exchanged whole: an element-wise swap of the array makes GCC warn, wrongly,
  // of a write past its end.
  InlineText(InlineText &&other) noexcept { exchange_bytes(other); }
  InlineText &operator=(InlineText other) noexcept {
    exchange_bytes(other);
    return *this;
  }
  ~InlineText() {
    if (on_heap())
      delete[] heap_data();
  }

  [[nodiscard]] std::string_view view() const {
    if (on_heap())
      return {heap_data(), heap_size()};
    return {bytes_.data(), static_cast<unsigned char>(bytes_[kInline])};
  }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] bool empty() const { return view().empty(); }
  [[nodiscard]] size_t size() const { return view().size(); }
  [[nodiscard]] bool starts_with(std::string_view prefix) const {
    return view().starts_with(prefix);
  }

  InlineText &operator+=(std::string_view more) {
    std::string joined(view());
    joined += more;
    return *this = InlineText(joined);
  }
  InlineText &operator+=(char c) { return *this += std::string_view(&c, 1); }

  friend bool operator==(const InlineText &a, const InlineText &b) { return a.view() == b.view(); }
  template <typename Text>
  requires std::convertible_to<const Text &, std::string_view>
  friend bool operator==(const InlineText &a, const Text &b) {
    return a.view() == std::string_view(b);
  }
  friend std::string operator+(const InlineText &a, std::string_view b) {
    std::string joined(a.view());
    joined += b;
    return joined;
  }
  friend std::string operator+(std::string a, const InlineText &b) {
    a += b.view();
    return a;
  }
  friend std::ostream &operator<<(std::ostream &out, const InlineText &text) {
    return out << text.view();
  }

private:
  // Up to kInline bytes stand in the record with their count in the last byte; a longer text
  // is on the heap, its address and 32-bit size in the first bytes and kOnHeap in the last.
  static constexpr char kOnHeap = static_cast<char>(0xFF);
  static constexpr size_t kSizeAt = sizeof(char *);
  static_assert(kInline < 0xFF && kSizeAt + sizeof(uint32_t) <= kInline);

  void exchange_bytes(InlineText &other) noexcept {
    char held[kInline + 1];
    std::memcpy(held, bytes_.data(), sizeof held);
    std::memcpy(bytes_.data(), other.bytes_.data(), sizeof held);
    std::memcpy(other.bytes_.data(), held, sizeof held);
  }
  [[nodiscard]] bool on_heap() const { return bytes_[kInline] == kOnHeap; }
  [[nodiscard]] char *heap_data() const {
    char *data;
    std::memcpy(&data, bytes_.data(), sizeof data);
    return data;
  }
  [[nodiscard]] uint32_t heap_size() const {
    uint32_t size;
    std::memcpy(&size, bytes_.data() + kSizeAt, sizeof size);
    return size;
  }
  void assign(std::string_view text) {
    if (text.size() <= kInline) {
      std::memcpy(bytes_.data(), text.data(), text.size());
      bytes_[kInline] = static_cast<char>(text.size());
      return;
    }
    char *data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    auto size = static_cast<uint32_t>(text.size());
    std::memcpy(bytes_.data(), &data, sizeof data);
    std::memcpy(bytes_.data() + kSizeAt, &size, sizeof size);
    bytes_[kInline] = kOnHeap;
  }

  std::array<char, kInline + 1> bytes_{};
};

// The identity of a finding, candidate or subject: the 34 characters of an identity fit in the
// record, an identity with a repeat suffix goes to the heap. Its 35 bytes leave the rest of the
// word to the record's one-byte fields.
using IdentityText = InlineText<34>;

// A name in a subject: most names are short enough to stand in the 16 bytes a view would take.
using NameText = InlineText<15>;
// A name in a binding or import subject, in 13 bytes: two of them leave those subjects within
// the 72 bytes of a definition's, which sizes the subject of every finding.
using ShortNameText = InlineText<12>;

// A text that findings repeat, or none, in the four bytes of one shared value, where a
// std::optional<SharedText> takes eight. None and the empty text are two values. Reads like
// the optional.
class OptionalSharedText {
public:
  OptionalSharedText() = default;
  OptionalSharedText(std::nullopt_t) {}
  OptionalSharedText(std::string text) : text_(std::optional<std::string>(std::move(text))) {}
  OptionalSharedText(std::string_view text) : OptionalSharedText(std::string(text)) {}
  OptionalSharedText(const char *text) : OptionalSharedText(std::string(text)) {}
  OptionalSharedText(const std::optional<std::string> &text) : text_(text) {}

  [[nodiscard]] bool has_value() const { return text_->has_value(); }
  explicit operator bool() const { return has_value(); }
  const std::string &operator*() const { return **text_; }
  const std::string *operator->() const { return &**text_; }
  void reset() { text_ = {}; }

  friend bool operator==(const OptionalSharedText &a, const OptionalSharedText &b) {
    return a.text_ == b.text_;
  }

private:
  Shared<std::optional<std::string>> text_;
};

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
