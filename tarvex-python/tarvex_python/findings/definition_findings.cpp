// Definition findings: module-level functions and classes that nothing references (TRVX001,
// TRVX002) or that production never reaches (TRVX003, TRVX004), with the dead clusters of
// unreached definitions that only reach each other, and the classes whose construction may run
// through a metaclass no one can see.
#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/finding_in_progress.h"
#include "tarvex_python/findings/identity.h"

namespace tarvex {

namespace {

using pysyntax::ClassDef;

// The checks of the four definition rules beyond their steps, each filed under the first of the
// rules it applies to:
// Test code runs from the test roots: a test module's definition reached there is used.
constexpr RuleCheck kReachedByTests = skip_check(Rule::UnreferencedFunction, "reached-by-tests");
// A class named in an annotation, or built under a metaclass or `__init_subclass__` of a base,
// may be used where no reference shows it (type checkers, registries of subclasses).
constexpr RuleCheck kAnnotationOrRegistry =
    cap_check(Rule::UnreferencedClass, "annotation-or-registry",
              "annotation references or class construction hooks prevent a high-confidence claim");
// A string of the project spells the definition's dotted path (`"app.middleware.Timing"`,
// `"app.hooks:make"`, `"import tool; tool.check()"`): settings, logging configurations and
// child interpreters import code by such paths.
constexpr RuleCheck kNamedByDottedPath = cap_check(
    Rule::UnreferencedFunction, "named-by-dotted-path",
    "definition's dotted path appears in a string literal and may be imported by name");
// `frame.f_globals["name"]` reads a module-level name of whatever module the frame runs.
constexpr RuleCheck kFrameGlobalsKey =
    cap_check(Rule::UnreferencedFunction, "frame-globals-key",
              "definition's name is read from a frame's globals by a string key");

// pytest calls as hooks the functions a conftest's or a loaded plugin's namespace binds under a
// `pytest_` name, where no reference shows it.
constexpr RuleCheck kPytestHook =
    cap_check(Rule::UnreferencedFunction, "pytest-hook",
              "pytest calls the hook implementations of conftest and plugin modules by name");
// A class whose base some code lists through `__subclasses__()` may be found and used there,
// as plugin collections do, without any reference naming it.
constexpr RuleCheck kListedSubclass =
    cap_check(Rule::UnreferencedClass, "listed-subclass",
              "subclass listings through __subclasses__() prevent a high-confidence claim");

const DomainReach &reach_of(const ClassificationFrame &frame, ReachabilityDomain domain) {
  return frame.input.reachability.domain_reach(domain);
}

// A class is reached when it is; a function when its body is.
bool is_reached(const ClassificationFrame &frame, const Definition &definition,
                ReachabilityDomain domain) {
  const DomainReach &reach = reach_of(frame, domain);
  if (definition.kind == DefinitionKind::Class)
    return reach.reached_definitions.contains(definition.id);
  return reach.reached_contexts.contains(definition.context());
}

std::string_view definition_name(const ClassificationFrame &frame, const Definition &definition) {
  return frame.input.loaded.model.name(definition.name);
}

bool passes_candidate_filter(const ClassificationFrame &frame, const Definition &definition) {
  Mode mode = frame.input.mode;
  if (is_reached(frame, definition, ReachabilityDomain::Production))
    return false;
  if (mode != Mode::Application &&
      is_reached(frame, definition, ReachabilityDomain::ExternalSurface))
    return false;
  if (mode == Mode::Library) {
    bool exported = reach_of(frame, ReachabilityDomain::ExternalSurface)
                        .reached_definitions.contains(definition.id);
    Exposure exposure = classify_exposure(definition_name(frame, definition), exported);
    if (exposure != Exposure::ModuleProtocolHook && exposure != Exposure::SpecialDunder &&
        exposure != Exposure::Private)
      return false;
  }
  return definition.role != DefinitionRole::OverloadDeclaration;
}

// Per module, the unreachable ranges by start with the largest end so far: a definition lies in
// one of them exactly when the largest end among the ranges starting at or before it reaches
// its end.
class UnreachableCover {
public:
  explicit UnreachableCover(const std::vector<UnreachableRange> &ranges) {
    for (const UnreachableRange &range : ranges)
      by_module_[range.module].push_back({range.start, range.end});
    for (auto &[module, list] : by_module_) {
      std::sort(list.begin(), list.end());
      for (size_t i = 1; i < list.size(); ++i)
        list[i].second = std::max(list[i].second, list[i - 1].second);
    }
  }

  bool covers(ModuleId module, SourceRange range) const {
    auto found = by_module_.find(module);
    if (found == by_module_.end())
      return false;
    const auto &list = found->second;
    auto after = std::upper_bound(list.begin(), list.end(),
                                  std::pair<uint32_t, uint32_t>{range.start, UINT32_MAX});
    return after != list.begin() && std::prev(after)->second >= range.end;
  }

private:
  std::map<ModuleId, std::vector<std::pair<uint32_t, uint32_t>>> by_module_;
};

// The project classes an expression of the module may denote, resolved without calls.
std::vector<DefinitionId> classes_of_value(const ClassificationFrame &frame, ModuleId module,
                                           const pysyntax::Expr *expression) {
  std::vector<DefinitionId> out;
  ModuleValue value = frame.input.evaluation.resolve_reference_value(module, expression);
  for (DefinitionId id : value.definitions)
    if (const Definition *definition = frame.input.index.definition(id))
      if (definition->kind == DefinitionKind::Class)
        out.push_back(id);
  return out;
}

const pysyntax::Keyword *metaclass_keyword(const ClassificationFrame &frame,
                                           const Definition &definition,
                                           const ClassDef &statement) {
  const LoadedModule *module = frame.input.index.loaded_module(definition.module);
  if (!module)
    return nullptr;
  for (const pysyntax::Keyword &keyword : statement.keywords)
    if (keyword.arg.present() && module->parsed.name(keyword.arg) == "metaclass")
      return &keyword;
  return nullptr;
}

// Whether `test` holds for the class or one of its project bases, at any depth; `test` is given
// each class with its statement and whether it is the start.
template <class Test>
bool any_in_class_ancestry(const ClassificationFrame &frame, const Definition &start, Test test) {
  std::vector<DefinitionId> stack = {start.id};
  std::set<DefinitionId> seen = {start.id};
  while (!stack.empty()) {
    DefinitionId id = stack.back();
    stack.pop_back();
    const Definition *klass = frame.input.index.definition(id);
    const ClassDef *statement = class_statement(frame, id);
    if (!klass || !statement)
      continue;
    if (test(*klass, *statement, id == start.id))
      return true;
    for (const pysyntax::Expr *base : statement->bases)
      for (DefinitionId parent : classes_of_value(frame, klass->module, base))
        if (seen.insert(parent).second)
          stack.push_back(parent);
  }
  return false;
}

// A class whose subclasses something runs code for when they are created: a `metaclass=`
// keyword of its own or of a project base, or an `__init_subclass__` of a project base. Such
// classes are how registries collect plugins, so that nothing names the subclasses.
bool is_built_under_registry(const ClassificationFrame &frame, const Definition &start) {
  return any_in_class_ancestry(
      frame, start, [&](const Definition &klass, const ClassDef &statement, bool is_start) {
        if (metaclass_keyword(frame, klass, statement))
          return true;
        if (!is_start)
          for (DefinitionId member : body_scope_definitions(frame, klass))
            if (const Definition *record = frame.input.index.definition(member))
              if (definition_name(frame, *record) == "__init_subclass__")
                return true;
        return false;
      });
}

// The classes of the project whose subclasses some code lists with `Base.__subclasses__()`, and
// whether a listing reads it from a value that is no project class (a parameter, an attribute):
// that one may list the subclasses of any class.
struct SubclassListings {
  std::set<DefinitionId> listed_bases;
  bool of_unknown_class = false;
};

SubclassListings collect_subclass_listings(const ClassificationFrame &frame) {
  SubclassListings out;
  std::optional<ModuleId> module_id;
  const LoadedModule *module = nullptr;
  for (const AttributeFact &fact : frame.input.evaluation.facts().attribute_facts) {
    if (fact.access != AttributeAccess::Load)
      continue;
    if (module_id != fact.module) {
      module_id = fact.module;
      module = frame.input.index.loaded_module(fact.module);
    }
    if (!module || module->parsed.name(fact.attribute_name) != "__subclasses__")
      continue;
    std::vector<DefinitionId> bases = classes_of_value(frame, fact.module, fact.attribute->value);
    out.listed_bases.insert(bases.begin(), bases.end());
    out.of_unknown_class = out.of_unknown_class || bases.empty();
  }
  return out;
}

// A subclass of a listed base, or of any project class when some listing's class is unknown.
bool is_listed_subclass(const ClassificationFrame &frame, const SubclassListings &listings,
                        const Definition &start) {
  if (listings.listed_bases.empty() && !listings.of_unknown_class)
    return false;
  return any_in_class_ancestry(
      frame, start, [&](const Definition &klass, const ClassDef &, bool is_start) {
        return !is_start && (listings.of_unknown_class || listings.listed_bases.contains(klass.id));
      });
}

struct CoverageDecision {
  bool skip = false;
  bool root_unreachable = false; // the finding's primary rule is TRVX003/TRVX004
  bool also_root_unreachable = false;
};

CoverageDecision decide_coverage(RootCoverage coverage, Mode mode, bool referenced, bool dead) {
  bool by_reach = coverage == RootCoverage::Complete || coverage == RootCoverage::Partial ||
                  (coverage == RootCoverage::NotApplicable && mode == Mode::Library);
  if (by_reach)
    return {false, referenced || dead, true};
  if (referenced)
    return {true, false, false};
  return {false, false, false};
}

struct ModeReason {
  FindingText reason;
  bool caps = false;
};

ModeReason mode_reason(Exposure exposure, Mode mode, bool root_unreachable, RootCoverage coverage) {
  ModeReason out;
  switch (exposure) {
  case Exposure::Exported:
    out = {"surface is not normally reportable", true};
    break;
  case Exposure::SpecialDunder:
    out = {"special dunder definitions are at most Review", true};
    break;
  case Exposure::Private:
    out = {"private definition has no inbound references under Tarvex's static model", false};
    break;
  default:
    out =
        mode == Mode::Application
            ? ModeReason{"application mode allows public definitions to be high confidence", false}
            : ModeReason{"public definition is conservative outside explicit application mode",
                         true};
    break;
  }
  if (!root_unreachable)
    return out;
  std::string_view coverage_reason;
  switch (coverage) {
  case RootCoverage::Complete:
    break;
  case RootCoverage::Partial:
    coverage_reason = "partial root coverage prevents a high-confidence root-unreachable claim";
    break;
  case RootCoverage::Absent:
    coverage_reason = "absent root coverage disables high-confidence root-unreachable claims";
    break;
  case RootCoverage::NotApplicable:
    if (mode != Mode::Library)
      coverage_reason = "root coverage is not applicable in this mode";
    break;
  }
  if (!coverage_reason.empty())
    out = {mode == Mode::Auto ? FindingText("auto mode requires complete production roots for "
                                            "high-confidence TRVX003/TRVX004")
                              : FindingText::fixed(coverage_reason),
           true};
  return out;
}

// The reachability summary of a definition finding: one fixed sentence per case.
FindingText no_runtime_path_summary(bool only_from_tests, bool protected_externally) {
  static constexpr std::string_view kSummaries[] = {
      "no runtime path was found in Tarvex's static reachability graph from recognized roots",
      "no runtime path was found in Tarvex's static reachability graph from recognized roots; "
      "the definition is reachable only from test roots",
      "no runtime path was found in Tarvex's static reachability graph from recognized roots; "
      "the definition is protected by external-surface reachability",
      "no runtime path was found in Tarvex's static reachability graph from recognized roots; "
      "the definition is reachable only from test roots; the definition is protected by "
      "external-surface reachability",
  };
  return FindingText::fixed(kSummaries[size_t{only_from_tests} + 2 * size_t{protected_externally}]);
}

BlockerKind blocker_kind_of_reason(std::string_view reason) {
  auto has = [&](std::string_view word) { return reason.find(word) != std::string_view::npos; };
  if (has("root coverage") || has("production roots"))
    return BlockerKind::RootCoverage;
  if (has("public") || has("dunder") || has("surface") || has("mode"))
    return BlockerKind::PublicSurfacePolicy;
  return BlockerKind::AnalysisUncertainty;
}

// Adds one to the entry of `key`, appending an entry with count 1 for a key not yet present.
template <class Entry, class Key>
void count_key(std::vector<Entry> &counts, Key Entry::*field, Key key) {
  auto entry =
      std::find_if(counts.begin(), counts.end(), [&](const Entry &c) { return c.*field == key; });
  if (entry == counts.end())
    counts.push_back(Entry{key, 1});
  else
    ++entry->count;
}

std::vector<DomainCount> count_origin_domains(OriginDomain own,
                                              const std::vector<InboundReference> &inbound) {
  std::vector<DomainCount> out = {{own, 1}};
  for (const InboundReference &reference : inbound)
    count_key(out, &DomainCount::origin_domain, reference.origin_domain);
  std::stable_sort(out.begin(), out.end(), [](const DomainCount &a, const DomainCount &b) {
    return a.origin_domain < b.origin_domain;
  });
  return out;
}

// Run-time phases first, type-only phases last.
int phase_priority(ReferencePhase phase) {
  switch (phase) {
  case ReferencePhase::DefinitionTime:
    return 0;
  case ReferencePhase::BodyRuntime:
    return 1;
  case ReferencePhase::ImportTime:
    return 2;
  case ReferencePhase::ExportSurface:
    return 3;
  case ReferencePhase::Root:
    return 4;
  case ReferencePhase::TypeOnly:
    return 5;
  case ReferencePhase::LazyAnnotation:
    return 6;
  }
  return 7;
}

std::vector<PhaseCount> count_reference_phases(const std::vector<InboundReference> &inbound) {
  std::vector<PhaseCount> out;
  for (const InboundReference &reference : inbound)
    count_key(out, &PhaseCount::phase, reference.phase);
  std::stable_sort(out.begin(), out.end(), [](const PhaseCount &a, const PhaseCount &b) {
    return phase_priority(a.phase) < phase_priority(b.phase);
  });
  return out;
}

// The first module reached in production whose code imports a module by a name no one can
// know: such an import may load any module of the project. (A name known to lie under a
// package gives that package's modules their own dynamic_import instead.)
std::optional<ModuleId> first_reached_dynamic_import_module(const ClassificationFrame &frame) {
  const DomainReach &production = reach_of(frame, ReachabilityDomain::Production);
  for (ModuleId module : frame.input.evaluation.unbounded_import_modules()) {
    std::optional<ContextId> context = frame.input.index.module_context(module);
    if (context && production.reached_contexts.contains(*context))
      return module;
  }
  return std::nullopt;
}

// Definitions per slice of the parallel assessment: enough that a slice outweighs claiming it.
constexpr size_t kDefinitionsPerSlice = 256;
// Definition ids per slice of the parallel reading of edges between candidates.
constexpr size_t kDefinitionsPerEdgeSlice = 2048;
// Slices assessed before their findings move into the result: enough for every core to take
// many, few enough that the assessed findings held at once stay a small part of the result.
constexpr size_t kSlicesPerWindow = 64;

class DefinitionSection {
public:
  DefinitionSection(ClassificationFrame &frame)
      : frame_(frame), index_(frame.input.index), cover_(frame.unreachable_ranges),
        dynamic_import_module_(first_reached_dynamic_import_module(frame)),
        subclass_listings_(collect_subclass_listings(frame)),
        roots_considered_(collect_considered_root_targets(frame.input.reachability.roots)) {}

  // Definitions are assessed slice by slice on the workers; a definition whose assessment needs
  // a value resolved (which fills the evaluation's caches) is left to this thread, which then
  // takes the slices in model order, so the findings come out as on one thread. The table is
  // taken a window of slices at a time, and each window's findings move into the result before
  // the next is assessed: a finding is a large record, and a huge module would otherwise hold
  // all of them twice. The result has room for every finding the section may make before the
  // first is made, so that no finding moves again.
  void run(std::vector<Finding> &out) {
    const auto &definitions = frame_.input.loaded.model.definitions;
    out.reserve(out.size() + finding_bound());
    constexpr size_t kWindow = kDefinitionsPerSlice * kSlicesPerWindow;
    std::vector<std::vector<Finding>> slices(
        std::min(kSlicesPerWindow, slice_count(definitions.size(), kDefinitionsPerSlice)));
    for (size_t window = 0; window < definitions.size(); window += kWindow) {
      size_t window_size = std::min(kWindow, definitions.size() - window);
      for_each_slice_in_parallel(window_size, kDefinitionsPerSlice, frame_.input.workers,
                                 [&](size_t slice, size_t begin, size_t end) {
                                   for (size_t at = window + begin; at < window + end; ++at)
                                     if (std::optional<Finding> finding =
                                             assess(definitions.begin()[at]))
                                       slices[slice].push_back(std::move(*finding));
                                 });
      // The slices keep their capacity for the next window.
      for (std::vector<Finding> &slice : slices) {
        std::move(slice.begin(), slice.end(), std::back_inserter(out));
        slice.clear();
      }
    }
  }

private:
  // What the checks before a finding learned of its definition.
  struct Candidate {
    const LoadedModule *module = nullptr;
    std::span<const Reference *const> inbound;                        // none: no inbound reference
    const std::vector<const ExportSurfaceEntry *> *exports = nullptr; // none: not exported
    Exposure exposure = Exposure::NotApplicable;
    bool referenced = false;
    bool dead = false; // a member of a dead cluster
    bool in_production = false, in_test = false, in_external = false;
    bool external_only = false; // reached only from external-surface roots
    CoverageDecision decision;

    bool only_from_tests() const { return in_test && !in_production; }
    bool protected_externally(Mode mode) const { return mode != Mode::Application && in_external; }
  };

  std::optional<Finding> assess(const Definition &definition);
  std::optional<Candidate> candidate_of(const Definition &definition) const;
  SettledFinding settle_confidence(const Definition &definition, const Candidate &candidate,
                                   const FindingRun &run) const;
  Reachability reachability_of(const Candidate &candidate) const;
  std::vector<FindingText> explanation_of(const Definition &definition, const Candidate &candidate,
                                          bool capped) const;
  Finding make_finding(const Definition &definition, const Candidate &candidate,
                       SettledFinding settled, const FindingRun &run) const;
  static bool removal_risky(const Definition &definition) {
    return definition.removal_risk.kind() != RemovalRiskKind::NoKnownDefinitionEffects;
  }
  // How many definitions pass the first checks of assess(): at least as many as get findings.
  size_t finding_bound() const;

  ClassificationFrame &frame_;
  const ModelIndex &index_;
  UnreachableCover cover_;
  std::optional<ModuleId> dynamic_import_module_;
  SubclassListings subclass_listings_;
  SharedStrings roots_considered_;
};

// The checks every finding's definition passes, cheap enough to be counted over the whole table
// before the findings are made.
bool may_be_reported(const ClassificationFrame &frame, const Definition &definition) {
  return definition.reportable && module_name_matches(frame, definition.module) &&
         definition.role != DefinitionRole::OverloadDeclaration;
}

size_t DefinitionSection::finding_bound() const {
  const auto &definitions = frame_.input.loaded.model.definitions;
  return static_cast<size_t>(
      std::count_if(definitions.begin(), definitions.end(), [&](const Definition &definition) {
        return may_be_reported(frame_, definition);
      }));
}

std::optional<Finding> DefinitionSection::assess(const Definition &definition) {
  std::optional<Candidate> candidate = candidate_of(definition);
  if (!candidate)
    return std::nullopt;
  const FindingRun run = finding_run(frame_);
  return make_finding(definition, *candidate, settle_confidence(definition, *candidate, run), run);
}

// Every check that may keep the definition out of the report: the ones a reader of the rule
// meets first (reached in production, reached by tests, protected externally, not decided by
// the coverage), in the order that decides which skip is recorded.
std::optional<DefinitionSection::Candidate>
DefinitionSection::candidate_of(const Definition &definition) const {
  const Mode mode = frame_.input.mode;
  const RootCoverage coverage = frame_.input.reachability.root_coverage;
  if (!may_be_reported(frame_, definition))
    return std::nullopt;
  if (cover_.covers(definition.module, definition.range))
    return std::nullopt;
  Candidate candidate;
  candidate.module = index_.loaded_module(definition.module);
  if (!candidate.module)
    return std::nullopt;

  candidate.inbound = frame_.inbound_references.of(definition.id);
  if (auto found = frame_.export_entries_by_definition.find(definition.id);
      found != frame_.export_entries_by_definition.end())
    candidate.exports = &found->second;
  bool exported = candidate.exports != nullptr;
  candidate.exposure = classify_exposure(definition_name(frame_, definition), exported);
  if (candidate.exposure == Exposure::ModuleProtocolHook)
    return std::nullopt;
  candidate.referenced = !candidate.inbound.empty() ||
                         frame_.module_level_references.contains(definition.id) || exported;
  candidate.dead = frame_.dead_cluster_members.contains(definition.id);

  candidate.in_production = is_reached(frame_, definition, ReachabilityDomain::Production);
  candidate.in_test = is_reached(frame_, definition, ReachabilityDomain::Test);
  candidate.in_external = is_reached(frame_, definition, ReachabilityDomain::ExternalSurface);
  if (candidate.in_production)
    return std::nullopt;
  if (definition.origin_domain == OriginDomain::Test && candidate.in_test) {
    frame_.skipped_candidates.record(kReachedByTests, definition.module, definition.name_range);
    return std::nullopt;
  }
  if (mode != Mode::Application && candidate.in_external) {
    if (!frame_.has_resolved_production_root || candidate.exposure == Exposure::Exported)
      return std::nullopt;
    candidate.external_only = true;
  }
  candidate.decision = decide_coverage(coverage, mode, candidate.referenced, candidate.dead);
  if (candidate.decision.skip)
    return std::nullopt;
  return candidate;
}

// The confidence the finding may claim: the module's doubts and the definition's own, then at
// most one of the rule's caps (a policy that caps states its own reason), then the removal risk.
SettledFinding DefinitionSection::settle_confidence(const Definition &definition,
                                                    const Candidate &candidate,
                                                    const FindingRun &run) const {
  const ClassificationInput &input = frame_.input;
  ModeReason policy =
      mode_reason(candidate.exposure, input.mode, candidate.decision.root_unreachable,
                  input.reachability.root_coverage);

  std::vector<Uncertainty> uncertainties = collect_module_uncertainties_all(
      index_, input.evaluation.uncertainty_sets(), definition.module);
  if (frame_.metaclass_affected_definitions.contains(definition.id))
    uncertainties.push_back(
        {UncertaintyKind::DynamicClassConstruction,
         AffectedRegion{AffectedRegionKind::Definition, std::string(definition.qualified_name)},
         {UncertaintyEffect::MayInvokeCallable, UncertaintyEffect::MayIntroduceReference},
         "custom class construction may dispatch through unresolved metaclass behavior"});
  if (dynamic_import_module_ && *dynamic_import_module_ != definition.module)
    uncertainties.push_back(
        module_uncertainty(index_, *dynamic_import_module_, ModuleUncertainty::DynamicImport));

  FindingInProgress draft(policy.reason, std::move(uncertainties));
  if (policy.caps) {
    BlockerKind blocker = blocker_kind_of_reason(policy.reason);
    draft.cap(blocker, std::move(policy.reason));
  } else if (candidate.external_only) {
    draft.cap(BlockerKind::PublicSurfacePolicy,
              "definition is reachable only from non-production external surface roots");
  } else if (std::binary_search(input.reachability.pytest_hooks.begin(),
                                input.reachability.pytest_hooks.end(), definition.id)) {
    draft.cap(kPytestHook);
  } else if (definition.kind == DefinitionKind::Class) {
    bool in_annotation =
        std::any_of(candidate.inbound.begin(), candidate.inbound.end(),
                    [](const Reference *r) { return r->role == ReferenceRole::Annotation; });
    if (in_annotation || is_built_under_registry(frame_, definition))
      draft.cap(kAnnotationOrRegistry);
    else if (is_listed_subclass(frame_, subclass_listings_, definition))
      draft.cap(kListedSubclass);
  }
  if (!draft.capped()) {
    if (frame_.string_named.by_dotted_path(definition.id))
      draft.cap(kNamedByDottedPath);
    else if (frame_.string_named.by_frame_globals_key(definition.id))
      draft.cap(kFrameGlobalsKey);
  }
  SettledFinding settled = std::move(draft).settle(run);
  if (removal_risky(definition))
    settled.blockers.push_back({BlockerKind::RemovalRisk,
                                "removal risk requires review even when unusedness evidence is "
                                "strong"});
  return settled;
}

// The runtime-path part of the finding: which domains reach the definition and how far the
// roots cover the project.
Reachability DefinitionSection::reachability_of(const Candidate &candidate) const {
  const Mode mode = frame_.input.mode;
  const RootCoverage coverage = frame_.input.reachability.root_coverage;
  Reachability reachability;
  reachability.status = candidate.decision.root_unreachable ? ReachabilityStatus::NoRuntimePath
                        : coverage == RootCoverage::Absent  ? ReachabilityStatus::NotComputed
                        : mode == Mode::Library             ? ReachabilityStatus::NotApplicable
                                                            : ReachabilityStatus::NoRuntimePath;
  reachability.root_coverage = coverage;
  reachability.production_reachable = candidate.in_production;
  reachability.test_reachable = candidate.in_test;
  reachability.external_surface_reachable = candidate.in_external;
  reachability.roots_considered = roots_considered_;
  reachability.summary =
      no_runtime_path_summary(candidate.only_from_tests(), candidate.protected_externally(mode));
  return reachability;
}

// The lines that explain the finding, in the order a reader checks them.
std::vector<FindingText> DefinitionSection::explanation_of(const Definition &definition,
                                                           const Candidate &candidate,
                                                           bool capped) const {
  const bool t = candidate.decision.root_unreachable;
  const bool only_from_tests = candidate.only_from_tests();
  const bool risky = removal_risky(definition);
  std::vector<FindingText> lines;
  lines.reserve((t ? 4 : 3) + only_from_tests + candidate.dead + capped + risky);
  if (t) {
    lines.emplace_back("resolved inbound references exist or the definition is part of a dead "
                       "cluster");
    lines.emplace_back("no production runtime path was found from recognized roots");
  } else {
    lines.emplace_back("no resolved inbound references were found");
  }
  static const std::vector<std::string> kSurfaceLines = texts_after_words<Exposure>(
      "definition surface: ", Exposure::NotApplicable, [](Exposure e) { return enum_display(e); });
  static const std::vector<std::string> kCoverageLines = texts_after_words<RootCoverage>(
      "root coverage: ", RootCoverage::NotApplicable, root_coverage_name);
  lines.push_back(FindingText::fixed(kSurfaceLines[static_cast<size_t>(candidate.exposure)]));
  lines.push_back(FindingText::fixed(
      kCoverageLines[static_cast<size_t>(frame_.input.reachability.root_coverage)]));
  if (only_from_tests)
    lines.emplace_back("definition is reachable only from test roots");
  if (candidate.dead)
    lines.emplace_back("dead-cluster priority classified this weak unreachable component as "
                       "root-unreachable");
  if (capped)
    lines.emplace_back("mode or uncertainty prevents a high-confidence claim");
  if (risky)
    lines.emplace_back("removal risk is reported separately from unusedness");
  return lines;
}

// The finding itself: its subject and rule, then the detail the report shows.
Finding DefinitionSection::make_finding(const Definition &definition, const Candidate &candidate,
                                        SettledFinding settled, const FindingRun &run) const {
  const bool t = candidate.decision.root_unreachable;
  const LoadedModule &module = *candidate.module;
  SourcePosition position = module_source_position(frame_, module, definition.name_range.start);
  DefinitionRef subject{.def_id = definition.id,
                        .kind = definition.kind,
                        .name = std::string(definition_name(frame_, definition)),
                        .qualified_name = std::string(definition.qualified_name),
                        .module = module_display_name(index_, definition.module),
                        .file = module.display_path,
                        .range = definition.range,
                        .name_range = definition.name_range,
                        .line = position.line,
                        .column = position.column};
  Rule rule = definition_rule(t ? FindingType::RootUnreachable : FindingType::Unreferenced,
                              definition.kind);
  Finding finding = start_finding(rule, std::move(subject));
  FindingDetail detail;

  std::vector<SecondaryCondition> secondary_conditions;
  if (t) {
    if (!candidate.referenced || candidate.dead)
      secondary_conditions.push_back(SecondaryCondition::AlsoUnreferenced);
  } else if (candidate.decision.also_root_unreachable) {
    secondary_conditions.push_back(SecondaryCondition::AlsoRootUnreachable);
  }
  std::vector<InboundReference> inbound_references;
  if (!candidate.inbound.empty())
    inbound_references = collect_inbound_references(index_, candidate.inbound);
  size_t export_count = 0;
  if (candidate.exports != nullptr) {
    std::vector<ExportEntry> exports = collect_exports(index_, *candidate.exports);
    export_count = exports.size();
    detail.exports = std::move(exports);
  }
  detail.origin_domains = count_origin_domains(definition.origin_domain, inbound_references);
  detail.reference_phases = count_reference_phases(inbound_references);

  Reachability reachability = reachability_of(candidate);
  RemovalRiskSummary removal_risk = definition_removal_risk(index_, definition);
  const bool capped = settled.capped();
  detail.mode_effect = ModeEffect{frame_.input.mode, candidate.exposure, settled.confidence,
                                  std::move(settled.reason)};
  detail.evidence = build_evidence({.finding_type = finding.finding_type,
                                    .inbound_count = inbound_references.size(),
                                    .export_count = export_count,
                                    .exposure = candidate.exposure,
                                    .reachability = &reachability,
                                    .blockers = settled.blockers,
                                    .uncertainties = settled.uncertainties,
                                    .removal_risk = &removal_risk,
                                    .secondary_conditions = secondary_conditions,
                                    .skipped_file_count = run.skipped_file_count,
                                    .partial = run.partial,
                                    .dead_cluster = candidate.dead});

  detail.explanation = explanation_of(definition, candidate, capped);
  detail.secondary_conditions = std::move(secondary_conditions);
  detail.inbound_references = std::move(inbound_references);
  detail.reachability = std::move(reachability);
  detail.removal_risk = std::move(removal_risk);
  detail.blockers = std::move(settled.blockers);
  detail.uncertainty = std::move(settled.uncertainties);
  finding.detail = std::move(detail);
  finding.status = FindingStatus::Reported;
  finding.confidence = settled.confidence;
  finding.confidence_ceiling = settled.confidence;
  return finding;
}

} // namespace

std::span<const DefinitionId> body_scope_definitions(const ClassificationFrame &frame,
                                                     const Definition &definition) {
  return frame.body_scopes ? frame.body_scopes->members(definition)
                           : std::span<const DefinitionId>();
}

const ClassDef *class_statement(const ClassificationFrame &frame, DefinitionId id) {
  const Definition *definition = frame.input.index.definition(id);
  if (!definition || definition->kind != DefinitionKind::Class || !frame.definition_statements)
    return nullptr;
  const pysyntax::Stmt *statement = frame.definition_statements->statement(*definition);
  return statement ? statement->as<ClassDef>() : nullptr;
}

bool class_has_metaclass_keyword(const ClassificationFrame &frame, const Definition &definition) {
  const ClassDef *statement = class_statement(frame, definition.id);
  if (!statement)
    return false;
  const pysyntax::Keyword *keyword = metaclass_keyword(frame, definition, *statement);
  if (!keyword)
    return false;
  return classes_of_value(frame, definition.module, keyword->value).size() != 1;
}

void collect_body_scopes(ClassificationFrame &frame) {
  frame.body_scopes = frame.input.body_scopes;
  if (!frame.body_scopes)
    frame.body_scopes = &frame.own_body_scopes.emplace(frame.input.index);
}

void collect_definition_statements(ClassificationFrame &frame) {
  frame.definition_statements = frame.input.definition_statements;
  if (!frame.definition_statements)
    frame.definition_statements = &frame.own_definition_statements.emplace(frame.input.index);
}

void collect_definition_structure(ClassificationFrame &frame) {
  collect_body_scopes(frame);
  collect_definition_statements(frame);
}

void collect_unreached_candidates(ClassificationFrame &frame) {
  // The filter reads only reach sets and names: slices of the definition table decide it on
  // every core, each writing the flags of its own definitions.
  const auto &definitions = frame.input.loaded.model.definitions;
  size_t definition_count = definitions.size();
  std::vector<uint8_t> is_candidate(definition_count, 0);
  for_each_slice_in_parallel(
      definition_count, kDefinitionsPerSlice, frame.input.workers,
      [&](size_t, size_t begin, size_t end) {
        for (size_t at = begin; at < end; ++at)
          is_candidate[at] = passes_candidate_filter(frame, definitions.begin()[at]) ? 1 : 0;
      });

  // Unreached candidates joined by a reference either way, as adjacency lists over dense
  // definition ids, all in one table (counted, then filled) rather than a list per
  // definition; which neighbour comes first does not matter, only the components do.
  auto candidate = [&](DefinitionId id) {
    return id.index() < definition_count && is_candidate[id.index()] != 0;
  };
  // The edges between candidates are read once from the reference table, on the workers: each
  // slice takes the edges from one range of definition ids, found by a search, into its own
  // list.
  const DefinitionReferenceTable &references = frame.input.reachability.definition_references;
  using Edge = std::pair<DefinitionId, DefinitionId>;
  std::vector<std::vector<Edge>> edge_slices(
      slice_count(definition_count, kDefinitionsPerEdgeSlice));
  for_each_slice_in_parallel(
      definition_count, kDefinitionsPerEdgeSlice, frame.input.workers,
      [&](size_t slice, size_t begin, size_t end) {
        DefinitionReferenceTable::EdgeRange range = references.edges_from(
            DefinitionId(static_cast<uint32_t>(begin)),
            end == definition_count ? DefinitionId(UINT32_MAX)
                                    : DefinitionId(static_cast<uint32_t>(end)));
        for (size_t edge = range.first; edge < range.end; ++edge)
          if (candidate(references.from(edge)) && candidate(references.to(edge)))
            edge_slices[slice].emplace_back(references.from(edge), references.to(edge));
      });
  std::vector<uint32_t> first_neighbour(definition_count + 1, 0);
  std::vector<uint8_t> self_referencing(definition_count, 0);
  for (const std::vector<Edge> &edges : edge_slices)
    for (auto [from, to] : edges) {
      ++first_neighbour[to.index()];
      ++first_neighbour[from.index()];
      if (to == from)
        self_referencing[from.index()] = 1;
    }
  // Each definition's count becomes the end of its run, and filling from there down leaves it
  // at the run's start.
  std::partial_sum(first_neighbour.begin(), first_neighbour.end(), first_neighbour.begin());
  std::vector<DefinitionId> neighbour_table(first_neighbour[definition_count]);
  for (const std::vector<Edge> &edges : edge_slices)
    for (auto [from, to] : edges) {
      neighbour_table[--first_neighbour[to.index()]] = from;
      neighbour_table[--first_neighbour[from.index()]] = to;
    }
  auto neighbours = [&](DefinitionId id) {
    return std::span<const DefinitionId>(neighbour_table)
        .subspan(first_neighbour[id.index()],
                 first_neighbour[id.index() + 1] - first_neighbour[id.index()]);
  };

  std::vector<uint8_t> visited(definition_count, 0);
  std::vector<DefinitionId> stack;
  std::vector<DefinitionId> members;
  for (size_t at = 0; at < definition_count; ++at) {
    DefinitionId start = definitions.begin()[at].id;
    if (!is_candidate[at] || start.index() >= definition_count || visited[start.index()])
      continue;
    visited[start.index()] = 1;
    members.clear();
    stack.push_back(start);
    while (!stack.empty()) {
      DefinitionId id = stack.back();
      stack.pop_back();
      const Definition *definition = frame.input.index.definition(id);
      if (definition && definition->reportable)
        members.push_back(id);
      for (DefinitionId next : neighbours(id))
        if (!visited[next.index()]) {
          visited[next.index()] = 1;
          stack.push_back(next);
        }
    }
    if (members.size() >= 2 || (members.size() == 1 && self_referencing[members[0].index()]))
      frame.dead_cluster_members.insert(members.begin(), members.end());
  }
}

void collect_metaclass_affected_definitions(ClassificationFrame &frame) {
  const ModelIndex &index = frame.input.index;
  std::set<DefinitionId> start = frame.input.reachability.unresolved_metaclass_classes;
  const DomainReach &production = reach_of(frame, ReachabilityDomain::Production);
  for (DefinitionId id : production.reached_definitions) {
    const Definition *definition = index.definition(id);
    if (definition && definition->kind == DefinitionKind::Class &&
        class_has_metaclass_keyword(frame, *definition))
      start.insert(id);
  }

  std::set<DefinitionId> &result = frame.metaclass_affected_definitions;
  std::vector<DefinitionId> stack;
  for (DefinitionId klass : start) {
    result.insert(klass);
    if (const Definition *definition = index.definition(klass)) {
      std::span<const DefinitionId> members = body_scope_definitions(frame, *definition);
      stack.assign(members.begin(), members.end());
    }
    while (!stack.empty()) {
      DefinitionId id = stack.back();
      stack.pop_back();
      if (!result.insert(id).second)
        continue;
      std::span<const DefinitionId> references =
          frame.input.reachability.definition_references.targets(id);
      stack.insert(stack.end(), references.begin(), references.end());
    }
  }
}

void add_definition_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  DefinitionSection(frame).run(out);
}

} // namespace tarvex
