// The link from syntax to records against searches by source range: for every node of every
// module of a small project, the link gives the record a search of the model's tables gives.
#include "tarvex_python/inventory/syntax_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "module_fixture.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {
namespace {

using namespace pysyntax;
using testing::ModuleFixture;

// Names read in several contexts (a class body's comprehension, decorators, defaults, type
// parameters), names spelled otherwise than normalised, names of a string annotation,
// redefinitions at one name, nested and conditional definitions, every kind of import alias,
// every kind of target name, handler names, type parameters and every kind of capture (one name
// captured in both arms of an or-pattern).
constexpr std::string_view kMain = R"(import os, os.path as osp
from a import f as g, C
from . import b
import a
from typing import TYPE_CHECKING
if TYPE_CHECKING:
    from collections import OrderedDict

ｘ = 1
print(x, ｘ)

def deco(fn):
    return fn

@deco
def outer(p=os.sep, *args, q: "OrderedDict[str, int]" = None, **kw) -> "C":
    def inner():
        nonlocal p
        p = lambda y=p: y + ｘ
        return [p for _ in args if _ in kw]
    return inner

class K(C, metaclass=type):
    n = 3
    items = [n for n in range(n)]
    table = {k: v for k, v in zip(items, items)}
    def method(self) -> "K":
        return self.n
    if n:
        def method(self):
            return K
    try:
        import json
    except ImportError:
        json = None

def outer(): pass

class Generic[T]:
    def get[U](self, u: U) -> T: ...

type Alias[V] = list[V]
for i in range(3):
    def looped(): return i
with open(__file__) as fh, open(__file__) as (first, *rest):
    count: int
    count = (size := 0)
    count += size
    del fh
try:
    pass
except (KeyError, ValueError) as err:
    print(err)
match count:
    case [head, *tail] | (head, *tail):
        pass
    case {"k": K(n=inner) as whole, **others}:
        pass
    case _:
        pass
)";

const ModelIndex &loaded_index(ModuleFixture &fixture) {
  fixture.load({{"main.py", kMain},
                {"a.py", "def f():\n    return C()\nclass C:\n    pass\n"},
                {"b.py", "from main import *\nx: int = f'{len(__name__)}'\ndel x\n"}});
  return *fixture.index;
}

// Every binding of the module at the name range, ascending: what a search of the model's
// bindings finds.
std::vector<BindingId> bindings_at(const SemanticModel &model, ModuleId module,
                                   SourceRange name_range) {
  std::vector<BindingId> found;
  for (const Binding &binding : model.bindings)
    if (model.symbols[binding.symbol].module == module && binding.name_range == name_range)
      found.push_back(binding.id);
  return found;
}

// The first binding of the module at the name range of one of the kinds (any kind when none are
// given): what a search of the model's bindings finds.
std::optional<BindingId> first_binding_at(const SemanticModel &model, ModuleId module,
                                          SourceRange name_range,
                                          std::initializer_list<BindingKind> kinds = {}) {
  for (const Binding &binding : model.bindings)
    if (model.symbols[binding.symbol].module == module && binding.name_range == name_range &&
        (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), binding.kind) != kinds.end()))
      return binding.id;
  return std::nullopt;
}

struct ModuleNodes {
  std::vector<const Name *> names;
  std::vector<const Stmt *> definitions; // function and class statements
  std::vector<std::pair<const Alias *, BindingKind>> aliases;
  std::vector<const Node *> scope_openers;
  // The bound names that are no nodes: handlers', type parameters' and captures'.
  std::vector<std::pair<const Identifier *, BindingKind>> identifiers;
};

ModuleNodes nodes_of(const LoadedModule &module) {
  ModuleNodes nodes;
  pysyntax::walk(module.parsed.statements(), [&](const Node *node) {
    if (const auto *name = node->as<Name>())
      nodes.names.push_back(name);
    if (node->is<FunctionDef>() || node->is<ClassDef>())
      nodes.definitions.push_back(static_cast<const Stmt *>(node));
    if (node->is<FunctionDef>() || node->is<ClassDef>() || node->is<Lambda>() ||
        node->is<ListComp>() || node->is<SetComp>() || node->is<DictComp>() ||
        node->is<GeneratorExp>() || node->is<TypeAlias>())
      nodes.scope_openers.push_back(node);
    if (const auto *import = node->as<Import>())
      for (const Alias &alias : import->names)
        nodes.aliases.emplace_back(&alias, BindingKind::Import);
    if (const auto *import = node->as<ImportFrom>())
      for (const Alias &alias : import->names)
        nodes.aliases.emplace_back(&alias, BindingKind::ImportFrom);
    auto bound = [&](const Identifier &name, BindingKind kind) {
      if (name.present())
        nodes.identifiers.emplace_back(&name, kind);
    };
    auto parameters = [&](Span<TypeParam> parameters) {
      for (const TypeParam &parameter : parameters)
        bound(parameter.name, BindingKind::TypeParameter);
    };
    if (const auto *attempt = node->as<Try>())
      for (const ExceptHandler &handler : attempt->handlers)
        bound(handler.name, BindingKind::ExceptTarget);
    if (const auto *function = node->as<FunctionDef>())
      parameters(function->type_params);
    if (const auto *class_def = node->as<ClassDef>())
      parameters(class_def->type_params);
    if (const auto *alias = node->as<TypeAlias>())
      parameters(alias->type_params);
    if (const auto *capture = node->as<MatchAs>())
      bound(capture->name, BindingKind::MatchCapture);
    if (const auto *star = node->as<MatchStar>())
      bound(star->name, BindingKind::MatchCapture);
    if (const auto *mapping = node->as<MatchMapping>())
      bound(mapping->rest, BindingKind::MatchCapture);
    return true;
  });
  return nodes;
}

TEST(SyntaxLinks, GiveWhatTheSearchesBySourceRangeGive) {
  ModuleFixture fixture;
  const ModelIndex &index = loaded_index(fixture);
  const SemanticModel &model = index.model();
  size_t linked_names = 0, linked_definitions = 0, linked_aliases = 0, linked_targets = 0,
         linked_identifiers = 0;
  for (const LoadedModule &module : fixture.loaded->modules) {
    SCOPED_TRACE(module.name);
    ModuleId id(module.module_id);
    ModuleNodes nodes = nodes_of(module);
    std::string_view source = module.source.text();

    // A name's reference: of the module's references at its span with its spelling as written,
    // the last made.
    for (const Name *name : nodes.names) {
      SourceRange range = range_of(name->range);
      const Reference *searched = nullptr;
      for (const Reference &reference : model.references)
        if (reference.module == id && reference.span == range &&
            model.name(reference.source_spelling) ==
                source.substr(range.start, range.end - range.start))
          searched = &reference;
      const Reference *linked = index.name_reference(id, *name);
      EXPECT_EQ(linked, searched) << range.start;
      if (linked != nullptr) {
        ++linked_names;
        EXPECT_EQ(linked->module, id);
      }
      // Every reference the node has lies at its span, the one found being the last.
      std::vector<ReferenceId> all;
      module.links.for_each_name_reference(*name, [&](ReferenceId r) { all.push_back(r); });
      EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
      for (ReferenceId reference : all)
        EXPECT_EQ(model.references[reference].span, range);
      EXPECT_EQ(all.empty() ? nullptr : &model.references[all.back()], linked);

      // A target name's binding: the first at its span; a name only read binds nothing.
      std::optional<BindingId> bound = module.links.name_binding(*name);
      if (name->ctx == ExprContext::Load) {
        EXPECT_FALSE(bound) << range.start;
        continue;
      }
      EXPECT_EQ(bound, first_binding_at(model, id, range)) << range.start;
      EXPECT_EQ(index.name_binding(id, *name), bound);
      std::vector<BindingId> every;
      module.links.for_each_name_binding(*name, [&](BindingId b) { every.push_back(b); });
      EXPECT_EQ(every, bindings_at(model, id, range)) << range.start;
      if (bound) {
        ++linked_targets;
        EXPECT_FALSE(model.bindings[*bound].definition);
      }
    }

    // A statement's definition: the first binding of its kind at its name, and back.
    for (const Stmt *statement : nodes.definitions) {
      const auto *function = statement->as<FunctionDef>();
      Identifier name = function ? function->name : statement->as<ClassDef>()->name;
      BindingKind kind = function ? BindingKind::FunctionDefinition : BindingKind::ClassDefinition;
      std::optional<BindingId> binding = first_binding_at(model, id, range_of(name.range), {kind});
      std::optional<DefinitionId> searched =
          binding ? index.binding_definition(*binding) : std::nullopt;
      std::optional<DefinitionId> linked = index.statement_definition(id, *statement);
      EXPECT_EQ(linked, searched) << name.range.start;
      ASSERT_TRUE(linked);
      ++linked_definitions;
      const Definition &definition = model.definitions[*linked];
      EXPECT_EQ(index.definition_statement(definition), statement);
      // The contexts the statement opens: its body's, and its annotation scope's first when it
      // has one.
      std::vector<ContextId> opened;
      module.links.for_each_scope_context(*statement,
                                          [&](ContextId context) { opened.push_back(context); });
      ASSERT_FALSE(opened.empty());
      EXPECT_EQ(opened.back(), definition.context());
      for (size_t i = 0; i + 1 < opened.size(); ++i)
        EXPECT_EQ(model.contexts[opened[i]].kind, ContextKind::Annotation);
    }

    // An alias's binding: the first of its import kind at the bound name.
    for (auto [alias, kind] : nodes.aliases) {
      std::optional<BindingId> linked = index.alias_binding(id, *alias);
      if (module.parsed.name(alias->name.id) == "*") {
        EXPECT_FALSE(linked);
        continue;
      }
      SourceRange bound =
          range_of(alias->asname.present() ? alias->asname.range : alias->name.range);
      std::optional<BindingId> searched = first_binding_at(model, id, bound, {kind});
      ASSERT_TRUE(searched);
      EXPECT_EQ(linked, searched);
      ++linked_aliases;
    }

    // A handler's, type parameter's or capture's name: every binding at it, all of its kind;
    // asked backwards too.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1)
        std::reverse(nodes.identifiers.begin(), nodes.identifiers.end());
      for (auto [name, kind] : nodes.identifiers) {
        SourceRange range = range_of(name->range);
        std::vector<BindingId> linked;
        module.links.for_each_identifier_binding(*name, [&](BindingId b) { linked.push_back(b); });
        EXPECT_EQ(linked, bindings_at(model, id, range)) << range.start;
        ASSERT_EQ(linked.size(), 1u) << range.start;
        EXPECT_EQ(model.bindings[linked[0]].kind, kind);
        linked_identifiers += pass == 0;
      }
    }

    // The contexts a lambda or comprehension opens: the one scope of its kind at its range.
    for (const Node *opener : nodes.scope_openers) {
      if (opener->is<FunctionDef>() || opener->is<ClassDef>() || opener->is<TypeAlias>())
        continue;
      SourceRange range = opener->is<Lambda>()
                              ? lambda_scope_range(*opener->as<Lambda>())
                              : comprehension_scope_range(*static_cast<const Expr *>(opener));
      ScopeKind kind = opener->is<Lambda>() ? ScopeKind::Lambda : ScopeKind::Comprehension;
      std::vector<ContextId> searched, linked;
      for (const Scope &scope : model.scopes)
        if (scope.module == id && scope.kind == kind && scope.range == range)
          searched.push_back(scope.context());
      module.links.for_each_scope_context(*opener,
                                          [&](ContextId context) { linked.push_back(context); });
      EXPECT_EQ(linked, searched);
      EXPECT_EQ(linked.size(), 1u);
    }
  }
  // The project holds each kind of link, in every module.
  EXPECT_GT(linked_names, 30u);
  EXPECT_EQ(linked_definitions, 12u);
  EXPECT_EQ(linked_aliases, 9u);
  // Targets of main: ｘ, p, n, items, table, json, i, Alias, fh, first, rest, count (three
  // times), size, the del of fh and the comprehension targets _, n, k, v; of b: x and its del.
  EXPECT_EQ(linked_targets, 22u);
  // err; T, U, V; head and tail twice, inner, whole, others.
  EXPECT_EQ(linked_identifiers, 11u);
}

// Links made in any order, asked in any order, once the module's records are placed among the
// project's: each node gives exactly its own bindings, ascending, moved by the bindings' base.
TEST(SyntaxLinks, GiveEachBoundNamesOwnBindingsInAnyOrder) {
  std::vector<Name> names(40);
  std::vector<Identifier> identifiers(40);
  struct Case {
    const char *order;
    uint32_t (*node_of)(uint32_t binding); // which node the binding is made at
  };
  for (const Case &c : {Case{"in node order", [](uint32_t b) { return b / 5; }},
                        Case{"scattered", [](uint32_t b) { return (b * 37) % 23; }}}) {
    SyntaxLinks links;
    std::vector<std::vector<uint32_t>> expected(names.size());
    for (uint32_t binding = 0; binding < 150; ++binding) {
      uint32_t node = c.node_of(binding);
      links.link_name_binding(names[node], BindingId(binding));
      links.link_identifier_binding(identifiers[node], BindingId(binding));
      expected[node].push_back(1000 + binding);
    }
    links.finish({}, 0);
    links.place({.bindings = 1000});
    for (bool backwards : {false, true})
      for (uint32_t i = 0; i < names.size(); ++i) {
        uint32_t node = backwards ? uint32_t(names.size()) - 1 - i : i;
        std::vector<uint32_t> by_name, by_identifier;
        links.for_each_name_binding(names[node], [&](BindingId b) { by_name.push_back(b.value); });
        links.for_each_identifier_binding(identifiers[node],
                                          [&](BindingId b) { by_identifier.push_back(b.value); });
        EXPECT_EQ(by_name, expected[node]) << c.order << " " << node;
        EXPECT_EQ(by_identifier, expected[node]) << c.order << " " << node;
        std::optional<BindingId> first = links.name_binding(names[node]);
        EXPECT_EQ(first ? std::optional(first->value) : std::nullopt,
                  expected[node].empty() ? std::nullopt : std::optional(expected[node][0]));
      }
  }
}

// The references of the names, listed in any order (as made, with ascending ids): each node gives
// exactly its own, ascending, moved by the references' base, and its place is dense and ordered
// as the nodes are. The inventory lists most names in node order with a few read late.
TEST(SyntaxLinks, GiveEachNameItsOwnReferencesInAnyOrder) {
  std::vector<Name> names(60);
  struct Case {
    const char *order;
    uint32_t (*node_of)(uint32_t reference); // which node the reference is read at
  };
  const Case cases[] = {
      {"in node order", [](uint32_t r) { return r / 3; }},
      {"a few read late", [](uint32_t r) { return r % 10 == 9 ? r / 20 : r / 3; }},
      {"late after the last", [](uint32_t r) { return r == 0 ? 59u : r / 3; }},
      {"descending", [](uint32_t r) { return 59 - r / 3; }},
      {"scattered", [](uint32_t r) { return (r * 37) % 59; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    SyntaxLinks links;
    NameReferences listed;
    std::vector<std::vector<uint32_t>> expected(names.size());
    for (uint32_t reference = 0; reference < 170; ++reference) {
      uint32_t node = c.node_of(reference);
      listed.push_back({&names[node], ContextId(0), ReferenceId(reference)});
      expected[node].push_back(500 + reference);
    }
    links.finish(listed, 0);
    links.place({.references = 500});
    std::optional<uint32_t> last_place;
    size_t read_nodes = 0;
    for (uint32_t node = 0; node < names.size(); ++node) {
      std::vector<uint32_t> got;
      links.for_each_name_reference(names[node], [&](ReferenceId r) { got.push_back(r.value); });
      EXPECT_EQ(got, expected[node]) << node;
      std::optional<ReferenceId> last = links.name_reference(names[node]);
      EXPECT_EQ(last ? std::optional(last->value) : std::nullopt,
                got.empty() ? std::nullopt : std::optional(got.back()))
          << node;
      std::optional<uint32_t> place = links.name_place(names[node]);
      EXPECT_EQ(place.has_value(), !got.empty()) << node;
      if (!place)
        continue;
      ++read_nodes;
      EXPECT_EQ(links.name_reference_at(*place).value, got.back()) << node;
      EXPECT_TRUE(!last_place || *last_place < *place) << node;
      last_place = place;
    }
    EXPECT_EQ(links.name_count(), listed.size());
    EXPECT_GT(read_nodes, 0u);
  }
}

// Two statements with one name range cannot stand in one file, but a name read in several
// contexts has one reference in each, and a node of another module or tree finds nothing.
TEST(SyntaxLinks, TellApartWhatTheRangesCannot) {
  ModuleFixture fixture;
  const ModelIndex &index = loaded_index(fixture);
  const LoadedModule &main = fixture.module("main");
  const LoadedModule &a = fixture.module("a");
  ModuleNodes nodes = nodes_of(main);
  size_t read_twice = 0;
  for (const Name *name : nodes.names) {
    std::vector<ReferenceId> all;
    main.links.for_each_name_reference(*name, [&](ReferenceId r) { all.push_back(r); });
    if (all.size() < 2)
      continue;
    ++read_twice;
    // One reference in each context.
    std::vector<ContextId> contexts;
    for (ReferenceId reference : all)
      contexts.push_back(index.model().references[reference].source_context());
    std::sort(contexts.begin(), contexts.end());
    EXPECT_EQ(std::adjacent_find(contexts.begin(), contexts.end()), contexts.end());
  }
  // `range(n)` in the class body is read in the class body, not in the comprehension.
  EXPECT_EQ(read_twice, 0u);
  // A node asked of the wrong module gives nothing.
  for (const Stmt *statement : nodes.definitions)
    EXPECT_EQ(index.statement_definition(ModuleId(a.module_id), *statement), std::nullopt);
  for (const Name *name : nodes.names)
    EXPECT_EQ(index.name_reference(ModuleId(a.module_id), *name), nullptr);
  // Redefinitions at different statements stay apart: both `outer` and both `method`.
  std::vector<DefinitionId> outers;
  for (const Stmt *statement : nodes.definitions)
    if (const auto *function = statement->as<FunctionDef>();
        function != nullptr && main.parsed.name(function->name.id) == "outer")
      outers.push_back(*index.statement_definition(ModuleId(main.module_id), *statement));
  ASSERT_EQ(outers.size(), 2u);
  EXPECT_NE(outers[0], outers[1]);
}

} // namespace
} // namespace tarvex
