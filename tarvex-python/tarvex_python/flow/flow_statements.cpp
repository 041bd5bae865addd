// The block walk and the transfer of every statement kind: imports, definitions and their
// bodies, `if` chains (static TYPE_CHECKING tests included), `with`, loops under their budget,
// `try` and `match`.
#include <algorithm>
#include <vector>

#include "python_syntax/walk.h"
#include "tarvex_python/flow/flow_analyzer.h"
#include "tarvex_python/inventory/syntax_ranges.h"
#include "tarvex_python/inventory/type_checking_test.h"

namespace tarvex {
namespace {

using namespace pysyntax;

void insert_symbol(std::vector<SymbolId> &set, SymbolId symbol) {
  auto it = std::lower_bound(set.begin(), set.end(), symbol);
  if (it == set.end() || *it != symbol)
    set.insert(it, symbol);
}

bool contains_symbol(const std::vector<SymbolId> &set, SymbolId symbol) {
  return std::binary_search(set.begin(), set.end(), symbol);
}

void add_site_symbols(FlowAnalyzer &analyzer, const Alias &alias, BindingKind kind,
                      std::vector<SymbolId> &set) {
  flow_for_each_site_binding(analyzer, alias, kind,
                             [&](const Binding &binding) { insert_symbol(set, binding.symbol); });
}

bool is_typing_module_text(std::string_view text) {
  return text == "typing" || text == "typing_extensions";
}

std::optional<FlowNestedScope> annotation_scope(const FlowAnalyzer &analyzer,
                                                const Stmt &statement) {
  return flow_nested_scope(analyzer, statement, ScopeKind::Annotation);
}

// The definition the function or class statement makes.
const Definition *definition_site(const FlowAnalyzer &analyzer, const Stmt &statement) {
  std::optional<DefinitionId> found = analyzer.links.statement_definition(statement);
  return found ? &analyzer.builder.model().definitions[*found] : nullptr;
}

void evaluate_all(FlowAnalyzer &analyzer, ExprList expressions, ContextId context,
                  FlowState &state) {
  for (const Expr *expression : expressions)
    flow_evaluate_expression(analyzer, *expression, context, state);
}

// `flow_walk_block` that also joins into `passed` the state the block starts from and the state
// after each of its statements that completes normally: the states a handler or `finally`
// clause sees when the next statement raises.
FlowExits walk_block_collecting(FlowAnalyzer &analyzer, StmtList statements, ContextId context,
                                OptionalFlowState entry, OptionalFlowState *passed);

void evaluate_optional(FlowAnalyzer &analyzer, const Expr *expression, ContextId context,
                       FlowState &state) {
  if (expression)
    flow_evaluate_expression(analyzer, *expression, context, state);
}

void transfer_import(FlowAnalyzer &analyzer, const Import &statement, FlowState &state) {
  for (const Alias &alias : statement.names) {
    flow_apply_site_bindings(analyzer, alias, BindingKind::Import, state);
    if (is_typing_module_text(analyzer.text(alias.name.range)))
      add_site_symbols(analyzer, alias, BindingKind::Import, analyzer.markers.typing_module);
  }
}

void transfer_import_from(FlowAnalyzer &analyzer, const ImportFrom &statement, FlowState &state) {
  bool from_typing =
      statement.module.present() && is_typing_module_text(analyzer.text(statement.module.range));
  for (const Alias &alias : statement.names) {
    std::string_view imported = analyzer.text(alias.name.range);
    if (imported == "*") {
      analyzer.domain.add_flow_uncertainty_to_state(state,
                                                    FlowUncertainty::DynamicNamespaceMutation);
      continue;
    }
    flow_apply_site_bindings(analyzer, alias, BindingKind::ImportFrom, state);
    if (!from_typing)
      continue;
    if (imported == "TYPE_CHECKING")
      add_site_symbols(analyzer, alias, BindingKind::ImportFrom, analyzer.markers.type_checking);
    else if (imported == "Literal")
      add_site_symbols(analyzer, alias, BindingKind::ImportFrom, analyzer.markers.literal);
    else if (imported == "Annotated")
      add_site_symbols(analyzer, alias, BindingKind::ImportFrom, analyzer.markers.annotated);
  }
}

// A function body runs later, from an entry that does not depend on where it is defined; its
// reads only change when the marker symbols it starts with do.
void walk_function_body(FlowAnalyzer &analyzer, const FunctionDef &function,
                        const Definition &site) {
  uint32_t before = analyzer.marker_sets.intern(analyzer.markers);
  const FlowBodyMemo *memo = analyzer.body_memos.find(site.context());
  if (analyzer.reuse_repeated_walks && memo && memo->markers_before == before) {
    analyzer.markers = analyzer.marker_sets.at(memo->markers_after);
    return;
  }
  FlowState entry = flow_enter_deferred_scope(analyzer, site.scope);
  for (BindingId binding : analyzer.parameter_bindings.find(site.scope))
    flow_apply_binding(analyzer, entry, binding);
  flow_walk_block(analyzer, function.body, site.context(), std::move(entry));
  analyzer.body_memos.put(site.context(),
                          FlowBodyMemo{before, analyzer.marker_sets.intern(analyzer.markers)});
}

FlowExits transfer_function(FlowAnalyzer &analyzer, const FunctionDef &function, ContextId context,
                            FlowState state) {
  evaluate_all(analyzer, function.decorator_list, context, state);
  if (function.args)
    for_each_parameter(*function.args, [&](const Arg &arg) {
      evaluate_optional(analyzer, arg.default_value, context, state);
    });
  if (std::optional<FlowNestedScope> scope = annotation_scope(analyzer, function)) {
    FlowState annotations = flow_enter_inline_scope(analyzer, scope->scope, state);
    flow_bind_type_parameters(analyzer, function.type_params, scope->context, annotations);
    if (function.args)
      flow_evaluate_parameter_annotations(analyzer, *function.args, scope->context, annotations);
    if (function.returns)
      flow_evaluate_annotation(analyzer, *function.returns, scope->context, annotations);
  }
  const Definition *site = definition_site(analyzer, function);
  if (!site)
    return FlowExits::only_normal(std::move(state));
  walk_function_body(analyzer, function, *site);
  flow_apply_binding(analyzer, state, site->binding);
  return FlowExits::only_normal(std::move(state));
}

void evaluate_class_arguments(FlowAnalyzer &analyzer, const ClassDef &class_def, ContextId context,
                              FlowState &state) {
  evaluate_all(analyzer, class_def.bases, context, state);
  for (const Keyword &keyword : class_def.keywords)
    evaluate_optional(analyzer, keyword.value, context, state);
}

// Class attributes stay inside the class; what the body did to other names (a `global`
// assignment, the marks of its calls) replaces the enclosing facts. The body starts from the
// enclosing state and a walk never drops a fact, so the body's exit holds every enclosing fact:
// dropping the class's own is the whole merge, at the cost of the class's symbols.
FlowState flow_merge_class_body_exits(const FlowAnalyzer &analyzer, ScopeId class_scope,
                                      bool reachable, FlowState body) {
  for (SymbolId symbol : flow_scope_symbols(analyzer).find(class_scope))
    analyzer.domain.erase_fact(body, symbol);
  body.reachable = reachable;
  return body;
}

FlowExits transfer_class(FlowAnalyzer &analyzer, const ClassDef &class_def, ContextId context,
                         FlowState state) {
  evaluate_all(analyzer, class_def.decorator_list, context, state);
  bool has_arguments = !class_def.bases.empty() || !class_def.keywords.empty();
  if (std::optional<FlowNestedScope> scope = annotation_scope(analyzer, class_def)) {
    // The type parameters are bound also without an argument list.
    FlowState parameters = flow_enter_inline_scope(analyzer, scope->scope, state);
    flow_bind_type_parameters(analyzer, class_def.type_params, scope->context, parameters);
    if (has_arguments)
      evaluate_class_arguments(analyzer, class_def, scope->context, parameters);
  }
  if (has_arguments && !class_def.has_type_params)
    evaluate_class_arguments(analyzer, class_def, context, state);
  const Definition *site = definition_site(analyzer, class_def);
  if (!site)
    return FlowExits::only_normal(std::move(state));
  FlowState entry = flow_enter_inline_scope(analyzer, site->scope, state);
  FlowExits body = flow_walk_block(analyzer, class_def.body, site->context(), std::move(entry));
  if (body.normal)
    state = flow_merge_class_body_exits(analyzer, site->scope, state.reachable,
                                        std::move(*body.normal));
  flow_apply_binding(analyzer, state, site->binding);
  return FlowExits::only_normal(std::move(state));
}

void transfer_type_alias(FlowAnalyzer &analyzer, const TypeAlias &alias, ContextId context,
                         FlowState &state) {
  if (std::optional<FlowNestedScope> scope = annotation_scope(analyzer, alias)) {
    FlowState value = flow_enter_deferred_scope(analyzer, scope->scope);
    flow_bind_type_parameters(analyzer, alias.type_params, scope->context, value);
    if (alias.value)
      flow_evaluate_annotation(analyzer, *alias.value, scope->context, value);
  }
  flow_bind_assignment_target(analyzer, *alias.name, BindingKind::TypeAlias, context, state);
}

// `bound_type_checking_test` with the flow's marker symbols at the test.
TypeCheckingTest flow_type_checking_test(const FlowAnalyzer &analyzer, const Expr &test,
                                         ContextId context) {
  auto marked = [&](const Name &name, const std::vector<SymbolId> &markers) {
    auto symbol = flow_marker_symbol(analyzer, context, name);
    return symbol && contains_symbol(markers, *symbol);
  };
  return bound_type_checking_test(
      &test, [&](const Name &name) { return marked(name, analyzer.markers.type_checking); },
      [&](const Name &base) { return marked(base, analyzer.markers.typing_module); },
      [&](const Identifier &attribute) { return analyzer.text(attribute.range); });
}

// The exits of a statement's branches, joined: an `if` chain's, a `try` statement's handlers',
// a `match` statement's cases'. A short list's are joined one after the other as they come.
// Joined so, a long one would make a binding set for every prefix of it, the square of its
// length in all (20,000 elif branches binding one name took 1.5 GB): so the exits past the
// first few are kept, and joined in pairs, then pairs of those, at the end. The union is the
// same, and the sets on the way add up to the list's length times its depth.
class BranchExits {
public:
  BranchExits(FlowDomain &domain, FlowExits first) : domain_(domain), joined_(std::move(first)) {}

  void add(FlowExits exits) {
    if (joined_in_turn_ < kJoinedInTurn) {
      ++joined_in_turn_;
      domain_.join_flow_exits(joined_, std::move(exits));
    } else {
      kept_.push_back(std::move(exits));
    }
  }

  FlowExits finish() && {
    while (kept_.size() > 1) {
      size_t pairs = 0;
      for (size_t i = 0; i < kept_.size(); i += 2, ++pairs) {
        FlowExits pair = std::move(kept_[i]);
        if (i + 1 < kept_.size())
          domain_.join_flow_exits(pair, std::move(kept_[i + 1]));
        kept_[pairs] = std::move(pair);
      }
      kept_.resize(pairs);
    }
    if (!kept_.empty())
      domain_.join_flow_exits(joined_, std::move(kept_.front()));
    return std::move(joined_);
  }

private:
  // More branches than any statement of the standard library has.
  static constexpr size_t kJoinedInTurn = 32;

  FlowDomain &domain_;
  FlowExits joined_;
  size_t joined_in_turn_ = 0;
  std::vector<FlowExits> kept_;
};

FlowExits flow_walk_if_chain(FlowAnalyzer &analyzer, const If &statement, TypeCheckingTest first,
                             ContextId context, FlowState after_test) {
  FlowDomain &domain = analyzer.domain;
  flow_evaluate_expression(analyzer, *statement.test, context, after_test);
  FlowExits result;
  FlowExits body = flow_walk_block(analyzer, statement.body, context, after_test);
  if (first == TypeCheckingTest::UnlessTypeChecking)
    result = std::move(body);
  else
    result.normal = after_test;
  BranchExits branches(domain, std::move(result));
  for (const IfClause &clause : statement.clauses) {
    if (clause.test) {
      FlowState clause_entry = after_test;
      flow_evaluate_expression(analyzer, *clause.test, context, clause_entry);
      TypeCheckingTest value = flow_type_checking_test(analyzer, *clause.test, context);
      FlowExits exits = flow_walk_block(analyzer, clause.body, context, std::move(clause_entry));
      if (value != TypeCheckingTest::WhenTypeChecking)
        branches.add(std::move(exits));
    } else {
      FlowExits exits = flow_walk_block(analyzer, clause.body, context, after_test);
      if (first == TypeCheckingTest::WhenTypeChecking)
        branches.add(std::move(exits));
    }
  }
  return std::move(branches).finish();
}

FlowExits transfer_if(FlowAnalyzer &analyzer, const If &statement, ContextId context,
                      FlowState state) {
  TypeCheckingTest value = flow_type_checking_test(analyzer, *statement.test, context);
  if (value != TypeCheckingTest::Unknown)
    return flow_walk_if_chain(analyzer, statement, value, context, std::move(state));
  FlowDomain &domain = analyzer.domain;
  flow_evaluate_expression(analyzer, *statement.test, context, state);
  OptionalFlowState false_path = std::move(state);
  BranchExits branches(domain, flow_walk_block(analyzer, statement.body, context, false_path));
  for (const IfClause &clause : statement.clauses) {
    if (!false_path)
      break;
    if (clause.test) {
      flow_evaluate_expression(analyzer, *clause.test, context, *false_path);
      branches.add(flow_walk_block(analyzer, clause.body, context, false_path));
    } else {
      branches.add(flow_walk_block(analyzer, clause.body, context, std::move(false_path)));
      false_path.reset();
    }
  }
  FlowExits result = std::move(branches).finish();
  domain.join_into_optional_flow_state(result.normal, std::move(false_path));
  return result;
}

// A context manager may swallow an exception anywhere in the body, so the statement always
// has a normal exit: the state after the items joined with the state after each statement of
// the body and every way out of it, as a handler's entry joins those of a `try` body. The exit
// call runs on all of them.
FlowExits transfer_with(FlowAnalyzer &analyzer, const With &statement, ContextId context,
                        FlowState state) {
  FlowDomain &domain = analyzer.domain;
  for (const WithItem &item : statement.items) {
    flow_evaluate_expression(analyzer, *item.context_expr, context, state);
    if (item.optional_vars)
      flow_bind_assignment_target(analyzer, *item.optional_vars, BindingKind::WithTarget, context,
                                  state);
  }
  OptionalFlowState normal = state;
  FlowExits body =
      walk_block_collecting(analyzer, statement.body, context, std::move(state), &normal);
  if (body.normal)
    flow_mark_opaque_effect(analyzer, *body.normal, context, OpaqueEffect::Call);
  domain.join_into_optional_flow_state(normal, domain.join_all_flow_exits(body));
  flow_mark_opaque_effect(analyzer, *normal, context, OpaqueEffect::Call);
  body.normal = std::move(normal);
  return body;
}

void record_budget_failure(FlowAnalyzer &analyzer, ContextId context) {
  analyzer.context_failures.insert_or_assign(
      context, FlowFailureReason::resource_budget_exceeded(FlowBudget::WorklistIterations));
}

// The head of the next iteration: `base` joined with what falls back to the top of the body.
FlowState next_loop_head(FlowDomain &domain, FlowState base, const FlowExits &body) {
  if (body.normal)
    base = domain.join_flow_states(base, *body.normal);
  if (body.continue_exit)
    base = domain.join_flow_states(base, *body.continue_exit);
  return base;
}

FlowExits complete_loop(FlowAnalyzer &analyzer, StmtList orelse, ContextId context,
                        OptionalFlowState exit_state, FlowExits accumulated) {
  FlowDomain &domain = analyzer.domain;
  FlowExits else_exits;
  if (!orelse.empty()) {
    else_exits = flow_walk_block(analyzer, orelse, context, std::move(exit_state));
    exit_state = std::move(else_exits.normal);
  }
  FlowExits result;
  result.normal =
      domain.join_optional_flow_states(std::move(exit_state), std::move(accumulated.break_exit));
  result.return_exit = domain.join_optional_flow_states(std::move(accumulated.return_exit),
                                                        std::move(else_exits.return_exit));
  result.raise_exit = domain.join_optional_flow_states(std::move(accumulated.raise_exit),
                                                       std::move(else_exits.raise_exit));
  result.break_exit = std::move(else_exits.break_exit);
  result.continue_exit = std::move(else_exits.continue_exit);
  return result;
}

FlowExits transfer_for(FlowAnalyzer &analyzer, const For &loop, ContextId context,
                       FlowState state) {
  FlowDomain &domain = analyzer.domain;
  FlowState &header = state;
  flow_evaluate_expression(analyzer, *loop.iter, context, header);
  FlowState head = header;
  flow_bind_assignment_target(analyzer, *loop.target, BindingKind::ForTarget, context, head);
  bool target_has_parts = false;
  for_each_target_object_part(loop.target, [&](const Expr *) { target_has_parts = true; });
  FlowExits accumulated;
  for (uint32_t count = 0;; ++count) {
    if (count >= analyzer.loop_budget) {
      record_budget_failure(analyzer, context);
      break;
    }
    // The parts of an attribute or subscript target are evaluated again at every iteration, so
    // their reads see what the body bound; the result is dropped, as the head already holds what
    // the first evaluation left.
    if (count > 0 && target_has_parts) {
      FlowState dropped = head;
      flow_bind_assignment_target(analyzer, *loop.target, BindingKind::ForTarget, context, dropped);
    }
    FlowExits body = flow_walk_block(analyzer, loop.body, context, head);
    FlowState next = next_loop_head(domain, head, body);
    domain.join_flow_exits(accumulated, std::move(body));
    if (domain.flow_states_equal(next, head))
      break;
    head = std::move(next);
  }
  FlowState exit_state = domain.join_flow_states(header, head);
  return complete_loop(analyzer, loop.orelse, context, std::move(exit_state),
                       std::move(accumulated));
}

// The test runs at every loop head, so its reads see what later iterations bind; the loop
// leaves from the test evaluated at the last head.
FlowExits transfer_while(FlowAnalyzer &analyzer, const While &loop, ContextId context,
                         FlowState entry) {
  FlowDomain &domain = analyzer.domain;
  FlowState head = entry;
  FlowExits accumulated;
  FlowState exit_state;
  for (uint32_t count = 0;; ++count) {
    FlowState after_test = head;
    flow_evaluate_expression(analyzer, *loop.test, context, after_test);
    if (count >= analyzer.loop_budget) {
      record_budget_failure(analyzer, context);
      exit_state = std::move(after_test);
      break;
    }
    FlowExits body = flow_walk_block(analyzer, loop.body, context, after_test);
    FlowState next = next_loop_head(domain, entry, body);
    domain.join_flow_exits(accumulated, std::move(body));
    if (domain.flow_states_equal(next, head)) {
      exit_state = std::move(after_test);
      break;
    }
    head = std::move(next);
  }
  return complete_loop(analyzer, loop.orelse, context, std::move(exit_state),
                       std::move(accumulated));
}

// Nested loops re-run inner loops at every outer iteration; an inner loop entered again with
// the state and markers of its last transfer would write the same reads and give the same
// exits, so that transfer's result is reused.
template <typename Transfer>
FlowExits transfer_loop(FlowAnalyzer &analyzer, const Stmt &loop, FlowState state,
                        Transfer &&transfer) {
  uint32_t before = analyzer.marker_sets.intern(analyzer.markers);
  auto memo = analyzer.loop_memos.find(&loop);
  if (analyzer.reuse_repeated_walks && memo != analyzer.loop_memos.end() &&
      memo->second.markers_before == before &&
      analyzer.domain.flow_states_equal(memo->second.entry, state)) {
    analyzer.markers = analyzer.marker_sets.at(memo->second.markers_after);
    return memo->second.exits;
  }
  // A loop outside every loop is not entered again with what it holds now: keeping its entry
  // and exits, states as large as the function's names, would cost each such loop of a long
  // function that much memory.
  if (!analyzer.in_loop) {
    struct Outermost {
      FlowAnalyzer &analyzer;
      explicit Outermost(FlowAnalyzer &analyzer) : analyzer(analyzer) { analyzer.in_loop = true; }
      ~Outermost() {
        analyzer.in_loop = false;
        // A fresh map where the last nest left many buckets, so that each later loop's drop
        // costs what it stored.
        auto &memos = analyzer.loop_memos;
        if (memos.bucket_count() > 4 * memos.size() + 16)
          memos = {};
        else
          memos.clear();
      }
    } outermost(analyzer);
    return transfer(std::move(state));
  }
  FlowState entry = state;
  FlowExits exits = transfer(std::move(state));
  analyzer.loop_memos.insert_or_assign(
      &loop,
      FlowLoopMemo{std::move(entry), before, analyzer.marker_sets.intern(analyzer.markers), exits});
  return exits;
}

FlowExits transfer_try(FlowAnalyzer &analyzer, const Try &statement, ContextId context,
                       FlowState entry) {
  FlowDomain &domain = analyzer.domain;
  // Any statement of the body may raise, a call as much as a `raise`: a handler sees the state
  // before the body, after each of its statements and at each of its exits.
  OptionalFlowState handler_entry = entry;
  FlowExits body =
      walk_block_collecting(analyzer, statement.body, context, std::move(entry), &handler_entry);
  domain.join_into_optional_flow_state(handler_entry, domain.join_all_flow_exits(body));
  domain.add_flow_uncertainty_to_state(*handler_entry, FlowUncertainty::ComplexExceptionFlow);

  // The `finally` clause also runs when a handler or the `else` clause raises part way.
  OptionalFlowState raised;
  OptionalFlowState *collect = statement.finalbody.empty() ? nullptr : &raised;
  if (collect)
    raised = handler_entry;
  BranchExits handler_exits(domain, FlowExits{});
  for (const ExceptHandler &handler : statement.handlers) {
    FlowState state = *handler_entry;
    evaluate_optional(analyzer, handler.type, context, state);
    std::optional<SymbolId> bound;
    if (handler.name.present())
      flow_for_each_site_binding(analyzer, handler.name, BindingKind::ExceptTarget,
                                 [&](const Binding &binding) {
                                   if (bound)
                                     return; // the first binds
                                   flow_apply_binding(analyzer, state, binding);
                                   bound = binding.symbol;
                                 });
    // Python deletes the handler's name however the handler ends, so the states a raise part
    // way through it hands to the `finally` clause have the name unbound too.
    OptionalFlowState partial;
    FlowExits exits = walk_block_collecting(analyzer, handler.body, context, std::move(state),
                                            bound && collect ? &partial : collect);
    if (bound && exits.normal)
      domain.set_fact(*exits.normal, *bound, new_unbound_flow_fact());
    if (bound && partial)
      domain.set_fact(*partial, *bound, new_unbound_flow_fact());
    domain.join_into_optional_flow_state(raised, std::move(partial));
    handler_exits.add(std::move(exits));
  }
  FlowExits handlers = std::move(handler_exits).finish();

  FlowExits result;
  result.return_exit = std::move(body.return_exit);
  result.raise_exit = std::move(body.raise_exit);
  result.break_exit = std::move(body.break_exit);
  result.continue_exit = std::move(body.continue_exit);
  if (body.normal) {
    if (!statement.orelse.empty()) {
      FlowExits orelse = walk_block_collecting(analyzer, statement.orelse, context,
                                               std::move(body.normal), collect);
      result.normal = std::move(orelse.normal);
      orelse.normal.reset();
      domain.join_flow_exits(result, std::move(orelse));
    } else {
      result.normal = std::move(body.normal);
    }
  } else {
    // A body that never completes leaves the `else` unreachable; its reads are still recorded.
    flow_walk_block(analyzer, statement.orelse, context, std::nullopt);
  }
  domain.join_flow_exits(result, std::move(handlers));

  if (statement.finalbody.empty())
    return result;
  OptionalFlowState finally_entry = domain.join_all_flow_exits(result);
  domain.join_into_optional_flow_state(finally_entry, std::move(raised));
  domain.add_flow_uncertainty_to_state(*finally_entry, FlowUncertainty::ComplexExceptionFlow);
  FlowExits final_exits =
      flow_walk_block(analyzer, statement.finalbody, context, std::move(finally_entry));
  result.normal = std::move(final_exits.normal);
  final_exits.normal.reset();
  domain.join_flow_exits(result, std::move(final_exits));
  return result;
}

FlowExits transfer_match(FlowAnalyzer &analyzer, const Match &statement, ContextId context,
                         FlowState state) {
  FlowDomain &domain = analyzer.domain;
  FlowState &subject = state;
  flow_evaluate_expression(analyzer, *statement.subject, context, subject);
  BranchExits case_exits(domain, FlowExits::only_normal(subject));
  std::vector<SymbolId> captured;
  std::vector<BindingId> bindings;
  std::vector<std::pair<SymbolId, FlowBindingSetRef>> captures;
  for (const MatchCase &match_case : statement.cases) {
    FlowState case_state = subject;
    // The pattern's classes, dotted values and keys are read before any of its captures binds.
    for_each_pattern_value(match_case.pattern, [&](const Expr &value) {
      flow_evaluate_expression(analyzer, value, context, case_state);
    });
    bindings.clear();
    flow_bind_match_pattern(analyzer, *match_case.pattern, bindings);
    // The alternatives of an or-pattern bind the same names; each name gets the bindings of
    // all alternatives, as their join.
    captures.clear();
    for (BindingId binding : bindings) {
      const Binding *entry = flow_module_binding(analyzer, binding);
      if (!entry)
        continue;
      FlowBindingSetRef single = domain.pool().singleton(binding);
      auto same = std::find_if(captures.begin(), captures.end(),
                               [&](const auto &capture) { return capture.first == entry->symbol; });
      if (same == captures.end())
        captures.push_back({entry->symbol, single});
      else
        same->second = domain.pool().set_union(same->second, single);
    }
    for (const auto &[symbol, set] : captures) {
      FlowFact fact;
      fact.bindings = set;
      domain.set_fact(case_state, symbol, fact);
      insert_symbol(captured, symbol);
    }
    evaluate_optional(analyzer, match_case.guard, context, case_state);
    case_exits.add(flow_walk_block(analyzer, match_case.body, context, std::move(case_state)));
  }
  FlowExits result = std::move(case_exits).finish();
  for (SymbolId symbol : captured) {
    FlowFact fact = domain.find_fact(*result.normal, symbol).value_or(new_unbound_flow_fact());
    fact.add_residual(ResidualSource::Unbound);
    fact.add_uncertainty(FlowUncertainty::FailedPartialMatch);
    domain.set_fact(*result.normal, symbol, fact);
  }
  return result;
}

} // namespace

FlowExits flow_walk_block(FlowAnalyzer &analyzer, StmtList statements, ContextId context,
                          OptionalFlowState entry) {
  return walk_block_collecting(analyzer, statements, context, std::move(entry), nullptr);
}

namespace {
FlowExits walk_block_collecting(FlowAnalyzer &analyzer, StmtList statements, ContextId context,
                                OptionalFlowState entry, OptionalFlowState *passed) {
  FlowDomain &domain = analyzer.domain;
  OptionalFlowState running = std::move(entry);
  if (passed && running)
    *passed = *passed ? domain.join_flow_states(**passed, *running) : *running;
  FlowExits result;
  for (const Stmt *statement : statements) {
    if (!running) {
      flow_transfer_statement(analyzer, *statement, context, FlowState::unreachable_empty());
      continue;
    }
    // What `passed` holds already includes the state before the statement.
    OptionalFlowState before;
    if (passed)
      before = *running;
    FlowExits exits = flow_transfer_statement(analyzer, *statement, context, std::move(*running));
    running = std::move(exits.normal);
    if (passed && running)
      domain.join_step_into(**passed, *before, *running);
    domain.join_into_optional_flow_state(result.return_exit, std::move(exits.return_exit));
    domain.join_into_optional_flow_state(result.raise_exit, std::move(exits.raise_exit));
    domain.join_into_optional_flow_state(result.break_exit, std::move(exits.break_exit));
    domain.join_into_optional_flow_state(result.continue_exit, std::move(exits.continue_exit));
  }
  result.normal = std::move(running);
  return result;
}
} // namespace

namespace {
// The statements that make no nested walk of their own: every way out is one slot of `exits`,
// so that the one result is built in place rather than moved out of each return.
FlowExits transfer_simple_statement(FlowAnalyzer &analyzer, const Stmt &statement,
                                    ContextId context, FlowState &state) {
  FlowExits exits;
  switch (statement.kind) {
  case NodeKind::Return:
    evaluate_optional(analyzer, statement.as<Return>()->value, context, state);
    exits.return_exit = std::move(state);
    return exits;
  case NodeKind::Delete:
    for (const Expr *target : statement.as<Delete>()->targets)
      flow_bind_assignment_target(analyzer, *target, BindingKind::Delete, context, state);
    break;
  case NodeKind::Assign: {
    const auto &assign = *statement.as<Assign>();
    flow_evaluate_expression(analyzer, *assign.value, context, state);
    for (const Expr *target : assign.targets)
      flow_bind_assignment_target(analyzer, *target, BindingKind::Assignment, context, state);
    break;
  }
  case NodeKind::TypeAlias:
    transfer_type_alias(analyzer, *statement.as<TypeAlias>(), context, state);
    break;
  case NodeKind::AugAssign: {
    const auto &augmented = *statement.as<AugAssign>();
    flow_read_augmented_target(analyzer, *augmented.target, context, state);
    flow_evaluate_expression(analyzer, *augmented.value, context, state);
    flow_bind_assignment_target(analyzer, *augmented.target, BindingKind::AugmentedAssignment,
                                context, state);
    break;
  }
  case NodeKind::AnnAssign: {
    const auto &annotated = *statement.as<AnnAssign>();
    flow_evaluate_annotation(analyzer, *annotated.annotation, context, state);
    evaluate_optional(analyzer, annotated.value, context, state);
    flow_bind_assignment_target(analyzer, *annotated.target, BindingKind::AnnotatedAssignment,
                                context, state);
    break;
  }
  case NodeKind::Raise: {
    const auto &raise = *statement.as<Raise>();
    evaluate_optional(analyzer, raise.exc, context, state);
    evaluate_optional(analyzer, raise.cause, context, state);
    exits.raise_exit = std::move(state);
    return exits;
  }
  case NodeKind::Assert: {
    const auto &assertion = *statement.as<Assert>();
    flow_evaluate_expression(analyzer, *assertion.test, context, state);
    evaluate_optional(analyzer, assertion.msg, context, state);
    break;
  }
  case NodeKind::Import:
    transfer_import(analyzer, *statement.as<Import>(), state);
    break;
  case NodeKind::ImportFrom:
    transfer_import_from(analyzer, *statement.as<ImportFrom>(), state);
    break;
  case NodeKind::Expr:
    flow_evaluate_expression(analyzer, *statement.as<ExprStmt>()->value, context, state);
    break;
  case NodeKind::Break:
    exits.break_exit = std::move(state);
    return exits;
  case NodeKind::Continue:
    exits.continue_exit = std::move(state);
    return exits;
  case NodeKind::Global:
  case NodeKind::Nonlocal:
  case NodeKind::Pass:
    break;
  default: // compound statements, expressions and patterns
    break;
  }
  exits.normal = std::move(state);
  return exits;
}
} // namespace

FlowExits flow_transfer_statement(FlowAnalyzer &analyzer, const Stmt &statement, ContextId context,
                                  FlowState state) {
  switch (statement.kind) {
  case NodeKind::FunctionDef:
    return transfer_function(analyzer, *statement.as<FunctionDef>(), context, std::move(state));
  case NodeKind::ClassDef:
    return transfer_class(analyzer, *statement.as<ClassDef>(), context, std::move(state));
  case NodeKind::For: {
    const auto &loop = *statement.as<For>();
    return transfer_loop(analyzer, statement, std::move(state), [&](FlowState entry) {
      return transfer_for(analyzer, loop, context, std::move(entry));
    });
  }
  case NodeKind::While: {
    const auto &loop = *statement.as<While>();
    return transfer_loop(analyzer, statement, std::move(state), [&](FlowState entry) {
      return transfer_while(analyzer, loop, context, std::move(entry));
    });
  }
  case NodeKind::If:
    return transfer_if(analyzer, *statement.as<If>(), context, std::move(state));
  case NodeKind::With:
    return transfer_with(analyzer, *statement.as<With>(), context, std::move(state));
  case NodeKind::Match:
    return transfer_match(analyzer, *statement.as<Match>(), context, std::move(state));
  case NodeKind::Try:
    return transfer_try(analyzer, *statement.as<Try>(), context, std::move(state));
  default:
    return transfer_simple_statement(analyzer, statement, context, state);
  }
}

} // namespace tarvex
