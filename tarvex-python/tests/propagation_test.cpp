// What propagation reaches in each domain for small projects: calls, instantiation, decorators,
// class bodies, methods reached through `self` and base classes, metaclasses, functions handed
// on as values, modules imported from reached code, parent packages, and the definitions each
// body names.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module_fixture.h"
#include "tarvex_python/modules/module_evaluation.h"
#include "tarvex_python/reachability/analysis_roots.h"
#include "tarvex_python/reachability/class_relations.h"
#include "tarvex_python/reachability/definition_references.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;
using Files = std::initializer_list<std::pair<std::string_view, std::string_view>>;
using Names = std::vector<std::string>;
// Short names that keep the project tables below readable. A domain is also an index: Propagated
// casts it with size_t to pick its entry in context.reach.
constexpr auto P = ReachabilityDomain::Production;
constexpr auto T = ReachabilityDomain::Test;
constexpr auto S = ReachabilityDomain::ExternalSurface;

// A project taken through module-level evaluation, the reference map, the roots and
// propagation, as `check` does.
struct Propagated {
  // Declared first and so destroyed last: the lookups, the evaluation and the context below are
  // all built from what the fixture holds or point into it. Keep this order when adding members.
  ModuleFixture fixture;
  // Two separate lookups over the same providers: the first serves only the evaluation builder,
  // the second is the one the context points to during propagation. They are optional because the
  // providers can be used only after the fixture has loaded its files.
  std::optional<ModuleLookup> evaluation_lookup, lookup;
  // Empty until the builder has finished, since the evaluation is handed over by a builder that
  // lives only inside the constructor.
  std::optional<ModuleEvaluation> evaluation;
  std::vector<Diagnostic> diagnostics;
  // Holds plain pointers to the members above, so a Propagated has to stay where it was built: a
  // copy or a move would leave the new context pointing into the old object. The tests construct
  // each one in place for that reason.
  ReachabilityContext context;

  // Runs the whole pipeline, so a test only has to look at the results. The mode goes to both the
  // evaluation and the context, which must agree on it. The worker count can be set so that a run
  // on the calling thread can be compared with one on several workers.
  explicit Propagated(Files files, Mode mode = Mode::Application,
                      unsigned workers = analysis_worker_count()) {
    // Everything after this dereferences the fixture's loaded project, index and providers, so the
    // load has to come first.
    fixture.load(files);
    evaluation_lookup.emplace(*fixture.providers);
    lookup.emplace(*fixture.providers);
    ModuleEvaluationBuilder builder(*fixture.loaded, *fixture.index, *evaluation_lookup, mode,
                                    fixture.facts());
    // The builder's steps go in this order: seed, then resolve the references, then finish. The
    // last one is called on an rvalue, so the builder is used up and must not be touched
    // afterwards.
    builder.seed();
    builder.resolve_references();
    evaluation.emplace(std::move(builder).finish());
    // All the pointers have to be set before the first of the three calls below, as each of them
    // receives nothing about the project but this context.
    context.loaded = &*fixture.loaded;
    context.index = &*fixture.index;
    context.lookup = &*lookup;
    context.evaluation = &*evaluation;
    context.diagnostics = &diagnostics;
    context.mode = mode;
    // Compiling comes before propagation, which follows the compiled bodies, and the roots are
    // collected in between because propagation starts from them. Only the first and the last step
    // take the worker count.
    compile_bodies_and_record_references(context, workers);
    collect_analysis_roots(context);
    propagate_reachability(context, workers);
  }

  // Gives the name in the form the expected lists use, such as `app::Widget.render`. The id has to
  // come from this project's index, since the result of the lookup is dereferenced without a
  // check.
  std::string name(DefinitionId id) const {
    return std::string(fixture.index->definition(id)->qualified_name);
  }

  // The functions whose bodies ran in the domain, by qualified name, sorted.
  Names ran(ReachabilityDomain domain) const {
    Names result;
    // Starts from the contexts that ran, not from the definitions reached, which is what tells a
    // called function from one that is only named.
    for (ContextId id : context.reach[size_t(domain)].reached_contexts) {
      const Context *body = fixture.index->context(id);
      // A context with no owning definition has no name to report and is passed over.
      if (body == nullptr || !body->owner_definition)
        continue;
      const Definition *owner = fixture.index->definition(*body->owner_definition);
      // A class body is a context that runs too, with the class as its owner. Leaving it out keeps
      // the lists to functions and methods, so a row whose class body calls `make()` expects
      // `app::make` and not the class.
      if (owner->kind == DefinitionKind::Function)
        result.push_back(std::string(owner->qualified_name));
    }
    // Sorting makes the result independent of the order of propagation. Duplicates are kept on
    // purpose: a class with an `__init__` in each branch of an `if` has two definitions of one
    // name, and the name is then expected twice.
    std::sort(result.begin(), result.end());
    return result;
  }

  Names reached(ReachabilityDomain domain) const {
    Names result;
    // Unlike ran(), this applies no filter by kind: classes are listed, and so are functions that
    // were named but never called.
    for (DefinitionId id : context.reach[size_t(domain)].reached_definitions)
      result.push_back(name(id));
    std::sort(result.begin(), result.end());
    return result;
  }

  // Scans all definitions and returns the first with this name, so it cannot tell apart two
  // definitions that share a qualified name.
  DefinitionId definition(std::string_view qualified_name) const {
    for (const Definition &d : fixture.index->model().definitions)
      if (d.qualified_name == qualified_name)
        return d.id;
    // The failure is recorded but does not stop the test, so the caller goes on with an id that
    // stands for no definition. Read this message first when a misspelt name causes further
    // failures.
    ADD_FAILURE() << "no definition " << qualified_name;
    return DefinitionId(UINT32_MAX);
  }

  // The definitions the body of `qualified_name` names, sorted.
  Names references(std::string_view qualified_name) const {
    Names result;
    // Reads the reference map and not the reached sets, so it answers for bodies that no domain
    // ran as well.
    for (DefinitionId id : context.definition_references.targets(definition(qualified_name)))
      result.push_back(name(id));
    std::sort(result.begin(), result.end());
    return result;
  }
};

// One row of a table: a project, the domain to look at and the functions expected to have run
// there. Files does not own its pairs; the list behind it lives as long as the local array the row
// is written in, so a row must not be copied out of its test.
struct RanCase {
  // Shown in the trace when the row fails, so it says what the row is about.
  const char *name;
  Files files;
  ReachabilityDomain domain;
  // Has to be written in sorted order, as it is compared with the sorted result of ran(), and a
  // name that belongs to two definitions is listed twice.
  Names ran;
};

// The lists are exact, so a row fails for a body reached needlessly as well as for one not
// reached. That is why many projects hold a function such as `unused` or `idle` that must stay
// out.
TEST(PropagationTest, RunsTheBodiesReachedCode) {
  // The row on functions handed on shows where the line is drawn. `cb` is passed as an argument,
  // `stored` goes into a dictionary item and `returned` is what `give` returns, so other code may
  // call them and they run. `f = assigned` only binds a local name that nobody calls, so
  // `assigned` is left out. The next row draws the same line for annotated stores, with `stored`
  // in and `kept` out.
  const RanCase cases[] = {
      {"calls_run_callees_only",
       {{"app.py", "def helper(): pass\n"
                   "def unused(): pass\n"
                   "def main():\n    helper()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::helper", "app::main"}},
      {"guard_of_a_module_imported_by_a_test_runs_its_else_clause",
       {{"lib.py", "def as_main(): pass\ndef imported(): pass\n"
                   "if __name__ == '__main__':\n    as_main()\nelse:\n    imported()\n"},
        {"tests/test_lib.py", "import lib\n"}},
       T,
       {"lib::imported"}},
      {"instantiating_a_class_runs_every_member",
       {{"app.py", "class Widget:\n"
                   "    def __init__(self): pass\n"
                   "    def render(self): pass\n"
                   "class Other:\n    def __init__(self): pass\n"
                   "def main():\n    w = Widget()\n    w.render()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::Widget.__init__", "app::Widget.render", "app::main"}},
      {"an_init_in_either_branch_of_an_if_runs_both",
       {{"app.py", "cond = True\nclass C:\n"
                   "    if cond:\n        def __init__(self): _a()\n"
                   "    else:\n        def __init__(self): _b()\n"
                   "def _a(): pass\ndef _b(): pass\n"
                   "def main():\n    C()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::C.__init__", "app::C.__init__", "app::_a", "app::_b", "app::main"}},
      {"a_private_name_read_in_a_class_finds_its_mangled_binding",
       {{"app.py", "def _C__hidden(): pass\n"
                   "class C:\n    def run(self):\n        __hidden()\n"
                   "def main():\n    C().run()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::C.run", "app::_C__hidden", "app::main"}},
      {"decorated_functions_run_undecorated_are_only_defined",
       {{"app.py", "def register(f): return f\n"
                   "@register\ndef handler(): pass\n"
                   "def plain(): pass\n"
                   "if __name__ == '__main__':\n    pass\n"}},
       P,
       {"app::handler", "app::register"}},
      {"class_bodies_run_with_their_statement_methods_wait_for_a_call",
       {{"app.py", "def make(): return 1\n"
                   "class Config:\n    value = make()\n    def method(self): pass\n"
                   "if __name__ == '__main__':\n    pass\n"}},
       P,
       {"app::make"}},
      {"methods_reached_through_self_and_base_classes_run",
       {{"app.py", "class Base:\n    def hook(self):\n        _base_helper()\n"
                   "class Service(Base):\n"
                   "    def run(self):\n        self._step()\n"
                   "    def _step(self):\n        _log()\n"
                   "def _log(): pass\ndef _base_helper(): pass\n"
                   "def main():\n    Service().run()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::Base.hook", "app::Service._step", "app::Service.run", "app::_base_helper",
        "app::_log", "app::main"}},
      {"metaclass_call_runs_on_instantiation",
       {{"app.py", "class Meta(type):\n"
                   "    def __call__(cls, *args): return super().__call__(*args)\n"
                   "    def other(cls): pass\n"
                   "class Model(metaclass=Meta):\n    def __init__(self): pass\n"
                   "def main():\n    Model()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::Meta.__call__", "app::Model.__init__", "app::main"}},
      {"functions_handed_on_run_functions_only_named_do_not",
       {{"app.py", "def cb(): pass\ndef stored(): pass\ndef returned(): pass\n"
                   "def assigned(): pass\nregistry = {}\n"
                   "def run(f): f()\n"
                   "def give():\n    return returned\n"
                   "def main():\n    run(cb)\n    registry['x'] = stored\n"
                   "    f = assigned\n    give()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::cb", "app::give", "app::main", "app::returned", "app::run", "app::stored"}},
      {"a_value_stored_with_an_annotation_into_an_item_runs",
       {{"app.py", "def stored(): pass\ndef kept(): pass\nregistry = {}\n"
                   "def main():\n    registry['x']: object = stored\n    k: object = kept\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::main", "app::stored"}},
      {"modules_run_only_when_reached_code_imports_them",
       {{"app.py", "def main():\n    import lazy\n"
                   "if __name__ == '__main__':\n    main()\n"},
        {"lazy.py", "def work(): pass\nwork()\n"},
        {"never.py", "def idle(): pass\nidle()\n"}},
       P,
       {"app::main", "lazy::work"}},
      {"type_checking_imports_run_nothing",
       {{"app.py", "from typing import TYPE_CHECKING\n"
                   "if TYPE_CHECKING:\n    import heavy\nelse:\n    import light\n"
                   "if __name__ == '__main__':\n    pass\n"},
        {"heavy.py", "def h(): pass\nh()\n"},
        {"light.py", "def l(): pass\nl()\n"}},
       P,
       {"light::l"}},
      {"test_modules_run_in_the_test_domain_alone",
       {{"app.py", "def helper(): pass\ndef main(): pass\n"
                   "if __name__ == '__main__':\n    main()\n"},
        {"tests/test_app.py", "from app import helper\ndef test_it():\n    helper()\n"}},
       T,
       {"app::helper", "tests.test_app::test_it"}},
      {"what_store_and_delete_targets_evaluate_runs",
       {{"app.py", "def _a(): return 0\ndef _b(): return 0\ndef _c(): return 0\n"
                   "def _d(): return 0\ndef _e(): return 0\ndef _f(): return 0\n"
                   "def _g(): return 0\ndef idle(): return 0\n"
                   "def main(t, rows, m):\n"
                   "    t[_a()] = 1\n    del t[_b()]\n    t[_c()] += 1\n"
                   "    t[_d()]: int = 1\n    for t[_e()] in rows: pass\n"
                   "    with m as t[_f()]: pass\n    [0 for t[_g()].x in rows]\n"
                   "if __name__ == '__main__':\n    main({}, [], None)\n"}},
       P,
       {"app::_a", "app::_b", "app::_c", "app::_d", "app::_e", "app::_f", "app::_g", "app::main"}},
      {"a_conditional_or_boolean_base_of_a_chain_reaches_each_branch",
       {{"app.py", "import fast, slow\n"
                   "def main(quick):\n"
                   "    (fast if quick else slow).run()\n    (fast or slow).stop()\n"
                   "if __name__ == '__main__':\n    main(True)\n"},
        {"fast.py", "def run(): pass\ndef stop(): pass\ndef idle(): pass\n"},
        {"slow.py", "def run(): pass\ndef stop(): pass\ndef idle(): pass\n"}},
       P,
       {"app::main", "fast::run", "fast::stop", "slow::run", "slow::stop"}},
      {"an_import_in_a_body_falls_back_to_its_top_package",
       {{"app.py", "def main():\n    import pkg.missing\n"
                   "if __name__ == '__main__':\n    main()\n"},
        {"pkg/__init__.py", "def boot(): pass\nboot()\n"}},
       P,
       {"app::main", "pkg::boot"}},
      {"the_surface_runs_every_member_of_an_exported_class",
       {{"lib/__init__.py", "class Api:\n    def call(self):\n        _impl()\n"
                            "def _impl(): pass\ndef _hidden(): pass\n"}},
       S,
       {"lib::Api.call", "lib::_impl"}},
  };
  for (const RanCase &c : cases) {
    // All rows share the same expectation line, so without the row's name a failure would not say
    // which project it came from.
    SCOPED_TRACE(c.name);
    // The row on the external surface runs in Auto mode, because an application need not offer any
    // surface: DomainsKeepTheirOwnReachedSets expects an empty one in Application mode. The
    // production and test rows are run as applications.
    Propagated project(c.files, c.domain == S ? Mode::Auto : Mode::Application);
    EXPECT_EQ(project.ran(c.domain), c.ran);
  }
}

TEST(PropagationTest, DomainsKeepTheirOwnReachedSets) {
  // `helper` is called by the test alone and `main` by the guard alone, so each shows whether code
  // reached in one domain leaks into another.
  Propagated project(
      {{"app.py", "def helper(): pass\ndef main(): pass\n"
                  "if __name__ == '__main__':\n    main()\n"},
       {"tests/test_app.py", "from app import helper\ndef test_it():\n    helper()\n"}});
  // `app` is loaded in production too, but defining `helper` there does not run it.
  EXPECT_EQ(project.ran(P), Names{"app::main"});
  EXPECT_EQ(project.ran(S), Names{});
  // app runs as `__main__` in production and once more, imported, in the test domain.
  ModuleId app = project.fixture.id("app");
  // A key is the module, the domain and whether the module ran as `__main__`. The test module has
  // one entry, as it is neither guarded nor imported by production code.
  std::vector<VisitKey> expected = {
      {app, P, true}, {app, T, false}, {project.fixture.id("tests.test_app"), T, false}};
  // The keys are written in reading order, while the comparison needs them in the order of their
  // module ids, which the test does not want to depend on.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(project.context.visited_modules(), expected);
}

TEST(PropagationTest, AGuardModuleThatIsImportedRunsOnceEachWay) {
  // The guard in `app` is written the other way round, with `!=`: imported by `main`, it takes the
  // first branch and calls `imported`; run as `__main__`, it takes the else clause and calls
  // `as_main`.
  Propagated project({{"main.py", "import app\nif __name__ == '__main__':\n    pass\n"},
                      {"app.py", "def as_main(): pass\ndef imported(): pass\n"
                                 "if __name__ != '__main__':\n    imported()\n"
                                 "else:\n    as_main()\n"}});
  ModuleId app = project.fixture.id("app");
  ModuleId main = project.fixture.id("main");
  // Both visits to `app` are in the same domain and differ only in the last field, so neither may
  // stand in for the other. `main` has one visit, as no module imports it.
  std::vector<VisitKey> expected = {{app, P, false}, {app, P, true}, {main, P, true}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(project.context.visited_modules(), expected);
  // Each branch was taken in one of the two visits; with a single visit one of these names would
  // be absent.
  EXPECT_EQ(project.ran(P), (Names{"app::as_main", "app::imported"}));
}

// `cli:App.main` reads App to call its member: every class around the target is reached.
TEST(PropagationTest, RootsThroughAClassReachTheClass) {
  // Two kinds of root are covered: a script entry of the project, one class deep, and a root from
  // the tool's own table, two classes deep. `Other` and `Idle` stand beside them to show that the
  // rest of the module is not pulled in.
  Propagated project({{"pyproject.toml", "[project]\nname = \"demo\"\n"
                                         "scripts = { tool = \"cli:App.main\" }\n"
                                         "[tool.tarvex]\nroots = [\"svc:Service.Worker.run\"]\n"},
                      {"cli.py", "class App:\n    def main(self): pass\nclass Other: pass\n"},
                      {"svc.py", "class Service:\n    class Worker:\n        def run(self): pass\n"
                                 "class Idle: pass\n"}});
  // For `svc:Service.Worker.run` that makes three entries: the method, `Service.Worker` around it
  // and `Service` around that.
  EXPECT_EQ(project.reached(P), (Names{"cli::App", "cli::App.main", "svc::Service",
                                       "svc::Service.Worker", "svc::Service.Worker.run"}));
  EXPECT_EQ(project.ran(P), (Names{"cli::App.main", "svc::Service.Worker.run"}));
}

TEST(PropagationTest, NamedButNeverCalledDefinitionsAreReachedWithoutRunning) {
  // Each definition is named in a different way: `assigned` by an assignment, `Base` as a base
  // class and `Meta` as a metaclass keyword.
  Propagated project({{"app.py", "import helpers\ndef assigned(): pass\n"
                                 "class Base: pass\nclass Meta(type): pass\n"
                                 "class Thing(Base, metaclass=Meta): pass\n"
                                 "alias = assigned\n"
                                 "if __name__ == '__main__':\n    pass\n"},
                      {"helpers.py", "def h(): pass\n"}});
  // `Thing` is absent although its statement runs, because nothing names it: a class statement
  // reaches what it evaluates, not the class it defines. `h` is absent for the same reason, as
  // importing `helpers` only defines it.
  EXPECT_EQ(project.reached(P), (Names{"app::Base", "app::Meta", "app::assigned"}));
  EXPECT_EQ(project.ran(P), Names{});
}

// Trying a case evaluates its pattern's class, dotted values and keys: they are reached, and
// named by the body the match stands in, without being called.
TEST(PropagationTest, MatchPatternsReachWhatTheyEvaluate) {
  // The three cases cover a class pattern, a dotted value inside a sequence pattern and a dotted
  // key in a mapping pattern. `Unused` appears in no pattern and must stay out.
  Propagated project({{"app.py", "import kinds\n"
                                 "class Point: pass\n"
                                 "class Keys:\n    A = 'a'\n"
                                 "class Unused: pass\n"
                                 "def classify(v):\n"
                                 "    match v:\n"
                                 "        case Point(): pass\n"
                                 "        case [kinds.Color.RED, *_]: pass\n"
                                 "        case {Keys.A: 1}: pass\n"
                                 "def main():\n    classify(1)\n"
                                 "if __name__ == '__main__':\n    main()\n"},
                      {"kinds.py", "class Color:\n    RED = 1\n"}});
  // For `kinds.Color.RED` it is the class that is reached, through the imported module; `RED` is a
  // plain attribute and has no definition of its own to list.
  EXPECT_EQ(project.reached(P),
            (Names{"app::Keys", "app::Point", "app::classify", "app::main", "kinds::Color"}));
  // The same three classes again, this time from the reference map, which credits them to the
  // function that holds the match statement and not to `main`, which calls it.
  EXPECT_EQ(project.references("app::classify"),
            (Names{"app::Keys", "app::Point", "kinds::Color"}));
  EXPECT_EQ(project.ran(P), (Names{"app::classify", "app::main"}));
}

TEST(PropagationTest, MetaclassesThatNameNoSingleProjectClassAreRecorded) {
  // One class for each situation: a metaclass from outside the project, one defined in the
  // project, and none at all. All three are instantiated, so only the metaclass makes the
  // difference.
  Propagated project(
      {{"app.py", "import abc\nclass Meta(type): pass\n"
                  "class Outside(metaclass=abc.ABCMeta):\n    def __init__(self): pass\n"
                  "class Inside(metaclass=Meta): pass\n"
                  "class Plain: pass\n"
                  "def main():\n    Outside()\n    Inside()\n    Plain()\n"
                  "if __name__ == '__main__':\n    main()\n"}});
  // `Inside` is not recorded because its metaclass is known, and `Plain` because it names none.
  EXPECT_EQ(project.context.unresolved_metaclass_classes,
            std::set<DefinitionId>{project.definition("app::Outside")});
  // An unknown metaclass does not hold back the instantiation: the class's own `__init__` still
  // runs.
  EXPECT_EQ(project.ran(P), (Names{"app::Outside.__init__", "app::main"}));
}

// Each of these once left code that runs unreached, so that what only it uses looked dead.
TEST(PropagationTest, CodeThatRunsOutsidePlainStatementsIsReached) {
  // In the row on literal getattr, `plugins` has no `_missing`, so the default `_fallback` is what
  // gets called. `import_module('pkg.tasks')` returns the submodule itself, while
  // `__import__('pkg.tasks')` returns the top package, hence the extra `.tasks` before `_other`.
  // `_spare` is named nowhere and stays out. In the last row the project defines its own
  // `getattr`, so the string is an ordinary argument and `_entry` is not reached.
  const RanCase cases[] = {
      {"a_fallback_defined_in_an_except_handler_runs",
       {{"app.py", "try:\n    from fastparse import parse\n"
                   "except ImportError:\n    def parse(text):\n        return _slow_parse(text)\n"
                   "def _slow_parse(text): return text\n"
                   "def main():\n    parse('x')\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::_slow_parse", "app::main", "app::parse"}},
      {"definitions_in_with_for_while_and_match_blocks_run",
       {{"app.py", "import contextlib\n"
                   "with contextlib.suppress(Exception):\n    def a(): pass\n"
                   "for _ in range(1):\n    def b(): pass\nelse:\n    def c(): pass\n"
                   "while False:\n    def d(): pass\n"
                   "match 1:\n    case 1:\n        def e(): pass\n"
                   "def main():\n    a(); b(); c(); d(); e()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::a", "app::b", "app::c", "app::d", "app::e", "app::main"}},
      {"callees_inside_lambdas_comprehensions_awaits_fstrings_and_defaults_run",
       {{"app.py", "def _norm(r): return r\ndef _score(r): return r\n"
                   "async def _fetch(): pass\ndef _fmt(v): return v\ndef _default_key(): pass\n"
                   "def _gen(): pass\ndef _width(): return 3\n"
                   "def f(key=_default_key): pass\n"
                   "async def main(rows):\n"
                   "    [_norm(r) for r in rows]\n"
                   "    sorted(rows, key=lambda r: _score(r))\n"
                   "    await _fetch()\n"
                   "    print(f'{_fmt(rows):{_width()}}')\n"
                   "    yield _gen()\n"
                   "    f()\n"
                   "if __name__ == '__main__':\n    main([])\n"}},
       P,
       {"app::_default_key", "app::_fetch", "app::_fmt", "app::_gen", "app::_norm", "app::_score",
        "app::_width", "app::f", "app::main"}},
      {"a_helper_called_through_self_runs",
       {{"app.py", "class Service:\n"
                   "    def run(self):\n        self._helper()\n"
                   "    def _helper(self):\n        _log()\n"
                   "def _log(): pass\n"
                   "def main():\n    service = Service()\n    service.run()\n"
                   "if __name__ == '__main__':\n    main()\n"}},
       P,
       {"app::Service._helper", "app::Service.run", "app::_log", "app::main"}},
      {"parent_packages_run_before_their_submodules",
       {{"app.py", "import pkg.sub.mod\nif __name__ == '__main__':\n    pass\n"},
        {"pkg/__init__.py", "def _register(): pass\n_register()\n"},
        {"pkg/sub/__init__.py", "def _setup(): pass\n_setup()\n"},
        {"pkg/sub/mod.py", "def work(): pass\n"}},
       P,
       {"pkg.sub::_setup", "pkg::_register"}},
      // Any instance or the class may call what a class body stores; a class body that never
      // runs stores nothing.
      {"functions_stored_in_a_class_body_that_runs_run",
       {{"app.py", "def _on_event(self): pass\ndef _on_close(self): pass\n"
                   "def _never(self): pass\n"
                   "class Widget:\n    handler = _on_event\n    closer: object = _on_close\n"
                   "    def fire(self):\n        return self.handler()\n"
                   "def _build():\n    class Lazy:\n        handler = _never\n"
                   "if __name__ == '__main__':\n    pass\n"}},
       P,
       {"app::_on_close", "app::_on_event"}},
      {"submodules_of_namespace_packages_are_their_attributes",
       {{"app.py", "import ns.mod\nimport ns.deep.tool\n"
                   "def main():\n    ns.mod._f()\n    ns.deep.tool._h()\n"
                   "if __name__ == '__main__':\n    main()\n"},
        {"ns/mod.py", "def _f(): pass\ndef _g(): pass\n"},
        {"ns/deep/tool.py", "def _h(): pass\n"}},
       P,
       {"app::main", "ns.deep.tool::_h", "ns.mod::_f"}},
      {"literal_getattr_and_literal_imports_carry_their_values",
       {{"app.py", "import importlib\nfrom importlib import import_module\nimport plugins\n"
                   "def main():\n"
                   "    getattr(plugins, '_entry')()\n"
                   "    getattr(plugins, '_missing', plugins._fallback)()\n"
                   "    importlib.import_module('jobs')._run()\n"
                   "    import_module('pkg.tasks')._task()\n"
                   "    __import__('pkg.tasks').tasks._other()\n"
                   "    getattr(getattr(plugins, 'inner'), '_deep')()\n"
                   "    late = getattr(plugins, '_late')\n    late()\n"
                   "if __name__ == '__main__':\n    main()\n"},
        {"plugins.py", "import inner\ndef _entry(): pass\ndef _fallback(): pass\n"
                       "def _late(): pass\ndef _spare(): pass\n"},
        {"inner.py", "def _deep(): pass\n"},
        {"jobs.py", "def _run(): pass\n"},
        {"pkg/__init__.py", ""},
        {"pkg/tasks.py", "def _task(): pass\ndef _other(): pass\n"}},
       P,
       {"app::main", "inner::_deep", "jobs::_run", "pkg.tasks::_other", "pkg.tasks::_task",
        "plugins::_entry", "plugins::_fallback", "plugins::_late"}},
      {"a_getattr_the_project_defines_is_an_ordinary_call",
       {{"app.py", "import plugins\ndef getattr(obj, name): pass\n"
                   "def main():\n    getattr(plugins, '_entry')()\n"
                   "if __name__ == '__main__':\n    main()\n"},
        {"plugins.py", "def _entry(): pass\n"}},
       P,
       {"app::getattr", "app::main"}},
  };
  for (const RanCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row here looks at production, so the default application mode serves them all.
    Propagated project(c.files);
    EXPECT_EQ(project.ran(c.domain), c.ran);
  }
}

// Enough definitions for many slices of the compile, each body with the shapes the walk values
// itself (chains over conditional and boolean bases, star-imported names, imports run from a
// body), and module bodies that import one another and guard their `__main__` code: one thread
// and four give the same references and reach the same code.
TEST(PropagationTest, FourWorkersCompileWhatOneDoes) {
  std::string app = "from shapes import *\nimport shapes\n";
  // Each function calls the next one, so the whole chain is reached from `f0` alone, and one
  // reference lost at the edge of a slice would cut off everything after it.
  for (int i = 0; i < 400; ++i) {
    std::string n = std::to_string(i), next = std::to_string(i + 1);
    // The remainders vary the bodies: `f7` imports `shapes.sub1` (7 % 3) and calls `make2` (7 %
    // 5). Only `make0` and `make4` also exist in `sub0`, so the conditional base leads to two
    // functions in some bodies and to one in the others.
    app += "def f" + n + "(flag):\n    import shapes.sub" + std::to_string(i % 3) + "\n" +
           "    (shapes if flag else shapes.sub0).make" + std::to_string(i % 5) + "()\n" +
           "    x = (Widget or shapes.Widget)()\n    x.paint()\n" + "    if flag:\n        f" +
           next + "(flag)\n";
  }
  // Ends the chain: `f399` calls `f400`, which calls nothing. The guard then starts it at `f0`.
  app += "def f400(flag): pass\nif __name__ == '__main__':\n    f0(True)\n";
  std::string shapes = "class Widget:\n    def paint(self): pass\n";
  for (int i = 0; i < 5; ++i)
    shapes += "def make" + std::to_string(i) + "(): return Widget()\n";
  // A step runs, imports the next, and imports sub2 only when run as `__main__`.
  std::string step[6];
  // The last step imports `step6`, which is not among the files, so the chain of imports ends in a
  // name that leads to no project module.
  for (int i = 0; i < 6; ++i)
    step[i] = "def run(): pass\nrun()\nimport step" + std::to_string(i + 1) +
              "\nif __name__ == '__main__':\n    import shapes.sub2\n";
  // The pairs are only views of the strings built above, so those must stay alive and unchanged
  // until both projects have loaded.
  Files files{{"app.py", app},
              {"shapes/__init__.py", shapes},
              {"shapes/sub0.py", "def make0(): pass\ndef make4(): pass\n"},
              {"shapes/sub1.py", "def loaded(): pass\nloaded()\nimport step0\n"},
              {"shapes/sub2.py", "def never(): pass\nnever()\n"},
              {"step0.py", step[0]},
              {"step1.py", step[1]},
              {"step2.py", step[2]},
              {"step3.py", step[3]},
              {"step4.py", step[4]},
              {"step5.py", step[5]}};
  // Zero workers means that the calling thread does all the work; that run is the yardstick for
  // the one with four.
  Propagated one(files, Mode::Application, 0), four(files, Mode::Application, 4);
  // The references are compared apart from the reached sets, since two different maps could still
  // lead to the same reached code.
  EXPECT_EQ(one.context.definition_references, four.context.definition_references);
  // Checks one entry by value, so that two equal but wrong maps do not pass. `f7` names `f8`,
  // calls `make2`, which `sub0` does not have, and instantiates `Widget`, which is one class
  // whether it comes from the star import or from `shapes`.
  EXPECT_EQ(one.references("app::f7"), (Names{"app::f8", "shapes::Widget", "shapes::make2"}));
  for (ReachabilityDomain domain : {P, T, S}) {
    EXPECT_EQ(one.context.domain_reach(domain).reached_definitions,
              four.context.domain_reach(domain).reached_definitions);
    EXPECT_EQ(one.context.domain_reach(domain).reached_contexts,
              four.context.domain_reach(domain).reached_contexts);
  }
  // f0 to f400, Widget.paint, the five makers, sub0's two through the conditional base, sub1's
  // function when f1 imports it, the six steps sub1 imports one after the other, and sub2's
  // when a step runs as `__main__`.
  EXPECT_EQ(one.ran(P).size(), 401u + 1u + 5u + 2u + 1u + 6u + 1u);
  Names ran = one.ran(P);
  // `binary_search` relies on ran() returning its names sorted. Bodies such as that of `f2` import
  // `sub2` as well, since 2 % 3 is 2, yet its function counts once in the total above.
  EXPECT_TRUE(std::binary_search(ran.begin(), ran.end(), "shapes.sub2::never"));
}

// Classes in many slices of the table, each with project bases (one through a conditional
// import's alias, one naming two classes at once) and metaclass keywords that name one project
// class, an outside one or several: four workers join the same table as one thread, and each
// class's entry is what its statement says. In library mode, with a test module, all three
// domains reach code, drained side by side on four workers and one after the other on one.
TEST(PropagationTest, FourWorkersValueTheClassesAsOneDoes) {
  // `Either` is bound in both branches, once as an alias of `Root` and once as a class, which is
  // what gives a single base expression two classes.
  std::string app = "import abc\nfrom base import Root, Meta\n"
                    "if abc:\n    Either = Root\nelse:\n    class Either: pass\n";
  for (int i = 0; i < 1500; ++i) {
    // Each class derives from the one before it, and `C0` from `Root`, so instantiating class
    // number n opens n + 1 classes of this chain.
    std::string n = std::to_string(i), previous = i == 0 ? "Root" : "C" + std::to_string(i - 1);
    // The remainder by 3 decides the metaclass: `C3` names the project's `Meta`, `C4` the outside
    // `abc.ABCMeta`, and `C5` has no keyword.
    std::string metaclass = i % 3 == 0   ? ", metaclass=Meta"
                            : i % 3 == 1 ? ", metaclass=abc.ABCMeta"
                                         : "";
    app += "class C" + n + "(" + previous + ", Either" + metaclass + "):\n    def m(self): pass\n";
  }
  // Production instantiates the last class but one, so `C1499` is left for the external surface
  // alone and the two domains end up with different totals.
  app += "def main():\n    C1498()\nif __name__ == '__main__':\n    main()\n";
  Files files{{"app.py", app},
              {"base.py", "class Root: pass\nclass Meta(type): pass\n"},
              {"tests/test_app.py", "from app import C700\ndef test_it():\n    C700()\n"}};
  Propagated one(files, Mode::Library, 0), four(files, Mode::Library, 4);
  const ModelIndex &index = *one.fixture.index;
  DefinitionStatements statements(index);
  // The tables are built here directly, from the same index, evaluation and statements, so that
  // only the number of workers differs and every entry can be compared, not just what propagation
  // makes of it.
  ClassRelations alone(index, *one.evaluation, statements, 0);
  ClassRelations shared(index, *one.evaluation, statements, 4);
  // Goes over functions as well as classes, as the table has to answer for every definition.
  for (const Definition &definition : index.model().definitions) {
    std::span<const DefinitionId> a = alone.bases(definition.id), b = shared.bases(definition.id);
    // With both ends given, equal also compares the lengths, so a list that is merely the start of
    // the other one fails.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << definition.qualified_name;
    EXPECT_EQ(alone.metaclass_kind(definition.id), shared.metaclass_kind(definition.id));
    EXPECT_EQ(alone.metaclass(definition.id), shared.metaclass(definition.id));
  }
  DefinitionId c4 = one.definition("app::C4"), c5 = one.definition("app::C5");
  DefinitionId root = one.definition("base::Root"), either = one.definition("app::Either");
  std::span<const DefinitionId> bases = alone.bases(c5);
  // Either is the alias of Root or the class defined in the other branch: both, ascending.
  std::vector<DefinitionId> expected{c4, std::min(root, either), std::max(root, either)};
  EXPECT_TRUE(std::equal(bases.begin(), bases.end(), expected.begin(), expected.end()));
  EXPECT_EQ(alone.metaclass_kind(one.definition("app::C3")), MetaclassKind::OneProjectClass);
  EXPECT_EQ(alone.metaclass(one.definition("app::C3")), one.definition("base::Meta"));
  EXPECT_EQ(alone.metaclass_kind(c4), MetaclassKind::NoSingleClass);
  EXPECT_EQ(alone.metaclass_kind(c5), MetaclassKind::NoKeyword);
  // A function has neither bases nor a metaclass, and asking for them gives the same answers as
  // for a class that names none.
  EXPECT_EQ(alone.metaclass_kind(one.definition("app::main")), MetaclassKind::NoKeyword);
  EXPECT_TRUE(alone.bases(one.definition("app::main")).empty());
  // Instantiating C1498, and C700 in the test, opens every class above each; C700's metaclass
  // names an outside class too. Each run reaches the same.
  EXPECT_EQ(one.context.unresolved_metaclass_classes,
            (std::set<DefinitionId>{one.definition("app::C700"), one.definition("app::C1498")}));
  EXPECT_EQ(one.context.unresolved_metaclass_classes, four.context.unresolved_metaclass_classes);
  for (ReachabilityDomain domain : {P, T, S}) {
    EXPECT_EQ(one.context.domain_reach(domain).reached_definitions,
              four.context.domain_reach(domain).reached_definitions);
    EXPECT_EQ(one.context.domain_reach(domain).reached_contexts,
              four.context.domain_reach(domain).reached_contexts);
    EXPECT_EQ(one.context.visited_modules(), four.context.visited_modules());
  }
  // The methods of `C0` to `C1498`, and `main`.
  EXPECT_EQ(one.ran(P).size(), 1499u + 1u);
  EXPECT_EQ(one.ran(T).size(), 701u + 1u); // C0.m to C700.m, and the test
  // Every public definition is used from outside: the methods, main and the test function.
  EXPECT_EQ(one.ran(S).size(), 1500u + 2u);
}

TEST(DefinitionReferenceMapTest, RecordsWhatEveryBodyNamesReachedOrNot) {
  // The project mixes bodies that the closing `f()` calls with others that nothing calls, such as
  // `again`, `shim` and `lazy`.
  Propagated project({{"app.py", "class Key: pass\n"
                                 "def g(): pass\n"
                                 "def f():\n    g()\n"
                                 "def again(n):\n    return again(n - 1)\n"
                                 "class Holder:\n"
                                 "    def m(self, k: Key = Key()) -> Key:\n        return g()\n"
                                 "    class Inner:\n        x = g\n"
                                 "try:\n    pass\nexcept ImportError:\n"
                                 "    def shim():\n        return g()\n"
                                 "def lazy(rows):\n    return [g() for _ in rows], lambda: f()\n"
                                 "f()\n"}});
  // Only what the body itself names counts; the map does not follow calls any further.
  EXPECT_EQ(project.references("app::f"), Names{"app::g"});
  // A recursive function is listed among its own references.
  EXPECT_EQ(project.references("app::again"), Names{"app::again"});
  // Defaults and annotations of a method belong to the class body; the method body to itself.
  EXPECT_EQ(project.references("app::Holder"), (Names{"app::Key", "app::g"}));
  EXPECT_EQ(project.references("app::Holder.m"), Names{"app::g"});
  // The nested class also has an entry of its own, so the same name is credited to both classes.
  EXPECT_EQ(project.references("app::Holder.Inner"), Names{"app::g"});
  // The handler is never entered here, yet the function defined in it has its entry.
  EXPECT_EQ(project.references("app::shim"), Names{"app::g"});
  // `g` is named in a comprehension and `f` in a lambda; both are credited to the function around
  // them.
  EXPECT_EQ(project.references("app::lazy"), (Names{"app::f", "app::g"}));
  // A body that names nothing gives an empty list.
  EXPECT_EQ(project.references("app::g"), Names{});
}

TEST(PropagationTest, LongChainsCostHeapNotStack) {
  // Far more links than a walk taking one stack frame for each could go through, so any step that
  // turns recursive again is likely to crash here.
  constexpr int kTerms = 100000;
  // The three long expressions differ in shape: attributes chained on a call, a sum nested to the
  // left, and calls on the result of calls. In each, the name that matters sits at the innermost
  // end, so the walk has to go all the way down to find it.
  std::string source = "def a(): pass\ndef b(): pass\ndef c(): pass\ndef main():\n    x = a()";
  for (int i = 0; i < kTerms; ++i)
    source += ".y";
  source += "\n    y = b";
  for (int i = 0; i < kTerms; ++i)
    source += " + b";
  source += "\n    z = c";
  for (int i = 0; i < kTerms; ++i)
    source += "()";
  source += "\nif __name__ == '__main__':\n    main()\n";
  // Blocks nested as deep as Python allows, each level a different compound statement.
  std::string indent = "    ";
  const char *const openers[] = {"if x:\n", "for _ in x:\n", "while x:\n", "with x:\n", "try:\n"};
  source += "def nested(x):\n";
  // Each level adds four spaces, and the five kinds of statement take turns, 18 times each.
  for (int depth = 0; depth < 90; ++depth) {
    const char *opener = openers[depth % 5];
    source += indent + opener;
    // A `try` cannot stand alone, so it gets a `pass` and a `finally` clause, and the nesting goes
    // on inside that clause. Comparing as a string_view compares the text and not the pointers.
    if (std::string_view(opener) == "try:\n")
      source += indent + "    pass\n" + indent + "finally:\n";
    indent += "    ";
  }
  // The only call stands in the innermost block, so it is found only if all 90 levels are walked.
  source += indent + "a()\n";
  Propagated project({{"app.py", source}});
  // `b` is added up but never called, and `nested` is never called either, so neither runs. `a` is
  // here because of the first chain in `main`.
  EXPECT_EQ(project.ran(P), (Names{"app::a", "app::c", "app::main"}));
  EXPECT_EQ(project.references("app::nested"), Names{"app::a"});
  // `b` does show up here: the map records what a body names, whether or not it calls it.
  EXPECT_EQ(project.references("app::main"), (Names{"app::a", "app::b", "app::c"}));
}

} // namespace
} // namespace tarvex
