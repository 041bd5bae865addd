// The patterns of `case` clauses.
#include "python_syntax/parser_impl.h"

namespace pysyntax::detail {

// patterns: open_sequence_pattern | pattern
// open_sequence_pattern: maybe_star_pattern ',' maybe_sequence_pattern?
Pattern *Parser::parse_patterns() {
  uint32_t start = tok().start;
  Pattern *first = parse_maybe_star_pattern();
  // Only a comma makes an open sequence, so `case a:` gets its pattern back unwrapped, with no
  // MatchSequence around it.
  if (!at(TokenKind::Comma))
    return first;
  size_t base = patterns_.mark();
  patterns_.push(first);
  // The lambda is asked after each comma, so a trailing comma before the guard or the colon is
  // taken: `case a, if x:` gives a MatchSequence holding just `a`.
  comma_list_rest([&] { return at(TokenKind::Colon) || at(TokenKind::KwIf); },
                  [&] { patterns_.push(parse_maybe_star_pattern()); });
  // finish() ends the range at last_end_, the end of the last token taken, so it must come after
  // the list is parsed; a trailing comma falls inside the range.
  MatchSequence *s = finish<MatchSequence>(start);
  s->patterns = patterns_.take(arena_, base);
  return s;
}

// maybe_star_pattern: star_pattern | pattern;  star_pattern: '*' NAME
Pattern *Parser::parse_maybe_star_pattern() {
  if (!at(TokenKind::Star))
    return parse_pattern();
  uint32_t start = tok().start;
  advance();
  Identifier name = expect_identifier();
  MatchStar *s = finish<MatchStar>(start);
  // For `*_` the name stays unset, which tells a star that binds nothing from one that captures.
  if (!is_wildcard(name))
    s->name = name;
  return s;
}

// pattern: as_pattern | or_pattern;  as_pattern: or_pattern 'as' pattern_capture_target
Pattern *Parser::parse_pattern() {
  uint32_t start = tok().start;
  // The alternatives are read before `as` is looked for, so `a | b as c` becomes a MatchAs named
  // `c` around the whole MatchOr, not around `b` alone.
  Pattern *p = parse_or_pattern();
  if (!eat(TokenKind::KwAs))
    return p;
  Identifier name = expect_identifier();
  if (is_wildcard(name))
    error("Cannot use '_' as a target", name.range);
  MatchAs *a = finish<MatchAs>(start);
  a->pattern = p;
  a->name = name;
  return a;
}

// or_pattern: '|'.closed_pattern+
Pattern *Parser::parse_or_pattern() {
  uint32_t start = tok().start;
  Pattern *first = parse_closed_pattern();
  if (!at(TokenKind::VBar))
    return first;
  // A nested pattern pushes above `base` on this same stack and takes its items off before it
  // returns, so what lies above `base` here is exactly this pattern's alternatives.
  size_t base = patterns_.mark();
  patterns_.push(first);
  // Each round takes a `|`, so the loop moves on even when an operand fails without taking a
  // token. Once the statement is lost, two alternatives are kept and the others are parsed only
  // for their tokens and errors: `a | b | c | d` then still gives a MatchOr, of two patterns.
  while (eat(TokenKind::VBar))
    push_or_drop(patterns_, base, 2, [&] { return parse_closed_pattern(); });
  MatchOr *o = finish<MatchOr>(start);
  o->patterns = patterns_.take(arena_, base);
  return o;
}

// signed_number: NUMBER | '-' NUMBER
// complex_number: signed_real_number ('+' | '-') imaginary_number
Expr *Parser::parse_signed_number() {
  uint32_t start = tok().start;
  Expr *value;
  if (at(TokenKind::Minus)) {
    advance();
    if (!at(TokenKind::Number)) {
      error_expected("number");
      return placeholder();
    }
    Expr *n = parse_number();
    // Made after the number is read, so the range runs from the sign to the last digit.
    UnaryOp *u = finish<UnaryOp>(start);
    u->op = UnaryOperator::USub;
    u->operand = n;
    value = u;
  } else {
    // There is no check for a Number token here: the callers below enter only at a Number or a
    // Minus, and the Minus is handled above.
    value = parse_number();
  }
  // At most one sign and second number are taken; in `1 + 2j + 3` the `+ 3` is left for the caller
  // to stumble on.
  if (at(TokenKind::Plus) || at(TokenKind::Minus)) {
    BinOperator op = at(TokenKind::Plus) ? BinOperator::Add : BinOperator::Sub;
    advance();
    if (!at(TokenKind::Number)) {
      error_expected("imaginary number");
      return value;
    }
    // Decides from the source text, looking through a leading minus: the number is imaginary when
    // its last character is `j` or `J`. Setting bit 0x20 folds the case, 'J' (0x4A) becoming 'j'
    // (0x6A).
    auto imaginary = [&](const Expr *e) {
      if (const UnaryOp *u = e->as<UnaryOp>())
        e = u->operand;
      std::string_view t = source_.substr(e->range.start, e->range.end - e->range.start);
      return !t.empty() && (t.back() | 0x20) == 'j';
    };
    // `1j + 2j` is reported here and `1 + 2` below, but parsing goes on in both cases, so the
    // tokens are taken and the BinOp is built.
    if (imaginary(value))
      error("Real number required in complex literal", value->range);
    Expr *imag = parse_number();
    if (!imaginary(imag))
      error("Imaginary number required in complex literal", imag->range);
    BinOp *b = finish<BinOp>(start);
    b->op = op;
    b->left = value;
    b->right = imag;
    value = b;
  }
  return value;
}

// name_or_attr: attr | NAME;  attr: name_or_attr '.' NAME
Expr *Parser::parse_dotted_value() {
  uint32_t start = tok().start;
  Expr *e = name_from_token(ExprContext::Load);
  // Builds the chain from the left with a loop, not recursion. In `a.b.c` the inner Attribute is
  // `a.b`, the outer one adds `c`, and both ranges begin at `a`.
  while (at(TokenKind::Dot)) {
    advance();
    Identifier attr = expect_identifier();
    Attribute *a = finish<Attribute>(start);
    a->value = e;
    a->attr = attr;
    e = a;
  }
  return e;
}

// key_value_pattern: (literal_expr | attr) ':' pattern  (the key)
Expr *Parser::parse_mapping_key() {
  uint32_t start = tok().start;
  switch (k()) {
  case TokenKind::Number:
  case TokenKind::Minus:
    return parse_signed_number();
  case TokenKind::String:
  case TokenKind::FStringStart:
    return parse_strings();
  case TokenKind::KwNone:
  case TokenKind::KwTrue:
  case TokenKind::KwFalse: {
    // The kind is saved first, because advance() moves k() to the next token; advancing before
    // finish() puts the keyword inside the range.
    TokenKind t = k();
    advance();
    Constant *c = finish<Constant>(start);
    c->value_kind = t == TokenKind::KwNone   ? ConstantKind::None
                    : t == TokenKind::KwTrue ? ConstantKind::True
                                             : ConstantKind::False;
    return c;
  }
  case TokenKind::Name:
    return parse_dotted_value();
  default:
    error_here("Expected a mapping pattern key");
    return placeholder();
  }
}

// class_pattern: name_or_attr '(' [positional_patterns ','?] [keyword_patterns ','?] ')'
// keyword_pattern: NAME '=' pattern
Pattern *Parser::parse_class_pattern(Expr *cls, uint32_t start) {
  // The level must stay open until expect() has taken the ')': expect() ends the error recovery
  // only for an error at this depth or deeper, so one from outside the brackets stays in force.
  DepthScope level(*this);
  advance(); // '('
  // The node is made before its contents, so its range is filled in by hand at the end, once
  // last_end_ has reached the ')'.
  MatchClass *c = arena_.make<MatchClass>();
  c->kind = NodeKind::MatchClass;
  c->cls = cls;
  // Past the nesting budget only the '(' is taken, and the node goes back with no patterns.
  if (level.ok) {
    size_t pbase = patterns_.mark();
    size_t ibase = identifiers_.mark();
    // Positional patterns first; keyword patterns are gathered after them on the same stack.
    size_t positional = 0;
    bool keywords = false;
    comma_list(closes_at(TokenKind::RPar), [&] {
      // One token of lookahead tells the keyword `x=p` from a positional pattern that begins with
      // a name, such as `x` or `x.y`.
      if (at(TokenKind::Name) && k(1) == TokenKind::Equal) {
        keywords = true;
        identifiers_.push(expect_identifier());
        advance(); // '='
        patterns_.push(parse_pattern());
      } else {
        if (keywords)
          error_here("Positional patterns follow keyword patterns");
        patterns_.push(parse_pattern());
        ++positional;
      }
    });
    c->kwd_attrs = identifiers_.take(arena_, ibase);
    PatternList all = patterns_.take(arena_, pbase);
    uint32_t npos = static_cast<uint32_t>(positional);
    // Keeps the subtraction below from wrapping around, as both sizes are unsigned.
    if (npos > all.size())
      npos = all.size();
    // Both lists are views into one arena array. `C(a, b, k=c)` gathers a, b, c with npos 2:
    // `patterns` is a, b, `kwd_patterns` is c, and `kwd_attrs` holds the matching `k`.
    c->patterns = {all.data_, npos};
    c->kwd_patterns = {all.data_ ? all.data_ + npos : nullptr, all.size() - npos};
    expect(TokenKind::RPar);
  }
  c->range = {start, last_end_};
  return c;
}

// closed_pattern: literal_pattern | capture_pattern | wildcard_pattern | value_pattern
//     | group_pattern | sequence_pattern | mapping_pattern | class_pattern
Pattern *Parser::parse_closed_pattern() {
  uint32_t start = tok().start;
  switch (k()) {
  case TokenKind::Number:
  case TokenKind::Minus: {
    Expr *v = parse_signed_number();
    MatchValue *m = finish<MatchValue>(start);
    m->value = v;
    return m;
  }
  case TokenKind::String:
  case TokenKind::FStringStart: {
    Expr *v = parse_strings();
    MatchValue *m = finish<MatchValue>(start);
    m->value = v;
    return m;
  }
  case TokenKind::KwNone:
  case TokenKind::KwTrue:
  case TokenKind::KwFalse: {
    TokenKind t = k();
    advance();
    // The three keywords get a node of their own, not a MatchValue, since Python matches them by
    // identity and other literals by equality.
    MatchSingleton *m = finish<MatchSingleton>(start);
    m->value = t == TokenKind::KwNone   ? ConstantKind::None
               : t == TokenKind::KwTrue ? ConstantKind::True
                                        : ConstantKind::False;
    return m;
  }
  case TokenKind::Name: {
    // `_` is only ever the wildcard: `_.a` and `_()` end the pattern at the `.` or `(`.
    if ((k(1) == TokenKind::Dot || k(1) == TokenKind::LPar) && text_of(tok()) != "_") {
      Expr *v = parse_dotted_value();
      if (at(TokenKind::LPar))
        return parse_class_pattern(v, start);
      // Reached only for a dotted name: the lookahead saw a '.' or a '(', and the '(' case has
      // returned. A bare name is a capture, handled below.
      MatchValue *m = finish<MatchValue>(start);
      m->value = v;
      return m;
    }
    Identifier name = expect_identifier();
    // With neither pattern nor name set, a MatchAs is the wildcard; `x` sets the name alone.
    MatchAs *a = finish<MatchAs>(start);
    if (!is_wildcard(name))
      a->name = name;
    return a;
  }
  case TokenKind::LPar: {
    DepthScope level(*this);
    advance();
    if (!level.ok)
      return finish<MatchAs>(start);
    if (eat(TokenKind::RPar))
      return finish<MatchSequence>(start);
    Pattern *first = parse_maybe_star_pattern();
    // Without a comma the brackets only group: `(a)` returns the inner pattern itself, whose range
    // leaves the brackets out, while `(a,)` is a sequence of one.
    if (!at(TokenKind::Comma)) {
      expect(TokenKind::RPar);
      return first;
    }
    size_t base = patterns_.mark();
    patterns_.push(first);
    comma_list_rest([&] { return at(TokenKind::RPar); },
                    [&] { patterns_.push(parse_maybe_star_pattern()); });
    PatternList items = patterns_.take(arena_, base);
    expect(TokenKind::RPar);
    MatchSequence *s = finish<MatchSequence>(start);
    s->patterns = items;
    return s;
  }
  case TokenKind::LSqb: {
    DepthScope level(*this);
    advance();
    if (!level.ok)
      return finish<MatchAs>(start);
    size_t base = patterns_.mark();
    // Square brackets make a sequence whatever they hold, so `[a]` gives a MatchSequence of one
    // and `[]` an empty one.
    comma_list(closes_at(TokenKind::RSqb), [&] { patterns_.push(parse_maybe_star_pattern()); });
    PatternList items = patterns_.take(arena_, base);
    expect(TokenKind::RSqb);
    MatchSequence *s = finish<MatchSequence>(start);
    s->patterns = items;
    return s;
  }
  case TokenKind::LBrace: {
    DepthScope level(*this);
    advance();
    if (!level.ok)
      return finish<MatchAs>(start);
    // Keys and values are gathered on two stacks and paired by position, so every key pushed needs
    // exactly one pattern pushed.
    size_t kbase = exprs_.mark();
    size_t pbase = patterns_.mark();
    Identifier rest;
    comma_list(closes_at(TokenKind::RBrace), [&] {
      // comma_list looks for the '}' before it calls this again, so `{**r,}` passes and only a
      // real entry after `**r` is reported.
      if (rest.present()) {
        error_here("The `**` entry must be the last of a mapping pattern");
      } else if (eat(TokenKind::DoubleStar)) {
        rest = expect_identifier();
      } else {
        exprs_.push(parse_mapping_key());
        // When the colon is missing, an empty MatchAs is pushed so that keys and values keep the
        // same length.
        if (expect(TokenKind::Colon))
          patterns_.push(parse_pattern());
        else
          patterns_.push(finish<MatchAs>(tok().start));
      }
    });
    ExprList keys = exprs_.take(arena_, kbase);
    PatternList values = patterns_.take(arena_, pbase);
    expect(TokenKind::RBrace);
    MatchMapping *m = finish<MatchMapping>(start);
    m->keys = keys;
    m->patterns = values;
    m->rest = rest;
    return m;
  }
  default:
    // No token is taken, so the node's range is empty, and the comma lists around it stop because
    // the statement has failed.
    error_here("Expected a pattern");
    return finish<MatchAs>(start);
  }
}

} // namespace pysyntax::detail
