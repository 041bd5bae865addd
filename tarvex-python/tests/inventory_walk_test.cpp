// The statement, expression, definition, comprehension and annotation walks: which references
// and bindings each construct gives, with their lookup rules, phases and targets.
#include "inventory_fixture.h"

#include "tarvex_core/semantic/semantic_model_check.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {
namespace {

using inventory_test::Inventoried;
using Strings = std::vector<std::string>;

// One snippet with the reads it must give, in id order and in the text form that
// Inventoried::references() produces. The name becomes part of a test name, so it must be unique
// within its table and made of letters, digits or underscores.
struct ReferenceCase {
  const char *name;
  const char *source;
  Strings references;
};

// Has no state of its own; it only carries the parameter type, and each test builds a fresh
// Inventoried.
class InventoryReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

// The whole list is compared, so an extra read, a missing one or a swapped pair fails the case.
// Diagnostics are not compared here, which lets cases with an invalid global or nonlocal state
// what becomes of their references.
TEST_P(InventoryReferenceTest, RecordsTheReadsOfTheSnippet) {
  Inventoried module(GetParam().source);
  EXPECT_EQ(module.references(), GetParam().references);
  // Comparing with an empty list, rather than asking whether the result is empty, makes googletest
  // print the problems found.
  EXPECT_EQ(check_semantic_model(module.model(), SemanticModelStage::Inventoried), Strings{});
}

// To read an expected line, take "x value body_runtime direct pkg.mod::f:x": the name as spelled,
// its role, when it is read, how it is looked up, then scope and symbol. A number after @ is the
// byte offset where a nameless scope starts. In the case with three index expressions, the first
// three lines take 9, 18 and 21 bytes and "    d[" takes 6 more, so the inner list starts at 54
// and its scope is <comp@54>. Names that are bound but not read, such as the x of x = 1, have no
// line.
const ReferenceCase kReferenceCases[] = {
    {"ModuleReadsFallBackToGlobalsAndBuiltins",
     "print(x)\n",
     {"print value definition_time global_then_builtin pkg.mod:print",
      "x value definition_time global_then_builtin pkg.mod:x"}},
    {"FunctionLocalsAreDirect",
     "def f():\n    x = 1\n    print(x)\n",
     {"print value body_runtime global_then_builtin pkg.mod:print",
      "x value body_runtime direct pkg.mod::f:x"}},
    {"MethodsDoNotSeeTheClassBody",
     "class C:\n    y = 1\n    def m(self):\n        return y\n",
     {"y value body_runtime global_then_builtin pkg.mod:y"}},
    {"ClassBodyInFunctionSeesTheFunctionAndItsOwnNames",
     "def f():\n    a = 1\n    class C:\n        b = 2\n        a, b\n",
     {"a value definition_time direct pkg.mod::f:a",
      "b value definition_time class_local_then_global_then_builtin pkg.mod::f.C:b"}},
    {"ClassBodyReadOfAnUnboundNameMakesAClassSymbol",
     "class C:\n    z\n",
     {"z value definition_time class_local_then_global_then_builtin pkg.mod::C:z"}},
    {"PrivateNamesAreMangledInClassBodies",
     "class C:\n    __x = 1\n    __x, __x__\n",
     {"__x value definition_time class_local_then_global_then_builtin pkg.mod::C:_C__x",
      "__x__ value definition_time class_local_then_global_then_builtin pkg.mod::C:__x__"}},
    {"AugmentedTargetIsReadBeforeTheValue",
     "x += y\n",
     {"x value definition_time global_then_builtin pkg.mod:x",
      "y value definition_time global_then_builtin pkg.mod:y"}},
    // Attribute and subscript targets bind nothing, but what they are stored into is read,
    // after the value and in the order Python evaluates it.
    {"AttributeTargetReadsItsObjectAfterTheValue",
     "a.b = f(c)\n",
     {"f value definition_time global_then_builtin pkg.mod:f",
      "c value definition_time global_then_builtin pkg.mod:c",
      "a value definition_time global_then_builtin pkg.mod:a"}},
    {"SubscriptTargetReadsItsObjectThenItsIndex",
     "d[k] = v\n",
     {"v value definition_time global_then_builtin pkg.mod:v",
      "d value definition_time global_then_builtin pkg.mod:d",
      "k value definition_time global_then_builtin pkg.mod:k"}},
    {"NestedTargetReadsItsBaseAndEveryIndex",
     "a.b[c].d = v\n",
     {"v value definition_time global_then_builtin pkg.mod:v",
      "a value definition_time global_then_builtin pkg.mod:a",
      "c value definition_time global_then_builtin pkg.mod:c"}},
    {"SliceTargetReadsEveryBound",
     "s[lo:hi:st] = v\n",
     {"v value definition_time global_then_builtin pkg.mod:v",
      "s value definition_time global_then_builtin pkg.mod:s",
      "lo value definition_time global_then_builtin pkg.mod:lo",
      "hi value definition_time global_then_builtin pkg.mod:hi",
      "st value definition_time global_then_builtin pkg.mod:st"}},
    {"DeleteTargetsReadWhatTheyDeleteFrom",
     "del cache[key], obj.attr\n",
     {"cache value definition_time global_then_builtin pkg.mod:cache",
      "key value definition_time global_then_builtin pkg.mod:key",
      "obj value definition_time global_then_builtin pkg.mod:obj"}},
    {"AnnotatedAttributeTargetInAMethodReadsSelf",
     "def f(self):\n    self.x: int = g()\n",
     {"int annotation type_only global_then_builtin pkg.mod:int never_evaluated",
      "g value body_runtime global_then_builtin pkg.mod:g",
      "self value body_runtime direct pkg.mod::f:self"}},
    {"AnnotatedTargetWithoutValueIsStillRead",
     "def f(self):\n    self.x: int\n",
     {"int annotation type_only global_then_builtin pkg.mod:int never_evaluated",
      "self value body_runtime direct pkg.mod::f:self"}},
    {"AugmentedAttributeTargetIsReadOnceBeforeTheValue",
     "o.n += f(x)\nd[k] -= 1\n",
     {"o value definition_time global_then_builtin pkg.mod:o",
      "f value definition_time global_then_builtin pkg.mod:f",
      "x value definition_time global_then_builtin pkg.mod:x",
      "d value definition_time global_then_builtin pkg.mod:d",
      "k value definition_time global_then_builtin pkg.mod:k"}},
    {"TupleAndStarredTargetsReadTheirAttributePartsLeftToRight",
     "a, o.x, *d[i] = v\n[p.q, b] = v\n",
     {"v value definition_time global_then_builtin pkg.mod:v",
      "o value definition_time global_then_builtin pkg.mod:o",
      "d value definition_time global_then_builtin pkg.mod:d",
      "i value definition_time global_then_builtin pkg.mod:i",
      "v value definition_time global_then_builtin pkg.mod:v",
      "p value definition_time global_then_builtin pkg.mod:p"}},
    {"CallsLambdasAndComprehensionsInAnIndexAreWalked",
     "def g():\n    d[key(x)] = 1\n    d[lambda: y] = 2\n    d[[k for k in ks]] = 3\n",
     {"d value body_runtime global_then_builtin pkg.mod:d",
      "key value body_runtime global_then_builtin pkg.mod:key",
      "x value body_runtime global_then_builtin pkg.mod:x",
      "d value body_runtime global_then_builtin pkg.mod:d",
      "y value body_runtime global_then_builtin pkg.mod:y",
      "d value body_runtime global_then_builtin pkg.mod:d",
      "ks comprehension_iterable body_runtime global_then_builtin pkg.mod:ks",
      "k value body_runtime direct pkg.mod::g::<comp@54>:k"}},
    {"AssignmentExpressionInAnIndexBindsInTheScope",
     "def f(v):\n    d[(k := v)] = 1\n    return k\n",
     {"d value body_runtime global_then_builtin pkg.mod:d",
      "v value body_runtime direct pkg.mod::f:v", "k value body_runtime direct pkg.mod::f:k"}},
    {"LoopWithAndComprehensionTargetsReadTheirObjects",
     "for o.a in xs: pass\nwith m as w[i]: pass\n[0 for c.b in ys]\n",
     {"xs value definition_time global_then_builtin pkg.mod:xs",
      "o value definition_time global_then_builtin pkg.mod:o",
      "m value definition_time global_then_builtin pkg.mod:m",
      "w value definition_time global_then_builtin pkg.mod:w",
      "i value definition_time global_then_builtin pkg.mod:i",
      "ys comprehension_iterable definition_time global_then_builtin pkg.mod:ys",
      "c value body_runtime global_then_builtin pkg.mod:c"}},
    {"TypeCheckingBranchesAreTypeOnly",
     "from typing import TYPE_CHECKING as TC\nif TC:\n    a\nelif TC:\n    b\nelse:\n    c\n",
     {"TC value definition_time global_then_builtin pkg.mod:TC",
      "a value type_only global_then_builtin pkg.mod:a",
      "TC value definition_time global_then_builtin pkg.mod:TC",
      "b value type_only global_then_builtin pkg.mod:b",
      "c value definition_time global_then_builtin pkg.mod:c"}},
    {"NotTypingTypeCheckingMakesTheElseTypeOnly",
     "import typing as t\nif not t.TYPE_CHECKING:\n    a\nelse:\n    b\n",
     {"t value definition_time global_then_builtin pkg.mod:t",
      "a value definition_time global_then_builtin pkg.mod:a",
      "b value type_only global_then_builtin pkg.mod:b"}},
    {"RebindingTypeCheckingRemovesTheMarker",
     "from typing import TYPE_CHECKING\nTYPE_CHECKING = False\nif TYPE_CHECKING:\n    a\n",
     {"TYPE_CHECKING value definition_time global_then_builtin pkg.mod:TYPE_CHECKING",
      "a value definition_time global_then_builtin pkg.mod:a"}},
    {"DecoratorsDefaultsBasesAndKeywordsHaveTheirRoles",
     "@dec\ndef f(x=d): pass\nclass C(Base, *more, metaclass=Meta, flag=k, Metaclass=m): pass\n",
     {"dec decorator definition_time global_then_builtin pkg.mod:dec",
      "d default_value definition_time global_then_builtin pkg.mod:d",
      "Base base_class definition_time global_then_builtin pkg.mod:Base",
      "more base_class definition_time global_then_builtin pkg.mod:more",
      "Meta metaclass definition_time global_then_builtin pkg.mod:Meta",
      "k class_keyword definition_time global_then_builtin pkg.mod:k",
      "m class_keyword definition_time global_then_builtin pkg.mod:m"}},
    {"ComprehensionsReadTheFirstIterableOutside",
     "[y for x in xs for y in x if y]\n",
     {"xs comprehension_iterable definition_time global_then_builtin pkg.mod:xs",
      "x value body_runtime direct pkg.mod::<comp@0>:x",
      "y value body_runtime direct pkg.mod::<comp@0>:y",
      "y value body_runtime direct pkg.mod::<comp@0>:y"}},
    {"DictComprehensionReadsKeyThenValue",
     "{k: v for k, v in items}\n",
     {"items comprehension_iterable definition_time global_then_builtin pkg.mod:items",
      "k value body_runtime direct pkg.mod::<comp@0>:k",
      "v value body_runtime direct pkg.mod::<comp@0>:v"}},
    {"LambdaDefaultsAreReadOutsideAndTheBodyInside",
     "def f():\n    g = lambda x, y=d: x\n",
     {"d default_value definition_time global_then_builtin pkg.mod:d",
      "x value body_runtime direct pkg.mod::f::<lambda@17>:x"}},
    {"FormatSpecsAreReadAfterTheirValue",
     "f\"{a!r:{width}}\"\n",
     {"a value definition_time global_then_builtin pkg.mod:a",
      "width value definition_time global_then_builtin pkg.mod:width"}},
    {"ReadBeforeGlobalIsUnresolved",
     "def f():\n    print(x)\n    global x\n",
     {"print value body_runtime global_then_builtin pkg.mod:print",
      "x value body_runtime direct unresolved:invalid_global_declaration"}},
    {"NonlocalWithoutBindingIsUnresolved",
     "def f():\n    nonlocal x\n    x\n",
     {"x value body_runtime direct unresolved:missing_nonlocal_binding"}},
    // A name an enclosing function declares global is the module's, not that function's.
    {"EnclosingGlobalDeclarationReachesTheModule",
     "x = 0\ndef outer():\n    global x\n    def inner():\n        return x\n",
     {"x value body_runtime global_then_builtin pkg.mod:x"}},
    // A frame that declares the name nonlocal is passed over to the function that binds it.
    {"EnclosingNonlocalDeclarationIsPassedOver",
     "def a():\n    x = 1\n    def b():\n        nonlocal x\n        def c():\n"
     "            return x\n",
     {"x value body_runtime direct pkg.mod::a:x"}},
    {"MethodMayDeclareNonlocalClassCell",
     "class C:\n    def m(self):\n        nonlocal __class__\n        return __class__\n",
     {"__class__ value body_runtime direct pkg.mod::C:__class__"}},
    // A definition's declaration tables go once its walk ends, and the next sibling's take their
    // place: the frames of the functions still being walked are untouched, and the finished
    // sibling's names are seen nowhere.
    {"FinishedSiblingsLeaveTheEnclosingFramesIntact",
     "def outer():\n    x = 1\n    def first():\n        y = 2\n    def second():\n"
     "        nonlocal x\n        def third():\n            return x, y\n    class C:\n"
     "        def m(self):\n            return x\n",
     {"x value body_runtime direct pkg.mod::outer:x",
      "y value body_runtime global_then_builtin pkg.mod:y",
      "x value body_runtime direct pkg.mod::outer:x"}},
    // A pattern reads its class, its dotted values and its keys while it matches, in the order
    // Python evaluates them: the class before the sub-patterns, every key of a mapping before
    // its value patterns, all before the guard.
    {"MatchPatternsReadClassesValuesAndKeysInEvaluationOrder",
     "match s:\n"
     "    case Outer(Inner.X, k=Kw.Y) as o: pass\n"
     "    case {Ka.x: Va.y, Kb.x: [Vb.y, *_]} if g: pass\n"
     "    case 1 | -2 | \"text\" | None: pass\n",
     {"s value definition_time global_then_builtin pkg.mod:s",
      "Outer value definition_time global_then_builtin pkg.mod:Outer",
      "Inner value definition_time global_then_builtin pkg.mod:Inner",
      "Kw value definition_time global_then_builtin pkg.mod:Kw",
      "Ka value definition_time global_then_builtin pkg.mod:Ka",
      "Kb value definition_time global_then_builtin pkg.mod:Kb",
      "Va value definition_time global_then_builtin pkg.mod:Va",
      "Vb value definition_time global_then_builtin pkg.mod:Vb",
      "g value definition_time global_then_builtin pkg.mod:g"}},
    // A capture makes its name local to the function, so a read of the same name in the
    // pattern is a read of that local (Python raises UnboundLocalError when nothing bound it).
    {"PatternReadOfANameTheFunctionCaptures",
     "def f(s):\n    match s:\n        case [cfg.KIND, cfg]: return cfg\n",
     {"s value body_runtime direct pkg.mod::f:s", "cfg value body_runtime direct pkg.mod::f:cfg",
      "cfg value body_runtime direct pkg.mod::f:cfg"}},
};

// Names each test after its case; without this function googletest would number them, and
// inserting a case would rename those after it.
INSTANTIATE_TEST_SUITE_P(Cases, InventoryReferenceTest, ::testing::ValuesIn(kReferenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The snippet holds one statement for each way of binding a name, and the result has one entry per
// binding, not per name: y shows up as an assignment, an augmented assignment and a delete, all on
// the same symbol. Plain reads such as v, w and s give no entry.
TEST(InventoryWalkTest, BindingKindsOfEveryStatementForm) {
  Inventoried module("import os.path\n"
                     "from m import a as b, c\n"
                     "x: int\n"
                     "y = z = 1\n"
                     "y += 1\n"
                     "for t, *u in v: pass\n"
                     "with w as (p, q): pass\n"
                     "try: pass\n"
                     "except E as e: pass\n"
                     "match s:\n"
                     "    case {\"k\": val, **rest}: pass\n"
                     "    case Point(x=0) as pt: pass\n"
                     "(n := 1)\n"
                     "del y\n"
                     "type A[T] = list[T]\n");
  // The order is that of the walk, which differs from the text in two places. The rest name of a
  // mapping pattern comes before the captures of its values, so rest precedes val. The type
  // parameter T is bound before the alias A, in an annotation scope named after the offset of the
  // type statement, 227.
  EXPECT_EQ(
      module.bindings(),
      (Strings{"pkg.mod:os import", "pkg.mod:b import_from", "pkg.mod:c import_from",
               "pkg.mod:x annotated_assignment", "pkg.mod:y assignment", "pkg.mod:z assignment",
               "pkg.mod:y augmented_assignment", "pkg.mod:t for_target", "pkg.mod:u for_target",
               "pkg.mod:p with_target", "pkg.mod:q with_target", "pkg.mod:e except_target",
               "pkg.mod:rest match_capture", "pkg.mod:val match_capture",
               "pkg.mod:pt match_capture", "pkg.mod:n named_expression", "pkg.mod:y delete",
               "pkg.mod::<annotation@227:type-alias>:T type_parameter", "pkg.mod:A type_alias"}));
  // import os.path binds only os, yet both ranges of the binding cover the whole dotted name as
  // written.
  const Binding &os = module.model().bindings[BindingId{0}];
  EXPECT_EQ(os.range, inventory_test::range_of_text(module.source, "os.path"));
  EXPECT_EQ(os.name_range, os.range);
  EXPECT_TRUE(module.diagnostics.empty());
}

TEST(InventoryWalkTest, TargetsMixingNamesAndAttributesBindOnlyTheNames) {
  // o.x, d[...] and self.n store into objects, so they bind no name, whether assigned, deleted or
  // used as a loop target. The index of d is still walked as an expression, and the := inside it
  // binds k. The loop therefore adds nothing to the list.
  Inventoried module("a, o.x, *d[(k := i)] = v\ndel o.x, a\nfor self.n in rows: pass\n");
  EXPECT_EQ(module.bindings(),
            (Strings{"pkg.mod:a assignment", "pkg.mod:k named_expression", "pkg.mod:a delete"}));
  EXPECT_TRUE(module.diagnostics.empty());
}

TEST(InventoryWalkTest, AssignmentExpressionInComprehensionIsDeferredWithAWarning) {
  // Two comprehensions that differ in where the := stands. In the first it is in the element,
  // which belongs to the comprehension's own scope: it gives the diagnostic and no binding. In the
  // second it is in the first iterable, which is walked in the enclosing scope, so w is bound as
  // in any other expression and no second diagnostic appears.
  Inventoried module("[y := f(v) for v in xs]\n[v for v in (w := data)]\n");
  EXPECT_EQ(module.diagnostic_codes(), Strings{"TRVX_P1105"});
  Strings bound = module.bindings();
  // Counting single entries leaves the rest of the list open, so the test does not depend on how
  // the targets v are recorded.
  EXPECT_EQ(std::count(bound.begin(), bound.end(), "pkg.mod:y named_expression"), 0);
  EXPECT_EQ(std::count(bound.begin(), bound.end(), "pkg.mod:w named_expression"), 1);
}

TEST(InventoryWalkTest, AssignmentExpressionInAComprehensionTargetIsDeferredToo) {
  // The target of a comprehension is walked inside the comprehension, so a := in its index is put
  // off just like one in the element.
  Inventoried module("[0 for d[(k := f())] in xs]\n");
  EXPECT_EQ(module.diagnostic_codes(), Strings{"TRVX_P1105"});
  EXPECT_EQ(module.bindings(), Strings{});
  // Putting off the binding does not drop the reads: d and the f of the assigned value are still
  // recorded, with the body_runtime phase of the comprehension, while xs is read outside it. k
  // itself has neither a binding nor a reference.
  EXPECT_EQ(module.references(),
            (Strings{"xs comprehension_iterable definition_time global_then_builtin pkg.mod:xs",
                     "d value body_runtime global_then_builtin pkg.mod:d",
                     "f value body_runtime global_then_builtin pkg.mod:f"}));
}

TEST(InventoryWalkTest, DefinitionsHaveQualifiedNamesAndReportability) {
  // The typing markers are reached in three ways: by their own name, through the alias ov, and as
  // an attribute of the typing module. The last decorator, @ov(), calls the marker instead of
  // naming it, so the g below it is an ordinary function.
  Inventoried module("from typing import TYPE_CHECKING\n"
                     "import typing\n"
                     "from typing import overload as ov\n"
                     "def f(): pass\n"
                     "class __C:\n"
                     "    def __m(self): pass\n"
                     "if TYPE_CHECKING:\n"
                     "    def hidden(): pass\n"
                     "@ov\n"
                     "def g(): pass\n"
                     "@typing.overload\n"
                     "def g(): pass\n"
                     "@ov()\n"
                     "def g(): pass\n");
  // What is expected of the definition whose id is the index in the array.
  struct Expected {
    const char *qualified;
    bool reportable;
    DefinitionRole role;
  };
  // Three things make a definition unreportable here: a private method name that is mangled
  // (_C__m), standing in a TYPE_CHECKING branch (hidden), and being an overload declaration. The
  // class __C stays reportable, as module level names are not mangled. The three g share one
  // qualified name, so that name cannot serve as a key; only the id tells them apart.
  const Expected expected[] = {
      {"pkg.mod::f", true, DefinitionRole::Normal},
      {"pkg.mod::__C", true, DefinitionRole::Normal},
      {"pkg.mod::__C._C__m", false, DefinitionRole::Normal},
      {"pkg.mod::hidden", false, DefinitionRole::Normal},
      {"pkg.mod::g", false, DefinitionRole::OverloadDeclaration},
      {"pkg.mod::g", false, DefinitionRole::OverloadDeclaration},
      {"pkg.mod::g", true, DefinitionRole::Normal},
  };
  // Checked first and fatally, because the loop uses the index as an id and must not go past the
  // last definition.
  ASSERT_EQ(module.model().definitions.size(), std::size(expected));
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    const Definition &definition = module.model().definitions[DefinitionId{i}];
    SCOPED_TRACE(expected[i].qualified);
    EXPECT_EQ(definition.qualified_name, expected[i].qualified);
    EXPECT_EQ(definition.reportable, expected[i].reportable);
    EXPECT_EQ(definition.role, expected[i].role);
  }
  EXPECT_EQ(check_semantic_model(module.model(), SemanticModelStage::Inventoried), Strings{});
}

// In a class body the markers are recognised through the module symbol that the lookup of an
// unbound name falls back to.
TEST(InventoryWalkTest, ClassBodiesRecogniseTypingMarkers) {
  // Covers three markers in one class body: overload as a decorator, TYPE_CHECKING as a condition,
  // and Literal, whose strings are values.
  Inventoried module("from typing import overload, TYPE_CHECKING, Literal\n"
                     "class C:\n"
                     "    @overload\n"
                     "    def m(self): ...\n"
                     "    if TYPE_CHECKING:\n"
                     "        a\n"
                     "    mode: Literal[\"fast mode\"]\n");
  // The class C is definition 0, so its method m is 1.
  EXPECT_EQ(module.model().definitions[DefinitionId{1}].role, DefinitionRole::OverloadDeclaration);
  // The read of a is type_only because of the branch it stands in, yet its lookup is that of a
  // class body and its symbol belongs to C: the branch changes the phase and nothing else.
  Strings references = module.references();
  EXPECT_NE(std::find(references.begin(), references.end(),
                      "a value type_only class_local_then_global_then_builtin pkg.mod::C:a"),
            references.end());
  // "fast mode" is not a Python expression. Were Literal not recognised, the string would be
  // parsed as a type and leave a diagnostic. The streamed message is evaluated only when the check
  // fails, so front() is not called on an empty list.
  EXPECT_TRUE(module.diagnostics.empty()) << module.diagnostics.front().message;
}

// One snippet with the diagnostic codes it must give, in the order they are reported; an empty
// list means the declarations are valid.
struct DiagnosticCase {
  const char *name;
  const char *source;
  Strings codes;
};

class InventoryDeclarationMendTest : public ::testing::TestWithParam<DiagnosticCase> {};

// Only the codes are compared, so the wording and the ranges of the messages can change without
// touching this table.
TEST_P(InventoryDeclarationMendTest, GivesTheDiagnosticsCPythonWould) {
  Inventoried module(GetParam().source);
  EXPECT_EQ(module.diagnostic_codes(), GetParam().codes);
}

// The cases come in near pairs. Importing a name before its global declaration passes, while
// assigning it first gives TRVX_P1104. Reading it first gives TRVX_P1103, once per name: K, C and
// D in the patterns make three. nonlocal __class__ passes once a method lies between the
// declaration and an outer class, however deep the declaration is, but a class does not see its
// own cell. In the comprehension case the := is put off with TRVX_P1105, yet nonlocal y still
// finds y in f, so no TRVX_P1102 follows.
const DiagnosticCase kDiagnosticCases[] = {
    {"ImportBeforeGlobalIsValid", "def f():\n    import x.y\n    global x\n", {}},
    {"AssignmentBeforeGlobalIsNot", "def f():\n    x = 1\n    global x\n", {"TRVX_P1104"}},
    {"PatternReadsBeforeGlobalAreReads",
     "def f(s):\n    match s:\n        case K.A | C() | {D.k: 1}: pass\n    global K, C, D\n",
     {"TRVX_P1103", "TRVX_P1103", "TRVX_P1103"}},
    {"NonlocalClassCellInMethod", "class C:\n    def m(self):\n        nonlocal __class__\n", {}},
    {"NonlocalClassCellInClassInsideMethod",
     "class C:\n    def m(self):\n        class X:\n            nonlocal __class__\n",
     {}},
    {"NonlocalClassCellInFunctionInsideMethod",
     "class C:\n    def m(self):\n        def g():\n            nonlocal __class__\n",
     {}},
    {"NonlocalClassCellInClassInsideFunction",
     "def f():\n    class X:\n        nonlocal __class__\n",
     {"TRVX_P1102"}},
    {"NonlocalClassCellOutsideClass",
     "def f():\n    def m():\n        nonlocal __class__\n",
     {"TRVX_P1102"}},
    {"NonlocalOfComprehensionTarget",
     "def f():\n    [y := 1 for _ in range(2)]\n    def g():\n        nonlocal y\n",
     {"TRVX_P1105"}},
    {"NonlocalOfEnclosingGlobal",
     "def outer():\n    global x\n    def inner():\n        nonlocal x\n",
     {"TRVX_P1102"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, InventoryDeclarationMendTest, ::testing::ValuesIn(kDiagnosticCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Like ReferenceCase, with the Python version added, since the same annotation is evaluated
// differently from one version to the next.
struct AnnotationCase {
  const char *name;
  const char *source;
  // Major and minor version. A module level annotation is eager at 3.13 and deferred at 3.14, as
  // the cases below show with x: int and x: List[int].
  PythonVersion target;
  Strings references;
};

class InventoryAnnotationTest : public ::testing::TestWithParam<AnnotationCase> {};

// A list of references alone would not show that a string was wrongly taken for a type and failed
// to parse, so the diagnostics must be empty too. The case with "help text" in Annotated metadata
// relies on this.
TEST_P(InventoryAnnotationTest, ReadsTheAnnotationWithTheSiteSemantics) {
  Inventoried module(GetParam().source, GetParam().target);
  EXPECT_EQ(module.references(), GetParam().references);
  EXPECT_EQ(module.diagnostic_codes(), Strings{});
}

// Lines for annotation reads end with one more word, how the annotation is evaluated, and plain
// reads have none. In this table the phase goes with that word: eager with definition_time,
// deferred with lazy_annotation, stringified and never_evaluated with type_only. The word depends
// on the place and the version, not on the name. In the Literal case the same name is deferred
// when written directly in x and stringified when it stands inside the string of y. The
// surrounding TYPE_CHECKING branch does not change it: there int stays eager while the assigned y
// becomes type_only.
const AnnotationCase kAnnotationCases[] = {
    {"StringAnnotationParsed",
     "x: \"List[int]\"\n",
     {3, 13},
     {"List annotation type_only global_then_builtin pkg.mod:List stringified",
      "int annotation type_only global_then_builtin pkg.mod:int stringified"}},
    {"ModuleAnnotationDeferredFrom314",
     "x: List[int]\n",
     {3, 14},
     {"List annotation lazy_annotation global_then_builtin pkg.mod:List deferred",
      "int annotation lazy_annotation global_then_builtin pkg.mod:int deferred"}},
    {"ModuleAnnotationEagerBefore314",
     "x: int\n",
     {3, 13},
     {"int annotation definition_time global_then_builtin pkg.mod:int eager"}},
    {"FutureImportStringifies",
     "from __future__ import annotations\nx: int\n",
     {3, 14},
     {"int annotation type_only global_then_builtin pkg.mod:int stringified"}},
    {"FunctionBodyAnnotationNeverEvaluated",
     "def f():\n    y: Foo = 1\n",
     {3, 14},
     {"Foo annotation type_only global_then_builtin pkg.mod:Foo never_evaluated"}},
    {"LiteralStringsAreValues",
     "from typing import Literal\nx: Literal[\"a\", Color.RED]\ny: \"Literal['a']\"\n",
     {3, 14},
     {"Literal annotation lazy_annotation global_then_builtin pkg.mod:Literal deferred",
      "Color annotation lazy_annotation global_then_builtin pkg.mod:Color deferred",
      "Literal annotation type_only global_then_builtin pkg.mod:Literal stringified"}},
    // Only the first element of Annotated is a type; its metadata, and the arguments of any
    // call, are values: their names are read, their strings are text and give no warning.
    {"AnnotatedMetadataAndCallArgumentsAreValues",
     "import typing as t\nfrom typing import Annotated as A\n"
     "x: A[\"Item\", \"help text\", Path(title=\"The ID\", default=Dflt)]\n"
     "y: t.Annotated[A[int, \"inner text\"], \"outer text\"]\n"
     "z: Depends(\"not a type\")\n",
     {3, 14},
     {"A annotation lazy_annotation global_then_builtin pkg.mod:A deferred",
      "Item annotation type_only global_then_builtin pkg.mod:Item stringified",
      "Path annotation lazy_annotation global_then_builtin pkg.mod:Path deferred",
      "Dflt annotation lazy_annotation global_then_builtin pkg.mod:Dflt deferred",
      "t annotation lazy_annotation global_then_builtin pkg.mod:t deferred",
      "A annotation lazy_annotation global_then_builtin pkg.mod:A deferred",
      "int annotation lazy_annotation global_then_builtin pkg.mod:int deferred",
      "Depends annotation lazy_annotation global_then_builtin pkg.mod:Depends deferred"}},
    // A name that only looks like Annotated (a rebound one, or one not from typing) is an
    // ordinary subscript: every string in it is parsed.
    {"AnnotatedRecognisedOnlyFromTyping",
     "from typing import Annotated\nAnnotated = dict\nx: Annotated[str, \"Item\"]\n",
     {3, 14},
     {"dict value definition_time global_then_builtin pkg.mod:dict",
      "Annotated annotation lazy_annotation global_then_builtin pkg.mod:Annotated deferred",
      "str annotation lazy_annotation global_then_builtin pkg.mod:str deferred",
      "Item annotation type_only global_then_builtin pkg.mod:Item stringified"}},
    // The types that typing's cast, ForwardRef and TypeVar take as strings are string
    // annotations wherever the call stands, in an annotation (Annotated metadata included) or
    // in plain code; the other strings of those calls (a TypeVar's name) are values.
    {"ForwardRefStringInAndOutOfAnnotations",
     "from typing import Annotated, ForwardRef, List\n"
     "x: List[ForwardRef(\"Foo\")]\n"
     "y: Annotated[int, ForwardRef(\"Meta\")]\n"
     "z = ForwardRef(\"Bar\")\n",
     {3, 14},
     {"List annotation lazy_annotation global_then_builtin pkg.mod:List deferred",
      "ForwardRef annotation lazy_annotation global_then_builtin pkg.mod:ForwardRef deferred",
      "Foo annotation type_only global_then_builtin pkg.mod:Foo stringified",
      "Annotated annotation lazy_annotation global_then_builtin pkg.mod:Annotated deferred",
      "int annotation lazy_annotation global_then_builtin pkg.mod:int deferred",
      "ForwardRef annotation lazy_annotation global_then_builtin pkg.mod:ForwardRef deferred",
      "Meta annotation type_only global_then_builtin pkg.mod:Meta stringified",
      "ForwardRef value definition_time global_then_builtin pkg.mod:ForwardRef",
      "Bar annotation type_only global_then_builtin pkg.mod:Bar stringified"}},
    {"TypeVarBoundAndStringConstraints",
     "from typing_extensions import TypeVar as TV\n"
     "T = TV(\"T\", bound=\"Foo\")\n"
     "U = TV(\"U\", \"Foo\", \"list[Bar]\", int)\n",
     {3, 14},
     {"TV value definition_time global_then_builtin pkg.mod:TV",
      "Foo annotation type_only global_then_builtin pkg.mod:Foo stringified",
      "TV value definition_time global_then_builtin pkg.mod:TV",
      "Foo annotation type_only global_then_builtin pkg.mod:Foo stringified",
      "list annotation type_only global_then_builtin pkg.mod:list stringified",
      "Bar annotation type_only global_then_builtin pkg.mod:Bar stringified",
      "int value definition_time global_then_builtin pkg.mod:int"}},
    {"CastThroughTheTypingModules",
     "import typing\nimport typing_extensions as te\n"
     "def f(v):\n"
     "    typing.cast(\"list[Bar]\", v)\n"
     "    te.ForwardRef(\"Foo\")\n"
     "    te.TypeVar(\"T\", bound=\"Baz\")\n",
     {3, 14},
     {"typing value body_runtime global_then_builtin pkg.mod:typing",
      "list annotation type_only global_then_builtin pkg.mod:list stringified",
      "Bar annotation type_only global_then_builtin pkg.mod:Bar stringified",
      "v value body_runtime direct pkg.mod::f:v",
      "te value body_runtime global_then_builtin pkg.mod:te",
      "Foo annotation type_only global_then_builtin pkg.mod:Foo stringified",
      "te value body_runtime global_then_builtin pkg.mod:te",
      "Baz annotation type_only global_then_builtin pkg.mod:Baz stringified"}},
    // Not typing's: a cast defined in the module or bound in a function, one imported from
    // elsewhere, an attribute of another module; and a string that is not where the type
    // goes (after a starred argument its position is unknown), or a type given as a value.
    {"OtherCallsAndOtherArgumentsStayValues",
     "from typing import cast, TypeVar\nfrom mylib import ForwardRef\nimport mylib\n"
     "def g(cast):\n    cast(\"A\", 1)\n"
     "ForwardRef(\"B\")\nmylib.cast(\"C\", 1)\ncast(*xs, \"D\")\n"
     "TypeVar(\"E\", bound=Foo, default=\"F\")\ncast(Bar, 1)\n"
     "def cast(t, v):\n    return v\ncast(\"G\", 1)\n",
     {3, 14},
     {"cast value body_runtime direct pkg.mod::g:cast",
      "ForwardRef value definition_time global_then_builtin pkg.mod:ForwardRef",
      "mylib value definition_time global_then_builtin pkg.mod:mylib",
      "cast value definition_time global_then_builtin pkg.mod:cast",
      "xs value definition_time global_then_builtin pkg.mod:xs",
      "TypeVar value definition_time global_then_builtin pkg.mod:TypeVar",
      "Foo value definition_time global_then_builtin pkg.mod:Foo",
      "cast value definition_time global_then_builtin pkg.mod:cast",
      "Bar value definition_time global_then_builtin pkg.mod:Bar",
      "v value body_runtime direct pkg.mod::cast:v",
      "cast value definition_time global_then_builtin pkg.mod:cast"}},
    // A string inside a string annotation is never parsed again.
    {"TypeStringInsideAStringAnnotationIsNotParsedAgain",
     "from typing import ForwardRef, List\nx: \"List[ForwardRef('Foo')]\"\n",
     {3, 14},
     {"List annotation type_only global_then_builtin pkg.mod:List stringified",
      "ForwardRef annotation type_only global_then_builtin pkg.mod:ForwardRef stringified"}},
    {"ConditionalReadsInOrderAndLambdaNothing",
     "x: int if DEBUG else str\ny: (lambda: Foo)\n",
     {3, 13},
     {"DEBUG annotation definition_time global_then_builtin pkg.mod:DEBUG eager",
      "int annotation definition_time global_then_builtin pkg.mod:int eager",
      "str annotation definition_time global_then_builtin pkg.mod:str eager"}},
    {"TypeParameterBoundsAndDefaultsByVersion",
     "def f[T: int, U = str](x: T) -> U: ...\n",
     {3, 13},
     {"int annotation lazy_annotation global_then_builtin pkg.mod:int deferred",
      "str annotation lazy_annotation global_then_builtin pkg.mod:str deferred",
      "T annotation definition_time direct pkg.mod::<annotation@0:function>:T eager",
      "U annotation definition_time direct pkg.mod::<annotation@0:function>:U eager"}},
    {"TypeAliasValueDeferredFrom312",
     "type A = int\n",
     {3, 12},
     {"int annotation lazy_annotation global_then_builtin pkg.mod:int deferred"}},
    {"TypeCheckingBranchKeepsTheSitePhase",
     "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    x: int = y\n",
     {3, 13},
     {"TYPE_CHECKING value definition_time global_then_builtin pkg.mod:TYPE_CHECKING",
      "int annotation definition_time global_then_builtin pkg.mod:int eager",
      "y value type_only global_then_builtin pkg.mod:y"}},
    {"MethodAnnotationSeesTheClassBody",
     "class C:\n    A = int\n    def m(self, a: A): ...\n",
     {3, 13},
     {"int value definition_time class_local_then_global_then_builtin pkg.mod::C:int",
      "A annotation definition_time direct pkg.mod::C:A eager"}},
};

// These run as Cases/InventoryAnnotationTest, apart from the plain tests below that use the same
// suite name.
INSTANTIATE_TEST_SUITE_P(Cases, InventoryAnnotationTest, ::testing::ValuesIn(kAnnotationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// TEST derives from testing::Test and not from the parameterised class of the same name, so there
// is no GetParam() here and the snippet is read with the default target version.
TEST(InventoryAnnotationTest, UnparsableStringGivesPlaceholderAndWarning) {
  // Annotated is not imported, so it is an ordinary subscript and its second string is parsed as a
  // type, which fails. The annotation of y is two adjacent literals that Python joins, and only
  // the joined text, List[int], can be parsed.
  Inventoried module("x: Annotated[int, \"some text\"]\ny: \"List\" \"[int]\"\n");
  // Fatal, because the next lines index the first diagnostic.
  ASSERT_EQ(module.diagnostic_codes(), Strings{"TRVX_P1106"});
  EXPECT_TRUE(module.diagnostics[0].message.starts_with("unsupported string annotation: "));
  // Only the presence of the position is checked, not its numbers.
  EXPECT_NE(module.diagnostics[0].message.find(" at byte range "), std::string::npos);
  // The string that does not parse still takes a place in the list, with the literal and its
  // quotes as spelling and a reason in place of a target. The reads around it are unaffected.
  EXPECT_EQ(module.references(),
            (Strings{"Annotated annotation lazy_annotation global_then_builtin pkg.mod:Annotated "
                     "deferred",
                     "int annotation lazy_annotation global_then_builtin pkg.mod:int deferred",
                     "\"some text\" annotation type_only direct unresolved:unsupported_annotation "
                     "stringified",
                     "List annotation type_only global_then_builtin pkg.mod:List stringified",
                     "int annotation type_only global_then_builtin pkg.mod:int stringified"}));
  // References 0 and 1 are Annotated and int, so the placeholder is 2 and the List of the second
  // annotation is 3.
  const Reference &placeholder = module.model().references[ReferenceId{2}];
  EXPECT_EQ(placeholder.span, inventory_test::range_of_text(module.source, "\"some text\""));
  // With no name to resolve, there is no symbol whose bindings could be looked at.
  EXPECT_EQ(placeholder.binding_state.kind(), ReferenceBindingStateKind::NotAnalyzed);
  const Reference &in_string = module.model().references[ReferenceId{3}];
  // A name read from a string has the span of the literal it came from, quotes included, and not a
  // position inside it. With joined literals that is the piece holding the name, here the first
  // one.
  EXPECT_EQ(in_string.span, inventory_test::range_of_text(module.source, "\"List\""));
}

// A type string of a call has the semantics of a string annotation read where the call
// stands, and the span of its literal; one that does not parse gives what such an annotation
// gives.
TEST(InventoryAnnotationTest, TypeStringOfACallIsReadWhereTheCallStands) {
  // The first call stands in a function and has a type that parses; the second stands at module
  // level and has one that does not. Only the second may leave a diagnostic.
  Inventoried module("from typing import cast\n"
                     "def f(v):\n    return cast(\"Bar\", v)\n"
                     "cast(\"not a type!\", 1)\n");
  ASSERT_EQ(module.diagnostic_codes(), Strings{"TRVX_P1106"});
  EXPECT_TRUE(module.diagnostics[0].message.starts_with("unsupported string annotation: "));
  // The range is that of the argument's literal with its quotes, not of the whole call.
  EXPECT_EQ(module.diagnostics[0].range,
            inventory_test::range_of_text(module.source, "\"not a type!\""));
  // The type string is read at its place among the arguments: after cast and before v. It is
  // type_only in both calls, although cast itself is read at body_runtime in f and at
  // definition_time outside it.
  EXPECT_EQ(module.references(),
            (Strings{"cast value body_runtime global_then_builtin pkg.mod:cast",
                     "Bar annotation type_only global_then_builtin pkg.mod:Bar stringified",
                     "v value body_runtime direct pkg.mod::f:v",
                     "cast value definition_time global_then_builtin pkg.mod:cast",
                     "\"not a type!\" annotation type_only direct "
                     "unresolved:unsupported_annotation stringified"}));
  // Reference 0 is the cast inside f, so Bar is 1; the placeholder of the second call comes last,
  // as 4.
  const Reference &bar = module.model().references[ReferenceId{1}];
  EXPECT_EQ(bar.span, inventory_test::range_of_text(module.source, "\"Bar\""));
  OptionalAnnotationSemantics semantics = module.model().annotation_semantics(bar.id);
  // The result is optional and is dereferenced next, so a missing value has to end the test.
  ASSERT_TRUE(semantics);
  // Bar resolves to a symbol of the module, but the scope it is read from is that of f. The two
  // must not be confused: the semantics follow the place of the call, not the target.
  EXPECT_EQ(semantics->scope, bar.source_scope);
  EXPECT_EQ(module.model().scopes[bar.source_scope].kind, ScopeKind::Function);
  EXPECT_EQ(module.model().references[ReferenceId{4}].binding_state.kind(),
            ReferenceBindingStateKind::NotAnalyzed);
}

TEST(InventoryWalkTest, ScopesOfLambdasComprehensionsAndAnnotations) {
  // The class starts at byte 0, its method at 25 and the list at 58, and these offsets name the
  // nameless scopes below.
  Inventoried module("class C[T](Base[T]):\n"
                     "    def m(self) -> int: ...\n"
                     "    xs = [v for v in T]\n");
  // One line per scope in id order: name, kind, and the name of the parent, or a dash for the
  // module, which has none.
  Strings scopes;
  for (const Scope &scope : module.model().scopes)
    scopes.push_back(
        std::string(scope.name) + " " + std::string(enum_json(scope.kind)) + " " +
        std::string(scope.parent ? module.model().scopes[*scope.parent].name.view() : "-"));
  // A scope's name tells where it stands, its parent where lookup goes on, and the two can differ.
  // The method and the comprehension are named under C but have the module as parent, because
  // Python hides class names from both. The annotation scope of m keeps C as its parent, so an
  // annotation can see names of the class body. The annotation scopes come before the class and
  // the method they belong to.
  EXPECT_EQ(scopes, (Strings{"pkg.mod module -", "pkg.mod::<annotation@0:class> annotation pkg.mod",
                             "pkg.mod::C class pkg.mod",
                             "pkg.mod::C::<annotation@25:function> annotation pkg.mod::C",
                             "pkg.mod::C.m function pkg.mod",
                             "pkg.mod::C::<comp@58> comprehension pkg.mod"}));
  // The bases are read before the class body is walked, so they are the first two references. Base
  // is found through the module, while T is found directly in the annotation scope that holds the
  // type parameter.
  Strings references = module.references();
  EXPECT_EQ(references[0], "Base base_class definition_time global_then_builtin pkg.mod:Base");
  EXPECT_EQ(references[1], "T base_class definition_time direct pkg.mod::<annotation@0:class>:T");
  EXPECT_EQ(check_semantic_model(module.model(), SemanticModelStage::Inventoried), Strings{});
}

// Long chains and deep nesting are walked without recursion per element; only the counts are
// looked at here.
TEST(InventoryRobustnessTest, LongChainsAndDeepNestingAreInventoried) {
  // Builds the long sources below by plain repetition; zero times gives an empty string.
  auto repeat = [](std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
      out += text;
    return out;
  };
  // Enough that one call frame per element could exhaust the call stack. The first operand is
  // written out and repeat adds the other 99999, which makes 100000 reads.
  const int terms = 100000;
  std::string plus = "x = a" + repeat(" + a", terms - 1) + "\n";
  EXPECT_EQ(Inventoried(plus).model().references.size(), static_cast<size_t>(terms));
  // Attribute names are not references, so a hundred thousand of them leave only the read of a. In
  // the same way the chain of calls on the next line leaves only f.
  EXPECT_EQ(Inventoried("x = a" + repeat(".b", terms) + "\n").model().references.size(), 1u);
  EXPECT_EQ(Inventoried("x = f" + repeat("()", terms) + "\n").model().references.size(), 1u);
  // The same length as a union in an annotation, which takes the annotation walk instead of the
  // expression walk.
  EXPECT_EQ(Inventoried("x: int" + repeat(" | int", terms - 1) + "\n").model().references.size(),
            static_cast<size_t>(terms));

  // Here each level opens a scope: 190 lambdas and the module make 191.
  Inventoried lambdas("x = " + repeat("lambda: ", 190) + "y\n");
  EXPECT_EQ(lambdas.model().scopes.size(), 191u);
  // Each level is a list display around one generator expression. Only the generator opens a
  // scope, so 90 levels and the module make 91.
  Inventoried comprehensions("x = " + repeat("[(", 90) + "y" + repeat(" for y in z)]", 90) + "\n");
  EXPECT_EQ(comprehensions.model().scopes.size(), 91u);
  // Wraps the text from the inside out, switching quotes at each level: first f"{y}", then
  // f'{f"{y}"}'. From the third level on a quote is used again inside itself, which Python allows
  // since 3.12. Sixty levels later y is still the only name read.
  std::string fstring = "y";
  for (int i = 0; i < 60; ++i)
    fstring = (i % 2 == 0 ? "f\"{" : "f'{") + fstring + (i % 2 == 0 ? "}\"" : "}'");
  EXPECT_EQ(Inventoried("x = " + fstring + "\n").model().references.size(), 1u);
}

// Walk storage is popped and pushed again by the million: what stays keeps its place and value
// across chunks, a popped slot is the next one pushed, and each element is destroyed once.
TEST(StableStack, KeepsElementsInPlaceAndDestroysEachOnce) {
  // The destructor counts through a pointer, so a copy made while the stack grows would show up as
  // one destruction too many.
  struct Counted {
    int value;
    int *destroyed;
    ~Counted() { ++*destroyed; }
  };
  // Declared outside the block, because the destructors still write to it while the stack goes
  // away.
  int destroyed = 0;
  {
    StableStack<Counted> stack;
    // Addresses taken at the time of the push; they stay usable only if growing never moves an
    // element.
    std::vector<const Counted *> kept;
    for (int i = 0; i < 150; ++i)
      kept.push_back(&stack.emplace_back(i, &destroyed));
    // Leaves 60 of the 150, so kept[0] to kept[59] are alive and the later pointers refer to
    // destroyed elements.
    for (int i = 0; i < 90; ++i)
      stack.pop_back();
    EXPECT_EQ(destroyed, 90);
    // With 60 elements left, this push must land in the slot that held element 60.
    const Counted *first_again = &stack.emplace_back(1000, &destroyed);
    // Pushes 199 more, which with the one above and the 60 that stayed makes 260, well past the
    // earlier peak of 150.
    for (int i = 1; i < 200; ++i)
      stack.emplace_back(1000 + i, &destroyed);
    EXPECT_EQ(stack.size(), 260u);
    // Compares addresses only; kept[60] is not read, as the object it was taken from is gone.
    EXPECT_EQ(first_again, kept[60]);
    // Elements 0 to 59 were never popped, so their old pointers must still show the old values.
    for (int i = 0; i < 60; ++i)
      EXPECT_EQ(kept[i]->value, i);
  }
  // The 90 popped elements were counted when they were popped and the 260 left over when the stack
  // was destroyed.
  EXPECT_EQ(destroyed, 90 + 260);
}

// Popped tables are cleared and pushed again in place, and each is destroyed once, with the stack.
TEST(ReusingStack, ClearsWhatItPopsAndPushesItAgainInPlace) {
  // An element that records how it is treated: clear() runs when it is popped, the destructor when
  // the stack itself goes.
  struct Held {
    std::vector<int> items;
    int *cleared = nullptr;
    int *destroyed = nullptr;
    // Leaves both pointers as they are, so an element that is pushed again goes on counting. It
    // must not run before cleared is set.
    void clear() {
      items.clear();
      ++*cleared;
    }
    ~Held() {
      // push() takes no arguments, so an element exists before the test sets its pointers. One
      // that was never handed out has a null pointer and is not counted.
      if (destroyed != nullptr)
        ++*destroyed;
    }
  };
  int cleared = 0;
  int destroyed = 0;
  {
    ReusingStack<Held> stack;
    // Addresses of the elements in push order, used below to tell a reused element from a new one.
    std::vector<Held *> made;
    for (int i = 0; i < 100; ++i) {
      Held &held = stack.push();
      // Five copies of the index, so each element can be recognised by its content.
      held.items.assign(5, i);
      held.cleared = &cleared;
      held.destroyed = &destroyed;
      made.push_back(&held);
    }
    for (int i = 0; i < 30; ++i)
      stack.pop_back();
    EXPECT_EQ(stack.size(), 70u);
    // Popping 30 of 100 clears elements 99 down to 70 and keeps the objects themselves.
    EXPECT_EQ(cleared, 30);
    Held &again = stack.push();
    // Size 70 means index 70 is next, and it must be the very object popped from there, now empty.
    EXPECT_EQ(&again, made[70]);
    EXPECT_TRUE(again.items.empty());
    // The element just below the reused one was not popped and must have kept its contents.
    EXPECT_EQ(made[69]->items, std::vector<int>(5, 69));
    EXPECT_EQ(destroyed, 0);
  }
  // 101 pushes used only 100 objects, since the last push took one that already existed; a count
  // of 101 would mean it had been made anew.
  EXPECT_EQ(destroyed, 100);
}

} // namespace
} // namespace tarvex
