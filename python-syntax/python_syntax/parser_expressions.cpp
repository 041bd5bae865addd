// The expression rules. Binary operators are parsed by precedence climbing with a loop per
// level, so a long chain `a + b + c ...` and a long trailer chain `a.b(c)[d]...` cost no
// recursion per element.
#include "python_syntax/parser_impl.h"

#include <array>

namespace pysyntax::detail {

static constexpr bool binary_operator(TokenKind t, int &precedence, BinOperator &op) {
  switch (t) {
  case TokenKind::VBar:
    precedence = 1;
    op = BinOperator::BitOr;
    return true;
  case TokenKind::Circumflex:
    precedence = 2;
    op = BinOperator::BitXor;
    return true;
  case TokenKind::Amper:
    precedence = 3;
    op = BinOperator::BitAnd;
    return true;
  case TokenKind::LeftShift:
    precedence = 4;
    op = BinOperator::LShift;
    return true;
  case TokenKind::RightShift:
    precedence = 4;
    op = BinOperator::RShift;
    return true;
  case TokenKind::Plus:
    precedence = 5;
    op = BinOperator::Add;
    return true;
  case TokenKind::Minus:
    precedence = 5;
    op = BinOperator::Sub;
    return true;
  case TokenKind::Star:
    precedence = 6;
    op = BinOperator::Mult;
    return true;
  case TokenKind::Slash:
    precedence = 6;
    op = BinOperator::Div;
    return true;
  case TokenKind::DoubleSlash:
    precedence = 6;
    op = BinOperator::FloorDiv;
    return true;
  case TokenKind::Percent:
    precedence = 6;
    op = BinOperator::Mod;
    return true;
  case TokenKind::At:
    precedence = 6;
    op = BinOperator::MatMult;
    return true;
  default:
    return false;
  }
}

// Whether the token may go on a disjunction after a bitwise_or operand: a comparison operator,
// `and` or `or`.
static constexpr bool continues_disjunction(TokenKind t) {
  switch (t) {
  case TokenKind::KwOr:
  case TokenKind::KwAnd:
  case TokenKind::EqEqual:
  case TokenKind::NotEqual:
  case TokenKind::Less:
  case TokenKind::LessEqual:
  case TokenKind::Greater:
  case TokenKind::GreaterEqual:
  case TokenKind::KwIn:
  case TokenKind::KwIs:
  case TokenKind::KwNot:
    return true;
  default:
    return false;
  }
}

// Whether the token goes on an expression after a primary operand: a binary, comparison or
// boolean operator, `**`, or the `if` of a conditional expression.
// A table by token kind, since it is asked after nearly every primary.
static constexpr auto kContinuesOperand = [] {
  std::array<bool, 256> table{};
  for (int i = 0; i < 256; ++i) {
    auto t = static_cast<TokenKind>(i);
    int precedence = 0;
    BinOperator op{};
    table[i] = binary_operator(t, precedence, op) || continues_disjunction(t) ||
               t == TokenKind::DoubleStar || t == TokenKind::KwIf;
  }
  return table;
}();

static bool continues_operand(TokenKind t) { return kContinuesOperand[static_cast<uint8_t>(t)]; }

// Whether an expression starting with the token begins with its primary: no sign, `await`,
// `not` or `lambda` comes first.
static bool starts_with_primary(TokenKind t) {
  switch (t) {
  case TokenKind::Plus:
  case TokenKind::Minus:
  case TokenKind::Tilde:
  case TokenKind::KwAwait:
  case TokenKind::KwNot:
  case TokenKind::KwLambda:
    return false;
  default:
    return true;
  }
}

// yield_expr | star_expressions
Expr *Parser::parse_yield_or_star_expressions() {
  if (at(TokenKind::KwYield))
    return parse_yield();
  return parse_star_expressions();
}

// star_expressions: star_expression (',' star_expression)* [',']
Expr *Parser::parse_star_expressions() {
  uint32_t start = tok().start;
  Expr *first = parse_star_expression();
  if (!at(TokenKind::Comma))
    return first;
  return tuple_after(
      start, first, [&] { return !starts_expression(k()); }, &Parser::parse_star_expression);
}

// '*' bitwise_or
Expr *Parser::parse_starred() {
  uint32_t start = tok().start;
  advance(); // '*'
  Expr *v = parse_bitwise_or();
  Starred *s = finish<Starred>(start);
  s->value = v;
  return s;
}

// star_expression: '*' bitwise_or | expression
Expr *Parser::parse_star_expression() {
  return at(TokenKind::Star) ? parse_starred() : parse_expression();
}

// star_named_expression: '*' bitwise_or | named_expression
Expr *Parser::parse_star_named_expression() {
  return at(TokenKind::Star) ? parse_starred() : parse_named_expression();
}

// named_expression: NAME ':=' expression | expression
Expr *Parser::parse_named_expression() {
  if (at(TokenKind::Name) && k(1) == TokenKind::ColonEqual) {
    uint32_t start = tok().start;
    Name *target = name_from_token(ExprContext::Store);
    advance(); // ':='
    Expr *value = parse_expression();
    NamedExpr *n = finish<NamedExpr>(start);
    n->target = target;
    n->value = value;
    return n;
  }
  return parse_expression();
}

// expression: disjunction 'if' disjunction 'else' expression | disjunction | lambdef
Expr *Parser::parse_expression() {
  if (at(TokenKind::KwLambda))
    return parse_lambda();
  uint32_t start = tok().start;
  Expr *body;
  if (starts_with_primary(k())) {
    // Most expressions are one primary (a name, a call, a constant): the token after it ends
    // the expression, and no operator level needs to be entered.
    body = parse_primary();
    if (!continues_operand(k()))
      return body;
    if (at(TokenKind::DoubleStar))
      body = power_after(start, body);
    body = disjunction_after(start, body);
  } else {
    body = parse_disjunction();
  }
  if (!at(TokenKind::KwIf))
    return body;
  DepthScope level(*this);
  if (!level.ok)
    return body;
  advance();
  Expr *test = parse_disjunction();
  Expr *orelse;
  if (expect(TokenKind::KwElse))
    orelse = parse_expression();
  else
    orelse = placeholder();
  IfExp *e = finish<IfExp>(start);
  e->test = test;
  e->body = body;
  e->orelse = orelse;
  return e;
}

// lambdef: 'lambda' [lambda_params] ':' expression
Expr *Parser::parse_lambda() {
  uint32_t start = tok().start;
  DepthScope level(*this);
  advance(); // 'lambda'
  if (!level.ok)
    return placeholder();
  Arguments *args = parse_parameters(true, TokenKind::Colon);
  Expr *body = expect(TokenKind::Colon) ? parse_expression() : placeholder();
  Lambda *l = finish<Lambda>(start);
  l->args = args;
  l->body = body;
  return l;
}

// One flat BoolOp for a chain of one operator, `a or b or c`, in a loop.
// disjunction: conjunction ('or' conjunction)+ | conjunction  (and conjunction with 'and')
template <Expr *(Parser::*Operand)()>
inline Expr *Parser::parse_bool_chain(TokenKind keyword, BoolOperator op) {
  uint32_t start = tok().start;
  Expr *first = (this->*Operand)();
  return bool_chain_after<Operand>(start, first, keyword, op);
}

template <Expr *(Parser::*Operand)()>
inline Expr *Parser::bool_chain_after(uint32_t start, Expr *first, TokenKind keyword,
                                      BoolOperator op) {
  if (!at(keyword))
    return first;
  size_t base = exprs_.mark();
  exprs_.push(first);
  while (eat(keyword))
    push_or_drop(exprs_, base, 2, [&] { return (this->*Operand)(); });
  BoolOp *b = finish<BoolOp>(start);
  b->op = op;
  b->values = exprs_.take(arena_, base);
  return b;
}

// disjunction: conjunction ('or' conjunction)+ | conjunction
Expr *Parser::parse_disjunction() {
  if (at(TokenKind::KwNot))
    return parse_bool_chain<&Parser::parse_conjunction>(TokenKind::KwOr, BoolOperator::Or);
  uint32_t start = tok().start;
  return disjunction_after(start, parse_binary_operand());
}

// Most disjunctions are one bitwise_or: after its first operand, the conjunction, inversion and
// comparison it would have gone through are taken up only when an operator follows.
Expr *Parser::disjunction_after(uint32_t start, Expr *operand) {
  operand = binary_after(start, operand, 1);
  if (!continues_disjunction(k()))
    return operand;
  Expr *comparison = comparison_after(start, operand);
  Expr *conjunction = bool_chain_after<&Parser::parse_inversion>(
      start, comparison, TokenKind::KwAnd, BoolOperator::And);
  return bool_chain_after<&Parser::parse_conjunction>(start, conjunction, TokenKind::KwOr,
                                                      BoolOperator::Or);
}

// conjunction: inversion ('and' inversion)+ | inversion
Expr *Parser::parse_conjunction() {
  return parse_bool_chain<&Parser::parse_inversion>(TokenKind::KwAnd, BoolOperator::And);
}

// inversion: 'not' inversion | comparison
Expr *Parser::parse_inversion() {
  if (!at(TokenKind::KwNot))
    return parse_comparison();
  uint32_t start = tok().start;
  DepthScope level(*this);
  advance();
  if (!level.ok)
    return placeholder();
  Expr *operand = parse_inversion();
  UnaryOp *u = finish<UnaryOp>(start);
  u->op = UnaryOperator::Not;
  u->operand = operand;
  return u;
}

// comparison: bitwise_or compare_op_bitwise_or_pair+ | bitwise_or
// compare_op_bitwise_or_pair: ('==' | '!=' | '<=' | '<' | '>=' | '>' | 'not' 'in' | 'in'
//     | 'is' 'not' | 'is') bitwise_or
Expr *Parser::parse_comparison() {
  uint32_t start = tok().start;
  Expr *left = parse_bitwise_or();
  return comparison_after(start, left);
}

Expr *Parser::comparison_after(uint32_t start, Expr *left) {
  size_t obase = cmp_ops_.mark();
  size_t ebase = exprs_.mark();
  for (;;) {
    CmpOperator op;
    switch (k()) {
    case TokenKind::EqEqual:
      op = CmpOperator::Eq;
      break;
    case TokenKind::NotEqual:
      op = CmpOperator::NotEq;
      break;
    case TokenKind::Less:
      op = CmpOperator::Lt;
      break;
    case TokenKind::LessEqual:
      op = CmpOperator::LtE;
      break;
    case TokenKind::Greater:
      op = CmpOperator::Gt;
      break;
    case TokenKind::GreaterEqual:
      op = CmpOperator::GtE;
      break;
    case TokenKind::KwIn:
      op = CmpOperator::In;
      break;
    case TokenKind::KwIs:
      if (k(1) == TokenKind::KwNot) {
        advance();
        op = CmpOperator::IsNot;
      } else {
        op = CmpOperator::Is;
      }
      break;
    case TokenKind::KwNot:
      if (k(1) != TokenKind::KwIn)
        goto done;
      advance();
      op = CmpOperator::NotIn;
      break;
    default:
      goto done;
    }
    advance();
    if (cmp_ops_.count_since(obase) != 0 && statement_lost()) [[unlikely]] {
      parse_dropped([&] { return parse_bitwise_or(); });
      continue;
    }
    cmp_ops_.push(op);
    exprs_.push(parse_bitwise_or());
  }
done:
  if (cmp_ops_.count_since(obase) == 0)
    return left;
  Compare *c = finish<Compare>(start);
  c->left = left;
  c->ops = cmp_ops_.take(arena_, obase);
  c->comparators = exprs_.take(arena_, ebase);
  return c;
}

// bitwise_or: bitwise_or '|' bitwise_xor | bitwise_xor  (likewise '^', '&', '<<' '>>', '+' '-')
// term: term ('*' | '/' | '//' | '%' | '@') factor | factor
inline Expr *Parser::parse_binary_operand() {
  switch (k()) {
  case TokenKind::Plus:
  case TokenKind::Minus:
  case TokenKind::Tilde:
  case TokenKind::KwAwait:
    return parse_factor();
  default: {
    uint32_t start = tok().start;
    Expr *base = parse_primary();
    return at(TokenKind::DoubleStar) ? power_after(start, base) : base;
  }
  }
}

Expr *Parser::parse_binary(int min_precedence) {
  uint32_t start = tok().start;
  return binary_after(start, parse_binary_operand(), min_precedence);
}

inline Expr *Parser::binary_after(uint32_t start, Expr *left, int min_precedence) {
  // Once the statement is lost, the chain's last node stands for the operators after it: it
  // covers their operands, which are parsed dropped.
  BinOp *last = nullptr;
  for (;;) {
    int precedence;
    BinOperator op;
    if (!binary_operator(k(), precedence, op) || precedence < min_precedence)
      return left;
    advance();
    auto operand = [&] {
      return precedence == 6 ? parse_binary_operand() : parse_binary(precedence + 1);
    };
    if (last != nullptr) [[unlikely]] {
      parse_dropped(operand);
      last->range.end = std::max(last_end_, start);
      continue;
    }
    Expr *right = operand();
    BinOp *b = finish<BinOp>(start);
    b->op = op;
    b->left = left;
    b->right = right;
    left = b;
    if (statement_lost()) [[unlikely]]
      last = b;
  }
}

// factor: '+' factor | '-' factor | '~' factor | power
Expr *Parser::parse_factor(bool level_counted) {
  UnaryOperator op;
  switch (k()) {
  case TokenKind::Plus:
    op = UnaryOperator::UAdd;
    break;
  case TokenKind::Minus:
    op = UnaryOperator::USub;
    break;
  case TokenKind::Tilde:
    op = UnaryOperator::Invert;
    break;
  default:
    return parse_power();
  }
  uint32_t start = tok().start;
  DepthScope level(*this, !level_counted);
  advance();
  if (!level.ok)
    return placeholder();
  Expr *operand = parse_factor();
  UnaryOp *u = finish<UnaryOp>(start);
  u->op = op;
  u->operand = operand;
  return u;
}

// power: await_primary '**' factor | await_primary
// await_primary: AWAIT primary | primary
Expr *Parser::parse_power() {
  uint32_t start = tok().start;
  Expr *base;
  if (at(TokenKind::KwAwait)) {
    DepthScope level(*this);
    advance();
    if (!level.ok)
      return placeholder();
    Expr *v = parse_primary();
    Await *a = finish<Await>(start);
    a->value = v;
    base = a;
  } else {
    base = parse_primary();
  }
  return at(TokenKind::DoubleStar) ? power_after(start, base) : base;
}

// The `'**' factor` of a power whose base, starting at `start`, is parsed.
Expr *Parser::power_after(uint32_t start, Expr *base) {
  DepthScope level(*this);
  advance();
  if (!level.ok)
    return placeholder();
  // `a ** -b`: the `**` and the sign are one level, so that `a**-a**-...` counts once per `**`.
  Expr *exponent = parse_factor(true);
  BinOp *b = finish<BinOp>(start);
  b->op = BinOperator::Pow;
  b->left = base;
  b->right = exponent;
  return b;
}

// One trailer on `e`, which starts at `start`: '.' NAME, a call or a subscript; null when the
// token starts none.
inline Expr *Parser::parse_trailer(Expr *e, uint32_t start) {
  switch (k()) {
  case TokenKind::Dot: {
    advance();
    Identifier attr = expect_identifier();
    Attribute *a = finish<Attribute>(start);
    a->value = e;
    a->attr = attr;
    return a;
  }
  case TokenKind::LPar:
    return parse_call(e, start);
  case TokenKind::LSqb:
    return parse_subscript(e, start);
  default:
    return nullptr;
  }
}

// primary: primary '.' NAME | primary genexp | primary '(' [arguments] ')' | primary '[' slices ']'
//     | atom
Expr *Parser::parse_primary() {
  uint32_t start = tok().start;
  // Most atoms are names: taken here, without parse_atom's frame.
  Expr *e = at(TokenKind::Name) ? name_from_token(ExprContext::Load) : parse_atom();
  while (Expr *t = parse_trailer(e, start)) {
    e = t;
    if (statement_failed_)
      break;
    if (tree_discarded()) [[unlikely]]
      return trailers_remade(e, start);
  }
  return e;
}

// Once the text's tree is thrown away, a chain of trailers each with an error inside its
// brackets (`x[][][]...`, one statement) keeps its first node and its last, remade over the
// first: what follows reads the kind and range of the last alone.
Expr *Parser::trailers_remade(Expr *first, uint32_t start) {
  DropPoint after_first = drop_point();
  Expr *e = first;
  while (Expr *t = parse_trailer(e, start)) {
    if (statement_failed_)
      return t;
    e = remake_trailer(t, first, after_first);
    if (e == nullptr) {
      e = first = t;
      after_first = drop_point();
    }
  }
  return e;
}

Expr *Parser::remake_trailer(Expr *e, Expr *first, DropPoint at) {
  auto remake = [&](auto copy, auto fix) -> Expr * {
    using T = decltype(copy);
    fix(copy);
    if (!drop_since(at))
      return nullptr;
    T *n = arena_.make<T>();
    *n = copy;
    return n;
  };
  switch (e->kind) {
  case NodeKind::Attribute:
    return remake(*static_cast<Attribute *>(e), [&](Attribute &a) { a.value = first; });
  case NodeKind::Subscript:
    return remake(*static_cast<Subscript *>(e), [&](Subscript &s) { s.value = s.slice = first; });
  case NodeKind::Call:
    return remake(*static_cast<Call *>(e), [&](Call &c) {
      c.func = first;
      c.args = {};
      c.keywords = {};
    });
  default:
    return nullptr;
  }
}

// atom: NAME | 'True' | 'False' | 'None' | strings | NUMBER | (tuple | group | genexp)
//     | (list | listcomp) | (dict | set | dictcomp | setcomp) | '...'
Expr *Parser::parse_atom() {
  uint32_t start = tok().start;
  switch (k()) {
  case TokenKind::Name:
    return name_from_token(ExprContext::Load);
  case TokenKind::KwTrue:
  case TokenKind::KwFalse:
  case TokenKind::KwNone:
  case TokenKind::Ellipsis: {
    TokenKind t = k();
    advance();
    Constant *c = finish<Constant>(start);
    c->value_kind = t == TokenKind::KwTrue    ? ConstantKind::True
                    : t == TokenKind::KwFalse ? ConstantKind::False
                    : t == TokenKind::KwNone  ? ConstantKind::None
                                              : ConstantKind::Ellipsis;
    return c;
  }
  case TokenKind::Number:
    return parse_number();
  case TokenKind::String:
  case TokenKind::FStringStart:
    return parse_strings();
  case TokenKind::LPar:
    return parse_parenthesized();
  case TokenKind::LSqb:
    return parse_list_display();
  case TokenKind::LBrace:
    return parse_brace_display();
  default:
    error_here("Expected an expression");
    return placeholder();
  }
}

// yield_expr: 'yield' 'from' expression | 'yield' [star_expressions]
Expr *Parser::parse_yield() {
  uint32_t start = tok().start;
  advance(); // 'yield'
  if (eat(TokenKind::KwFrom)) {
    Expr *v = parse_expression();
    YieldFrom *y = finish<YieldFrom>(start);
    y->value = v;
    return y;
  }
  Expr *v = starts_expression(k()) ? parse_star_expressions() : nullptr;
  Yield *y = finish<Yield>(start);
  y->value = v;
  return y;
}

// listcomp: '[' named_expression for_if_clauses ']'  (setcomp with '{' '}', genexp with '(' ')')
template <class Comp>
Expr *Parser::parse_comprehension(uint32_t start, Expr *elt, TokenKind closer) {
  if (elt->kind == NodeKind::Starred)
    require_version(15, "Cannot use unpacking in a comprehension", elt->range);
  Span<Comprehension> gens = parse_comprehension_clauses();
  expect(closer);
  Comp *c = finish<Comp>(start);
  c->elt = elt;
  c->generators = gens;
  return c;
}

// for_if_clauses: for_if_clause+
// for_if_clause: [ASYNC] 'for' star_targets 'in' disjunction ('if' disjunction)*
Span<Comprehension> Parser::parse_comprehension_clauses() {
  size_t base = comprehensions_.mark();
  while (at_comprehension()) {
    Comprehension c;
    c.is_async = eat(TokenKind::KwAsync);
    advance(); // 'for'
    c.target = parse_target_list();
    if (expect(TokenKind::KwIn))
      c.iter = parse_disjunction();
    else
      c.iter = placeholder();
    size_t ib = exprs_.mark();
    while (eat(TokenKind::KwIf))
      push_or_drop(exprs_, ib, 1, [&] { return parse_disjunction(); });
    c.ifs = exprs_.take(arena_, ib);
    comprehensions_.push(c);
    if (statement_failed_)
      break;
  }
  return comprehensions_.take(arena_, base);
}

// star_target: '*' (!'*' star_target) | target_with_star_atom
Expr *Parser::parse_target() { return at(TokenKind::Star) ? parse_starred() : parse_bitwise_or(); }

// star_targets: star_target !',' | star_target (',' star_target)* [',']
Expr *Parser::parse_target_list() {
  uint32_t start = tok().start;
  Expr *first = parse_target();
  if (!at(TokenKind::Comma)) {
    check_target(first, TargetKind::Assign);
    set_context(first, ExprContext::Store);
    return first;
  }
  Tuple *t = tuple_after(
      start, first, [&] { return !starts_expression(k()); }, &Parser::parse_target);
  check_target(t, TargetKind::Assign);
  set_context(t, ExprContext::Store);
  return t;
}

// tuple: '(' [star_named_expression ',' [star_named_expressions]] ')'
// group: '(' (yield_expr | named_expression) ')';  genexp: '(' named_expression for_if_clauses ')'
Expr *Parser::parse_parenthesized() {
  uint32_t start = tok().start;
  DepthScope level(*this);
  advance(); // '('
  if (!level.ok)
    return placeholder();
  if (eat(TokenKind::RPar)) {
    Tuple *t = finish<Tuple>(start);
    t->parenthesized = true;
    return t;
  }
  if (at(TokenKind::KwYield)) {
    Expr *y = parse_yield();
    expect(TokenKind::RPar);
    return y;
  }
  Expr *first = parse_star_named_expression();
  if (at_comprehension())
    return parse_comprehension<GeneratorExp>(start, first, TokenKind::RPar);
  if (at(TokenKind::Comma)) {
    ExprList elts = display_elements(first, TokenKind::RPar);
    Tuple *t = finish<Tuple>(start);
    t->parenthesized = true;
    t->elts = elts;
    return t;
  }
  expect(TokenKind::RPar);
  if (first->kind == NodeKind::Starred)
    error("Cannot use a starred expression here", first->range);
  return first;
}

// The elements of a list, set or tuple display after the first, and its closing bracket.
// star_named_expressions: ','.star_named_expression+ [',']  (after the first)
ExprList Parser::display_elements(Expr *first, TokenKind closer) {
  size_t base = exprs_.mark();
  exprs_.push(first);
  // Nothing after a set reads its elements (a target check goes through those of a tuple or a
  // list): once the tree is thrown away, those after the first are parsed dropped.
  bool set = closer == TokenKind::RBrace;
  comma_list_rest(display_closes_at(closer), [&] {
    if (set && tree_discarded()) [[unlikely]]
      parse_dropped([&] { return parse_star_named_expression(); });
    else
      exprs_.push(parse_star_named_expression());
  });
  ExprList elts = exprs_.take(arena_, base);
  expect(closer);
  return elts;
}

// list: '[' [star_named_expressions] ']' | listcomp
Expr *Parser::parse_list_display() {
  uint32_t start = tok().start;
  DepthScope level(*this);
  advance(); // '['
  if (!level.ok)
    return placeholder();
  if (eat(TokenKind::RSqb))
    return finish<List>(start);
  Expr *first = parse_star_named_expression();
  if (at_comprehension())
    return parse_comprehension<ListComp>(start, first, TokenKind::RSqb);
  ExprList elts = display_elements(first, TokenKind::RSqb);
  List *l = finish<List>(start);
  l->elts = elts;
  return l;
}

// dict: '{' [double_starred_kvpairs] '}' | set: '{' star_named_expressions '}'
// dictcomp: '{' kvpair for_if_clauses '}' | setcomp: '{' named_expression for_if_clauses '}'
Expr *Parser::parse_brace_display() {
  uint32_t start = tok().start;
  DepthScope level(*this);
  advance(); // '{'
  if (!level.ok)
    return placeholder();
  if (eat(TokenKind::RBrace))
    return finish<Dict>(start);
  DictItem first_item;
  bool is_dict = false;
  Expr *first = nullptr;
  if (eat(TokenKind::DoubleStar)) {
    is_dict = true;
    first_item.value = parse_bitwise_or();
  } else {
    first = parse_star_named_expression();
    if (eat(TokenKind::Colon)) {
      is_dict = true;
      first_item.key = first;
      first_item.value = parse_expression();
    }
  }
  if (is_dict) {
    if (at_comprehension()) {
      if (!first_item.key)
        require_version(15, "Cannot use unpacking in a comprehension",
                        {start + 1, first_item.value->range.end});
      Span<Comprehension> gens = parse_comprehension_clauses();
      expect(TokenKind::RBrace);
      DictComp *c = finish<DictComp>(start);
      c->key = first_item.key;
      c->value = first_item.value;
      c->generators = gens;
      return c;
    }
    size_t base = dict_items_.mark();
    dict_items_.push(first_item);
    comma_list_rest(display_closes_at(TokenKind::RBrace), [&] {
      auto parse_item = [&] {
        DictItem item;
        if (eat(TokenKind::DoubleStar)) {
          item.value = parse_bitwise_or();
        } else {
          item.key = parse_expression();
          item.value = expect(TokenKind::Colon) ? parse_expression() : placeholder();
        }
        return item;
      };
      // Nothing after a dict reads its items: once the tree is thrown away, those after the
      // first are parsed dropped.
      if (tree_discarded()) [[unlikely]]
        parse_dropped(parse_item);
      else
        dict_items_.push(parse_item());
    });
    Span<DictItem> items = dict_items_.take(arena_, base);
    expect(TokenKind::RBrace);
    Dict *d = finish<Dict>(start);
    d->items = items;
    return d;
  }
  if (at_comprehension())
    return parse_comprehension<SetComp>(start, first, TokenKind::RBrace);
  ExprList elts = display_elements(first, TokenKind::RBrace);
  Set *s = finish<Set>(start);
  s->elts = elts;
  return s;
}

// arguments: args [','] &')'
// args: ','.(starred_expression | named_expression !'=')+ [',' kwargs] | kwargs
void Parser::parse_call_arguments(TokenKind closer, ExprList &args, Span<Keyword> &keywords,
                                  uint32_t open_start) {
  size_t abase = exprs_.mark();
  size_t kbase = keywords_.mark();
  GeneratorExp *genexp = nullptr;
  bool seen_keyword = false, seen_unpacking = false;
  uint32_t count = 0;
  comma_list(closes_at(closer), [&] {
    // Once the tree is thrown away, the arguments after the first are parsed dropped: nothing
    // after the call reads them (a class's bases are read for a bare generator, which can only
    // be the first).
    bool dropped = count != 0 && tree_discarded();
    DropPoint before{};
    size_t positional = 0, named = 0;
    if (dropped) [[unlikely]] {
      before = drop_point();
      positional = exprs_.mark();
      named = keywords_.mark();
    }
    uint32_t start = tok().start;
    ++count;
    if (genexp && count == 2)
      error("Generator expression must be parenthesized", genexp->range);
    if (at(TokenKind::Star)) {
      if (seen_unpacking)
        error_here("Iterable argument unpacking follows keyword argument unpacking");
      advance();
      Expr *v = parse_expression();
      Starred *s = finish<Starred>(start);
      s->value = v;
      exprs_.push(s);
    } else if (at(TokenKind::DoubleStar)) {
      seen_unpacking = true;
      advance();
      Keyword kw;
      kw.value = parse_expression();
      kw.range = {start, last_end_};
      keywords_.push(kw);
    } else if (at(TokenKind::Name) && k(1) == TokenKind::Equal) {
      seen_keyword = true;
      Keyword kw;
      kw.arg = expect_identifier();
      advance(); // '='
      kw.value = parse_expression();
      kw.range = {start, last_end_};
      keywords_.push(kw);
    } else {
      if (seen_unpacking)
        error_here("Positional argument follows keyword argument unpacking");
      else if (seen_keyword)
        error_here("Positional argument follows keyword argument");
      Expr *e = parse_named_expression();
      if (at_comprehension()) {
        if (count > 1)
          error("Generator expression must be parenthesized", {start, start});
        Span<Comprehension> gens = parse_comprehension_clauses();
        genexp = finish<GeneratorExp>(start);
        genexp->elt = e;
        genexp->generators = gens;
        e = genexp;
      }
      exprs_.push(e);
    }
    if (dropped) [[unlikely]] {
      exprs_.truncate(positional);
      keywords_.truncate(named);
      drop_since(before);
    }
  });
  if (genexp && count == 1 && at(closer)) {
    if (toks_[p_ - 1].kind == TokenKind::Comma) // `f(x for x in y,)`
      error("Generator expression must be parenthesized", genexp->range);
    else // a generator as the sole argument takes the call's parentheses
      genexp->range = {open_start, tok().end};
  }
  args = exprs_.take(arena_, abase);
  keywords = keywords_.take(arena_, kbase);
}

// primary '(' [arguments] ')'
Expr *Parser::parse_call(Expr *func, uint32_t start) {
  uint32_t open = tok().start;
  DepthScope level(*this);
  advance(); // '('
  if (!level.ok)
    return placeholder();
  Call *c = arena_.make<Call>();
  c->kind = NodeKind::Call;
  c->func = func;
  parse_call_arguments(TokenKind::RPar, c->args, c->keywords, open);
  expect(TokenKind::RPar);
  c->range = {start, last_end_};
  return c;
}

// slice: [expression] ':' [expression] [':' [expression]] | named_expression | starred_expression
Expr *Parser::parse_slice_item() {
  uint32_t start = tok().start;
  if (at(TokenKind::Star)) {
    Expr *s = parse_starred();
    require_version(11, "Cannot use a starred expression in a subscript", s->range);
    return s;
  }
  Expr *lower = nullptr;
  if (!at(TokenKind::Colon)) {
    lower = parse_named_expression();
    if (!at(TokenKind::Colon))
      return lower;
  }
  advance(); // ':'
  Expr *upper = nullptr, *step = nullptr;
  if (starts_expression(k()) && !at(TokenKind::Star))
    upper = parse_expression();
  if (eat(TokenKind::Colon)) {
    if (starts_expression(k()) && !at(TokenKind::Star))
      step = parse_expression();
  }
  Slice *s = finish<Slice>(start);
  s->lower = lower;
  s->upper = upper;
  s->step = step;
  return s;
}

// primary '[' slices ']'
// slices: slice !',' | ','.(slice | starred_expression)+ [',']
Expr *Parser::parse_subscript(Expr *value, uint32_t start) {
  DepthScope level(*this);
  advance(); // '['
  if (!level.ok)
    return placeholder();
  uint32_t istart = tok().start;
  Expr *first = parse_slice_item();
  Expr *slice = first;
  if (first->kind == NodeKind::Starred && !at(TokenKind::Comma)) {
    // `x[*a]` is a one-element tuple, as with a trailing comma.
    Tuple *t = finish<Tuple>(istart);
    t->elts = {arena_.copy_array(&first, 1), 1};
    slice = t;
  } else if (at(TokenKind::Comma)) {
    size_t base = exprs_.mark();
    exprs_.push(first);
    comma_list_rest(display_closes_at(TokenKind::RSqb), [&] { exprs_.push(parse_slice_item()); });
    Tuple *t = finish<Tuple>(istart);
    t->elts = exprs_.take(arena_, base);
    slice = t;
  }
  expect(TokenKind::RSqb);
  Subscript *s = finish<Subscript>(start);
  s->value = value;
  s->slice = slice;
  return s;
}

} // namespace pysyntax::detail
