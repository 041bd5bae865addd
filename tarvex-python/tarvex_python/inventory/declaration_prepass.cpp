#include "tarvex_python/inventory/declaration_prepass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// The pre-pass of one list of statements into one scope's tables. Expressions are walked in
// preorder over an explicit stack; the stack is shared by every statement of the list.
class DeclarationCollector {
public:
  DeclarationCollector(InventoryContext &context, MangleClass mangling_class,
                       DeclarationTables &tables)
      : context_(context), mangling_class_(mangling_class), tables_(tables) {}

  void block(StmtList statements) {
    for (const Stmt *statement : statements)
      this->statement(*statement);
  }

  void statement(const Stmt &statement);
  void reads(const Expr *expression);
  void target(const Expr *target);
  void pattern(const Pattern *pattern);
  void fstring(Span<FStringElement> elements);

private:
  struct Work {
    const Expr *expression;
    bool is_target; // an assignment expression's target, taken after its value
  };

  NameId name_of(pysyntax::NameId id) { return context_.semantic_name(id, mangling_class_); }
  void bind(const Identifier &identifier) {
    bind(name_of(identifier.id), range_of(identifier.range));
  }
  void bind(NameId name, tarvex::SourceRange range) {
    tables_.add_first_binding(name, range);
    tables_.add_bound_name(name);
  }
  void push_children(const Expr &expression);
  void push(const Expr *expression, bool is_target = false) {
    if (expression != nullptr)
      stack_.push_back(Work{expression, is_target});
  }
  void strings(Span<StringPart> parts) {
    for (const StringPart &part : parts)
      if (part.is_f() || part.is_t())
        fstring(part.elements);
  }
  void type_parameters(Span<TypeParam> parameters) {
    for (const TypeParam &parameter : parameters) {
      reads(parameter.bound);
      reads(parameter.default_value);
    }
  }
  void import_alias(const Alias &alias, bool dotted_module);

  InventoryContext &context_;
  MangleClass mangling_class_;
  DeclarationTables &tables_;
  std::vector<Work> stack_;
};

void DeclarationCollector::statement(const Stmt &statement) {
  switch (statement.kind) {
  case NodeKind::FunctionDef: {
    const auto &def = *statement.as<FunctionDef>();
    for (const Expr *decorator : def.decorator_list)
      reads(decorator);
    for_each_parameter(def.args, [&](const Arg &arg) {
      reads(arg.default_value);
      reads(arg.annotation);
    });
    type_parameters(def.type_params);
    reads(def.returns);
    bind(def.name);
    break;
  }
  case NodeKind::ClassDef: {
    const auto &def = *statement.as<ClassDef>();
    for (const Expr *decorator : def.decorator_list)
      reads(decorator);
    for (const Expr *base : def.bases)
      reads(base);
    for (const Keyword &keyword : def.keywords)
      reads(keyword.value);
    type_parameters(def.type_params);
    bind(def.name);
    break;
  }
  case NodeKind::Return:
    reads(statement.as<Return>()->value);
    break;
  case NodeKind::Delete:
    for (const Expr *deleted : statement.as<Delete>()->targets)
      target(deleted);
    break;
  case NodeKind::TypeAlias: {
    const auto &alias = *statement.as<TypeAlias>();
    target(alias.name);
    type_parameters(alias.type_params);
    reads(alias.value);
    break;
  }
  case NodeKind::Assign: {
    const auto &assign = *statement.as<Assign>();
    for (const Expr *assigned : assign.targets)
      target(assigned);
    reads(assign.value);
    break;
  }
  case NodeKind::AugAssign: {
    const auto &assign = *statement.as<AugAssign>();
    target(assign.target);
    reads(assign.value);
    break;
  }
  case NodeKind::AnnAssign: {
    const auto &assign = *statement.as<AnnAssign>();
    target(assign.target);
    reads(assign.annotation);
    reads(assign.value);
    break;
  }
  case NodeKind::For: {
    const auto &loop = *statement.as<For>();
    reads(loop.iter);
    target(loop.target);
    block(loop.body);
    block(loop.orelse);
    break;
  }
  case NodeKind::While: {
    const auto &loop = *statement.as<While>();
    reads(loop.test);
    block(loop.body);
    block(loop.orelse);
    break;
  }
  case NodeKind::If: {
    const auto &branch = *statement.as<If>();
    reads(branch.test);
    block(branch.body);
    for (const IfClause &clause : branch.clauses) {
      reads(clause.test);
      block(clause.body);
    }
    break;
  }
  case NodeKind::With: {
    const auto &with = *statement.as<With>();
    for (const WithItem &item : with.items) {
      reads(item.context_expr);
      target(item.optional_vars);
    }
    block(with.body);
    break;
  }
  case NodeKind::Match: {
    const auto &match = *statement.as<Match>();
    reads(match.subject);
    for (const MatchCase &match_case : match.cases) {
      pattern(match_case.pattern);
      reads(match_case.guard);
      block(match_case.body);
    }
    break;
  }
  case NodeKind::Raise: {
    const auto &raise = *statement.as<Raise>();
    reads(raise.exc);
    reads(raise.cause);
    break;
  }
  case NodeKind::Try: {
    const auto &attempt = *statement.as<Try>();
    block(attempt.body);
    for (const ExceptHandler &handler : attempt.handlers) {
      reads(handler.type);
      if (handler.name.present())
        bind(handler.name);
      block(handler.body);
    }
    block(attempt.orelse);
    block(attempt.finalbody);
    break;
  }
  case NodeKind::Assert: {
    const auto &assertion = *statement.as<Assert>();
    reads(assertion.test);
    reads(assertion.msg);
    break;
  }
  case NodeKind::Import:
    for (const Alias &alias : statement.as<Import>()->names)
      import_alias(alias, true);
    break;
  case NodeKind::ImportFrom:
    for (const Alias &alias : statement.as<ImportFrom>()->names)
      if (context_.text(alias.name.id) != "*")
        import_alias(alias, false);
    break;
  case NodeKind::Global:
    for (const Identifier &name : statement.as<Global>()->names)
      tables_.add_global_declaration(name_of(name.id), range_of(name.range));
    break;
  case NodeKind::Nonlocal:
    for (const Identifier &name : statement.as<Nonlocal>()->names)
      tables_.add_nonlocal_declaration(name_of(name.id), range_of(name.range));
    break;
  case NodeKind::Expr:
    reads(statement.as<ExprStmt>()->value);
    break;
  default:
    break;
  }
}

void DeclarationCollector::import_alias(const Alias &alias, bool dotted_module) {
  if (alias.asname.present()) {
    bind(alias.asname);
    return;
  }
  // `import a.b.c` binds `a`, with the range of the whole dotted name.
  std::string_view written = context_.text(alias.name.id);
  size_t dot = dotted_module ? written.find('.') : std::string_view::npos;
  NameId name = dot == std::string_view::npos
                    ? name_of(alias.name.id)
                    : context_.semantic_name(written.substr(0, dot), mangling_class_);
  bind(name, range_of(alias.name.range));
}

void DeclarationCollector::reads(const Expr *expression) {
  if (expression == nullptr)
    return;
  // Interpolations of f-strings come back here while an outer walk is under way: each call
  // works only on the part of the stack above where it started.
  size_t base = stack_.size();
  push(expression);
  while (stack_.size() > base) {
    Work work = stack_.back();
    stack_.pop_back();
    if (work.is_target) {
      target(work.expression);
      continue;
    }
    size_t first_child = stack_.size();
    push_children(*work.expression);
    // Children were pushed in visiting order; reverse them so the first is taken first.
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first_child), stack_.end());
  }
}

// Pushes the sub-expressions that count as reads, in visiting order, or handles the node
// itself when it has no sub-expressions to walk.
void DeclarationCollector::push_children(const Expr &expression) {
  switch (expression.kind) {
  case NodeKind::Name: {
    const auto &name = *expression.as<Name>();
    if (name.ctx == ExprContext::Load)
      tables_.add_first_read(name_of(name.id), range_of(name.range));
    break;
  }
  case NodeKind::NamedExpr: {
    const auto &named = *expression.as<NamedExpr>();
    push(named.value);
    push(named.target, true);
    break;
  }
  case NodeKind::Lambda:
    // Only the defaults run where the lambda stands; its body is another scope.
    for_each_parameter(expression.as<Lambda>()->args,
                       [&](const Arg &arg) { push(arg.default_value); });
    break;
  case NodeKind::ListComp:
  case NodeKind::SetComp:
  case NodeKind::DictComp:
  case NodeKind::GeneratorExp:
    break;
  case NodeKind::JoinedStr:
    strings(expression.as<JoinedStr>()->parts);
    break;
  case NodeKind::TemplateStr:
    strings(expression.as<TemplateStr>()->parts);
    break;
  case NodeKind::BoolOp:
    for (const Expr *value : expression.as<BoolOp>()->values)
      push(value);
    break;
  case NodeKind::BinOp: {
    const auto &binary = *expression.as<BinOp>();
    push(binary.left);
    push(binary.right);
    break;
  }
  case NodeKind::UnaryOp:
    push(expression.as<UnaryOp>()->operand);
    break;
  case NodeKind::IfExp: {
    const auto &conditional = *expression.as<IfExp>();
    push(conditional.test);
    push(conditional.body);
    push(conditional.orelse);
    break;
  }
  case NodeKind::Dict:
    for (const DictItem &item : expression.as<Dict>()->items) {
      push(item.key);
      push(item.value);
    }
    break;
  case NodeKind::Set:
    for (const Expr *element : expression.as<Set>()->elts)
      push(element);
    break;
  case NodeKind::Await:
    push(expression.as<Await>()->value);
    break;
  case NodeKind::Yield:
    push(expression.as<Yield>()->value);
    break;
  case NodeKind::YieldFrom:
    push(expression.as<YieldFrom>()->value);
    break;
  case NodeKind::Compare: {
    const auto &compare = *expression.as<Compare>();
    push(compare.left);
    for (const Expr *comparator : compare.comparators)
      push(comparator);
    break;
  }
  case NodeKind::Call: {
    const auto &call = *expression.as<Call>();
    push(call.func);
    for (const Expr *argument : call.args)
      push(argument);
    for (const Keyword &keyword : call.keywords)
      push(keyword.value);
    break;
  }
  case NodeKind::Attribute:
    push(expression.as<Attribute>()->value);
    break;
  case NodeKind::Subscript: {
    const auto &subscript = *expression.as<Subscript>();
    push(subscript.value);
    push(subscript.slice);
    break;
  }
  case NodeKind::Starred:
    push(expression.as<Starred>()->value);
    break;
  case NodeKind::List:
    for (const Expr *element : expression.as<List>()->elts)
      push(element);
    break;
  case NodeKind::Tuple:
    for (const Expr *element : expression.as<Tuple>()->elts)
      push(element);
    break;
  case NodeKind::Slice: {
    const auto &slice = *expression.as<Slice>();
    push(slice.lower);
    push(slice.upper);
    push(slice.step);
    break;
  }
  default: // constants
    break;
  }
}

void DeclarationCollector::fstring(Span<FStringElement> elements) {
  for (const FStringElement &element : elements) {
    if (!element.is_interpolation)
      continue;
    reads(element.expression);
    fstring(element.format_spec);
  }
}

void DeclarationCollector::target(const Expr *target) {
  while (target != nullptr && target->is<Starred>())
    target = target->as<Starred>()->value;
  if (target == nullptr)
    return;
  switch (target->kind) {
  case NodeKind::Name: {
    const auto &name = *target->as<Name>();
    bind(name_of(name.id), range_of(name.range));
    break;
  }
  case NodeKind::List:
    for (const Expr *element : target->as<List>()->elts)
      this->target(element);
    break;
  case NodeKind::Tuple:
    for (const Expr *element : target->as<Tuple>()->elts)
      this->target(element);
    break;
  default: // attribute and subscript targets bind nothing and read nothing
    break;
  }
}

void DeclarationCollector::pattern(const Pattern *pattern) {
  if (pattern == nullptr)
    return;
  switch (pattern->kind) {
  case NodeKind::MatchAs: {
    const auto &capture = *pattern->as<MatchAs>();
    if (capture.name.present())
      bind(capture.name);
    this->pattern(capture.pattern);
    break;
  }
  case NodeKind::MatchStar: {
    const auto &star = *pattern->as<MatchStar>();
    if (star.name.present())
      bind(star.name);
    break;
  }
  case NodeKind::MatchSequence:
    for (const Pattern *element : pattern->as<MatchSequence>()->patterns)
      this->pattern(element);
    break;
  case NodeKind::MatchMapping: {
    const auto &mapping = *pattern->as<MatchMapping>();
    if (mapping.rest.present())
      bind(mapping.rest);
    for (const Pattern *value : mapping.patterns)
      this->pattern(value);
    break;
  }
  case NodeKind::MatchClass: {
    const auto &instance = *pattern->as<MatchClass>();
    for (const Pattern *positional : instance.patterns)
      this->pattern(positional);
    for (const Pattern *keyword : instance.kwd_patterns)
      this->pattern(keyword);
    break;
  }
  case NodeKind::MatchOr:
    for (const Pattern *alternative : pattern->as<MatchOr>()->patterns)
      this->pattern(alternative);
    break;
  default: // value and singleton patterns bind nothing
    break;
  }
}

std::string with_name(std::string_view before, std::string_view name, std::string_view after) {
  std::string message;
  message.reserve(before.size() + name.size() + after.size());
  message += before;
  message += name;
  message += after;
  return message;
}

void report(InventoryContext &context, std::string_view code, std::string message,
            std::optional<tarvex::SourceRange> range) {
  Diagnostic diagnostic = new_error_diagnostic(code, message);
  diagnostic.path = std::string(context.module_path);
  diagnostic.range = range;
  context.diagnostics.push_back(std::move(diagnostic));
}

// The declared entries holding `flag`, in byte order of their names.
std::vector<const DeclaredName *> declared_in_byte_order(const DeclarationTables &tables,
                                                         DeclaredName::Flag flag,
                                                         const SemanticModelBuilder &builder) {
  std::vector<const DeclaredName *> selected;
  for (uint32_t position : tables.declared_entries())
    if (tables.entries()[position].has(flag))
      selected.push_back(&tables.entries()[position]);
  std::sort(selected.begin(), selected.end(), [&](const DeclaredName *a, const DeclaredName *b) {
    return builder.name(a->name) < builder.name(b->name);
  });
  return selected;
}

bool starts_before(const DeclaredName &entry, DeclaredName::Flag first, uint32_t declaration) {
  if (!entry.has(first))
    return false;
  const tarvex::SourceRange &range =
      first == DeclaredName::kFirstRead ? entry.first_read : entry.first_binding;
  return range.start < declaration;
}

} // namespace

void collect_block_declarations(InventoryContext &context, const Stmt &statement,
                                MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).statement(statement);
}

void collect_statement_declarations(InventoryContext &context, StmtList statements,
                                    MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).block(statements);
}

void collect_expression_declarations(InventoryContext &context, const Expr &expression,
                                     MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).reads(&expression);
}

void collect_target_names(InventoryContext &context, const Expr &target, MangleClass mangling_class,
                          DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).target(&target);
}

void collect_pattern_names(InventoryContext &context, const Pattern &pattern,
                           MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).pattern(&pattern);
}

void collect_fstring_declarations(InventoryContext &context, Span<FStringElement> elements,
                                  MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).fstring(elements);
}

void declare_bound_name(DeclarationTables &tables, NameId name, tarvex::SourceRange range) {
  tables.add_parameter(name);
  tables.add_first_binding(name, range);
  tables.add_bound_name(name);
}

void merge_declaration_tables(DeclarationTables &tables) { tables.merge_declarations(); }

void intern_bound_name_symbols(InventoryContext &context, ScopeId scope,
                               const DeclarationTables &tables) {
  for (const DeclaredName *entry :
       names_in_byte_order(tables, DeclaredName::kBound, context.builder.model().names))
    context.builder.intern_symbol(context.module, scope, entry->name);
}

void run_declaration_checks(InventoryContext &context, const ScopeWalkState &state) {
  const DeclarationTables &tables = state.tables();
  if (!tables.has_declarations())
    return; // every check concerns a declared name
  SemanticModelBuilder &builder = context.builder;
  std::vector<const DeclaredName *> globals =
      declared_in_byte_order(tables, DeclaredName::kGlobal, builder);
  std::vector<const DeclaredName *> nonlocals =
      declared_in_byte_order(tables, DeclaredName::kNonlocal, builder);

  for (const DeclaredName *entry : globals)
    if (entry->has(DeclaredName::kNonlocal))
      report(context, "TRVX_P1100",
             with_name("name `", builder.name(entry->name), "` declared both global and nonlocal"),
             entry->global_declaration);

  // A parameter declared both ways is reported once under each declaration.
  for (const std::vector<const DeclaredName *> *declared : {&globals, &nonlocals})
    for (const DeclaredName *entry : *declared)
      if (entry->has(DeclaredName::kParameter))
        report(context, "TRVX_P1101",
               with_name("parameter `", builder.name(entry->name),
                         "` conflicts with global or nonlocal declaration"),
               std::nullopt);

  for (const DeclaredName *entry : nonlocals) {
    if (const EnclosingFrame *frame = nearest_binding_frame(state, entry->name))
      builder.intern_symbol(context.module, frame->scope, entry->name);
    else
      report(context, "TRVX_P1102",
             with_name("nonlocal declaration for `", builder.name(entry->name),
                       "` has no enclosing binding"),
             std::nullopt);
  }

  for (const std::vector<const DeclaredName *> *declared : {&globals, &nonlocals}) {
    bool global = declared == &globals;
    for (const DeclaredName *entry : *declared) {
      tarvex::SourceRange declaration =
          global ? entry->global_declaration : entry->nonlocal_declaration;
      std::string_view name = builder.name(entry->name);
      if (starts_before(*entry, DeclaredName::kFirstRead, declaration.start))
        report(context, "TRVX_P1103",
               with_name("name `", name, "` is used before its global or nonlocal declaration"),
               declaration);
      if (starts_before(*entry, DeclaredName::kFirstBinding, declaration.start))
        report(context, "TRVX_P1104",
               with_name("name `", name, "` is assigned before its global or nonlocal declaration"),
               declaration);
    }
  }
}

std::optional<UnresolvedReason> classify_declared_name(const ScopeWalkState &state, NameId name) {
  const DeclaredName *entry = state.tables().find(name);
  if (entry == nullptr)
    return std::nullopt;
  bool global = entry->has(DeclaredName::kGlobal);
  bool nonlocal = entry->has(DeclaredName::kNonlocal);
  if (global && nonlocal)
    return UnresolvedReason::ConflictingDeclaration;
  if (!global && !nonlocal)
    return std::nullopt;
  uint32_t declaration =
      global ? entry->global_declaration.start : entry->nonlocal_declaration.start;
  if (entry->has(DeclaredName::kParameter) ||
      starts_before(*entry, DeclaredName::kFirstRead, declaration) ||
      starts_before(*entry, DeclaredName::kFirstBinding, declaration))
    return global ? UnresolvedReason::InvalidGlobalDeclaration
                  : UnresolvedReason::InvalidNonlocalDeclaration;
  return std::nullopt;
}

} // namespace tarvex
