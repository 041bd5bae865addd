// The syntax tree of a Python module. Node kinds and field names follow CPython's `ast` module,
// with the differences the analysis relies on: every node and every identifier has a byte range,
// `if`/`elif`/`else` is one node with a flat clause list, async and `except*` forms are flags,
// parameters carry their own defaults, and strings keep their implicitly concatenated parts.
// Nodes live in the module's arena and are never destroyed one by one.
#pragma once

#include "python_syntax/arena.h"
#include "python_syntax/source_range.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

// A pointer or view field of a node on a four-byte boundary. Every other field of a node is four
// bytes wide or less, so an eight-byte alignment would only pad: one word in four of a function
// definition, a parameter, a return or a binary operation. x86-64 and AArch64 load such a field
// as fast as an aligned one. The compiler refuses to bind a non-const reference to such a field
// (`Expr *&`), so a reader copies the pointer instead.
#define PYSYNTAX_PACKED [[gnu::packed, gnu::aligned(4)]]

namespace pysyntax {

// A text view for a packed field: the pointer's bytes, copied in and out whole, and a 32-bit
// size, twelve bytes on a four-byte boundary where a std::string_view takes sixteen on an
// eight-byte one. Every text a tree holds is the source's or decoded from it, and the parser
// takes no source of 4 GiB or more, so the size always fits. The copies compile to plain loads
// and stores.
class PackedText {
public:
  PackedText() = default;
  PackedText(std::string_view text) : size_(static_cast<uint32_t>(text.size())) {
    const char *data = text.data();
    std::memcpy(data_, &data, sizeof data);
  }

  std::string_view view() const {
    const char *data;
    std::memcpy(&data, data_, sizeof data);
    return {data, size_};
  }
  operator std::string_view() const { return view(); }
  const char *data() const { return view().data(); }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  friend bool operator==(const PackedText &a, std::string_view b) { return a.view() == b; }

private:
  unsigned char data_[sizeof(const char *)] = {};
  uint32_t size_ = 0;
};
static_assert(sizeof(PackedText) == 12 && alignof(PackedText) == 4);

// An interned identifier of one parse result (see NameTable). Compare ids, not text.
struct NameId {
  uint32_t value = UINT32_MAX;
  bool valid() const { return value != UINT32_MAX; }
  friend bool operator==(NameId a, NameId b) { return a.value == b.value; }
  friend bool operator!=(NameId a, NameId b) { return a.value != b.value; }
};

// An identifier written in the source: its normalised, interned name and where it stands.
// An absent optional identifier has an invalid id.
struct Identifier {
  SourceRange range;
  NameId id;
  bool present() const { return id.valid(); }
};

enum class NodeKind : uint8_t {
  // Statements.
  FunctionDef,
  ClassDef,
  Return,
  Delete,
  Assign,
  TypeAlias,
  AugAssign,
  AnnAssign,
  For,
  While,
  If,
  With,
  Match,
  Raise,
  Try,
  Assert,
  Import,
  ImportFrom,
  Global,
  Nonlocal,
  Expr,
  Pass,
  Break,
  Continue,
  // Expressions.
  BoolOp,
  NamedExpr,
  BinOp,
  UnaryOp,
  Lambda,
  IfExp,
  Dict,
  Set,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  Await,
  Yield,
  YieldFrom,
  Compare,
  Call,
  JoinedStr,
  TemplateStr,
  Constant,
  Attribute,
  Subscript,
  Starred,
  Name,
  List,
  Tuple,
  Slice,
  // Patterns.
  MatchValue,
  MatchSingleton,
  MatchSequence,
  MatchMapping,
  MatchClass,
  MatchStar,
  MatchAs,
  MatchOr,
};

// The text of CPython's class name for a kind ("FunctionDef", "Expr", ...).
std::string_view node_kind_name(NodeKind kind);

inline bool is_statement(NodeKind k) { return k <= NodeKind::Continue; }
inline bool is_expression(NodeKind k) { return k >= NodeKind::BoolOp && k <= NodeKind::Slice; }
inline bool is_pattern(NodeKind k) { return k >= NodeKind::MatchValue; }

enum class ExprContext : uint8_t { Load, Store, Del };
enum class BoolOperator : uint8_t { And, Or };
enum class BinOperator : uint8_t {
  Add,
  Sub,
  Mult,
  MatMult,
  Div,
  Mod,
  Pow,
  LShift,
  RShift,
  BitOr,
  BitXor,
  BitAnd,
  FloorDiv
};
enum class UnaryOperator : uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

std::string_view operator_name(BinOperator op); // "Add", ...
std::string_view operator_name(UnaryOperator op);
std::string_view operator_name(CmpOperator op);
std::string_view operator_name(BoolOperator op);
std::string_view context_name(ExprContext ctx); // "Load", "Store", "Del"

// The range comes first and the kind after it, and the constructor is declared, so that the
// compiler lays out the first small fields of a node kind (a context, an operator, a flag) in
// the three bytes after the kind rather than in a word of their own.
struct Node {
  Node() = default;
  SourceRange range;
  NodeKind kind;

  template <class T> bool is() const { return kind == T::kKind; }
  template <class T> const T *as() const {
    return kind == T::kKind ? static_cast<const T *>(this) : nullptr;
  }
  template <class T> T *as() { return kind == T::kKind ? static_cast<T *>(this) : nullptr; }
};

struct Stmt : Node {};
struct Expr : Node {};
struct Pattern : Node {};

using StmtList = Span<Stmt *>;
using ExprList = Span<Expr *>;
using PatternList = Span<Pattern *>;

// ---------------------------------------------------------------------------------------------
// Helpers that are not nodes of their own.

// One parameter. The range covers the name and the annotation, never the default.
struct Arg {
  SourceRange range;
  Identifier arg;
  PYSYNTAX_PACKED Expr *annotation = nullptr;
  PYSYNTAX_PACKED Expr *default_value = nullptr;
};

// The five parameter groups of a `def` or `lambda`, in one array: the positional-only, the
// positional-or-keyword and the keyword-only parameters, then `*args` and `**kwargs` when
// written. Every function has one, and most have one group only: three counts cost less than
// three lists and two pointers.
struct Arguments {
  PYSYNTAX_PACKED Arg *params = nullptr;
  uint32_t posonly_count = 0;
  uint32_t args_count = 0;
  uint32_t kwonly_count = 0;
  bool has_vararg = false;
  bool has_kwarg = false;

  Span<Arg> posonlyargs() const { return group(0, posonly_count); }
  Span<Arg> args() const { return group(posonly_count, args_count); }
  Span<Arg> kwonlyargs() const { return group(posonly_count + args_count, kwonly_count); }
  Arg *vararg() const {
    return has_vararg ? params + posonly_count + args_count + kwonly_count : nullptr;
  }
  Arg *kwarg() const {
    return has_kwarg ? params + posonly_count + args_count + kwonly_count + has_vararg : nullptr;
  }

private:
  // An empty group has no data pointer, as an empty list of its own would have.
  Span<Arg> group(uint32_t first, uint32_t count) const {
    Span<Arg> s;
    s.data_ = count == 0 ? nullptr : params + first;
    s.size_ = count;
    return s;
  }
};

// A keyword argument `name=value`, or `**value` with no name.
struct Keyword {
  SourceRange range;
  Identifier arg;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

// An imported name. For `import a . b` the name is "a.b" with the range from `a` to `b`.
struct Alias {
  SourceRange range;
  Identifier name;
  Identifier asname;
};

struct WithItem {
  PYSYNTAX_PACKED Expr *context_expr = nullptr;
  PYSYNTAX_PACKED Expr *optional_vars = nullptr;
};

struct MatchCase {
  SourceRange range;
  PYSYNTAX_PACKED Pattern *pattern = nullptr;
  PYSYNTAX_PACKED Expr *guard = nullptr;
  StmtList body;
};

struct ExceptHandler {
  SourceRange range;
  PYSYNTAX_PACKED Expr *type = nullptr;
  Identifier name;
  StmtList body;
};

// One `for ... in ... if ...` clause of a comprehension.
struct Comprehension {
  PYSYNTAX_PACKED Expr *target = nullptr;
  PYSYNTAX_PACKED Expr *iter = nullptr;
  ExprList ifs;
  bool is_async = false;
};

enum class TypeParamKind : uint8_t { TypeVar, ParamSpec, TypeVarTuple };

struct TypeParam {
  SourceRange range;
  TypeParamKind kind = TypeParamKind::TypeVar;
  Identifier name;
  PYSYNTAX_PACKED Expr *bound = nullptr;
  PYSYNTAX_PACKED Expr *default_value = nullptr;
};

// An `elif` clause (with a test) or the `else` clause (without) of an `if` statement. Its range
// runs from the keyword to the end of its own body.
struct IfClause {
  SourceRange range;
  PYSYNTAX_PACKED Expr *test = nullptr;
  StmtList body;
};

// ---------------------------------------------------------------------------------------------
// Statements.

struct FunctionDef : Stmt {
  static constexpr NodeKind kKind = NodeKind::FunctionDef;
  bool is_async = false;        // the flags fill the bytes after the kind, not a word of their own
  bool has_type_params = false; // a `[...]` list was written, even if empty
  Identifier name;
  Span<TypeParam> type_params;
  PYSYNTAX_PACKED Arguments *args = nullptr;
  StmtList body;
  ExprList decorator_list;
  PYSYNTAX_PACKED Expr *returns = nullptr;
};

struct ClassDef : Stmt {
  static constexpr NodeKind kKind = NodeKind::ClassDef;
  bool has_type_params = false;
  Identifier name;
  Span<TypeParam> type_params;
  ExprList bases;
  Span<Keyword> keywords;
  StmtList body;
  ExprList decorator_list;
};

struct Return : Stmt {
  static constexpr NodeKind kKind = NodeKind::Return;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct Delete : Stmt {
  static constexpr NodeKind kKind = NodeKind::Delete;
  ExprList targets;
};

struct Assign : Stmt {
  static constexpr NodeKind kKind = NodeKind::Assign;
  ExprList targets;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct TypeAlias : Stmt {
  static constexpr NodeKind kKind = NodeKind::TypeAlias;
  PYSYNTAX_PACKED Expr *name = nullptr; // a Name in Store context
  bool has_type_params = false;
  Span<TypeParam> type_params;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct AugAssign : Stmt {
  static constexpr NodeKind kKind = NodeKind::AugAssign;
  PYSYNTAX_PACKED Expr *target = nullptr;
  BinOperator op = BinOperator::Add;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct AnnAssign : Stmt {
  static constexpr NodeKind kKind = NodeKind::AnnAssign;
  PYSYNTAX_PACKED Expr *target = nullptr;
  PYSYNTAX_PACKED Expr *annotation = nullptr;
  PYSYNTAX_PACKED Expr *value = nullptr;
  bool simple = false; // a bare name target, not parenthesised
};

struct For : Stmt {
  static constexpr NodeKind kKind = NodeKind::For;
  bool is_async = false;
  PYSYNTAX_PACKED Expr *target = nullptr;
  PYSYNTAX_PACKED Expr *iter = nullptr;
  StmtList body;
  StmtList orelse;
};

struct While : Stmt {
  static constexpr NodeKind kKind = NodeKind::While;
  PYSYNTAX_PACKED Expr *test = nullptr;
  StmtList body;
  StmtList orelse;
};

struct If : Stmt {
  static constexpr NodeKind kKind = NodeKind::If;
  PYSYNTAX_PACKED Expr *test = nullptr;
  StmtList body;
  Span<IfClause> clauses; // `elif` clauses in order, then at most one `else` (test null)
};

struct With : Stmt {
  static constexpr NodeKind kKind = NodeKind::With;
  bool is_async = false;
  Span<WithItem> items;
  StmtList body;
};

struct Match : Stmt {
  static constexpr NodeKind kKind = NodeKind::Match;
  PYSYNTAX_PACKED Expr *subject = nullptr;
  Span<MatchCase> cases;
};

struct Raise : Stmt {
  static constexpr NodeKind kKind = NodeKind::Raise;
  PYSYNTAX_PACKED Expr *exc = nullptr;
  PYSYNTAX_PACKED Expr *cause = nullptr;
};

struct Try : Stmt {
  static constexpr NodeKind kKind = NodeKind::Try;
  bool is_star = false;
  StmtList body;
  Span<ExceptHandler> handlers;
  StmtList orelse;
  StmtList finalbody;
};

struct Assert : Stmt {
  static constexpr NodeKind kKind = NodeKind::Assert;
  PYSYNTAX_PACKED Expr *test = nullptr;
  PYSYNTAX_PACKED Expr *msg = nullptr;
};

struct Import : Stmt {
  static constexpr NodeKind kKind = NodeKind::Import;
  bool is_lazy = false;
  Span<Alias> names;
};

struct ImportFrom : Stmt {
  static constexpr NodeKind kKind = NodeKind::ImportFrom;
  bool is_lazy = false;
  Identifier module; // absent for `from . import x`; "a.b" for `from a . b import x`
  Span<Alias> names; // one alias named "*" for `import *`
  uint32_t level = 0;
};

struct Global : Stmt {
  static constexpr NodeKind kKind = NodeKind::Global;
  Span<Identifier> names;
};

struct Nonlocal : Stmt {
  static constexpr NodeKind kKind = NodeKind::Nonlocal;
  Span<Identifier> names;
};

// An expression statement (CPython's `Expr`).
struct ExprStmt : Stmt {
  static constexpr NodeKind kKind = NodeKind::Expr;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct Pass : Stmt {
  static constexpr NodeKind kKind = NodeKind::Pass;
};
struct Break : Stmt {
  static constexpr NodeKind kKind = NodeKind::Break;
};
struct Continue : Stmt {
  static constexpr NodeKind kKind = NodeKind::Continue;
};

// ---------------------------------------------------------------------------------------------
// Strings.

enum StringFlag : uint8_t {
  kStringRaw = 1,
  kStringBytes = 2,
  kStringF = 4,
  kStringT = 8,
  kStringU = 16,
  kStringTriple = 32,
};

struct FStringElement;

// One element of an f-string or t-string part: literal text or an interpolation.
struct FStringElement {
  SourceRange range;
  bool is_interpolation = false;
  bool has_format_spec = false;
  char conversion = 0; // 0 for none, else 'r', 's' or 'a'
  PackedText value;    // literal: the decoded text
  PYSYNTAX_PACKED Expr *expression = nullptr;
  SourceRange debug_text; // `{x = }`: the text "x = "; empty without `=`
  Span<FStringElement> format_spec;
};
static_assert(sizeof(FStringElement) == 52, "an element packs its views on four-byte boundaries");

// One literal of an implicit concatenation, with its prefix and quotes.
struct StringPart {
  SourceRange range;
  uint8_t flags = 0;             // StringFlag bits
  uint8_t prefix_length = 0;     // bytes of the prefix before the opening quote
  Span<FStringElement> elements; // f and t parts
  PackedText value;              // plain parts: the decoded value (bytes for b'')

  bool is_raw() const { return flags & kStringRaw; }
  bool is_bytes() const { return flags & kStringBytes; }
  bool is_f() const { return flags & kStringF; }
  bool is_t() const { return flags & kStringT; }
  bool is_u() const { return flags & kStringU; }
  bool is_triple() const { return flags & kStringTriple; }
  // The offsets between the opening and closing quotes.
  SourceRange content() const {
    uint32_t q = is_triple() ? 3 : 1;
    return {range.start + prefix_length + q, range.end - q};
  }
};
static_assert(sizeof(StringPart) == 36, "a part packs its views on four-byte boundaries");

// ---------------------------------------------------------------------------------------------
// Expressions.

struct BoolOp : Expr {
  static constexpr NodeKind kKind = NodeKind::BoolOp;
  BoolOperator op = BoolOperator::And;
  ExprList values;
};

struct NamedExpr : Expr {
  static constexpr NodeKind kKind = NodeKind::NamedExpr;
  PYSYNTAX_PACKED Expr *target = nullptr;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct BinOp : Expr {
  static constexpr NodeKind kKind = NodeKind::BinOp;
  BinOperator op = BinOperator::Add;
  PYSYNTAX_PACKED Expr *left = nullptr;
  PYSYNTAX_PACKED Expr *right = nullptr;
};

struct UnaryOp : Expr {
  static constexpr NodeKind kKind = NodeKind::UnaryOp;
  UnaryOperator op = UnaryOperator::Not;
  PYSYNTAX_PACKED Expr *operand = nullptr;
};

struct Lambda : Expr {
  static constexpr NodeKind kKind = NodeKind::Lambda;
  PYSYNTAX_PACKED Arguments *args = nullptr;
  PYSYNTAX_PACKED Expr *body = nullptr;
};

struct IfExp : Expr {
  static constexpr NodeKind kKind = NodeKind::IfExp;
  PYSYNTAX_PACKED Expr *test = nullptr;
  PYSYNTAX_PACKED Expr *body = nullptr;
  PYSYNTAX_PACKED Expr *orelse = nullptr;
};

struct DictItem {
  PYSYNTAX_PACKED Expr *key = nullptr; // null for `**m`
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct Dict : Expr {
  static constexpr NodeKind kKind = NodeKind::Dict;
  Span<DictItem> items;
};

struct Set : Expr {
  static constexpr NodeKind kKind = NodeKind::Set;
  ExprList elts;
};

struct ListComp : Expr {
  static constexpr NodeKind kKind = NodeKind::ListComp;
  PYSYNTAX_PACKED Expr *elt = nullptr; // may be Starred
  Span<Comprehension> generators;
};

struct SetComp : Expr {
  static constexpr NodeKind kKind = NodeKind::SetComp;
  PYSYNTAX_PACKED Expr *elt = nullptr;
  Span<Comprehension> generators;
};

struct GeneratorExp : Expr {
  static constexpr NodeKind kKind = NodeKind::GeneratorExp;
  PYSYNTAX_PACKED Expr *elt = nullptr;
  Span<Comprehension> generators;
};

struct DictComp : Expr {
  static constexpr NodeKind kKind = NodeKind::DictComp;
  PYSYNTAX_PACKED Expr *key = nullptr; // null for `{**m for m in ms}`
  PYSYNTAX_PACKED Expr *value = nullptr;
  Span<Comprehension> generators;
};

struct Await : Expr {
  static constexpr NodeKind kKind = NodeKind::Await;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct Yield : Expr {
  static constexpr NodeKind kKind = NodeKind::Yield;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct YieldFrom : Expr {
  static constexpr NodeKind kKind = NodeKind::YieldFrom;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct Compare : Expr {
  static constexpr NodeKind kKind = NodeKind::Compare;
  PYSYNTAX_PACKED Expr *left = nullptr;
  Span<CmpOperator> ops;
  ExprList comparators;
};

struct Call : Expr {
  static constexpr NodeKind kKind = NodeKind::Call;
  PYSYNTAX_PACKED Expr *func = nullptr;
  ExprList args; // positional, Starred included
  Span<Keyword> keywords;
};

// An f-string, possibly implicitly concatenated with plain strings.
struct JoinedStr : Expr {
  static constexpr NodeKind kKind = NodeKind::JoinedStr;
  Span<StringPart> parts;
};

// A t-string, possibly implicitly concatenated with other t-strings.
struct TemplateStr : Expr {
  static constexpr NodeKind kKind = NodeKind::TemplateStr;
  Span<StringPart> parts;
};

enum class ConstantKind : uint8_t { None, True, False, Ellipsis, Str, Bytes, Int, Float, Complex };

struct Constant : Expr {
  static constexpr NodeKind kKind = NodeKind::Constant;
  ConstantKind value_kind = ConstantKind::None;
  Span<StringPart> parts; // Str and Bytes
  PackedText value;       // Str and Bytes: the decoded value; numbers: their text
};
static_assert(sizeof(Constant) == 36, "a constant packs its view on a four-byte boundary");

// The value of an integer literal's text when it fits in 64 bits ("0x_1F" gives 31); nothing
// for larger values or other text.
std::optional<uint64_t> integer_value(std::string_view text);

struct Attribute : Expr {
  static constexpr NodeKind kKind = NodeKind::Attribute;
  ExprContext ctx = ExprContext::Load;
  Identifier attr; // before the value, so that it fills the word after the kind
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct Subscript : Expr {
  static constexpr NodeKind kKind = NodeKind::Subscript;
  ExprContext ctx = ExprContext::Load;
  PYSYNTAX_PACKED Expr *value = nullptr;
  PYSYNTAX_PACKED Expr *slice = nullptr;
};

struct Starred : Expr {
  static constexpr NodeKind kKind = NodeKind::Starred;
  ExprContext ctx = ExprContext::Load;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

// A name; its identifier's range is the node's range.
struct Name : Expr {
  static constexpr NodeKind kKind = NodeKind::Name;
  ExprContext ctx = ExprContext::Load;
  NameId id;
  Identifier identifier() const { return {range, id}; }
};

// A module's tree is kept through the whole run, and names and attributes are most of its nodes.
static_assert(sizeof(Name) == 16 && sizeof(Attribute) == 32,
              "a name's context and an attribute's identifier share the word after the kind");
static_assert(sizeof(FunctionDef) == 76 && sizeof(Arguments) == 24 && sizeof(Arg) == 36 &&
                  sizeof(Return) == 20 && sizeof(BinOp) == 28 && sizeof(Call) == 44 &&
                  alignof(Call) == 4,
              "pointer fields sit on four-byte boundaries, with no padding before them");

struct List : Expr {
  static constexpr NodeKind kKind = NodeKind::List;
  ExprContext ctx = ExprContext::Load;
  ExprList elts;
};

struct Tuple : Expr {
  static constexpr NodeKind kKind = NodeKind::Tuple;
  ExprContext ctx = ExprContext::Load;
  bool parenthesized = false;
  ExprList elts;
};

struct Slice : Expr {
  static constexpr NodeKind kKind = NodeKind::Slice;
  PYSYNTAX_PACKED Expr *lower = nullptr;
  PYSYNTAX_PACKED Expr *upper = nullptr;
  PYSYNTAX_PACKED Expr *step = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Patterns.

struct MatchValue : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchValue;
  PYSYNTAX_PACKED Expr *value = nullptr;
};

struct MatchSingleton : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchSingleton;
  ConstantKind value = ConstantKind::None; // None, True or False
};

struct MatchSequence : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchSequence;
  PatternList patterns;
};

struct MatchMapping : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchMapping;
  ExprList keys;
  PatternList patterns;
  Identifier rest;
};

struct MatchClass : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchClass;
  PYSYNTAX_PACKED Expr *cls = nullptr;
  PatternList patterns;
  Span<Identifier> kwd_attrs;
  PatternList kwd_patterns;
};

struct MatchStar : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchStar;
  Identifier name; // absent for `*_`
};

struct MatchAs : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchAs;
  PYSYNTAX_PACKED Pattern *pattern = nullptr;
  Identifier name; // absent for `_`
};

struct MatchOr : Pattern {
  static constexpr NodeKind kKind = NodeKind::MatchOr;
  PatternList patterns;
};

} // namespace pysyntax
