// The parser's internal state, shared by the files that hold its statement, expression, pattern
// and string rules. Recursive descent over a token vector; lists are gathered on scratch stacks
// (used strictly last-in first-out) and copied once into the arena.
#pragma once

#include "python_syntax/error_budget.h"
#include "python_syntax/parser.h"
#include "python_syntax/token.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pysyntax::detail {

template <class T> class ScratchStack {
public:
  size_t mark() const { return items_.size(); }
  void clear() { items_.clear(); }
  void push(const T &x) { items_.push_back(x); }
  size_t count_since(size_t base) const { return items_.size() - base; }
  T &at(size_t i) { return items_[i]; }
  T &back() { return items_.back(); }
  void pop() { items_.pop_back(); }
  // Drops the items from `base` on.
  void truncate(size_t base) { items_.resize(base); }
  // Frees the allocation when it holds more than `bytes`.
  void release_if_over(size_t bytes) {
    if (items_.capacity() * sizeof(T) > bytes)
      std::vector<T>().swap(items_);
  }
  // [dropped][kept][top] at `base` becomes [top][kept]: the top group takes the place of the
  // first one.
  void replace_group(size_t base, size_t dropped, size_t kept) {
    auto first = items_.begin() + static_cast<std::ptrdiff_t>(base);
    items_.erase(first, first + static_cast<std::ptrdiff_t>(dropped));
    std::rotate(first, first + static_cast<std::ptrdiff_t>(kept), items_.end());
  }
  Span<T> take(Arena &arena, size_t base) {
    Span<T> s;
    s.size_ = static_cast<uint32_t>(items_.size() - base);
    s.data_ = arena.copy_array(items_.data() + base, s.size_);
    items_.resize(base);
    return s;
  }

private:
  std::vector<T> items_;
};

struct ParserScratch {
  std::vector<Token> tokens;
  std::string buffer;
  ScratchStack<Stmt *> stmts;
  ScratchStack<Expr *> exprs;
  ScratchStack<Pattern *> patterns;
  ScratchStack<Arg> args;
  ScratchStack<Keyword> keywords;
  ScratchStack<Alias> aliases;
  ScratchStack<WithItem> with_items;
  ScratchStack<MatchCase> cases;
  ScratchStack<ExceptHandler> handlers;
  ScratchStack<Comprehension> comprehensions;
  ScratchStack<TypeParam> type_params;
  ScratchStack<IfClause> clauses;
  ScratchStack<DictItem> dict_items;
  ScratchStack<Identifier> identifiers;
  ScratchStack<CmpOperator> cmp_ops;
  ScratchStack<StringPart> parts;
  ScratchStack<FStringElement> elements;

  // Calls `f` on every scratch stack.
  template <class F> void each_stack(F &&f) {
    f(stmts);
    f(exprs);
    f(patterns);
    f(args);
    f(keywords);
    f(aliases);
    f(with_items);
    f(cases);
    f(handlers);
    f(comprehensions);
    f(type_params);
    f(clauses);
    f(dict_items);
    f(identifiers);
    f(cmp_ops);
    f(parts);
    f(elements);
  }

  void release_stacks_over(size_t bytes) {
    each_stack([bytes](auto &stack) { stack.release_if_over(bytes); });
  }

  // Empties every list and keeps every allocation.
  void clear() {
    tokens.clear();
    each_stack([](auto &stack) { stack.clear(); });
  }
};

// What a target is checked for: assignment (also `for`, `with ... as` and comprehension
// targets), augmented assignment, annotated assignment, `del`.
enum class TargetKind { Assign, Augmented, Annotated, Delete };

class Parser {
public:
  Parser(ParsedModule &module, const ParseOptions &options);

  void tokenize_text(uint32_t begin, uint32_t end, int initial_depth);
  void parse_file();
  // A string annotation: one expression list up to the end of the tokens.
  Expr *parse_annotation_text();
  // Gives the token storage of a very large text back, so that it does not stay reserved
  // through the rest of the run; common sizes keep theirs for the next text.
  void release_large_scratch();
  // What the tokenizer and the parser left out of the module's syntax errors.
  const ErrorBudget &error_budget() const { return errors_budget_; }

private:
  friend struct DepthScope;

  // ---- tokens
  const Token &tok() const { return toks_[p_]; }
  const Token &peek(uint32_t n) const {
    return toks_[p_ + n < toks_.size() ? p_ + n : toks_.size() - 1];
  }
  TokenKind k() const { return toks_[p_].kind; }
  TokenKind k(uint32_t n) const { return peek(n).kind; }
  bool at(TokenKind t) const { return k() == t; }
  // Whether the token is the name `word` (a literal: its length is known here, so the bytes are
  // compared inline, with no call, for the many names of the same length).
  template <size_t N> bool at_soft_keyword(const char (&word)[N]) const {
    const Token &t = tok();
    return t.kind == TokenKind::Name && t.end - t.start == N - 1 &&
           std::memcmp(source_.data() + t.start, word, N - 1) == 0;
  }
  // A token lies inside the source: no bounds check.
  std::string_view text_of(const Token &t) const {
    return {source_.data() + t.start, t.end - t.start};
  }
  void advance() {
    const Token &t = toks_[p_];
    // The end marker and the layout tokens (newline, indent, dedent) are the first four kinds.
    static_assert(TokenKind::EndMarker < TokenKind::Newline &&
                  TokenKind::Newline < TokenKind::Indent && TokenKind::Indent < TokenKind::Dedent &&
                  static_cast<int>(TokenKind::Dedent) == 3);
    if (t.kind > TokenKind::Dedent) {
      last_end_ = t.end;
    } else if (t.kind == TokenKind::EndMarker) {
      return;
    }
    ++p_;
  }
  bool eat(TokenKind t) {
    if (!at(t))
      return false;
    advance();
    return true;
  }
  // Takes the token `t`, or reports it missing. Inline: nearly every call finds its token.
  bool expect(TokenKind t) {
    if (!at(t))
      return expect_missing(t);
    advance();
    if (is_close_bracket(t) && statement_failed_ && panic_depth_ >= depth_)
      statement_failed_ = false;
    return true;
  }
  // The error of a missing `t`; a missing closing bracket is looked for up to the line's end.
  bool expect_missing(TokenKind t);
  static bool is_close_bracket(TokenKind t) {
    return t == TokenKind::RPar || t == TokenKind::RSqb || t == TokenKind::RBrace;
  }
  bool starts_expression(TokenKind t) const;

  // ---- errors and nesting
  void error(std::string message, SourceRange range);
  void error_here(std::string message) { error(std::move(message), {tok().start, tok().end}); }
  void error_expected(std::string_view what);
  // A bad literal (an escape): reported apart from the statement's recovery, since it tells
  // nothing about the structure around it.
  void literal_error(const char *message, SourceRange range) {
    if (errors_budget_.admit(range.start))
      m_.syntax_errors.push_back({message, range});
    count_errors();
  }
  // Records `construct` as unsupported when the target is older than Python 3.`minor`.
  void require_version(uint8_t minor, std::string_view construct, SourceRange range);
  void check_fstring_field(uint32_t first_token, uint32_t end_token, SourceRange expression);
  bool enter_level();
  void leave_level() { --depth_; }
  // Whether the statement's error holds for all that is parsed from here at this depth: no
  // closing bracket met from here on can end it, each lying deeper than the error. What is then
  // parsed reports only what its own parse meets (a bad literal, a construct the target lacks,
  // nesting too deep), so a chain of operators keeps its first operands and its node, whose kind
  // and range the checks after it read, and parses the rest for their tokens alone: a line of
  // millions of `@` or `<` costs one node, not one per byte.
  bool statement_lost() const { return statement_failed_ && panic_depth_ <= depth_; }
  // Where the arena stands before a part that is parsed and dropped.
  struct DropPoint {
    Arena::Mark nodes;
    uint32_t names_copied = 0;
  };
  DropPoint drop_point() const { return {arena_.mark(), names_copied_}; }
  // Gives back the memory of what was parsed since `at`, for the next part to reuse (none of it
  // may be in use any more). A name copied into the arena meanwhile is the name table's, and
  // keeps it.
  bool drop_since(DropPoint at) {
    return at.names_copied == names_copied_ && arena_.rewind(at.nodes);
  }
  // Whether the text has more syntax errors than are shown: its tree is thrown away, statement
  // by statement, and only its errors are still looked for.
  bool tree_discarded() const { return tree_discarded_; }
  // Brings tree_discarded() up to date after an error was stored or counted.
  void count_errors() {
    tree_discarded_ = m_.syntax_errors.size() + errors_budget_.left_out > ErrorBudget::kLimit;
  }
  // The trailer node `e` (an attribute, call or subscript, made since `at` on what was made
  // before it) made again at `at`, on `first` alone, in place of all made since; null when that
  // memory cannot be dropped.
  Expr *remake_trailer(Expr *e, Expr *first, DropPoint at);
  // Parses with `parse` for its tokens and errors alone, and gives its memory back.
  template <class Parse> void parse_dropped(Parse parse) {
    DropPoint at = drop_point();
    (void)parse();
    drop_since(at);
  }
  // Pushes the next item of a chain onto `stack`, or, once the statement is lost and the chain
  // holds `keep` items from `base`, parses it dropped.
  template <class T, class Parse>
  void push_or_drop(ScratchStack<T> &stack, size_t base, size_t keep, Parse parse) {
    if (stack.count_since(base) >= keep && statement_lost()) [[unlikely]]
      parse_dropped(parse);
    else
      stack.push(parse());
  }
  void skip_to_line_end();
  void skip_block();

  // ---- comma-separated lists
  // The elements after a list's first: `',' item` for as long as the token after a comma does
  // not end the list (so a trailing comma is taken), up to the first error.
  template <class AtEnd, class Item> void comma_list_rest(AtEnd at_end, Item item) {
    while (!statement_failed_ && eat(TokenKind::Comma) && !at_end())
      item();
  }
  // A whole comma-separated list, empty when it ends at once. (`item` is called from one place
  // only, so that it is inlined.)
  template <class AtEnd, class Item> void comma_list(AtEnd at_end, Item item) {
    while (!at_end()) {
      item();
      if (statement_failed_ || !eat(TokenKind::Comma))
        break;
    }
  }
  // The ends of a list in brackets: its closing bracket, or the end of the text.
  auto closes_at(TokenKind closer) const {
    return [this, closer] { return at(closer) || at(TokenKind::EndMarker); };
  }
  // The ends of a display's elements after a comma: its closing bracket, or a line end.
  auto display_closes_at(TokenKind closer) const {
    return [this, closer] { return at(closer) || at(TokenKind::Newline); };
  }

  // The elements after `first` of a tuple without brackets, each parsed by `element`.
  template <class AtEnd>
  Tuple *tuple_after(uint32_t start, Expr *first, AtEnd at_end, Expr *(Parser::*element)()) {
    size_t base = exprs_.mark();
    exprs_.push(first);
    comma_list_rest(at_end, [&] { exprs_.push((this->*element)()); });
    Tuple *t = finish<Tuple>(start);
    t->elts = exprs_.take(arena_, base);
    return t;
  }

  // ---- nodes
  template <class T> T *finish(uint32_t start) {
    T *n = arena_.make<T>();
    n->kind = T::kKind;
    n->range = {start, last_end_ > start ? last_end_ : start};
    return n;
  }
  Expr *placeholder();
  // The id of a Name token's identifier. Inline for the ASCII names that need no normalising.
  NameId intern_token(const Token &t) {
    if (!(t.flags & kTokenNonAscii))
      return m_.names.intern(text_of(t));
    return intern_normalized(t);
  }
  NameId intern_normalized(const Token &t);
  // The id of `text`, interned from a copy in the arena when it is new.
  NameId intern_copy(std::string_view text);
  Identifier expect_identifier();
  Name *name_from_token(ExprContext ctx);
  static uint32_t end_of(StmtList body, uint32_t fallback) {
    return body.empty() ? fallback : body.back()->range.end;
  }
  void set_context(Expr *e, ExprContext ctx);
  // Reports "Invalid ... target" at the first part of `e` that cannot be one.
  void check_target(const Expr *e, TargetKind kind);

  // ---- statements (parser.cpp)
  void parse_statement();
  [[gnu::always_inline]] void parse_block_line();
  void parse_simple_statements();
  Stmt *parse_simple_statement();
  Stmt *parse_expression_statement();
  StmtList parse_block();
  StmtList block_after_header();
  StmtList optional_clause(TokenKind keyword, uint32_t &end);
  Stmt *parse_if();
  Stmt *parse_while();
  Stmt *parse_for(uint32_t start, bool is_async);
  Stmt *parse_with(uint32_t start, bool is_async);
  Stmt *parse_try();
  Stmt *parse_decorated();
  Stmt *parse_function(uint32_t start, ExprList decorators, bool is_async);
  Stmt *parse_class(uint32_t start, ExprList decorators);
  Stmt *parse_import(uint32_t start, bool is_lazy);
  Stmt *parse_from_import(uint32_t start, bool is_lazy);
  Stmt *parse_type_alias();
  Stmt *parse_match();
  bool looks_like_match() const;
  bool parenthesized_with_items() const;
  Alias parse_dotted_alias();
  Identifier parse_dotted_name();
  void parse_type_params(bool &has, Span<TypeParam> &out);
  Arguments *parse_parameters(bool is_lambda, TokenKind closer);
  Arg parse_parameter(bool is_lambda, bool is_star);

  // ---- expressions (parser_expressions.cpp)
  Expr *parse_star_expressions();
  Expr *parse_star_expression();
  Expr *parse_star_named_expression();
  Expr *parse_starred();
  Expr *parse_named_expression();
  Expr *parse_expression();
  template <Expr *(Parser::*Operand)()>
  [[gnu::always_inline]] Expr *parse_bool_chain(TokenKind keyword, BoolOperator op);
  // The rest of a chain whose first operand, starting at `start`, is parsed already.
  template <Expr *(Parser::*Operand)()>
  [[gnu::always_inline]] Expr *bool_chain_after(uint32_t start, Expr *first, TokenKind keyword,
                                                BoolOperator op);
  Expr *parse_disjunction();
  // The rest of a disjunction whose first binary operand (a power), starting at `start`, is
  // parsed already.
  Expr *disjunction_after(uint32_t start, Expr *operand);
  Expr *parse_conjunction();
  Expr *parse_inversion();
  Expr *parse_comparison();
  Expr *comparison_after(uint32_t start, Expr *left);
  Expr *parse_bitwise_or() { return parse_binary(1); }
  Expr *parse_binary(int min_precedence);
  // The operators of `min_precedence` and above after `left`, which starts at `start`.
  Expr *binary_after(uint32_t start, Expr *left, int min_precedence);
  // `level_counted`: the operator before it (`**`) counted the level of a leading unary one.
  Expr *parse_factor(bool level_counted = false);
  // parse_factor, with an operand that has no sign and no `await` taken to its primary directly.
  [[gnu::always_inline]] Expr *parse_binary_operand();
  Expr *parse_power();
  Expr *power_after(uint32_t start, Expr *base);
  Expr *parse_primary();
  [[gnu::always_inline]] Expr *parse_trailer(Expr *e, uint32_t start);
  // The rest of a primary whose trailers up to `first` are parsed, once the tree is thrown away.
  [[gnu::cold, gnu::noinline]] Expr *trailers_remade(Expr *first, uint32_t start);
  Expr *parse_atom();
  Expr *parse_yield();
  Expr *parse_lambda();
  Expr *parse_parenthesized();
  ExprList display_elements(Expr *first, TokenKind closer);
  Expr *parse_list_display();
  Expr *parse_brace_display();
  Expr *parse_call(Expr *func, uint32_t start);
  Expr *parse_subscript(Expr *value, uint32_t start);
  Expr *parse_slice_item();
  Expr *parse_target_list();
  Expr *parse_target();
  Expr *parse_yield_or_star_expressions();
  bool at_comprehension() const {
    return at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && k(1) == TokenKind::KwFor);
  }
  template <class Comp> Expr *parse_comprehension(uint32_t start, Expr *elt, TokenKind closer);
  Span<Comprehension> parse_comprehension_clauses();
  void parse_call_arguments(TokenKind closer, ExprList &args, Span<Keyword> &keywords,
                            uint32_t open_start);

  // ---- strings (string_literals.cpp)
  Expr *parse_strings();
  StringPart parse_plain_part();
  StringPart parse_fstring_part();
  FStringElement parse_interpolation();
  void parse_fstring_literal(FStringElement &el);
  std::string_view decode(std::string_view body, uint8_t flags, bool fstring_text);
  Constant *parse_number();

  // ---- patterns (parser_patterns.cpp)
  Pattern *parse_patterns();
  Pattern *parse_maybe_star_pattern();
  Pattern *parse_pattern();
  Pattern *parse_or_pattern();
  Pattern *parse_closed_pattern();
  Pattern *parse_class_pattern(Expr *cls, uint32_t start);
  bool is_wildcard(const Identifier &name) const {
    return source_.substr(name.range.start, name.range.size()) == "_";
  }
  Expr *parse_signed_number();
  Expr *parse_dotted_value();
  Expr *parse_mapping_key();

  ParsedModule &m_;
  Arena &arena_;
  std::string_view source_;
  ParseOptions options_;
  uint32_t p_ = 0;
  uint32_t last_end_ = 0;
  uint32_t depth_ = 0;
  uint32_t max_depth_ = 200;
  ErrorBudget errors_budget_;
  uint32_t names_copied_ = 0; // names interned from copies in the arena
  bool tree_discarded_ = false;
  bool too_deep_reported_ = false;
  bool statement_failed_ = false; // an error was reported: report none until a recovery point
  uint32_t panic_depth_ = 0;      // the nesting depth of that error
  uint32_t stray_indents_ = 0;    // unexpected indentations open in the current block
  NameId empty_name_;
  char fstring_quote_ = 0;             // quote of the outermost f-string being parsed
  bool fstring_triple_ = false;        // whether it is triple-quoted
  int fstring_fields_ = 0;             // replacement fields open around the current position
  const char *decode_error_ = nullptr; // the bad escape that stopped the last decode()

  // Scratch space reused by every parse on this thread: no per-module regrowth.
  ParserScratch &scratch_;
  std::vector<Token> &toks_;
  std::string &buffer_;
  ScratchStack<Stmt *> &stmts_;
  ScratchStack<Expr *> &exprs_;
  ScratchStack<Pattern *> &patterns_;
  ScratchStack<Arg> &args_;
  ScratchStack<Keyword> &keywords_;
  ScratchStack<Alias> &aliases_;
  ScratchStack<WithItem> &with_items_;
  ScratchStack<MatchCase> &cases_;
  ScratchStack<ExceptHandler> &handlers_;
  ScratchStack<Comprehension> &comprehensions_;
  ScratchStack<TypeParam> &type_params_;
  ScratchStack<IfClause> &clauses_;
  ScratchStack<DictItem> &dict_items_;
  ScratchStack<Identifier> &identifiers_;
  ScratchStack<CmpOperator> &cmp_ops_;
  ScratchStack<StringPart> &parts_;
  ScratchStack<FStringElement> &elements_;
};

void order_errors(std::vector<Diagnostic> &errors, size_t tokenizer_errors, uint32_t text_end);

// Counts one level of nesting for its lifetime (none when `counts` is false: the level was
// counted already by the construct around it); `ok` is false past the budget.
struct DepthScope {
  explicit DepthScope(Parser &p, bool counts = true)
      : parser(p), counts(counts), ok(!counts || p.enter_level()) {}
  ~DepthScope() {
    if (counts)
      parser.leave_level();
  }
  DepthScope(const DepthScope &) = delete;
  DepthScope &operator=(const DepthScope &) = delete;
  Parser &parser;
  bool counts;
  bool ok;
};

} // namespace pysyntax::detail
