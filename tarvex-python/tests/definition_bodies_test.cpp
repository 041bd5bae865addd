// Finding a definition's statement in every block of its module, and the definitions that stand
// directly in a body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixture.h"
#include "tarvex_python/reachability/definition_bodies.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;

// Places one function in each kind of nested block, including the else of a for loop, a match case
// and an elif, plus one that is four definitions deep. A search that skips any of these blocks
// fails on the name shown by the trace.
TEST(DefinitionBodiesTest, FindsDefinitionsInEveryBlockOfTheModule) {
  ModuleFixture fixture;
  fixture.load({{"app.py", "try:\n    def in_try(): return 1\n"
                           "except ImportError:\n    def in_handler(): return 2\n"
                           "else:\n    def in_else(): return 3\n"
                           "finally:\n    def in_finally(): return 4\n"
                           "with open('f') as f:\n    def in_with(): return 5\n"
                           "for _ in []:\n    pass\nelse:\n    def in_for_else(): return 6\n"
                           "while False:\n    def in_while(): return 7\n"
                           "match 1:\n    case 1:\n        def in_case(): return 8\n"
                           "if True:\n    pass\nelif False:\n    def in_elif(): return 9\n"
                           "class Outer:\n    def method(self):\n"
                           "        class Inner:\n            def deep(self): return 10\n"}});
  const LoadedModule &module = fixture.module("app");
  DefinitionStatements statements(*fixture.index);
  const std::vector<std::string> names = {"app::in_try",   "app::in_handler",
                                          "app::in_else",  "app::in_finally",
                                          "app::in_with",  "app::in_for_else",
                                          "app::in_while", "app::in_case",
                                          "app::in_elif",  "app::Outer.method.Inner.deep"};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const Definition *found = nullptr;
    // Keeps the last match, which is enough here because each listed name is defined once in the
    // module.
    for (const Definition &d : fixture.index->model().definitions)
      if (d.qualified_name == name)
        found = &d;
    ASSERT_NE(found, nullptr);
    std::optional<pysyntax::StmtList> body = statements.body(*found);
    ASSERT_TRUE(body.has_value());
    // Every function in the source has a single return statement as its body, so one statement is
    // the right count for all the names.
    EXPECT_EQ(body->size(), 1u);
    // The free search over the statement list finds the same body.
    std::optional<pysyntax::StmtList> searched =
        find_definition_body(module.parsed.statements(), found->name_range);
    ASSERT_TRUE(searched.has_value());
    // Compares where the two lists begin, not what they contain, so both lookups must point at the
    // same statements of the same parsed tree.
    EXPECT_EQ(searched->begin(), body->begin());
  }
  // The range 0 to 1 covers the first letter of the try keyword, which is no definition's name, so
  // the search must come back empty.
  EXPECT_FALSE(find_definition_body(module.parsed.statements(), SourceRange{0, 1}).has_value());
}

// Every definition of several modules has a statement of its kind at its name, the same the
// free search over its module finds; a variable's later value leaves it in place.
TEST(DefinitionBodiesTest, EveryDefinitionHasTheStatementAtItsName) {
  ModuleFixture fixture;
  // In b.py two functions share the name f in one scope, so only their name ranges tell them
  // apart. In pkg/d.py the handler rebinds h to None, yet the definition must keep its own
  // statement.
  fixture.load({{"a.py", "def f(): pass\nclass C:\n    def m(self):\n        def inner(): pass\n"},
                {"b.py", "if x:\n    def f(): pass\nelse:\n    def f(): return 1\n"},
                {"c.py", "x = 1\n"},
                {"pkg/__init__.py", "class D:\n    class E:\n        def g(self): pass\n"},
                {"pkg/d.py", "try:\n    def h(): pass\nexcept ImportError:\n    h = None\n"}});
  DefinitionStatements statements(*fixture.index);
  size_t found = 0;
  for (const Definition &d : fixture.index->model().definitions) {
    SCOPED_TRACE(d.qualified_name);
    const pysyntax::Stmt *statement = statements.statement(d);
    ASSERT_NE(statement, nullptr);
    const auto *function = statement->as<pysyntax::FunctionDef>();
    const auto *class_def = statement->as<pysyntax::ClassDef>();
    ASSERT_TRUE(function != nullptr || class_def != nullptr);
    // The assertion before this leaves exactly two possibilities, so a statement that is not a
    // function must be a class, and the recorded kind has to agree.
    EXPECT_EQ(d.kind, function != nullptr ? DefinitionKind::Function : DefinitionKind::Class);
    EXPECT_EQ(range_of(function != nullptr ? function->name.range : class_def->name.range),
              d.name_range);
    const LoadedModule *module = fixture.index->loaded_module(d.module);
    std::optional<pysyntax::StmtList> searched =
        find_definition_body(module->parsed.statements(), d.name_range);
    ASSERT_TRUE(searched.has_value());
    EXPECT_EQ(searched->begin(), statements.body(d)->begin());
    ++found;
  }
  // Four definitions in a.py, two in b.py, none in c.py, three in the package file and one in
  // pkg/d.py make ten. The count keeps the loop from passing on an empty or partial model.
  EXPECT_EQ(found, 10u);
}

// Branches and try blocks open no scope in Python, so both versions of __init__ and the class
// Nested belong to C, in source order. The function local belongs to method, because a function
// body does open one.
TEST(DefinitionBodiesTest, BodyScopeMembersAreThoseBoundDirectlyInTheBody) {
  ModuleFixture fixture;
  fixture.load({{"app.py", "class C:\n"
                           "    if True:\n        def __init__(self): pass\n"
                           "    else:\n        def __init__(self, x): pass\n"
                           "    try:\n        class Nested: pass\n    except Exception: pass\n"
                           "    def method(self):\n        def local(): pass\n"
                           "def free(): pass\n"}});
  BodyScopeDefinitions scopes(*fixture.index);
  const SemanticModel &model = fixture.index->model();
  // Members are returned as names and duplicates are kept, so the two __init__ definitions appear
  // as two entries. A name that matches no definition would also give an empty list.
  auto members_of = [&](std::string_view name) {
    std::vector<std::string> result;
    for (const Definition &d : model.definitions)
      if (d.qualified_name == name)
        for (DefinitionId member : scopes.members(d))
          result.push_back(std::string(model.definitions.find(member)->qualified_name));
    return result;
  };
  EXPECT_EQ(members_of("app::C"), (std::vector<std::string>{"app::C.__init__", "app::C.__init__",
                                                            "app::C.Nested", "app::C.method"}));
  EXPECT_EQ(members_of("app::C.method"), std::vector<std::string>{"app::C.method.local"});
  EXPECT_EQ(members_of("app::free"), std::vector<std::string>{});
}

TEST(DefinitionBodiesTest, BodyScopeMembersAreTheSameOnAnyNumberOfThreads) {
  // Enough definitions for several slices of the scope lookups, members spread over them.
  std::string app;
  // Each round adds a class, a method and a nested class, so app.py alone holds 2100 definitions.
  for (int i = 0; i < 700; ++i)
    app += "class C" + std::to_string(i) + ":\n    def m(self): pass\n    class K: pass\n";
  ModuleFixture fixture;
  fixture.load({{"app.py", app}, {"lib.py", "def f():\n    def g(): pass\n"}});
  // The same index is read twice, once with 0 workers and once with 4, so any difference comes
  // from how the work was split.
  BodyScopeDefinitions one(*fixture.index, 0), four(*fixture.index, 4);
  size_t members = 0;
  for (const Definition &d : fixture.index->model().definitions) {
    SCOPED_TRACE(d.qualified_name);
    std::span<const DefinitionId> a = one.members(d), b = four.members(d);
    // A span has no equality operator, so both are copied into vectors, which compare element by
    // element and thus check the order as well.
    EXPECT_EQ(std::vector<DefinitionId>(a.begin(), a.end()),
              std::vector<DefinitionId>(b.begin(), b.end()));
    members += a.size();
  }
  // Each of the 700 classes has two direct members, and f in lib.py has one, which makes 1401.
  // Without this total, two equally empty results would pass.
  EXPECT_EQ(members, 700u * 2u + 1u);
}

} // namespace
} // namespace tarvex
