// Internal candidates from the flow results and lexical targets of every read.
#include "tarvex_python/definition_effects/internal_candidates.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarvex {

namespace {

// Lists of reference ids keyed by a dense id (a binding or a symbol), filled from (key, reference)
// pairs and then laid out in one block by a counting pass. Each list keeps the order in which
// its references were added, so adding in reference order gives ascending lists.
template <typename Key> class ReferenceLists {
public:
  explicit ReferenceLists(size_t key_count) : key_count_(key_count) {}

  void add(Key key, ReferenceId reference) {
    if (key.index() < key_count_)
      pairs_.emplace_back(key.value, reference);
  }

  void seal() {
    starts_.assign(key_count_ + 1, 0);
    for (const auto &[key, reference] : pairs_)
      ++starts_[key + 1];
    for (size_t i = 1; i < starts_.size(); ++i)
      starts_[i] += starts_[i - 1];
    items_.resize(pairs_.size());
    std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (const auto &[key, reference] : pairs_)
      items_[next[key]++] = reference;
    pairs_.clear();
    pairs_.shrink_to_fit();
  }

  std::span<const ReferenceId> of(Key key) const {
    if (key.index() >= key_count_)
      return {};
    return std::span<const ReferenceId>(items_.data() + starts_[key.index()],
                                        items_.data() + starts_[key.index() + 1]);
  }

private:
  size_t key_count_;
  std::vector<std::pair<uint32_t, ReferenceId>> pairs_;
  std::vector<uint32_t> starts_;
  std::vector<ReferenceId> items_;
};

// The symbols a read may name when its flow result does not settle it: its lexical target's and
// its lookup's, ascending, each once.
std::vector<SymbolId> fallback_symbols(const Reference &reference) {
  std::vector<SymbolId> symbols;
  const Resolution &target = reference.lexical_target;
  switch (target.kind()) {
  case ResolutionKind::Resolved:
    symbols.push_back(target.symbol());
    break;
  case ResolutionKind::Ambiguous:
    symbols.assign(target.symbols().begin(), target.symbols().end());
    break;
  case ResolutionKind::External:
  case ResolutionKind::Unresolved:
    break;
  }
  switch (reference.lookup.kind()) {
  case NameLookupKind::Direct:
    break;
  case NameLookupKind::GlobalThenBuiltin:
    symbols.push_back(reference.lookup.global_symbol());
    break;
  case NameLookupKind::ClassLocalThenGlobalThenBuiltin:
    symbols.push_back(reference.lookup.class_symbol());
    symbols.push_back(reference.lookup.global_symbol());
    break;
  }
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  return symbols;
}

bool has_uncertainty(const SemanticModel &model, FlowUncertaintySetId id) {
  const FlowUncertaintySet *set = model.flow_uncertainty_sets.find(id);
  return set != nullptr && !set->uncertainties.empty();
}

// Inbound reads of every definition's binding. A read whose flow result is settled counts for
// the bindings it may see; one that is not counts for every binding of its symbols, kept once
// per symbol (a binding belongs to one symbol), so a name bound n times and read n times costs
// n entries, not n squared.
struct InboundReads {
  ReferenceLists<BindingId> flow;
  ReferenceLists<SymbolId> fallback;
  std::unordered_set<uint32_t> unsupported_modules; // modules with an unparsable annotation

  explicit InboundReads(const SemanticModel &model)
      : flow(model.bindings.size()), fallback(model.symbols.size()) {
    // Only definition bindings are ever asked about; each binding set is filtered down to them
    // once, however many reads name it.
    std::vector<bool> defines(model.bindings.size(), false);
    for (const Definition &definition : model.definitions)
      if (model.bindings.contains(definition.binding))
        defines[definition.binding.index()] = true;
    std::vector<std::vector<BindingId>> defining_bindings(model.binding_sets.size());
    for (const BindingSet &set : model.binding_sets)
      for (BindingId binding : set.bindings)
        if (binding.index() < defines.size() && defines[binding.index()])
          defining_bindings[set.id.index()].push_back(binding);

    for (const Reference &reference : model.references) {
      if (reference.role == ReferenceRole::Annotation &&
          reference.lexical_target.kind() == ResolutionKind::Unresolved &&
          reference.lexical_target.reason() == UnresolvedReason::UnsupportedAnnotation)
        unsupported_modules.insert(reference.module.value);

      bool settled = false;
      if (reference.binding_state.kind() == ReferenceBindingStateKind::Analyzed) {
        AnalyzedBindingState state = reference.binding_state.analyzed_state();
        if (state.bindings.index() < defining_bindings.size())
          for (BindingId binding : defining_bindings[state.bindings.index()])
            flow.add(binding, reference.id);
        settled =
            state.residual == ResidualLookup::None && !has_uncertainty(model, state.uncertainty);
      }
      if (!settled)
        for (SymbolId symbol : fallback_symbols(reference))
          fallback.add(symbol, reference.id);
    }
    flow.seal();
    fallback.seal();
  }
};

InternalCandidateDisposition judge(const Definition &definition, bool inbound, bool fallback,
                                   bool unsupported,
                                   std::vector<InternalCandidateReason> &reasons) {
  using Reason = InternalCandidateReason;
  if (definition.role == DefinitionRole::OverloadDeclaration) {
    reasons = {Reason::OverloadDeclaration};
    return InternalCandidateDisposition::Suppressed;
  }
  if (!definition.reportable) {
    reasons = {Reason::NonReportableDefinition};
    return InternalCandidateDisposition::Suppressed;
  }
  if (!inbound && !fallback && !unsupported) {
    reasons = {Reason::NoSameModuleReferences, Reason::CrossModuleAnalysisDeferred};
    return InternalCandidateDisposition::Candidate;
  }
  if (inbound)
    reasons.push_back(Reason::HasSameModuleReferences);
  if (fallback || unsupported)
    reasons.push_back(Reason::UnresolvedOrUnsupportedReference);
  return InternalCandidateDisposition::Suppressed;
}

} // namespace

void build_internal_candidates(SemanticModelBuilder &builder) {
  const SemanticModel &model = builder.model();
  InboundReads reads(model);

  for (const Definition &definition : model.definitions) {
    std::span<const ReferenceId> inbound;
    std::span<const ReferenceId> fallback;
    if (const Binding *binding = model.bindings.find(definition.binding)) {
      inbound = reads.flow.of(definition.binding);
      fallback = reads.fallback.of(binding->symbol);
    }
    const bool unsupported = reads.unsupported_modules.contains(definition.module.value);

    std::vector<InternalCandidateReason> reasons;
    InternalCandidateDisposition disposition =
        judge(definition, !inbound.empty(), !fallback.empty(), unsupported, reasons);

    std::vector<ReferenceId> references;
    references.reserve(inbound.size() + fallback.size());
    std::set_union(inbound.begin(), inbound.end(), fallback.begin(), fallback.end(),
                   std::back_inserter(references));
    references.erase(std::unique(references.begin(), references.end()), references.end());

    builder.add_internal_candidate(definition.id, internal_candidate_rule_for(definition.kind),
                                   disposition, std::move(reasons), std::move(references),
                                   definition.removal_risk);
  }
}

} // namespace tarvex
