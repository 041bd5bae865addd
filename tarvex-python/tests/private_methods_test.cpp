/*
 * Checks the search for private methods that nothing uses, stage by stage: which names count as
 * private, which methods become candidates, which candidates stay unused, and with what confidence
 * they are reported. A test loads Python sources into a RuleFixture, marks classes as reached, and
 * passes the fixture's frame to collect_private_method_candidates, whose result goes on to
 * unused_private_methods. The frame is the shared state, so mode, reach and worker count must be
 * set before the stage that reads them. Other tests run the attribute walk and the metaclass check
 * alone, and the last one runs the whole rule up to its findings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python_syntax/walk.h"
#include "rule_fixture.h"
#include "tarvex_python/findings/attribute_references.h"
#include "tarvex_python/findings/private_methods.h"

namespace tarvex {
namespace {

using testing::RuleFixture;

TEST(PrivateMethodNameTest, PrivateMeansALeadingUnderscoreAndNoDunder) {
  // One trailing underscore does not make a dunder, so `__hidden_` and `_repr_html_` are private
  // by name. Names made of two or three underscores count as well.
  for (std::string_view name : {"_x", "__x", "_compute", "__hidden_", "__", "___", "_repr_html_"})
    EXPECT_TRUE(is_private_method_name(name)) << name;
  // The comparison on the right is true for "____" alone: four underscores are expected to be
  // private, the other five names not. A lone "_" is too short, and `x_` has its underscore at the
  // wrong end.
  for (std::string_view name : {"", "_", "__init__", "____", "x", "x_"})
    EXPECT_EQ(is_private_method_name(name), name == "____") << name;
}

std::string describe(const PrivateMethodCandidate &candidate) {
  // Indexed by the numeric value of the decoration, so the order here must match the enum: 0 for
  // staticmethod, 1 for classmethod, 2 for none. A further enum value would read past the end of
  // the array.
  const char *decorations[] = {"staticmethod", "classmethod", "none"};
  return candidate.name + " " + decorations[size_t(candidate.decoration)];
}

TEST(PrivateMethodCandidateTest, DirectPrivateMethodsWithoutOtherDecorators) {
  RuleFixture fixture;
  fixture.load({{"app.py", "import functools\n"
                           "class C:\n"
                           "    def __init__(self): pass\n"
                           "    def _(self): pass\n"
                           "    def _plain(self): pass\n"
                           "    def __hidden(self): pass\n"
                           "    def _repr_html_(self): pass\n"
                           "    @staticmethod\n    def _static(): pass\n"
                           "    @classmethod\n    def _klass(cls): pass\n"
                           "    @property\n    def _prop(self): pass\n"
                           "    @functools.lru_cache\n    def _cached(self): pass\n"
                           "    @staticmethod\n    @functools.wraps(f)\n    def _two(): pass\n"
                           "    if True:\n        def _under_if(self): pass\n"
                           "    try:\n        def _under_try(self): pass\n    except E:\n"
                           "        pass\n"
                           "    def public(self):\n        def _nested(): pass\n"
                           "class Unused:\n    def _never(self): pass\n"}});
  // `Unused` is deliberately not marked, which keeps `_never` out of the candidates.
  fixture.reach("C");
  std::vector<std::string> seen;
  for (const PrivateMethodCandidate &candidate : collect_private_method_candidates(*fixture.frame))
    seen.push_back(describe(candidate));
  // Being private by name is not enough: `_repr_html_` passes the name test but is no candidate.
  // `_prop`, `_cached` and `_two` drop out for a decorator other than staticmethod or classmethod,
  // `_two` even though it has staticmethod too. A method under `if` is kept, one under `try` is
  // not, and `_nested` belongs to a function, not to the class.
  std::vector<std::string> expected = {"_plain none", "__hidden none", "_static staticmethod",
                                       "_klass classmethod", "_under_if none"};
  EXPECT_EQ(seen, expected);
}

TEST(PrivateMethodCandidateTest, ClassesByModeAndReach) {
  // Unreached classes are examined in library mode when public, never in application mode;
  // a class already reported as unused is left to that finding.
  const char *source =
      "class Lib:\n    def _a(self): pass\nclass _Hidden:\n    def _b(self): pass\n"
      "class Used:\n    def _c(self): pass\n";
  // `_b` is in neither list, because `_Hidden` is unreached and its name is not public. `_a` shows
  // up in library mode alone, and `_c` in both modes since `Used` is reached. Each pair is copied
  // into the loop variables, so `expected` can be shortened further down.
  for (auto [mode, expected] :
       {std::pair{Mode::Library, std::vector<std::string>{"_a none", "_c none"}},
        std::pair{Mode::Application, std::vector<std::string>{"_c none"}}}) {
    RuleFixture fixture;
    fixture.load({{"lib.py", source}}, mode);
    fixture.reach("Used");
    std::vector<std::string> seen;
    for (const PrivateMethodCandidate &c : collect_private_method_candidates(*fixture.frame))
      seen.push_back(describe(c));
    EXPECT_EQ(seen, expected);
    // The same frame is used again with one change, so a difference in the second result can come
    // only from the reported class.
    fixture.frame->reported_class_ids.insert(fixture.definition("Used"));
    seen.clear();
    for (const PrivateMethodCandidate &c : collect_private_method_candidates(*fixture.frame))
      seen.push_back(describe(c));
    // `Used` is the last class in the source, so its `_c` is the last entry in either mode.
    // Library mode is left with `_a`, application mode with an empty list.
    expected.pop_back();
    EXPECT_EQ(seen, expected);
  }
}

// Enough classes for several slices of the parallel search, in modules that straddle slice
// boundaries: the candidates, in model order, are the same on one thread and on four.
TEST(PrivateMethodCandidateTest, SameOnOneThreadAsOnFour) {
  auto candidates = [](unsigned workers) {
    std::string first, second;
    // Each round adds one private method to either module; the public `b` must add nothing. With
    // 1500 rounds that makes 3000 candidates, the first half from one.py and the second half from
    // two.py.
    for (int i = 0; i < 1500; ++i) {
      std::string n = std::to_string(i);
      first += "class A" + n + ":\n    def _a" + n + "(self): pass\n    def b(self): pass\n";
      second += "class B" + n + ":\n    @staticmethod\n    def _s" + n + "(): pass\n";
    }
    RuleFixture fixture;
    fixture.load({{"one.py", first}, {"two.py", second}}, Mode::Library);
    // The count is of extra workers beside the calling thread: 0 means one thread and 3 means
    // four.
    fixture.input->workers = workers;
    std::vector<std::string> seen;
    for (const PrivateMethodCandidate &c : collect_private_method_candidates(*fixture.frame))
      seen.push_back(describe(c));
    return seen;
  };
  std::vector<std::string> one = candidates(0);
  ASSERT_EQ(one.size(), 3000u);
  // The first and last entries pin the order itself, modules in load order and classes in source
  // order. Without them, two runs that were wrong in the same way would still compare equal.
  EXPECT_EQ(one.front(), "_a0 none");
  EXPECT_EQ(one.back(), "_s1499 staticmethod");
  EXPECT_EQ(candidates(3), one);
}

// Each case: a class `C` reached in production with the private methods named, and which of
// them nothing names.
struct UseCase {
  // Becomes part of the test's name through the generator at the end of the instantiation, so it
  // must be unique and hold only letters, digits and underscores.
  const char *name;
  const char *source;
  // Compared as a list, so the names must stand in source order. A name found only inside a string
  // carries the suffix " (in a string)".
  std::vector<std::string> unused;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name with it. Without it,
// a failing case would be shown as the raw bytes of the struct.
void PrintTo(const UseCase &c, std::ostream *os) { *os << c.name; }

class PrivateMethodUseTest : public ::testing::TestWithParam<UseCase> {};

TEST_P(PrivateMethodUseTest, ReportsWhatNothingNames) {
  RuleFixture fixture;
  fixture.load({{"app.py", GetParam().source}});
  fixture.reach("C");
  // Kept in a named vector because the loop below reaches each name through `found.candidate`, a
  // pointer, so the candidates have to outlive the call.
  std::vector<PrivateMethodCandidate> candidates =
      collect_private_method_candidates(*fixture.frame);
  std::vector<std::string> unused;
  for (const UnusedPrivateMethod &found : unused_private_methods(*fixture.frame, candidates))
    unused.push_back(found.candidate->name + (found.named_in_string ? " (in a string)" : ""));
  EXPECT_EQ(unused, GetParam().unused);
}

// Points that are easy to miss in the cases: inside `C`, `self.__hidden` is mangled, and from
// outside the spelled-out `_C__other` counts for `__other`. An access on an unknown object, as in
// `o._by_other()`, is enough to keep a method. A getattr name built at run time keeps methods that
// begin with its literal part, so '_load_v{}' covers `_load_v1` while `_other` matches no prefix.
// Strings are matched by whole names: '_xy' does not mention `_x`. One call keeps both platform
// variants of `_impl`.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrivateMethodUseTest,
    ::testing::Values(
        UseCase{"through_self",
                "class C:\n    def run(self):\n        self._used()\n"
                "    def _used(self): pass\n    def _unused(self): pass\n",
                {"_unused"}},
        UseCase{"through_cls_and_class_name",
                "class C:\n    @classmethod\n    def make(cls):\n        cls._a()\n"
                "    @classmethod\n    def _a(cls): pass\n    def _b(self): pass\n"
                "    def _c(self): pass\nC._b(None)\n",
                {"_c"}},
        UseCase{"mangled_name",
                "class C:\n    def run(self):\n        self.__hidden()\n"
                "    def __hidden(self): pass\n    def __other(self): pass\n"
                "print(C()._C__other)\n",
                {}},
        UseCase{"nested_function_and_super",
                "class B:\n    def _base(self): pass\n"
                "class C(B):\n    def run(self):\n        def inner():\n            self._x()\n"
                "        return inner\n    def _x(self): pass\n"
                "    def _base(self):\n        super()._base()\n",
                {}},
        UseCase{"base_method_called_from_a_subclass",
                "class C:\n    def _shared(self): pass\n    def _lonely(self): pass\n"
                "class D(C):\n    def run(self):\n        self._shared()\n",
                {"_lonely"}},
        UseCase{"getattr_literal_and_other_object",
                "class C:\n    def _by_name(self): pass\n    def _by_other(self): pass\n"
                "    def _unused(self): pass\n"
                "def f(c, o):\n    getattr(c, '_by_name')()\n    o._by_other()\n",
                {"_unused"}},
        UseCase{"property_of_a_getter",
                "class C:\n    def _get_x(self): return 1\n    x = property(_get_x)\n",
                {}},
        UseCase{"one_definition_per_platform",
                "import os\nclass C:\n    if os.name == 'nt':\n        def _impl(self): pass\n"
                "    else:\n        def _impl(self): pass\n"
                "    def run(self):\n        return self._impl()\n",
                {}},
        UseCase{
            "dispatch_through_getattr_with_a_prefix",
            "class C:\n    def run(self, kind):\n        getattr(self, '_on_' + kind)()\n"
            "        getattr(self, '_visit_%s' % kind)()\n        getattr(self, f'_do_{kind}')()\n"
            "        getattr(self, '_load_v{}'.format(kind))()\n"
            "    def _on_start(self): pass\n    def _visit_node(self): pass\n"
            "    def _do_it(self): pass\n    def _load_v1(self): pass\n"
            "    def _other(self): pass\n",
            {"_other"}},
        UseCase{"named_inside_a_string",
                "class C:\n    def _x(self): pass\n    def _y(self): pass\n"
                "print('_xy', 'code = \"self._y()\"')\n",
                {"_x", "_y (in a string)"}},
        // The literal text of an f-string and a type comment are strings like any other.
        UseCase{"named_inside_an_fstring_or_a_type_comment",
                "class C:\n    def save(self, kind):\n        print(f'hooks: _on_save {kind}')\n"
                "    def _on_save(self): pass\n    def _typed(self): pass\n"
                "    def _on_load(self): pass\n"
                "x = None  # type: _typed\n",
                {"_on_save (in a string)", "_typed (in a string)", "_on_load"}},
        UseCase{"hook_names_ending_in_an_underscore",
                "class C:\n    def _repr_html_(self): pass\n    def __(self): pass\n"
                "    def _plain(self): pass\n",
                {"_plain"}}),
    [](const ::testing::TestParamInfo<UseCase> &info) { return std::string(info.param.name); });

// The modules are walked on the workers and the lookups on values resolved afterwards: the
// methods left unused are the same as on one thread.
TEST(PrivateMethodUseTest, SameOnOneThreadAsOnFour) {
  auto unused = [](unsigned workers) {
    RuleFixture fixture;
    fixture.load({{"app.py", "from lib import K\nclass C:\n    def run(self):\n        self._a()\n"
                             "        K._k1()\n    def _a(self): pass\n    def _b(self): pass\n"
                             "    def _c(self): pass\n"},
                  {"lib.py", "class K:\n    def _k1(self): pass\n    def _k2(self): pass\n"},
                  {"other.py", "def f(o):\n    return o._b\n"},
                  {"text.py", "CODE = 'x._c()'\n"}});
    fixture.reach("C");
    fixture.reach("K");
    // Set before the candidates are collected, so both stages run with the same number of workers.
    fixture.input->workers = workers;
    std::vector<PrivateMethodCandidate> candidates =
        collect_private_method_candidates(*fixture.frame);
    std::vector<std::string> names;
    for (const UnusedPrivateMethod &found : unused_private_methods(*fixture.frame, candidates))
      names.push_back(found.candidate->name + (found.named_in_string ? " (in a string)" : ""));
    return names;
  };
  std::vector<std::string> one = unused(0);
  // `_a` is called through self, `_k1` through the imported class, and `_b` is kept by `o._b` in
  // another module although the type of `o` is unknown. `_c` appears only in the text of a string,
  // so it is still listed, but marked. `_k2` is named nowhere.
  EXPECT_EQ(one, (std::vector<std::string>{"_c (in a string)", "_k2"}));
  EXPECT_EQ(unused(3), one);
}

// The attribute walk alone: which members the receiver and value lookups find in each kind of
// expression.
TEST(AttributeReferenceTest, ReceiverAndValueLookupsThroughNestedExpressions) {
  RuleFixture fixture;
  fixture.load(
      {{"app.py", "class C:\n"
                  "    def _a(self): pass\n    def _b(self): pass\n    def _c(self): pass\n"
                  "    def _d(self): pass\n    def _e(self): pass\n    def _f(self): pass\n"
                  "    def m(self, other):\n"
                  "        other._a()\n"                  // not the receiver
                  "        (lambda: self._b())()\n"       // lambda body
                  "        [self._c for _ in range(3)]\n" // comprehension
                  "        f'{1:{self._d}}'\n"            // format spec
                  "        C._e\n"                        // class name
                  "        return 1\n"
                  "        self._f\n"}}); // unreachable
  ModuleId module = fixture.id("app");
  const LoadedModule &loaded = fixture.module("app");
  DefinitionId owner = fixture.definition("C");
  // Keyed by owning class and method name, so a lookup needs both the right class and the right
  // name to find a definition.
  ClassMembers members;
  for (std::string_view name : {"_a", "_b", "_c", "_d", "_e", "_f"})
    members[{owner, name}] = fixture.definition("C." + std::string(name));
  std::string_view text = loaded.source.text();
  uint32_t start = uint32_t(text.find("        self._f"));
  UnreachableRange skipped;
  // The range covers just the expression: 8 skips the indentation, and the 7 characters of
  // `self._f` bring the end to 15. It is built by hand, so the test depends on no reachability
  // analysis for the line after `return`.
  skipped.module = module;
  skipped.start = start + 8;
  skipped.end = start + 15;
  std::vector<UnreachableRange> ranges{skipped};
  std::set<DefinitionId> found;
  // The scope refers to `found` and does not own it: what the walk collects is read from the local
  // set afterwards.
  AttributeReferenceScope scope{module,  loaded.parsed,       owner,  "self",
                                members, *fixture.evaluation, ranges, found};
  pysyntax::walk(loaded.parsed.statements(), [&](const pysyntax::Node *node) {
    if (const auto *statement = node->as<pysyntax::ExprStmt>())
      collect_attribute_references(statement->value, scope);
    // Returning true lets the walk go on into nested nodes, which is needed here because the
    // expression statements sit inside a method of the class.
    return true;
  });
  // `_a` is missing because `other` is not the receiver, and `_f` because it lies in the skipped
  // range. `_e` is found by evaluating `C`, the others through the receiver name `self`.
  std::set<DefinitionId> expected = {fixture.definition("C._b"), fixture.definition("C._c"),
                                     fixture.definition("C._d"), fixture.definition("C._e")};
  EXPECT_EQ(found, expected);

  // Outside a method there is no receiver: in the class body `self._b` names nothing.
  found.clear();
  // The same statements are walked a second time and only the receiver differs, so whatever
  // disappears from the result depended on `self`.
  AttributeReferenceScope class_body{module,  loaded.parsed,       owner,  std::nullopt,
                                     members, *fixture.evaluation, ranges, found};
  pysyntax::walk(loaded.parsed.statements(), [&](const pysyntax::Node *node) {
    if (const auto *statement = node->as<pysyntax::ExprStmt>())
      collect_attribute_references(statement->value, class_body);
    return true;
  });
  // `C._e` remains because its lookup goes through the value of `C` and needs no receiver.
  EXPECT_EQ(found, std::set<DefinitionId>{fixture.definition("C._e")});
}

TEST(MetaclassKeywordTest, TrueUnlessTheKeywordNamesExactlyOneProjectClass) {
  RuleFixture fixture;
  fixture.load({{"app.py", "class Meta(type): pass\n"
                           "def make_meta(): return Meta\n"
                           "class A(metaclass=Meta): pass\n"
                           "class B(metaclass=make_meta()): pass\n"
                           "class C(Meta): pass\n"
                           "class D(metaclass=type): pass\n"}});
  // The name must be a class in the source above, since the definition looked up for it is
  // dereferenced at once.
  auto test = [&](std::string_view name) {
    return class_has_metaclass_keyword(*fixture.frame,
                                       *fixture.index->definition(fixture.definition(name)));
  };
  // `A` names the project class `Meta` directly, so its metaclass is known and the answer is
  // false. `B` gives a call and `D` the builtin `type`, neither of which names a project class.
  // `C` has `Meta` as a base, not as a keyword, so there is nothing to report.
  EXPECT_FALSE(test("A"));
  EXPECT_TRUE(test("B"));
  EXPECT_FALSE(test("C"));
  EXPECT_TRUE(test("D"));
}

// The caps of the findings, in application mode, where a reached class alone is examined.
TEST(PrivateMethodFindingTest, CapsByDecorationStringsAndBases) {
  testing::RuleFixture fixture;
  // One method for each outcome: `_plain` has nothing against it, `_static` has a decorator,
  // `_coded` is mentioned in the string at the end, and `_m` belongs to a class with a base.
  fixture.load({{"app.py", "class Base: pass\n"
                           "class C:\n    def _plain(self): pass\n"
                           "    @staticmethod\n    def _static(): pass\n"
                           "    def _coded(self): pass\n"
                           "class D(Base):\n    def _m(self): pass\n"
                           "CODE = 'self._coded()'\n"}});
  fixture.reach("C");
  fixture.reach("D");
  std::vector<Finding> findings;
  add_unused_private_method_findings(*fixture.frame, findings);
  std::vector<std::string> seen;
  for (const Finding &finding : findings) {
    // std::get throws if the subject holds another alternative, so a finding of the wrong kind
    // fails the test here.
    const auto &subject = std::get<DefinitionRef>(finding.subject);
    // Each finding becomes one line: name and confidence, then every blocker after " | " and every
    // uncertainty after " ? ". A plain "high" at the end of a line therefore also proves that both
    // lists were empty.
    std::string line =
        subject.qualified_name + " " + std::string(confidence_json(finding.confidence));
    for (const Blocker &blocker : finding.detail->blockers)
      line += " | " + blocker.detail;
    for (const Uncertainty &uncertainty : finding.detail->uncertainty)
      line += " ? " + std::string(enum_json(uncertainty.kind));
    seen.push_back(line);
  }
  // Four entries from six literals: adjacent literals are joined, so the texts for `_coded` and
  // `_m` each run over two lines. Only `_plain` reaches high; the other three are held at review,
  // each for its own reason.
  std::vector<std::string> expected = {
      "app::C._plain high",
      "app::C._static review | staticmethod/classmethod private methods are modeled conservatively",
      "app::C._coded review | private method name appears in a string literal or type comment, "
      "which may be code that calls it",
      "app::D._m review | analysis uncertainty prevents a high-confidence claim ? "
      "dynamic_class_construction",
  };
  EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace tarvex
