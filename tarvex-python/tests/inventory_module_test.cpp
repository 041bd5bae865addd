/*
 * Feeds small Python snippets to build_module_inventory and checks the module records, scopes,
 * contexts and symbols that land in the semantic model. The empty-module and two-module tests set
 * up the builder themselves, because they need their own module ids and names, or one builder
 * shared by two modules; the others go through Inventoried, which parses a snippet into a builder
 * of its own. Ids are handed out in the order the walk creates things, and that order is part of
 * what is tested, so changing when a scope is opened or a name is registered shows up here.
 */
#include <gtest/gtest.h>

#include "inventory_fixture.h"
#include "tarvex_core/semantic/semantic_model_check.h"

namespace tarvex {
namespace {

using inventory_test::Inventoried;
using inventory_test::module_input;
using inventory_test::parse_or_fail;
using inventory_test::range_of_text;
using Strings = std::vector<std::string>;

// The record is found under the caller's module id 3, while its scope and context are numbered
// from 0 because this builder held nothing before. module_input uses one number for both module
// and file, hence FileId{3} below.
TEST(InventoryModuleTest, EmptyModuleGetsItsRecordScopeAndContextButNoSymbols) {
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics;
  ModuleInput input = module_input("", 3, "pkg.empty", "src/pkg/empty.py");
  auto parsed = parse_or_fail(input);
  // parse_or_fail returns null after reporting a failure, so the test must stop before *parsed.
  ASSERT_TRUE(parsed);
  build_module_inventory(builder, diagnostics, input, *parsed, OriginDomain::Test,
                         OriginEvidence::TestsDirectory);

  const SemanticModel &model = builder.model();
  ASSERT_EQ(model.modules.size(), 1u);
  const ModuleRecord *record = model.modules.find(ModuleId{3});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->file, FileId{3});
  EXPECT_EQ(record->name, "pkg.empty");
  EXPECT_EQ(record->path, "src/pkg/empty.py");
  EXPECT_FALSE(record->future_annotations);
  EXPECT_EQ(record->origin_domain, OriginDomain::Test);
  EXPECT_EQ(record->origin_evidence, OriginEvidence::TestsDirectory);
  EXPECT_EQ(record->scope, ScopeId{0});
  EXPECT_EQ(record->context, ContextId{0});

  ASSERT_EQ(model.scopes.size(), 1u);
  const Scope &scope = model.scopes[ScopeId{0}];
  EXPECT_EQ(scope.name, "pkg.empty");
  EXPECT_EQ(scope.module, ModuleId{3});
  EXPECT_EQ(scope.kind, ScopeKind::Module);
  EXPECT_FALSE(scope.parent.has_value());
  EXPECT_FALSE(scope.owner_definition.has_value());
  // The range spans the source text, which has no bytes here.
  EXPECT_EQ(scope.range, (SourceRange{0, 0}));
  ASSERT_EQ(model.contexts.size(), 1u);
  const Context &context = model.contexts[ContextId{0}];
  EXPECT_EQ(context.kind, ContextKind::ModuleBody);
  EXPECT_EQ(context.module, ModuleId{3});
  EXPECT_FALSE(context.parent.has_value());
  // Names that Python supplies by itself, such as __name__, get no symbol unless the snippet
  // mentions them.
  EXPECT_EQ(model.symbols.size(), 0u);
  EXPECT_EQ(model.bindings.size(), 0u);
  EXPECT_EQ(model.references.size(), 0u);
  EXPECT_TRUE(diagnostics.empty());
}

TEST(InventoryModuleTest, ModuleScopeCoversTheWholeText) {
  // The lines take 6, 1 and 6 bytes, newlines included, so the end is 13: the blank line, the
  // closing comment and the last newline all count.
  Inventoried module("x = 1\n\n# end\n");
  EXPECT_EQ(module.model().scopes[ScopeId{0}].range, (SourceRange{0, 13}));
  EXPECT_EQ(module.model().contexts[ContextId{0}].range, (SourceRange{0, 13}));
}

TEST(InventoryModuleTest, FutureAnnotationsAnywhereAtTopLevel) {
  // Python itself wants this import at the top of the file; here it counts after other statements
  // too.
  EXPECT_TRUE(Inventoried("import os\nx = 1\nfrom __future__ import annotations\n")
                  .model()
                  .modules.find(ModuleId{0})
                  ->future_annotations);
  // Inside a function body the same import leaves the flag unset.
  EXPECT_FALSE(Inventoried("def f():\n    from __future__ import annotations\n")
                   .model()
                   .modules.find(ModuleId{0})
                   ->future_annotations);
}

TEST(InventoryModuleTest, ModuleNamesGetTheirSymbolsFirstInByteOrder) {
  // Bytes, not letters: "B" (0x42) < "_c" (0x5f) < "a" (0x61) < "é" (0xc3 0xa9).
  Inventoried module("b = 1\na = 2\né = 3\n_c = 4\nB = 5\nb = 6\n");
  // b is assigned on the first and last lines but has one symbol, and the order of the assignments
  // plays no part.
  EXPECT_EQ(module.symbols(),
            (Strings{"pkg.mod:B", "pkg.mod:_c", "pkg.mod:a", "pkg.mod:b", "pkg.mod:é"}));
}

TEST(InventoryModuleTest, EveryKindOfModuleLevelBindingAndDeclarationMakesASymbol) {
  // Of import a.b.c only a is bound, an alias replaces the imported name (o, not n), and the star
  // import yields no symbol. global, nonlocal and del are enough to give g, nl and gone theirs.
  // The snippet only has to parse, since diagnostics are not checked.
  Inventoried module("import a.b.c\n"
                     "from m import *\n"
                     "from m import n as o, p\n"
                     "def f(q): r = 1\n"
                     "class K: s = 1\n"
                     "for t in u: pass\n"
                     "with v as w: pass\n"
                     "try: pass\n"
                     "except E as e: pass\n"
                     "match z:\n"
                     "    case [y, *rest]: pass\n"
                     "global g\n"
                     "nonlocal nl\n"
                     "(wal := read)\n"
                     "del gone\n"
                     "type Alias = int\n");
  // The module scope's bound and declared names come first, in byte order; the reads (u, v, E,
  // z, read, int) make their symbols as the walk meets them; the names inside f and K belong
  // to their own scopes.
  Strings module_symbols;
  // Filtering on scope 0 drops q, r and s, which live in the scopes of f and K.
  for (const Symbol &symbol : module.model().symbols)
    if (symbol.scope == ScopeId{0})
      module_symbols.push_back(std::string(module.model().name(symbol.name)));
  EXPECT_EQ(module_symbols,
            (Strings{"Alias", "K", "a",   "e", "f", "g", "gone", "nl", "o",    "p",  "rest",
                     "t",     "w", "wal", "y", "u", "v", "E",    "z",  "read", "int"}));
}

TEST(InventoryModuleTest, TheSecondModuleContinuesTheIdsOfTheFirst) {
  // One builder takes both modules, so scope, context and symbol ids run on from the first to the
  // second.
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics;
  std::string first_source = "def f():\n    y = 1\nx = 1\n";
  std::string second_source = "b = 1\na = 2\n";
  ModuleInput first = module_input(first_source, 0, "pkg.first", "pkg/first.py");
  ModuleInput second = module_input(second_source, 2, "pkg.second", "pkg/second.py");
  auto first_parsed = parse_or_fail(first);
  auto second_parsed = parse_or_fail(second);
  // Both snippets are parsed before either is inventoried, so a bad snippet ends the test with the
  // builder still empty.
  ASSERT_TRUE(first_parsed && second_parsed);
  build_module_inventory(builder, diagnostics, first, *first_parsed, OriginDomain::Production,
                         OriginEvidence::DefaultProduction);
  build_module_inventory(builder, diagnostics, second, *second_parsed, OriginDomain::Production,
                         OriginEvidence::DefaultProduction);

  const SemanticModel &model = builder.model();
  // The first module has its scope and that of f (0 and 1); module id 1 was skipped.
  const ModuleRecord *record = model.modules.find(ModuleId{2});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(model.modules.find(ModuleId{1}), nullptr);
  EXPECT_EQ(record->scope, ScopeId{2});
  EXPECT_EQ(record->context, ContextId{2});
  EXPECT_EQ(model.scopes[ScopeId{2}].module, ModuleId{2});
  // Symbols: f, x (first module), y (f), then a, b of the second module.
  ASSERT_EQ(model.symbols.size(), 5u);
  // Ids 0 to 2 went to f, x and y, so the second module starts at 3, again in byte order: a before
  // b, though b is assigned first.
  EXPECT_EQ(model.name(model.symbols[SymbolId{3}].name), "a");
  EXPECT_EQ(model.symbols[SymbolId{3}].scope, ScopeId{2});
  EXPECT_EQ(model.symbols[SymbolId{3}].module, ModuleId{2});
  EXPECT_EQ(model.name(model.symbols[SymbolId{4}].name), "b");
  // The checker returns a list of problems; an empty one also covers links between ids across the
  // two modules.
  EXPECT_TRUE(check_semantic_model(model, SemanticModelStage::Inventoried).empty());
}

TEST(InventoryModuleTest, FunctionAndClassBodiesOpenTheirScopesWithSymbolsInByteOrder) {
  std::string source = "@dec\n"
                       "def f(b, a=1):\n"
                       "    d = c = 0\n"
                       "    global g\n"
                       "class C(Base):\n"
                       "    z = 1\n"
                       "    def __m(self):\n"
                       "        class Inner: pass\n"
                       "    async def n(self): pass\n";
  Inventoried module(source);
  const SemanticModel &model = module.model();
  ASSERT_EQ(model.scopes.size(), 6u);
  // The parents are plain ids into the scopes and contexts of the model, where 0 is the module
  // itself.
  struct Expected {
    const char *name;
    ScopeKind kind;
    uint32_t parent_scope;
    uint32_t parent_context;
    SourceRange range;
  };
  // Listed in the order the scopes are opened: f is 1, C is 2, __m is 3, Inner is 4 and n is 5.
  // The end of a range is exclusive and leaves out the final newline: f starts at byte 5, after
  // "@dec" and its newline, and ends at 46, one before "class C" at 47.
  const Expected expected[] = {
      // Definition ranges start at the keyword, after the decorators.
      {"pkg.mod::f",
       ScopeKind::Function,
       0,
       0,
       {range_of_text(source, "def f").start, range_of_text(source, "class C").start - 1}},
      {"pkg.mod::C",
       ScopeKind::Class,
       0,
       0,
       {range_of_text(source, "class C").start, static_cast<uint32_t>(source.size() - 1)}},
      // A method's scope skips the class; its context does not.
      {"pkg.mod::C._C__m",
       ScopeKind::Function,
       0,
       2,
       {range_of_text(source, "def __m").start, range_of_text(source, "    async").start - 1}},
      {"pkg.mod::C._C__m.Inner", ScopeKind::Class, 3, 3,
       range_of_text(source, "class Inner: pass")},
      {"pkg.mod::C.n", ScopeKind::Function, 0, 2, range_of_text(source, "async def n(self): pass")},
  };
  // Entry i has id i + 1, for scopes and contexts alike, because the module took id 0 in both.
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const Scope &scope = model.scopes[ScopeId{i + 1}];
    const Context &context = model.contexts[ContextId{i + 1}];
    EXPECT_EQ(scope.name, expected[i].name);
    EXPECT_EQ(scope.kind, expected[i].kind);
    EXPECT_EQ(scope.parent, ScopeId{expected[i].parent_scope});
    EXPECT_EQ(scope.range, expected[i].range);
    EXPECT_TRUE(scope.owner_definition.has_value());
    // A definition's scope and its context point back to the same definition.
    EXPECT_EQ(context.owner_definition, scope.owner_definition);
    EXPECT_EQ(context.kind, context_kind_of(expected[i].kind));
    EXPECT_EQ(context.parent, ContextId{expected[i].parent_context});
  }
  // Module names first, then each scope's names as the scope is opened (a function's names
  // include its parameters and its global declarations), and the reads of the decorator and
  // the base where they are walked, before the scope they belong to is opened.
  EXPECT_EQ(module.symbols(),
            (Strings{"pkg.mod:C", "pkg.mod:f", "pkg.mod:dec", "pkg.mod::f:a", "pkg.mod::f:b",
                     "pkg.mod::f:c", "pkg.mod::f:d", "pkg.mod::f:g", "pkg.mod:Base",
                     "pkg.mod::C:_C__m", "pkg.mod::C:n", "pkg.mod::C:z", "pkg.mod::C._C__m:Inner",
                     "pkg.mod::C._C__m:self", "pkg.mod::C.n:self"}));
  EXPECT_TRUE(module.diagnostics.empty());
  EXPECT_TRUE(check_semantic_model(model, SemanticModelStage::Inventoried).empty());
}

TEST(InventoryModuleTest, DefinitionsInsideNestedBlocksOpenScopesToo) {
  // K lies under else, for, while, try, with and match at once, so it is found only if the walk
  // goes into the bodies of all of these.
  Inventoried module("if a:\n"
                     "    def f(): pass\n"
                     "else:\n"
                     "    for x in y:\n"
                     "        while z:\n"
                     "            try:\n"
                     "                with w:\n"
                     "                    match v:\n"
                     "                        case 1:\n"
                     "                            class K: pass\n"
                     "            except E:\n"
                     "                def g(): pass\n"
                     "            finally:\n"
                     "                def h(): pass\n");
  Strings names;
  for (const Scope &scope : module.model().scopes)
    names.push_back(std::string(scope.name));
  // The blocks add nothing to the qualified names and open no scopes themselves; the order is that
  // of the source.
  EXPECT_EQ(names, (Strings{"pkg.mod", "pkg.mod::f", "pkg.mod::K", "pkg.mod::g", "pkg.mod::h"}));
}

TEST(InventoryModuleTest, ClassesOfUnderscoresOnlyMangleNothing) {
  // Python strips the leading underscores of the class name before it builds the prefix. Nothing
  // is left of "__", so __m stays as written, while "__C" gives _C__m. __init__ ends in two
  // underscores and is therefore exempt.
  Inventoried module("class __:\n"
                     "    def __m(self): pass\n"
                     "class __C:\n"
                     "    def __m(self): pass\n"
                     "    def __init__(self): pass\n");
  Strings names;
  for (const Scope &scope : module.model().scopes)
    names.push_back(std::string(scope.name));
  EXPECT_EQ(names, (Strings{"pkg.mod", "pkg.mod::__", "pkg.mod::__.__m", "pkg.mod::__C",
                            "pkg.mod::__C._C__m", "pkg.mod::__C.__init__"}));
}

} // namespace
} // namespace tarvex
