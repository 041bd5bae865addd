// The syntax added after CPython 3.11 (which the standard-library comparison cannot reach),
// plus corners of the older grammar: each snippet with the tree it must give, in ast.dump form.
// The expected trees were written from the language reference.
#include "test_support.h"

#include <gtest/gtest.h>

namespace pysyntax {
namespace {

// Runs Python snippets through the parser and compares the printed tree, as one string, with the
// tree written beside each snippet. Every table of rows below feeds the same test body: an
// instantiation hands the table to googletest, which builds one test per row, names it through
// snippet_name and runs GivesItsTree on it. The tables are constant and the tests share no other
// state, so they can run alone and in any order. Covering another piece of syntax takes a new row,
// or a new table with its own instantiation.
struct Snippet {
  // Becomes the last part of the test's name, as in
  // Python312TypeParameters/GrammarSnippet.GivesItsTree/TypeAlias. Googletest accepts only
  // letters, digits and underscores here, and refuses an empty name or one used twice in the same
  // table.
  const char *name;
  // A C string without a length, so a snippet ends at its first NUL and cannot contain one. In the
  // ordinary literals `\n` is a real line break in the Python text, while `\\N{BULLET}` reaches
  // the parser as the escape `\N{BULLET}`. In a raw literal, as in BackslashInExpression, `\n`
  // stays two characters for Python to decode.
  const char *source;
  // The whole dump on one line, matched character for character, so field order and spaces count.
  // The compiler joins the adjacent literals: where a line is split means nothing, but a blank
  // lost at a split fails the test. Some empty fields are printed and others left out: a TypeAlias
  // without parameters shows `type_params=[]`, while the FunctionDef in
  // StarredAnnotationAndSubscript shows neither `returns` nor `type_params`.
  const char *tree;
};

// Empty because a test needs nothing but its row, which GetParam() returns. TEST_P and every
// instantiation must name this class, since that is how googletest pairs the body with the tables.
class GrammarSnippet : public ::testing::TestWithParam<Snippet> {};

// Written once and run for each row of each instantiated table. A table that no
// INSTANTIATE_TEST_SUITE_P names would compile, yet its rows would not run.
TEST_P(GrammarSnippet, GivesItsTree) {
  // The source is streamed so that a failure shows the snippet beside the two trees.
  // `testing::dump` is looked up from pysyntax outwards, while `::testing` with its leading colons
  // is always googletest's namespace; dropping or adding the colons can change which one is meant.
  EXPECT_EQ(testing::dump(GetParam().source), GetParam().tree) << GetParam().source;
}

// Googletest calls this for each row to get the suffix of the test's name. Without it the tests
// would be numbered by position, and a row inserted in the middle would rename those after it. The
// name must not be null, as a std::string is built from it.
std::string snippet_name(const ::testing::TestParamInfo<Snippet> &info) { return info.param.name; }

// Python 3.12: type parameters and `type` aliases (PEP 695).
const Snippet kPep695[] = {
    {"TypeAlias", "type X = int\n",
     "Module(body=[TypeAlias(name=Name(id='X', ctx=Store()), type_params=[], "
     "value=Name(id='int', ctx=Load()))], type_ignores=[])"},
    {"GenericTypeAlias", "type L[T] = list[T]\n",
     "Module(body=[TypeAlias(name=Name(id='L', ctx=Store()), type_params=[TypeVar(name='T')], "
     "value=Subscript(value=Name(id='list', ctx=Load()), slice=Name(id='T', ctx=Load()), "
     "ctx=Load()))], type_ignores=[])"},
    {"GenericFunctionAllThreeKinds", "def f[T: int, *Ts, **P](x: T) -> T: pass\n",
     "Module(body=[FunctionDef(name='f', args=arguments(posonlyargs=[], args=[arg(arg='x', "
     "annotation=Name(id='T', ctx=Load()))], kwonlyargs=[], kw_defaults=[], defaults=[]), "
     "body=[Pass()], decorator_list=[], returns=Name(id='T', ctx=Load()), "
     "type_params=[TypeVar(name='T', bound=Name(id='int', ctx=Load())), TypeVarTuple(name='Ts'), "
     "ParamSpec(name='P')])], type_ignores=[])"},
    {"GenericClassWithBase", "class C[T](Base): pass\n",
     "Module(body=[ClassDef(name='C', bases=[Name(id='Base', ctx=Load())], keywords=[], "
     "body=[Pass()], decorator_list=[], type_params=[TypeVar(name='T')])], type_ignores=[])"},
    {"ConstrainedTypeVar", "type P[T: (int, str)] = T\n",
     "Module(body=[TypeAlias(name=Name(id='P', ctx=Store()), type_params=[TypeVar(name='T', "
     "bound=Tuple(elts=[Name(id='int', ctx=Load()), Name(id='str', ctx=Load())], ctx=Load()))], "
     "value=Name(id='T', ctx=Load()))], type_ignores=[])"},
    {"TypeIsStillAName", "type = 1\ntype(x)\ntype.x = 2\n",
     "Module(body=[Assign(targets=[Name(id='type', ctx=Store())], value=Constant(value=1)), "
     "Expr(value=Call(func=Name(id='type', ctx=Load()), args=[Name(id='x', ctx=Load())], "
     "keywords=[])), Assign(targets=[Attribute(value=Name(id='type', ctx=Load()), attr='x', "
     "ctx=Store())], value=Constant(value=2))], type_ignores=[])"},
};
// The three kinds of parameter differ by their stars: `T: int` is a TypeVar with a bound, `*Ts` a
// TypeVarTuple and `**P` a ParamSpec. Constraints have no field of their own: `(int, str)` is
// stored in `bound` as a Tuple. An alias keeps its name as a Name node in Store context, where a
// class or function keeps a plain string. The last row guards the other side of the soft keyword:
// `type` followed by `=`, `(` or `.` must remain an identifier.
INSTANTIATE_TEST_SUITE_P(Python312TypeParameters, GrammarSnippet, ::testing::ValuesIn(kPep695),
                         snippet_name);

// Python 3.13: type-parameter defaults (PEP 696).
const Snippet kPep696[] = {
    {"TypeVarDefault", "class C[T = int]: pass\n",
     "Module(body=[ClassDef(name='C', bases=[], keywords=[], body=[Pass()], decorator_list=[], "
     "type_params=[TypeVar(name='T', default_value=Name(id='int', ctx=Load()))])], "
     "type_ignores=[])"},
    {"BoundAndDefault", "type A[T: str = 'x'] = T\n",
     "Module(body=[TypeAlias(name=Name(id='A', ctx=Store()), type_params=[TypeVar(name='T', "
     "bound=Name(id='str', ctx=Load()), default_value=Constant(value='x'))], "
     "value=Name(id='T', ctx=Load()))], type_ignores=[])"},
    {"TypeVarTupleStarredDefault", "def f[*Ts = *tuple[int]](): pass\n",
     "Module(body=[FunctionDef(name='f', args=arguments(posonlyargs=[], args=[], kwonlyargs=[], "
     "kw_defaults=[], defaults=[]), body=[Pass()], decorator_list=[], "
     "type_params=[TypeVarTuple(name='Ts', default_value=Starred(value=Subscript("
     "value=Name(id='tuple', ctx=Load()), slice=Name(id='int', ctx=Load()), ctx=Load()), "
     "ctx=Load()))])], type_ignores=[])"},
    {"ParamSpecDefault", "class C[**P = [int, str]]: pass\n",
     "Module(body=[ClassDef(name='C', bases=[], keywords=[], body=[Pass()], decorator_list=[], "
     "type_params=[ParamSpec(name='P', default_value=List(elts=[Name(id='int', ctx=Load()), "
     "Name(id='str', ctx=Load())], ctx=Load()))])], type_ignores=[])"},
};
// `default_value` is printed after `bound`, and only where the source gives a default, so `T: str
// = 'x'` shows both and `T = int` only the default. The default of `*Ts` may itself be starred,
// and then becomes a Starred node around the subscript `tuple[int]`. The default of `**P` is an
// ordinary List expression.
INSTANTIATE_TEST_SUITE_P(Python313TypeParameterDefaults, GrammarSnippet,
                         ::testing::ValuesIn(kPep696), snippet_name);

// Python 3.12: f-strings in the grammar (PEP 701).
const Snippet kPep701[] = {
    {"ReusedQuotes", "f\"{\"a\"}\"\n",
     "Module(body=[Expr(value=JoinedStr(values=[FormattedValue(value=Constant(value='a'), "
     "conversion=-1)]))], type_ignores=[])"},
    {"NestedSameQuotes", "f\"{f\"{x}\"}\"\n",
     "Module(body=[Expr(value=JoinedStr(values=[FormattedValue(value=JoinedStr(values=["
     "FormattedValue(value=Name(id='x', ctx=Load()), conversion=-1)]), conversion=-1)]))], "
     "type_ignores=[])"},
    {"BackslashInExpression", R"(f"{'\n'.join(x)}")",
     R"(Module(body=[Expr(value=JoinedStr(values=[FormattedValue(value=Call(func=Attribute()"
     R"(value=Constant(value='\n'), attr='join', ctx=Load()), args=[Name(id='x', ctx=Load())], )"
     R"(keywords=[]), conversion=-1)]))], type_ignores=[]))"},
    {"CommentInTripleQuotedField", "f\"\"\"{x # the value\n}\"\"\"\n",
     "Module(body=[Expr(value=JoinedStr(values=[FormattedValue(value=Name(id='x', ctx=Load()), "
     "conversion=-1)]))], type_ignores=[])"},
    {"LineBreakInSingleQuotedField", "f\"{x\n+ 1}\"\n",
     "Module(body=[Expr(value=JoinedStr(values=[FormattedValue(value=BinOp(left=Name(id='x', "
     "ctx=Load()), op=Add(), right=Constant(value=1)), conversion=-1)]))], type_ignores=[])"},
    {"NestedFormatSpecWithQuotes", "f\"{x:{\"<\"}{w}}\"\n",
     "Module(body=[Expr(value=JoinedStr(values=[FormattedValue(value=Name(id='x', ctx=Load()), "
     "conversion=-1, format_spec=JoinedStr(values=[FormattedValue(value=Constant(value='<'), "
     "conversion=-1), FormattedValue(value=Name(id='w', ctx=Load()), conversion=-1)]))]))], "
     "type_ignores=[])"},
    {"DebugWithConversionAndSpec", "f'{x = !r:>{w}}'\n",
     "Module(body=[Expr(value=JoinedStr(values=[Constant(value='x = '), "
     "FormattedValue(value=Name(id='x', ctx=Load()), conversion=114, "
     "format_spec=JoinedStr(values=[Constant(value='>'), FormattedValue(value=Name(id='w', "
     "ctx=Load()), conversion=-1)]))]))], type_ignores=[])"},
    {"DoubledBracesAndNamedEscape", "f'{{a}} \\N{BULLET} {b}'\n",
     "Module(body=[Expr(value=JoinedStr(values=[Constant(value='{a} \xe2\x80\xa2 '), "
     "FormattedValue(value=Name(id='b', ctx=Load()), conversion=-1)]))], type_ignores=[])"},
};
// `conversion` is -1 when the field has none, and otherwise the character's code: `!r` gives 114,
// the code of 'r'. With `=`, the field's own text comes first as a literal, blanks included, so
// `{x = !r:>{w}}` gives the Constant 'x = ' and then the field, whose format is again a JoinedStr
// of '>' and the field `w`. Doubled braces and escapes do not split a literal: `{{a}} \N{BULLET} `
// is one Constant, with the bullet expected as its three UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(Python312FStrings, GrammarSnippet, ::testing::ValuesIn(kPep701),
                         snippet_name);

// Python 3.14: template strings (PEP 750) and `except` without parentheses (PEP 758).
const Snippet kPython314[] = {
    {"TemplateString", "t'a{b!r:>5}c'\n",
     "Module(body=[Expr(value=TemplateStr(values=[Constant(value='a'), "
     "Interpolation(value=Name(id='b', ctx=Load()), str='b', conversion=114, "
     "format_spec=JoinedStr(values=[Constant(value='>5')])), Constant(value='c')]))], "
     "type_ignores=[])"},
    {"ConcatenatedTemplateStrings", "t'{x}' t\"y\"\n",
     "Module(body=[Expr(value=TemplateStr(values=[Interpolation(value=Name(id='x', ctx=Load()), "
     "str='x', conversion=-1), Constant(value='y')]))], type_ignores=[])"},
    {"ExceptWithoutParentheses", "try:\n    pass\nexcept A, B:\n    pass\n",
     "Module(body=[Try(body=[Pass()], handlers=[ExceptHandler(type=Tuple(elts=[Name(id='A', "
     "ctx=Load()), Name(id='B', ctx=Load())], ctx=Load()), body=[Pass()])], orelse=[], "
     "finalbody=[])], type_ignores=[])"},
    {"ExceptStarWithoutParentheses", "try:\n    pass\nexcept* A, B:\n    pass\n",
     "Module(body=[TryStar(body=[Pass()], handlers=[ExceptHandler(type=Tuple(elts=[Name(id='A', "
     "ctx=Load()), Name(id='B', ctx=Load())], ctx=Load()), body=[Pass()])], orelse=[], "
     "finalbody=[])], type_ignores=[])"},
};
// An Interpolation carries the source text of its expression in `str` beside the parsed value,
// while its format is a plain JoinedStr, not a TemplateStr. Adjacent template strings merge into
// one node: `t'{x}' t"y"` gives a single TemplateStr of two values. `except A, B` must give the
// same Tuple that parentheses would, and `except*` changes only the enclosing node, from Try to
// TryStar.
INSTANTIATE_TEST_SUITE_P(Python314, GrammarSnippet, ::testing::ValuesIn(kPython314), snippet_name);

// Python 3.15: unpacking in comprehensions (PEP 798) and lazy imports (PEP 810).
const Snippet kPython315[] = {
    {"StarredListComprehension", "[*x for x in y]\n",
     "Module(body=[Expr(value=ListComp(elt=Starred(value=Name(id='x', ctx=Load()), ctx=Load()), "
     "generators=[comprehension(target=Name(id='x', ctx=Store()), iter=Name(id='y', ctx=Load()), "
     "ifs=[], is_async=0)]))], type_ignores=[])"},
    {"StarredSetAndGenerator", "{*x for x in y}\n(*x for x in y)\n",
     "Module(body=[Expr(value=SetComp(elt=Starred(value=Name(id='x', ctx=Load()), ctx=Load()), "
     "generators=[comprehension(target=Name(id='x', ctx=Store()), iter=Name(id='y', ctx=Load()), "
     "ifs=[], is_async=0)])), Expr(value=GeneratorExp(elt=Starred(value=Name(id='x', "
     "ctx=Load()), ctx=Load()), generators=[comprehension(target=Name(id='x', ctx=Store()), "
     "iter=Name(id='y', ctx=Load()), ifs=[], is_async=0)]))], type_ignores=[])"},
    {"DoubleStarredDictComprehension", "{**m for m in ms}\n",
     "Module(body=[Expr(value=DictComp(key=None, value=Name(id='m', ctx=Load()), "
     "generators=[comprehension(target=Name(id='m', ctx=Store()), iter=Name(id='ms', "
     "ctx=Load()), ifs=[], is_async=0)]))], type_ignores=[])"},
    {"LazyImport", "lazy import a.b as c\n",
     "Module(body=[Import(names=[alias(name='a.b', asname='c')], is_lazy=1)], type_ignores=[])"},
    {"LazyFromImport", "lazy from . import x\n",
     "Module(body=[ImportFrom(names=[alias(name='x')], level=1, is_lazy=1)], type_ignores=[])"},
    {"LazyIsStillAName", "lazy = 1\nlazy.x\n",
     "Module(body=[Assign(targets=[Name(id='lazy', ctx=Store())], value=Constant(value=1)), "
     "Expr(value=Attribute(value=Name(id='lazy', ctx=Load()), attr='x', ctx=Load()))], "
     "type_ignores=[])"},
};
// In `[*x for x in y]` the element is a Starred in Load context, though the same name is stored as
// the loop's target. `{**m for m in ms}` has no key, which is printed as `key=None` with the
// mapping in `value`. `is_lazy=1` appears on both forms of import. Like `type`, `lazy` is a
// keyword only by position, so `lazy = 1` and `lazy.x` must still read it as a name.
INSTANTIATE_TEST_SUITE_P(Python315, GrammarSnippet, ::testing::ValuesIn(kPython315), snippet_name);

// Older corners whose ambiguity the parser resolves by looking ahead.
const Snippet kCorners[] = {
    {"ParenthesizedWithItems", "with (a as b, c):\n    pass\n",
     "Module(body=[With(items=[withitem(context_expr=Name(id='a', ctx=Load()), "
     "optional_vars=Name(id='b', ctx=Store())), withitem(context_expr=Name(id='c', "
     "ctx=Load()))], body=[Pass()])], type_ignores=[])"},
    {"ParenthesizedTupleIsOneItem", "with (a, b) as c:\n    pass\n",
     "Module(body=[With(items=[withitem(context_expr=Tuple(elts=[Name(id='a', ctx=Load()), "
     "Name(id='b', ctx=Load())], ctx=Load()), optional_vars=Name(id='c', ctx=Store()))], "
     "body=[Pass()])], type_ignores=[])"},
    // A parenthesised head that cannot be a list of items is one parenthesised expression.
    {"WithNamedExpressionHead", "with (a := b):\n    pass\n",
     "Module(body=[With(items=[withitem(context_expr=NamedExpr(target=Name(id='a', "
     "ctx=Store()), value=Name(id='b', ctx=Load())))], body=[Pass()])], type_ignores=[])"},
    {"WithTupleHoldingNamedExpression", "with (a, b := c):\n    pass\n",
     "Module(body=[With(items=[withitem(context_expr=Tuple(elts=[Name(id='a', ctx=Load()), "
     "NamedExpr(target=Name(id='b', ctx=Store()), value=Name(id='c', ctx=Load()))], "
     "ctx=Load()))], body=[Pass()])], type_ignores=[])"},
    {"WithTupleHoldingStarred", "with (*a, b):\n    pass\n",
     "Module(body=[With(items=[withitem(context_expr=Tuple(elts=[Starred(value=Name(id='a', "
     "ctx=Load()), ctx=Load()), Name(id='b', ctx=Load())], ctx=Load()))], body=[Pass()])], "
     "type_ignores=[])"},
    {"WithEmptyTuple", "with ():\n    pass\n",
     "Module(body=[With(items=[withitem(context_expr=Tuple(elts=[], ctx=Load()))], "
     "body=[Pass()])], type_ignores=[])"},
    // CPython 3.11 marks the literals of a joined string whose first part is `u'...'`.
    {"UnicodePrefixMarksJoinedStringLiterals", "u'a' f'{b}' 'c'\nU'a' f'{b}'\n",
     "Module(body=[Expr(value=JoinedStr(values=[Constant(value='a', kind='u'), "
     "FormattedValue(value=Name(id='b', ctx=Load()), conversion=-1), Constant(value='c', "
     "kind='u')])), Expr(value=JoinedStr(values=[Constant(value='a'), "
     "FormattedValue(value=Name(id='b', ctx=Load()), conversion=-1)]))], type_ignores=[])"},
    {"UnicodePrefixInAFormatSpecMarksLiteralsBeforeAField", "u'' f'{b:x{c}y}'\n",
     "Module(body=[Expr(value=JoinedStr(values=[FormattedValue(value=Name(id='b', ctx=Load()), "
     "conversion=-1, format_spec=JoinedStr(values=[Constant(value='x', kind='u'), "
     "FormattedValue(value=Name(id='c', ctx=Load()), conversion=-1), Constant(value='y')]))]))], "
     "type_ignores=[])"},
    {"MatchIsANameUnlessAStatement", "match(x)\nmatch = 1\nmatch x:\n    case _: pass\n",
     "Module(body=[Expr(value=Call(func=Name(id='match', ctx=Load()), args=[Name(id='x', "
     "ctx=Load())], keywords=[])), Assign(targets=[Name(id='match', ctx=Store())], "
     "value=Constant(value=1)), Match(subject=Name(id='x', ctx=Load()), "
     "cases=[match_case(pattern=MatchAs(), body=[Pass()])])], type_ignores=[])"},
    {"StarredAnnotationAndSubscript", "def f(*args: *Ts): x[*a]\n",
     "Module(body=[FunctionDef(name='f', args=arguments(posonlyargs=[], args=[], "
     "vararg=arg(arg='args', annotation=Starred(value=Name(id='Ts', ctx=Load()), ctx=Load())), "
     "kwonlyargs=[], kw_defaults=[], defaults=[]), body=[Expr(value=Subscript(value=Name(id='x', "
     "ctx=Load()), slice=Tuple(elts=[Starred(value=Name(id='a', ctx=Load()), ctx=Load())], "
     "ctx=Load()), ctx=Load()))], decorator_list=[])], type_ignores=[])"},
    {"WalrusInSubscriptAndCall", "x[y := 1]\nf(a := 2)\n",
     "Module(body=[Expr(value=Subscript(value=Name(id='x', ctx=Load()), "
     "slice=NamedExpr(target=Name(id='y', ctx=Store()), value=Constant(value=1)), ctx=Load())), "
     "Expr(value=Call(func=Name(id='f', ctx=Load()), args=[NamedExpr(target=Name(id='a', "
     "ctx=Store()), value=Constant(value=2))], keywords=[]))], type_ignores=[])"},
    {"PowerBindsTighterThanUnaryMinus", "-x ** -y\n",
     "Module(body=[Expr(value=UnaryOp(op=USub(), operand=BinOp(left=Name(id='x', ctx=Load()), "
     "op=Pow(), right=UnaryOp(op=USub(), operand=Name(id='y', ctx=Load())))))], "
     "type_ignores=[])"},
    // A primary operand followed by an operator of every level, lowest last.
    {"PrimaryThenEveryOperatorLevel",
     "a.b ** c * d + e << f & g ^ h | i < j and k or l if m else n\n",
     "Module(body=[Expr(value=IfExp(test=Name(id='m', ctx=Load()), body=BoolOp(op=Or(), "
     "values=[BoolOp(op=And(), values=[Compare(left=BinOp(left=BinOp(left=BinOp(left=BinOp("
     "left=BinOp(left=BinOp(left=BinOp(left=Attribute(value=Name(id='a', ctx=Load()), "
     "attr='b', ctx=Load()), op=Pow(), right=Name(id='c', ctx=Load())), op=Mult(), "
     "right=Name(id='d', ctx=Load())), op=Add(), right=Name(id='e', ctx=Load())), "
     "op=LShift(), right=Name(id='f', ctx=Load())), op=BitAnd(), right=Name(id='g', "
     "ctx=Load())), op=BitXor(), right=Name(id='h', ctx=Load())), op=BitOr(), "
     "right=Name(id='i', ctx=Load())), ops=[Lt()], comparators=[Name(id='j', ctx=Load())]), "
     "Name(id='k', ctx=Load())]), Name(id='l', ctx=Load())]), orelse=Name(id='n', "
     "ctx=Load())))], type_ignores=[])"},
    {"ChainedComparisonWithNotInAndIsNot", "a < b not in c is not d\n",
     "Module(body=[Expr(value=Compare(left=Name(id='a', ctx=Load()), ops=[Lt(), NotIn(), "
     "IsNot()], comparators=[Name(id='b', ctx=Load()), Name(id='c', ctx=Load()), Name(id='d', "
     "ctx=Load())]))], type_ignores=[])"},
    {"NestedTargetsGetStoreContext", "[a, (b, *c)] = d\n",
     "Module(body=[Assign(targets=[List(elts=[Name(id='a', ctx=Store()), Tuple(elts=["
     "Name(id='b', ctx=Store()), Starred(value=Name(id='c', ctx=Store()), ctx=Store())], "
     "ctx=Store())], ctx=Store())], value=Name(id='d', ctx=Load()))], type_ignores=[])"},
    {"ComplexLiteralPatternAndClassKeywords",
     "match p:\n    case -1 + 2j | Point(x=0):\n"
     "        pass\n",
     "Module(body=[Match(subject=Name(id='p', ctx=Load()), cases=[match_case(pattern=MatchOr("
     "patterns=[MatchValue(value=BinOp(left=UnaryOp(op=USub(), operand=Constant(value=1)), "
     "op=Add(), right=Constant(value=2j))), MatchClass(cls=Name(id='Point', ctx=Load()), "
     "patterns=[], kwd_attrs=['x'], kwd_patterns=[MatchValue(value=Constant(value=0))])]), "
     "body=[Pass()])])], type_ignores=[])"},
    {"NamedEscapesByNameAlias", "x = '\\N{LINE FEED}\\N{nbsp}\\N{Byte Order Mark}'\n",
     "Module(body=[Assign(targets=[Name(id='x', ctx=Store())], "
     "value=Constant(value='\\n\\xa0\\ufeff'))], type_ignores=[])"},
};
// Neighbouring rows differ by little, so that a wrong guess while looking ahead shows: `with (a as
// b, c)` is two items, `with (a, b) as c` one item holding a Tuple. `match(x)` is a call, `match
// x:` a statement. The `u` mark reaches literals without a prefix, such as 'c' in `u'a' f'{b}'
// 'c'`, but a capital `U` marks nothing. `-x ** -y` negates the whole power, whose exponent is
// itself negated. `x[*a]` holds a Tuple of one even without a comma. Unprintable characters are
// expected as escapes, such as `\xa0`.
INSTANTIATE_TEST_SUITE_P(Corners, GrammarSnippet, ::testing::ValuesIn(kCorners), snippet_name);

} // namespace
} // namespace pysyntax
