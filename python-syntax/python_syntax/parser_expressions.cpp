// The expression rules. Binary operators are parsed by precedence climbing with a loop per
// level, so a long chain `a + b + c ...` and a long trailer chain `a.b(c)[d]...` cost no
// recursion per element.
#include "python_syntax/parser_impl.h"

namespace pysyntax::detail {

Expr *Parser::parse_yield_or_star_expressions() {
  if (at(TokenKind::KwYield))
    return parse_yield();
  return parse_star_expressions();
}

Expr *Parser::parse_star_expressions() {
  uint32_t start = tok().start;
  Expr *first = parse_star_expression();
  if (!at(TokenKind::Comma))
    return first;
  size_t base = exprs_.mark();
  exprs_.push(first);
  while (eat(TokenKind::Comma)) {
    if (!starts_expression(k()) || statement_failed_)
      break;
    exprs_.push(parse_star_expression());
  }
  Tuple *t = finish<Tuple>(start);
  t->elts = exprs_.take(arena_, base);
  return t;
}

Expr *Parser::parse_star_expression() {
  if (at(TokenKind::Star)) {
    uint32_t start = tok().start;
    advance();
    Expr *v = parse_bitwise_or();
    Starred *s = finish<Starred>(start);
    s->value = v;
    return s;
  }
  return parse_expression();
}

Expr *Parser::parse_star_named_expression() {
  if (at(TokenKind::Star)) {
    uint32_t start = tok().start;
    advance();
    Expr *v = parse_bitwise_or();
    Starred *s = finish<Starred>(start);
    s->value = v;
    return s;
  }
  return parse_named_expression();
}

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

Expr *Parser::parse_expression() {
  if (at(TokenKind::KwLambda))
    return parse_lambda();
  uint32_t start = tok().start;
  Expr *body = parse_disjunction();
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

Expr *Parser::parse_disjunction() {
  uint32_t start = tok().start;
  Expr *first = parse_conjunction();
  if (!at(TokenKind::KwOr))
    return first;
  size_t base = exprs_.mark();
  exprs_.push(first);
  while (eat(TokenKind::KwOr))
    exprs_.push(parse_conjunction());
  BoolOp *b = finish<BoolOp>(start);
  b->op = BoolOperator::Or;
  b->values = exprs_.take(arena_, base);
  return b;
}

Expr *Parser::parse_conjunction() {
  uint32_t start = tok().start;
  Expr *first = parse_inversion();
  if (!at(TokenKind::KwAnd))
    return first;
  size_t base = exprs_.mark();
  exprs_.push(first);
  while (eat(TokenKind::KwAnd))
    exprs_.push(parse_inversion());
  BoolOp *b = finish<BoolOp>(start);
  b->op = BoolOperator::And;
  b->values = exprs_.take(arena_, base);
  return b;
}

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

Expr *Parser::parse_comparison() {
  uint32_t start = tok().start;
  Expr *left = parse_bitwise_or();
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

static bool binary_operator(TokenKind t, int &precedence, BinOperator &op) {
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

Expr *Parser::parse_binary(int min_precedence) {
  uint32_t start = tok().start;
  Expr *left = parse_factor();
  for (;;) {
    int precedence;
    BinOperator op;
    if (!binary_operator(k(), precedence, op) || precedence < min_precedence)
      return left;
    advance();
    Expr *right = precedence == 6 ? parse_factor() : parse_binary(precedence + 1);
    BinOp *b = finish<BinOp>(start);
    b->op = op;
    b->left = left;
    b->right = right;
    left = b;
  }
}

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
  if (!at(TokenKind::DoubleStar))
    return base;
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

Expr *Parser::parse_primary() {
  uint32_t start = tok().start;
  Expr *e = parse_atom();
  for (;;) {
    switch (k()) {
    case TokenKind::Dot: {
      advance();
      Identifier attr = expect_identifier();
      Attribute *a = finish<Attribute>(start);
      a->value = e;
      a->attr = attr;
      e = a;
      break;
    }
    case TokenKind::LPar:
      e = parse_call(e, start);
      break;
    case TokenKind::LSqb:
      e = parse_subscript(e, start);
      break;
    default:
      return e;
    }
    if (statement_failed_)
      return e;
  }
}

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

Span<Comprehension> Parser::parse_comprehension_clauses() {
  size_t base = comprehensions_.mark();
  while (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && k(1) == TokenKind::KwFor)) {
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
      exprs_.push(parse_disjunction());
    c.ifs = exprs_.take(arena_, ib);
    comprehensions_.push(c);
    if (statement_failed_)
      break;
  }
  return comprehensions_.take(arena_, base);
}

Expr *Parser::parse_target() {
  if (at(TokenKind::Star)) {
    uint32_t start = tok().start;
    advance();
    Expr *v = parse_bitwise_or();
    Starred *s = finish<Starred>(start);
    s->value = v;
    return s;
  }
  return parse_bitwise_or();
}

Expr *Parser::parse_target_list() {
  uint32_t start = tok().start;
  Expr *first = parse_target();
  if (!at(TokenKind::Comma)) {
    check_target(first, TargetKind::Assign);
    set_context(first, ExprContext::Store);
    return first;
  }
  size_t base = exprs_.mark();
  exprs_.push(first);
  while (eat(TokenKind::Comma)) {
    if (!starts_expression(k()) || statement_failed_)
      break;
    exprs_.push(parse_target());
  }
  Tuple *t = finish<Tuple>(start);
  t->elts = exprs_.take(arena_, base);
  check_target(t, TargetKind::Assign);
  set_context(t, ExprContext::Store);
  return t;
}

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
  if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && k(1) == TokenKind::KwFor)) {
    if (first->kind == NodeKind::Starred)
      require_version(15, "Cannot use unpacking in a comprehension", first->range);
    Span<Comprehension> gens = parse_comprehension_clauses();
    expect(TokenKind::RPar);
    GeneratorExp *g = finish<GeneratorExp>(start);
    g->elt = first;
    g->generators = gens;
    return g;
  }
  if (at(TokenKind::Comma)) {
    size_t base = exprs_.mark();
    exprs_.push(first);
    while (eat(TokenKind::Comma)) {
      if (at(TokenKind::RPar) || at(TokenKind::Newline) || statement_failed_)
        break;
      exprs_.push(parse_star_named_expression());
    }
    ExprList elts = exprs_.take(arena_, base);
    expect(TokenKind::RPar);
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

Expr *Parser::parse_list_display() {
  uint32_t start = tok().start;
  DepthScope level(*this);
  advance(); // '['
  if (!level.ok)
    return placeholder();
  if (eat(TokenKind::RSqb))
    return finish<List>(start);
  Expr *first = parse_star_named_expression();
  if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && k(1) == TokenKind::KwFor)) {
    if (first->kind == NodeKind::Starred)
      require_version(15, "Cannot use unpacking in a comprehension", first->range);
    Span<Comprehension> gens = parse_comprehension_clauses();
    expect(TokenKind::RSqb);
    ListComp *c = finish<ListComp>(start);
    c->elt = first;
    c->generators = gens;
    return c;
  }
  size_t base = exprs_.mark();
  exprs_.push(first);
  while (eat(TokenKind::Comma)) {
    if (at(TokenKind::RSqb) || at(TokenKind::Newline) || statement_failed_)
      break;
    exprs_.push(parse_star_named_expression());
  }
  ExprList elts = exprs_.take(arena_, base);
  expect(TokenKind::RSqb);
  List *l = finish<List>(start);
  l->elts = elts;
  return l;
}

Expr *Parser::parse_brace_display() {
  uint32_t start = tok().start;
  DepthScope level(*this);
  advance(); // '{'
  if (!level.ok)
    return placeholder();
  if (eat(TokenKind::RBrace))
    return finish<Dict>(start);
  auto at_comprehension = [&] {
    return at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && k(1) == TokenKind::KwFor);
  };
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
    while (eat(TokenKind::Comma)) {
      if (at(TokenKind::RBrace) || at(TokenKind::Newline) || statement_failed_)
        break;
      DictItem item;
      if (eat(TokenKind::DoubleStar)) {
        item.value = parse_bitwise_or();
      } else {
        item.key = parse_expression();
        item.value = expect(TokenKind::Colon) ? parse_expression() : placeholder();
      }
      dict_items_.push(item);
    }
    Span<DictItem> items = dict_items_.take(arena_, base);
    expect(TokenKind::RBrace);
    Dict *d = finish<Dict>(start);
    d->items = items;
    return d;
  }
  if (at_comprehension()) {
    if (first->kind == NodeKind::Starred)
      require_version(15, "Cannot use unpacking in a comprehension", first->range);
    Span<Comprehension> gens = parse_comprehension_clauses();
    expect(TokenKind::RBrace);
    SetComp *c = finish<SetComp>(start);
    c->elt = first;
    c->generators = gens;
    return c;
  }
  size_t base = exprs_.mark();
  exprs_.push(first);
  while (eat(TokenKind::Comma)) {
    if (at(TokenKind::RBrace) || at(TokenKind::Newline) || statement_failed_)
      break;
    exprs_.push(parse_star_named_expression());
  }
  ExprList elts = exprs_.take(arena_, base);
  expect(TokenKind::RBrace);
  Set *s = finish<Set>(start);
  s->elts = elts;
  return s;
}

void Parser::parse_call_arguments(TokenKind closer, ExprList &args, Span<Keyword> &keywords,
                                  uint32_t open_start) {
  size_t abase = exprs_.mark();
  size_t kbase = keywords_.mark();
  GeneratorExp *genexp = nullptr;
  bool seen_keyword = false, seen_unpacking = false;
  uint32_t count = 0;
  while (!at(closer) && !at(TokenKind::EndMarker)) {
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
      if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && k(1) == TokenKind::KwFor)) {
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
    if (statement_failed_ || !eat(TokenKind::Comma))
      break;
    if (genexp && count == 1 && at(closer))
      error("Generator expression must be parenthesized", genexp->range); // `f(x for x in y,)`
  }
  if (genexp && count == 1 && at(closer) && toks_[p_ - 1].kind != TokenKind::Comma) {
    // A generator as the sole argument takes the call's parentheses.
    genexp->range = {open_start, tok().end};
  }
  args = exprs_.take(arena_, abase);
  keywords = keywords_.take(arena_, kbase);
}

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

Expr *Parser::parse_slice_item() {
  uint32_t start = tok().start;
  if (at(TokenKind::Star)) {
    advance();
    Expr *v = parse_bitwise_or();
    Starred *s = finish<Starred>(start);
    s->value = v;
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
    while (eat(TokenKind::Comma)) {
      if (at(TokenKind::RSqb) || at(TokenKind::Newline) || statement_failed_)
        break;
      exprs_.push(parse_slice_item());
    }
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
