// Internal candidates from the flow results and lexical targets of every read.
#include "tarvex_python/definition_effects/internal_candidates.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarvex_core/worker_pool.h"

namespace tarvex {

namespace {

// The slices the references and the definitions are cut into for the workers.
constexpr size_t kReferencesPerSlice = 16384;
constexpr size_t kDefinitionsPerSlice = 2048;

// A reference listed under a key: a binding's or a symbol's index.
using KeyedReference = std::pair<uint32_t, ReferenceId>;

// Lists of reference ids keyed by a dense id (a binding or a symbol), laid out in one block by a
// counting pass over (key, reference) pairs. Each list keeps the order of the pairs, so pairs in
// reference order give ascending lists.
template <typename Key> class ReferenceLists {
public:
  ReferenceLists() = default;
  // From the pairs of the parts one after the other, as from their concatenation; each part's
  // pairs are freed once placed.
  ReferenceLists(size_t key_count, std::span<std::vector<KeyedReference>> parts)
      : key_count_(key_count) {
    starts_.assign(key_count_ + 1, 0);
    size_t total = 0;
    for (const std::vector<KeyedReference> &pairs : parts) {
      total += pairs.size();
      for (const auto &[key, reference] : pairs)
        ++starts_[key + 1];
    }
    for (size_t i = 1; i < starts_.size(); ++i)
      starts_[i] += starts_[i - 1];
    items_.resize(total);
    std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::vector<KeyedReference> &pairs : parts) {
      for (const auto &[key, reference] : pairs)
        items_[next[key]++] = reference;
      std::vector<KeyedReference>().swap(pairs);
    }
  }

  std::span<const ReferenceId> of(Key key) const {
    if (key.index() >= key_count_)
      return {};
    return std::span<const ReferenceId>(items_.data() + starts_[key.index()],
                                        items_.data() + starts_[key.index() + 1]);
  }

private:
  size_t key_count_ = 0;
  std::vector<uint32_t> starts_;
  std::vector<ReferenceId> items_;
};

// The symbols a read may name when its flow result does not settle it: its lexical target's and
// its lookup's, ascending, each once, in `symbols` (cleared first, so one vector serves a slice).
// Save for an ambiguous target they are at most three, put in order by hand: a sort per read
// cost more than all the rest of the read.
void fallback_symbols(const Reference &reference, std::vector<SymbolId> &symbols) {
  symbols.clear();
  const Resolution &target = reference.lexical_target;
  if (target.kind() == ResolutionKind::Ambiguous) {
    symbols.assign(target.symbols().begin(), target.symbols().end());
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
    return;
  }
  // Each symbol goes in at its place among those before it, unless it is there already.
  auto add = [&symbols](SymbolId symbol) {
    auto at = symbols.end();
    while (at != symbols.begin() && symbol < *(at - 1))
      --at;
    if (at == symbols.begin() || *(at - 1) != symbol)
      symbols.insert(at, symbol);
  };
  if (target.kind() == ResolutionKind::Resolved)
    symbols.push_back(target.symbol());
  switch (reference.lookup.kind()) {
  case NameLookupKind::Direct:
    break;
  case NameLookupKind::GlobalThenBuiltin:
    add(reference.lookup.global_symbol());
    break;
  case NameLookupKind::ClassLocalThenGlobalThenBuiltin:
    add(reference.lookup.class_symbol());
    add(reference.lookup.global_symbol());
    break;
  }
}

bool has_uncertainty(const SemanticModel &model, FlowUncertaintySetId id) {
  const FlowUncertaintySet *set = model.flow_uncertainty_sets.find(id);
  return set != nullptr && !set->uncertainties.empty();
}

// What one slice of the references gives the inbound reads, in reference order.
struct ReadsOfSlice {
  std::vector<KeyedReference> flow;          // (binding, read) for settled or analysed reads
  std::vector<KeyedReference> fallback;      // (symbol, read) for reads the flow does not settle
  std::vector<uint32_t> unsupported_modules; // a module per unparsable annotation
};

// Inbound reads of every definition's binding. A read whose flow result is settled counts for
// the bindings it may see; one that is not counts for every binding of its symbols, kept once
// per symbol (a binding belongs to one symbol), so a name bound n times and read n times costs
// n entries, not n squared. The references are read in slices on the workers and the slices'
// pairs taken in order, so every list is as one pass in reference order makes it.
class InboundReads {
public:
  // The two lists are laid out side by side, each by one task, straight from the slices' pairs.
  InboundReads(const SemanticModel &model, unsigned workers) {
    std::vector<ReadsOfSlice> slices = read_slices(model, workers);
    // Each task moves out and frees the slices' lists of its own kind alone.
    for_each_index_in_parallel(2, workers, [&](size_t list) {
      if (list == 0) {
        std::vector<std::vector<KeyedReference>> parts = parts_of(slices, &ReadsOfSlice::flow);
        flow = ReferenceLists<BindingId>(model.bindings.size(), parts);
      } else {
        std::vector<std::vector<KeyedReference>> parts = parts_of(slices, &ReadsOfSlice::fallback);
        fallback = ReferenceLists<SymbolId>(model.symbols.size(), parts);
      }
    });
    for (const ReadsOfSlice &slice : slices)
      unsupported_modules.insert(slice.unsupported_modules.begin(),
                                 slice.unsupported_modules.end());
  }

  ReferenceLists<BindingId> flow;
  ReferenceLists<SymbolId> fallback;
  std::unordered_set<uint32_t> unsupported_modules; // modules with an unparsable annotation

private:
  // The slices' lists of one kind, in slice order, moved out of the slices.
  static std::vector<std::vector<KeyedReference>>
  parts_of(std::vector<ReadsOfSlice> &slices, std::vector<KeyedReference> ReadsOfSlice::*pairs) {
    std::vector<std::vector<KeyedReference>> parts;
    parts.reserve(slices.size());
    for (ReadsOfSlice &slice : slices)
      parts.push_back(std::move(slice.*pairs));
    return parts;
  }

  static std::vector<ReadsOfSlice> read_slices(const SemanticModel &model, unsigned workers) {
    // Only definition bindings are ever asked about; each binding set is filtered down to them
    // once, however many reads name it.
    std::vector<bool> defines(model.bindings.size(), false);
    for (const Definition &definition : model.definitions)
      if (model.bindings.contains(definition.binding))
        defines[definition.binding.index()] = true;
    // A set's id is its position, so each slice fills slots of its own.
    std::vector<std::vector<BindingId>> defining_bindings(model.binding_sets.size());
    const auto sets = model.binding_sets.begin();
    for_each_slice_in_parallel(model.binding_sets.size(), kReferencesPerSlice, workers,
                               [&](size_t, size_t begin, size_t end) {
                                 for (size_t at = begin; at < end; ++at)
                                   for (BindingId binding : sets[at].bindings)
                                     if (binding.index() < defines.size() &&
                                         defines[binding.index()])
                                       defining_bindings[at].push_back(binding);
                               });

    // The filtered sets hold model bindings alone.
    const size_t symbol_count = model.symbols.size();
    std::vector<ReadsOfSlice> slices(slice_count(model.references.size(), kReferencesPerSlice));
    const auto references = model.references.begin();
    for_each_slice_in_parallel(
        model.references.size(), kReferencesPerSlice, workers,
        [&](size_t slice, size_t begin, size_t end) {
          ReadsOfSlice &out = slices[slice];
          std::vector<SymbolId> symbols;
          for (size_t at = begin; at < end; ++at) {
            const Reference &reference = references[at];
            if (reference.role == ReferenceRole::Annotation &&
                reference.lexical_target.kind() == ResolutionKind::Unresolved &&
                reference.lexical_target.reason() == UnresolvedReason::UnsupportedAnnotation)
              out.unsupported_modules.push_back(reference.module.value);

            bool settled = false;
            if (reference.binding_state.kind() == ReferenceBindingStateKind::Analyzed) {
              AnalyzedBindingState state = reference.binding_state.analyzed_state();
              if (state.bindings.index() < defining_bindings.size())
                for (BindingId binding : defining_bindings[state.bindings.index()])
                  out.flow.emplace_back(binding.value, reference.id);
              settled = state.residual == ResidualLookup::None &&
                        !has_uncertainty(model, state.uncertainty);
            }
            if (!settled) {
              fallback_symbols(reference, symbols);
              for (SymbolId symbol : symbols)
                if (symbol.index() < symbol_count)
                  out.fallback.emplace_back(symbol.value, reference.id);
            }
          }
        });
    return slices;
  }
};

// The verdict on one definition, with its reasons ascending.
std::pair<InternalCandidateDisposition, InternalCandidateReasons>
judge(const Definition &definition, bool inbound, bool fallback, bool unsupported) {
  using Reason = InternalCandidateReason;
  if (definition.role == DefinitionRole::OverloadDeclaration)
    return {InternalCandidateDisposition::Suppressed, {Reason::OverloadDeclaration}};
  if (!definition.reportable)
    return {InternalCandidateDisposition::Suppressed, {Reason::NonReportableDefinition}};
  if (!inbound && !fallback && !unsupported)
    return {InternalCandidateDisposition::Candidate,
            {Reason::NoSameModuleReferences, Reason::CrossModuleAnalysisDeferred}};
  if (!inbound)
    return {InternalCandidateDisposition::Suppressed, {Reason::UnresolvedOrUnsupportedReference}};
  if (fallback || unsupported)
    return {InternalCandidateDisposition::Suppressed,
            {Reason::HasSameModuleReferences, Reason::UnresolvedOrUnsupportedReference}};
  return {InternalCandidateDisposition::Suppressed, {Reason::HasSameModuleReferences}};
}

} // namespace

void build_internal_candidates(SemanticModelBuilder &builder, unsigned workers) {
  const SemanticModel &model = builder.model();
  const InboundReads reads(model, workers);

  // Each definition is judged on its own into its slot; the candidates are then added in
  // definition order, which numbers them.
  // Each reference list is made in the form the record keeps, on the worker that judged it: made
  // there from one scratch vector per slice, nothing is copied or freed on this thread.
  struct Verdict {
    InternalCandidateDisposition disposition = InternalCandidateDisposition::Candidate;
    InternalCandidateReasons reasons;
    IdList<ReferenceId> references;
  };
  std::vector<Verdict> verdicts(model.definitions.size());
  const auto definitions = model.definitions.begin();
  for_each_slice_in_parallel(
      verdicts.size(), kDefinitionsPerSlice, workers, [&](size_t, size_t begin, size_t end) {
        std::vector<ReferenceId> references;
        for (size_t at = begin; at < end; ++at) {
          const Definition &definition = definitions[at];
          std::span<const ReferenceId> inbound;
          std::span<const ReferenceId> fallback;
          if (const Binding *binding = model.bindings.find(definition.binding)) {
            inbound = reads.flow.of(definition.binding);
            fallback = reads.fallback.of(binding->symbol);
          }
          const bool unsupported = reads.unsupported_modules.contains(definition.module.value);

          Verdict &verdict = verdicts[at];
          std::tie(verdict.disposition, verdict.reasons) =
              judge(definition, !inbound.empty(), !fallback.empty(), unsupported);
          references.clear();
          std::set_union(inbound.begin(), inbound.end(), fallback.begin(), fallback.end(),
                         std::back_inserter(references));
          references.erase(std::unique(references.begin(), references.end()), references.end());
          verdict.references = IdList<ReferenceId>(references);
        }
      });

  for (size_t at = 0; at < verdicts.size(); ++at) {
    const Definition &definition = definitions[at];
    Verdict &verdict = verdicts[at];
    builder.add_internal_candidate(definition.id, internal_candidate_rule_for(definition.kind),
                                   verdict.disposition, verdict.reasons,
                                   std::move(verdict.references), definition.removal_risk);
  }
}

} // namespace tarvex
