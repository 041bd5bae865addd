// Expression evaluation in flow order: name reads with their binding states, named expressions
// and comprehension targets, lambda and comprehension scopes, calls and suspensions as opaque
// effects; assignment targets; annotations, type parameters and match captures. Every walk here
// runs over an explicit stack, so a left-nested chain of any length costs heap, not stack.
#include <algorithm>
#include <array>
#include <memory>

#include "python_syntax/parser.h"
#include "python_syntax/per_thread.h"
#include "tarvex_python/flow/flow_analyzer.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// The set must be in ascending order, since the search is binary; erasing one entry keeps it so. A
// symbol that is not in the set leaves it unchanged.
void remove_symbol(std::vector<SymbolId> &set, SymbolId symbol) {
  auto it = std::lower_bound(set.begin(), set.end(), symbol);
  if (it != set.end() && *it == symbol)
    set.erase(it);
}

// Needs the same ascending order as remove_symbol: on an unsorted set the binary search could miss
// a symbol that is there.
bool contains_symbol(const std::vector<SymbolId> &set, SymbolId symbol) {
  return std::binary_search(set.begin(), set.end(), symbol);
}

// Goes by the spelling of a bare name alone, without asking what the name resolves to: a function
// of the module's own called vars counts too, while builtins.exec, an attribute, does not.
bool is_dynamic_namespace_callee(const FlowAnalyzer &analyzer, const Expr &callee) {
  if (!callee.is<Name>())
    return false;
  std::string_view text = analyzer.text(callee.range);
  return text == "exec" || text == "eval" || text == "vars" || text == "locals" ||
         text == "globals";
}

// One step of the expression walk. `node` is an expression, a comprehension clause or a scope
// id (in `scope`), as the kind says.
enum class StepKind : uint8_t {
  Evaluate,     // evaluate `expression` in `context`
  Fork,         // save a copy of the current state
  JoinSaved,    // current = join(saved, current); the saved state is dropped
  SwapSaved,    // exchange the current state with the saved one
  Restore,      // current = saved; the current state is dropped
  PushDeferred, // save the current state; current = the deferred entry of `scope`
  EnterInline,  // enter the inline scope `scope` on the current state
  // Applies the parameter bindings of scope, after PushDeferred has made the deferred entry
  // current.
  ApplyParameters,
  // Here expression is the target of a comprehension clause and context is the comprehension's
  // own.
  BindForTarget,
  BindNamedTarget,
  // Here expression is the callee, which was evaluated by earlier steps; it is carried along so
  // that its spelling can be looked at once the arguments are done.
  CallEffects,
  // Uses context alone; the awaited or yielded value has its own step before this one.
  Suspension,
};

// A plain value that owns nothing: expression points into the syntax tree, which must outlive the
// walk. Which fields are set depends on kind, and the others keep their defaults.
struct Step {
  StepKind kind;
  const Expr *expression = nullptr;
  ContextId context;
  ScopeId scope;
};

// The interpolations of f-string or t-string elements, format specifications included, in
// order. Format specifications nest two levels at most.
void collect_interpolations(Span<FStringElement> elements, std::vector<const Expr *> &out) {
  for (const FStringElement &element : elements) {
    if (!element.is_interpolation)
      continue;
    // The value comes before its format specification, so {x:{width}} gives x and then width.
    if (element.expression)
      out.push_back(element.expression);
    if (element.has_format_spec)
      collect_interpolations(element.format_spec, out);
  }
}

// The expression must be a JoinedStr or a TemplateStr: anything that is not the first is read as
// the second without a check.
std::vector<const Expr *> string_interpolations(const Expr &expression) {
  std::vector<const Expr *> out;
  Span<StringPart> parts = expression.is<JoinedStr>() ? expression.as<JoinedStr>()->parts
                                                      : expression.as<TemplateStr>()->parts;
  bool template_string = expression.is<TemplateStr>();
  // An f-string may be joined from adjacent literals, as in "a" f"{b}"; its plain parts hold text
  // and are passed over.
  for (const StringPart &part : parts)
    if (template_string || part.is_f() || part.is_t())
      collect_interpolations(part.elements, out);
  return out;
}

// The stacks of an expression walk, kept from one walk to the next: most expressions are a few
// nodes, and allocating three vectors for each would cost more than the walk.
struct WalkStacks {
  // States set aside by Fork and PushDeferred. They nest like brackets: each expansion that saves
  // a state also queues the JoinSaved or Restore that drops it, so an inner expression leaves the
  // outer one's saved state on top again.
  std::vector<FlowState> saved;
  // The work still to do, with the next step at the back.
  std::vector<Step> steps;
  // The steps of the one expression being expanded, in evaluation order, before they are reversed
  // onto steps.
  std::vector<Step> pending;
};

// Evaluates an expression without recursing into its children. Each step is popped and performed
// on the one current state; an Evaluate step is replaced by the steps of its expression, which run
// before anything queued earlier. Branches and nested scopes are steps too, which save, swap, join
// or restore states around the steps of their parts.
class ExpressionWalk {
public:
  // Walks on `state` in place.
  ExpressionWalk(FlowAnalyzer &analyzer, FlowState &state, WalkStacks &stacks)
      : analyzer_(analyzer), current_(state), saved_(stacks.saved), steps_(stacks.steps),
        pending_(stacks.pending) {}

  // The stacks must be empty on entry: the loop drains steps_ to the bottom, so steps left by
  // another walk would run here on the wrong state.
  void run(const Expr &root, ContextId context) {
    steps_.push_back(Step{StepKind::Evaluate, &root, context, {}});
    while (!steps_.empty()) {
      // Copied rather than referenced, because expanding the step inserts into steps_, which may
      // move its storage.
      Step step = steps_.back();
      steps_.pop_back();
      perform(step);
    }
  }

private:
  void perform(const Step &step) {
    FlowDomain &domain = analyzer_.domain;
    switch (step.kind) {
    case StepKind::Evaluate:
      expand(*step.expression, step.context);
      return;
    case StepKind::Fork:
      saved_.push_back(current_);
      return;
    case StepKind::JoinSaved:
      current_ = domain.join_flow_states(saved_.back(), current_);
      saved_.pop_back();
      return;
    case StepKind::SwapSaved:
      // For the two arms of a conditional expression. After the first arm the saved state is the
      // one that followed the test; the swap gives it to the second arm and keeps the first arm's
      // result for JoinSaved.
      std::swap(current_, saved_.back());
      return;
    case StepKind::Restore:
      current_ = std::move(saved_.back());
      saved_.pop_back();
      return;
    case StepKind::PushDeferred:
      // The moved-from state is overwritten on the next line, so nothing reads it in between.
      saved_.push_back(std::move(current_));
      current_ = flow_enter_deferred_scope(analyzer_, step.scope);
      return;
    case StepKind::EnterInline:
      current_ = flow_enter_inline_scope(analyzer_, step.scope, std::move(current_));
      return;
    case StepKind::ApplyParameters:
      for (BindingId binding : analyzer_.parameter_bindings.find(step.scope))
        flow_apply_binding(analyzer_, current_, binding);
      return;
    case StepKind::BindForTarget:
      // May start another expression walk on the same current_, when the target is an attribute or
      // subscript such as a[f()]. That walk takes stacks of its own, so saved_ and steps_ here
      // stay as they are.
      flow_bind_assignment_target(analyzer_, *step.expression, BindingKind::ForTarget, step.context,
                                  current_);
      return;
    case StepKind::BindNamedTarget:
      flow_bind_assignment_target(analyzer_, *step.expression, BindingKind::NamedExpression,
                                  step.context, current_);
      return;
    case StepKind::CallEffects:
      // Calls that can reach a namespace by name add their uncertainty on top of the opaque effect
      // that every call has.
      if (is_dynamic_namespace_callee(analyzer_, *step.expression))
        domain.add_flow_uncertainty_to_state(current_, FlowUncertainty::DynamicNamespaceMutation);
      flow_mark_opaque_effect(analyzer_, current_, step.context, OpaqueEffect::Call);
      return;
    case StepKind::Suspension:
      domain.add_flow_uncertainty_to_state(current_, FlowUncertainty::SuspensionPoint);
      flow_mark_opaque_effect(analyzer_, current_, step.context, OpaqueEffect::Suspension);
      return;
    }
  }

  // Queues the steps of one expression, in evaluation order.
  void expand(const Expr &expression, ContextId context) {
    // One buffer is enough because expand is not entered again while it fills: children are
    // queued, not expanded on the spot. expand_lambda and expand_comprehension append to the same
    // buffer.
    pending_.clear();
    // A null child queues nothing, so the cases below pass optional parts, such as the bounds of a
    // slice, without testing them.
    auto eval = [&](const Expr *child) {
      if (!child)
        return;
      // Most children are names, constants and attributes of names: an attribute evaluates
      // only its object, a constant nothing, and a name read changes no state, so a read that
      // would run first of the queued steps runs now, on the state its step would see.
      while (child->is<Attribute>())
        child = child->as<Attribute>()->value;
      if (child->is<Constant>())
        return;
      if (child->is<Name>()) {
        // A name being stored or deleted is not a read; its binding is applied by a target step
        // instead.
        if (child->as<Name>()->ctx != ExprContext::Load)
          return;
        // In a + b both names are read at once and no step is queued. In f() + x the call is
        // already queued when x is reached, and its effects may change what x sees, so x has to
        // wait for its turn as a step.
        if (pending_.empty()) {
          flow_read_name(analyzer_, context, *child->as<Name>(), current_);
          return;
        }
      }
      pending_.push_back(Step{StepKind::Evaluate, child, context, {}});
    };
    // Takes the scope before the context, the reverse of the field order in Step, so arguments
    // cannot be copied from one form to the other.
    auto step = [&](StepKind kind, const Expr *node = nullptr, ScopeId scope = {},
                    ContextId in = {}) {
      pending_.push_back(Step{kind, node, in, scope});
    };

    switch (expression.kind) {
    case NodeKind::BoolOp: {
      const auto &values = expression.as<BoolOp>()->values;
      for (size_t i = 0; i < values.size(); ++i) {
        // An operand after the first may be skipped. For a and b the steps are a, Fork, b,
        // JoinSaved: the state after a is kept, b runs on a copy, and the join holds both
        // outcomes, so a name bound inside b may still be unbound afterwards.
        if (i > 0)
          step(StepKind::Fork);
        eval(values[i]);
        if (i > 0)
          step(StepKind::JoinSaved);
      }
      break;
    }
    case NodeKind::NamedExpr:
      // The value comes first: in (x := x + 1) the inner x is read as it stood before the binding.
      eval(expression.as<NamedExpr>()->value);
      step(StepKind::BindNamedTarget, expression.as<NamedExpr>()->target);
      break;
    case NodeKind::BinOp:
      eval(expression.as<BinOp>()->left);
      eval(expression.as<BinOp>()->right);
      break;
    case NodeKind::UnaryOp:
      eval(expression.as<UnaryOp>()->operand);
      break;
    case NodeKind::Lambda:
      expand_lambda(*expression.as<Lambda>(), context);
      break;
    case NodeKind::IfExp: {
      const auto &conditional = *expression.as<IfExp>();
      eval(conditional.test);
      // With S the state after the test, Fork saves S, the body turns the current state into S1,
      // SwapSaved makes S current and saves S1, the other arm gives S2, and JoinSaved leaves the
      // join of S1 and S2. Neither arm sees the bindings of the other.
      step(StepKind::Fork);
      eval(conditional.body);
      step(StepKind::SwapSaved);
      eval(conditional.orelse);
      step(StepKind::JoinSaved);
      break;
    }
    case NodeKind::Dict:
      for (const DictItem &item : expression.as<Dict>()->items) {
        eval(item.key);
        eval(item.value);
      }
      break;
    case NodeKind::Set:
      for (const Expr *element : expression.as<Set>()->elts)
        eval(element);
      break;
    case NodeKind::List:
      for (const Expr *element : expression.as<List>()->elts)
        eval(element);
      break;
    case NodeKind::Tuple:
      for (const Expr *element : expression.as<Tuple>()->elts)
        eval(element);
      break;
    case NodeKind::ListComp: {
      const auto &comp = *expression.as<ListComp>();
      expand_comprehension(expression, comp.generators, {comp.elt, nullptr}, false, context);
      break;
    }
    case NodeKind::SetComp: {
      const auto &comp = *expression.as<SetComp>();
      expand_comprehension(expression, comp.generators, {comp.elt, nullptr}, false, context);
      break;
    }
    case NodeKind::DictComp: {
      const auto &comp = *expression.as<DictComp>();
      expand_comprehension(expression, comp.generators, {comp.key, comp.value}, false, context);
      break;
    }
    case NodeKind::GeneratorExp: {
      const auto &comp = *expression.as<GeneratorExp>();
      expand_comprehension(expression, comp.generators, {comp.elt, nullptr}, true, context);
      break;
    }
    case NodeKind::Await:
      eval(expression.as<Await>()->value);
      // Queued after the value, which runs before the suspension: reads in the operand see the
      // state without its effects.
      step(StepKind::Suspension, nullptr, {}, context);
      break;
    case NodeKind::Yield:
      eval(expression.as<Yield>()->value);
      step(StepKind::Suspension, nullptr, {}, context);
      break;
    case NodeKind::YieldFrom:
      eval(expression.as<YieldFrom>()->value);
      step(StepKind::Suspension, nullptr, {}, context);
      break;
    case NodeKind::Compare:
      eval(expression.as<Compare>()->left);
      for (const Expr *comparator : expression.as<Compare>()->comparators)
        eval(comparator);
      break;
    case NodeKind::Call: {
      const auto &call = *expression.as<Call>();
      eval(call.func);
      for (const Expr *argument : call.args)
        eval(argument);
      for (const Keyword &keyword : call.keywords)
        eval(keyword.value);
      // The callee and all arguments are evaluated before the callee's code can run, so the
      // effects come last: in f(x), x is read without the uncertainty that the call to f brings.
      step(StepKind::CallEffects, call.func, {}, context);
      break;
    }
    case NodeKind::JoinedStr:
    case NodeKind::TemplateStr:
      for (const Expr *interpolation : string_interpolations(expression))
        eval(interpolation);
      break;
    case NodeKind::Constant:
      break;
    case NodeKind::Attribute:
      eval(expression.as<Attribute>()->value);
      break;
    case NodeKind::Subscript:
      eval(expression.as<Subscript>()->value);
      eval(expression.as<Subscript>()->slice);
      break;
    case NodeKind::Starred:
      eval(expression.as<Starred>()->value);
      break;
    case NodeKind::Name:
      // Reached by names that had to wait behind another step, such as x in f() + x.
      if (expression.as<Name>()->ctx == ExprContext::Load)
        flow_read_name(analyzer_, context, *expression.as<Name>(), current_);
      break;
    case NodeKind::Slice:
      eval(expression.as<Slice>()->lower);
      eval(expression.as<Slice>()->upper);
      eval(expression.as<Slice>()->step);
      break;
    default: // statements and patterns never stand here
      break;
    }
    // Pushed back to front, so that the first pending step is the next one popped. As a popped
    // step puts its own steps on top, a child is finished, nested parts included, before its next
    // sibling starts.
    steps_.insert(steps_.end(), pending_.rbegin(), pending_.rend());
  }

  void expand_lambda(const Lambda &lambda, ContextId context) {
    std::optional<FlowNestedScope> scope = flow_nested_scope(analyzer_, lambda, ScopeKind::Lambda);
    if (!scope)
      return;
    if (lambda.args)
      for_each_parameter(*lambda.args, [&](const Arg &arg) {
        // Defaults are evaluated where the lambda is written, once, when it is created. They
        // therefore run in the enclosing context and before the lambda's scope is entered.
        if (arg.default_value)
          pending_.push_back(Step{StepKind::Evaluate, arg.default_value, context, {}});
      });
    // The body runs at some later call, so it starts from the deferred entry of its scope instead
    // of the state at this point.
    pending_.push_back(Step{StepKind::PushDeferred, nullptr, {}, scope->scope});
    pending_.push_back(Step{StepKind::ApplyParameters, nullptr, {}, scope->scope});
    pending_.push_back(Step{StepKind::Evaluate, lambda.body, scope->context, {}});
    // Drops the state of the body: creating a lambda does not run it, so nothing it does may reach
    // the code that follows.
    pending_.push_back(Step{StepKind::Restore, nullptr, {}, {}});
  }

  void expand_comprehension(const Expr &expression, Span<Comprehension> clauses,
                            std::array<const Expr *, 2> elements, bool deferred,
                            ContextId context) {
    if (clauses.empty())
      return;
    // Python evaluates the first iterable in the enclosing scope, before the comprehension's own
    // scope exists. In [x for x in x] the last x is the outer one. It is queued ahead of the scope
    // lookup, so it is read even when no scope is found.
    pending_.push_back(Step{StepKind::Evaluate, clauses[0].iter, context, {}});
    std::optional<FlowNestedScope> scope =
        flow_nested_scope(analyzer_, expression, ScopeKind::Comprehension);
    if (!scope)
      return;
    ContextId inner = scope->context;
    // A generator expression runs when something consumes it, so its parts start from the deferred
    // entry of the scope. The other comprehensions run on the spot and enter their scope from the
    // current state, of which Fork has kept a copy. Either way one state is saved, for the Restore
    // at the end.
    if (deferred) {
      pending_.push_back(Step{StepKind::PushDeferred, nullptr, {}, scope->scope});
    } else {
      pending_.push_back(Step{StepKind::Fork, nullptr, {}, {}});
      pending_.push_back(Step{StepKind::EnterInline, nullptr, {}, scope->scope});
    }
    for (size_t i = 0; i < clauses.size(); ++i) {
      // Later iterables belong to the inner scope and follow the targets before them: in [c for r
      // in rows for c in r] the iterable r is read after r is bound.
      if (i > 0)
        pending_.push_back(Step{StepKind::Evaluate, clauses[i].iter, inner, {}});
      pending_.push_back(Step{StepKind::BindForTarget, clauses[i].target, inner, {}});
      for (const Expr *condition : clauses[i].ifs)
        pending_.push_back(Step{StepKind::Evaluate, condition, inner, {}});
    }
    // The element is written first but evaluated last, after every target is bound and every
    // condition read. The second slot holds the value of a dict comprehension and is null for the
    // others.
    for (const Expr *element : elements)
      if (element)
        pending_.push_back(Step{StepKind::Evaluate, element, inner, {}});
    pending_.push_back(Step{StepKind::Restore, nullptr, {}, {}});
  }

  FlowAnalyzer &analyzer_;
  // The caller's state itself, not a copy: what it holds when run returns is the result of the
  // walk.
  FlowState &current_;
  std::vector<FlowState> &saved_;
  std::vector<Step> &steps_;
  std::vector<Step> &pending_;
};

// The stacks of the expression walks on this thread (modules may be analysed side by side). A
// walk starts another one only to evaluate the parts of a comprehension's attribute or subscript
// target, so the stacks are handed out by depth.
struct ThreadWalkStacks {
  // Held by pointer so that a nested walk may grow this vector while an outer walk holds
  // references to its own level; the stacks themselves do not move.
  std::vector<std::unique_ptr<WalkStacks>> levels;
  // The number of walks running on this thread, which is also the index of the level the next one
  // takes.
  size_t depth = 0;
};
thread_local pysyntax::PerThread<ThreadWalkStacks> thread_walk_stacks;

} // namespace

void flow_evaluate_expression(FlowAnalyzer &analyzer, const Expr &expression, ContextId context,
                              FlowState &state) {
  // An attribute only evaluates its object: `self.items` and `a.b.c` need no walk.
  const Expr *node = &expression;
  // Peeling the chain in a loop lets a.b.c end at the name a, which is read below without touching
  // the thread's stacks.
  while (node->is<Attribute>())
    node = node->as<Attribute>()->value;
  switch (node->kind) {
  case NodeKind::Constant:
    return;
  case NodeKind::Name:
    if (node->as<Name>()->ctx == ExprContext::Load)
      flow_read_name(analyzer, context, *node->as<Name>(), state);
    return;
  default:
    break;
  }
  ThreadWalkStacks &stacks = thread_walk_stacks.get();
  // Levels are added the first time a depth is reached and then kept, so later walks at that depth
  // find their vectors with room already in them.
  if (stacks.depth == stacks.levels.size())
    stacks.levels.push_back(std::make_unique<WalkStacks>());
  // A walk that throws gives its level back too, emptied for the next walk at that depth: the
  // steps left on it point into a tree that is about to go.
  struct Level {
    ThreadWalkStacks &stacks;
    WalkStacks &mine;
    // After a walk that ended normally the vectors are empty already. Clearing keeps their
    // capacity for the next walk, while the levels are freed by release_thread_walk_stacks.
    ~Level() {
      --stacks.depth;
      mine.saved.clear();
      mine.steps.clear();
      mine.pending.clear();
    }
  } level{stacks, *stacks.levels[stacks.depth++]};
  // Starts from the peeled node, so the attributes stripped above are not expanded again.
  ExpressionWalk(analyzer, state, level.mine).run(*node, context);
}

void prepare_thread_walk_stacks() { (void)thread_walk_stacks.get(); }

// With a walk running, its references point into the levels, so nothing is freed then. Swapping
// with an empty vector gives back the vector's own storage as well, which clear would keep.
void release_thread_walk_stacks() {
  ThreadWalkStacks &stacks = thread_walk_stacks.get();
  if (stacks.depth == 0)
    std::vector<std::unique_ptr<WalkStacks>>().swap(stacks.levels);
}

void flow_record_reference_read(FlowAnalyzer &analyzer, ContextId context,
                                std::optional<ReferenceId> id, const FlowState &state) {
  if (!id)
    return;
  const Reference &reference = analyzer.builder.model().references[*id];
  ReferenceBindingState result;
  // Tested before the resolution of the name, so a read in dead code is recorded as unreachable
  // even when its target is unresolved.
  if (!state.reachable) {
    result = ReferenceBindingState::analyzed(AnalyzedBindingState{
        ReadReachability::Unreachable, written_binding_set(analyzer, FlowBindingSetRef{}),
        ResidualLookup::None, written_uncertainty_set(analyzer, 0)});
  } else if (reference.lexical_target.kind() != ResolutionKind::Resolved) {
    // Without a resolved symbol there is no fact to look up in the state, so the read is marked as
    // not analyzed, with a reason, instead of getting an empty set of bindings.
    result = ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_flow());
  } else {
    const NameLookup lookup = reference.lookup;
    switch (lookup.kind()) {
    case NameLookupKind::Direct:
      result = ReferenceBindingState::analyzed(build_analyzed_binding_state(
          analyzer,
          flow_fact_for_symbol(state, analyzer, context, reference.lexical_target.symbol()),
          false));
      break;
    case NameLookupKind::GlobalThenBuiltin:
      result = ReferenceBindingState::analyzed(build_analyzed_binding_state(
          analyzer, flow_fact_for_symbol(state, analyzer, context, lookup.global_symbol()), true));
      break;
    // A class body looks in its own namespace first and goes on to the module when the name is not
    // bound there. After class C: if c: x = 1, a read of x may see the binding in the class or the
    // module's x, so the result is the union of both.
    case NameLookupKind::ClassLocalThenGlobalThenBuiltin: {
      FlowFact local = flow_fact_for_symbol(state, analyzer, context, lookup.class_symbol());
      FlowFact combined;
      combined.bindings = local.bindings;
      combined.uncertainties = local.uncertainties;
      AnalyzedBindingState analyzed;
      analyzed.residual = ResidualLookup::None;
      // If the class binds the name on every path to this read, the module's fact is not consulted
      // and the residual stays None.
      if (local.has_residual(ResidualSource::Unbound)) {
        FlowFact global = flow_fact_for_symbol(state, analyzer, context, lookup.global_symbol());
        combined.bindings = analyzer.domain.pool().set_union(combined.bindings, global.bindings);
        combined.uncertainties |= global.uncertainties;
        // One residual is kept, by precedence: a runtime global wins over a free variable, and
        // that over plain unbound.
        if (global.has_residual(ResidualSource::RuntimeGlobal))
          analyzed.residual = ResidualLookup::RuntimeGlobalThenBuiltin;
        else if (global.has_residual(ResidualSource::RuntimeFreeVariable))
          analyzed.residual = ResidualLookup::RuntimeFreeVariable;
        else if (global.has_residual(ResidualSource::Unbound))
          analyzed.residual = ResidualLookup::BuiltinOrNameError;
      }
      analyzed.bindings = written_binding_set(analyzer, combined.bindings);
      analyzed.uncertainty = written_uncertainty_set(analyzer, combined.uncertainties);
      analyzed.reachability = ReadReachability::MayExecute;
      result = ReferenceBindingState::analyzed(analyzed);
      break;
    }
    }
  }
  // Replaces whatever an earlier walk stored for this read: when a loop body is walked again, the
  // state of the last walk stands.
  analyzer.builder.reference_mut(*id).binding_state = result;
}

// The state is const: a read records what it sees and changes nothing. The early reads in
// ExpressionWalk rely on that. A name without a reference writes nothing.
void flow_read_name(FlowAnalyzer &analyzer, ContextId context, const Name &name,
                    const FlowState &state) {
  flow_record_reference_read(analyzer, context,
                             flow_find_name_reference_id(analyzer, context, name), state);
}

namespace {

// Shared by the three kinds of site. Rebinding a name by anything but an import ends its role as a
// typing marker: after Literal = 3, Literal["x"] is an ordinary subscript. The marker sets belong
// to the analyzer, not to the flow state, so saving or restoring a state leaves them as they are.
template <typename Site>
void apply_site_bindings(FlowAnalyzer &analyzer, const Site &site, BindingKind kind,
                         FlowState &state) {
  bool is_import = kind == BindingKind::Import || kind == BindingKind::ImportFrom;
  flow_for_each_site_binding(analyzer, site, kind, [&](const Binding &binding) {
    // An import may be what makes the symbol a marker, so its bindings leave the marker sets
    // untouched here.
    if (!is_import) {
      remove_symbol(analyzer.markers.type_checking, binding.symbol);
      remove_symbol(analyzer.markers.typing_module, binding.symbol);
      remove_symbol(analyzer.markers.literal, binding.symbol);
      remove_symbol(analyzer.markers.annotated, binding.symbol);
    }
    flow_apply_binding(analyzer, state, binding);
  });
}

} // namespace

void flow_apply_site_bindings(FlowAnalyzer &analyzer, const Name &target, BindingKind kind,
                              FlowState &state) {
  apply_site_bindings(analyzer, target, kind, state);
}
void flow_apply_site_bindings(FlowAnalyzer &analyzer, const Alias &alias, BindingKind kind,
                              FlowState &state) {
  apply_site_bindings(analyzer, alias, kind, state);
}
void flow_apply_site_bindings(FlowAnalyzer &analyzer, const Identifier &name, BindingKind kind,
                              FlowState &state) {
  apply_site_bindings(analyzer, name, kind, state);
}

namespace {

// Evaluates the object of an attribute target, or the object and then the index of a subscript
// target, as Python does before it stores, deletes or updates; other targets evaluate nothing.
void evaluate_target_object_parts(FlowAnalyzer &analyzer, const Expr &target, ContextId context,
                                  FlowState &state) {
  if (const auto *attribute = target.as<Attribute>()) {
    flow_evaluate_expression(analyzer, *attribute->value, context, state);
  } else if (const auto *subscript = target.as<Subscript>()) {
    flow_evaluate_expression(analyzer, *subscript->value, context, state);
    flow_evaluate_expression(analyzer, *subscript->slice, context, state);
  }
}

} // namespace

// Applies the names of a target from left to right, with the objects and indexes of attribute and
// subscript parts evaluated where they stand among them. In i, a[i] = v the new i is bound before
// the index reads it.
void flow_bind_assignment_target(FlowAnalyzer &analyzer, const Expr &target, BindingKind kind,
                                 ContextId context, FlowState &state) {
  // Most targets are one name or one attribute or subscript: no stack for them.
  if (const auto *name = target.as<Name>()) {
    if (name->ctx != ExprContext::Load)
      flow_apply_site_bindings(analyzer, *name, kind, state);
    return;
  }
  if (!target.is<List>() && !target.is<Tuple>() && !target.is<Starred>()) {
    // An augmented target's parts were read before its value.
    if (kind != BindingKind::AugmentedAssignment)
      evaluate_target_object_parts(analyzer, target, context, state);
    return;
  }
  // For a, (b, *c) the outer tuple is popped and its two elements pushed in reverse; a is applied,
  // then the inner tuple is opened the same way, giving b and then c. Nesting of any depth uses
  // this vector instead of the call stack.
  std::vector<const Expr *> stack{&target};
  while (!stack.empty()) {
    const Expr *node = stack.back();
    stack.pop_back();
    while (node->is<Starred>())
      node = node->as<Starred>()->value;
    ExprList elements;
    ExprContext element_context = ExprContext::Load;
    if (const auto *name = node->as<Name>()) {
      if (name->ctx != ExprContext::Load)
        flow_apply_site_bindings(analyzer, *name, kind, state);
      continue;
    }
    if (const auto *list = node->as<List>()) {
      elements = list->elts;
      element_context = list->ctx;
    } else if (const auto *tuple = node->as<Tuple>()) {
      elements = tuple->elts;
      element_context = tuple->ctx;
    } else {
      // An augmented target's parts were read before its value.
      if (kind != BindingKind::AugmentedAssignment)
        evaluate_target_object_parts(analyzer, *node, context, state);
      continue;
    }
    // A list or tuple in load context is not being assigned to, so its elements bind nothing.
    if (element_context == ExprContext::Load)
      continue;
    for (size_t i = elements.size(); i > 0; --i)
      stack.push_back(elements[i - 1]);
  }
}

// The first half of an augmented assignment, to be run before its value;
// flow_bind_assignment_target with the AugmentedAssignment kind is the second. Object and index
// are evaluated here and skipped there, so the call in f().n += 1 has its effects once.
void flow_read_augmented_target(FlowAnalyzer &analyzer, const Expr &target, ContextId context,
                                FlowState &state) {
  const Expr *node = &target;
  while (node->is<Starred>())
    node = node->as<Starred>()->value;
  switch (node->kind) {
  case NodeKind::Name:
    // Read directly, because flow_evaluate_expression would pass over a name whose context is not
    // Load, and a target is being stored to.
    flow_read_name(analyzer, context, *node->as<Name>(), state);
    return;
  case NodeKind::Attribute:
  case NodeKind::Subscript:
    evaluate_target_object_parts(analyzer, *node, context, state);
    return;
  case NodeKind::List:
  case NodeKind::Tuple: {
    ExprList elements = node->is<List>() ? node->as<List>()->elts : node->as<Tuple>()->elts;
    for (const Expr *element : elements)
      flow_evaluate_expression(analyzer, *element, context, state);
    return;
  }
  default:
    return;
  }
}

namespace {

// Whether the subscript's value names the typing form `form`: a name bound to it by an import
// (one of `markers`), or `form` as an attribute of the module typing.
bool is_typing_form(const FlowAnalyzer &analyzer, const Subscript &subscript, ContextId context,
                    const std::vector<SymbolId> &markers, std::string_view form) {
  const Expr *value = subscript.value;
  if (const auto *name = value->as<Name>()) {
    // The spelling is not compared: what counts is the symbol, so a name imported under an alias
    // is recognised when its symbol is in the markers.
    auto symbol = flow_marker_symbol(analyzer, context, *name);
    return symbol && contains_symbol(markers, *symbol);
  }
  if (const auto *attribute = value->as<Attribute>()) {
    if (analyzer.text(attribute->attr.range) != form)
      return false;
    // The object must be a plain name that stands for the typing module; a longer path such as
    // pkg.typing.Literal is not recognised.
    const auto *object = attribute->value->as<Name>();
    if (!object)
      return false;
    auto symbol = flow_marker_symbol(analyzer, context, *object);
    return symbol && contains_symbol(analyzer.markers.typing_module, *symbol);
  }
  return false;
}

} // namespace

// Reads the names of an annotation and, unless they are values, of the annotations written as
// strings inside it. The state is const, so every read sees the one the caller passed. Parts are
// pushed in reverse and thus read in source order.
void flow_evaluate_annotation(FlowAnalyzer &analyzer, const Expr &annotation, ContextId context,
                              const FlowState &state) {
  // Most annotations are one name: read it without the walk's stack.
  if (const auto *name = annotation.as<Name>()) {
    if (name->ctx == ExprContext::Load)
      flow_read_name(analyzer, context, *name, state);
    return;
  }
  // Owns the trees parsed from string annotations. Items on the stack point into them, so they
  // have to live until the loop is done.
  std::vector<std::unique_ptr<pysyntax::ParsedModule>> parsed_strings;
  // An expression to read, and whether its strings are annotations: the metadata of
  // `Annotated[...]` and the arguments of a call are values, whose strings are text.
  struct Item {
    const Expr *expression;
    bool parse_strings;
  };
  std::vector<Item> stack{{&annotation, true}};
  bool parse = true; // the flag of the item being read, inherited by its children
  auto push = [&](const Expr *child, bool parse_strings) {
    if (child)
      stack.push_back({child, parse_strings});
  };
  // Takes the children in evaluation order and pushes them from last to first. They inherit the
  // flag of the item being read, so a value's parts are values as well.
  auto push_in_order = [&](std::initializer_list<const Expr *> children) {
    for (auto it = std::rbegin(children); it != std::rend(children); ++it)
      push(*it, parse);
  };
  auto push_list = [&](ExprList children, bool parse_strings) {
    for (size_t i = children.size(); i > 0; --i)
      push(children[i - 1], parse_strings);
  };
  while (!stack.empty()) {
    const Expr &node = *stack.back().expression;
    // Copied before the pop destroys the item; node stays valid because it refers to the tree, not
    // to the stack.
    parse = stack.back().parse_strings;
    stack.pop_back();
    switch (node.kind) {
    case NodeKind::Name:
      if (node.as<Name>()->ctx == ExprContext::Load)
        flow_read_name(analyzer, context, *node.as<Name>(), state);
      break;
    case NodeKind::Attribute:
      push(node.as<Attribute>()->value, parse);
      break;
    case NodeKind::Subscript: {
      const auto &subscript = *node.as<Subscript>();
      // The arguments of Literal are values: they are not pushed, so the string in Literal["int"]
      // is not parsed as a type.
      if (is_typing_form(analyzer, subscript, context, analyzer.markers.literal, "Literal")) {
        push(subscript.value, parse);
        break;
      }
      const auto *elements = subscript.slice->as<Tuple>();
      // In Annotated[T, "doc"] the first element is a type and the rest metadata. Pushing "doc" as
      // text, then T, then the subscript's value makes them come off as Annotated, T, "doc", and
      // no attempt is made to parse "doc".
      if (elements && !elements->elts.empty() &&
          is_typing_form(analyzer, subscript, context, analyzer.markers.annotated, "Annotated")) {
        for (size_t i = elements->elts.size(); i > 1; --i)
          push(elements->elts[i - 1], false);
        push(elements->elts[0], parse);
        push(subscript.value, parse);
        break;
      }
      push_in_order({subscript.value, subscript.slice});
      break;
    }
    case NodeKind::Constant: {
      const auto &constant = *node.as<Constant>();
      if (constant.value_kind != ConstantKind::Str || !parse)
        break;
      std::vector<const Expr *> parsed;
      for (const StringPart &part : constant.parts) {
        StringAnnotation result = parse_string_annotation(analyzer.source, part);
        // A part that gives no expression has no names to read and is dropped, along with its
        // tree.
        if (!result.expression)
          continue;
        parsed.push_back(result.expression);
        // Moving the owner leaves the tree in place, so the expression pointer stored above stays
        // valid.
        parsed_strings.push_back(std::move(result.tree));
      }
      // Strings inside a parsed annotation are annotations again, as in "list['int']", so they
      // keep the flag and are parsed in their turn.
      for (size_t i = parsed.size(); i > 0; --i)
        push(parsed[i - 1], true);
      break;
    }
    case NodeKind::JoinedStr:
    case NodeKind::TemplateStr: {
      // Interpolations are full expressions that may bind names or make calls. They work on a copy
      // to keep the caller's state unchanged, and share it so that a later one sees the effects of
      // those before it.
      FlowState copy = state;
      for (const Expr *interpolation : string_interpolations(node))
        flow_evaluate_expression(analyzer, *interpolation, context, copy);
      break;
    }
    case NodeKind::BoolOp:
      push_list(node.as<BoolOp>()->values, parse);
      break;
    case NodeKind::BinOp:
      push_in_order({node.as<BinOp>()->left, node.as<BinOp>()->right});
      break;
    case NodeKind::UnaryOp:
      push(node.as<UnaryOp>()->operand, parse);
      break;
    case NodeKind::IfExp:
      push_in_order({node.as<IfExp>()->test, node.as<IfExp>()->body, node.as<IfExp>()->orelse});
      break;
    case NodeKind::Dict: {
      const auto &items = node.as<Dict>()->items;
      for (size_t i = items.size(); i > 0; --i)
        push_in_order({items[i - 1].key, items[i - 1].value});
      break;
    }
    case NodeKind::Set:
      push_list(node.as<Set>()->elts, parse);
      break;
    case NodeKind::List:
      push_list(node.as<List>()->elts, parse);
      break;
    case NodeKind::Tuple:
      push_list(node.as<Tuple>()->elts, parse);
      break;
    // The arguments are values, so their strings stay text, while the callee keeps the flag it
    // inherited. Pushing keywords, arguments and callee in that order makes the callee come off
    // first.
    case NodeKind::Call: {
      const auto &call = *node.as<Call>();
      for (size_t i = call.keywords.size(); i > 0; --i)
        push(call.keywords[i - 1].value, false);
      push_list(call.args, false);
      push(call.func, parse);
      break;
    }
    case NodeKind::Starred:
      push(node.as<Starred>()->value, parse);
      break;
    case NodeKind::Slice:
      push_in_order({node.as<Slice>()->lower, node.as<Slice>()->upper, node.as<Slice>()->step});
      break;
    default: // named expressions, scopes, suspensions, comparisons and other literals
      break;
    }
  }
}

// Parameters without an annotation are passed over. All annotations see the same state, since
// evaluating one does not change it.
void flow_evaluate_parameter_annotations(FlowAnalyzer &analyzer, const Arguments &args,
                                         ContextId context, const FlowState &state) {
  for_each_parameter(args, [&](const Arg &arg) {
    if (arg.annotation)
      flow_evaluate_annotation(analyzer, *arg.annotation, context, state);
  });
}

void flow_bind_type_parameters(FlowAnalyzer &analyzer, Span<TypeParam> parameters,
                               ContextId context, FlowState &state) {
  for (const TypeParam &parameter : parameters) {
    // Bound before its own bound and default are read, so that T in [T: list[T]] finds a binding.
    // Parameters are taken in order, so U in [T, U: T] finds T as well.
    flow_apply_site_bindings(analyzer, parameter.name, BindingKind::TypeParameter, state);
    // The bound is read for a TypeVar alone, as Python gives the other kinds none; a default is
    // read for each kind.
    if (parameter.kind == TypeParamKind::TypeVar && parameter.bound)
      flow_evaluate_annotation(analyzer, *parameter.bound, context, state);
    if (parameter.default_value)
      flow_evaluate_annotation(analyzer, *parameter.default_value, context, state);
  }
}

// Appends the ids of the captures to bindings and applies none of them: there is no flow state
// here, so that is left to the caller. What the vector already holds is kept.
void flow_bind_match_pattern(const FlowAnalyzer &analyzer, const Pattern &pattern,
                             std::vector<BindingId> &bindings) {
  auto add_name = [&](const Identifier &name) {
    // A name that is not present adds nothing, so the cases below push optional names without
    // testing them.
    if (!name.present())
      return;
    flow_for_each_site_binding(analyzer, name, BindingKind::MatchCapture,
                               [&](const Binding &binding) { bindings.push_back(binding.id); });
  };
  // A pattern to descend into, or a name to collect (in the order the table of patterns gives).
  struct Item {
    const Pattern *pattern = nullptr;
    const Identifier *name = nullptr;
  };
  std::vector<Item> stack{{&pattern, nullptr}};
  // Declared outside the loop so that its storage is reused from one pattern to the next.
  std::vector<Item> children;
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    if (item.name) {
      add_name(*item.name);
      continue;
    }
    children.clear();
    const Pattern &node = *item.pattern;
    switch (node.kind) {
    case NodeKind::MatchSequence:
      for (const Pattern *child : node.as<MatchSequence>()->patterns)
        children.push_back({child, nullptr});
      break;
    case NodeKind::MatchMapping:
      // The rest name is collected before the captures in the values: {"k": v, **rest} gives rest
      // and then v.
      children.push_back({nullptr, &node.as<MatchMapping>()->rest});
      for (const Pattern *child : node.as<MatchMapping>()->patterns)
        children.push_back({child, nullptr});
      break;
    case NodeKind::MatchClass:
      for (const Pattern *child : node.as<MatchClass>()->patterns)
        children.push_back({child, nullptr});
      for (const Pattern *child : node.as<MatchClass>()->kwd_patterns)
        children.push_back({child, nullptr});
      break;
    case NodeKind::MatchStar:
      children.push_back({nullptr, &node.as<MatchStar>()->name});
      break;
    case NodeKind::MatchAs:
      // The name comes before the captures of the pattern it names: [a, b] as p gives p, a, b.
      children.push_back({nullptr, &node.as<MatchAs>()->name});
      if (node.as<MatchAs>()->pattern)
        children.push_back({node.as<MatchAs>()->pattern, nullptr});
      break;
    case NodeKind::MatchOr:
      // Every alternative is visited, so [x] | (x, 1) yields the capture of x from both sides, as
      // either may be the one that matched.
      for (const Pattern *child : node.as<MatchOr>()->patterns)
        children.push_back({child, nullptr});
      break;
    default: // value and singleton patterns capture nothing
      break;
    }
    // Reversed for the same reason as in the expression walk: the first child is popped first, and
    // its captures are all collected before those of the next.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

} // namespace tarvex
