// The module flow driver: index the module, walk its body from the module entry, then give
// every context its flow status and every reference the walk never reached its final state.
#include "tarvex_python/flow/module_flow.h"

#include "tarvex_python/flow/flow_analyzer.h"

namespace tarvex {
namespace {

FlowState module_entry_state(const FlowAnalyzer &analyzer) {
  FlowState entry;
  entry.reachable = true;
  if (analyzer.module_scope)
    entry.shared = FlowSharedFacts{*analyzer.module_scope, false, new_unbound_flow_fact(), {}, {}};
  return entry;
}

// What only the walk reads, freed before the statuses and unreached reads are written: on a
// huge module it is most of the analyzer.
void release_walk_scratch(FlowAnalyzer &analyzer) {
  analyzer.domain.pool() = FlowBindingPool();
  analyzer.parameter_bindings = {};
  analyzer.scope_symbols.reset();
  analyzer.body_memos = {};
  analyzer.loop_memos = {};
  std::vector<uint32_t>().swap(analyzer.written_binding_sets);
}

void record_context_statuses(FlowAnalyzer &analyzer) {
  SemanticModelBuilder &builder = analyzer.builder;
  for (uint32_t index = analyzer.first_context; index < analyzer.end_context; ++index) {
    ContextId context(index);
    auto failure = analyzer.context_failures.find(context);
    if (failure == analyzer.context_failures.end()) {
      builder.set_context_flow_status(context, ContextFlowStatus::complete());
      continue;
    }
    builder.set_context_flow_status(context, ContextFlowStatus::unsupported(failure->second));
    for (uint32_t at = analyzer.first_reference; at < analyzer.end_reference; ++at)
      if (ReferenceId id(at); builder.model().references[id].source_context() == context)
        builder.reference_mut(id).binding_state =
            ReferenceBindingState::not_analyzed(failure->second);
  }
}

// Annotation reads no walk evaluated see every binding of their symbol; any other read the
// walk never reached cannot be followed.
void record_unreached_references(FlowAnalyzer &analyzer) {
  SemanticModelBuilder &builder = analyzer.builder;
  // Nearly every read was reached: the few that were not are found a block of references at a
  // time, and written afterwards.
  std::vector<ReferenceId> unreached;
  uint32_t at = analyzer.first_reference;
  builder.model().references.for_each_in_range(
      analyzer.first_reference, analyzer.end_reference - analyzer.first_reference,
      [&](const Reference &reference) {
        if (reference.binding_state.kind() == ReferenceBindingStateKind::NotApplicable)
          unreached.push_back(ReferenceId(at));
        ++at;
      });
  for (ReferenceId id : unreached) {
    const Reference &reference = builder.model().references[id];
    bool annotation = reference.phase == ReferencePhase::TypeOnly ||
                      reference.phase == ReferencePhase::LazyAnnotation ||
                      reference.role == ReferenceRole::Annotation;
    ReferenceBindingState state =
        ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_flow());
    if (annotation && reference.lexical_target.kind() == ResolutionKind::Resolved) {
      AnalyzedBindingState analyzed;
      analyzed.bindings = builder.intern_sorted_binding_set(
          flow_symbol_bindings(analyzer).find(reference.lexical_target.symbol()));
      analyzed.uncertainty = builder.intern_flow_uncertainty_set({});
      state = ReferenceBindingState::analyzed(analyzed);
    }
    builder.reference_mut(id).binding_state = state;
  }
}

} // namespace

void prepare_flow_thread() {
  prepare_thread_flow_fact_pools();
  prepare_thread_walk_stacks();
}

void release_flow_thread() {
  release_thread_flow_fact_pools();
  release_thread_walk_stacks();
}

void analyze_module_flow(SemanticModelBuilder &builder, ModuleId module,
                         const pysyntax::StmtList &statements, std::string_view source,
                         const NameReferences &name_references, const SyntaxLinks &links,
                         FlowOptions options) {
  std::optional<FlowAnalyzer> analyzer =
      build_flow_analyzer(builder, module, source, name_references, links);
  if (!analyzer)
    return;
  analyzer->loop_budget = options.loop_budget;
  analyzer->reuse_repeated_walks = options.reuse_repeated_walks;
  flow_walk_block(*analyzer, statements, analyzer->module_body_context,
                  module_entry_state(*analyzer));
  release_walk_scratch(*analyzer);
  record_context_statuses(*analyzer);
  record_unreached_references(*analyzer);
}

} // namespace tarvex
