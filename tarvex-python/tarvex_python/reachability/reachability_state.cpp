// Queueing work for reachability and recognising `__main__` guards.
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {
namespace {

using namespace pysyntax;

bool is_dunder_name(const ParsedSource &module, const Expr *expression) {
  const auto *name = expression->as<Name>();
  return name != nullptr && module.name(name->id) == "__name__";
}

bool is_main_literal(const Expr *expression) {
  const auto *constant = expression->as<Constant>();
  return constant != nullptr && constant->value_kind == ConstantKind::Str &&
         constant->value == "__main__";
}

void reach_definition(ReachabilityContext &context, ReachabilityDomain domain,
                      DefinitionId definition) {
  context.domain_reach(domain).reached_definitions.insert(definition);
  const Definition *record = context.index->definition(definition);
  if (record == nullptr)
    return;
  if (record->kind == DefinitionKind::Function)
    enqueue_context_execution(context, domain, record->context);
}

} // namespace

MainGuardBranch main_guard_branch(const ParsedSource &module, const Expr *test) {
  const auto *compare = test != nullptr ? test->as<Compare>() : nullptr;
  if (compare == nullptr || compare->ops.size() != 1 || compare->comparators.size() != 1)
    return MainGuardBranch::NotAGuard;
  const Expr *left = compare->left;
  const Expr *right = compare->comparators[0];
  bool guard = (is_dunder_name(module, left) && is_main_literal(right)) ||
               (is_main_literal(left) && is_dunder_name(module, right));
  if (!guard)
    return MainGuardBranch::NotAGuard;
  switch (compare->ops[0]) {
  case CmpOperator::Eq:
    return MainGuardBranch::IfBody;
  case CmpOperator::NotEq:
    return MainGuardBranch::ElseBranch;
  case CmpOperator::Lt:
  case CmpOperator::LtE:
  case CmpOperator::Gt:
  case CmpOperator::GtE:
  case CmpOperator::Is:
  case CmpOperator::IsNot:
  case CmpOperator::In:
  case CmpOperator::NotIn:
    return MainGuardBranch::NotAGuard;
  }
  return MainGuardBranch::NotAGuard;
}

void enqueue_module_execution(ReachabilityContext &context, ReachabilityDomain domain,
                              ModuleId module, bool as_main) {
  if (context.visited_modules.insert({module, domain, as_main}).second)
    context.worklist.insert(
        {WorklistItem::Tag::ModuleRun, domain, static_cast<uint32_t>(module.value), as_main});
}

void enqueue_context_execution(ReachabilityContext &context, ReachabilityDomain domain,
                               ContextId body) {
  if (context.domain_reach(domain).reached_contexts.insert(body).second)
    context.worklist.insert({WorklistItem::Tag::ContextRun, domain, body.value, false});
}

void mark_definition_reached(ReachabilityContext &context, ReachabilityDomain domain,
                             DefinitionId definition) {
  reach_definition(context, domain, definition);
}

void mark_definition_externally_used(ReachabilityContext &context, ReachabilityDomain domain,
                                     DefinitionId definition) {
  reach_definition(context, domain, definition);
}

// Not built yet: the reached sets hold what the roots marked and the queued work stays undone.
void propagate_reachability(ReachabilityContext &context) { (void)context; }

} // namespace tarvex
