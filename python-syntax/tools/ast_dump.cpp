/*
 * Writes a parsed Python module, or one expression of it, as text in the form of CPython's
 * ast.dump. The two entry points at the end each build a Dumper, which walks the tree recursively
 * and appends to a single string. Nodes are written by opening a kind, naming fields in output
 * order and closing, with a shared flag deciding where commas go, so that order of calls must be
 * kept. Literals pass through repr functions that follow Python's rules for strings, bytes,
 * integers and floats. Where the parsed tree is flatter or more detailed than CPython's, as with
 * elif chains and f-strings, the walk rebuilds CPython's shape.
 */
#include "ast_dump.h"

#include "python_syntax/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unicode/uchar.h>
#include <vector>

namespace pysyntax::tools {

namespace {

// Follows str.isprintable: the Unicode categories for control, format, surrogate, private use,
// unassigned and separator characters count as unprintable. The answer depends on the ICU tables
// in use, since a character newer than they are is reported as unassigned and will be escaped.
bool python_printable(uint32_t cp) {
  // The ASCII space is itself a space separator, so without this test the switch would reject it.
  if (cp == ' ')
    return true;
  int8_t t = u_charType(UChar32(cp));
  switch (t) {
  case U_CONTROL_CHAR:
  case U_FORMAT_CHAR:
  case U_SURROGATE:
  case U_PRIVATE_USE_CHAR:
  case U_UNASSIGNED:
  case U_LINE_SEPARATOR:
  case U_PARAGRAPH_SEPARATOR:
  case U_SPACE_SEPARATOR:
    return false;
  default:
    return true;
  }
}

// Pads with zeros to `digits`, so value 7 with kind x and two digits gives \x07. The longest form,
// \U with eight digits, takes ten characters and fits the buffer.
void hex_escape(std::string &out, char kind, uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\%c%0*x", kind, digits, v);
  out += buf;
}

} // namespace

// Takes UTF-8 text and returns it quoted as Python's repr does. Single quotes are the default;
// double quotes are used when the text holds a single quote and no double one, so it's becomes
// "it's". With both kinds present, single quotes win and the inner ones are escaped.
std::string python_str_repr(std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out;
  out.push_back(quote);
  // The loop has no increment of its own: decode_utf8 moves i past the character it reads.
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = decode_utf8(s, i);
    // Tests the chosen quote, not both, so the other kind of quote falls through and is written
    // unescaped.
    if (cp == static_cast<unsigned char>(quote) || cp == '\\') {
      out.push_back('\\');
      out.push_back(char(cp));
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7f) {
      hex_escape(out, 'x', cp, 2);
    } else if (cp < 0x7f) {
      // Printable ASCII ends here, which leaves DEL to the escape above and everything from 0x80
      // on to the Unicode test below.
      out.push_back(char(cp));
    } else if (python_printable(cp)) {
      append_utf8(out, cp);
    } else if (cp < 0x100) {
      hex_escape(out, 'x', cp, 2);
    } else if (cp < 0x10000) {
      hex_escape(out, 'u', cp, 4);
    } else {
      hex_escape(out, 'U', cp, 8);
    }
  }
  out.push_back(quote);
  return out;
}

// Uses the quote rule of python_str_repr but works on single bytes: nothing is decoded, and each
// byte from 0x7f up is escaped, so the bytes of an é come out as \xc3\xa9.
std::string python_bytes_repr(std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out = "b";
  out.push_back(quote);
  // The unsigned type matters: as a negative char, 0xc3 would be widened with its sign and printed
  // as ffffffc3.
  for (unsigned char c : s) {
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7f) {
      hex_escape(out, 'x', c, 2);
    } else {
      out.push_back(char(c));
    }
  }
  out.push_back(quote);
  return out;
}

namespace {

// Python's repr of a float; `force_point` adds ".0" to integral values as float repr does
// (complex repr does not).
std::string float_repr(double v, bool force_point) {
  // Infinities and NaN leave first because their text has no exponent to split at below. A literal
  // too large for a double, such as 1e999, arrives here as infinity.
  if (std::isinf(v))
    return v > 0 ? "inf" : "-inf";
  if (std::isnan(v))
    return "nan";
  char buf[64];
  // Without a precision argument to_chars gives the fewest digits that read back as the same
  // double, which is also Python's choice. The scientific form puts them in known places: 1234.5
  // becomes 1.2345e+03.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  // sci: d[.ddd]e[+-]XX
  size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  // Starts behind the `e`; atoi accepts the sign, so +03 reads as 3.
  int exp = std::atoi(sci.c_str() + epos + 1);
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg)
    mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.')
      digits.push_back(c);
  // For 1234.5 the digits are 12345 and exp is 3, so the point belongs after 4 digits.
  int decpt = exp + 1; // digits d1 d2 ... with the point after decpt digits
  std::string out = neg ? "-" : "";
  // Python's repr switches to an exponent outside this range. 0.0001 has decpt -3 and stays fixed,
  // while 0.00001 has -4 and becomes 1e-05; 1e15 has 16 and stays fixed, while 1e16 has 17 and
  // becomes 1e+16.
  if (decpt > -4 && decpt <= 16) {
    if (decpt <= 0) {
      out += "0.";
      // Zeros between the point and the first digit: 0.0012 has digits 12 and decpt -2, which
      // gives 0. then 00 then 12.
      out.append(size_t(-decpt), '0');
      out += digits;
    } else if (size_t(decpt) >= digits.size()) {
      out += digits;
      // Fills an integral value up to its point: 1500.0 has digits 15 and decpt 4, so two zeros
      // follow. Zero itself has digit 0 and decpt 1 and needs none.
      out.append(size_t(decpt) - digits.size(), '0');
      if (force_point)
        out += ".0";
    } else {
      out += digits.substr(0, size_t(decpt));
      out += ".";
      out += digits.substr(size_t(decpt));
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += ".";
      out += digits.substr(1);
    }
    int e = decpt - 1;
    char eb[16];
    // The exponent has at least two digits, as in 1e-05, and grows when needed, as in 1e+100.
    std::snprintf(eb, sizeof eb, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    out += eb;
  }
  return out;
}

} // namespace

// Turns the spelling of a numeric literal into Python's repr of its value. A trailing j makes it
// imaginary, a point or exponent makes it a float, and anything else is an integer in one of four
// bases. The spelling must be a valid literal, as the digits are not checked.
std::string python_number_repr(std::string_view text) {
  std::string t;
  // Underscores go first: strtod would stop at one, and the digit loop below would take it for a
  // letter digit.
  for (char c : text)
    if (c != '_')
      t.push_back(c);
  // Setting bit 0x20 folds ASCII capitals to lower case and leaves digits and the point as they
  // are. Empty text counts as 0 and ends up as the integer 0.
  char last = t.empty() ? '0' : char(t.back() | 0x20);
  bool hex = t.size() > 1 && t[0] == '0' && (t[1] | 0x20) == 'x';
  if (last == 'j') {
    t.pop_back();
    // The imaginary part prints without a forced point, so 1j stays 1j and 1.50j becomes 1.5j.
    return float_repr(std::strtod(t.c_str(), nullptr), false) + "j";
  }
  // In hexadecimal `e` is a digit, so 0x1e has to be kept away from the float path.
  if (!hex && t.find_first_of(".eE") != std::string::npos)
    return float_repr(std::strtod(t.c_str(), nullptr), true);
  int base = 10;
  size_t i = 0;
  // A leading zero without a base letter, as in 00, stays decimal, and the extra zeros vanish in
  // the value.
  if (t.size() > 1 && t[0] == '0') {
    char b = char(t[1] | 0x20);
    if (b == 'x')
      base = 16, i = 2;
    else if (b == 'o')
      base = 8, i = 2;
    else if (b == 'b')
      base = 2, i = 2;
  }
  // Arbitrary precision: little-endian limbs of 10^9.
  std::vector<uint32_t> limbs{0};
  // Each digit multiplies the whole number by the base and adds itself: for 0xff the limb goes
  // from 0 to 15 and then to 15 * 16 + 15 = 255.
  for (; i < t.size(); ++i) {
    char c = t[i];
    uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
    uint64_t carry = d;
    for (uint32_t &l : limbs) {
      // Needs 64 bits, since a limb of up to 999999999 times 16 overflows 32.
      uint64_t v = uint64_t(l) * uint64_t(base) + carry;
      l = uint32_t(v % 1000000000u);
      carry = v / 1000000000u;
    }
    // What does not fit becomes a new top limb. With limb 999999999 and a further decimal digit 9,
    // the product is 9999999999, so the limb stays 999999999 and 9 is pushed. The top limb is
    // therefore zero just for the number 0, and the output gets no leading zeros.
    while (carry) {
      limbs.push_back(uint32_t(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }
  // The top limb prints bare and the lower ones are padded to nine digits, because their inner
  // zeros count: limbs {5, 1} print as 1000000005.
  std::string out = std::to_string(limbs.back());
  // Testing before the decrement lets the unsigned index reach 0 without wrapping, and skips the
  // loop when there is one limb.
  for (size_t k = limbs.size() - 1; k-- > 0;) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", limbs[k]);
    out += buf;
  }
  return out;
}

namespace {

// Holds the output and the state of one walk. Output accumulates in `out`, so a second dump
// through the same object would be appended to the first.
class Dumper {
public:
  Dumper(const ParsedModule &m, const DumpOptions &o) : m_(m), o_(o) {
    // Offset 0 starts the first line even in an empty source, so line_col finds an entry for any
    // offset.
    line_starts_.push_back(0);
    std::string_view s = m.source;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n') {
        line_starts_.push_back(uint32_t(i + 1));
      } else if (s[i] == '\r') {
        // A carriage return followed by a newline ends one line, not two: a\r\nb has line starts 0
        // and 3. A lone carriage return ends a line as well.
        if (i + 1 < s.size() && s[i + 1] == '\n')
          ++i;
        line_starts_.push_back(uint32_t(i + 1));
      }
    }
  }

  std::string out;

  void module() {
    out += "Module(body=";
    stmts(m_.body);
    out += ", type_ignores=[])";
  }

  // Writes None for a null pointer, for places where the output needs a value, such as a
  // keyword-only parameter without a default. Use opt_expr where the whole field should disappear.
  void expr(const Expr *e) {
    if (!e) {
      out += "None";
      return;
    }
    expression(e);
  }

private:
  struct Pos {
    int64_t l1, c1, l2, c2;
  };

  void line_col(uint32_t off, int64_t &line, int64_t &col) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), off);
    size_t idx = size_t(it - line_starts_.begin()) - 1;
    line = int64_t(idx) + 1;
    col = int64_t(off - line_starts_[idx]);
  }

  // Opens "Kind(" and remembers the node's range for the attributes written by close().
  void open(std::string_view kind) {
    out += kind;
    out += '(';
    // Lets the node's first field go without a comma. Closing a nested node clears the flag again,
    // so the parent's next field gets its comma.
    first_ = true;
  }
  void field(std::string_view name) {
    if (!first_)
      out += ", ";
    first_ = false;
    out += name;
    out += '=';
  }
  // Ends a node that carries a source position. Without the attributes option just the bracket is
  // written; with it, the four numbers follow the last field.
  void close(SourceRange r, bool hide_start = false) {
    if (o_.attributes) {
      int64_t l1, c1, l2, c2;
      line_col(r.start, l1, c1);
      line_col(r.end, l2, c2);
      // A start that is hidden, or any position inside an f-string or t-string, is written as -1
      // in place of a real number.
      if (hide_start || in_fstring_ > 0)
        l1 = c1 = -1;
      if (in_fstring_ > 0)
        l2 = c2 = -1;
      char buf[128];
      std::snprintf(buf, sizeof buf,
                    "lineno=%lld, col_offset=%lld, end_lineno=%lld, end_col_offset=%lld",
                    (long long)l1, (long long)c1, (long long)l2, (long long)c2);
      if (!first_)
        out += ", ";
      out += buf;
    }
    out += ')';
    first_ = false;
  }
  // For nodes to which CPython gives no position: arguments, comprehension, withitem and
  // match_case.
  void close_plain() {
    out += ')';
    first_ = false;
  }

  void str(std::string_view s) { out += python_str_repr(s); }
  void name(NameId id) { str(m_.names.text(id)); }

  // Keeps its own `first`, because writing an element changes first_.
  template <class T, class F> void list(Span<T> items, F &&f) {
    out += '[';
    bool first = true;
    for (auto &x : items) {
      if (!first)
        out += ", ";
      first = false;
      f(x);
    }
    out += ']';
    first_ = false;
  }

  void stmts(StmtList body) {
    list(body, [&](const Stmt *s) { statement(s); });
  }
  void exprs(ExprList es) {
    list(es, [&](const Expr *e) { expr(e); });
  }
  void patterns(PatternList ps) {
    list(ps, [&](const Pattern *p) { pattern(p); });
  }
  void ctx(ExprContext c) {
    field("ctx");
    out += context_name(c);
    out += "()";
  }
  // Leaves the field out when the expression is absent, the way ast.dump treats optional fields
  // that are None.
  void opt_expr(std::string_view fname, const Expr *e) {
    if (!e)
      return;
    field(fname);
    expr(e);
  }

  void arg(const Arg &a) {
    open("arg");
    field("arg");
    name(a.arg.id);
    opt_expr("annotation", a.annotation);
    close(a.range);
  }

  // A null pointer is written like an empty parameter list, so all list fields still appear.
  void arguments(const Arguments *a) {
    static const Arguments empty;
    if (!a)
      a = &empty;
    open("arguments");
    field("posonlyargs");
    list(a->posonlyargs(), [&](const Arg &x) { arg(x); });
    field("args");
    list(a->args(), [&](const Arg &x) { arg(x); });
    if (a->vararg()) {
      field("vararg");
      arg(*a->vararg());
    }
    field("kwonlyargs");
    list(a->kwonlyargs(), [&](const Arg &x) { arg(x); });
    field("kw_defaults");
    // Runs parallel to kwonlyargs with one entry per parameter: `def f(*, a, b=1)` gives None and
    // then the constant 1.
    list(a->kwonlyargs(), [&](const Arg &x) { expr(x.default_value); });
    if (a->kwarg()) {
      field("kwarg");
      arg(*a->kwarg());
    }
    field("defaults");
    out += '[';
    bool first = true;
    // Unlike kw_defaults, this list skips parameters without a default and runs on from the
    // positional-only ones to the ordinary ones: `def f(a, b=1, /, c=2)` gives 1 and 2. CPython
    // matches such a list to the last parameters, so the two calls below must keep this order.
    auto defaults = [&](Span<Arg> ps) {
      for (const Arg &p : ps) {
        if (!p.default_value)
          continue;
        if (!first)
          out += ", ";
        first = false;
        expr(p.default_value);
      }
    };
    defaults(a->posonlyargs());
    defaults(a->args());
    out += ']';
    close_plain();
  }

  void keyword(const Keyword &k) {
    open("keyword");
    // An unpacked argument such as `**k` has no name, and its arg field is left out.
    if (k.arg.present()) {
      field("arg");
      name(k.arg.id);
    }
    field("value");
    expr(k.value);
    close(k.range);
  }

  void alias(const Alias &a) {
    open("alias");
    field("name");
    name(a.name.id);
    if (a.asname.present()) {
      field("asname");
      name(a.asname.id);
    }
    close(a.range);
  }

  // Without a type parameter list the field itself is absent, as in dumps from Python versions
  // before 3.12, which do not have it.
  void type_params(bool has, Span<TypeParam> tps) {
    if (!has)
      return;
    field("type_params");
    list(tps, [&](const TypeParam &t) {
      open(t.kind == TypeParamKind::TypeVar     ? "TypeVar"
           : t.kind == TypeParamKind::ParamSpec ? "ParamSpec"
                                                : "TypeVarTuple");
      field("name");
      name(t.name.id);
      opt_expr("bound", t.bound);
      opt_expr("default_value", t.default_value);
      close(t.range);
    });
  }

  void comprehensions(Span<Comprehension> gens) {
    field("generators");
    list(gens, [&](const Comprehension &c) {
      open("comprehension");
      field("target");
      expr(c.target);
      field("iter");
      expr(c.iter);
      field("ifs");
      exprs(c.ifs);
      field("is_async");
      out += c.is_async ? "1" : "0";
      close_plain();
    });
  }

  // The tree keeps elif and else clauses in one flat list beside the first test and body. For an
  // `if a`, `elif b`, `else` chain, index 0 opens a nested If for b, whose orelse is written by
  // the call for index 1. Past the last clause the orelse is an empty list.
  void if_chain(const If *s, uint32_t clause_index) {
    // The clauses from `clause_index` on, as CPython's nested orelse.
    if (clause_index >= s->clauses.size()) {
      out += "[]";
      return;
    }
    const IfClause &c = s->clauses[clause_index];
    // A clause without a test is the `else`; its statements are the orelse list itself, with no If
    // around them.
    if (!c.test) {
      stmts(c.body);
      return;
    }
    out += '[';
    open("If");
    field("test");
    expr(c.test);
    field("body");
    stmts(c.body);
    field("orelse");
    if_chain(s, clause_index + 1);
    // The nested If contains all later clauses, so it ends where the whole statement ends and not
    // with its own clause.
    close({c.range.start, s->range.end});
    out += ']';
    first_ = false;
  }

  // Most cases write their fields and break to the shared close at the end. Functions and classes
  // close themselves and return, because decorators affect their position; falling through would
  // close them twice.
  void statement(const Stmt *s) {
    switch (s->kind) {
    case NodeKind::FunctionDef: {
      auto *n = static_cast<const FunctionDef *>(s);
      open(n->is_async ? "AsyncFunctionDef" : "FunctionDef");
      field("name");
      name(n->name.id);
      field("args");
      arguments(n->args);
      field("body");
      stmts(n->body);
      field("decorator_list");
      exprs(n->decorator_list);
      opt_expr("returns", n->returns);
      type_params(n->has_type_params, n->type_params);
      // With a decorator present the start position is hidden and the end position is kept.
      close(n->range, !n->decorator_list.empty());
      return;
    }
    case NodeKind::ClassDef: {
      auto *n = static_cast<const ClassDef *>(s);
      open("ClassDef");
      field("name");
      name(n->name.id);
      field("bases");
      exprs(n->bases);
      field("keywords");
      list(n->keywords, [&](const Keyword &k) { keyword(k); });
      field("body");
      stmts(n->body);
      field("decorator_list");
      exprs(n->decorator_list);
      type_params(n->has_type_params, n->type_params);
      close(n->range, !n->decorator_list.empty());
      return;
    }
    case NodeKind::Return: {
      auto *n = static_cast<const Return *>(s);
      open("Return");
      opt_expr("value", n->value);
      break;
    }
    case NodeKind::Delete:
      open("Delete");
      field("targets");
      exprs(static_cast<const Delete *>(s)->targets);
      break;
    case NodeKind::Assign: {
      auto *n = static_cast<const Assign *>(s);
      open("Assign");
      field("targets");
      exprs(n->targets);
      field("value");
      expr(n->value);
      break;
    }
    case NodeKind::TypeAlias: {
      auto *n = static_cast<const TypeAlias *>(s);
      open("TypeAlias");
      field("name");
      expr(n->name);
      field("type_params");
      // A type alias writes this field even when the list is empty, unlike functions and classes.
      type_params_inline(n->type_params);
      field("value");
      expr(n->value);
      break;
    }
    case NodeKind::AugAssign: {
      auto *n = static_cast<const AugAssign *>(s);
      open("AugAssign");
      field("target");
      expr(n->target);
      field("op");
      out += operator_name(n->op);
      out += "()";
      field("value");
      expr(n->value);
      break;
    }
    case NodeKind::AnnAssign: {
      auto *n = static_cast<const AnnAssign *>(s);
      open("AnnAssign");
      field("target");
      expr(n->target);
      field("annotation");
      expr(n->annotation);
      opt_expr("value", n->value);
      field("simple");
      out += n->simple ? "1" : "0";
      break;
    }
    case NodeKind::For: {
      auto *n = static_cast<const For *>(s);
      open(n->is_async ? "AsyncFor" : "For");
      field("target");
      expr(n->target);
      field("iter");
      expr(n->iter);
      field("body");
      stmts(n->body);
      field("orelse");
      stmts(n->orelse);
      break;
    }
    case NodeKind::While: {
      auto *n = static_cast<const While *>(s);
      open("While");
      field("test");
      expr(n->test);
      field("body");
      stmts(n->body);
      field("orelse");
      stmts(n->orelse);
      break;
    }
    case NodeKind::If: {
      auto *n = static_cast<const If *>(s);
      open("If");
      field("test");
      expr(n->test);
      field("body");
      stmts(n->body);
      field("orelse");
      if_chain(n, 0);
      break;
    }
    case NodeKind::With: {
      auto *n = static_cast<const With *>(s);
      open(n->is_async ? "AsyncWith" : "With");
      field("items");
      list(n->items, [&](const WithItem &w) {
        open("withitem");
        field("context_expr");
        expr(w.context_expr);
        opt_expr("optional_vars", w.optional_vars);
        close_plain();
      });
      field("body");
      stmts(n->body);
      break;
    }
    case NodeKind::Match: {
      auto *n = static_cast<const Match *>(s);
      open("Match");
      field("subject");
      expr(n->subject);
      field("cases");
      list(n->cases, [&](const MatchCase &c) {
        open("match_case");
        field("pattern");
        pattern(c.pattern);
        opt_expr("guard", c.guard);
        field("body");
        stmts(c.body);
        close_plain();
      });
      break;
    }
    case NodeKind::Raise: {
      auto *n = static_cast<const Raise *>(s);
      open("Raise");
      opt_expr("exc", n->exc);
      opt_expr("cause", n->cause);
      break;
    }
    case NodeKind::Try: {
      auto *n = static_cast<const Try *>(s);
      open(n->is_star ? "TryStar" : "Try");
      field("body");
      stmts(n->body);
      field("handlers");
      list(n->handlers, [&](const ExceptHandler &h) {
        open("ExceptHandler");
        // A bare `except` has no type, and the field is left out.
        opt_expr("type", h.type);
        if (h.name.present()) {
          field("name");
          name(h.name.id);
        }
        field("body");
        stmts(h.body);
        close(h.range);
      });
      field("orelse");
      stmts(n->orelse);
      field("finalbody");
      stmts(n->finalbody);
      break;
    }
    case NodeKind::Assert: {
      auto *n = static_cast<const Assert *>(s);
      open("Assert");
      field("test");
      expr(n->test);
      opt_expr("msg", n->msg);
      break;
    }
    case NodeKind::Import: {
      auto *n = static_cast<const Import *>(s);
      open("Import");
      field("names");
      list(n->names, [&](const Alias &a) { alias(a); });
      // Written just for lazy imports, so an ordinary import dumps the same as on versions without
      // this field.
      if (n->is_lazy) {
        field("is_lazy");
        out += "1";
      }
      break;
    }
    case NodeKind::ImportFrom: {
      auto *n = static_cast<const ImportFrom *>(s);
      open("ImportFrom");
      // `from . import a` names no module; its dot is counted in level.
      if (n->module.present()) {
        field("module");
        name(n->module.id);
      }
      field("names");
      list(n->names, [&](const Alias &a) { alias(a); });
      field("level");
      out += std::to_string(n->level);
      if (n->is_lazy) {
        field("is_lazy");
        out += "1";
      }
      break;
    }
    case NodeKind::Global:
    case NodeKind::Nonlocal: {
      // The two kinds are separate types that both have names, so the cast has to follow the kind
      // before the list can be shared.
      Span<Identifier> names = s->kind == NodeKind::Global
                                   ? static_cast<const Global *>(s)->names
                                   : static_cast<const Nonlocal *>(s)->names;
      open(node_kind_name(s->kind));
      field("names");
      list(names, [&](const Identifier &i) { name(i.id); });
      break;
    }
    case NodeKind::Expr:
      open("Expr");
      field("value");
      expr(static_cast<const ExprStmt *>(s)->value);
      break;
    case NodeKind::Pass:
    case NodeKind::Break:
    case NodeKind::Continue:
      open(node_kind_name(s->kind));
      break;
    // A kind without a case here leaves a visible marker in the dump instead of disappearing.
    default:
      open("UnknownStatement");
      break;
    }
    close(s->range);
  }

  void type_params_inline(Span<TypeParam> tps) {
    list(tps, [&](const TypeParam &t) {
      open(t.kind == TypeParamKind::TypeVar     ? "TypeVar"
           : t.kind == TypeParamKind::ParamSpec ? "ParamSpec"
                                                : "TypeVarTuple");
      field("name");
      name(t.name.id);
      opt_expr("bound", t.bound);
      opt_expr("default_value", t.default_value);
      close(t.range);
    });
  }

  // ---- f-strings in CPython 3.11's form: one flat list of constants and formatted values,
  // adjacent literal text merged.
  struct FValue {
    // Tells which of the other members counts: text for a literal, el for a field. The pointer
    // refers to the parsed tree and is not owned.
    bool literal;
    std::string text;
    const FStringElement *el;
  };

  // Appends to vals without clearing it, so text on both sides of a seam between two string parts
  // can merge.
  void flatten(Span<FStringElement> els, std::vector<FValue> &vals) {
    for (const FStringElement &e : els) {
      if (!e.is_interpolation) {
        add_literal(vals, e.value);
        continue;
      }
      // The text of a self-documenting field is literal output ahead of its value: f'a{x=}' gives
      // the constant 'ax=' and then the field.
      if (!e.debug_text.empty())
        add_literal(vals, m_.text(e.debug_text));
      vals.push_back({false, {}, &e});
    }
  }
  static void add_literal(std::vector<FValue> &vals, std::string_view s) {
    // Empty text leaves no entry, so no empty constants appear between adjacent fields.
    if (s.empty())
      return;
    if (!vals.empty() && vals.back().literal)
      vals.back().text += s;
    else
      vals.push_back({true, std::string(s), nullptr});
  }
  // CPython 3.11 gives a literal of a joined string kind='u' when the first part of the whole
  // concatenation is spelled with a lowercase `u`: every literal at the top level, and in a
  // format spec only those followed by a field (the format spec's last literal is made from the
  // f-string part's own prefix).
  enum class LiteralKind { None, U, UBeforeField };
  // Gives each literal and field the range `whole` instead of its own. For u'a' f'b{x:c{y}d}' the
  // literal 'ab' is marked, and so is 'c' in the format spec, because a field follows it; 'd'
  // comes last there and is not marked.
  void fvalues(const std::vector<FValue> &vals, SourceRange whole, LiteralKind kind) {
    out += '[';
    for (size_t i = 0; i < vals.size(); ++i) {
      const FValue &v = vals[i];
      if (i > 0)
        out += ", ";
      if (v.literal) {
        open("Constant");
        field("value");
        str(v.text);
        if (kind == LiteralKind::U || (kind == LiteralKind::UBeforeField && i + 1 < vals.size())) {
          field("kind");
          out += "'u'";
        }
        close(whole);
      } else {
        formatted_value(*v.el, whole, kind);
      }
    }
    out += ']';
    first_ = false;
  }
  void formatted_value(const FStringElement &e, SourceRange whole, LiteralKind kind) {
    open("FormattedValue");
    field("value");
    expr(e.expression);
    field("conversion");
    // The conversion is written as a character code, 114 for `!r`, and as -1 when there is none.
    int conv = e.conversion ? int(e.conversion) : -1;
    // A bare `{x=}` shows the repr of its value. A format spec or an explicit conversion turns
    // that default off, so `{x=:>5}` keeps -1.
    if (!e.debug_text.empty() && !e.conversion && !e.has_format_spec)
      conv = 'r';
    out += std::to_string(conv);
    if (e.has_format_spec) {
      field("format_spec");
      std::vector<FValue> spec;
      flatten(e.format_spec, spec);
      open("JoinedStr");
      field("values");
      // From the first format spec down, a marked string uses the weaker rule; an unmarked one
      // stays unmarked at each depth.
      fvalues(spec, whole, kind == LiteralKind::None ? kind : LiteralKind::UBeforeField);
      close(whole);
    }
    close(whole);
  }
  // Whether CPython 3.11 marks the string kind='u': its first part starts with a lowercase `u`.
  bool lowercase_u(Span<StringPart> parts) const {
    // The emptiness test has to come first, as parts[0] is read next. A string spelled with a
    // capital `U` fails the last comparison.
    return !parts.empty() && parts[0].is_u() && m_.source[parts[0].range.start] == 'u';
  }

  // Implicitly concatenated parts become one node: 'a' f'b{x}' 'c' gives the constant 'ab', the
  // field and the constant 'c'.
  void joined_str(const JoinedStr *n) {
    open("JoinedStr");
    field("values");
    std::vector<FValue> vals;
    for (const StringPart &p : n->parts) {
      if (p.is_f())
        flatten(p.elements, vals);
      else
        add_literal(vals, p.value);
    }
    // Covers the contents and is taken back before close, so an outermost string keeps its real
    // position. A counter, not a flag, because f-strings can nest and the outer one must still be
    // in force after the inner one ends.
    ++in_fstring_;
    fvalues(vals, n->range, lowercase_u(n->parts) ? LiteralKind::U : LiteralKind::None);
    --in_fstring_;
    close(n->range);
  }

  // Writes each element as it stands in the tree, without the merging that joined_str does.
  void template_str(const TemplateStr *n) {
    open("TemplateStr");
    field("values");
    out += '[';
    bool first = true;
    ++in_fstring_;
    for (const StringPart &p : n->parts) {
      for (const FStringElement &e : p.elements) {
        if (!first)
          out += ", ";
        first = false;
        if (!e.is_interpolation) {
          open("Constant");
          field("value");
          str(e.value);
          close(e.range);
          continue;
        }
        interpolation(e);
      }
    }
    --in_fstring_;
    out += ']';
    first_ = false;
    close(n->range);
  }
  void interpolation(const FStringElement &e) {
    open("Interpolation");
    field("value");
    expr(e.expression);
    field("str");
    // Holds the expression as spelled in the source, so t'{a+b}' gives 'a+b' here beside the
    // parsed tree.
    str(m_.text(e.expression->range));
    field("conversion");
    out += std::to_string(e.conversion ? int(e.conversion) : -1);
    if (e.has_format_spec) {
      field("format_spec");
      open("JoinedStr");
      field("values");
      std::vector<FValue> spec;
      // The format spec does use the merged form, with its pieces placed at the interpolation's
      // range.
      flatten(e.format_spec, spec);
      fvalues(spec, e.range, LiteralKind::None);
      close(e.range);
    }
    close(e.range);
  }

  // Needs a non-null expression; expr is the entry that deals with null. Strings with fields
  // return early because their own methods close them, and the other kinds share the close at the
  // end.
  void expression(const Expr *e) {
    switch (e->kind) {
    case NodeKind::BoolOp: {
      auto *n = static_cast<const BoolOp *>(e);
      open("BoolOp");
      field("op");
      out += operator_name(n->op);
      out += "()";
      field("values");
      exprs(n->values);
      break;
    }
    case NodeKind::NamedExpr: {
      auto *n = static_cast<const NamedExpr *>(e);
      open("NamedExpr");
      field("target");
      expr(n->target);
      field("value");
      expr(n->value);
      break;
    }
    case NodeKind::BinOp: {
      auto *n = static_cast<const BinOp *>(e);
      open("BinOp");
      field("left");
      expr(n->left);
      field("op");
      out += operator_name(n->op);
      out += "()";
      field("right");
      expr(n->right);
      break;
    }
    case NodeKind::UnaryOp: {
      auto *n = static_cast<const UnaryOp *>(e);
      open("UnaryOp");
      field("op");
      out += operator_name(n->op);
      out += "()";
      field("operand");
      expr(n->operand);
      break;
    }
    case NodeKind::Lambda: {
      auto *n = static_cast<const Lambda *>(e);
      open("Lambda");
      field("args");
      arguments(n->args);
      field("body");
      expr(n->body);
      break;
    }
    case NodeKind::IfExp: {
      auto *n = static_cast<const IfExp *>(e);
      open("IfExp");
      field("test");
      expr(n->test);
      field("body");
      expr(n->body);
      field("orelse");
      expr(n->orelse);
      break;
    }
    case NodeKind::Dict: {
      auto *n = static_cast<const Dict *>(e);
      open("Dict");
      field("keys");
      // Two passes over the items give parallel lists. An unpacked `**m` has no key and shows None
      // there, which keeps both lists the same length.
      list(n->items, [&](const DictItem &i) { expr(i.key); });
      field("values");
      list(n->items, [&](const DictItem &i) { expr(i.value); });
      break;
    }
    case NodeKind::Set:
      open("Set");
      field("elts");
      exprs(static_cast<const Set *>(e)->elts);
      break;
    case NodeKind::ListComp: {
      auto *n = static_cast<const ListComp *>(e);
      open("ListComp");
      field("elt");
      expr(n->elt);
      comprehensions(n->generators);
      break;
    }
    case NodeKind::SetComp: {
      auto *n = static_cast<const SetComp *>(e);
      open("SetComp");
      field("elt");
      expr(n->elt);
      comprehensions(n->generators);
      break;
    }
    case NodeKind::GeneratorExp: {
      auto *n = static_cast<const GeneratorExp *>(e);
      open("GeneratorExp");
      field("elt");
      expr(n->elt);
      comprehensions(n->generators);
      break;
    }
    case NodeKind::DictComp: {
      auto *n = static_cast<const DictComp *>(e);
      open("DictComp");
      field("key");
      expr(n->key);
      field("value");
      expr(n->value);
      comprehensions(n->generators);
      break;
    }
    case NodeKind::Await:
      open("Await");
      field("value");
      expr(static_cast<const Await *>(e)->value);
      break;
    case NodeKind::Yield:
      open("Yield");
      opt_expr("value", static_cast<const Yield *>(e)->value);
      break;
    case NodeKind::YieldFrom:
      open("YieldFrom");
      field("value");
      expr(static_cast<const YieldFrom *>(e)->value);
      break;
    case NodeKind::Compare: {
      auto *n = static_cast<const Compare *>(e);
      open("Compare");
      field("left");
      expr(n->left);
      field("ops");
      // A chain such as a < b < c is one node: left is a, with two operators here and the two
      // comparators b and c.
      list(n->ops, [&](CmpOperator op) {
        out += operator_name(op);
        out += "()";
      });
      field("comparators");
      exprs(n->comparators);
      break;
    }
    case NodeKind::Call: {
      auto *n = static_cast<const Call *>(e);
      open("Call");
      field("func");
      expr(n->func);
      field("args");
      exprs(n->args);
      field("keywords");
      list(n->keywords, [&](const Keyword &k) { keyword(k); });
      break;
    }
    case NodeKind::JoinedStr:
      return joined_str(static_cast<const JoinedStr *>(e));
    case NodeKind::TemplateStr:
      return template_str(static_cast<const TemplateStr *>(e));
    case NodeKind::Constant: {
      auto *n = static_cast<const Constant *>(e);
      open("Constant");
      field("value");
      switch (n->value_kind) {
      case ConstantKind::None:
        out += "None";
        break;
      case ConstantKind::True:
        out += "True";
        break;
      case ConstantKind::False:
        out += "False";
        break;
      case ConstantKind::Ellipsis:
        out += "Ellipsis";
        break;
      case ConstantKind::Str:
        str(n->value);
        break;
      case ConstantKind::Bytes:
        out += python_bytes_repr(n->value);
        break;
      // The remaining kinds are numbers, dumped from their spelling.
      default:
        out += python_number_repr(n->value);
        break;
      }
      // Just text strings can carry this mark; the prefix of the first part decides for the whole
      // concatenation.
      if (n->value_kind == ConstantKind::Str && lowercase_u(n->parts)) {
        field("kind");
        out += "'u'";
      }
      break;
    }
    case NodeKind::Attribute: {
      auto *n = static_cast<const Attribute *>(e);
      open("Attribute");
      field("value");
      expr(n->value);
      field("attr");
      name(n->attr.id);
      ctx(n->ctx);
      break;
    }
    case NodeKind::Subscript: {
      auto *n = static_cast<const Subscript *>(e);
      open("Subscript");
      field("value");
      expr(n->value);
      field("slice");
      expr(n->slice);
      ctx(n->ctx);
      break;
    }
    case NodeKind::Starred: {
      auto *n = static_cast<const Starred *>(e);
      open("Starred");
      field("value");
      expr(n->value);
      ctx(n->ctx);
      break;
    }
    case NodeKind::Name: {
      auto *n = static_cast<const Name *>(e);
      open("Name");
      field("id");
      name(n->id);
      ctx(n->ctx);
      break;
    }
    case NodeKind::List: {
      auto *n = static_cast<const List *>(e);
      open("List");
      field("elts");
      exprs(n->elts);
      ctx(n->ctx);
      break;
    }
    case NodeKind::Tuple: {
      auto *n = static_cast<const Tuple *>(e);
      open("Tuple");
      field("elts");
      exprs(n->elts);
      ctx(n->ctx);
      break;
    }
    case NodeKind::Slice: {
      auto *n = static_cast<const Slice *>(e);
      // Each bound is optional: `x[1:]` writes lower alone, and `x[:]` gives an empty Slice.
      open("Slice");
      opt_expr("lower", n->lower);
      opt_expr("upper", n->upper);
      opt_expr("step", n->step);
      break;
    }
    default:
      open("UnknownExpression");
      break;
    }
    close(e->range);
  }

  // The counterpart of expression for match patterns: the pointer must not be null, and all kinds
  // share the close at the end.
  void pattern(const Pattern *p) {
    switch (p->kind) {
    case NodeKind::MatchValue:
      open("MatchValue");
      field("value");
      expr(static_cast<const MatchValue *>(p)->value);
      break;
    case NodeKind::MatchSingleton: {
      auto v = static_cast<const MatchSingleton *>(p)->value;
      open("MatchSingleton");
      field("value");
      out += v == ConstantKind::None ? "None" : v == ConstantKind::True ? "True" : "False";
      break;
    }
    case NodeKind::MatchSequence:
      open("MatchSequence");
      field("patterns");
      patterns(static_cast<const MatchSequence *>(p)->patterns);
      break;
    case NodeKind::MatchMapping: {
      auto *n = static_cast<const MatchMapping *>(p);
      open("MatchMapping");
      field("keys");
      exprs(n->keys);
      field("patterns");
      patterns(n->patterns);
      if (n->rest.present()) {
        field("rest");
        name(n->rest.id);
      }
      break;
    }
    case NodeKind::MatchClass: {
      auto *n = static_cast<const MatchClass *>(p);
      open("MatchClass");
      field("cls");
      expr(n->cls);
      field("patterns");
      patterns(n->patterns);
      // Parallel to kwd_patterns: for `C(x=1)` this list holds 'x' and the other holds the pattern
      // for 1.
      field("kwd_attrs");
      list(n->kwd_attrs, [&](const Identifier &i) { name(i.id); });
      field("kwd_patterns");
      patterns(n->kwd_patterns);
      break;
    }
    case NodeKind::MatchStar: {
      auto *n = static_cast<const MatchStar *>(p);
      open("MatchStar");
      if (n->name.present()) {
        field("name");
        name(n->name.id);
      }
      break;
    }
    case NodeKind::MatchAs: {
      auto *n = static_cast<const MatchAs *>(p);
      open("MatchAs");
      // Both fields are optional, as in CPython: `_` has neither, a capture such as `x` has a
      // name, and `[x] as y` has both.
      if (n->pattern) {
        field("pattern");
        pattern(n->pattern);
      }
      if (n->name.present()) {
        field("name");
        name(n->name.id);
      }
      break;
    }
    case NodeKind::MatchOr:
      open("MatchOr");
      field("patterns");
      patterns(static_cast<const MatchOr *>(p)->patterns);
      break;
    default:
      open("UnknownPattern");
      break;
    }
    close(p->range);
  }

  // Held by reference, so the module must outlive the walk.
  const ParsedModule &m_;
  DumpOptions o_;
  // In ascending order, which the binary search in line_col relies on.
  std::vector<uint32_t> line_starts_;
  // True between opening a node and writing its first field.
  bool first_ = true;
  // Number of f-strings and t-strings around the current node; above zero, positions are hidden.
  int in_fstring_ = 0;
};

} // namespace

std::string dump_module(const ParsedModule &module, const DumpOptions &options) {
  Dumper d(module, options);
  d.module();
  // The move is needed because a member of a local object is not moved implicitly on return;
  // without it the whole text would be copied.
  return std::move(d.out);
}

// The expression must belong to `module`, since names, source text and line numbers are looked up
// there. A null expression gives None.
std::string dump_expression(const ParsedModule &module, const Expr *expr,
                            const DumpOptions &options) {
  Dumper d(module, options);
  d.expr(expr);
  return std::move(d.out);
}

} // namespace pysyntax::tools
