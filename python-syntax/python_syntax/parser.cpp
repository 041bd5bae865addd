// The parser's entries, its shared machinery (tokens, errors, nesting) and the statement rules.
#include "python_syntax/parser.h"

#include "python_syntax/parser_impl.h"
#include "python_syntax/per_thread.h"
#include "python_syntax/tokenizer.h"
#include "python_syntax/unicode.h"

#include <algorithm>
#include <limits>

namespace pysyntax {
namespace detail {

namespace {
// The scratch space of the current thread: parsing many files reuses its allocations. Parsers do
// not nest on one thread, and every stack is empty between statements of use.
ParserScratch &thread_scratch() {
  thread_local PerThread<ParserScratch> per_thread;
  ParserScratch &scratch = per_thread.get();
  scratch.clear();
  return scratch;
}
} // namespace

Parser::Parser(ParsedModule &module, const ParseOptions &options)
    : m_(module), arena_(module.arena), source_(module.source), options_(options),
      scratch_(thread_scratch()), toks_(scratch_.tokens), buffer_(scratch_.buffer),
      stmts_(scratch_.stmts), exprs_(scratch_.exprs), patterns_(scratch_.patterns),
      args_(scratch_.args), keywords_(scratch_.keywords), aliases_(scratch_.aliases),
      with_items_(scratch_.with_items), cases_(scratch_.cases), handlers_(scratch_.handlers),
      comprehensions_(scratch_.comprehensions), type_params_(scratch_.type_params),
      clauses_(scratch_.clauses), dict_items_(scratch_.dict_items),
      identifiers_(scratch_.identifiers), cmp_ops_(scratch_.cmp_ops), parts_(scratch_.parts),
      elements_(scratch_.elements) {
  max_depth_ = options.nesting_budget > 2 ? options.nesting_budget - 2 : 1;
  empty_name_ = m_.names.intern("");
}

void Parser::tokenize_text(uint32_t begin, uint32_t end, int initial_depth) {
  TokenizeOptions opts;
  opts.begin = begin;
  opts.initial_depth = initial_depth;
  errors_budget_ = tokenize(source_.substr(0, end), toks_, m_.syntax_errors, opts).carried_over();
  count_errors();
  last_end_ = begin;
}

// The scratch stays with the thread for the rest of the run, so what only a huge module needed
// (its tokens, the million statements of its body) goes back at once.
void Parser::release_large_scratch() {
  constexpr size_t kKeptTokens = size_t(1) << 20; // 10 MiB
  if (toks_.capacity() > kKeptTokens)
    std::vector<Token>().swap(toks_);
  scratch_.release_stacks_over(size_t(1) << 20);
}

static bool is_open_bracket(TokenKind t) {
  return t == TokenKind::LPar || t == TokenKind::LSqb || t == TokenKind::LBrace;
}
// A closing bracket is a recovery point: after an error inside the brackets, the tokens up to
// the partner are skipped and errors after it are reported again (`expect` clears the error
// when it takes the bracket). An error from before the bracket opened (at a lower depth) stays
// in force.
bool Parser::expect_missing(TokenKind t) {
  error_expected(token_kind_text(t));
  if (!is_close_bracket(t))
    return false;
  int depth = 0;
  while (!at(TokenKind::EndMarker) && !at(TokenKind::Newline) && !at(TokenKind::FStringEnd)) {
    TokenKind s = k();
    if (is_open_bracket(s)) {
      ++depth;
    } else if (is_close_bracket(s)) {
      if (depth == 0)
        break;
      --depth;
    }
    advance();
  }
  return at(t) && expect(t);
}

void Parser::error(std::string message, SourceRange range) {
  // One error per statement: what follows the first error of a statement is mostly its echo.
  if (statement_failed_)
    return;
  statement_failed_ = true;
  panic_depth_ = depth_;
  // An invalid character was reported by the tokenizer already.
  if (tok().kind == TokenKind::Error || !errors_budget_.admit(range.start)) {
    count_errors();
    return;
  }
  m_.syntax_errors.push_back({std::move(message), range});
  count_errors();
}

void Parser::error_expected(std::string_view what) {
  std::string msg = "Expected ";
  msg += what;
  msg += ", found ";
  msg += token_kind_text(k());
  error_here(std::move(msg));
}

void Parser::require_version(uint8_t minor, std::string_view construct, SourceRange range) {
  if (options_.target_major > 3 || (options_.target_major == 3 && options_.target_minor >= minor))
    return;
  std::string msg(construct);
  msg += " on Python " + std::to_string(options_.target_major) + "." +
         std::to_string(options_.target_minor) + " (syntax was added in Python 3." +
         std::to_string(minor) + ")";
  m_.unsupported.push_back({std::move(msg), range});
}

bool Parser::enter_level() {
  if (++depth_ <= max_depth_)
    return true;
  if (!too_deep_reported_) {
    too_deep_reported_ = true;
    statement_failed_ = false;
    error_here("Source is too deeply nested");
  }
  // No bracket ends this error: parsing does not descend again in this statement.
  statement_failed_ = true;
  panic_depth_ = 0;
  return false;
}

void Parser::skip_to_line_end() {
  bool colon = false;
  while (!at(TokenKind::Newline) && !at(TokenKind::EndMarker)) {
    colon = at(TokenKind::Colon);
    advance();
  }
  if (colon && at(TokenKind::Newline) && k(1) == TokenKind::Indent) {
    // A broken line that reads as a compound header (`print x:`): its indented block is
    // parsed for its own errors and dropped, rather than reported as unexpected indentation.
    size_t base = stmts_.mark();
    parse_block();
    stmts_.take(arena_, base);
    return;
  }
  eat(TokenKind::Newline);
}

void Parser::skip_block() {
  int depth = 0;
  while (!at(TokenKind::EndMarker)) {
    if (at(TokenKind::Indent)) {
      ++depth;
    } else if (at(TokenKind::Dedent)) {
      if (--depth <= 0) {
        advance();
        return;
      }
    }
    advance();
  }
}

bool Parser::starts_expression(TokenKind t) const {
  switch (t) {
  case TokenKind::Name:
  case TokenKind::Number:
  case TokenKind::String:
  case TokenKind::FStringStart:
  case TokenKind::LPar:
  case TokenKind::LSqb:
  case TokenKind::LBrace:
  case TokenKind::Minus:
  case TokenKind::Plus:
  case TokenKind::Tilde:
  case TokenKind::Star:
  case TokenKind::KwNot:
  case TokenKind::KwLambda:
  case TokenKind::KwAwait:
  case TokenKind::KwTrue:
  case TokenKind::KwFalse:
  case TokenKind::KwNone:
  case TokenKind::Ellipsis:
    return true;
  default:
    return false;
  }
}

Expr *Parser::placeholder() {
  Name *n = arena_.make<Name>();
  n->kind = NodeKind::Name;
  n->range = {tok().start, tok().start};
  n->id = empty_name_;
  return n;
}

NameId Parser::intern_normalized(const Token &t) {
  std::string_view text = text_of(t);
  buffer_.clear();
  normalize_identifier(text, buffer_);
  return intern_copy(buffer_);
}

NameId Parser::intern_copy(std::string_view text) {
  if (std::optional<NameId> found = m_.names.find(text))
    return *found;
  ++names_copied_;
  return m_.names.intern(arena_.copy_string(text));
}

Identifier Parser::expect_identifier() {
  if (at(TokenKind::Name)) {
    Identifier id{{tok().start, tok().end}, intern_token(tok())};
    advance();
    return id;
  }
  error_expected("name");
  return {{tok().start, tok().start}, empty_name_};
}

Name *Parser::name_from_token(ExprContext ctx) {
  Name *n = arena_.make<Name>();
  n->kind = NodeKind::Name;
  n->range = {tok().start, tok().end};
  n->id = intern_token(tok());
  n->ctx = ctx;
  advance();
  return n;
}

void Parser::set_context(Expr *e, ExprContext ctx) {
  switch (e->kind) {
  case NodeKind::Name:
    static_cast<Name *>(e)->ctx = ctx;
    break;
  case NodeKind::Attribute:
    static_cast<Attribute *>(e)->ctx = ctx;
    break;
  case NodeKind::Subscript:
    static_cast<Subscript *>(e)->ctx = ctx;
    break;
  case NodeKind::Starred:
    static_cast<Starred *>(e)->ctx = ctx;
    set_context(static_cast<Starred *>(e)->value, ctx);
    break;
  case NodeKind::List:
    static_cast<List *>(e)->ctx = ctx;
    for (Expr *x : static_cast<List *>(e)->elts)
      set_context(x, ctx);
    break;
  case NodeKind::Tuple:
    static_cast<Tuple *>(e)->ctx = ctx;
    for (Expr *x : static_cast<Tuple *>(e)->elts)
      set_context(x, ctx);
    break;
  default:
    break;
  }
}

namespace {
// The part of `e` that cannot be the target of `kind`, or null. Tuples and lists nest at most
// as deep as the nesting budget allows.
const Expr *invalid_target(const Expr *e, TargetKind kind) {
  switch (e->kind) {
  case NodeKind::Name:
  case NodeKind::Attribute:
  case NodeKind::Subscript:
    return nullptr;
  case NodeKind::Starred:
    // A lone `*a = x` is the compiler's error, not the parser's; its value must still be a
    // target.
    if (kind != TargetKind::Assign)
      return e;
    return invalid_target(static_cast<const Starred *>(e)->value, kind);
  case NodeKind::Tuple:
  case NodeKind::List: {
    if (kind == TargetKind::Augmented || kind == TargetKind::Annotated)
      return e;
    ExprList elts = e->kind == NodeKind::Tuple ? static_cast<const Tuple *>(e)->elts
                                               : static_cast<const List *>(e)->elts;
    for (const Expr *x : elts)
      if (const Expr *bad = invalid_target(x, kind))
        return bad;
    return nullptr;
  }
  default:
    return e;
  }
}
} // namespace

void Parser::check_target(const Expr *e, TargetKind kind) {
  const Expr *bad = invalid_target(e, kind);
  if (!bad || (bad->range.start == bad->range.end && bad->kind == NodeKind::Name))
    return; // a placeholder stands where an error was reported already
  const char *msg = kind == TargetKind::Assign      ? "Invalid assignment target"
                    : kind == TargetKind::Augmented ? "Invalid augmented assignment target"
                    : kind == TargetKind::Annotated ? "Invalid annotated assignment target"
                                                    : "Invalid delete target";
  error(msg, bad->range);
}

// ---------------------------------------------------------------------------------------------
// Statements.

// file: [statements] ENDMARKER
void Parser::parse_file() {
  size_t base = stmts_.mark();
  while (!at(TokenKind::EndMarker)) {
    if (at(TokenKind::Dedent))
      advance(); // the end of an unexpected indentation
    else
      parse_block_line();
  }
  m_.body = stmts_.take(arena_, base);
}

// One line of a block: an unexpected indentation (reported, and counted so that its dedent is
// taken), a blank line, or a statement.
// statement: compound_stmt | simple_stmts
inline void Parser::parse_block_line() {
  statement_failed_ = false;
  if (at(TokenKind::Indent)) {
    error("Unexpected indentation", {peek(1).start, peek(1).end});
    ++stray_indents_;
    advance();
    return;
  }
  if (at(TokenKind::Newline)) {
    advance();
    return;
  }
  uint32_t before = p_;
  size_t statements = stmts_.mark();
  DropPoint nodes = drop_point();
  parse_statement();
  if (p_ == before) {
    error_here("Unexpected token");
    advance();
  }
  // A text with more syntax errors than are shown (garbage, a binary file) has its tree thrown
  // away, and its errors could otherwise cost a statement's nodes per line: from then on each
  // statement is parsed for its errors and dropped, and the next one reuses its memory.
  if (tree_discarded()) [[unlikely]] {
    while (stmts_.mark() > statements)
      stmts_.pop();
    drop_since(nodes);
  }
}

// eval: expressions NEWLINE* ENDMARKER  (starred elements allowed, as in star_expressions)
Expr *Parser::parse_annotation_text() {
  statement_failed_ = false;
  Expr *e = parse_star_expressions();
  while (eat(TokenKind::Newline)) {
  }
  if (!at(TokenKind::EndMarker))
    error_expected("end of annotation");
  return e;
}

// statement: compound_stmt | simple_stmts
// compound_stmt: function_def | if_stmt | class_def | with_stmt | for_stmt | try_stmt | while_stmt
//     | match_stmt
void Parser::parse_statement() {
  uint32_t start = tok().start;
  switch (k()) {
  case TokenKind::KwDef:
    stmts_.push(parse_function(start, {}, false));
    return;
  case TokenKind::KwClass:
    stmts_.push(parse_class(start, {}));
    return;
  case TokenKind::At:
    stmts_.push(parse_decorated());
    return;
  case TokenKind::KwIf:
    stmts_.push(parse_if());
    return;
  case TokenKind::KwWhile:
    stmts_.push(parse_while());
    return;
  case TokenKind::KwFor:
    stmts_.push(parse_for(start, false));
    return;
  case TokenKind::KwTry:
    stmts_.push(parse_try());
    return;
  case TokenKind::KwWith:
    stmts_.push(parse_with(start, false));
    return;
  case TokenKind::KwAsync:
    if (k(1) == TokenKind::KwDef) {
      advance();
      stmts_.push(parse_function(start, {}, true));
      return;
    }
    if (k(1) == TokenKind::KwFor) {
      advance();
      stmts_.push(parse_for(start, true));
      return;
    }
    if (k(1) == TokenKind::KwWith) {
      advance();
      stmts_.push(parse_with(start, true));
      return;
    }
    break;
  case TokenKind::KwElse:
  case TokenKind::KwElif:
  case TokenKind::KwExcept:
  case TokenKind::KwFinally: {
    // A clause without its statement (often after a broken one): one error, then its header
    // and block are skipped.
    std::string msg = "Unexpected ";
    msg += token_kind_text(k());
    error_here(std::move(msg));
    skip_to_line_end();
    return;
  }
  case TokenKind::Name:
    if (at_soft_keyword("match") && looks_like_match()) {
      stmts_.push(parse_match());
      return;
    }
    break;
  default:
    break;
  }
  parse_simple_statements();
}

// simple_stmts: simple_stmt !';' NEWLINE | ';'.simple_stmt+ [';'] NEWLINE
void Parser::parse_simple_statements() {
  for (;;) {
    uint32_t before = p_;
    Stmt *s = parse_simple_statement();
    if (s)
      stmts_.push(s);
    if (p_ == before)
      break;
    if (!eat(TokenKind::Semi))
      break;
    if (at(TokenKind::Newline) || at(TokenKind::EndMarker))
      break;
  }
  if (at(TokenKind::EndMarker))
    return;
  if (!at(TokenKind::Newline)) {
    if (!statement_failed_)
      error_expected("newline");
    skip_to_line_end();
    return;
  }
  advance();
}

// block: NEWLINE INDENT statements DEDENT | simple_stmts
StmtList Parser::parse_block() {
  size_t base = stmts_.mark();
  if (eat(TokenKind::Newline)) {
    if (!at(TokenKind::Indent)) {
      error_here("Expected an indented block");
      return {};
    }
    DepthScope level(*this);
    if (!level.ok) {
      skip_block();
      return {};
    }
    advance();
    uint32_t outer_stray = stray_indents_;
    stray_indents_ = 0;
    for (;;) {
      if (at(TokenKind::Dedent) && stray_indents_ > 0) {
        // The dedent that ends an unexpected indentation inside this block.
        --stray_indents_;
        advance();
        continue;
      }
      if (at(TokenKind::Dedent) || at(TokenKind::EndMarker))
        break;
      parse_block_line();
    }
    stray_indents_ = outer_stray;
    eat(TokenKind::Dedent);
  } else {
    if (at(TokenKind::EndMarker)) {
      error_here("Expected an indented block");
      return {};
    }
    parse_simple_statements();
  }
  // The block ended at a line end: a clause that follows starts afresh.
  statement_failed_ = false;
  return stmts_.take(arena_, base);
}

// The ':' that ends a compound statement's header, then its block. After an error in the header
// the rest of the header line is skipped so that the block still parses.
// ':' block
StmtList Parser::block_after_header() {
  if (!statement_failed_)
    expect(TokenKind::Colon);
  if (statement_failed_) {
    while (!at(TokenKind::Newline) && !at(TokenKind::EndMarker))
      advance();
  }
  return parse_block();
}

// An optional `else:` or `finally:` clause: its block (empty without the clause), with `end`
// moved to the clause's end.
// else_block: 'else' ':' block
// finally_block: 'finally' ':' block
StmtList Parser::optional_clause(TokenKind keyword, uint32_t &end) {
  if (!at(keyword))
    return {};
  advance();
  StmtList body = block_after_header();
  end = end_of(body, last_end_);
  return body;
}

// if_stmt: 'if' named_expression ':' block (elif_stmt | [else_block])
// elif_stmt: 'elif' named_expression ':' block (elif_stmt | [else_block])
Stmt *Parser::parse_if() {
  uint32_t start = tok().start;
  advance();
  Expr *test = parse_named_expression();
  StmtList body;
  body = block_after_header();
  uint32_t end = end_of(body, last_end_);
  size_t base = clauses_.mark();
  while (at(TokenKind::KwElif) || at(TokenKind::KwElse)) {
    IfClause c;
    c.range.start = tok().start;
    bool is_else = at(TokenKind::KwElse);
    advance();
    if (!is_else)
      c.test = parse_named_expression();
    c.body = block_after_header();
    end = end_of(c.body, last_end_);
    c.range.end = end;
    clauses_.push(c);
    if (is_else)
      break;
  }
  If *s = finish<If>(start);
  s->test = test;
  s->body = body;
  s->clauses = clauses_.take(arena_, base);
  s->range.end = end;
  return s;
}

// while_stmt: 'while' named_expression ':' block [else_block]
Stmt *Parser::parse_while() {
  uint32_t start = tok().start;
  advance();
  While *s = finish<While>(start);
  s->test = parse_named_expression();
  s->body = block_after_header();
  uint32_t end = end_of(s->body, last_end_);
  s->orelse = optional_clause(TokenKind::KwElse, end);
  s->range.end = end;
  return s;
}

// for_stmt: [ASYNC] 'for' star_targets 'in' star_expressions ':' block [else_block]
Stmt *Parser::parse_for(uint32_t start, bool is_async) {
  advance(); // 'for'
  For *s = finish<For>(start);
  s->is_async = is_async;
  s->target = parse_target_list();
  if (expect(TokenKind::KwIn))
    s->iter = parse_star_expressions();
  else
    s->iter = placeholder();
  s->body = block_after_header();
  uint32_t end = end_of(s->body, last_end_);
  s->orelse = optional_clause(TokenKind::KwElse, end);
  s->range.end = end;
  return s;
}

bool Parser::parenthesized_with_items() const {
  // `with (a as b, c):` lists items in parentheses; `with (a, b) as c:` and `with (a, b), c:`
  // are expressions. The items form is taken when the matching ')' is followed by ':' and the
  // parentheses hold what items can: not empty, no generator, no yield, and no `:=` or
  // starred element at their own level (`with (a, b := c):` and `with (*a, b):` are one
  // parenthesised expression, as `with ():` is).
  if (k(1) == TokenKind::KwYield || k(1) == TokenKind::RPar)
    return false;
  int depth = 0;
  for (uint32_t i = p_; i < toks_.size(); ++i) {
    TokenKind t = toks_[i].kind;
    switch (t) {
    case TokenKind::ColonEqual:
      if (depth == 1)
        return false;
      break;
    case TokenKind::Star:
      if (depth == 1 &&
          (toks_[i - 1].kind == TokenKind::LPar || toks_[i - 1].kind == TokenKind::Comma))
        return false;
      break;
    case TokenKind::LPar:
    case TokenKind::LSqb:
    case TokenKind::LBrace:
      ++depth;
      break;
    case TokenKind::RPar:
    case TokenKind::RSqb:
    case TokenKind::RBrace:
      if (--depth == 0)
        return i + 1 < toks_.size() && toks_[i + 1].kind == TokenKind::Colon;
      break;
    case TokenKind::KwFor:
      if (depth == 1)
        return false;
      break;
    case TokenKind::Newline:
    case TokenKind::EndMarker:
      return false;
    default:
      break;
    }
  }
  return false;
}

// with_stmt: [ASYNC] 'with' ( '(' ','.with_item+ ','? ')' | ','.with_item+ ) ':' block
// with_item: expression 'as' star_target &(',' | ')' | ':') | expression
Stmt *Parser::parse_with(uint32_t start, bool is_async) {
  advance(); // 'with'
  With *s = finish<With>(start);
  s->is_async = is_async;
  size_t base = with_items_.mark();
  auto item = [&]() {
    WithItem w;
    w.context_expr = parse_expression();
    if (eat(TokenKind::KwAs)) {
      w.optional_vars = parse_target();
      check_target(w.optional_vars, TargetKind::Assign);
      set_context(w.optional_vars, ExprContext::Store);
    }
    with_items_.push(w);
  };
  if (at(TokenKind::LPar) && parenthesized_with_items()) {
    DepthScope level(*this);
    advance();
    if (level.ok) {
      item();
      comma_list_rest([&] { return at(TokenKind::RPar); }, item);
      expect(TokenKind::RPar);
    }
  } else {
    item();
    comma_list_rest([] { return false; }, item);
  }
  s->items = with_items_.take(arena_, base);
  s->body = block_after_header();
  s->range.end = end_of(s->body, last_end_);
  return s;
}

// try_stmt: 'try' ':' block (finally_block | (except_block+ | except_star_block+) [else_block]
//     [finally_block])
// except_block: 'except' ['*'] [expression (',' expression)* ['as' NAME]] ':' block
Stmt *Parser::parse_try() {
  uint32_t start = tok().start;
  // Errors since the last clause began: a `try` with neither handlers nor `finally` gets its own
  // error only when none was reported there.
  size_t errs = m_.syntax_errors.size();
  advance();
  Try *s = finish<Try>(start);
  s->body = block_after_header();
  uint32_t end = end_of(s->body, last_end_);
  size_t base = handlers_.mark();
  while (at(TokenKind::KwExcept)) {
    ExceptHandler h;
    h.range.start = tok().start;
    advance();
    bool star = at(TokenKind::Star);
    if (star) {
      require_version(11, "Cannot use `except*`", {h.range.start, tok().end});
      advance();
      if (at(TokenKind::Colon) || at(TokenKind::Newline))
        error_here("Expected one or more exception types");
    }
    if (handlers_.count_since(base) > 0 && star != s->is_star)
      error("Cannot mix `except` and `except*` in one `try`", {h.range.start, last_end_});
    s->is_star = s->is_star || (star && handlers_.count_since(base) == 0);
    if (!at(TokenKind::Colon)) {
      uint32_t tstart = tok().start;
      Expr *type = parse_expression();
      if (at(TokenKind::Comma)) {
        // `except A, B:` without parentheses.
        Tuple *t = tuple_after(
            tstart, type, [&] { return at(TokenKind::Colon) || at(TokenKind::KwAs); },
            &Parser::parse_expression);
        type = t;
        require_version(14, "Cannot use multiple exception types without parentheses", t->range);
      }
      h.type = type;
      if (eat(TokenKind::KwAs))
        h.name = expect_identifier();
    }
    h.body = block_after_header();
    end = end_of(h.body, last_end_);
    h.range.end = end;
    handlers_.push(h);
  }
  s->handlers = handlers_.take(arena_, base);
  if (at(TokenKind::KwElse))
    errs = m_.syntax_errors.size();
  s->orelse = optional_clause(TokenKind::KwElse, end);
  s->finalbody = optional_clause(TokenKind::KwFinally, end);
  if (s->handlers.empty() && s->finalbody.empty() && m_.syntax_errors.size() == errs)
    error({"Expected 'except' or 'finally' block"}, {start, start + 3});
  s->range.end = end;
  return s;
}

// decorators: ('@' named_expression NEWLINE)+
// then: function_def_raw | class_def_raw
Stmt *Parser::parse_decorated() {
  uint32_t start = tok().start;
  size_t base = exprs_.mark();
  while (at(TokenKind::At)) {
    advance();
    push_or_drop(exprs_, base, 1, [&] { return parse_named_expression(); });
    if (!at(TokenKind::Newline)) {
      error_expected("newline");
      while (!at(TokenKind::Newline) && !at(TokenKind::EndMarker))
        advance();
    }
    eat(TokenKind::Newline);
  }
  ExprList decorators = exprs_.take(arena_, base);
  if (at(TokenKind::KwDef))
    return parse_function(start, decorators, false);
  if (at(TokenKind::KwAsync) && k(1) == TokenKind::KwDef) {
    advance();
    return parse_function(start, decorators, true);
  }
  if (at(TokenKind::KwClass))
    return parse_class(start, decorators);
  error_expected("'def' or 'class'");
  Pass *p = finish<Pass>(start);
  return p;
}

// type_params: '[' ','.type_param+ [','] ']'
// type_param: NAME [':' expression] ['=' expression] | '*' NAME ['=' star_expression]
//     | '**' NAME ['=' expression]
void Parser::parse_type_params(bool &has, Span<TypeParam> &out) {
  if (!at(TokenKind::LSqb))
    return;
  has = true;
  uint32_t open = tok().start;
  DepthScope level(*this);
  advance();
  if (!level.ok)
    return;
  size_t base = type_params_.mark();
  comma_list(closes_at(TokenKind::RSqb), [&] {
    TypeParam tp;
    tp.range.start = tok().start;
    if (eat(TokenKind::Star)) {
      tp.kind = TypeParamKind::TypeVarTuple;
      tp.name = expect_identifier();
      if (eat(TokenKind::Equal))
        tp.default_value = parse_star_expression();
    } else if (eat(TokenKind::DoubleStar)) {
      tp.kind = TypeParamKind::ParamSpec;
      tp.name = expect_identifier();
      if (eat(TokenKind::Equal))
        tp.default_value = parse_expression();
    } else {
      tp.name = expect_identifier();
      if (eat(TokenKind::Colon))
        tp.bound = parse_expression();
      if (eat(TokenKind::Equal))
        tp.default_value = parse_expression();
    }
    tp.range.end = last_end_;
    if (tp.default_value)
      require_version(13, "Cannot use type parameter defaults", tp.default_value->range);
    type_params_.push(tp);
  });
  out = type_params_.take(arena_, base);
  expect(TokenKind::RSqb);
  require_version(12, "Cannot use a type parameter list", {open, last_end_});
}

// param: NAME [':' expression]  (after '*': NAME [':' star_expression]; lambda_param: NAME)
Arg Parser::parse_parameter(bool is_lambda, bool is_star) {
  Arg a;
  a.range.start = tok().start;
  a.arg = expect_identifier();
  if (!is_lambda && eat(TokenKind::Colon))
    a.annotation = is_star ? parse_star_expression() : parse_expression();
  if (a.annotation && a.annotation->kind == NodeKind::Starred)
    require_version(11, "Cannot use a starred annotation for `*args`", a.annotation->range);
  a.range.end = last_end_;
  return a;
}

// parameters: [param_no_default+ '/' ','] param_no_default* param_with_default* [star_etc]
// star_etc: '*' (param | ',') param_maybe_default* [kwds] | kwds;  kwds: '**' param
Arguments *Parser::parse_parameters(bool is_lambda, TokenKind closer) {
  Arguments *a = arena_.make<Arguments>();
  // The stack holds the positional-only group, then the positional group, then the group being
  // read; `/` and `*` close the group being read.
  size_t base = args_.mark();
  uint32_t posonly = 0, positional = 0;
  auto reading = [&] {
    return static_cast<uint32_t>(args_.count_since(base)) - posonly - positional;
  };
  Arg vararg, kwarg;
  bool has_vararg = false, has_kwarg = false;
  bool keyword_only = false, seen_slash = false, seen_default = false, bare_star = false;
  uint32_t star_start = 0;
  comma_list(closes_at(closer), [&] {
    if (has_kwarg) {
      error_here("Parameters cannot follow the `**` parameter");
    } else if (at(TokenKind::Slash)) {
      if (seen_slash)
        error_here("`/` may appear only once");
      else if (keyword_only)
        error_here("`/` must come before `*`");
      else if (reading() == 0)
        error_here("Expected a parameter before `/`");
      seen_slash = true;
      advance();
      // After an error the group read last is the positional-only one, in place of any earlier.
      uint32_t group = reading();
      args_.replace_group(base, posonly, positional);
      posonly = group;
    } else if (at(TokenKind::Star)) {
      if (keyword_only)
        error_here("`*` may appear only once");
      star_start = tok().start;
      advance();
      if (!keyword_only)
        positional = reading();
      keyword_only = true;
      bare_star = !at(TokenKind::Name);
      if (at(TokenKind::Name)) {
        vararg = parse_parameter(is_lambda, true);
        has_vararg = true;
      }
    } else if (at(TokenKind::DoubleStar)) {
      advance();
      has_kwarg = true;
      kwarg = parse_parameter(is_lambda, false);
    } else {
      Arg p = parse_parameter(is_lambda, false);
      if (eat(TokenKind::Equal)) {
        p.default_value = parse_expression();
        seen_default = true;
      } else if (seen_default && !keyword_only) {
        error("Parameter without a default follows parameter with a default", p.range);
      }
      if (keyword_only)
        bare_star = false;
      args_.push(p);
    }
  });
  if (bare_star)
    error("Named parameters must follow bare `*`", {star_start, star_start + 1});
  a->posonly_count = posonly;
  if (keyword_only) {
    a->args_count = positional;
    a->kwonly_count = reading();
  } else {
    a->args_count = reading();
  }
  a->has_vararg = has_vararg;
  a->has_kwarg = has_kwarg;
  if (has_vararg)
    args_.push(vararg);
  if (has_kwarg)
    args_.push(kwarg);
  a->params = args_.take(arena_, base).data_;
  return a;
}

// function_def_raw: [ASYNC] 'def' NAME [type_params] '(' [params] ')' ['->' expression] ':' block
Stmt *Parser::parse_function(uint32_t start, ExprList decorators, bool is_async) {
  advance(); // 'def'
  FunctionDef *s = finish<FunctionDef>(start);
  s->is_async = is_async;
  s->decorator_list = decorators;
  s->name = expect_identifier();
  parse_type_params(s->has_type_params, s->type_params);
  if (expect(TokenKind::LPar)) {
    DepthScope level(*this);
    if (level.ok) {
      s->args = parse_parameters(false, TokenKind::RPar);
      expect(TokenKind::RPar);
    }
  }
  if (!s->args)
    s->args = arena_.make<Arguments>();
  if (eat(TokenKind::Arrow))
    s->returns = parse_expression();
  s->body = block_after_header();
  s->range.end = end_of(s->body, last_end_);
  return s;
}

// class_def_raw: 'class' NAME [type_params] ['(' [arguments] ')'] ':' block
Stmt *Parser::parse_class(uint32_t start, ExprList decorators) {
  advance(); // 'class'
  ClassDef *s = finish<ClassDef>(start);
  s->decorator_list = decorators;
  s->name = expect_identifier();
  parse_type_params(s->has_type_params, s->type_params);
  if (at(TokenKind::LPar)) {
    uint32_t open = tok().start;
    DepthScope level(*this);
    advance();
    if (level.ok) {
      parse_call_arguments(TokenKind::RPar, s->bases, s->keywords, open);
      // `class C(x for x in y)`: a call's parentheses may hold a bare generator, a class's not.
      for (const Expr *base : s->bases)
        if (base->kind == NodeKind::GeneratorExp && base->range.start == open)
          error("Generator expression must be parenthesized", base->range);
      expect(TokenKind::RPar);
    }
  }
  s->body = block_after_header();
  s->range.end = end_of(s->body, last_end_);
  return s;
}

// dotted_name: dotted_name '.' NAME | NAME
Identifier Parser::parse_dotted_name() {
  if (!at(TokenKind::Name))
    return expect_identifier();
  if (!(k(1) == TokenKind::Dot && k(2) == TokenKind::Name))
    return expect_identifier();
  uint32_t start = tok().start;
  std::string joined;
  bool first = true;
  for (;;) {
    if (!first)
      joined.push_back('.');
    first = false;
    const Token &t = tok();
    if (t.flags & kTokenNonAscii)
      normalize_identifier(text_of(t), joined);
    else
      joined.append(text_of(t));
    advance();
    if (!(at(TokenKind::Dot) && k(1) == TokenKind::Name))
      break;
    advance();
  }
  return {{start, last_end_}, intern_copy(joined)};
}

// dotted_as_name: dotted_name ['as' NAME]
Alias Parser::parse_dotted_alias() {
  Alias a;
  a.range.start = tok().start;
  a.name = parse_dotted_name();
  if (eat(TokenKind::KwAs))
    a.asname = expect_identifier();
  a.range.end = last_end_;
  return a;
}

// import_name: ['lazy'] 'import' ','.dotted_as_name+
Stmt *Parser::parse_import(uint32_t start, bool is_lazy) {
  advance(); // 'import'
  size_t base = aliases_.mark();
  auto alias = [&] { aliases_.push(parse_dotted_alias()); };
  alias();
  comma_list_rest([] { return false; }, alias);
  Import *s = finish<Import>(start);
  s->is_lazy = is_lazy;
  s->names = aliases_.take(arena_, base);
  return s;
}

// import_from: ['lazy'] 'from' (('.' | '...')* dotted_name | ('.' | '...')+) 'import'
//     import_from_targets
// import_from_targets: '(' ','.import_from_as_name+ [','] ')' | ','.import_from_as_name+ | '*'
Stmt *Parser::parse_from_import(uint32_t start, bool is_lazy) {
  advance(); // 'from'
  uint32_t level = 0;
  for (;;) {
    if (eat(TokenKind::Dot))
      level += 1;
    else if (eat(TokenKind::Ellipsis))
      level += 3;
    else
      break;
  }
  Identifier module;
  if (at(TokenKind::Name) || level == 0)
    module = parse_dotted_name();
  expect(TokenKind::KwImport);
  size_t base = aliases_.mark();
  if (at(TokenKind::Star)) {
    Alias a;
    a.range = {tok().start, tok().end};
    a.name = {a.range, m_.names.intern("*")};
    advance();
    aliases_.push(a);
  } else {
    bool paren = at(TokenKind::LPar);
    if (paren)
      advance();
    auto alias = [&] {
      Alias a;
      a.range.start = tok().start;
      a.name = expect_identifier();
      if (eat(TokenKind::KwAs))
        a.asname = expect_identifier();
      a.range.end = last_end_;
      aliases_.push(a);
    };
    alias();
    comma_list_rest([&] { return paren && at(TokenKind::RPar); }, alias);
    if (paren)
      expect(TokenKind::RPar);
  }
  ImportFrom *s = finish<ImportFrom>(start);
  s->is_lazy = is_lazy;
  s->module = module;
  s->level = level;
  s->names = aliases_.take(arena_, base);
  return s;
}

// type_alias: "type" NAME [type_params] '=' expression
Stmt *Parser::parse_type_alias() {
  uint32_t start = tok().start;
  advance(); // 'type'
  TypeAlias *s = finish<TypeAlias>(start);
  s->name = name_from_token(ExprContext::Store);
  parse_type_params(s->has_type_params, s->type_params);
  if (expect(TokenKind::Equal))
    s->value = parse_expression();
  else
    s->value = placeholder();
  s->range.end = last_end_;
  require_version(12, "Cannot use `type` alias statement", s->range);
  return s;
}

// simple_stmt: assignment | star_expressions | return_stmt | import_stmt | raise_stmt | 'pass'
//     | del_stmt | yield_stmt | assert_stmt | 'break' | 'continue' | global_stmt | nonlocal_stmt
//     | type_alias
Stmt *Parser::parse_simple_statement() {
  uint32_t start = tok().start;
  switch (k()) {
  case TokenKind::KwPass:
    advance();
    return finish<Pass>(start);
  case TokenKind::KwBreak:
    advance();
    return finish<Break>(start);
  case TokenKind::KwContinue:
    advance();
    return finish<Continue>(start);
  case TokenKind::KwReturn: {
    advance();
    Expr *value = starts_expression(k()) ? parse_star_expressions() : nullptr;
    Return *s = finish<Return>(start);
    s->value = value;
    return s;
  }
  case TokenKind::KwRaise: {
    advance();
    Expr *exc = nullptr, *cause = nullptr;
    if (starts_expression(k())) {
      exc = parse_expression();
      if (eat(TokenKind::KwFrom))
        cause = parse_expression();
    }
    Raise *s = finish<Raise>(start);
    s->exc = exc;
    s->cause = cause;
    return s;
  }
  case TokenKind::KwGlobal:
  case TokenKind::KwNonlocal: {
    bool global = at(TokenKind::KwGlobal);
    advance();
    size_t base = identifiers_.mark();
    auto name = [&] { identifiers_.push(expect_identifier()); };
    name();
    comma_list_rest([] { return false; }, name);
    Span<Identifier> names = identifiers_.take(arena_, base);
    if (global) {
      Global *s = finish<Global>(start);
      s->names = names;
      return s;
    }
    Nonlocal *s = finish<Nonlocal>(start);
    s->names = names;
    return s;
  }
  case TokenKind::KwDel: {
    advance();
    size_t base = exprs_.mark();
    auto target = [&] {
      Expr *t = parse_bitwise_or();
      check_target(t, TargetKind::Delete);
      set_context(t, ExprContext::Del);
      exprs_.push(t);
    };
    target();
    comma_list_rest([&] { return !starts_expression(k()); }, target);
    Delete *s = finish<Delete>(start);
    s->targets = exprs_.take(arena_, base);
    return s;
  }
  case TokenKind::KwAssert: {
    advance();
    Expr *test = parse_expression();
    Expr *msg = eat(TokenKind::Comma) ? parse_expression() : nullptr;
    Assert *s = finish<Assert>(start);
    s->test = test;
    s->msg = msg;
    return s;
  }
  case TokenKind::KwImport:
    return parse_import(start, false);
  case TokenKind::KwFrom:
    return parse_from_import(start, false);
  case TokenKind::Name:
    if (k(1) == TokenKind::Name && at_soft_keyword("type") &&
        (k(2) == TokenKind::Equal || k(2) == TokenKind::LSqb))
      return parse_type_alias();
    if ((k(1) == TokenKind::KwImport || k(1) == TokenKind::KwFrom) && at_soft_keyword("lazy")) {
      require_version(15, "Cannot use `lazy` imports", {start, tok().end});
      advance();
      return k() == TokenKind::KwImport ? parse_import(start, true)
                                        : parse_from_import(start, true);
    }
    break;
  default:
    break;
  }
  return parse_expression_statement();
}

static bool augmented_operator(TokenKind t, BinOperator &op) {
  switch (t) {
  case TokenKind::PlusEqual:
    op = BinOperator::Add;
    return true;
  case TokenKind::MinusEqual:
    op = BinOperator::Sub;
    return true;
  case TokenKind::StarEqual:
    op = BinOperator::Mult;
    return true;
  case TokenKind::AtEqual:
    op = BinOperator::MatMult;
    return true;
  case TokenKind::SlashEqual:
    op = BinOperator::Div;
    return true;
  case TokenKind::PercentEqual:
    op = BinOperator::Mod;
    return true;
  case TokenKind::AmperEqual:
    op = BinOperator::BitAnd;
    return true;
  case TokenKind::VBarEqual:
    op = BinOperator::BitOr;
    return true;
  case TokenKind::CircumflexEqual:
    op = BinOperator::BitXor;
    return true;
  case TokenKind::LeftShiftEqual:
    op = BinOperator::LShift;
    return true;
  case TokenKind::RightShiftEqual:
    op = BinOperator::RShift;
    return true;
  case TokenKind::DoubleStarEqual:
    op = BinOperator::Pow;
    return true;
  case TokenKind::DoubleSlashEqual:
    op = BinOperator::FloorDiv;
    return true;
  default:
    return false;
  }
}

// assignment: single_target ':' expression ['=' annotated_rhs] | (star_targets '=')+ annotated_rhs
//     | single_target augassign annotated_rhs | star_expressions
Stmt *Parser::parse_expression_statement() {
  uint32_t start = tok().start;
  bool parenthesized = at(TokenKind::LPar);
  Expr *first = parse_yield_or_star_expressions();
  BinOperator op;
  if (at(TokenKind::Colon)) {
    advance();
    check_target(first, TargetKind::Annotated);
    set_context(first, ExprContext::Store);
    AnnAssign *s = arena_.make<AnnAssign>();
    s->kind = NodeKind::AnnAssign;
    s->target = first;
    s->annotation = parse_expression();
    if (eat(TokenKind::Equal))
      s->value = parse_yield_or_star_expressions();
    s->simple = first->kind == NodeKind::Name && !parenthesized;
    s->range = {start, last_end_};
    return s;
  }
  if (augmented_operator(k(), op)) {
    advance();
    check_target(first, TargetKind::Augmented);
    set_context(first, ExprContext::Store);
    AugAssign *s = arena_.make<AugAssign>();
    s->kind = NodeKind::AugAssign;
    s->target = first;
    s->op = op;
    s->value = parse_yield_or_star_expressions();
    s->range = {start, last_end_};
    return s;
  }
  if (at(TokenKind::Equal)) {
    size_t base = exprs_.mark();
    exprs_.push(first);
    while (eat(TokenKind::Equal))
      push_or_drop(exprs_, base, 2, [&] { return parse_yield_or_star_expressions(); });
    Expr *value = exprs_.back();
    exprs_.pop();
    Assign *s = finish<Assign>(start);
    s->targets = exprs_.take(arena_, base);
    for (Expr *t : s->targets) {
      check_target(t, TargetKind::Assign);
      set_context(t, ExprContext::Store);
    }
    s->value = value;
    return s;
  }
  ExprStmt *s = finish<ExprStmt>(start);
  s->value = first;
  return s;
}

bool Parser::looks_like_match() const {
  // `match` starts a match statement when its logical line ends with ':' at bracket depth 0:
  // no simple statement ends that way.
  if (k(1) == TokenKind::Newline || k(1) == TokenKind::Colon || k(1) == TokenKind::Equal ||
      k(1) == TokenKind::Dot)
    return false;
  int depth = 0;
  TokenKind last = TokenKind::Name;
  for (uint32_t i = p_ + 1; i < toks_.size(); ++i) {
    TokenKind t = toks_[i].kind;
    if (t == TokenKind::EndMarker)
      return false;
    if (t == TokenKind::Newline)
      return depth == 0 && last == TokenKind::Colon;
    if (t == TokenKind::LPar || t == TokenKind::LSqb || t == TokenKind::LBrace)
      ++depth;
    else if (t == TokenKind::RPar || t == TokenKind::RSqb || t == TokenKind::RBrace)
      --depth;
    last = t;
  }
  return false;
}

// match_stmt: "match" subject_expr ':' NEWLINE INDENT case_block+ DEDENT
// subject_expr: star_named_expression ',' star_named_expressions? | named_expression
// case_block: "case" patterns guard? ':' block
Stmt *Parser::parse_match() {
  uint32_t start = tok().start;
  advance(); // 'match'
  Match *s = finish<Match>(start);
  uint32_t sstart = tok().start;
  Expr *subject = parse_star_named_expression();
  if (at(TokenKind::Comma))
    subject = tuple_after(
        sstart, subject, [&] { return at(TokenKind::Colon); },
        &Parser::parse_star_named_expression);
  s->subject = subject;
  if (!statement_failed_)
    expect(TokenKind::Colon);
  if (statement_failed_)
    while (!at(TokenKind::Newline) && !at(TokenKind::EndMarker))
      advance();
  if (!eat(TokenKind::Newline) || !at(TokenKind::Indent)) {
    error_here("Expected an indented block of 'case' clauses");
    return s;
  }
  DepthScope level(*this);
  if (!level.ok) {
    skip_block();
    return s;
  }
  advance(); // indent
  size_t base = cases_.mark();
  while (!at(TokenKind::Dedent) && !at(TokenKind::EndMarker)) {
    statement_failed_ = false;
    if (!at_soft_keyword("case")) {
      error_expected("'case'");
      skip_to_line_end();
      continue;
    }
    MatchCase c;
    c.range.start = tok().start;
    advance();
    c.pattern = parse_patterns();
    if (eat(TokenKind::KwIf))
      c.guard = parse_named_expression();
    c.body = block_after_header();
    c.range.end = end_of(c.body, last_end_);
    cases_.push(c);
  }
  eat(TokenKind::Dedent);
  s->cases = cases_.take(arena_, base);
  s->range.end = s->cases.empty() ? last_end_ : s->cases.back().range.end;
  return s;
}

// Puts the errors in source order and drops each parser error that starts inside the range
// of a tokenizer error, or where one starts, or at the end of the text when a tokenizer error
// runs to it: the parser met the tokenizer's error again
// (inside an unterminated string, at a closed f-string field) and has nothing to add.
void order_errors(std::vector<Diagnostic> &errors, size_t tokenizer_errors, uint32_t text_end) {
  if (tokenizer_errors == 0 || tokenizer_errors == errors.size()) {
    std::stable_sort(errors.begin(), errors.end(), [](const Diagnostic &a, const Diagnostic &b) {
      return a.range.start < b.range.start;
    });
    return;
  }
  std::vector<std::pair<Diagnostic, bool>> tagged;
  tagged.reserve(errors.size());
  for (size_t i = 0; i < errors.size(); ++i)
    tagged.emplace_back(std::move(errors[i]), i < tokenizer_errors);
  std::stable_sort(tagged.begin(), tagged.end(), [](const auto &a, const auto &b) {
    if (a.first.range.start != b.first.range.start)
      return a.first.range.start < b.first.range.start;
    return a.second && !b.second; // the tokenizer's first at one offset
  });
  errors.clear();
  uint32_t cover_end = 0;
  uint32_t last_start = std::numeric_limits<uint32_t>::max();
  for (auto &[d, from_tokenizer] : tagged) {
    if (from_tokenizer) {
      cover_end = std::max(cover_end, d.range.end);
      last_start = d.range.start;
    } else if (d.range.start < cover_end || d.range.start == last_start ||
               (d.range.start == text_end && cover_end == text_end)) {
      continue;
    }
    errors.push_back(std::move(d));
  }
}

} // namespace detail

namespace {
// A module's tree takes about 4.5 bytes per source byte (the whole standard library: 140.8 MB
// of nodes for 31.5 MB of source), so a first block of 5 bytes per byte holds nearly every
// tree whole, without the waste of a second block; `trim` gives back what stays unused.
constexpr size_t kArenaBytesPerSourceByte = 5;
// The first block of a text of more than about 50 MB: untouched memory costs no pages, but it is
// address space, which a limit on it counts whole, and a text of gigabytes would take tens of
// them before its first node. A larger tree takes more blocks of this size.
constexpr size_t kLargestFirstArenaBlock = size_t(256) << 20;
// Below this size a source gets one small first block instead.
constexpr size_t kSmallSource = 1024;
constexpr size_t kSmallArenaBytes = 4096;
} // namespace

std::optional<Diagnostic> check_source_size(size_t size) {
  if (static_cast<uint64_t>(size) <= std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  return Diagnostic{"Source is too large", {0, 0}};
}

void prepare_parser_thread() {
  (void)detail::thread_scratch();
  Arena::prepare_thread();
}

void release_parser_thread() {
  detail::ParserScratch &scratch = detail::thread_scratch();
  std::vector<Token>().swap(scratch.tokens);
  scratch.release_stacks_over(0);
  Arena::release_thread_unused();
}

std::unique_ptr<ParsedModule> parse_module(std::string_view text, const ParseOptions &options) {
  auto m = std::make_unique<ParsedModule>();
  m->source = text;
  if (std::optional<Diagnostic> too_large = check_source_size(text.size())) {
    m->syntax_errors.push_back(std::move(*too_large));
    return m;
  }
  m->range = {0, static_cast<uint32_t>(text.size())};
  m->arena = Arena(text.size() < kSmallSource
                       ? kSmallArenaBytes
                       : std::min(text.size() * kArenaBytesPerSourceByte, kLargestFirstArenaBlock));
  detail::Parser p(*m, options);
  p.tokenize_text(0, static_cast<uint32_t>(text.size()), 0);
  size_t tokenizer_errors = m->syntax_errors.size();
  p.parse_file();
  p.release_large_scratch();
  m->arena.trim();
  m->names.shrink_to_fit();
  detail::order_errors(m->syntax_errors, tokenizer_errors, m->range.end);
  p.error_budget().close(m->syntax_errors);
  return m;
}

std::unique_ptr<ParsedModule> parse_module(std::string_view text, int target_major,
                                           int target_minor) {
  ParseOptions o;
  o.target_major = static_cast<uint8_t>(target_major);
  o.target_minor = static_cast<uint8_t>(target_minor);
  return parse_module(text, o);
}

StringAnnotation parse_string_annotation(std::string_view text, const StringPart &part) {
  StringAnnotation result;
  result.tree = std::make_unique<ParsedModule>();
  ParsedModule &m = *result.tree;
  m.source = text;
  SourceRange content = part.content();
  if (content.end > text.size() || content.start > content.end) {
    result.error = Diagnostic{"String part lies outside the source", part.range};
    return result;
  }
  m.range = content;
  detail::Parser p(m, ParseOptions{});
  p.tokenize_text(content.start, content.end, part.is_triple() ? 1 : 0);
  size_t tokenizer_errors = m.syntax_errors.size();
  const Expr *e = p.parse_annotation_text();
  m.arena.trim();
  // The first problem in the text, as a module parse would order it, not the first recorded:
  // the tokenizer records all of its errors before the parser starts.
  detail::order_errors(m.syntax_errors, tokenizer_errors, content.end);
  if (!m.syntax_errors.empty()) {
    result.error = m.syntax_errors.front();
    return result;
  }
  result.expression = e;
  return result;
}

} // namespace pysyntax
