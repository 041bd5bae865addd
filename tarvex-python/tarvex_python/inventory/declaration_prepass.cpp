/*
 * Gathers into a scope's tables the names its statements bind, read and declare global or
 * nonlocal, then checks those declarations. Statements are visited recursively through their
 * nested blocks, while expressions go over an explicit work stack; function, class and lambda
 * bodies are left out because they are scopes of their own. The collecting functions only add to
 * the tables they are given, so one scope can be gathered in several calls. The checks and the
 * classification of declared names compare the recorded source positions, so they must run after
 * the collecting.
 */
#include "tarvex_python/inventory/declaration_prepass.h"
#include "python_syntax/syntax_visitor.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/syntax_ranges.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tarvex {
namespace {

using namespace pysyntax;

bool is_comprehension(NodeKind kind) {
  return kind == NodeKind::ListComp || kind == NodeKind::SetComp || kind == NodeKind::DictComp ||
         kind == NodeKind::GeneratorExp;
}

// The iterable of a comprehension's first generator, evaluated in the enclosing scope.
const Expr *first_iterable(const Expr &comprehension) {
  Span<Comprehension> generators;
  if (const auto *list = comprehension.as<ListComp>())
    generators = list->generators;
  else if (const auto *set = comprehension.as<SetComp>())
    generators = set->generators;
  else if (const auto *dict = comprehension.as<DictComp>())
    generators = dict->generators;
  else if (const auto *generator = comprehension.as<GeneratorExp>())
    generators = generator->generators;
  // An expression that is not a comprehension leaves the span empty and also gives null, so
  // callers test the result before walking it.
  return generators.empty() ? nullptr : generators[0].iter;
}

// The pre-pass of one list of statements into one scope's tables. Expressions are walked in
// preorder over an explicit stack; the stack is the module's, shared by every collector.
class DeclarationCollector {
public:
  // The stack is held by reference and not cleared here, since another collector may have work on
  // it; reads() therefore touches only what lies above its own starting height.
  DeclarationCollector(InventoryContext &context, MangleClass mangling_class,
                       DeclarationTables &tables)
      : context_(context), mangling_class_(mangling_class), tables_(tables),
        stack_(context.declaration_work) {}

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
  // Names are entered in their semantic form under the collector's mangling class. A later lookup
  // finds them only if its name was formed with the same class.
  NameId name_of(pysyntax::NameId id) { return context_.semantic_name(id, mangling_class_); }
  void bind(const Identifier &identifier) {
    bind(name_of(identifier.id), range_of(identifier.range));
  }
  // The two records serve different ends: the first binding's range is compared with a
  // declaration's position, while the bound name is what intern_bound_name_symbols later turns
  // into a symbol.
  void bind(NameId name, tarvex::SourceRange range) {
    tables_.add_first_binding(name, range);
    tables_.add_bound_name(name);
  }
  void push_children(const Expr &expression);
  // A constant read is not queued: it declares nothing.
  void push(const Expr *expression, bool is_target = false) {
    // Null is accepted so that optional fields can be pushed unchecked. A target is queued
    // whatever its kind, and the loop in reads() hands it to target().
    if (expression != nullptr && (is_target || !expression->is<Constant>()))
      stack_.push_back(DeclarationWork{expression, is_target});
  }
  void strings(Span<StringPart> parts) {
    for (const StringPart &part : parts)
      if (part.is_f() || part.is_t())
        fstring(part.elements);
  }
  // Only bounds and defaults are read. The parameter names are not bound here, because
  // visit_type_parameters enters them in the tables of the annotation scope.
  void type_parameters(Span<TypeParam> parameters) {
    for (const TypeParam &parameter : parameters) {
      reads(parameter.bound);
      reads(parameter.default_value);
    }
  }
  void import_alias(const Alias &alias, bool dotted_module);
  void comprehension_targets(const Expr &comprehension);

  struct StatementHooks;
  struct ExpressionHooks;
  struct TargetHooks;

  InventoryContext &context_;
  MangleClass mangling_class_;
  DeclarationTables &tables_;
  std::vector<DeclarationWork> &stack_; // the context's, shared with every other collector
};

// The pre-pass of each statement kind, in the order its parts are visited.
struct DeclarationCollector::StatementHooks {
  DeclarationCollector &c;

  // The body is not walked, since its names belong to the function's own scope. Decorators,
  // defaults and annotations stand outside it and can hold reads or assignment expressions that
  // count here.
  void operator()(const FunctionDef &def) {
    for (const Expr *decorator : def.decorator_list)
      c.reads(decorator);
    // Parameter names are not bound in this scope; they belong to the function's, where
    // declare_bound_name can enter them.
    for_each_parameter(def.args, [&](const Arg &arg) {
      c.reads(arg.default_value);
      c.reads(arg.annotation);
    });
    c.type_parameters(def.type_params);
    c.reads(def.returns);
    c.bind(def.name);
  }
  // As with a function, only the class name is bound here; the decorators, bases and keyword
  // values are read and the body is left to the class's own scope.
  void operator()(const ClassDef &def) {
    for (const Expr *decorator : def.decorator_list)
      c.reads(decorator);
    for (const Expr *base : def.bases)
      c.reads(base);
    for (const Keyword &keyword : def.keywords)
      c.reads(keyword.value);
    c.type_parameters(def.type_params);
    c.bind(def.name);
  }
  void operator()(const Return &node) { c.reads(node.value); }
  // Deleting a name counts as binding it, as in Python, where `del x` in a function makes `x`
  // local. So `del x` ahead of `global x` is reported as TRVX_P1104.
  void operator()(const Delete &node) {
    for (const Expr *deleted : node.targets)
      c.target(deleted);
  }
  void operator()(const TypeAlias &alias) {
    c.target(alias.name);
    c.type_parameters(alias.type_params);
    c.reads(alias.value);
  }
  void operator()(const Assign &assign) {
    for (const Expr *assigned : assign.targets)
      c.target(assigned);
    c.reads(assign.value);
  }
  // A plain name on the left is recorded as a binding only, not as a read: `x += 1` before `global
  // x` gives TRVX_P1104 without TRVX_P1103.
  void operator()(const AugAssign &assign) {
    c.target(assign.target);
    c.reads(assign.value);
  }
  // The target is bound even when there is no value, because in Python a bare `x: int` already
  // makes `x` a name of the scope. The null value is then ignored by reads().
  void operator()(const AnnAssign &assign) {
    c.target(assign.target);
    c.reads(assign.annotation);
    c.reads(assign.value);
  }
  // Python blocks open no scope, so the loop's body and its else block add to the same tables as
  // the loop target.
  void operator()(const For &loop) {
    c.reads(loop.iter);
    c.target(loop.target);
    c.block(loop.body);
    c.block(loop.orelse);
  }
  void operator()(const While &loop) {
    c.reads(loop.test);
    c.block(loop.body);
    c.block(loop.orelse);
  }
  void operator()(const If &branch) {
    c.reads(branch.test);
    c.block(branch.body);
    for (const IfClause &clause : branch.clauses) {
      // A clause without a test passes null, which reads() ignores, so its body is still
      // collected.
      c.reads(clause.test);
      c.block(clause.body);
    }
  }
  // Items are taken one at a time because a later context expression may use an earlier target, as
  // in `with a() as b, b.c() as d`. An item without `as` has a null target, which binds nothing.
  void operator()(const With &with) {
    for (const WithItem &item : with.items) {
      c.reads(item.context_expr);
      c.target(item.optional_vars);
    }
    c.block(with.body);
  }
  // The guard is read after the pattern because it can use the names the pattern captures.
  // Captures bind in the enclosing scope, a case having none of its own.
  void operator()(const Match &match) {
    c.reads(match.subject);
    for (const MatchCase &match_case : match.cases) {
      c.pattern(match_case.pattern);
      c.reads(match_case.guard);
      c.block(match_case.body);
    }
  }
  void operator()(const Raise &raise) {
    c.reads(raise.exc);
    c.reads(raise.cause);
  }
  void operator()(const Try &attempt) {
    c.block(attempt.body);
    for (const ExceptHandler &handler : attempt.handlers) {
      c.reads(handler.type);
      // A handler without `as` has no name to bind. One with it binds in this scope, as a handler
      // opens none.
      if (handler.name.present())
        c.bind(handler.name);
      c.block(handler.body);
    }
    c.block(attempt.orelse);
    c.block(attempt.finalbody);
  }
  void operator()(const Assert &assertion) {
    c.reads(assertion.test);
    c.reads(assertion.msg);
  }
  void operator()(const Import &node) {
    for (const Alias &alias : node.names)
      c.import_alias(alias, true);
  }
  void operator()(const ImportFrom &node) {
    for (const Alias &alias : node.names)
      if (c.context_.text(alias.name.id) != "*")
        c.import_alias(alias, false);
  }
  // Each name is stored with its own range rather than the statement's, so in `global a, b` a
  // report about `b` points at `b`.
  void operator()(const Global &node) {
    for (const Identifier &name : node.names)
      c.tables_.add_global_declaration(c.name_of(name.id), range_of(name.range));
  }
  void operator()(const Nonlocal &node) {
    for (const Identifier &name : node.names)
      c.tables_.add_nonlocal_declaration(c.name_of(name.id), range_of(name.range));
  }
  void operator()(const ExprStmt &node) { c.reads(node.value); }
  void operator()(const Pass &) {}
  void operator()(const Break &) {}
  void operator()(const Continue &) {}
};

// Blocks nested in a statement come back here through block(), so call depth grows with the
// nesting of statements; chains of reads inside expressions use the explicit stack instead.
void DeclarationCollector::statement(const Stmt &statement) {
  visit_statement_node(statement, StatementHooks{*this});
}

// An import binds its name but is no first binding: Python accepts an import before the
// `global` or `nonlocal` declaration of its name, so it must not count for TRVX_P1104.
void DeclarationCollector::import_alias(const Alias &alias, bool dotted_module) {
  // With an alias only the alias is bound: `import a.b as c` enters `c` and nothing for `a`.
  if (alias.asname.present()) {
    tables_.add_bound_name(name_of(alias.asname.id));
    return;
  }
  // `import a.b.c` binds `a`, with the range of the whole dotted name.
  std::string_view written = context_.text(alias.name.id);
  // For `os.path` the dot is at 2, so the first two characters, `os`, are the name. A from-import
  // skips the search and keeps the whole name.
  size_t dot = dotted_module ? written.find('.') : std::string_view::npos;
  NameId name = dot == std::string_view::npos
                    ? name_of(alias.name.id)
                    : context_.semantic_name(written.substr(0, dot), mangling_class_);
  tables_.add_bound_name(name);
}

void DeclarationCollector::reads(const Expr *expression) {
  if (expression == nullptr)
    return;
  // Interpolations of f-strings come back here while an outer walk is under way: each call
  // works only on the part of the stack above where it started.
  size_t base = stack_.size();
  push(expression);
  while (stack_.size() > base) {
    DeclarationWork work = stack_.back();
    stack_.pop_back();
    // Targets come onto the stack from assignment expressions. Binding them here, in turn with the
    // reads, keeps the visiting order without a second stack.
    if (work.is_target) {
      target(work.expression);
      continue;
    }
    // An index is kept rather than an iterator because pushing can reallocate the vector. For `a +
    // b` the children go on as a, b and are reversed to b, a, so that a is popped first.
    size_t first_child = stack_.size();
    push_children(*work.expression);
    // Children were pushed in visiting order; reverse them so the first is taken first.
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first_child), stack_.end());
  }
}

// Pushes the sub-expressions that count as reads, in visiting order, or handles the node
// itself when it has no sub-expressions to walk. Lambdas and comprehensions open scopes of their
// own; every other kind reads its children in the tree's field order.
struct DeclarationCollector::ExpressionHooks {
  DeclarationCollector &c;
  // Every kind without a rule of its own reads its children in the tree's field order.
  template <class T> void operator()(const T &node) {
    // The cast is valid only for children that are expressions, so a kind with other child nodes
    // needs an overload of its own.
    for_each_child(&node, [&](const Node *child) { c.push(static_cast<const Expr *>(child)); });
  }
  void operator()(const Name &name) {
    // A name being stored to or deleted is no read; target() records those.
    if (name.ctx == ExprContext::Load)
      c.tables_.add_first_read(c.name_of(name.id), range_of(name.range));
  }
  void operator()(const NamedExpr &named) {
    // The value comes first because it is evaluated before the name is bound: `(y := x)` reads x,
    // then binds y in this scope.
    c.push(named.value);
    c.push(named.target, true);
  }
  void operator()(const Lambda &lambda) {
    // Only the defaults run where the lambda stands; its body is another scope.
    for_each_parameter(lambda.args, [&](const Arg &arg) { c.push(arg.default_value); });
  }
  void operator()(const ListComp &node) { c.comprehension_targets(node); }
  void operator()(const SetComp &node) { c.comprehension_targets(node); }
  void operator()(const DictComp &node) { c.comprehension_targets(node); }
  void operator()(const GeneratorExp &node) { c.comprehension_targets(node); }
};

void DeclarationCollector::push_children(const Expr &expression) {
  visit_expression_node(expression, ExpressionHooks{*this});
}

// The targets of assignment expressions inside a comprehension bind in this scope, not in the
// comprehension's: those written directly in its first iterable (evaluated here) are bindings
// of the scope, and every one of them is a deferred target that a `nonlocal` may name.
void DeclarationCollector::comprehension_targets(const Expr &comprehension) {
  auto named_targets = [&](const Node *root, bool through_comprehensions, auto &&take) {
    walk(root, [&](const Node *node) {
      // An assignment expression inside a lambda binds in the lambda's scope, so the walk does not
      // go below one.
      if (node->is<Lambda>())
        return false;
      // The root is exempt, so a first iterable that is itself a comprehension is still entered,
      // while comprehensions below it are skipped unless they are asked for.
      if (node != root && !through_comprehensions && is_comprehension(node->kind))
        return false;
      if (const auto *named = node->as<NamedExpr>())
        if (const auto *target = named->target->as<Name>())
          take(*target);
      // The walk goes on below a named expression too, so `(a := (b := 1))` yields both a and b.
      return true;
    });
  };
  // In `[(y := x) for x in xs]`, y is recorded as a comprehension target but gets no first binding
  // here, since it does not stand in the first iterable `xs`.
  named_targets(&comprehension, true,
                [&](const Name &target) { tables_.add_comprehension_target(name_of(target.id)); });
  if (const Expr *first = first_iterable(comprehension))
    named_targets(first, false,
                  [&](const Name &target) { bind(name_of(target.id), range_of(target.range)); });
}

// Literal text is skipped. A format specification can hold interpolations of its own, hence the
// recursion: `{x:{w}}` reads x, then w.
void DeclarationCollector::fstring(Span<FStringElement> elements) {
  for (const FStringElement &element : elements) {
    if (!element.is_interpolation)
      continue;
    reads(element.expression);
    fstring(element.format_spec);
  }
}

struct DeclarationCollector::TargetHooks {
  DeclarationCollector &c;
  // Other kinds bind nothing and read nothing.
  template <class T> void operator()(const T &) {}
  // An attribute or subscript target binds nothing, but its object and index are evaluated
  // first: `x.y = 1` before `global x` is a read before the declaration.
  void operator()(const Attribute &attribute) { c.reads(attribute.value); }
  void operator()(const Subscript &subscript) {
    c.reads(subscript.value);
    c.reads(subscript.slice);
  }
  void operator()(const Name &name) { c.bind(c.name_of(name.id), range_of(name.range)); }
  void operator()(const List &list) {
    for (const Expr *element : list.elts)
      c.target(element);
  }
  void operator()(const Tuple &tuple) {
    for (const Expr *element : tuple.elts)
      c.target(element);
  }
};

// Stars are stripped first because the hooks have no rule for them and would bind nothing: in `a,
// *rest = xs` the second element has to reach the name `rest`. Null, as from a `with` item without
// a target, is allowed.
void DeclarationCollector::target(const Expr *target) {
  while (target != nullptr && target->is<Starred>())
    target = target->as<Starred>()->value;
  if (target == nullptr)
    return;
  visit_expression_node(*target, TargetHooks{*this});
}

// What the pattern evaluates is read before any of its captures is bound.
void DeclarationCollector::pattern(const Pattern *pattern) {
  for_each_pattern_value(pattern, [&](const Expr &value) { reads(&value); });
  for_each_capture_name(pattern, [&](const Identifier &name) { bind(name); });
}

std::string with_name(std::string_view before, std::string_view name, std::string_view after) {
  std::string message;
  message.reserve(before.size() + name.size() + after.size());
  message += before;
  message += name;
  message += after;
  return message;
}

// The range is left empty by the checks that give no position, TRVX_P1101 and TRVX_P1102. Reports
// are appended as they are made, so the order of the checks is the order of the diagnostics.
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
  // The pointers lead into the tables' own entries, so the tables must not grow while the result
  // is in use.
  std::vector<const DeclaredName *> selected;
  for (uint32_t position : tables.declared_entries())
    if (tables.entries()[position].has(flag))
      selected.push_back(&tables.entries()[position]);
  // Sorting by text rather than by NameId keeps the order of the diagnostics independent of the
  // order in which names were interned.
  std::sort(selected.begin(), selected.end(), [&](const DeclaredName *a, const DeclaredName *b) {
    return builder.name(a->name) < builder.name(b->name);
  });
  return selected;
}

// True when the recorded first read or first binding starts strictly before the offset
// `declaration`. In `x = 1`, a newline and `global x`, the binding starts at 0 and the declared
// name at 13, so the binding comes first. The flag is tested before the range is used, and `first`
// must be one of the two position flags, since anything but kFirstRead selects the binding.
bool starts_before(const DeclaredName &entry, DeclaredName::Flag first, uint32_t declaration) {
  if (!entry.has(first))
    return false;
  const tarvex::SourceRange &range =
      first == DeclaredName::kFirstRead ? entry.first_read : entry.first_binding;
  return range.start < declaration;
}

} // namespace

// Takes a single statement together with the blocks nested in it, but not the body of a function
// or class it defines.
void collect_block_declarations(InventoryContext &context, const Stmt &statement,
                                MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).statement(statement);
}

void collect_statement_declarations(InventoryContext &context, StmtList statements,
                                    MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).block(statements);
}

// An expression can bind names as well as read them, through assignment expressions, so its
// scope's tables may gain both.
void collect_expression_declarations(InventoryContext &context, const Expr &expression,
                                     MangleClass mangling_class, DeclarationTables &tables) {
  DeclarationCollector(context, mangling_class, tables).reads(&expression);
}

// Besides binding names, a target such as `a[i]` or `a.b` binds nothing but leaves reads of `a`
// and `i` in the tables.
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

// The parameter mark is what makes a later `global` or `nonlocal` of the same name a conflict, in
// the checks and in classify_declared_entry alike.
void declare_bound_name(DeclarationTables &tables, NameId name, tarvex::SourceRange range) {
  tables.add_parameter(name);
  tables.add_first_binding(name, range);
  tables.add_bound_name(name);
}

void merge_declaration_tables(DeclarationTables &tables) { tables.merge_declarations(); }

void intern_bound_name_symbols(InventoryContext &context, ScopeId scope,
                               DeclarationTables &tables) {
  // This is a buffer of the context filled anew here, so nothing called in the loop may refill it.
  // Byte order makes the order of interning independent of where the names are bound in the
  // source.
  std::vector<const DeclaredName *> &sorted = context.sorted_names;
  names_in_byte_order(tables, DeclaredName::kBound, context.builder.model().names, sorted);
  for (const DeclaredName *entry : sorted)
    tables.set_symbol(*entry, context.builder.intern_symbol(context.module, scope, entry->name));
}

// Gives the scope that a `nonlocal` name refers to. An enclosing frame found by the search wins
// over the `__class__` cell, and an empty result makes run_declaration_checks report TRVX_P1102.
std::optional<ScopeId> nonlocal_target_scope(InventoryContext &context, const ScopeWalkState &state,
                                             NameId name) {
  FrameSearch search = search_enclosing_frames(state, name, FrameSearchPurpose::Nonlocal);
  if (search.frame != nullptr)
    return search.frame->scope;
  // A function defined in a class body, and everything nested in it (a class body too), sees
  // the class's implicit `__class__` cell.
  if (!search.module && state.class_cell_scope.has_value() &&
      context.builder.name(name) == "__class__")
    return *state.class_cell_scope;
  return std::nullopt;
}

// Needs the state's tables to be complete, because a binding or read added afterwards would not be
// compared. It also changes the model: a nonlocal that resolves gets its symbol interned in the
// target scope.
void run_declaration_checks(InventoryContext &context, const ScopeWalkState &state) {
  const DeclarationTables &tables = state.tables();
  if (!tables.has_declarations())
    return; // every check concerns a declared name
  SemanticModelBuilder &builder = context.builder;
  std::vector<const DeclaredName *> globals =
      declared_in_byte_order(tables, DeclaredName::kGlobal, builder);
  std::vector<const DeclaredName *> nonlocals =
      declared_in_byte_order(tables, DeclaredName::kNonlocal, builder);

  // A name declared both ways is in both lists, so walking only the globals reports the conflict
  // once.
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
    // Interning here ensures that the target scope has a symbol for the name, which the
    // declaration in the inner scope refers to.
    if (std::optional<ScopeId> target = nonlocal_target_scope(context, state, entry->name))
      builder.intern_symbol(context.module, *target, entry->name);
    else
      report(context, "TRVX_P1102",
             with_name("nonlocal declaration for `", builder.name(entry->name),
                       "` has no enclosing binding"),
             std::nullopt);
  }

  for (const std::vector<const DeclaredName *> *declared : {&globals, &nonlocals}) {
    // The address tells which list is being walked, and so which of an entry's two declaration
    // ranges to compare with.
    bool global = declared == &globals;
    for (const DeclaredName *entry : *declared) {
      tarvex::SourceRange declaration =
          global ? entry->global_declaration : entry->nonlocal_declaration;
      std::string_view name = builder.name(entry->name);
      // This test and the next are independent: a name both read and assigned before its
      // declaration gets both reports. An import records no first binding, so it triggers neither.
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
  // A name absent from the tables gives a null entry, which the function below treats as
  // undeclared.
  return classify_declared_entry(state.tables().find(name));
}

// An empty result means either that the name has no declaration or that its declaration passed
// these tests, so a caller that must tell the two apart has to look at the flags. A nonlocal
// without an enclosing binding is not detected here, as that takes the search in
// nonlocal_target_scope.
std::optional<UnresolvedReason> classify_declared_entry(const DeclaredName *entry) {
  if (entry == nullptr)
    return std::nullopt;
  bool global = entry->has(DeclaredName::kGlobal);
  bool nonlocal = entry->has(DeclaredName::kNonlocal);
  // Tested first because with both declarations present there is no single position to compare
  // against.
  if (global && nonlocal)
    return UnresolvedReason::ConflictingDeclaration;
  if (!global && !nonlocal)
    return std::nullopt;
  uint32_t declaration =
      global ? entry->global_declaration.start : entry->nonlocal_declaration.start;
  // These are the conditions behind TRVX_P1101, TRVX_P1103 and TRVX_P1104, so a change to one side
  // must be made to the other, or a name could be reported and still resolve. A name assigned at
  // offset 0 and declared global at 13 gives InvalidGlobalDeclaration.
  if (entry->has(DeclaredName::kParameter) ||
      starts_before(*entry, DeclaredName::kFirstRead, declaration) ||
      starts_before(*entry, DeclaredName::kFirstBinding, declaration))
    return global ? UnresolvedReason::InvalidGlobalDeclaration
                  : UnresolvedReason::InvalidNonlocalDeclaration;
  return std::nullopt;
}

} // namespace tarvex
