// The building blocks every rule section fills its findings with: the uncertainties that
// module-level doubts become, the exposure of a name, the inbound-reference and export records of
// a definition, and the evidence lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_core/semantic/definition.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_core/semantic/scope.h"
#include "tarvex_python/findings/finding.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_evaluation.h"
#include "tarvex_python/modules/module_uncertainty.h"
#include "tarvex_python/reachability/analysis_root.h"

namespace tarvex {

// What a module-level doubt may do, in the order findings list it.
[[nodiscard]] std::span<const UncertaintyEffect> uncertainty_effects(ModuleUncertainty code);

// The uncertainty a module-level doubt gives every finding in that module.
[[nodiscard]] Uncertainty module_uncertainty(const ModelIndex &index, ModuleId module,
                                             ModuleUncertainty code);

// One uncertainty per doubt of the module, ascending by code, without external_import and
// import_resolution: those two speak about code outside the module, which only the definition
// rules weigh. A module without doubts gives an empty list.
[[nodiscard]] std::vector<Uncertainty>
collect_module_uncertainties(const ModelIndex &index, const ModuleUncertaintySets &sets,
                             ModuleId module);
// The same with every doubt kept (the definition rules).
[[nodiscard]] std::vector<Uncertainty>
collect_module_uncertainties_all(const ModelIndex &index, const ModuleUncertaintySets &sets,
                                 ModuleId module);

// The module's doubts that can reach a function's locals: only dynamic execution (`exec`,
// `eval`), which may run code that reads them by name. The others speak of the module's
// namespace, which a local is not part of.
[[nodiscard]] std::vector<Uncertainty>
collect_local_scope_uncertainties(const ModelIndex &index, const ModuleUncertaintySets &sets,
                                  ModuleId module);

// The definition that owns the scope, or else the scope's module namespace.
[[nodiscard]] AffectedRegion scope_affected_region(const ModelIndex &index, const Scope &scope);

// The name as the source spells it in the range, or nothing when the range does not cut the
// text cleanly: it runs backwards or past the end, or starts or ends inside a character.
[[nodiscard]] std::optional<std::string_view> spelled_name(std::string_view text,
                                                           SourceRange range);

// How public a name is: exported, a module protocol hook, a special dunder, private or public.
[[nodiscard]] Exposure classify_exposure(std::string_view name, bool exported);

// Nothing when the reference's module was not loaded.
[[nodiscard]] std::optional<InboundReference> inbound_reference_from(const ModelIndex &index,
                                                                     const Reference &reference);
[[nodiscard]] std::vector<InboundReference>
collect_inbound_references(const ModelIndex &index, std::span<const Reference *const> references);

[[nodiscard]] ExportEntry export_entry_from(const ModelIndex &index,
                                            const ExportSurfaceEntry &entry);
[[nodiscard]] std::vector<ExportEntry>
collect_exports(const ModelIndex &index, std::span<const ExportSurfaceEntry *const> entries);

// The targets of the resolved production roots, in root order.
[[nodiscard]] std::vector<std::string>
collect_considered_root_targets(std::span<const AnalysisRoot> roots);

// The definition's removal risk with the effects of its effect set (none when the set is absent).
[[nodiscard]] RemovalRiskSummary definition_removal_risk(const ModelIndex &index,
                                                         const Definition &definition);

// What the evidence lines of a finding are written from.
struct EvidenceInput {
  FindingType finding_type = FindingType::Unreferenced;
  uint64_t inbound_count = 0;
  uint64_t export_count = 0;
  Exposure exposure = Exposure::NotApplicable;
  const Reachability *reachability = nullptr; // its summary heads a root_unreachable finding
  std::span<const Blocker> blockers;
  std::span<const Uncertainty> uncertainties;
  const RemovalRiskSummary *removal_risk = nullptr;
  std::span<const SecondaryCondition> secondary_conditions;
  uint64_t skipped_file_count = 0;
  bool partial = false;
  bool dead_cluster = false;
};

[[nodiscard]] std::vector<Evidence> build_evidence(const EvidenceInput &input);

// `prefix` followed by the display word of each value of an enumeration up to `last`, by value:
// made once into a table of the caller's, whose entries findings then view.
template <typename Enum, typename Display>
std::vector<std::string> texts_after_words(std::string_view prefix, Enum last, Display display) {
  std::vector<std::string> out;
  for (size_t i = 0; i <= static_cast<size_t>(last); ++i)
    out.push_back(std::string(prefix) + std::string(display(static_cast<Enum>(i))));
  return out;
}

} // namespace tarvex
