// Which bindings the unused-local rule picks: the kinds and scopes it looks at, what counts as a
// read, and what it leaves alone.
#include "tarvex_python/findings/unused_locals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "classification_fixture.h"
#include "rule_fixture.h"

namespace tarvex {
namespace {

// One binding of a small module and whether the rule picks it. The confidence is not looked at
// here; ConfidenceCase covers that.
struct LocalCase {
  const char *name;
  const char *source;  // module m
  // Begins with the name itself and runs on far enough to mean one place: `last = x` is the store
  // inside the loop, where `last` alone would also fit `last = None`.
  const char *binding; // where the binding's name starts
  // False covers two situations: the binding is read, or the rule leaves its kind or scope alone,
  // as with names at module level and in class bodies.
  bool selected;
};

class UnusedLocalTest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(UnusedLocalTest, SelectsTheBindingOrNot) {
  // With this fixture the test runs the collecting steps itself, and only those the selection
  // needs: the unreachable statements, then the reads of bindings.
  testing::ClassificationFixture f;
  f.load({{"m.py", GetParam().source}});
  // The ranges gathered here concern rows such as InsideAnUnreachableRange, where `x = 1` follows
  // a bare `return` and must not be picked although nothing reads it.
  for (const LoadedModule &module : f.fixture.loaded->modules)
    collect_unreachable_statements(*f.frame, module);
  // Comes before the selection, which asks the read sets whether a binding is read; with empty
  // sets, read locals would look unread.
  collect_binding_read_sets(*f.frame);
  // The table cannot know binding ids, so the binding is found by its place in the source and its
  // id is compared afterwards.
  const Binding *binding = f.binding_at("m", GetParam().binding);
  // A snippet that matches no binding stops the test here, before the pointer is used.
  ASSERT_NE(binding, nullptr);
  std::vector<BindingId> selected = select_unused_local_bindings(*f.frame);
  // Exactly one hit counts as selected, so a binding listed twice fails the rows that expect it.
  EXPECT_EQ(std::ranges::count(selected, binding->id) == 1, GetParam().selected);
}

// Only a bare `_` is exempt; `_tmp` is still picked. In ReadOnlyByFlowUnreachableCode both
// branches leave the function, so `print(x)` never runs, is no read, and `x = 1` is picked.
// InsideAnUnreachableRange has the binding itself in dead code and is left alone. `del x` counts
// as a use. `result = v` under `nonlocal` writes the outer function's name and is not picked,
// while `x = 2` in LocalOfADeeperFunctionIsNotRedirected is g's own local, because the `nonlocal`
// in f does not reach into g.
const LocalCase kLocalCases[] = {
    {"UnreadAssignment", "def f():\n    result = compute()\n", "result", true},
    {"ReadAssignment", "def f():\n    result = compute()\n    return result\n", "result", false},
    {"SingleUnderscore", "def f():\n    _ = compute()\n", "_ =", false},
    {"LeadingUnderscoreStillSelected", "def f():\n    _tmp = compute()\n", "_tmp", true},
    {"AnnotatedWithValue", "def f():\n    x: int = 0\n", "x: int", true},
    {"ForTarget", "def f(xs):\n    for i in xs:\n        pass\n", "i in", true},
    {"ComprehensionTarget", "def f(xs):\n    return [0 for i in xs]\n", "i in", true},
    {"WithTarget", "def f(p):\n    with open(p) as fh:\n        pass\n", "fh:", true},
    {"MatchCapture", "def f(v):\n    match v:\n        case [a]:\n            pass\n", "a]", true},
    {"NamedExpression", "def f():\n    if (n := g()):\n        pass\n", "n :=", true},
    {"TupleTargetPartlyRead", "def f():\n    a, b = g()\n    return a\n", "b =", true},
    {"ReadInALoopsNextIteration",
     "def f(xs):\n    last = None\n    for x in xs:\n        print(last)\n        last = x\n",
     "last = x", false},
    {"ReadInTry",
     "def f():\n    try:\n        v = g()\n    except E:\n        v = None\n"
     "    return v\n",
     "v = None", false},
    {"ReadInWithBody", "def f(p):\n    with open(p) as fh:\n        return fh.read()\n",
     "fh:", false},
    {"ReadInAMatchGuard", "def f(v):\n    match v:\n        case [a] if a:\n            pass\n",
     "a]", false},
    {"ReadOnlyByFlowUnreachableCode",
     "def f(c):\n    x = 1\n    if c:\n        return\n    else:\n        raise E\n    print(x)\n",
     "x = 1", true},
    {"InsideAnUnreachableRange", "def f():\n    return\n    x = 1\n", "x = 1", false},
    {"ReadByAClosure", "def f(xs):\n    t = 10\n    return sum(1 for i in xs if i > t)\n", "t = 10",
     false},
    {"DeletedAfterwards", "def f():\n    x = 1\n    del x\n", "x = 1", false},
    {"ModuleLevel", "x = compute()\n", "x =", false},
    {"ClassBody", "class C:\n    x = compute()\n", "x =", false},
    {"NonlocalStoreReadByTheOuterFunction",
     "def outer(run):\n    result = None\n    def cb(v):\n        nonlocal result\n"
     "        result = v\n    run(cb)\n    return result\n",
     "result = v", false},
    {"GlobalStore", "def f():\n    global G\n    G = 1\n", "G = 1", false},
    {"LocalOfADeeperFunctionIsNotRedirected",
     "def outer():\n    x = 0\n    def f():\n        nonlocal x\n        x = 1\n"
     "        def g():\n            x = 2\n        return g\n    return f\n",
     "x = 2", true},
    {"TargetOfANestedNonlocal",
     "def outer():\n    y = 0\n    def f():\n        nonlocal y\n    return f\n", "y = 0", false},
    {"LambdaDefaultIsNoBinding", "def f():\n    return lambda y=1: 0\n", "y=1", false},
};

// The row's name becomes the last part of the test's name, so names must be unique within the
// table.
INSTANTIATE_TEST_SUITE_P(Cases, UnusedLocalTest, ::testing::ValuesIn(kLocalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A module of many functions, enough bindings and references for several slices of the
// parallel steps, with unread, read, annotated and redirected locals in each.
std::string many_functions(int count) {
  // The module-level `g` is what the `global g` in each function writes to. That store leaves the
  // function, so it is no unused local.
  std::string source = "g = 0\n";
  // In each function `a` is read by `b: int = a` and by the return, and `b` by `g = b`, which
  // leaves `i` and `_t` unread. The call of `locals()` names neither, and the count in the test
  // below shows that both are still found. The functions differ only in their number, so each adds
  // the same two findings.
  for (int i = 0; i < count; ++i)
    source += "def f" + std::to_string(i) +
              "(c):\n    a = c\n    b: int = a\n    global g\n    g = b\n    _t = 1\n"
              "    for i in c:\n        pass\n    return locals() if c else a\n";
  return source;
}

// The findings must come out equal, and in the same order, whether the steps run on the calling
// thread alone or are shared among workers.
TEST(UnusedLocalFindingTest, SameOnOneThreadAsOnFour) {
  // Built once and used by both runs, so that they differ in the number of workers and in nothing
  // else.
  std::string big = many_functions(2500);
  // Each call makes a new fixture, so nothing collected in one run can reach the other.
  auto findings = [&](unsigned workers) {
    testing::ClassificationFixture f;
    // The small second module adds one finding, for `x`, so the order across modules is compared
    // too and not only the order within the big one.
    f.load({{"m.py", big}, {"n.py", "def h():\n    x = 1\n    y = 2\n    return y\n"}});
    // Set after loading and before the two steps below, so these are the ones that run with the
    // given number of workers.
    f.input->workers = workers;
    // The reads must be in the frame before the findings are made. Tests with a RuleFixture need
    // no such call; this one makes it itself.
    collect_binding_read_sets(*f.frame);
    std::vector<Finding> out;
    add_unused_local_findings(*f.frame, out);
    std::vector<std::string> seen;
    for (const Finding &finding : out) {
      // std::get throws if the subject is of another kind, so a finding that is not about a
      // binding fails the test.
      const auto &subject = std::get<BindingSubject>(finding.subject);
      // Id, name, position and number of uncertainties make up the text, so the ids too have to be
      // the same for either number of threads.
      seen.push_back(finding.finding_id + " " + subject.name + " " + std::to_string(subject.line) +
                     ":" + std::to_string(subject.column) + " " +
                     std::to_string(finding.detail->uncertainty.size()));
    }
    return seen;
  };
  // Zero workers leaves the work to the calling thread; three workers together with it make the
  // four of the test's name.
  std::vector<std::string> one = findings(0);
  // Per function: b is read, `i` and `_t` are not (a is read); h's x is not read.
  ASSERT_EQ(one.size(), 2u * 2500 + 1);
  // The 5001 texts are compared without sorting them first, so an order that depends on the timing
  // of threads would fail.
  EXPECT_EQ(findings(3), one);
}

// A finding in short: the name, the confidence, then each blocker but the removal-risk one every
// finding of the rule has first, and the kind of each uncertainty.
std::string described(const Finding &finding) {
  // The confidence is the final one, with uncertainties already taken into account. A local beside
  // an `exec` reads `spare review | analysis uncertainty prevents a high-confidence claim ?
  // dynamic_execution`.
  std::string line = std::get<BindingSubject>(finding.subject).name + " " +
                     std::string(confidence_json(finding.confidence));
  // Starting at 1 drops the first blocker. With one blocker or none the loop does not run, so a
  // finding without a cap or a doubt reads as just `name high`.
  for (size_t at = 1; at < finding.detail->blockers.size(); ++at)
    line += " | " + finding.detail->blockers[at].detail;
  // Only the kind is written, so rewording an uncertainty leaves the expected lines alone, while
  // the blockers' texts are compared word for word.
  for (const Uncertainty &uncertainty : finding.detail->uncertainty)
    line += " ? " + std::string(enum_json(uncertainty.kind));
  return line;
}

// These constants hold the blockers' exact texts behind the separator described() writes, and as
// std::string they can be added to a literal such as "review". This one needs the string or type
// comment to be in the local's own function: 'other' returned by a different function leaves
// `other` high.
const std::string kNamed = " | local binding name appears in a string literal or type comment "
                           "of its function and may be read by name";
// Reaches through more than one enclosing function, as NamedTwoFunctionsOut shows, but an
// unrelated function at module level does not count. The string may also name a parameter of the
// inner function: 'n' in test() caps `a0 = n + 1` in inner(n).
const std::string kAround = " | local binding name appears in a string literal of a function "
                            "enclosing its own and may be read by name";
// The name must have held a value before, so `a, b = None, None` as the first statement of a
// function stays high. The right side must be Nones throughout: with `a, b = None, make()` the
// finding for `b` is high. A tuple made only of Nones given to one name counts as well.
const std::string kReleases =
    " | local binding rebinds its name to None and may release the value it held";
// Meant for modules that read the frame of a traceback, as in `tb.tb_frame.f_locals`, which may
// belong to one of their own functions. A reader of its callers' frame through `sys._getframe(1)`
// does not cap the other locals of its module, as ReaderOfItsCallersFramesLeavesItsOwnModule
// checks.
const std::string kFrameLocals =
    " | local binding stands in a module that reads frame locals and may be read by name";
// Goes by the literal key and not by who calls whom: `ns.get('hidden')` in n caps `hidden` in m
// although m does not import n.
const std::string kNamedByReader = " | local binding name is named by a function that reads "
                                   "frame locals and may be read by name";
// The call may be indirect: in CallerSomeFramesUp outer() calls inner(), which calls n.render(),
// and the local of outer() is capped. Importing the reader without calling it is not enough, as
// FunctionCallingNoFrameReader shows.
const std::string kReadByCallee = " | local binding stands in a function that calls one reading "
                                  "its callers' frame locals and may be read by name";
// Here the import alone is enough, unlike for readers of their callers' frames: divide() never
// calls report(), yet its `foos` is capped, since the traceback of its `1 / 0` may end up there.
const std::string kImportsReader =
    " | local binding stands in a module that imports a module reading the frame locals of "
    "tracebacks or other frames it is given, and may be read by name";
// Caps the locals of the function whether or not they resemble the missing name: with `bluch`
// undefined, `more_noise` is capped just like `blech`. The read may also come before the local is
// set.
const std::string kSuggested = " | local binding stands in a function that reads an undefined "
                               "name, whose NameError may suggest its locals by name";
// A called helper has to reach gc or weakref itself, directly or through another helper of its
// module. make(), which only returns `cls()`, leaves its caller's local at high although its
// module imports gc.
const std::string kKeepsAlive =
    " | local binding may keep its value alive in a function whose module imports gc or "
    "weakref, or that calls a function of such a module";
// The target must be an argument of the call, plain, starred or by keyword, and the call must
// stand inside the block. `fh.read()` only reads from the target and stays high, and so does a
// call after the block or in a function defined within it.
const std::string kHoldsWithTarget =
    " | local binding holds a value made from a with target and may keep it in use until the "
    "block exits";
// Joins a blocker with the kind of the uncertainty behind it, because dynamic execution caps as a
// doubt and has no blocker text of its own.
const std::string kExecuted =
    " | analysis uncertainty prevents a high-confidence claim ? dynamic_execution";

// Reads by name flow cannot see cap the finding, and of the module's doubts only dynamic
// execution reaches a function's locals.
TEST(UnusedLocalFindingTest, CapsForReadsByNameAndKeepsOnlyDoubtsThatReachLocals) {
  // A RuleFixture is ready for add_unused_local_findings after load(), so no collecting step is
  // called here.
  testing::RuleFixture fixture;
  // names.py calls a reader of its callers' frame and carries the noqa marks and the strings,
  // cycle_a and cycle_b import each other, and runs.py executes code that cannot be known. The
  // import cycle is a doubt about modules and not about locals, so `leftover` must stay high.
  fixture.load(
      {{"frames.py",
        "import sys\ndef resolve(name):\n    return sys._getframe(1).f_locals[name]\n"},
       {"names.py", "from frames import resolve\n"
                    "def lookup():\n    namespace = int\n    return resolve('namespace')\n"
                    "def kept(compute, xs):\n    scratch = compute()  # noqa: F841\n"
                    "    plain = compute()  # NOQA\n    wrapped = compute()  # noqa: E501\n"
                    "    other = compute()\n    print('i + 1')\n"
                    "    return [0 for i in xs]\n"
                    "def elsewhere():\n    return 'other'\n"},
       {"cycle_a.py", "import cycle_b\ndef work():\n    leftover = 1\n"},
       {"cycle_b.py", "import cycle_a\n"},
       {"runs.py", "def f():\n    spare = 1\n    exec(input())\n"}});
  std::vector<Finding> findings;
  add_unused_local_findings(*fixture.frame, findings);
  std::vector<std::string> seen;
  for (const Finding &finding : findings)
    seen.push_back(described(finding));
  // Earned by a bare mark or by one that names F841. `# noqa: E501` names a different code, so
  // `wrapped` stays high.
  const std::string noqa =
      " | local binding is marked noqa, which keeps an unused-looking binding on purpose";
  // `namespace` gets two blockers, first for the string 'namespace' in its own function and then
  // for calling resolve(). `i` is the target of a comprehension and is named by 'i + 1' in the
  // function around it. `other` is spelled in a string of elsewhere(), which does not reach
  // kept().
  std::vector<std::string> expected = {
      "namespace review" + kNamed + kReadByCallee,
      "scratch review" + noqa,
      "plain review" + noqa,
      "wrapped high",
      "other high",
      "i review" + kNamed,
      "leftover high",
      "spare review" + kExecuted,
  };
  // Both lists are sorted, so the test does not depend on the order of the findings, while a
  // missing, extra or doubled one still shows.
  std::sort(expected.begin(), expected.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
}

// One binding of module m and the full description of its finding. It must be a binding the rule
// picks, since a row has no way to say that there is no finding.
struct ConfidenceCase {
  const char *name;
  const char *source;     // module m
  // The first place where this text occurs is taken, so it has to be long enough to pass over
  // earlier ones: `i, x = [None]` skips `i, x = make()` and lands on the `i` of the last line.
  const char *binding;    // where the binding's name starts
  // Starts with the confidence. A plain `high` says that the finding has no uncertainty and no
  // blocker beyond the one described() drops.
  std::string expected;   // described(), without the name
  // When left out, n is still loaded, as an empty module.
  const char *other = ""; // module n, beside m
};

class UnusedLocalConfidenceTest : public ::testing::TestWithParam<ConfidenceCase> {};

// Checks one finding of the two modules and ignores the others the source happens to give, which
// lets two rows share one source and ask about different bindings.
TEST_P(UnusedLocalConfidenceTest, CapsOrNot) {
  const ConfidenceCase &c = GetParam();
  testing::RuleFixture fixture;
  // Findings of both modules end up in one list, which is why the search below checks the file as
  // well as the offset.
  fixture.load({{"m.py", c.source}, {"n.py", c.other}});
  // The offset is compared with the start of the finding's name range, so the snippet has to begin
  // at the first byte of the name.
  size_t at = std::string_view(c.source).find(c.binding);
  // Without this check a mistyped snippet would search for an offset no finding has, and the
  // failure would point at the rule and not at the row.
  ASSERT_NE(at, std::string_view::npos);
  std::vector<Finding> findings;
  add_unused_local_findings(*fixture.frame, findings);
  auto found = std::ranges::find_if(findings, [&](const Finding &finding) {
    const auto &subject = std::get<BindingSubject>(finding.subject);
    return subject.file == "m.py" && subject.name_range.start == at;
  });
  // The iterator is used below, so a binding without a finding ends the test here and prints its
  // snippet.
  ASSERT_NE(found, findings.end()) << c.binding;
  std::string name = std::get<BindingSubject>(found->subject).name;
  // Drops the name and the blank after it: for `blech high` that is 6 characters, which leaves
  // `high`.
  EXPECT_EQ(described(*found).substr(name.size() + 1), c.expected);
}

// Many rows have a counterpart that differs in one detail, one capped and one high, so a cap that
// reaches too far fails as well as one that is missing. FormatFieldOfAMessage and
// EscapedBraceIsNoFormatField share one source: `{name!r}` is a format field and caps `name`,
// while the doubled braces around `count` make it plain text and leave it high. Likewise
// 'MyType[int]' parses as an expression and caps, and a docstring sentence containing `host` does
// not. A new cap should come with both kinds of row.
const ConfidenceCase kConfidenceCases[] = {
    // Names set to None let their values go, in every spelling of the assignment.
    {"ChainedNoneReleasesTheFirstTarget",
     "def f(make):\n    good = make()\n    bad = make()\n    print(good, bad)\n"
     "    good = bad = None\n",
     "good = bad", "review" + kReleases},
    {"ChainedNoneReleasesTheLastTarget",
     "def f(make):\n    good = make()\n    bad = make()\n    print(good, bad)\n"
     "    good = bad = None\n",
     "bad = None", "review" + kReleases},
    {"TupleOfNonesReleasesEachName",
     "def f(make):\n    a, b = make()\n    print(a, b)\n    a, b = None, None\n", "b = None",
     "review" + kReleases},
    {"RepeatedNoneListReleasesEachName",
     "def f(make):\n    vals, i, x = make()\n    print(vals, i, x)\n    vals, i, x = [None] * 3\n",
     "i, x = [None]", "review" + kReleases},
    {"ListTargetOfRepeatedNones",
     "def f(make):\n    a = b = make()\n    print(a, b)\n    [a, b] = 2 * (None,)\n",
     "b] =", "review" + kReleases},
    {"StarredNameOfNones",
     "def f(make):\n    a, *rest = make()\n    print(a, rest)\n    a, *rest = None, None\n",
     "rest = None", "review" + kReleases},
    {"NameGivenATupleOfNones",
     "def f(exc_info):\n    try:\n        raise exc_info[1]\n    finally:\n"
     "        exc_info = (None, None, None)\n",
     "exc_info = (", "review" + kReleases},
    {"NonesOverNoValueReleaseNothing", "def f():\n    a, b = None, None\n", "b = None", "high"},
    {"NotOnlyNonesReleaseNothing",
     "def f(make):\n    a, b = make()\n    print(a, b)\n    a, b = None, make()\n", "b = None",
     "high"},
    // Where code watches objects being freed, a name may be what keeps its value alive.
    {"ModuleImportingGc", "import gc\ndef f(make):\n    c = make()\n    gc.collect()\n", "c =",
     "review" + kKeepsAlive},
    {"WithTargetInAModuleImportingWeakref",
     "from weakref import ref\ndef f(C):\n    with C() as c:\n        pass\n", "c:",
     "review" + kKeepsAlive},
    {"CallOfAHelperOfAModuleImportingGc",
     "from n import assert_deallocated\ndef test(C):\n    with assert_deallocated(C) as c:\n"
     "        pass\n",
     "c:", "review" + kKeepsAlive,
     "import gc\ndef assert_deallocated(cls):\n    obj = cls()\n    gc.collect()\n"
     "    return obj\n"},
    {"CallOfAHelperThroughItsModule", "import n\ndef test(C):\n    c = n.check(C)\n", "c =",
     "review" + kKeepsAlive,
     "from weakref import ref\nclass check:\n    def __init__(self, obj):\n"
     "        self.ref = ref(obj)\n"},
    {"CallOfAHelperCallingAnotherHelper",
     "from n import check\ndef test(C):\n    c = check(C)\n", "c =", "review" + kKeepsAlive,
     "import gc\ndef check(obj):\n    return _collect(obj)\ndef _collect(obj):\n"
     "    gc.collect()\n"},
    {"CallOfAFunctionOfAModuleImportingGcThatUsesNoneOfIt",
     "from n import make\ndef test(C):\n    c = make(C)\n", "c =", "high",
     "import gc\ndef make(cls):\n    return cls()\ndef collect():\n    gc.collect()\n"},
    {"HelperCalledByAnotherFunction",
     "from n import check\ndef a():\n    check()\ndef b(make):\n    c = make()\n", "c =",
     "high", "import gc\ndef check():\n    pass\n"},
    {"HelperOfAModuleWithoutGc",
     "from n import check\ndef test(C):\n    with check(C) as c:\n        pass\n", "c:", "high",
     "def check(cls):\n    return cls()\n"},
    // Inside a `with` block, what a call made of the block's target may hold it until the exit.
    {"ExportOfAViewUntilItsRelease",
     "def f(self, x, ndarray):\n    with self.assertRaises(BufferError):\n"
     "        with memoryview(x) as m:\n            ex = ndarray(m)\n            m[0]\n",
     "ex =", "review" + kHoldsWithTarget},
    {"TargetHandedStarred",
     "def f(db, open_cursor):\n    with db.connect() as conn:\n"
     "        a, *b = open_cursor(0, *conn)\n        c = open_cursor(on=conn)\n",
     "b =", "review" + kHoldsWithTarget},
    {"TargetHandedByKeyword",
     "def f(db, open_cursor):\n    with db.connect() as conn:\n"
     "        a, *b = open_cursor(0, *conn)\n        c = open_cursor(on=conn)\n",
     "c =", "review" + kHoldsWithTarget},
    {"TargetOfAnOuterBlock",
     "def f(lock, child):\n    with lock as held:\n        with open('p'):\n"
     "            c = child(held)\n",
     "c =", "review" + kHoldsWithTarget},
    {"ValueReadFromTheTarget",
     "def f(p):\n    with open(p) as fh:\n        data = fh.read()\n", "data =", "high"},
    {"CallAfterTheBlock",
     "def f(x, ndarray):\n    with memoryview(x) as m:\n        pass\n    ex = ndarray(m)\n",
     "ex =", "high"},
    {"CallInAFunctionDefinedInTheBlock",
     "def f(x, ndarray):\n    with memoryview(x) as m:\n        def g():\n"
     "            ex = ndarray(m)\n        g()\n",
     "ex =", "high"},
    // A module that reads frame locals may read any local of its functions by name.
    {"ModuleReadsATracebacksFrameLocals",
     "def hook(t, e, tb):\n    print(tb.tb_frame.f_locals)\n"
     "def foo(a):\n    zed = {'a': a}\n    return 1 / a\n",
     "zed", "review" + kFrameLocals},
    {"FrameLocalsReadInAnotherModule", "def foo(a):\n    zed = {'a': a}\n    return 1 / a\n", "zed",
     "high", "import sys\ndef hook():\n    return sys._getframe(1).f_locals\n"},
    // Reads of frames other than the module's own: a key names the local wherever it stands,
    // a whole read of the callers' frames reaches the functions that call the reader, some
    // frames up too, and one of a traceback's the modules importing the reader.
    {"KeyReadFromAnotherModule",
     "from n import log\ndef main():\n    log_tag = 'work'\n    log('x')\n", "log_tag",
     "review" + kNamedByReader,
     "import sys\ndef log(msg):\n    tag = sys._getframe(1).f_locals.get('log_tag', '-')\n"
     "    print(tag, msg)\n"},
    {"KeyLookedUpInANamespaceTakenFromTheFrame",
     "def helper():\n    hidden = True\n    raise ValueError\n", "hidden",
     "review" + kNamedByReader,
     "def ishidden(frame):\n    for ns in (frame.f_locals, frame.f_globals):\n"
     "        if ns.get('hidden'):\n            return True\n"},
    {"CallerOfAFunctionReadingItsCallersFrame",
     "from n import render\ndef greet():\n    who = 'world'\n    return render(GREETING)\n"
     "GREETING = 'hello {who}'\n",
     "who", "review" + kReadByCallee,
     "import sys\ndef render(t):\n    return t.format(**sys._getframe(1).f_locals)\n"},
    {"CallerSomeFramesUp",
     "import n\ndef outer():\n    who = 1\n    return inner()\ndef inner():\n"
     "    return n.render('x')\n",
     "who", "review" + kReadByCallee,
     "import inspect\ndef render(t):\n    return [f.frame.f_locals for f in inspect.stack()]\n"},
    {"CallerOfAReaderImportedUnderAnotherName",
     "from n import render as show\ndef greet():\n    who = 'world'\n    return show('hi')\n",
     "who =", "review" + kReadByCallee,
     "import sys\ndef render(t):\n    return t.format(**sys._getframe(1).f_locals)\n"},
    {"FunctionCallingNoFrameReader",
     "from n import render\ndef quiet():\n    who = 1\n    return 2\n", "who", "high",
     "import sys\ndef render(t):\n    return t.format(**sys._getframe(1).f_locals)\n"},
    {"ReaderOfItsCallersFramesLeavesItsOwnModule",
     "import sys\ndef names():\n    calling = sys._getframe(1)\n    return list(calling.f_locals)\n"
     "def other():\n    spare = 1\n",
     "spare", "high"},
    {"ImporterOfATracebackReader", "import n\ndef divide():\n    foos = [1]\n    1 / 0\n",
     "foos", "review" + kImportsReader,
     "def report(e):\n    print(e.__traceback__.tb_frame.f_locals)\n"},
    {"TracebackReaderNotImported", "def divide():\n    foos = [1]\n    1 / 0\n", "foos", "high",
     "def report(e):\n    print(e.__traceback__.tb_frame.f_locals)\n"},
    // Code run by `eval` or `exec` sees the locals of the calling function alone.
    {"ExecInTheSameFunction", "def f(code):\n    seen = 1\n    exec(code)\n", "seen",
     "review" + kExecuted},
    {"ExecInAnotherFunction", "def run(code):\n    exec(code)\ndef f():\n    spare = 1\n", "spare",
     "high"},
    {"ExecAtModuleLevel", "exec(input())\ndef f():\n    spare = 1\n", "spare", "high"},
    {"EvalInALambdaOfTheFunction",
     "def f(code):\n    seen = 1\n    return (lambda: eval(code))()\n", "seen",
     "review" + kExecuted},
    {"EvalInAComprehensionOfTheFunction",
     "def f(codes):\n    seen = 1\n    return [eval(c) for c in codes]\n", "seen",
     "review" + kExecuted},
    {"EvalInANestedFunctionMissesTheOuterLocals",
     "def f(code):\n    outer = 1\n    def g():\n        return eval(code)\n    return g\n",
     "outer", "high"},
    {"EvalInANestedFunctionSeesItsOwnLocals",
     "def f(code):\n    def g():\n        inner = 1\n        return eval(code)\n    return g\n",
     "inner", "review" + kExecuted},
    // `locals()` in a comprehension, inlined in its function, holds the function's locals too.
    {"LocalsInAComprehensionOfTheFunction",
     "def f(xs):\n    seen = 1\n    return [locals() for _ in xs]\n", "seen",
     "review | analysis uncertainty prevents a high-confidence claim ? unsupported_namespace"},
    {"LocalsInANestedFunctionMissesTheOuterLocals",
     "def f():\n    outer = 1\n    def g():\n        return locals()\n    return g\n", "outer",
     "high"},
    {"EvalWithItsOwnGlobals", "def f(code):\n    spare = 1\n    return eval(code, {})\n", "spare",
     "high"},
    {"ExecWithItsOwnNamespaces", "def f(code):\n    spare = 1\n    exec(code, {}, {'k': 1})\n",
     "spare", "high"},
    {"EvalWithItsOwnGlobalsByKeyword",
     "def f(code):\n    spare = 1\n    return eval(code, globals={})\n", "spare", "high"},
    {"ExecWithTheModulesGlobals", "def f(code):\n    seen = 1\n    exec(code, globals())\n", "seen",
     "review" + kExecuted},
    {"ExecWithLocalsHeldInAVariable", "def f(code, ns):\n    seen = 1\n    exec(code, {}, ns)\n",
     "seen", "review" + kExecuted},
    {"ExecWithStarredNamespaces", "def f(code, spaces):\n    seen = 1\n    exec(code, *spaces)\n",
     "seen", "review" + kExecuted},
    // A read of a name bound nowhere raises NameError, whose suggestion reads the function's
    // locals by name; a builtin, a module global or a local read too early suggests nothing.
    {"UndefinedReadCapsTheSuggestedLocal",
     "def Substitution():\n    noise = more_noise = a = bc = None\n    blech = None\n"
     "    print(bluch)\n",
     "blech", "review" + kSuggested},
    {"UndefinedReadCapsEveryLocalOfTheFunction",
     "def Substitution():\n    noise = more_noise = a = bc = None\n    blech = None\n"
     "    print(bluch)\n",
     "more_noise", "review" + kSuggested},
    {"UndefinedReadBeforeTheLocal", "def f():\n    bluch()\n    blech = 1\n", "blech",
     "review" + kSuggested},
    {"UndefinedNameDeclaredGlobal", "def f():\n    global bluch\n    blech = 1\n    return bluch\n",
     "blech", "review" + kSuggested},
    {"BuiltinReadIsNoUndefinedName",
     "def f(v):\n    blech = 1\n    print(len(v), __file__, ExceptionGroup)\n", "blech", "high"},
    {"ModuleGlobalReadIsNoUndefinedName", "def f():\n    blech = 1\n    print(bluch)\nbluch = 2\n",
     "blech", "high"},
    {"GlobalBoundInAnotherFunctionIsNoUndefinedName",
     "def g():\n    global bluch\n    bluch = 1\ndef f():\n    blech = 1\n    print(bluch)\n",
     "blech", "high"},
    {"ImportedNameIsNoUndefinedName",
     "from os import bluch\ndef f():\n    blech = 1\n    print(bluch)\n", "blech", "high"},
    {"LocalReadBeforeItsAssignmentSuggestsNothing",
     "def f():\n    blech = 1\n    print(blich)\n    blich = 2\n", "blech", "high"},
    {"UndefinedReadInAnotherFunction", "def g():\n    print(bluch)\ndef f():\n    blech = 1\n",
     "blech", "high"},
    {"UndefinedReadInANestedFunctionMissesTheOuterLocals",
     "def f():\n    blech = 1\n    def g():\n        print(bluch)\n    return g\n", "blech",
     "high"},
    {"UndefinedReadInAComprehensionOfTheFunction",
     "def f(xs):\n    blech = 1\n    return [bluch for _ in xs]\n", "blech", "review" + kSuggested},
    {"UndefinedReadOfTheFunctionCapsItsComprehensionLocal",
     "def f(xs):\n    print(bluch)\n    return [1 for blech in xs]\n", "blech in",
     "review" + kSuggested},
    {"UndefinedNameInAnAnnotationOfALocalRaisesNothing", "def f():\n    blech: Bluch = 1\n",
     "blech", "high"},
    // A star import may bind the name: all names for a module outside the project, those its
    // module scope binds for a project module. `gettext.install` makes `_` a builtin.
    {"StarImportOfAnOutsideModuleMayBindTheName",
     "from os.path import *\ndef build(name):\n    unused = name.upper()\n"
     "    return join('a', name)\n",
     "unused", "high"},
    {"StarImportOfAProjectModuleBindingTheName",
     "from n import *\ndef f():\n    blech = 1\n    print(bluch)\n", "blech", "high",
     "bluch = 1\n"},
    {"StarImportOfAProjectModuleNotBindingTheName",
     "from n import *\ndef f():\n    blech = 1\n    print(bluch)\n", "blech",
     "review" + kSuggested, "other = 1\n"},
    {"StarImportOfAModuleThatStarImportsInTurn",
     "from n import *\ndef f():\n    blech = 1\n    print(bluch)\n", "blech", "high",
     "from os import *\n"},
    {"StarImportOfAModuleWritingItsGlobals",
     "from n import *\ndef f():\n    blech = 1\n    print(LITERAL)\n", "blech", "high",
     "def _make(*names):\n    globals().update({n: n for n in names})\n_make('LITERAL')\n"},
    {"GettextInstallMakesTheUnderscoreABuiltin",
     "def f():\n    blech = 1\n    print(_('x'))\n", "blech", "high",
     "import gettext\ngettext.install('app')\n"},
    {"UnderscoreWithoutAnInstallIsUndefined", "def f():\n    blech = 1\n    print(_('x'))\n",
     "blech", "review" + kSuggested},
    {"GettextInstallLeavesOtherNamesUndefined",
     "import gettext\ngettext.install('app')\ndef f():\n    blech = 1\n    print(ngettext)\n",
     "blech", "review" + kSuggested},
    // Prose and formats name no local; a string that is a name or parses as an expression may.
    {"WordOfADocstring", "def f(v):\n    '''Return the host count.'''\n    host = v\n",
     "host =", "high"},
    {"ContractionInADocstring", "def f(v):\n    '''It doesn't.'''\n    t = v\n", "t = v", "high"},
    {"FormatDirectiveOfAMessage",
     "def f(v):\n    i = v\n    raise ValueError('unexpected response: %i' % v)\n", "i = v",
     "high"},
    {"FormatAfterTheName", "def f(v):\n    i = v\n    print('i=%i, value: %r' % (v, v))\n", "i = v",
     "high"},
    {"StringStatementNamingTheLocal", "def f(v):\n    host = v\n    'host'\n", "host", "high"},
    {"WholeStringIsTheName",
     "def f(resolve):\n    namespace = 1\n    return resolve('namespace')\n", "namespace",
     "review" + kNamed},
    {"ForwardReferenceWithArguments",
     "def f(hint):\n    MyType = int\n    return hint('MyType[int]')\n", "MyType",
     "review" + kNamed},
    {"ForwardReferenceAsAnArgument",
     "def f(hint):\n    MyType = int\n    return hint('Optional[MyType]')\n", "MyType",
     "review" + kNamed},
    {"ExpressionNamingSeveralLocals",
     "def f(numexpr):\n    a = 1\n    b = 2\n    return numexpr.evaluate('a * b')\n", "b = 2",
     "review" + kNamed},
    {"FormatFieldOfAMessage",
     "def f(say):\n    name = 'x'\n    count = 1\n    say('Hello {name!r}, {{count}} {0}')\n",
     "name =", "review" + kNamed},
    {"EscapedBraceIsNoFormatField",
     "def f(say):\n    name = 'x'\n    count = 1\n    say('Hello {name!r}, {{count}} {0}')\n",
     "count =", "high"},
    {"OperatorBeforeTheName", "def f(pd):\n    lhs = 1\n    return pd.eval('~lhs')\n", "lhs =",
     "review" + kNamed},
    {"SignBeforeTheName", "def f(pd):\n    lhs = 1\n    return pd.eval('-lhs')\n", "lhs =",
     "review" + kNamed},
    {"ParenthesisedName", "def f(pd):\n    lhs = 1\n    return pd.eval('(lhs)')\n", "lhs =",
     "review" + kNamed},
    {"NegatedName", "def f(pd):\n    lhs = 1\n    return pd.eval('not lhs')\n", "lhs =",
     "review" + kNamed},
    {"NumberBeforeTheName", "def f(pd):\n    lhs = 1\n    return pd.eval('1+lhs')\n", "lhs =",
     "review" + kNamed},
    {"PandasLocalMark", "def f(pd):\n    lhs = 1\n    return pd.eval('@lhs')\n", "lhs =",
     "review" + kNamed},
    {"PandasLocalCalled", "def f(pd):\n    funcs = 1\n    return pd.eval('@funcs[0]()')\n", "funcs =",
     "review" + kNamed},
    {"ComparisonOfAParenthesisedSum", "def f(pd):\n    df = 1\n    return pd.eval('(df + 2) > 3')\n", "df =",
     "review" + kNamed},
    {"PandasLocalInAComparison", "def f(pd):\n    lhs = 1\n    return pd.eval('df > @lhs')\n", "lhs =",
     "review" + kNamed},
    {"WordsOfACommentAfterAName",
     "def f(v):\n    days = v\n    raise ValueError('timedelta # of days is too large: %d' % v)\n",
     "days =", "high"},
    {"StringInsideAnExpression", "def f(pd):\n    lhs = 1\n    return pd.eval('~x | (\"lhs\" == y)')\n",
     "lhs =", "high"},
    {"ProseInParentheses", "def f(say):\n    lhs = 1\n    say('(see lhs below)')\n", "lhs =",
     "high"},
    {"ProseOpeningWithNot", "def f(say):\n    lhs = 1\n    say('not a lhs')\n", "lhs =",
     "high"},
    {"TypeComment", "def f():\n    zeta = int\n    x = []  # type: List[zeta]\n    return x\n",
     "zeta", "review" + kNamed},
    // A nested function handed on from the function around it, whose strings name its locals.
    {"NamedByTheFunctionAround",
     "def test(check):\n    def inner(n):\n        a = n + 1\n        b = n * 2\n"
     "    check(inner, equal=['a'])\n",
     "a = n", "review" + kAround},
    {"NamedTwoFunctionsOut",
     "def test(check):\n    def middle():\n        def inner(n):\n            a = n + 1\n"
     "        return inner\n    check(middle(), 'a')\n",
     "a = n", "review" + kAround},
    {"ParameterNamedByTheFunctionAround",
     "def test(check):\n    def inner(n):\n        a0 = n + 1\n"
     "    check(inner, equal=[c + '0' for c in 'a'] + ['n'])\n",
     "a0 = n", "review" + kAround},
    {"ParameterNamedOnlyInside",
     "def test(check):\n    def inner(n):\n        a = n + 1\n        return 'n'\n"
     "    check(inner)\n",
     "a = n", "high"},
    {"UnnamedBesideANamedOne",
     "def test(check):\n    def inner(n):\n        a = n + 1\n        b = n * 2\n"
     "    check(inner, equal=['a'])\n",
     "b = n", "high"},
    {"ProseAroundNamesNothing",
     "def test(check):\n    def inner(n):\n        a = n + 1\n    check(inner, 'make a copy')\n",
     "a = n", "high"},
    {"NamedByAnotherFunction",
     "def inner(n):\n    a = n + 1\n\n\ndef test(check):\n    check(inner, 'a')\n", "a = n",
     "high"},
};

// ValuesIn takes the rows from the array, so a new row needs no change here.
INSTANTIATE_TEST_SUITE_P(Cases, UnusedLocalConfidenceTest, ::testing::ValuesIn(kConfidenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvex
