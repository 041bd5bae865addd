// The shared building blocks of findings: uncertainties, exposure, reference and export records,
// and evidence lines.
#include "tarvex_python/findings/finding_assembly.h"

#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/identity.h"

namespace tarvex {

namespace {

using E = UncertaintyEffect;

// What one ModuleUncertainty code expands to. A row owns nothing: its span and view point at the
// constexpr arrays below and at string literals, which live as long as the program.
struct ModuleUncertaintyRow {
  UncertaintyKind kind;
  std::span<const UncertaintyEffect> effects;
  std::string_view detail;
};

// The effect lists are named arrays because a span keeps no storage of its own. Their element
// order is carried into Uncertainty::effects, a vector that compares element by element.
constexpr UncertaintyEffect kReadAnyIntroduce[] = {E::MayReadAnyAttribute,
                                                   E::MayIntroduceReference};
constexpr UncertaintyEffect kExecution[] = {E::MayIntroduceReference, E::MayMutateNamespace,
                                            E::MayInvokeCallable};
constexpr UncertaintyEffect kExports[] = {E::MayAlterExports, E::MayIntroduceReference};
constexpr UncertaintyEffect kRootsIntroduce[] = {E::MayAlterRoots, E::MayIntroduceReference};
constexpr UncertaintyEffect kReadAny[] = {E::MayReadAnyAttribute};
// Holds the same two effects as kRootsIntroduce in the opposite order. Merging the two arrays
// would reorder the effects of the records that use one of them and make them compare unequal to
// the present ones.
constexpr UncertaintyEffect kIntroduceRoots[] = {E::MayIntroduceReference, E::MayAlterRoots};
constexpr UncertaintyEffect kIntroduce[] = {E::MayIntroduceReference};
constexpr UncertaintyEffect kMutateIntroduce[] = {E::MayMutateNamespace, E::MayIntroduceReference};
constexpr UncertaintyEffect kAnnotations[] = {E::MayEvaluateAnnotations};

// By ModuleUncertainty code.
constexpr ModuleUncertaintyRow kModuleUncertaintyRows[] = {
    {UncertaintyKind::DynamicAttributeRead, kReadAnyIntroduce,
     "dynamic attribute read may reference unknown names in a known namespace"},
    {UncertaintyKind::DynamicExecution, kExecution,
     "dynamic code execution may introduce references in this module"},
    {UncertaintyKind::DynamicExport, kExports, "dynamic export surface may hide references"},
    {UncertaintyKind::DynamicImport, kRootsIntroduce,
     "dynamic import target is not statically known"},
    {UncertaintyKind::DynamicModuleAttribute, kReadAny,
     "dynamic module attribute mutation may affect the namespace"},
    {UncertaintyKind::ExternalImport, kIntroduceRoots,
     "external import may reference project code through environment behavior"},
    {UncertaintyKind::ImportResolution, kIntroduceRoots,
     "import resolution is unresolved or unsupported"},
    {UncertaintyKind::ModuleGetattr, kReadAny,
     "module __getattr__ may synthesize missing attributes"},
    {UncertaintyKind::NamespaceOrder, kIntroduce, "package attribute order could not be proven"},
    {UncertaintyKind::NamespaceMutation, kMutateIntroduce,
     "dynamic namespace mutation may add, replace, or delete attributes"},
    {UncertaintyKind::PartialInitialization, kIntroduce,
     "circular import may observe a partially initialized module"},
    {UncertaintyKind::RuntimeAnnotationIntrospection, kAnnotations,
     "runtime annotation introspection may evaluate deferred annotation references"},
    {UncertaintyKind::UnsupportedNamespace, kIntroduceRoots,
     "namespace provider could not be fully modeled"},
};

// Rows are found by position, so a new code needs its row at the index of its enum value. This
// check catches a missing or extra row, but two swapped rows pass it and would exchange their
// texts.
static_assert(std::size(kModuleUncertaintyRows) ==
                  static_cast<size_t>(ModuleUncertainty::UnsupportedNamespace) + 1,
              "one row per module uncertainty code");

// Indexes without a bounds check, so the code must be a declared enumerator.
const ModuleUncertaintyRow &module_uncertainty_row(ModuleUncertainty code) {
  return kModuleUncertaintyRows[static_cast<size_t>(code)];
}

// Expands the codes recorded for a module into full records, in the iteration order of its set.
// With keep_outside_doubts false, ExternalImport and ImportResolution are left out; the two public
// collectors below differ in this flag alone.
std::vector<Uncertainty> module_uncertainties(const ModelIndex &index,
                                              const ModuleUncertaintySets &sets, ModuleId module,
                                              bool keep_outside_doubts) {
  std::vector<Uncertainty> out;
  auto entry = sets.find(module);
  // A module without an entry has no recorded doubts, which gives an empty list and not an error.
  if (entry == sets.end())
    return out;
  for (ModuleUncertainty code : entry->second) {
    if (!keep_outside_doubts &&
        (code == ModuleUncertainty::ExternalImport || code == ModuleUncertainty::ImportResolution))
      continue;
    out.push_back(module_uncertainty(index, module, code));
  }
  return out;
}

// Picks the opening evidence line of a finding: the sentence is returned and its kind goes out
// through the reference. The fixed sentences are literals, so FindingText holds them as views;
// only RootUnreachable takes its text from the reachability record.
FindingText finding_type_evidence(FindingType type, const Reachability &reachability,
                                  EvidenceKind &kind) {
  switch (type) {
  case FindingType::Unreferenced:
    kind = EvidenceKind::NoInboundReferences;
    return "no resolved inbound references were found";
  case FindingType::RootUnreachable:
    kind = EvidenceKind::ReachabilitySummary;
    return reachability.summary;
  case FindingType::UnusedImport:
    kind = EvidenceKind::BindingUsedness;
    return "no may-execute reference reached this import binding";
  case FindingType::UnusedLocalBinding:
    kind = EvidenceKind::BindingUsedness;
    return "no may-execute reference reached this local binding";
  case FindingType::UnreachableStatement:
    kind = EvidenceKind::StatementReachability;
    return "this statement range cannot execute after terminal control flow";
  case FindingType::UnusedPrivateMethod:
    kind = EvidenceKind::NoInboundReferences;
    return "no resolved private-method references were found";
  }
  // Reached only by a value outside the enum. The kind is still set here, because build_evidence
  // passes it in uninitialised and reads it afterwards.
  kind = EvidenceKind::NoInboundReferences;
  return {};
}

// The sentences are built on the first call and kept in a static table, one per exposure.
// FindingText::fixed stores a view, so the table must not be changed or freed while findings
// exist.
FindingText surface_evidence(Exposure exposure) {
  static const std::vector<std::string> texts =
      texts_after_words<Exposure>("definition surface is ", Exposure::NotApplicable,
                                  [](Exposure e) { return enum_display(e); });
  return FindingText::fixed(texts[static_cast<size_t>(exposure)]);
}

// Same scheme as surface_evidence: a static table indexed by the enum value, whose entries the
// returned text views.
FindingText root_coverage_evidence(RootCoverage coverage) {
  static const std::vector<std::string> texts = texts_after_words<RootCoverage>(
      "root coverage is ", RootCoverage::NotApplicable, root_coverage_name);
  return FindingText::fixed(texts[static_cast<size_t>(coverage)]);
}

// Each result is a literal, which is what allows build_evidence to wrap it with
// FindingText::fixed. A value outside the enum gives an empty text.
std::string_view removal_risk_evidence(RemovalRiskKind kind) {
  switch (kind) {
  case RemovalRiskKind::NoKnownDefinitionEffects:
    return "no known definition-time effects were recorded";
  case RemovalRiskKind::Review:
    return "definition-time effects require removal-risk review";
  case RemovalRiskKind::Unknown:
    return "removal risk is unknown";
  }
  return {};
}

} // namespace

// The span points into a constexpr array, so callers may keep it without copying.
std::span<const UncertaintyEffect> uncertainty_effects(ModuleUncertainty code) {
  return module_uncertainty_row(code).effects;
}

// Makes a self-contained record from a table row: effects and detail are copied into the record's
// own vector and string, and the affected region is always the namespace of the given module.
Uncertainty module_uncertainty(const ModelIndex &index, ModuleId module, ModuleUncertainty code) {
  const ModuleUncertaintyRow &row = module_uncertainty_row(code);
  // The region is named: GCC 12 destroys a member initialised from bare braces twice when a
  // later member's initialiser throws.
  return Uncertainty{
      row.kind,
      AffectedRegion{AffectedRegionKind::ModuleNamespace, module_display_name(index, module)},
      {row.effects.begin(), row.effects.end()},
      std::string(row.detail)};
}

// Leaves out ExternalImport and ImportResolution, so a module with only those two codes gives an
// empty list.
std::vector<Uncertainty> collect_module_uncertainties(const ModelIndex &index,
                                                      const ModuleUncertaintySets &sets,
                                                      ModuleId module) {
  return module_uncertainties(index, sets, module, false);
}

// Keeps each recorded code, including the two that collect_module_uncertainties drops.
std::vector<Uncertainty> collect_module_uncertainties_all(const ModelIndex &index,
                                                          const ModuleUncertaintySets &sets,
                                                          ModuleId module) {
  return module_uncertainties(index, sets, module, true);
}

// Looks at DynamicExecution alone, so the result has at most one record whatever else is recorded
// for the module.
std::vector<Uncertainty> collect_local_scope_uncertainties(const ModelIndex &index,
                                                           const ModuleUncertaintySets &sets,
                                                           ModuleId module) {
  std::vector<Uncertainty> out;
  auto it = sets.find(module);
  if (it != sets.end() && it->second.contains(ModuleUncertainty::DynamicExecution))
    out.push_back(module_uncertainty(index, module, ModuleUncertainty::DynamicExecution));
  return out;
}

// Names the definition that owns the scope. A scope without an owner, or whose owner id the index
// does not find, falls back to the namespace of its module.
AffectedRegion scope_affected_region(const ModelIndex &index, const Scope &scope) {
  if (scope.owner_definition)
    if (const Definition *owner = index.definition(*scope.owner_definition))
      return {AffectedRegionKind::Definition, std::string(owner->qualified_name)};
  return {AffectedRegionKind::ModuleNamespace, module_display_name(index, scope.module)};
}

namespace {

// True when the offset lands inside a UTF-8 character. Continuation bytes have the form 10xxxxxx,
// so the top two bits decide: in C3 A9, the byte A9 masks to 80 and matches, while C3 masks to C0
// and does not. An offset at the end of the text is a valid boundary.
bool continues_a_character(std::string_view text, uint32_t offset) {
  return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

} // namespace

// Returns a view into the text, valid only as long as the text is, or nothing when the range is
// reversed, runs past the end or cuts a character. For the bytes C3 A9 3D, range 0 to 2 gives the
// two-byte character, while 0 to 1 is refused. An empty range on a boundary gives an empty name,
// not nullopt.
std::optional<std::string_view> spelled_name(std::string_view text, SourceRange range) {
  // The bounds are tested first, since substr throws when its start lies past the end of the text.
  if (range.start > range.end || range.end > text.size() ||
      continues_a_character(text, range.start) || continues_a_character(text, range.end))
    return std::nullopt;
  return text.substr(range.start, range.end - range.start);
}

// The first matching test wins, so the order matters: an exported "_x" is Exported, and
// "__getattr__" must be caught before the general dunder test would claim it.
Exposure classify_exposure(std::string_view name, bool exported) {
  if (exported)
    return Exposure::Exported;
  if (name == "__dir__" || name == "__getattr__")
    return Exposure::ModuleProtocolHook;
  // Five characters leave at least one between the underscores. "____" starts and ends with "__"
  // by overlap, but at size 4 it falls through to Private, as does "__x", which lacks the ending.
  if (name.size() >= 5 && name.starts_with("__") && name.ends_with("__"))
    return Exposure::SpecialDunder;
  if (name.starts_with("_"))
    return Exposure::Private;
  return Exposure::Public;
}

// Builds a record that owns its strings. A reference whose module is not loaded gives nothing,
// since the display path comes from the loaded module.
std::optional<InboundReference> inbound_reference_from(const ModelIndex &index,
                                                       const Reference &reference) {
  const LoadedModule *module = index.loaded_module(reference.module);
  if (!module)
    return std::nullopt;
  InboundReference out;
  switch (reference.role) {
  case ReferenceRole::Import:
    out.kind = InboundReferenceKind::Import;
    break;
  case ReferenceRole::ModuleAttribute:
    out.kind = InboundReferenceKind::ModuleAttribute;
    break;
  case ReferenceRole::Export:
    out.kind = InboundReferenceKind::Export;
    break;
  // Any role other than the three above is recorded as SameModule.
  default:
    out.kind = InboundReferenceKind::SameModule;
    break;
  }
  out.source_module = module_display_name(index, reference.module);
  out.source = index.model().name(reference.source_spelling);
  out.file = module->display_path;
  out.range = reference.span;
  out.phase = reference.phase;
  out.origin_domain = reference.origin_domain;
  return out;
}

// Keeps the input order but skips references whose module is not loaded, so the result can be
// shorter than the input. The pointers are dereferenced unchecked and must not be null.
std::vector<InboundReference>
collect_inbound_references(const ModelIndex &index, std::span<const Reference *const> references) {
  std::vector<InboundReference> out;
  out.reserve(references.size());
  for (const Reference *reference : references)
    if (std::optional<InboundReference> inbound = inbound_reference_from(index, *reference))
      out.push_back(std::move(*inbound));
  return out;
}

ExportEntry export_entry_from(const ModelIndex &index, const ExportSurfaceEntry &entry) {
  return {entry.public_name, entry.kind, module_display_name(index, entry.module)};
}

// Gives one record per entry in the same order, without merging duplicates; the pointers must not
// be null.
std::vector<ExportEntry> collect_exports(const ModelIndex &index,
                                         std::span<const ExportSurfaceEntry *const> entries) {
  std::vector<ExportEntry> out;
  out.reserve(entries.size());
  for (const ExportSurfaceEntry *entry : entries)
    out.push_back(export_entry_from(index, *entry));
  return out;
}

// Takes only production roots that were resolved. Targets keep the order of the roots, and a
// target named by two roots appears twice.
std::vector<std::string> collect_considered_root_targets(std::span<const AnalysisRoot> roots) {
  std::vector<std::string> out;
  for (const AnalysisRoot &root : roots)
    if (root.domain == ReachabilityDomain::Production && root.resolved)
      out.push_back(root.target);
  return out;
}

// A definition whose effect set is not found is summarised with an empty effect list; its own
// removal_risk is passed on either way.
RemovalRiskSummary definition_removal_risk(const ModelIndex &index, const Definition &definition) {
  std::span<const DefinitionEffect> effects;
  if (const DefinitionEffectSet *set =
          index.model().definition_effect_sets.find(definition.definition_effects))
    effects = set->effects;
  return removal_risk_summary(definition.removal_risk, effects);
}

// Writes the evidence lines in a fixed order: the claim, references, exports, surface, root
// coverage, then cluster, blockers, uncertainties, secondary conditions and skipped files where
// they apply, and removal risk last.
std::vector<Evidence> build_evidence(const EvidenceInput &input) {
  std::vector<Evidence> out;
  // Reserved at its length: a finding keeps the list to the end.
  out.reserve(5 + (input.inbound_count > 0) + input.dead_cluster + input.blockers.size() +
              input.uncertainties.size() + !input.secondary_conditions.empty() + input.partial);
  // Stands in when the input has no reachability: its coverage is Absent and its summary empty.
  // Being static, it can be bound by reference without a copy.
  static const Reachability kNoReachability;
  const Reachability &reachability = input.reachability ? *input.reachability : kNoReachability;

  EvidenceKind head_kind;
  FindingText head = finding_type_evidence(input.finding_type, reachability, head_kind);
  out.push_back({head_kind, std::move(head)});
  if (input.inbound_count > 0)
    out.push_back({EvidenceKind::InboundReferenceSummary,
                   std::to_string(input.inbound_count) + " inbound reference(s) were resolved"});
  // The explicit FindingText makes both branches of the conditional a FindingText. With a bare
  // literal the common type would be std::string, and each finding would hold its own copy of the
  // fixed sentence.
  out.push_back(
      {EvidenceKind::ExportStatus,
       input.export_count > 0
           ? "definition has " + std::to_string(input.export_count) + " static export reference(s)"
           : FindingText("definition is not exported through a static public surface")});
  out.push_back({EvidenceKind::ModePolicy, surface_evidence(input.exposure)});
  out.push_back({EvidenceKind::RootCoverage, root_coverage_evidence(reachability.root_coverage)});
  if (input.dead_cluster)
    out.push_back({EvidenceKind::DeadClusterMembership,
                   "dead-cluster priority selected root-unreachable as the primary finding"});
  for (const Blocker &blocker : input.blockers)
    out.push_back({EvidenceKind::ConfidenceBlocker, blocker.detail});
  // Unlike a blocker's detail, which may be a view, an uncertainty's detail is a std::string, so
  // each of these lines owns its text.
  for (const Uncertainty &uncertainty : input.uncertainties)
    out.push_back({EvidenceKind::Uncertainty, uncertainty.detail});
  // All conditions share one evidence line, which is why the reservation counts them as one; two
  // of them are written in brackets, separated by a comma.
  if (!input.secondary_conditions.empty()) {
    std::string text = "secondary conditions: [";
    for (size_t i = 0; i < input.secondary_conditions.size(); ++i) {
      if (i)
        text += ", ";
      text += enum_display(input.secondary_conditions[i]);
    }
    text += ']';
    out.push_back({EvidenceKind::SecondaryCondition, std::move(text)});
  }
  if (input.partial)
    out.push_back({EvidenceKind::ProjectCompleteness, "partial analysis skipped " +
                                                          std::to_string(input.skipped_file_count) +
                                                          " included source file(s)"});
  // A missing removal risk is reported the same way as NoKnownDefinitionEffects, not as Unknown.
  RemovalRiskKind risk =
      input.removal_risk ? input.removal_risk->kind : RemovalRiskKind::NoKnownDefinitionEffects;
  out.push_back({EvidenceKind::RemovalRisk, FindingText::fixed(removal_risk_evidence(risk))});
  return out;
}

} // namespace tarvex
