// The flow walk over hand-built models: what every read sees after straight-line code, branches,
// loops, handlers, patterns, context managers, class bodies and nested scopes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_fixture.h"
#include "tarvex_python/flow/flow_analyzer.h"

namespace tarvex {
namespace {

using flow_test::FlowFixture;
using enum ResidualLookup;
using enum FlowUncertainty;
using enum BindingKind;

TEST(FlowWalk, StraightLineRebindingAndCalls) {
  FlowFixture f("x = 1\nx = f(x)\ng()\nx\n");
  ScopeId m = f.module().scope;
  ContextId body = f.module().context;
  BindingId x0 = f.bind(m, "x", 0, Assignment);
  BindingId x1 = f.bind(m, "x", 1, Assignment);
  ReferenceId in_value = f.read(body, m, "x", 2, true);
  ReferenceId after_call = f.read(body, m, "x", 3, true);
  ReferenceId callee = f.read(body, m, "g", 0, true);
  f.run();
  f.expect_read(in_value, {x0}, None);
  // The call of g marks every module-level fact: the module namespace may have changed.
  f.expect_read(after_call, {x1}, RuntimeGlobalThenBuiltin, {OpaqueCallMayMutateGlobal});
  // f() ran before g is read: g was never bound, so it is a builtin or a name error.
  f.expect_read(callee, {}, RuntimeGlobalThenBuiltin, {OpaqueCallMayMutateGlobal});
  EXPECT_TRUE(f.model().context_flow_statuses[body].status.is_complete());
}

TEST(FlowWalk, DeleteUnbindsAndDeadCodeIsUnreachable) {
  FlowFixture f("def h():\n    x = 1\n    del x\n    y = x\n    return y\n    x\n");
  ScopeAndContext h = f.define(f.module(), "h", 0, DefinitionKind::Function,
                               "x = 1\n    del x\n    y = x\n    return y\n    x");
  f.bind(h.scope, "x", 0, Assignment);
  f.bind(h.scope, "x", 1, Delete);
  BindingId y = f.bind(h.scope, "y", 0, Assignment);
  ReferenceId deleted = f.read(h.context, h.scope, "x", 2);
  ReferenceId returned = f.read(h.context, h.scope, "y", 1);
  ReferenceId dead = f.read(h.context, h.scope, "x", 3);
  f.run();
  f.expect_read(deleted, {}, UnboundLocal);
  f.expect_read(returned, {y}, None);
  f.expect_unreachable(dead);
}

TEST(FlowWalk, TypeCheckingChainDropsTheStaticBranch) {
  FlowFixture f("from typing import TYPE_CHECKING\n"
                "if TYPE_CHECKING:\n    a = 1\nelif c:\n    a = 2\nelse:\n    a = 3\na\n"
                "if c:\n    b = 1\nb\n");
  ScopeId m = f.module().scope;
  ContextId body = f.module().context;
  f.bind(m, "TYPE_CHECKING", 0, ImportFrom);
  f.read(body, m, "TYPE_CHECKING", 1, true);
  f.bind(m, "a", 0, Assignment);
  BindingId a1 = f.bind(m, "a", 1, Assignment);
  BindingId a2 = f.bind(m, "a", 2, Assignment);
  ReferenceId a = f.read(body, m, "a", 3, true);
  BindingId b0 = f.bind(m, "b", 0, Assignment);
  ReferenceId b = f.read(body, m, "b", 1, true);
  f.run();
  // The TYPE_CHECKING branch never runs; the elif and else branches and the fall-through may.
  f.expect_read(a, {a1, a2}, BuiltinOrNameError);
  f.expect_read(b, {b0}, BuiltinOrNameError);
}

// A chain far longer than usual: the normal exit joins every branch that falls through and
// none that returns, and each branch's own read sees its binding alone.
TEST(FlowWalk, LongElifChainJoinsEveryBranch) {
  constexpr int kBranches = 61;
  std::string body = "if c == 0:\n        a = 0\n";
  for (int i = 1; i < kBranches; ++i) {
    body += "    elif c == " + std::to_string(i) + ":\n        a = " + std::to_string(i) + "\n";
    if (i % 3 == 1)
      body += "        return a\n";
  }
  body += "    else:\n        a = -1\n    return a";
  FlowFixture f("def h(c):\n    " + body + "\n");
  ScopeAndContext h = f.define(f.module(), "h", 0, DefinitionKind::Function, body);
  std::vector<BindingId> falling_through;
  std::vector<std::pair<ReferenceId, BindingId>> returned;
  int occurrence = 0;
  for (int i = 0; i <= kBranches; ++i) {
    BindingId a = f.bind(h.scope, "a", occurrence++, Assignment);
    if (i > 0 && i < kBranches && i % 3 == 1)
      returned.emplace_back(f.read(h.context, h.scope, "a", occurrence++), a);
    else
      falling_through.push_back(a);
  }
  ReferenceId after = f.read(h.context, h.scope, "a", occurrence);
  f.run();
  for (auto [read, binding] : returned)
    f.expect_read(read, {binding}, None);
  f.expect_read(after, falling_through, None);
}

// Lists of handlers and of cases far longer than usual: the state after the statement joins
// every one of them.
TEST(FlowWalk, LongHandlerAndCaseListsJoinEveryBranch) {
  constexpr int kBranches = 41;
  std::string handlers = "try:\n    a = -1\n";
  std::string cases = "match v:\n";
  for (int i = 0; i < kBranches; ++i) {
    handlers += "except E" + std::to_string(i) + ":\n    a = " + std::to_string(i) + "\n";
    cases += "    case " + std::to_string(i) + ":\n        b = " + std::to_string(i) + "\n";
  }
  FlowFixture f(handlers + "a\n" + cases + "b\n");
  ScopeId m = f.module().scope;
  ContextId body = f.module().context;
  std::vector<BindingId> a_bindings, b_bindings;
  for (int i = 0; i <= kBranches; ++i)
    a_bindings.push_back(f.bind(m, "a", i, Assignment));
  for (int i = 0; i < kBranches; ++i)
    b_bindings.push_back(f.bind(m, "b", i, Assignment));
  ReferenceId after_try = f.read(body, m, "a", kBranches + 1, true);
  ReferenceId after_match = f.read(body, m, "b", kBranches, true);
  f.run();
  // Every handler binds `a` anew, so none of the handlers' doubt stays with it.
  f.expect_read(after_try, a_bindings, None);
  // No case matches everything: the state before the statement gets through too, where `b` is
  // unbound with the doubt of the handlers it went through.
  f.expect_read(after_match, b_bindings, BuiltinOrNameError, {ComplexExceptionFlow});
}

TEST(FlowWalk, TypeCheckingInAClassBodyGoesThroughTheModuleSymbol) {
  FlowFixture f(
      "from typing import TYPE_CHECKING\n"
      "class K:\n    if TYPE_CHECKING:\n        a = 1\n    else:\n        a = 2\n    a\n");
  ScopeId m = f.module().scope;
  f.bind(m, "TYPE_CHECKING", 0, ImportFrom);
  ScopeAndContext k = f.define(f.module(), "K", 0, DefinitionKind::Class,
                               "if TYPE_CHECKING:\n        a = 1\n    else:\n        a = 2\n    a");
  // The class body never binds TYPE_CHECKING: the read is of a class symbol made for it.
  f.read_class_local(k, "TYPE_CHECKING", 1);
  f.bind(k.scope, "a", 0, Assignment);
  BindingId a1 = f.bind(k.scope, "a", 1, Assignment);
  ReferenceId a = f.read_class_local(k, "a", 2);
  f.run();
  // Only the else branch reaches the read; the class name may still be unbound, so the module
  // namespace is looked at, where `a` was never bound.
  f.expect_read(a, {a1}, BuiltinOrNameError);
}

TEST(FlowWalk, WhileTestSeesLaterIterations) {
  FlowFixture f("done = False\nwhile not done:\n    done = step()\ndone\n");
  ScopeId m = f.module().scope;
  ContextId body = f.module().context;
  BindingId d0 = f.bind(m, "done", 0, Assignment);
  BindingId d2 = f.bind(m, "done", 2, Assignment);
  ReferenceId test = f.read(body, m, "done", 1, true);
  ReferenceId after = f.read(body, m, "done", 3, true);
  f.run();
  f.expect_read(test, {d0, d2}, None);
  f.expect_read(after, {d0, d2}, None);
}

TEST(FlowWalk, ForLoopWithBreakAndElse) {
  FlowFixture f("for i in xs:\n    if i:\n        break\n    k = i\nelse:\n    k = 0\nk\n");
  ScopeId m = f.module().scope;
  ContextId body = f.module().context;
  BindingId i0 = f.bind(m, "i", 0, ForTarget);
  BindingId k0 = f.bind(m, "k", 0, Assignment);
  BindingId k1 = f.bind(m, "k", 1, Assignment);
  ReferenceId test = f.read(body, m, "i", 1, true);
  ReferenceId after = f.read(body, m, "k", 2, true);
  f.run();
  f.expect_read(test, {i0}, None);
  // The else clause ran (k = 0) or a break left with k unbound or from an earlier iteration.
  f.expect_read(after, {k0, k1}, BuiltinOrNameError);
}

TEST(FlowWalk, LoopBudgetIsAParameter) {
  const std::string source = "x = 0\nwhile c:\n    x = x + 1\nx\n";
  for (uint32_t budget : {1u, 2u}) {
    SCOPED_TRACE(budget);
    FlowFixture f(source);
    ScopeId m = f.module().scope;
    ContextId body = f.module().context;
    BindingId x0 = f.bind(m, "x", 0, Assignment);
    BindingId x1 = f.bind(m, "x", 1, Assignment);
    ReferenceId read = f.read(body, m, "x", 2, true);
    f.run(budget);
    const ContextFlowStatus status = f.model().context_flow_statuses[body].status;
    if (budget == 1) {
      // The second walk is needed to see the loop's own binding: the context is given up.
      ASSERT_FALSE(status.is_complete());
      EXPECT_EQ(status.reason(),
                FlowFailureReason::resource_budget_exceeded(FlowBudget::WorklistIterations));
      EXPECT_EQ(f.state(read),
                ReferenceBindingState::not_analyzed(
                    FlowFailureReason::resource_budget_exceeded(FlowBudget::WorklistIterations)));
    } else {
      EXPECT_TRUE(status.is_complete());
      f.expect_read(read, {x0, x1}, None);
    }
  }
}

TEST(FlowWalk, TryHandlersElseAndFinally) {
  FlowFixture f("try:\n    x = 1\n    x = 2\nexcept E as e:\n    x\n    e\nelse:\n    w = 1\n"
                "finally:\n    x\ne\n");
  ScopeId m = f.module().scope;
  ContextId body = f.module().context;
  BindingId x0 = f.bind(m, "x", 0, Assignment);
  BindingId x1 = f.bind(m, "x", 1, Assignment);
  BindingId e0 = f.bind(m, "e", 0, ExceptTarget);
  f.bind(m, "w", 0, Assignment);
  ReferenceId in_handler = f.read(body, m, "x", 2, true);
  ReferenceId name = f.read(body, m, "e", 1, true);
  ReferenceId in_finally = f.read(body, m, "x", 3, true);
  ReferenceId after = f.read(body, m, "e", 2, true);
  f.run();
  // x = 2 may raise after x = 1 completed: the handler and the finally clause see both.
  f.expect_read(in_handler, {x0, x1}, BuiltinOrNameError, {ComplexExceptionFlow});
  f.expect_read(name, {e0}, None);
  f.expect_read(in_finally, {x0, x1}, BuiltinOrNameError, {ComplexExceptionFlow});
  // The handler's name is unbound again when it completes.
  f.expect_read(after, {}, BuiltinOrNameError, {ComplexExceptionFlow});
}

// Every statement of a try body, handler or else clause may raise part way through the
// clause. Each case binds x at the listed occurrences and reads it once.
TEST(FlowWalk, HandlersAndFinallySeeTheStatesBetweenStatements) {
  struct Case {
    const char *source;
    std::vector<int> bound;
    int read;
    std::vector<int> seen;
  };
  const Case cases[] = {
      {"x = 0\ntry:\n    x = 1\n    x = 2\nexcept E:\n    x\n", {0, 1, 2}, 3, {0, 1, 2}},
      {"x = 0\ntry:\n    x = 1\n    x = 2\nfinally:\n    x\n", {0, 1, 2}, 3, {0, 1, 2}},
      {"x = 0\ntry:\n    x = 1\n    raise E\nexcept E:\n    x\n", {0, 1}, 2, {0, 1}},
      {"x = 0\ntry:\n    pass\nexcept E:\n    x = 1\n    x = 2\nfinally:\n    x\n",
       {0, 1, 2},
       3,
       {0, 1, 2}},
      {"x = 0\ntry:\n    pass\nexcept E:\n    pass\nelse:\n    x = 1\n    x = 2\n"
       "finally:\n    x\n",
       {0, 1, 2},
       3,
       {0, 1, 2}},
      // The else clause runs after the handlers had their chance: they never see its states.
      {"x = 0\ntry:\n    pass\nexcept E:\n    x\nelse:\n    x = 1\n    x = 2\n", {0, 2, 3}, 1, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    FlowFixture f(c.source);
    ScopeId m = f.module().scope;
    std::vector<BindingId> bindings(8);
    for (int occurrence : c.bound)
      bindings[occurrence] = f.bind(m, "x", occurrence, Assignment);
    ReferenceId read = f.read(f.module().context, m, "x", c.read, true);
    f.run();
    std::vector<BindingId> seen;
    for (int occurrence : c.seen)
      seen.push_back(bindings[occurrence]);
    f.expect_read(read, seen, None, {ComplexExceptionFlow});
  }
}

TEST(FlowWalk, MatchOrPatternsJoinTheirCaptures) {
  FlowFixture f("match p:\n    case A(x=v) | B(y=v) if v:\n        v\n    case [a, *rest]:\n"
                "        a\n    case _:\n        pass\nv\n");
  ScopeId m = f.module().scope;
  ContextId body = f.module().context;
  BindingId v0 = f.bind(m, "v", 0, MatchCapture);
  BindingId v1 = f.bind(m, "v", 1, MatchCapture);
  BindingId a0 = f.bind(m, "a", 0, MatchCapture);
  f.bind(m, "rest", 0, MatchCapture);
  ReferenceId guard = f.read(body, m, "v", 2, true);
  ReferenceId in_case = f.read(body, m, "v", 3, true);
  ReferenceId other_case = f.read(body, m, "a", 1, true);
  ReferenceId after = f.read(body, m, "v", 4, true);
  f.run();
  f.expect_read(guard, {v0, v1}, None);
  f.expect_read(in_case, {v0, v1}, None);
  f.expect_read(other_case, {a0}, None);
  f.expect_read(after, {v0, v1}, BuiltinOrNameError, {FailedPartialMatch});
}

TEST(FlowWalk, WithBodyThatAlwaysReturnsStillFallsThrough) {
  FlowFixture f("fallback = 0\ndef get(d, k):\n    with suppress(KeyError):\n        return d[k]\n"
                "    return fallback\n");
  ScopeId m = f.module().scope;
  BindingId fallback = f.bind(m, "fallback", 0, Assignment);
  (void)fallback;
  ScopeAndContext get =
      f.define(f.module(), "get", 0, DefinitionKind::Function,
               "with suppress(KeyError):\n        return d[k]\n    return fallback");
  f.bind(get.scope, "d", 0, Parameter);
  BindingId k = f.bind(get.scope, "k", 0, Parameter);
  ReferenceId key = f.read(get.context, get.scope, "k", 1);
  ReferenceId after = f.read(get.context, m, "fallback", 1, true);
  f.run();
  f.expect_read(key, {k}, None);
  // The context manager may swallow the KeyError: the last line can run.
  f.expect_read(after, {}, RuntimeGlobalThenBuiltin, {OpaqueCallMayMutateGlobal});
}

TEST(FlowWalk, WithBodyMayBeLeftAfterAnyStatement) {
  FlowFixture f("def run(m, g):\n    x = 0\n    with m:\n        x = 1\n        g()\n"
                "        x = 2\n    return x\n");
  ScopeAndContext run = f.define(f.module(), "run", 0, DefinitionKind::Function,
                                 "x = 0\n    with m:\n        x = 1\n        g()\n"
                                 "        x = 2\n    return x");
  f.bind(run.scope, "m", 0, Parameter);
  f.bind(run.scope, "g", 0, Parameter);
  BindingId x0 = f.bind(run.scope, "x", 0, Assignment);
  BindingId x1 = f.bind(run.scope, "x", 1, Assignment);
  BindingId x2 = f.bind(run.scope, "x", 2, Assignment);
  ReferenceId after = f.read(run.context, run.scope, "x", 3);
  f.run();
  // g() may raise into a context manager that swallows it: x = 1 reaches the return.
  f.expect_read(after, {x0, x1, x2}, None);
}

TEST(FlowWalk, ClassTypeParametersBindWithoutArguments) {
  FlowFixture f("class C[T, S = T]:\n    pass\n");
  ScopeAndContext annotation =
      f.add_scope(f.module(), ScopeKind::Annotation, f.text_range("class C[T, S = T]:\n    pass"));
  BindingId t = f.bind(annotation.scope, "T", 0, TypeParameter);
  f.bind(annotation.scope, "S", 0, TypeParameter);
  ReferenceId in_default =
      f.read(annotation.context, annotation.scope, "T", 1, false, ReferenceRole::Annotation);
  f.define(f.module(), "C", 0, DefinitionKind::Class, "pass");
  f.run();
  f.expect_read(in_default, {t}, None);
}

TEST(FlowWalk, DeferredBodiesStartFromTheModuleNamespace) {
  FlowFixture f("y = 1\ndef fn(a):\n    return a + y\ng = lambda b: b + y\n");
  ScopeId m = f.module().scope;
  f.bind(m, "y", 0, Assignment);
  ScopeAndContext fn = f.define(f.module(), "fn", 0, DefinitionKind::Function, "return a + y");
  BindingId a = f.bind(fn.scope, "a", 0, Parameter);
  ReferenceId param = f.read(fn.context, fn.scope, "a", 1);
  ReferenceId global = f.read(fn.context, m, "y", 1, true);
  f.bind(m, "g", 0, Assignment);
  ScopeAndContext lambda =
      f.add_scope(f.module(), ScopeKind::Lambda, f.text_range("lambda b: b + y"));
  BindingId b = f.bind(lambda.scope, "b", 0, Parameter);
  ReferenceId lambda_param = f.read(lambda.context, lambda.scope, "b", 1);
  ReferenceId lambda_global = f.read(lambda.context, m, "y", 2, true);
  f.run();
  f.expect_read(param, {a}, None);
  f.expect_read(global, {}, RuntimeGlobalThenBuiltin);
  f.expect_read(lambda_param, {b}, None);
  f.expect_read(lambda_global, {}, RuntimeGlobalThenBuiltin);
}

TEST(FlowWalk, SuspensionsAndDynamicNamespaces) {
  FlowFixture f("async def h():\n    v = 1\n    await w\n    v\n    exec(s)\n    v\n");
  ScopeAndContext h = f.define(f.module(), "h", 0, DefinitionKind::Function,
                               "v = 1\n    await w\n    v\n    exec(s)\n    v");
  BindingId v = f.bind(h.scope, "v", 0, Assignment);
  ReferenceId after_await = f.read(h.context, h.scope, "v", 1);
  ReferenceId after_exec = f.read(h.context, h.scope, "v", 2);
  f.run();
  f.expect_read(after_await, {v}, None, {SuspensionPoint});
  f.expect_read(after_exec, {v}, None, {DynamicNamespaceMutation, SuspensionPoint});
}

TEST(FlowWalk, UnreachedAnnotationReadsSeeEveryBinding) {
  FlowFixture f("x = 1\nx = 2\n");
  ScopeId m = f.module().scope;
  BindingId x0 = f.bind(m, "x", 0, Assignment);
  BindingId x1 = f.bind(m, "x", 1, Assignment);
  Reference annotation;
  annotation.source_scope = m;
  annotation.source_spelling = f.name("x");
  annotation.lexical_target = Resolution::resolved(f.symbol(m, "x"));
  annotation.phase = ReferencePhase::TypeOnly;
  annotation.span = {100, 101};
  ReferenceId typed = f.add_reference(annotation);
  annotation.phase = ReferencePhase::ExportSurface;
  ReferenceId exported = f.add_reference(annotation);
  f.run();
  f.expect_read(typed, {x0, x1}, None);
  EXPECT_EQ(f.state(exported),
            ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_flow()));
}

TEST(FlowWalk, DeepChainsAndNestingAreSafe) {
  std::string chain = "x = a";
  for (int i = 0; i < 100000; ++i)
    chain += " + a";
  chain += "\n";
  FlowFixture deep(chain);
  ReferenceId first = deep.read(deep.module().context, deep.module().scope, "a", 0, true);
  deep.run();
  deep.expect_read(first, {}, BuiltinOrNameError);

  std::string nested;
  for (int depth = 0; depth < 199; ++depth)
    nested += std::string(depth * 4, ' ') + "if c:\n";
  nested += std::string(199 * 4, ' ') + "pass\n";
  FlowFixture branches(nested);
  branches.run();
  EXPECT_TRUE(
      branches.model().context_flow_statuses[branches.module().context].status.is_complete());
}

TEST(FlowWalk, NestedLoopsStayBoundedAndReusedWalksChangeNothing) {
  // Nested loops that all rebind one name, read at the top of every body and inside a function
  // defined in the innermost loop: re-running the inner loops at every outer iteration takes
  // time exponential in the depth; reusing repeated walks must give the same reads.
  auto build = [](int depth) {
    std::string source;
    for (int level = 0; level < depth; ++level)
      source += std::string(level * 4, ' ') + "while v:\n" + std::string(level * 4 + 4, ' ') +
                "v = " + std::to_string(level) + "\n";
    source += std::string(depth * 4, ' ') + "def inner():\n" + std::string(depth * 4 + 4, ' ') +
              "return v\n";
    return source;
  };
  auto analyse = [&](int depth, bool reuse) {
    FlowFixture f(build(depth));
    ScopeId m = f.module().scope;
    for (int level = 0; level < depth; ++level) {
      f.bind(m, "v", level * 2 + 1, Assignment);
      f.read(f.module().context, m, "v", level * 2, true);
    }
    ScopeAndContext inner = f.define(f.module(), "inner", 0, DefinitionKind::Function, "return v");
    f.read(inner.context, m, "v", depth * 2, true);
    f.run(64, reuse);
    std::vector<ReferenceBindingState> states;
    for (const Reference &reference : f.model().references)
      states.push_back(reference.binding_state);
    return std::make_pair(states, f.model().binding_sets.size());
  };
  EXPECT_EQ(analyse(8, true), analyse(8, false));
  auto deep = analyse(30, true);
  EXPECT_EQ(deep.first.size(), 31u);
}

} // namespace
} // namespace tarvex
