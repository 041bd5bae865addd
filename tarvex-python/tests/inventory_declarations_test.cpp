#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "inventory_fixture.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/name_resolution.h"
#include "tarvex_python/inventory/private_names.h"

namespace tarvex {
namespace {

using inventory_test::Inventoried;
using inventory_test::module_input;
using inventory_test::parse_or_fail;
using inventory_test::range_of_text;
using Strings = std::vector<std::string>;

// The pre-pass of a snippet's top-level statements, with the names looked up by text.
class Prepass {
public:
  explicit Prepass(std::string text, MangleClass mangling_class = std::nullopt)
      : source_(std::move(text)), input_(module_input(source_)), parsed_(parse_or_fail(input_)) {
    if (!parsed_)
      return;
    context_.emplace(builder_, diagnostics_, parsed_->tree(), input_.display_path, source_,
                     ModuleId{0}, input_.target_python, false);
    collect_statement_declarations(*context_, parsed_->statements(), mangling_class, tables_);
  }

  const DeclaredName *entry(std::string_view name) const {
    auto id = builder_.model().names.find(name);
    return id ? tables_.find(*id) : nullptr;
  }
  bool bound(std::string_view name) const {
    const DeclaredName *e = entry(name);
    return e != nullptr && e->has(DeclaredName::kBound);
  }
  std::optional<SourceRange> first_binding(std::string_view name) const {
    const DeclaredName *e = entry(name);
    if (e == nullptr || !e->has(DeclaredName::kFirstBinding))
      return std::nullopt;
    return e->first_binding;
  }
  std::optional<SourceRange> first_read(std::string_view name) const {
    const DeclaredName *e = entry(name);
    if (e == nullptr || !e->has(DeclaredName::kFirstRead))
      return std::nullopt;
    return e->first_read;
  }
  // The names of the entries holding every bit of `flags`, in byte order.
  Strings names(uint8_t flags) const {
    Strings out;
    for (const DeclaredName *e : names_in_byte_order(tables_, flags, builder_.model().names))
      out.push_back(std::string(builder_.model().name(e->name)));
    return out;
  }
  SourceRange at(std::string_view text, int occurrence = 0) const {
    return range_of_text(source_, text, occurrence);
  }
  // The range of the first character of `text`: a one-letter name where it stands.
  SourceRange name_at(std::string_view text) const {
    SourceRange range = at(text);
    return {range.start, range.start + 1};
  }
  DeclarationTables &tables() { return tables_; }
  SemanticModelBuilder &builder() { return builder_; }
  InventoryContext &context() { return *context_; }

private:
  std::string source_;
  ModuleInput input_;
  std::unique_ptr<ParsedSource> parsed_;
  SemanticModelBuilder builder_;
  std::vector<Diagnostic> diagnostics_;
  std::optional<InventoryContext> context_;
  DeclarationTables tables_;
};

TEST(InventoryPrepassTest, ImportsBindTheirFirstComponentOrAlias) {
  Prepass p("import a.b.c\n"
            "import d.e as f\n"
            "from m import *\n"
            "from n import g, h as i\n"
            "from . import j\n");
  EXPECT_EQ(p.names(DeclaredName::kBound), (Strings{"a", "f", "g", "i", "j"}));
  // Imports bind but are no first bindings: an import before a `global` declaration is valid.
  for (const char *name : {"a", "f", "g", "i"})
    EXPECT_EQ(p.first_binding(name), std::nullopt) << name;
  // `*` adds nothing; neither do the imported modules' own names.
  EXPECT_EQ(p.entry("*"), nullptr);
  EXPECT_FALSE(p.bound("m"));
  EXPECT_FALSE(p.bound("h"));
}

TEST(InventoryPrepassTest, TargetsBindAndLoadsReadWithTheirFirstRanges) {
  Prepass p("x.y = 1\n"        // the object of an attribute target is read
            "del q[k]\n"       // and so are a subscript target's object and index
            "a, [b, *c] = x\n" // tuple, list and starred targets
            "d += 1\n"
            "e: T\n"
            "for f in g: h = f\n"
            "with i as (j, k2): pass\n"
            "try: pass\n"
            "except X as err: pass\n"
            "x = 2\n"
            "del dd\n");
  EXPECT_EQ(p.names(DeclaredName::kBound),
            (Strings{"a", "b", "c", "d", "dd", "e", "err", "f", "h", "j", "k2", "x"}));
  EXPECT_EQ(p.names(DeclaredName::kFirstRead), (Strings{"T", "X", "f", "g", "i", "k", "q", "x"}));
  EXPECT_EQ(p.first_read("x"), p.at("x")); // the object of `x.y`, before the load in `= x`
  EXPECT_EQ(p.first_read("k"), p.at("k"));
  EXPECT_EQ(p.first_binding("x"), p.name_at("x = 2"));
  EXPECT_EQ(p.first_binding("err"), p.at("err"));
  EXPECT_EQ(p.first_binding("f"), p.name_at("f in"));
  EXPECT_EQ(p.first_read("f"), p.name_at("f\n"));
}

TEST(InventoryPrepassTest, ComprehensionsAndLambdaBodiesAreNotEntered) {
  Prepass p("[u for v in w]\n"
            "{k: v2 for k in w2}\n"
            "(g for g in w3)\n"
            "lambda a=dflt: body\n"
            "(y := f(z))\n"
            "s = f\"{a1!r:{width}}\"\n");
  // Not even a comprehension's first iterable is a read of the enclosing scope here.
  EXPECT_EQ(p.names(DeclaredName::kFirstRead), (Strings{"a1", "dflt", "f", "width", "z"}));
  EXPECT_EQ(p.names(DeclaredName::kBound), (Strings{"s", "y"}));
}

TEST(InventoryPrepassTest, DefinitionsAreVisitedInTheirOwnOrderWithoutTheirBodies) {
  // A parameter's default is read before its annotation, and type parameters after every
  // parameter: the first read of `n` is the later one in the text each time.
  Prepass p("def f(a: n = n): inner = 1\n"
            "def g[T: m](b=m): pass\n"
            "class C(k=o, *o): inner2 = 1\n"
            "@dec\n"
            "class D[U: r](base): pass\n");
  EXPECT_EQ(p.first_read("n"), p.at("n", 1));
  EXPECT_EQ(p.first_read("m"), p.at("m", 1));
  EXPECT_EQ(p.first_read("o"), p.at("o", 1));
  EXPECT_EQ(p.names(DeclaredName::kBound), (Strings{"C", "D", "f", "g"}));
  EXPECT_EQ(p.first_binding("f"), p.name_at("f("));
  EXPECT_EQ(p.names(DeclaredName::kFirstRead), (Strings{"base", "dec", "m", "n", "o", "r"}));
}

TEST(InventoryPrepassTest, MatchPatternsBindCapturesAndReadWhatTheyEvaluate) {
  Prepass p("match s:\n"
            "    case Point(x=0) as p: pass\n"
            "    case {\"k\": v, Keys.A: w, **rest}: pass\n"
            "    case [1, *others] | (None as n): pass\n"
            "    case Color.RED if guard: pass\n"
            "    case [Late.X, Late]: pass\n");
  // Only captures bind; a class, a value pattern's dotted name and a key are read.
  EXPECT_EQ(p.names(DeclaredName::kBound), (Strings{"Late", "n", "others", "p", "rest", "v", "w"}));
  EXPECT_EQ(p.names(DeclaredName::kFirstRead),
            (Strings{"Color", "Keys", "Late", "Point", "guard", "s"}));
  EXPECT_EQ(p.first_read("Point"), p.at("Point"));
  // A name both read and captured by one pattern keeps both: the read of `Late.X`, and the
  // capture `Late` as its first binding.
  EXPECT_EQ(p.first_read("Late"), p.at("Late"));
  EXPECT_EQ(p.first_binding("Late"), p.at("Late", 1));
}

TEST(InventoryPrepassTest, DeclarationsKeepTheirFirstRangeAndMergeIntoBoundNames) {
  Prepass p("global x, y\nglobal x\nnonlocal z\n");
  EXPECT_EQ(p.names(DeclaredName::kGlobal), (Strings{"x", "y"}));
  EXPECT_EQ(p.entry("x")->global_declaration, p.at("x"));
  EXPECT_EQ(p.entry("z")->nonlocal_declaration, p.at("z"));
  EXPECT_TRUE(p.names(DeclaredName::kBound).empty());
  merge_declaration_tables(p.tables());
  EXPECT_EQ(p.names(DeclaredName::kBound), (Strings{"x", "y", "z"}));
}

TEST(InventoryPrepassTest, ParametersKeepABindingTheBodyMadeFirst) {
  Prepass p("a = 1\n");
  NameId a = p.builder().intern_name("a");
  NameId b = p.builder().intern_name("b");
  declare_bound_name(p.tables(), a, SourceRange{100, 101});
  declare_bound_name(p.tables(), b, SourceRange{102, 103});
  EXPECT_EQ(p.first_binding("a"), (SourceRange{0, 1}));
  EXPECT_EQ(p.first_binding("b"), (SourceRange{102, 103}));
  EXPECT_EQ(p.names(DeclaredName::kParameter | DeclaredName::kBound), (Strings{"a", "b"}));
}

TEST(InventoryPrepassTest, NamesAreMangledWithTheClass) {
  Prepass p("__x = 1\nglobal __y\nprint(__z__, __w)\nimport __m.sub\n", "C");
  EXPECT_EQ(p.names(DeclaredName::kBound), (Strings{"_C__m", "_C__x"}));
  EXPECT_EQ(p.names(DeclaredName::kGlobal), (Strings{"_C__y"}));
  EXPECT_EQ(p.names(DeclaredName::kFirstRead), (Strings{"_C__w", "__z__", "print"}));
}

TEST(InventoryPrepassTest, LongLeftNestedChainsAreWalkedWithoutRecursion) {
  std::string source = "x = first";
  for (int i = 0; i < 100000; ++i)
    source += " + a.b(c)[d]";
  source += "\n";
  Prepass p(source);
  EXPECT_EQ(p.first_read("first"), p.at("first"));
  EXPECT_EQ(p.first_read("a"), p.at("a"));
  EXPECT_EQ(p.first_read("d"), p.at("d"));
  EXPECT_FALSE(p.bound("b"));
}

// Each bound name's entry keeps the symbol intern_bound_name_symbols made for it in the tables'
// scope: the very symbol the builder gives for (scope, name), which scope_symbol hands back
// without asking the builder again. Names the scope only reads keep none.
TEST(InventoryPrepassTest, BoundNamesKeepTheSymbolsOfTheirScope) {
  Prepass p("import os\nx = y\ndef f(): pass\nclass C: pass\nglobal g\nprint(z)\n");
  merge_declaration_tables(p.tables());
  ScopeId scope =
      p.builder().add_scope({.name = "pkg.mod", .range = {0, 70}, .module = ModuleId{0}}).scope;
  // Symbols made before the walk keep their ids: an entry finds them, it does not copy them.
  SymbolId made_first = p.builder().intern_symbol(ModuleId{0}, scope, "x");
  intern_bound_name_symbols(p.context(), scope, p.tables());
  for (const char *name : {"os", "x", "f", "C", "g"}) {
    SCOPED_TRACE(name);
    const DeclaredName *entry = p.entry(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->symbol, p.builder().find_symbol(scope, name));
    EXPECT_EQ(scope_symbol(p.context(), scope, entry->name, entry), *entry->symbol);
  }
  EXPECT_EQ(p.entry("x")->symbol, made_first);
  for (const char *name : {"y", "print", "z"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(p.entry(name)->symbol.has_value());
    EXPECT_FALSE(p.builder().find_symbol(scope, name).has_value());
  }
  // Without a kept symbol, scope_symbol asks the builder, which makes it as intern_symbol does.
  SymbolId z = scope_symbol(p.context(), scope, p.entry("z")->name, p.entry("z"));
  EXPECT_EQ(p.builder().find_symbol(scope, "z"), z);
}

// A cleared table is reused for the next scope: whatever it held before, small or past the
// size at which it indexes its names, it must answer as a new table filled the same way.
TEST(InventoryPrepassTest, AClearedTableAnswersAsANewOne) {
  SemanticModelBuilder builder;
  std::vector<NameId> names;
  for (int i = 0; i < 200; ++i)
    names.push_back(builder.intern_name("n" + std::to_string(i)));
  // Fills `tables` with the names [first, first + count), a few declared or read.
  auto fill = [&](DeclarationTables &tables, size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i) {
      SourceRange at{uint32_t(i), uint32_t(i + 1)};
      if (i % 7 == 0)
        tables.add_global_declaration(names[i], at);
      else if (i % 11 == 0)
        tables.add_nonlocal_declaration(names[i], at);
      else if (i % 3 == 0)
        tables.add_first_read(names[i], at);
      else
        declare_bound_name(tables, names[i], at);
    }
    tables.merge_declarations();
  };
  auto expect_same = [&](const DeclarationTables &got, const DeclarationTables &want) {
    ASSERT_EQ(got.entries().size(), want.entries().size());
    for (size_t i = 0; i < want.entries().size(); ++i) {
      const DeclaredName &g = got.entries()[i];
      const DeclaredName &w = want.entries()[i];
      EXPECT_EQ(g.name, w.name);
      EXPECT_EQ(g.flags, w.flags);
      EXPECT_EQ(g.first_binding, w.first_binding);
      EXPECT_EQ(g.first_read, w.first_read);
      EXPECT_EQ(g.global_declaration, w.global_declaration);
      EXPECT_EQ(g.nonlocal_declaration, w.nonlocal_declaration);
      EXPECT_FALSE(g.symbol.has_value());
    }
    EXPECT_TRUE(std::ranges::equal(got.declared_entries(), want.declared_entries()));
    EXPECT_EQ(got.bound_name_count(), want.bound_name_count());
    for (NameId name : names) {
      const DeclaredName *g = got.find(name);
      const DeclaredName *w = want.find(name);
      ASSERT_EQ(g == nullptr, w == nullptr);
      if (g != nullptr)
        EXPECT_EQ(g - got.entries().data(), w - want.entries().data());
    }
  };
  // (names held before, then names filled after the clear), across both sizes of each.
  const std::pair<size_t, size_t> cases[] = {{3, 5}, {3, 40}, {40, 3}, {150, 20}, {150, 150}};
  // A reused table with a direct index is checked against a new table without one.
  for (bool direct : {false, true})
    for (auto [before, after] : cases) {
      SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after) +
                   (direct ? ", direct index" : ""));
      DeclarationTables reused;
      if (direct)
        reused.keep_direct_index();
      fill(reused, 0, before);
      reused.set_symbol(reused.entries()[0], SymbolId(7));
      reused.clear();
      fill(reused, 200 - after, after);
      DeclarationTables fresh;
      fill(fresh, 200 - after, after);
      expect_same(reused, fresh);
    }
}

// Byte order is the order of std::string_view, bytes taken as unsigned: names that differ in
// their first byte (ASCII or not), share a prefix, or are prefixes of each other.
TEST(InventoryPrepassTest, NamesInByteOrderSortAsTextsDo) {
  SemanticModelBuilder builder;
  const std::string texts[] = {"b",  "a",      "ab",       "\xc3\xa9t\xc3\xa9", "_x", "Z",
                               "aa", "a\x80", "\xc3\xa0", "abc",               "__", "a_"};
  DeclarationTables tables;
  for (const std::string &text : texts)
    tables.add_bound_name(builder.intern_name(text));
  std::vector<std::string> expected(std::begin(texts), std::end(texts));
  std::sort(expected.begin(), expected.end(),
            [](const std::string &a, const std::string &b) { return std::string_view(a) < b; });
  std::vector<std::string> sorted;
  for (const DeclaredName *entry :
       names_in_byte_order(tables, DeclaredName::kBound, builder.model().names))
    sorted.emplace_back(builder.model().name(entry->name));
  EXPECT_EQ(sorted, expected);
}

// A table with a direct index, reused for scope after scope, against a new plain table per
// scope: the same entries in the same order, and every lookup alike (of names entered, of names
// an earlier scope entered at the same position, and of ids past any the index has room for).
TEST(InventoryPrepassTest, ADirectIndexAnswersAsTheHashedOne) {
  std::mt19937 random(20261217);
  constexpr uint32_t kNames = 3000;
  DeclarationTables direct;
  direct.keep_direct_index();
  for (int scope = 0; scope < 60; ++scope) {
    SCOPED_TRACE("scope " + std::to_string(scope));
    DeclarationTables plain;
    // Small scopes over a few ids, large ones over many; some ids repeat within a scope.
    uint32_t span = scope % 3 == 0 ? 12 : (scope % 3 == 1 ? 300 : kNames);
    uint32_t low = static_cast<uint32_t>(random() % (kNames - span + 1));
    int operations = static_cast<int>(random() % (scope % 2 == 0 ? 10 : 400));
    for (int i = 0; i < operations; ++i) {
      NameId name(low + static_cast<uint32_t>(random() % span));
      SourceRange at{uint32_t(i), uint32_t(i + 1)};
      uint32_t operation = static_cast<uint32_t>(random() % 7);
      for (DeclarationTables *tables : {&direct, &plain}) {
        switch (operation) {
        case 0: tables->add_bound_name(name); break;
        case 1: tables->add_parameter(name); break;
        case 2: tables->add_global_declaration(name, at); break;
        case 3: tables->add_nonlocal_declaration(name, at); break;
        case 4: tables->add_first_binding(name, at); break;
        case 5: tables->add_first_read(name, at); break;
        default: tables->add_comprehension_target(name); break;
        }
      }
    }
    direct.merge_declarations();
    plain.merge_declarations();
    ASSERT_EQ(direct.entries().size(), plain.entries().size());
    for (size_t i = 0; i < plain.entries().size(); ++i) {
      EXPECT_EQ(direct.entries()[i].name, plain.entries()[i].name);
      EXPECT_EQ(direct.entries()[i].flags, plain.entries()[i].flags);
      EXPECT_EQ(direct.entries()[i].first_binding, plain.entries()[i].first_binding);
      EXPECT_EQ(direct.entries()[i].first_read, plain.entries()[i].first_read);
      EXPECT_EQ(direct.entries()[i].global_declaration, plain.entries()[i].global_declaration);
      EXPECT_EQ(direct.entries()[i].nonlocal_declaration,
                plain.entries()[i].nonlocal_declaration);
    }
    EXPECT_TRUE(std::ranges::equal(direct.declared_entries(), plain.declared_entries()));
    EXPECT_EQ(direct.bound_name_count(), plain.bound_name_count());
    for (uint32_t id = 0; id < kNames + 600; ++id) {
      const DeclaredName *d = direct.find(NameId(id));
      const DeclaredName *p = plain.find(NameId(id));
      ASSERT_EQ(d == nullptr, p == nullptr) << id;
      if (d != nullptr)
        EXPECT_EQ(d - direct.entries().data(), p - plain.entries().data()) << id;
    }
    direct.clear();
  }
}

TEST(InventoryNamesTest, MangleAndJoin) {
  struct Case {
    const char *name;
    std::optional<std::string_view> mangling_class;
    const char *expected;
  };
  const Case cases[] = {
      {"__token", "Cache", "_Cache__token"},
      {"__init__", "Cache", "__init__"},
      {"__", "Cache", "__"},
      {"___", "Cache", "___"},
      {"_x", "Cache", "_x"},
      {"x", "Cache", "x"},
      {"__a.b", "Cache", "__a.b"},
      {"__token", std::nullopt, "__token"},
      {"__token", "", "__token"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mangle_private_name(c.name, c.mangling_class), c.expected) << c.name;
  EXPECT_EQ(join_qualified_name("pkg.mod", "f"), "pkg.mod::f");
  EXPECT_EQ(join_qualified_name("pkg.mod::f", "g"), "pkg.mod::f.g");
  EXPECT_EQ(join_qualified_name("pkg.mod::f.g", "K"), "pkg.mod::f.g.K");
  // The form that writes into a string reused from one definition to the next.
  std::string joined = "a much longer name left over from the definition before";
  join_qualified_name("pkg.mod::f", "g", joined);
  EXPECT_EQ(joined, "pkg.mod::f.g");
  join_qualified_name("pkg.mod", "K", joined);
  EXPECT_EQ(joined, "pkg.mod::K");
}

// ---------------------------------------------------------------------------------------------
// The declaration checks, through the whole inventory of a snippet.

struct ExpectedDiagnostic {
  const char *code;
  const char *message;
  // The text the range covers and which occurrence of it; null for no range.
  const char *range_text = nullptr;
  int occurrence = 0;
};

struct CheckCase {
  const char *label;
  const char *source;
  std::vector<ExpectedDiagnostic> expected;
};

void expect_diagnostics(const CheckCase &c) {
  SCOPED_TRACE(c.label);
  Inventoried module(c.source);
  ASSERT_EQ(module.diagnostics.size(), c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    const Diagnostic &got = module.diagnostics[i];
    const ExpectedDiagnostic &want = c.expected[i];
    SCOPED_TRACE(want.message);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.severity, Severity::Error);
    EXPECT_EQ(got.message, want.message);
    EXPECT_EQ(got.path, std::optional<std::string>("pkg/mod.py"));
    if (want.range_text == nullptr)
      EXPECT_FALSE(got.range.has_value());
    else
      EXPECT_EQ(got.range, range_of_text(module.source, want.range_text, want.occurrence));
  }
}

TEST(InventoryDeclarationChecksTest, ModuleLevel) {
  const CheckCase cases[] = {
      {"nonlocal at module level",
       "nonlocal x\n",
       {{"TRVX_P1102", "nonlocal declaration for `x` has no enclosing binding"}}},
      {"global at module level after an assignment",
       "x = 1\nglobal x\n",
       {{"TRVX_P1104", "name `x` is assigned before its global or nonlocal declaration", "x", 1}}},
      {"global at module level before its uses", "global x\nx = 1\nprint(x)\n", {}},
      {"reads in comprehension and lambda bodies do not count",
       "[x for y in z]\nlambda: x\nglobal x\n",
       {}},
      // What a target stores into or deletes from is evaluated first, as Python does.
      {"the object of an attribute target counts",
       "x.y = 1\nglobal x\n",
       {{"TRVX_P1103", "name `x` is used before its global or nonlocal declaration", "x", 1}}},
      {"the index of a deleted subscript counts",
       "del d[x]\nglobal x\n",
       {{"TRVX_P1103", "name `x` is used before its global or nonlocal declaration", "x", 1}}},
      {"a lambda default does count",
       "lambda a=x: a\nglobal x\n",
       {{"TRVX_P1103", "name `x` is used before its global or nonlocal declaration", "x", 1}}},
      {"a read in a nested function is not the module's", "def f(): print(x)\nglobal x\n", {}},
  };
  for (const CheckCase &c : cases)
    expect_diagnostics(c);
}

TEST(InventoryDeclarationChecksTest, FunctionBodies) {
  const CheckCase cases[] = {
      {"used then declared global",
       "def f():\n    print(x)\n    global x\n",
       {{"TRVX_P1103", "name `x` is used before its global or nonlocal declaration", "x", 1}}},
      {"a parameter declared global",
       "def f(x):\n    global x\n",
       {{"TRVX_P1101", "parameter `x` conflicts with global or nonlocal declaration"},
        {"TRVX_P1104", "name `x` is assigned before its global or nonlocal declaration", "x", 1}}},
      {"global and nonlocal of one name, nothing binds it around",
       "def f():\n    global x\n    nonlocal x\n",
       {{"TRVX_P1100", "name `x` declared both global and nonlocal", "x"},
        {"TRVX_P1102", "nonlocal declaration for `x` has no enclosing binding"}}},
      {"reported once through three nested blocks",
       "def f():\n    if a:\n        if b:\n            if c:\n"
       "                global x\n                nonlocal x\n",
       {{"TRVX_P1100", "name `x` declared both global and nonlocal", "x"},
        {"TRVX_P1102", "nonlocal declaration for `x` has no enclosing binding"}}},
      {"nonlocal with an enclosing binding",
       "def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n",
       {}},
      {"nonlocal bound by an enclosing parameter",
       "def f(x):\n    def g():\n        nonlocal x\n",
       {}},
      {"nonlocal naming the function itself, bound around it",
       "def f():\n    def g():\n        nonlocal g\n",
       {}},
      {"nonlocal bound only in a class around the method",
       "def f():\n    class C:\n        x = 2\n        def m(self):\n            nonlocal x\n",
       {{"TRVX_P1102", "nonlocal declaration for `x` has no enclosing binding"}}},
      {"nonlocal bound by the function around the class",
       "def f():\n    x = 1\n    class C:\n        def m(self):\n            nonlocal x\n",
       {}},
      {"the function's own binding does not serve its nonlocal",
       "def f():\n    nonlocal x\n    x = 1\n",
       {{"TRVX_P1102", "nonlocal declaration for `x` has no enclosing binding"}}},
      {"nonlocal used before its declaration",
       "def f():\n    x = 1\n    def g():\n        print(x)\n        nonlocal x\n",
       {{"TRVX_P1103", "name `x` is used before its global or nonlocal declaration", "x", 2}}},
      {"a parameter declared nonlocal",
       "def f(x):\n    def g(x):\n        nonlocal x\n",
       {{"TRVX_P1101", "parameter `x` conflicts with global or nonlocal declaration"},
        {"TRVX_P1104", "name `x` is assigned before its global or nonlocal declaration", "x", 2}}},
      {"a parameter declared both ways",
       "def f(x):\n    global x\n    nonlocal x\n",
       {{"TRVX_P1100", "name `x` declared both global and nonlocal", "x", 1},
        {"TRVX_P1101", "parameter `x` conflicts with global or nonlocal declaration"},
        {"TRVX_P1101", "parameter `x` conflicts with global or nonlocal declaration"},
        {"TRVX_P1102", "nonlocal declaration for `x` has no enclosing binding"},
        {"TRVX_P1104", "name `x` is assigned before its global or nonlocal declaration", "x", 1},
        {"TRVX_P1104", "name `x` is assigned before its global or nonlocal declaration", "x", 2}}},
      {"the first of two global statements is compared",
       "def f():\n    x = 1\n    global x\n    global x\n",
       {{"TRVX_P1104", "name `x` is assigned before its global or nonlocal declaration", "x", 1}}},
      {"a binding between two global statements follows the first",
       "def f():\n    global x\n    x = 1\n    global x\n",
       {}},
      {"used and assigned before, in name order per check",
       "def f():\n    q = p\n    p = q\n    global q, p\n",
       {{"TRVX_P1103", "name `p` is used before its global or nonlocal declaration", "p", 2},
        {"TRVX_P1104", "name `p` is assigned before its global or nonlocal declaration", "p", 2},
        {"TRVX_P1103", "name `q` is used before its global or nonlocal declaration", "q", 2},
        {"TRVX_P1104", "name `q` is assigned before its global or nonlocal declaration", "q", 2}}},
      {"checks in order: conflicts, parameters, nonlocal bindings, then uses",
       "def f(p):\n    print(q)\n    global q, z\n    nonlocal z, p, w\n",
       {{"TRVX_P1100", "name `z` declared both global and nonlocal", "z"},
        {"TRVX_P1101", "parameter `p` conflicts with global or nonlocal declaration"},
        {"TRVX_P1102", "nonlocal declaration for `p` has no enclosing binding"},
        {"TRVX_P1102", "nonlocal declaration for `w` has no enclosing binding"},
        {"TRVX_P1102", "nonlocal declaration for `z` has no enclosing binding"},
        {"TRVX_P1103", "name `q` is used before its global or nonlocal declaration", "q", 1},
        {"TRVX_P1104", "name `p` is assigned before its global or nonlocal declaration", "p", 2}}},
      {"class body: mangled names, a name assigned before its declaration",
       "class C:\n    __x = 1\n    global __x\n",
       {{"TRVX_P1104", "name `_C__x` is assigned before its global or nonlocal declaration", "__x",
         1}}},
  };
  for (const CheckCase &c : cases)
    expect_diagnostics(c);
}

TEST(InventoryDeclarationChecksTest, NonlocalNamesFoundAroundGetTheirSymbolThere) {
  Inventoried module("def f():\n    x = 1\n    def g():\n        nonlocal x\n");
  EXPECT_TRUE(module.diagnostics.empty());
  EXPECT_EQ(module.symbols(),
            (Strings{"pkg.mod:f", "pkg.mod::f:g", "pkg.mod::f:x", "pkg.mod::f.g:x"}));
}

// ---------------------------------------------------------------------------------------------
// The verdict every reference and binding takes from the same tables.

TEST(InventoryClassifyTest, VerdictsMirrorTheDiagnostics) {
  struct Case {
    const char *source;
    std::optional<UnresolvedReason> expected;
  };
  const Case cases[] = {
      {"x = 1\n", std::nullopt},
      {"global x\nx = 1\nprint(x)\n", std::nullopt},
      {"print(x)\nglobal x\n", UnresolvedReason::InvalidGlobalDeclaration},
      {"x = 1\nglobal x\n", UnresolvedReason::InvalidGlobalDeclaration},
      {"global x\nnonlocal x\n", UnresolvedReason::ConflictingDeclaration},
      {"nonlocal x\n", std::nullopt}, // missing bindings are the lookup's verdict
      {"print(x)\nnonlocal x\n", UnresolvedReason::InvalidNonlocalDeclaration},
      {"x = 1\nnonlocal x\n", UnresolvedReason::InvalidNonlocalDeclaration},
  };
  for (const Case &c : cases) {
    Prepass p(c.source);
    merge_declaration_tables(p.tables());
    ScopeWalkState state;
    state.declarations = &p.tables();
    EXPECT_EQ(classify_declared_name(state, p.builder().intern_name("x")), c.expected) << c.source;
  }
}

TEST(InventoryClassifyTest, ParametersDeclaredGlobalOrNonlocalAreInvalid) {
  for (const char *source : {"global x\n", "nonlocal x\n"}) {
    Prepass p(source);
    NameId x = p.builder().intern_name("x");
    declare_bound_name(p.tables(), x, SourceRange{500, 501}); // after the declaration
    ScopeWalkState state;
    state.declarations = &p.tables();
    EXPECT_EQ(classify_declared_name(state, x), std::string_view(source).starts_with("global")
                                                    ? UnresolvedReason::InvalidGlobalDeclaration
                                                    : UnresolvedReason::InvalidNonlocalDeclaration);
  }
}

} // namespace
} // namespace tarvex
