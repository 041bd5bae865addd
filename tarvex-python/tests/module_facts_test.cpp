/*
 * Checks the lists of facts that collect_project_facts gathers from small Python sources, from
 * imports and assignments to calls and namespace introspection. Most tests write the sources
 * through a ModuleFixture, load them, call facts() and compare one list after another, order
 * included, with what the Python text holds. load() has to come first, because facts(), id() and
 * module() read the optionals it fills. Nodes are compared by the source text they cover, or by
 * address where two collections over the same loaded project must agree. One test skips the facts
 * and asks spells_type_checking_test about parsed statements directly.
 */
#include "tarvex_python/modules/module_facts.h"

#include <gtest/gtest.h>

#include "module_fixture.h"
#include "tarvex_python/inventory/type_checking_test.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;

// Takes the node's byte range out of the module's source, so the node must come from that same
// module and must not be null. The result is a view; callers that collect texts copy it into a
// std::string.
std::string_view text_of(const LoadedModule &module, const pysyntax::Node *node) {
  return module.source.text().substr(node->range.start, node->range.size());
}

// The source text of every introspection fact with its usage, in list order.
std::vector<std::string> introspection(const ModuleFixture &fixture, const ModuleFacts &facts,
                                       std::string_view module_name) {
  const LoadedModule &module = fixture.module(module_name);
  std::vector<std::string> out;
  // The list covers the whole project, so facts of other modules are skipped. The order of those
  // kept is not changed, which lets a test check order as well as content.
  for (const NamespaceIntrospectionFact &fact : facts.namespace_introspection_facts)
    if (fact.module == ModuleId(module.module_id))
      out.push_back(std::string(text_of(module, fact.expression)) + " " +
                    std::string(enum_json(fact.usage)));
  return out;
}

// The expected indexes follow module order, then source order: the one import of pkg is fact 0,
// the empty pkg.sub adds none, and the six plain imports of pkg.sub.m are facts 1 to 6. Its star
// import goes to a list of its own and is not among the seven.
TEST(ModuleFactsTest, ImportsCarryTheirBindingsAndNames) {
  ModuleFixture fixture;
  fixture.load({{"pkg/__init__.py", "from . import x\n"},
                {"pkg/sub/__init__.py", ""},
                {"pkg/sub/m.py", "from ..pkg import *\nimport a.b.c\nimport a.b as c\n"
                                 "def f():\n    from os import path as p\n"
                                 "if TYPE_CHECKING:\n    import typing\n"
                                 "try:\n    import fast as impl\nexcept ImportError:\n"
                                 "    import slow as impl\n"}});
  ModuleFacts facts = fixture.facts();
  ModuleId m = fixture.id("pkg.sub.m"), pkg = fixture.id("pkg");
  // An ASSERT, since the checks below index up to 6 and would read past the end of a shorter list.
  ASSERT_EQ(facts.import_facts.size(), 7u);
  const ImportFact &from_dot = facts.import_facts[0];
  EXPECT_EQ(from_dot.kind, ImportFactKind::ImportFrom);
  EXPECT_EQ(from_dot.member, "x");
  // "from . import x" names no module after the dot, so the module is absent rather than empty,
  // and the dot is counted in the level.
  EXPECT_EQ(from_dot.module, std::nullopt);
  EXPECT_EQ(from_dot.level, 1u);
  EXPECT_EQ(from_dot.importer, pkg);

  const ImportFact &chain = facts.import_facts[1];
  EXPECT_EQ(chain.kind, ImportFactKind::Import);
  EXPECT_EQ(chain.module_name, "a.b.c");
  EXPECT_FALSE(chain.has_alias);
  // Without an alias, "import a.b.c" binds only the first segment, so the symbol is "a" while
  // module_name keeps the whole dotted path.
  EXPECT_EQ(fixture.loaded->model.symbol_of(*fixture.index->binding(chain.binding)).name,
            fixture.loaded->model.names.find("a").value_or(NameId()));

  const ImportFact &aliased = facts.import_facts[2];
  EXPECT_EQ(aliased.module_name, "a.b");
  EXPECT_TRUE(aliased.has_alias);
  // With an alias the bound name is "c", not the first segment "a". The pointer is checked before
  // it is dereferenced below.
  const Binding *c = fixture.index->binding(aliased.binding);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(fixture.loaded->model.name(fixture.loaded->model.symbol_of(*c).name), "c");
  EXPECT_EQ(c->kind, BindingKind::Import);

  // Imports inside a function body or a TYPE_CHECKING block are facts like any other.
  EXPECT_EQ(facts.import_facts[3].member, "path");
  EXPECT_EQ(facts.import_facts[3].module, "os");
  EXPECT_EQ(
      fixture.loaded->model.name(
          fixture.loaded->model.symbol_of(*fixture.index->binding(facts.import_facts[3].binding))
              .name),
      "p");
  EXPECT_EQ(facts.import_facts[4].module_name, "typing");
  // Both arms of an ImportError fallback, each with its own binding of the one name.
  EXPECT_EQ(facts.import_facts[5].module_name, "fast");
  EXPECT_EQ(facts.import_facts[6].module_name, "slow");
  // Both arms bind "impl", yet each import statement must keep its own binding, or the two could
  // not be told apart.
  EXPECT_NE(facts.import_facts[5].binding, facts.import_facts[6].binding);
  // Starts at 1 because fact 0 belongs to pkg.
  for (size_t i = 1; i < 7; ++i)
    EXPECT_EQ(facts.import_facts[i].importer, m);

  ASSERT_EQ(facts.star_import_facts.size(), 1u);
  EXPECT_EQ(facts.star_import_facts[0].kind, ImportFactKind::StarImport);
  // The two leading dots of "from ..pkg import *" are held in the level alone; the module text is
  // just "pkg".
  EXPECT_EQ(facts.star_import_facts[0].module, "pkg");
  EXPECT_EQ(facts.star_import_facts[0].level, 2u);
}

TEST(ModuleFactsTest, AssignmentsCallsAttributesAndDynamicCalls) {
  ModuleFixture fixture;
  fixture.load({{"m.py", "x = y = make()\n"
                         "a, b = make()\n"
                         "obj.attr = 1\n"
                         "del obj.gone\n"
                         "print(obj.seen)\n"
                         "getattr(o, 'n')\n"
                         "inspect.get_annotations(C)\n"
                         "[getattr(o, n) for n in names]\n"
                         "f = lambda: eval(s)\n"
                         "async def g():\n    await hasattr(o, k)\n    yield setattr(o, k, 1)\n"
                         "    t = f'{delattr(o, k)}'\n"
                         "    d = {k: exec(v) for k, v in items if getattr(o, k)}\n"}});
  ModuleFacts facts = fixture.facts();
  const LoadedModule &m = fixture.module("m");
  ASSERT_EQ(facts.assignment_facts.size(), 5u); // x, y, f, t, d; nothing for the tuple target
  EXPECT_EQ(text_of(m, facts.assignment_facts[0].value), "make()");
  // "x = y = make()" gives two facts that share one value node, compared here by pointer, while
  // each target has its own binding.
  EXPECT_EQ(facts.assignment_facts[0].value, facts.assignment_facts[1].value);
  EXPECT_NE(facts.assignment_facts[0].binding, facts.assignment_facts[1].binding);

  // A store, a delete and a load are told apart by where the attribute stands. The callee
  // inspect.get_annotations counts as a load, and the other calls have plain names as callees, so
  // they add nothing.
  std::vector<std::string> attributes;
  for (const AttributeFact &fact : facts.attribute_facts)
    attributes.push_back(std::string(text_of(m, fact.attribute)) + " " +
                         std::string(enum_json(fact.access)));
  EXPECT_EQ(attributes,
            (std::vector<std::string>{"obj.attr store", "obj.gone delete", "obj.seen load",
                                      "inspect.get_annotations load"}));

  // The order is that of the walk, not always that of the text: in the dict comprehension the
  // filter getattr(o, k) comes before exec(v), although exec(v) is written first.
  std::vector<std::string> calls;
  for (const CallFact &fact : facts.call_facts)
    calls.emplace_back(text_of(m, fact.call));
  // Inside comprehensions and lambdas too (a departure kept on purpose: module code there is
  // no less dynamic than in a function body).
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "make()", "make()", "print(obj.seen)", "getattr(o, 'n')",
                       "inspect.get_annotations(C)", "getattr(o, n)", "eval(s)", "hasattr(o, k)",
                       "setattr(o, k, 1)", "delattr(o, k)", "getattr(o, k)", "exec(v)"}));
  // Nine of the twelve calls above are dynamic; the two make() calls and print() are left out. The
  // rest keep the order of the call list.
  std::vector<DynamicCallKind> kinds;
  for (const DynamicCallFact &fact : facts.dynamic_call_facts)
    kinds.push_back(fact.kind);
  EXPECT_EQ(kinds, (std::vector<DynamicCallKind>{
                       DynamicCallKind::Getattr, DynamicCallKind::AnnotationIntrospection,
                       DynamicCallKind::Getattr, DynamicCallKind::Eval, DynamicCallKind::Hasattr,
                       DynamicCallKind::Setattr, DynamicCallKind::Delattr, DynamicCallKind::Getattr,
                       DynamicCallKind::Exec}));
}

// The usage depends on what directly surrounds the expression: a subscript that is assigned or
// deleted gives subscript_target, a subscript that is read gives subscript_read, and anything else
// gives value. So globals().get(name) is a value, though it looks up a key. An attribute
// mod.__dict__ is recorded like a call of vars(mod), and the default argument of g counts too.
TEST(ModuleFactsTest, NamespaceIntrospectionIsRecordedWhereverItStands) {
  ModuleFixture fixture;
  fixture.load({{"m.py", "print(vars())\n"
                         "vars(obj)\n"
                         "globals()['x'] = 1\n"
                         "del globals()['y']\n"
                         "v = globals()['z']\n"
                         "w: dict = globals()\n"
                         "h = globals().get(name)\n"
                         "s = '%(x)s' % locals()\n"
                         "d = {**locals()}\n"
                         "r = vars(mod)[name]\n"
                         "q = mod.__dict__[name]\n"
                         "mod.__dict__['k'] = 2\n"
                         "c = [globals()[n] for n in names]\n"
                         "l = lambda: locals()\n"
                         "t = f'{vars()}'\n"
                         "def g(a=globals()):\n    return a\n"}});
  ModuleFacts facts = fixture.facts();
  EXPECT_EQ(introspection(fixture, facts, "m"), (std::vector<std::string>{
                                                    "vars() value",
                                                    "vars(obj) value",
                                                    "globals() subscript_target",
                                                    "globals() subscript_target",
                                                    "globals() subscript_read",
                                                    "globals() value",
                                                    "globals() value",
                                                    "locals() value",
                                                    "locals() value",
                                                    "vars(mod) subscript_read",
                                                    "mod.__dict__ subscript_read",
                                                    "mod.__dict__ subscript_target",
                                                    "globals() subscript_read",
                                                    "locals() value",
                                                    "vars() value",
                                                    "globals() value",
                                                }));
}

// The source imports nothing, so only the spelling can decide. The bare name and the two typing
// owners pass in both modes, t.TYPE_CHECKING passes only with AnyName, and a negation or an "and"
// around the name fails in both.
TEST(ModuleFactsTest, TypeCheckingTestIsSyntactic) {
  ModuleFixture fixture;
  fixture.load({{"m.py", "TYPE_CHECKING\ntyping.TYPE_CHECKING\ntyping_extensions.TYPE_CHECKING\n"
                         "t.TYPE_CHECKING\nnot TYPE_CHECKING\ntyping.TYPE_CHECKING and x\n"}});
  const LoadedModule &m = fixture.module("m");
  // A module alias is taken only when any owner name is.
  const struct {
    TypeCheckingOwner owners;
    // One entry per statement of m.py, in source order.
    std::vector<bool> expected;
  } cases[] = {
      {TypeCheckingOwner::TypingModules, {true, true, true, false, false, false}},
      {TypeCheckingOwner::AnyName, {true, true, true, true, false, false}},
  };
  for (const auto &c : cases) {
    std::vector<bool> results;
    // Each line of the source is an expression statement, which the unchecked use of as() below
    // relies on.
    for (const pysyntax::Stmt *statement : m.parsed.statements())
      results.push_back(spells_type_checking_test(
          m.parsed, statement->as<pysyntax::ExprStmt>()->value, c.owners));
    EXPECT_EQ(results, c.expected) << static_cast<int>(c.owners);
  }
}

// Addition groups to the left, so the chain becomes a tree nested 50,000 levels deep. A walk that
// recursed once per level would need as many stack frames.
TEST(ModuleFactsTest, LongOperatorChainsDoNotExhaustTheStack) {
  std::string source = "x = a";
  for (int i = 0; i < 50'000; ++i)
    source += " + f()";
  source += "\n";
  ModuleFixture fixture;
  fixture.load({{"m.py", source}});
  ModuleFacts facts = fixture.facts();
  // The depth must not cost any facts: each f() is still recorded, and the whole chain is the
  // value of the single assignment to x.
  EXPECT_EQ(facts.call_facts.size(), 50'000u);
  EXPECT_EQ(facts.assignment_facts.size(), 1u);
}

// What the order of each list shows: per fact its module, its node (a binding for imports, the
// module text for star imports) and, for attributes, the link to the previous fact.
using FactKey = std::tuple<uint32_t, uintptr_t, bool>;
// Keys hold node addresses, so they can be compared only between collections made over the same
// loaded project; loading again would give other addresses.
std::vector<std::vector<FactKey>> keys_of(const ModuleFacts &facts) {
  auto node = [](const void *p) { return reinterpret_cast<uintptr_t>(p); };
  std::vector<std::vector<FactKey>> keys(7);
  for (const ImportFact &f : facts.import_facts)
    keys[0].emplace_back(f.importer.value, f.binding.value, false);
  for (const AssignmentFact &f : facts.assignment_facts)
    keys[1].emplace_back(f.module.value, node(f.value), false);
  // The flag refers to the preceding entry, so it has a meaning only together with the order of
  // the list.
  for (const AttributeFact &f : facts.attribute_facts)
    keys[2].emplace_back(f.module.value, node(f.attribute), f.object_of_previous);
  for (const CallFact &f : facts.call_facts)
    keys[3].emplace_back(f.module.value, node(f.call), false);
  for (const DynamicCallFact &f : facts.dynamic_call_facts)
    keys[4].emplace_back(f.module.value, node(f.call), false);
  for (const NamespaceIntrospectionFact &f : facts.namespace_introspection_facts)
    keys[5].emplace_back(f.module.value, node(f.expression), false);
  // The address of the module text is compared, not its characters, and a star import without
  // module text gets the key of a null pointer.
  for (const ImportFact &f : facts.star_import_facts)
    keys[6].emplace_back(f.importer.value, node(f.module ? f.module->data() : nullptr), false);
  return keys;
}

TEST(ModuleFactsTest, SeveralWorkersGiveTheListsOfOne) {
  ModuleFixture fixture;
  // Every module has at least one entry for each of the seven lists, and every third one has an
  // extra attribute and assignment, so the modules do not all yield lists of equal length.
  for (int i = 0; i < 12; ++i)
    fixture.dir.write("m" + std::to_string(i) + ".py",
                      "from os import *\nimport a.b as c" + std::to_string(i) +
                          "\nx = c.d.e(getattr(o, 'n'))\ny = globals()['k'] + vars(x)\n"
                          "def f():\n    return x.y.z() if a else b.c\n" +
                          std::string(i % 3 == 0 ? "z = w.v\n" : ""));
  // The files are already in the directory, so load() gets none to write and only loads and
  // indexes them.
  fixture.load({});
  std::vector<std::vector<FactKey>> one =
      keys_of(collect_project_facts(*fixture.index, *fixture.loaded, 0));
  // Empty lists would compare equal whatever the workers did, so each list must hold something
  // first.
  for (const std::vector<FactKey> &list : one)
    EXPECT_FALSE(list.empty());
  EXPECT_EQ(keys_of(collect_project_facts(*fixture.index, *fixture.loaded, 4)), one);
}

} // namespace
} // namespace tarvex
