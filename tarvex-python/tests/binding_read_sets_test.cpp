// The binding read sets: which bindings count as read by some read that may execute, and which
// (scope, name) pairs have reads the flow results could not pin down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classification_fixture.h"

namespace tarvex {
namespace {

// One binding in a small module and whether it must count as read.
struct ReadCase {
  const char *name;
  const char *source;  // module m
  const char *binding; // where the binding's name starts
  bool read;
};

class BindingReadTest : public ::testing::TestWithParam<ReadCase> {};

// Loads the source as module m, collects the read sets and looks up the one binding the case
// names. The sets are empty until the collection has run, so it comes before the check.
TEST_P(BindingReadTest, MarksTheBindingReadOrNot) {
  testing::ClassificationFixture f;
  f.load({{"m.py", GetParam().source}});
  collect_binding_read_sets(*f.frame);
  const Binding *binding = f.binding_at("m", GetParam().binding);
  // A marker that matches no binding stops the case here instead of passing as "not read".
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(f.frame->read_sets.read_bindings.contains(binding->id), GetParam().read);
}

// A marker is source text that begins at the binding's name and runs on far enough to single it
// out: "Decimal\nclass" picks the import, as the annotation's `Decimal` is not followed by
// `class`. The false cases cover a read that cannot execute, a value replaced before the read, and
// a class attribute, which Python's name lookup from a method skips.
const ReadCase kReadCases[] = {
    {"ReadInTheSameFunction", "def f():\n    v = 1\n    return v\n", "v = 1", true},
    {"NeverRead", "def f():\n    v = 1\n    return 2\n", "v = 1", false},
    {"ReadOnlyAfterReturnIsNoRead", "def f():\n    v = 1\n    return\n    print(v)\n", "v = 1",
     false},
    {"OverwrittenBeforeTheRead", "def f():\n    v = 1\n    v = 2\n    return v\n", "v = 1", false},
    {"ReadByAGeneratorExpression",
     "def f(xs):\n    t = 10\n    return sum(1 for i in xs if i > t)\n", "t = 10", true},
    {"ReadByALambda", "def f():\n    t = 10\n    return lambda: t\n", "t = 10", true},
    {"ReadByANestedFunction", "def f():\n    v = 1\n    def g():\n        return v\n    return g\n",
     "v = 1", true},
    {"ModuleNameReadFromAFunction", "def f():\n    return LIMIT\nLIMIT = 3\n", "LIMIT = 3", true},
    {"ModuleNameReadFromAClassBodyBelowIt", "class C:\n    size = LIMIT\nLIMIT = 3\n", "LIMIT = 3",
     true},
    {"TypeCheckingImportReadByAFieldAnnotation",
     "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from decimal import Decimal\n"
     "class C:\n    price: Decimal\n",
     "Decimal\nclass", true},
    // The second read names the set the first marked; both arms stay read.
    {"EachBindingOfASetReadTwice",
     "def f(c):\n    if c:\n        x = 1\n    else:\n        x = 2\n    print(x)\n    return x\n",
     "x = 2", true},
    {"DelReadsTheBinding", "def f():\n    x = 1\n    del x\n", "x = 1", true},
    {"DelReadsEveryBindingOfTheName",
     "def f(c):\n    if c:\n        x = 1\n    else:\n        x = 2\n    del x\n", "x = 1", true},
    {"ObjectOfAnAttributeTarget", "def f(self):\n    table = self.t\n    table.size = 0\n",
     "table =", true},
    {"ObjectAndIndexOfASubscriptTarget",
     "def f(self, rows):\n    n2i = self.info\n    for node in rows:\n        n2i[node].count = "
     "0\n",
     "node in", true},
    {"IndexOfADelTarget", "def f(cache):\n    key = 1\n    del cache[key]\n", "key =", true},
    {"ModuleImportUsedOnlyInAStoreTarget", "import os\nos.environ['A'] = 'b'\n", "os\n", true},
    {"EnclosingLocalInANestedStoreTarget",
     "def f():\n    seen = {}\n    def g(k):\n        seen[k] = 1\n    return g\n", "seen =", true},
    {"ClassAttributeIsNotSeenFromAMethod",
     "class C:\n    box = []\n    def m(self):\n        box[0] = 1\n", "box =", false},
};

// The case name becomes part of the test's name, so it must be unique and hold only characters
// that GoogleTest accepts, hence no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, BindingReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The assignment makes `y` local to all of `f`, so `print(y)` cannot fall back to a module name,
// yet no binding reaches it. The read is therefore kept as a pair of scope and name.
TEST(BindingReadSetsTest, AReadBeforeItsOnlyLocalBindingMarksNothingAndIsUnresolved) {
  testing::ClassificationFixture f;
  f.load({{"m.py", "def f():\n    print(y)\n    y = 1\n"}});
  collect_binding_read_sets(*f.frame);
  const Binding *binding = f.binding_at("m", "y = 1");
  ASSERT_NE(binding, nullptr);
  EXPECT_FALSE(f.frame->read_sets.read_bindings.contains(binding->id));
  // The pair carries the scope of `f`, the same one the binding's symbol belongs to.
  EXPECT_TRUE(
      f.frame->read_sets.unresolved_reads.contains({f.model().symbol_of(*binding).scope, "y"}));
  // An unresolved pair is enough to make the query answer true, so the unmarked binding is not
  // taken for unread.
  EXPECT_TRUE(reads_may_be_hidden(f.frame->read_sets, f.model().symbol_of(*binding).scope, "y"));
}

// The pair is filed under the scope where the read stands, not under the one that owns the
// variable.
TEST(BindingReadSetsTest, AClosureReadLeavesItsOwnScopeAndNameUnresolved) {
  testing::ClassificationFixture f;
  f.load({{"m.py", "def f():\n    t = 1\n    return lambda: t\n"}});
  collect_binding_read_sets(*f.frame);
  const Binding *binding = f.binding_at("m", "t = 1");
  ASSERT_NE(binding, nullptr);
  // The read happens in the lambda's scope, and may find the variable unset at run time.
  EXPECT_FALSE(reads_may_be_hidden(f.frame->read_sets, f.model().symbol_of(*binding).scope, "t"));
  // The test has no id for the lambda's scope, so it searches for a pair named `t` whose scope is
  // any other than that of `f`.
  bool lambda_pair = false;
  for (const ScopeName &pair : f.frame->read_sets.unresolved_reads)
    lambda_pair |= pair.second == "t" && pair.first != f.model().symbol_of(*binding).scope;
  EXPECT_TRUE(lambda_pair);
}

// `locals()` and `vars()` without an argument hand out the whole local namespace, so no single
// name can be ruled out. `vars(o)` looks at the object `o` instead and leaves `c` alone.
TEST(BindingReadSetsTest, LocalsAndBareVarsMayReadEveryLocalOfTheirScope) {
  testing::ClassificationFixture f;
  f.load({{"m.py", "def f():\n    a = 1\n    return locals()\n"
                   "def g(o):\n    b = 1\n    return vars()\n"
                   "def h(o):\n    c = 1\n    return vars(o)\n"}});
  collect_binding_read_sets(*f.frame);
  // The first element is spelled as a pair to fix the list's element type, which the bare braces
  // after it could not supply.
  for (auto [marker, hidden] : {std::pair("a = 1", true), {"b = 1", true}, {"c = 1", false}}) {
    const Binding *binding = f.binding_at("m", marker);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(reads_may_be_hidden(f.frame->read_sets, f.model().symbol_of(*binding).scope,
                                  f.model().name(f.model().symbol_of(*binding).name)),
              hidden)
        << marker;
    // Hidden reads are kept apart from proven ones: even `a` and `b` are not marked as read.
    EXPECT_FALSE(f.frame->read_sets.read_bindings.contains(binding->id)) << marker;
  }
}

// Runs the same module through the collection with and without helper threads and compares
// everything it produced.
TEST(BindingReadSetsTest, SameOnOneThreadAsOnFour) {
  // Enough references for several slices, with reads marked, unresolved and hidden by locals().
  std::string source;
  for (int i = 0; i < 2500; ++i)
    source += "def f" + std::to_string(i) +
              "(c):\n    print(y)\n    y = c\n    v = y\n"
              "    del c\n    return lambda: v if c else locals()\n";
  // Each call loads a new fixture, so no result carries over between runs. `workers` counts the
  // threads besides the calling one: 0 is one thread and 3 is four.
  auto sets = [&](unsigned workers) {
    testing::ClassificationFixture f;
    f.load({{"m.py", source}});
    f.input->workers = workers;
    collect_binding_read_sets(*f.frame);
    std::vector<std::string> seen;
    // Flattens the results into strings, first one per binding with "r " for read or "- " for not,
    // then the unresolved and uncertain pairs. The vectors are compared element by element, so the
    // order in which the pairs are listed must match as well.
    for (const Binding &binding : f.model().bindings)
      seen.push_back((f.frame->read_sets.read_bindings.contains(binding.id) ? "r " : "- ") +
                     std::string(f.model().name(f.model().symbol_of(binding).name)));
    for (const ScopeName &pair : f.frame->read_sets.unresolved_reads)
      seen.push_back("unresolved " + std::to_string(pair.first.value) + std::string(pair.second));
    for (const ScopeName &pair : f.frame->read_sets.uncertain_reads)
      seen.push_back("uncertain " + std::to_string(pair.first.value) + std::string(pair.second));
    return seen;
  };
  // This run is held against known counts first, since two runs that both marked nothing would
  // also be equal. With 2500 functions, the two bindings of `c` give 5000 entries and the single
  // ones of `y` and `v` give 2500 each; `f7` occurs once.
  std::vector<std::string> one = sets(0);
  // Per function, y, v and both bindings of c are read (the parameter by `del c`, the `del` by
  // the lambda); the function's own name is not.
  for (auto [marked, count] : {std::pair("r c", 5000), {"r y", 2500}, {"r v", 2500}, {"- f7", 1}})
    EXPECT_EQ(std::count(one.begin(), one.end(), marked), count) << marked;
  EXPECT_EQ(sets(3), one);
}

} // namespace
} // namespace tarvex
