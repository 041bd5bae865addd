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

void record_context_statuses(FlowAnalyzer &analyzer) {
  SemanticModelBuilder &builder = analyzer.builder;
  analyzer.context_index.for_each([&](ContextId context, const FlowContextEntry &) {
    auto failure = analyzer.context_failures.find(context);
    if (failure == analyzer.context_failures.end()) {
      builder.set_context_flow_status(context, ContextFlowStatus::complete());
      return;
    }
    builder.set_context_flow_status(context, ContextFlowStatus::unsupported(failure->second));
    for (uint32_t at = analyzer.first_reference; at < analyzer.end_reference; ++at)
      if (ReferenceId id(at); builder.model().references[id].source_context() == context)
        builder.reference_mut(id).binding_state =
            ReferenceBindingState::not_analyzed(failure->second);
  });
}

// Annotation reads no walk evaluated see every binding of their symbol; any other read the
// walk never reached cannot be followed.
void record_unreached_references(FlowAnalyzer &analyzer) {
  SemanticModelBuilder &builder = analyzer.builder;
  for (uint32_t at = analyzer.first_reference; at < analyzer.end_reference; ++at) {
    ReferenceId id(at);
    const Reference &reference = builder.model().references[id];
    if (reference.binding_state.kind() != ReferenceBindingStateKind::NotApplicable)
      continue;
    bool annotation = reference.phase == ReferencePhase::TypeOnly ||
                      reference.phase == ReferencePhase::LazyAnnotation ||
                      reference.role == ReferenceRole::Annotation;
    ReferenceBindingState state =
        ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_flow());
    if (annotation && reference.lexical_target.kind() == ResolutionKind::Resolved) {
      AnalyzedBindingState analyzed;
      analyzed.bindings = builder.intern_sorted_binding_set(
          analyzer.symbol_bindings.find(reference.lexical_target.symbol()));
      analyzed.uncertainty = builder.intern_flow_uncertainty_set({});
      state = ReferenceBindingState::analyzed(analyzed);
    }
    builder.reference_mut(id).binding_state = state;
  }
}

} // namespace

void analyze_module_flow(SemanticModelBuilder &builder, ModuleId module,
                         const pysyntax::StmtList &statements, std::string_view source,
                         FlowOptions options, const NameReferences *name_references) {
  std::optional<FlowAnalyzer> analyzer =
      build_flow_analyzer(builder, module, source, name_references);
  if (!analyzer)
    return;
  analyzer->loop_budget = options.loop_budget;
  analyzer->reuse_repeated_walks = options.reuse_repeated_walks;
  flow_walk_block(*analyzer, statements, analyzer->module_body_context,
                  module_entry_state(*analyzer));
  record_context_statuses(*analyzer);
  record_unreached_references(*analyzer);
}

} // namespace tarvex
