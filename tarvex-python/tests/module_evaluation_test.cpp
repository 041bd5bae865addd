#include "tarvex_python/modules/module_evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace tarvex {
namespace {

using testing::ModuleFixture;
using U = ModuleUncertainty;
using Files = std::vector<std::pair<std::string_view, std::string_view>>;

// A fixture project with its evaluation run to the fixpoint.
struct Evaluated {
  ModuleFixture fixture;
  std::optional<ModuleLookup> lookup;
  std::optional<ModuleEvaluation> evaluation;
  uint32_t rounds = 0;

  explicit Evaluated(const Files &files, Mode mode = Mode::Auto,
                     uint32_t round_limit = kModuleEvaluationRoundLimit) {
    for (const auto &[path, text] : files)
      fixture.dir.write(path, text);
    fixture.load({});
    lookup.emplace(*fixture.providers);
    ModuleEvaluationBuilder builder(*fixture.loaded, *fixture.index, *lookup, mode, fixture.facts(),
                                    /*workers=*/4);
    builder.seed();
    rounds = builder.resolve_references(round_limit);
    evaluation.emplace(std::move(builder).finish());
    expect_same_as_every_fact_every_round(mode, round_limit);
  }

  // Re-running only the facts whose inputs changed, with the reads resolved ahead on workers,
  // must leave exactly the tables that running every fact in every round on one thread leaves,
  // lists in their order included.
  void expect_same_as_every_fact_every_round(Mode mode, uint32_t round_limit) {
    ModuleLookup reference_lookup(*fixture.providers);
    ModuleEvaluationBuilder builder(*fixture.loaded, *fixture.index, reference_lookup, mode,
                                    fixture.facts(), /*workers=*/0);
    builder.rerun_every_fact(true);
    builder.seed();
    EXPECT_EQ(builder.resolve_references(round_limit), rounds);
    expect_same_tables(std::move(builder).finish());
  }

  // The other evaluation left the same tables as this one, lists in their order included.
  void expect_same_tables(const ModuleEvaluation &reference) const {
    EXPECT_EQ(reference.namespaces(), evaluation->namespaces());
    EXPECT_EQ(reference.uncertainty_sets(), evaluation->uncertainty_sets());
    EXPECT_EQ(reference.export_surface(), evaluation->export_surface());
    EXPECT_EQ(reference.referenced_definitions(), evaluation->referenced_definitions());
    EXPECT_EQ(reference.unbounded_import_modules(), evaluation->unbounded_import_modules());
    // The taken names too, found beside the rounds on workers or after them on one thread:
    // every name an import binds is asked about.
    const SemanticModel &model = fixture.index->model();
    for (const Binding &binding : model.bindings) {
      if (binding.kind != BindingKind::Import && binding.kind != BindingKind::ImportFrom)
        continue;
      const Symbol &bound = model.symbol_of(binding);
      std::string_view name = model.name(bound.name);
      EXPECT_EQ(reference.name_taken_from(bound.module, name),
                evaluation->name_taken_from(bound.module, name))
          << name;
    }
    for (uint32_t b = 0; b < fixture.index->model().bindings.size(); ++b) {
      const ModuleValue *expected = reference.binding_value(BindingId(b));
      const ModuleValue *found = evaluation->binding_value(BindingId(b));
      ASSERT_EQ(expected == nullptr, found == nullptr) << "binding " << b;
      if (expected != nullptr) {
        EXPECT_EQ(*expected, *found) << "binding " << b;
      }
    }
  }

  // What the value denotes, as "module" for modules, "module::qualified.name" for definitions
  // and "<external>" for the external flag, sorted.
  std::set<std::string> denoted(const ModuleValue &value) const {
    std::set<std::string> names;
    for (ModuleId module : value.modules)
      names.insert(evaluation->is_namespace_package(module)
                       ? "<namespace " + std::string(*evaluation->namespace_package_name(module)) +
                             ">"
                       : std::string(*fixture.index->module_name(module)));
    for (DefinitionId id : value.definitions) {
      const Definition &definition = *fixture.index->definition(id);
      names.insert(std::string(definition.qualified_name));
    }
    if (value.external)
      names.insert("<external>");
    return names;
  }

  ModuleValue member(std::string_view module, std::string_view name) const {
    return evaluation->lookup_module_member_value(fixture.id(module), name);
  }
  std::set<std::string> member_denotes(std::string_view module, std::string_view name) const {
    return denoted(member(module, name));
  }
  std::set<U> codes(std::string_view module) const {
    auto it = evaluation->uncertainty_sets().find(fixture.id(module));
    return it == evaluation->uncertainty_sets().end() ? std::set<U>{} : it->second;
  }
};

std::set<U> codes_of(const ModuleValue &value) {
  std::vector<U> codes = value.uncertainties();
  return {codes.begin(), codes.end()};
}

// A value's id list keeps two ids in place and the rest on the heap: inserts on both sides of
// that line, copies and moves out of either form must keep what a vector keeps.
TEST(ValueIdsTest, KeepsWhatASortedVectorKeepsInPlaceAndOnTheHeap) {
  ValueIds<ModuleId> ids;
  std::vector<ModuleId> expected;
  auto same = [](const ValueIds<ModuleId> &list, const std::vector<ModuleId> &vector) {
    return std::vector<ModuleId>(list.begin(), list.end()) == vector;
  };
  for (uint32_t id : {5u, 1u, 9u, 3u, 7u, 0u, 8u, 2u, 6u, 4u}) {
    ModuleId module(id);
    ids.insert(std::lower_bound(ids.begin(), ids.end(), module), module);
    expected.insert(std::lower_bound(expected.begin(), expected.end(), module), module);
    ASSERT_TRUE(same(ids, expected)) << id;
    ValueIds<ModuleId> copy = ids, moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved, ids);
    ValueIds<ModuleId> assigned{ModuleId(42)};
    assigned = moved;
    EXPECT_TRUE(same(assigned, expected));
    assigned = ValueIds<ModuleId>{ModuleId(1)};
    EXPECT_TRUE(same(assigned, {ModuleId(1)}));
  }
  ids.clear();
  ids.push_back(ModuleId(3));
  EXPECT_TRUE(same(ids, {ModuleId(3)}));
}

// ---- what module-level names denote -----------------------------------------------------------

struct ValueCase {
  std::string_view name;
  Files files;
  std::string_view module, member;
  std::set<std::string> denotes;
};

class ModuleValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ModuleValueTest, NameDenotes) {
  const ValueCase &c = GetParam();
  Evaluated project(c.files);
  EXPECT_EQ(project.member_denotes(c.module, c.member), c.denotes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleValueTest,
    ::testing::Values(
        ValueCase{"RelativeImportOneLevel",
                  {{"pkg/__init__.py", ""},
                   {"pkg/core.py", "def run(): pass\n"},
                   {"pkg/app.py", "from .core import run\nr = run\n"}},
                  "pkg.app",
                  "r",
                  {"pkg.core::run"}},
        ValueCase{"RelativeImportTwoLevels",
                  {{"pkg/__init__.py", ""},
                   {"pkg/core.py", "def run(): pass\n"},
                   {"pkg/sub/__init__.py", ""},
                   {"pkg/sub/deep.py", "from ..core import run\n"}},
                  "pkg.sub.deep",
                  "run",
                  {"pkg.core::run"}},
        ValueCase{"RelativeImportOfThePackageItself",
                  {{"pkg/__init__.py", "from . import sub\n"}, {"pkg/sub.py", "def f(): pass\n"}},
                  "pkg",
                  "sub",
                  {"pkg.sub"}},
        ValueCase{"ImportAsAlias",
                  {{"a/__init__.py", ""},
                   {"a/b.py", "def f(): pass\n"},
                   {"main.py", "import a.b as c\nr = c.f\n"}},
                  "main",
                  "r",
                  {"a.b::f"}},
        // Every link of `import a.b.c` is set, so the whole chain can be followed.
        ValueCase{"DottedImportBindsEveryLink",
                  {{"a/__init__.py", ""},
                   {"a/b/__init__.py", ""},
                   {"a/b/c.py", "def f(): pass\n"},
                   {"main.py", "import a.b.c\nr = a.b.c.f\n"}},
                  "main",
                  "r",
                  {"a.b.c::f"}},
        // A chain bound from a prefix an earlier import bound, on either side of it; and the
        // nested packages of a tree each importing its own module.
        ValueCase{"DottedImportBelowABoundChain",
                  {{"a/__init__.py", ""},
                   {"a/b/__init__.py", ""},
                   {"a/b/c/__init__.py", ""},
                   {"a/b/c/d.py", ""},
                   {"a/b/x.py", "def f(): pass\n"},
                   {"main.py", "import a.b.c.d\nimport a.b.x\nr = a.b.x.f\n"}},
                  "main",
                  "r",
                  {"a.b.x::f"}},
        ValueCase{"DottedImportAboveABoundChain",
                  {{"a/__init__.py", ""},
                   {"a/b/__init__.py", ""},
                   {"a/b/c/__init__.py", ""},
                   {"a/b/c/d.py", "def f(): pass\n"},
                   {"main.py", "import a.b\nimport a.b.c.d\nr = a.b.c.d.f\n"}},
                  "main",
                  "r",
                  {"a.b.c.d::f"}},
        ValueCase{"NestedPackagesEachImportingTheirModule",
                  {{"p/__init__.py", "from . import m\n"},
                   {"p/m.py", "def f0(): pass\n"},
                   {"p/p/__init__.py", "from . import m\n"},
                   {"p/p/m.py", "def f1(): pass\n"},
                   {"p/p/p/__init__.py", "from . import m\n"},
                   {"p/p/p/m.py", "def f2(): pass\n"},
                   {"main.py", "import p.p.p.m\nr = p.p.p.m.f2 or p.p.m.f1 or p.m.f0\n"}},
                  "main",
                  "r",
                  {"p.m::f0", "p.p.m::f1", "p.p.p.m::f2"}},
        ValueCase{"ConditionalExpressionIsBothBranches",
                  {{"m.py", "def _fast(): pass\ndef _slow(): pass\n"
                            "impl = _fast if C else _slow\n"}},
                  "m",
                  "impl",
                  {"m::_fast", "m::_slow"}},
        ValueCase{"OrIsBothOperands",
                  {{"m.py", "def _default(): pass\ndef key(): pass\nfn = key or _default\n"}},
                  "m",
                  "fn",
                  {"m::_default", "m::key"}},
        ValueCase{"AttributeOfAConditionalModule",
                  {{"x.py", "def f(): pass\n"},
                   {"y.py", "def f(): pass\n"},
                   {"m.py", "import x, y\nr = (x if C else y).f\n"}},
                  "m",
                  "r",
                  {"x::f", "y::f"}},
        // A name read with no binding comes from what the module star-imports.
        ValueCase{
            "StarImportedNameWithoutAll",
            {{"util.py", "def helper(): pass\n"}, {"main.py", "from util import *\nh = helper\n"}},
            "main",
            "h",
            {"util::helper"}},
        ValueCase{"StarImportedPrivateNameListedInAll",
                  {{"util.py", "__all__ = ['_helper']\ndef _helper(): pass\n"},
                   {"main.py", "from util import *\nh = _helper\n"}},
                  "main",
                  "h",
                  {"util::_helper"}},
        ValueCase{"StarImportLeavesUnlistedNames",
                  {{"util.py", "__all__ = ['a']\ndef a(): pass\ndef b(): pass\n"},
                   {"main.py", "from util import *\nh = b\n"}},
                  "main",
                  "h",
                  {}},
        // The member is bound in the provider only by a fact met later in the round.
        ValueCase{"MemberBoundByALaterFact",
                  {{"a.py", "from z import g\n"},
                   {"z.py", "from zz import f as g\n"},
                   {"zz.py", "def f(): pass\n"}},
                  "a",
                  "g",
                  {"zz::f"}},
        ValueCase{
            "SubmoduleWhenTheProviderBindsNoSuchName",
            {{"pkg/__init__.py", ""}, {"pkg/mod.py", ""}, {"main.py", "from pkg import mod\n"}},
            "main",
            "mod",
            {"pkg.mod"}},
        ValueCase{"ImportModuleWithALiteralName",
                  {{"pkg/__init__.py", ""},
                   {"pkg/mod.py", "def f(): pass\n"},
                   {"main.py", "import importlib\nm = importlib.import_module('pkg.mod')\n"
                               "r = m.f\n"}},
                  "main",
                  "r",
                  {"pkg.mod::f"}},
        ValueCase{"ImportModuleBindsTheSubmodule",
                  {{"pkg/__init__.py", ""},
                   {"pkg/mod.py", "def f(): pass\n"},
                   {"main.py", "from importlib import import_module\nimport pkg\n"
                               "import_module('pkg.mod')\nr = pkg.mod.f\n"}},
                  "main",
                  "r",
                  {"pkg.mod::f"}},
        // The import function reaches c_main only through star imports, after the import
        // calls of round 1; in round 2 the call's submodule binding is the only news, and it
        // must keep the loop going so that r sees pkg.mod.
        ValueCase{"ImportCallLearnedInALaterRoundKeepsTheLoopGoing",
                  {{"pkg/__init__.py", ""},
                   {"pkg/mod.py", "def f(): pass\n"},
                   {"a_base.py", "from importlib import import_module\n"},
                   {"b_mid.py", "from a_base import *\n"},
                   {"c_main.py", "from b_mid import *\nimport pkg\nr = pkg.mod.f\n"
                                 "import_module('pkg.mod')\n"}},
                  "c_main",
                  "r",
                  {"pkg.mod::f"}},
        // A plain-name callee read through two bindings, a definition's and the import
        // function's: the call imports whichever the name holds.
        ValueCase{"ImportCallThroughANameOfTwoBindings",
                  {{"pkg/__init__.py", ""},
                   {"pkg/mod.py", "def f(): pass\n"},
                   {"main.py", "import sys\nimport pkg\nif sys.argv:\n"
                               "    from importlib import import_module as load\n"
                               "else:\n    def load(name): pass\n"
                               "load('pkg.mod')\nr = pkg.mod.f\n"}},
                  "main",
                  "r",
                  {"pkg.mod::f"}},
        // Bindings carry the normalised spelling; the read is written in fullwidth letters.
        ValueCase{"FullwidthReadOfAnAsciiBinding",
                  {{"m.py", "def g(): pass\n\uff58 = g\nr = \uff58\n"}},
                  "m",
                  "r",
                  {"m::g"}},
        // A parameter of that name hides the builtin, though it can hold no value.
        ValueCase{"ParameterNamedDunderImportImportsNothing",
                  {{"a/__init__.py", ""},
                   {"a/b.py", ""},
                   {"main.py", "def f(__import__):\n    __import__('a.b', fromlist=['x'])\n"}},
                  "a",
                  "b",
                  {}},
        ValueCase{"DunderImportGivesTheTopPackage",
                  {{"a/__init__.py", ""}, {"a/b.py", ""}, {"main.py", "m = __import__('a.b')\n"}},
                  "main",
                  "m",
                  {"a"}},
        ValueCase{"DunderImportWithFromlistGivesTheModule",
                  {{"a/__init__.py", ""},
                   {"a/b.py", ""},
                   {"main.py", "m = __import__('a.b', fromlist=['x'])\n"}},
                  "main",
                  "m",
                  {"a.b"}},
        ValueCase{"ImportErrorFallbackIsBothModules",
                  {{"slow.py", ""},
                   {"m.py", "try:\n    import fast as impl\nexcept ImportError:\n"
                            "    import slow as impl\nr = impl\n"}},
                  "m",
                  "r",
                  {"<external>", "slow"}},
        ValueCase{
            "LiteralGetattrIsTheAttribute",
            {{"util.py", "def f(): pass\n"}, {"m.py", "import util\nr = getattr(util, 'f')\n"}},
            "m",
            "r",
            {"util::f"}},
        ValueCase{"LiteralGetattrWithADefaultIsEither",
                  {{"util.py", "def f(): pass\n"},
                   {"m.py", "import util\ndef _g(): pass\n"
                            "r = getattr(getattr(util, 'f', _g), 'y', util)\n"}},
                  "m",
                  "r",
                  {"util"}},
        ValueCase{"GetattrTheProjectDefinesIsACall",
                  {{"util.py", "def f(): pass\n"},
                   {"m.py", "import util\ndef getattr(o, n): pass\nr = getattr(util, 'f')\n"}},
                  "m",
                  "r",
                  {}},
        ValueCase{"SubmoduleOfANamespacePackage",
                  {{"ns/mod.py", "def f(): pass\n"}, {"main.py", "import ns.mod\nr = ns.mod.f\n"}},
                  "main",
                  "r",
                  {"ns.mod::f"}},
        ValueCase{"SubmoduleOfANestedNamespacePackage",
                  {{"pkg/__init__.py", ""},
                   {"pkg/ns/deep/tool.py", "def h(): pass\n"},
                   {"main.py", "import pkg.ns.deep.tool\nr = pkg.ns.deep.tool.h\n"}},
                  "main",
                  "r",
                  {"pkg.ns.deep.tool::h"}},
        ValueCase{"TypeCheckingImport",
                  {{"b.py", "class B: pass\n"},
                   {"a.py", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n"
                            "    from b import B\n"}},
                  "a",
                  "B",
                  {"b::B"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- uncertainties -----------------------------------------------------------------------------

struct CodesCase {
  std::string_view name;
  Files files;
  std::string_view module;
  std::set<U> codes;
};

class ModuleCodesTest : public ::testing::TestWithParam<CodesCase> {};

TEST_P(ModuleCodesTest, ModuleDoubts) {
  const CodesCase &c = GetParam();
  Evaluated project(c.files);
  EXPECT_EQ(project.codes(c.module), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleCodesTest,
    ::testing::Values(
        CodesCase{"RelativeImportAboveTheTopPackage",
                  {{"m.py", "from .. import x\n"}},
                  "m",
                  {U::ImportResolution}},
        CodesCase{"ImportModuleWithAVariable",
                  {{"m.py", "import importlib\nimportlib.import_module(name)\n"}},
                  "m",
                  {U::DynamicImport, U::ExternalImport}},
        // Hostile names are not found and probe nothing outside the roots.
        CodesCase{"ImportModuleOfAPath",
                  {{"m.py", "import importlib\nx = importlib.import_module('../../etc/passwd')\n"
                            "y = importlib.import_module('pkg.')\nz = x.a\n"}},
                  "m",
                  {U::ExternalImport}},
        // The provider binds the name to a value the evaluation cannot know: still a member.
        CodesCase{"UnknowableMemberIsNoExternalSubmodule",
                  {{"pkg/__init__.py", "DEBUG = False\napp = Flask()\n"},
                   {"main.py", "from pkg import DEBUG, app\n"}},
                  "main",
                  {}},
        CodesCase{"FromImportOfAnOutsideModule",
                  {{"m.py", "from requests import get\n"}},
                  "m",
                  {U::ExternalImport}},
        // Compiler directives and annotation helpers never look project code up.
        CodesCase{"AnnotationHelperModules",
                  {{"m.py", "from __future__ import annotations\nfrom typing import Any\n"
                            "import typing\nimport typing_extensions as te\n"
                            "from collections.abc import Mapping\nimport collections.abc as cabc\n"
                            "x = typing.cast\ny = te.Self\nz = cabc.Callable.mro\n"}},
                  "m",
                  {}},
        CodesCase{"AnnotationHelpersBesideAnOutsideModule",
                  {{"m.py", "from typing import Any\nimport yaml\nx = yaml.abc\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"StarImportOfAnOutsideModule",
                  {{"m.py", "from os import *\n"}},
                  "m",
                  {U::ImportResolution}},
        CodesCase{"TwoModuleCycle",
                  {{"a.py", "import b\n"}, {"b.py", "import a\n"}},
                  "b",
                  {U::PartialInitialization}},
        CodesCase{"ThreeModuleCycle",
                  {{"a.py", "import b\n"}, {"b.py", "import c\n"}, {"c.py", "from a import *\n"}},
                  "c",
                  {U::PartialInitialization}},
        CodesCase{"ModuleGetattrHook",
                  {{"m.py", "def __getattr__(name): pass\n"}},
                  "m",
                  {U::ModuleGetattr}},
        CodesCase{"DictOfAProjectModule",
                  {{"util.py", ""}, {"m.py", "import util\nf = util.__dict__['f']\n"}},
                  "util",
                  {U::DynamicAttributeRead}},
        CodesCase{"GlobalsGetInAComprehension",
                  {{"m.py", "fs = [globals().get(n) for n in names]\n"}},
                  "m",
                  {U::DynamicAttributeRead, U::NamespaceMutation}},
        CodesCase{"LocalGlobalsHidesTheBuiltin",
                  {{"m.py", "def globals(): pass\nx = globals()['a']\n"}},
                  "m",
                  {}},
        CodesCase{"AllExtended",
                  {{"m.py", "__all__ = ['a']\n__all__.extend(['b'])\n"}},
                  "m",
                  {U::DynamicExport}},
        // Attributes of definitions: a store straight on one is a module attribute made at
        // run time; one further down the chain, a load or a delete is nothing.
        CodesCase{"StoreOnADefinition",
                  {{"m.py", "class C: pass\nC.x = 1\n"}},
                  "m",
                  {U::DynamicModuleAttribute}},
        CodesCase{"StoreDownAChainOnADefinition",
                  {{"m.py", "class C: pass\nC.a.b = 1\ndef f(): pass\ny = f.__name__.upper\n"
                            "del f.attr\n"}},
                  "m",
                  {}},
        CodesCase{"SetattrOnAModule",
                  {{"util.py", ""}, {"m.py", "import util\nsetattr(util, name, 1)\n"}},
                  "util",
                  {U::DynamicModuleAttribute}},
        // A module that imports a submodule itself reads it whole and bound, in every form,
        // at module level or later in a function.
        CodesCase{"SubmoduleImportedFromItsPackage",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", "def f(): pass\n"},
                   {"pkg/c.py", ""},
                   {"pkg/a.py", "from . import b\nfrom pkg import c\nx = b.f\nc.g\n"}},
                  "pkg.a",
                  {}},
        CodesCase{"SubmoduleImportedByItsDottedName",
                  {{"pkg/__init__.py", ""},
                   {"pkg/sub/__init__.py", ""},
                   {"pkg/sub/b.py", "def f(): pass\n"},
                   {"pkg/a.py", "import pkg.sub.b\nx = pkg.sub.b.f\n"
                                "def g():\n    return pkg.sub.b.f\n"}},
                  "pkg.a",
                  {}},
        // Whether the submodule is there depends on the order of execution where the reader
        // did not import it, or the name it reads through may be bound without importing it.
        CodesCase{"SubmoduleImportedByAnotherModule",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", "def f(): pass\n"},
                   {"pkg/d.py", "import pkg.b\n"},
                   {"pkg/a.py", "import pkg\nimport pkg.d\nx = pkg.b.f\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}},
        CodesCase{"SubmoduleReadBeforeItsImport",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", "def f(): pass\n"},
                   {"pkg/a.py", "import pkg\nx = pkg.b\nimport pkg.b\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}},
        CodesCase{"SubmoduleReadThroughASiblingsImport",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", "def f(): pass\n"},
                   {"pkg/c.py", ""},
                   {"pkg/a.py", "import pkg.b\nimport pkg.c\nx = pkg.b.f\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}},
        CodesCase{"SubmoduleStarImportedFromItsPackage",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", "import pkg.c\n"},
                   {"pkg/c.py", ""},
                   {"main.py", "import pkg.b\nfrom pkg import *\n"}},
                  "main",
                  {U::NamespaceOrder, U::PartialInitialization}},
        // The attribute may hold something else than the submodule, by the package's own
        // binding or a store from elsewhere.
        CodesCase{"SubmoduleAttributeThePackageBindsToo",
                  {{"pkg/__init__.py", "b = None\n"},
                   {"pkg/b.py", ""},
                   {"pkg/a.py", "from . import b\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}},
        CodesCase{"SubmoduleAttributeStoredElsewhere",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", ""},
                   {"pkg/d.py", "import pkg\npkg.b = 3\n"},
                   {"pkg/a.py", "import pkg.d\nfrom . import b\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}},
        // On an import cycle with the submodule, or with the package whose attribute it reads,
        // the importer may see the submodule partly initialised.
        CodesCase{"SubmoduleOnACycleWithItsImporter",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", "import pkg.a\n"},
                   {"pkg/a.py", "from . import b\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}},
        CodesCase{"DottedSubmoduleOnACycleWithItsImporter",
                  {{"pkg/__init__.py", ""},
                   {"pkg/b.py", "from pkg import a\n"},
                   {"pkg/a.py", "import pkg.b\nx = pkg.b.a\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}},
        CodesCase{"PackageOnACycleWithTheImporter",
                  {{"pkg/__init__.py", "from .a import run\n"},
                   {"pkg/b.py", ""},
                   {"pkg/a.py", "from . import b\ndef run(): pass\n"}},
                  "pkg.a",
                  {U::NamespaceOrder, U::PartialInitialization}}),
    [](const auto &info) { return std::string(info.param.name); });

// A computed name with a literal package in front can name only modules under it: they get
// dynamic_import, the importer nothing of it. Without one, the importer gets it and may load
// any module.
TEST(ModuleEvaluationTest, ComputedImportsUnderALiteralPackageDoubtOnlyItsModules) {
  struct Case {
    std::string_view call;
    bool bounded;
  };
  const Case cases[] = {
      {"importlib.import_module(f'plugins.{name}')", true},
      {"importlib.import_module('plugins.' + name)", true},
      {"importlib.import_module('plugins' + '.' + name + '.x')", true},
      {"importlib.import_module('plugins.%s' % name)", true},
      {"importlib.import_module('plugins.{}'.format(name))", true},
      {"__import__(f'plugins.sub{name}')", true},
      {"importlib.import_module(name)", false},
      {"importlib.import_module(f'{name}.plugins')", false},
      {"importlib.import_module('.' + name, __package__)", false},
      {"importlib.import_module(f'plugins{name}')", false},
      {"importlib.import_module('plugins.'.join(name))", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    std::string app = "import importlib\ndef load(name):\n    " + std::string(c.call) + "\n";
    Evaluated project({{"plugins/__init__.py", ""},
                       {"plugins/audio.py", ""},
                       {"plugins/sub/deep.py", ""},
                       {"other.py", ""},
                       {"app.py", app}});
    std::set<U> plugin_codes = c.bounded ? std::set<U>{U::DynamicImport} : std::set<U>{};
    EXPECT_EQ(project.codes("plugins.audio"), plugin_codes);
    EXPECT_EQ(project.codes("plugins.sub.deep"), plugin_codes);
    EXPECT_EQ(project.codes("plugins"), std::set<U>{});
    EXPECT_EQ(project.codes("other"), std::set<U>{});
    EXPECT_EQ(project.codes("app").contains(U::DynamicImport), !c.bounded);
    EXPECT_EQ(project.evaluation->unbounded_import_modules().contains(project.fixture.id("app")),
              !c.bounded);
  }
}

TEST(ModuleEvaluationTest, AttributesOfAGetattrModuleCarryItsDoubt) {
  Evaluated project(
      {{"lazy.py", "def __getattr__(name): pass\n"}, {"m.py", "import lazy\nr = lazy.anything\n"}});
  EXPECT_TRUE(project.member("m", "r").has(U::ModuleGetattr));
}

// y_mid learns the hook's doubt only when its own attribute read is absorbed, after a_reader
// has read y_mid.other in the same round; the read must be made again. The files that do not
// parse leave module ids without a loaded module, so ids outnumber the loaded modules.
TEST(ModuleEvaluationTest, ADoubtLearnedLaterReachesEarlierAttributeReads) {
  Evaluated project({{"b_broken.py", "def (:\n"},
                     {"c_broken.py", "def (:\n"},
                     {"z_hooked.py", "def __getattr__(name): pass\n"},
                     {"y_mid.py", "import z_hooked\nz_hooked.thing\ndef other(): pass\n"},
                     {"a_reader.py", "import y_mid\nr = y_mid.other\n"}});
  EXPECT_TRUE(project.codes("y_mid").contains(U::ModuleGetattr));
  EXPECT_TRUE(project.member("a_reader", "r").has(U::ModuleGetattr));
}

TEST(ModuleEvaluationTest, OutsideImportGivesTheImporterExternalImportOnlyWhenRead) {
  Evaluated quiet(Files{{"m.py", "import requests\n"}});
  EXPECT_EQ(quiet.codes("m"), std::set<U>{});
  Evaluated read(Files{{"m.py", "import requests\nx = requests.get\n"}});
  EXPECT_EQ(read.codes("m"), std::set<U>{U::ExternalImport});
  EXPECT_EQ(codes_of(read.member("m", "requests")), std::set<U>{U::ExternalImport});
}

// The standard library calls what the project hands it; only the few modules and names that
// take project names as data keep the doubt, reached by import, from-import or attribute.
INSTANTIATE_TEST_SUITE_P(
    StandardLibrary, ModuleCodesTest,
    ::testing::Values(
        CodesCase{"ModulesThatCallOnlyWhatTheyAreGiven",
                  {{"m.py", "import hashlib, os.path, re, uuid\nimport concurrent.futures\n"
                            "import logging, sys, xml.sax\nfrom functools import lru_cache\n"
                            "from xml.etree import ElementTree\nfrom sys import argv\n"
                            "from concurrent.futures import ThreadPoolExecutor\n"
                            "a = hashlib.sha256\nb = os.path.join\nc = re.sub\nd = uuid.uuid4\n"
                            "e = concurrent.futures.ThreadPoolExecutor\nf = logging.getLogger\n"
                            "g = sys.argv\nh = xml.sax.parseString\ni = ElementTree.parse\n"}},
                  "m",
                  {}},
        CodesCase{
            "SysModules", {{"m.py", "import sys\nx = sys.modules\n"}}, "m", {U::ExternalImport}},
        CodesCase{"SysModulesByFromImport",
                  {{"m.py", "from sys import modules\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"SysModulesThroughAnAlias",
                  {{"m.py", "import sys as s\nt = s\nx = t.modules\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"ImportlibSubmodule",
                  {{"m.py", "import importlib.util\nx = importlib.util\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"PickleLoads",
                  {{"m.py", "import pickle\nx = pickle.loads\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"MockPatch", {{"m.py", "from unittest import mock\n"}}, "m", {U::ExternalImport}},
        CodesCase{"BuiltinsGetattr",
                  {{"m.py", "import builtins\nx = builtins.getattr\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"OperatorAttrgetter",
                  {{"m.py", "from operator import attrgetter\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"ProcessPoolByAttribute",
                  {{"m.py", "import concurrent.futures\n"
                            "x = concurrent.futures.ProcessPoolExecutor\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"ProcessPoolByFromImport",
                  {{"m.py", "from concurrent.futures import ProcessPoolExecutor\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"ProcessPoolModuleBySubmodule",
                  {{"m.py", "from concurrent import futures\nx = futures.process\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"LoggingConfig",
                  {{"m.py", "import logging.config\nlogging.config.dictConfig({})\n"}},
                  "m",
                  {U::ExternalImport}},
        CodesCase{"SaxParserByName",
                  {{"m.py", "import xml.sax\nx = xml.sax.make_parser\n"}},
                  "m",
                  {U::ExternalImport}},
        // A value that may be either of two watched modules: every attribute keeps the doubt.
        CodesCase{"EitherOfTwoWatchedModules",
                  {{"m.py", "import sys, operator\nif c:\n    x = sys\nelse:\n"
                            "    x = operator\ny = x.path\n"}},
                  "m",
                  {U::ExternalImport}},
        // A project package named like a standard one: its missing submodule is no standard
        // import.
        CodesCase{
            "ProjectPackageNamedLikeAStandardOne",
            {{"email/__init__.py", ""}, {"m.py", "import email.missing as e\nx = e.deliver\n"}},
            "m",
            {U::ExternalImport}}),
    [](const ::testing::TestParamInfo<CodesCase> &info) { return std::string(info.param.name); });

// ---- export surface ----------------------------------------------------------------------------

struct ExportCase {
  std::string_view name;
  Files files;
  Mode mode;
  // "module public_name kind definition", in recorded order.
  std::vector<std::string> entries;
};

class ExportSurfaceTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportSurfaceTest, RecordsEntries) {
  const ExportCase &c = GetParam();
  Evaluated project(c.files, c.mode);
  std::vector<std::string> entries;
  for (const ExportSurfaceEntry &entry : project.evaluation->export_surface()) {
    const Definition &definition = *project.fixture.index->definition(entry.definition);
    entries.push_back(std::string(*project.fixture.index->module_name(entry.module)) + " " +
                      entry.public_name + " " + std::string(enum_json(entry.kind)) + " " +
                      std::string(definition.qualified_name));
  }
  EXPECT_EQ(entries, c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportSurfaceTest,
    ::testing::Values(
        // Only the literal list is static; the additions make the export list dynamic.
        ExportCase{"AllPlusEqualsAndExtend",
                   {{"m.py", "__all__ = ['a']\n__all__ += ['b']\n__all__.extend(['c'])\n"
                             "def a(): pass\ndef b(): pass\ndef c(): pass\ndef d(): pass\n"}},
                   Mode::Auto,
                   {"m a explicit_all m::a"}},
        ExportCase{"ReExportsOfAPackage",
                   {{"pkg/__init__.py", "from .core import run, stop as halt\n"},
                    {"pkg/core.py", "def run(): pass\ndef stop(): pass\n"}},
                   Mode::Application,
                   {"pkg run direct_re_export pkg.core::run",
                    "pkg halt aliased_re_export pkg.core::stop"}},
        ExportCase{"PublicBindingsOfAPackageOutsideApplicationMode",
                   {{"pkg/__init__.py", "def f(): pass\ndef _g(): pass\n"}},
                   Mode::Library,
                   {"pkg f package_public_binding pkg::f"}},
        ExportCase{"PlainModuleReExportsNothing",
                   {{"m.py", "from core import run\n"}, {"core.py", "def run(): pass\n"}},
                   Mode::Auto,
                   {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- names other modules take -----------------------------------------------------------------

struct TakenCase {
  std::string_view module, name;
  bool taken;
};

// Whether each module's name is taken by another module, as each case says.
void expect_names_taken(const Evaluated &project, std::initializer_list<TakenCase> cases) {
  for (const TakenCase &c : cases)
    EXPECT_EQ(project.evaluation->name_taken_from(project.fixture.id(c.module), c.name), c.taken)
        << c.module << "." << c.name;
}

// A from-import, an attribute load through whatever the object holds, and a star import (public
// names only) take a name; a module's reads of itself and a chain through a call do not.
TEST(ModuleEvaluationTest, NamesOtherModulesTakeFromAModule) {
  Evaluated project(Files{
      {"a.py", "import os\nimport json as j\nfrom b import f, _g, unread, alias_read\n"},
      {"b.py", "def f(): pass\ndef _g(): pass\ndef unread(): pass\ndef alias_read(): pass\n"},
      {"reader.py", "from a import f\nimport a\nimport a as other\nimport importlib\n"
                    "a.j.dumps()\nprint(a.os)\nother.alias_read\n"
                    "importlib.import_module('a').unread\n"},
      {"self.py", "import os\nimport self\nself.os\n"},
      {"s.py", "import os\nfrom b import _g\n"},
      {"t.py", "from s import *\n"},
      {"pkg/__init__.py", ""},
      {"pkg/m.py", "from json import loads\n"},
      {"pkg/n.py", "from .m import loads\n"},
  });
  expect_names_taken(project, {{"a", "f", true},
                               {"a", "j", true},
                               {"a", "os", true},
                               {"a", "alias_read", true},
                               {"a", "_g", false},
                               {"a", "unread", false},
                               {"self", "os", false},
                               {"s", "os", true},
                               {"s", "_g", false},
                               {"pkg.m", "loads", true},
                               {"pkg.n", "loads", false}});
}

// Every load along a chain takes its name from what the chain holds below it, through a
// conditional as well; past a call the chain holds nothing.
TEST(ModuleEvaluationTest, EveryLoadOfAChainTakesItsName) {
  Evaluated project(Files{
      {"pkg/__init__.py", "from . import sub\n"},
      {"pkg/sub/__init__.py", "from . import leaf\nimport os\n"},
      {"pkg/sub/leaf.py", "import json\nimport re\n"},
      {"pkg/other.py", "import os\nimport json\n"},
      {"reader.py", "import pkg\nimport pkg.other\npkg.sub.leaf.json.dumps()\n"
                    "(pkg.sub if C else pkg.other).os.sep\npkg.sub.leaf.make().re\n"},
  });
  expect_names_taken(project, {{"pkg", "sub", true},
                               {"pkg.sub", "leaf", true},
                               {"pkg.sub.leaf", "json", true},
                               {"pkg.sub", "os", true},
                               {"pkg.other", "os", true},
                               {"pkg.other", "json", false},
                               {"pkg.sub.leaf", "re", false}});
}

// ---- the round loop ----------------------------------------------------------------------------

TEST(ModuleEvaluationTest, ProjectWithoutImportsSettlesInOneRound) {
  Evaluated project(Files{{"m.py", "def f(): pass\nx = 1\n"}});
  EXPECT_EQ(project.rounds, 1u);
  EXPECT_EQ(project.codes("m"), std::set<U>{});
}

TEST(ModuleEvaluationTest, RoundLimitGivesEveryModuleUnsupportedNamespace) {
  Files files{{"a.py", "from b import g\n"},
              {"b.py", "from c import f as g\n"},
              {"c.py", "def f(): pass\n"}};
  Evaluated settled(files);
  EXPECT_GT(settled.rounds, 2u);
  EXPECT_EQ(settled.codes("a"), std::set<U>{});

  Evaluated limited(files, Mode::Auto, 2);
  EXPECT_EQ(limited.rounds, 2u);
  for (std::string_view module : {"a", "b", "c"})
    EXPECT_EQ(limited.codes(module), std::set<U>{U::UnsupportedNamespace}) << module;
}

// Plain-name bases and callees, and assignments whose value is empty whatever the state, are
// taken from what was resolved ahead; the comparison with the evaluation that goes through the
// syntax (in `Evaluated`) checks each shape. An empty value still makes a namespace entry.
TEST(ModuleEvaluationTest, ValuesResolvedAheadAgreeWithTheSyntax) {
  Evaluated project(
      Files{{"util.py", "import importlib\nload = importlib.import_module\ndef f(): pass\n"},
            {"main.py", "import util\n"
                        "a = 1\n"
                        "b = nothing.x.y\n"
                        "c = (1).real\n"
                        "d = [util][0].f\n"
                        "e = util.f\n"
                        "g = util.load('util')\n"
                        "h = util\n"
                        "util.f.attr\n"
                        "load = util.load\n"
                        "i = load('util').f\n"
                        "load('pkg.sub')\n"},
            {"pkg/__init__.py", ""},
            {"pkg/sub.py", ""}});
  for (std::string_view empty : {"a", "b", "c", "d"}) {
    EXPECT_TRUE(project.evaluation->namespaces().at(project.fixture.id("main")).contains(empty))
        << empty;
    EXPECT_EQ(project.member_denotes("main", empty), std::set<std::string>{}) << empty;
  }
  EXPECT_EQ(project.member_denotes("main", "e"), std::set<std::string>{"util::f"});
  EXPECT_EQ(project.member_denotes("main", "g"), std::set<std::string>{"util"});
  EXPECT_EQ(project.member_denotes("main", "i"), std::set<std::string>{"util::f"});
  EXPECT_EQ(project.member_denotes("pkg", "sub"), std::set<std::string>{"pkg.sub"});
}

// A project whose imports fill several slices of the seed's loops, evaluated with four workers
// (and checked against every fact in every round by `Evaluated`) and with none: the tables are
// the same. The modules import one another in a ring, absolutely and relatively, star-import a
// leaf, and read, assign and store attributes across the ring.
TEST(ModuleEvaluationTest, WorkersLeaveTheSameTables) {
  constexpr int kModules = 40;
  std::vector<std::pair<std::string, std::string>> texts;
  texts.emplace_back("pkg/__init__.py", "from .m0 import *\n__all__ = ['f0', 'x1']\n");
  texts.emplace_back("pkg/leaf.py", "__all__ = ['leaf']\ndef leaf(): pass\n");
  for (int i = 0; i < kModules; ++i) {
    std::string n = std::to_string(i), next = std::to_string((i + 1) % kModules);
    std::string text = "import importlib\nimport pkg.m" + next + "\nfrom . import m" + next +
                       " as following\nfrom .leaf import *\n";
    for (int k = 0; k < 110; ++k)
      text += "import outside" + std::to_string(k) + "\n";
    text += "def f" + n + "(): pass\nx" + n + " = f" + n + "\ny = pkg.m" + next + ".f" + next +
            "\nz = following.x" + next +
            "\nfollowing.stored = y\nw = importlib.import_module('pkg.m" + next + "').f" + next +
            "\n";
    texts.emplace_back("pkg/m" + n + ".py", std::move(text));
  }
  Files files(texts.begin(), texts.end());
  Evaluated project(files);
  ASSERT_GT(project.fixture.facts().import_facts.size(), 4096u);
  for (std::string_view name : {"x4", "y", "z", "w"})
    EXPECT_EQ(project.member_denotes(name == "x4" ? "pkg.m4" : "pkg.m3", name),
              std::set<std::string>{"pkg.m4::f4"})
        << name;
  EXPECT_EQ(project.member_denotes("pkg.m3", "leaf"), std::set<std::string>{"pkg.leaf::leaf"});
  EXPECT_TRUE(project.codes("pkg.m7").contains(U::PartialInitialization));
  ModuleLookup lookup(*project.fixture.providers);
  ModuleEvaluationBuilder builder(*project.fixture.loaded, *project.fixture.index, lookup,
                                  Mode::Auto, project.fixture.facts(), /*workers=*/0);
  builder.seed();
  EXPECT_EQ(builder.resolve_references(), project.rounds);
  project.expect_same_tables(std::move(builder).finish());
}

TEST(ModuleEvaluationTest, TwoEvaluationsAgree) {
  Files files{{"pkg/__init__.py", "from .core import *\n__all__ = ['run']\n"},
              {"pkg/core.py", "import pkg\ndef run(): pass\nx = pkg.run\n"},
              {"main.py", "import pkg.core\nr = pkg.core.run if C else pkg.run\n"}};
  Evaluated first(files), second(files);
  EXPECT_EQ(first.evaluation->namespaces(), second.evaluation->namespaces());
  EXPECT_EQ(first.evaluation->export_surface(), second.evaluation->export_surface());
  EXPECT_EQ(first.member_denotes("main", "r"), (std::set<std::string>{"pkg.core::run"}));
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// Every link of an attribute chain read at import time counts as a read of what it denotes.
TEST(ModuleEvaluationTest, ChainReadsReferenceEveryLinkInOrder) {
  Evaluated project(Files{{"pkg/__init__.py", "def g(): pass\n"},
                          {"pkg/sub.py", "def f(): pass\n"},
                          {"main.py", "import pkg.sub\npkg.sub.f.x\npkg.g\n"}},
                    Mode::Application);
  std::vector<std::string> referenced;
  for (DefinitionId id : project.evaluation->referenced_definitions())
    referenced.push_back(std::string(project.fixture.index->definition(id)->qualified_name));
  EXPECT_EQ(referenced, (std::vector<std::string>{"pkg.sub::f", "pkg::g"}));
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// A chain as long as the source evaluates without deep recursion, and a 10,000-piece or
// path-like name given to import_module is simply not found.
TEST(ModuleEvaluationTest, LongChainsAndHostileNames) {
  std::string chain = "import util\nr = util";
  for (int i = 0; i < 10000; ++i)
    chain += i % 2 == 0 ? ".f" : "()";
  chain += "\nimport importlib\nm = importlib.import_module('";
  for (int i = 0; i < 10000; ++i)
    chain += "a.";
  chain += "b')\nn = importlib.import_module('/etc/passwd')\n";
  Evaluated project(Files{{"util.py", "def f(): pass\n"}, {"main.py", chain}});
  EXPECT_EQ(project.member_denotes("main", "r"), std::set<std::string>{});
  EXPECT_EQ(project.member_denotes("main", "m"), std::set<std::string>{"<external>"});
  EXPECT_EQ(project.member_denotes("main", "n"), std::set<std::string>{"<external>"});
}

} // namespace
} // namespace tarvex
