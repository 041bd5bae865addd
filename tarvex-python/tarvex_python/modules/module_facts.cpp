// The one walk per module that records its facts. Statement blocks are walked recursively (their
// nesting is bounded by the parser); expressions go through an explicit stack, so a long chain
// of operators costs heap, not call stack.
#include "tarvex_python/modules/module_facts.h"

#include <algorithm>

#include "python_syntax/walk.h"
#include "tarvex_python/inventory/type_checking_test.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// How an expression on the stack is visited: as a value with every fact, as an assignment or
// deletion target, or only for namespace introspection (the places whose other facts the
// evaluation does not follow: annotations, parameter defaults, loop, with and comprehension
// targets, patterns).
enum class Visit : uint8_t { Scan, Store, Delete, Introspect };

struct Item {
  const Node *node;
  Visit how;
  bool introspection_recorded; // the node's introspection fact is already in the list
};

class FactWalker {
public:
  FactWalker(ModuleFacts &facts, const ModelIndex &index, const LoadedModule &module)
      : facts_(facts), index_(index), source_(module.parsed), module_(module.module_id) {}

  void walk_block(StmtList statements) {
    for (const Stmt *statement : statements)
      walk_statement(*statement);
  }

private:
  std::string_view text(pysyntax::NameId id) const { return source_.name(id); }

  // The previous fact's node is still in cache here, so whether this read is the object of
  // that one (`a.b` after `a.b.c`) costs nothing now and saves a miss per fact later.
  void add_attribute_fact(const Attribute &attribute, AttributeAccess access) {
    std::vector<AttributeFact> &facts = facts_.attribute_facts;
    bool inner = access == AttributeAccess::Load && !facts.empty() &&
                 facts.back().module == module_ && facts.back().attribute->value == &attribute;
    facts.push_back({.attribute = &attribute,
                     .module = module_,
                     .object_name = loaded_name_of(attribute.value),
                     .attribute_name = attribute.attr.id,
                     .access = access,
                     .object_opaque = is_opaque_value(attribute.value),
                     .object_of_previous = inner});
  }

  ImportFact import_fact(ImportFactKind kind) const {
    ImportFact fact;
    fact.kind = kind;
    fact.importer = module_;
    fact.type_only = type_checking_depth_ > 0;
    return fact;
  }

  // ---- statements ----------------------------------------------------------------------------

  void walk_statement(const Stmt &statement) {
    switch (statement.kind) {
    case NodeKind::FunctionDef: {
      const auto &function = *statement.as<FunctionDef>();
      for (const Expr *decorator : function.decorator_list)
        scan(decorator);
      introspect_arguments(function.args);
      introspect(function.returns);
      introspect_type_params(function.type_params);
      walk_block(function.body);
      return;
    }
    case NodeKind::ClassDef: {
      const auto &klass = *statement.as<ClassDef>();
      for (const Expr *decorator : klass.decorator_list)
        scan(decorator);
      for (const Expr *base : klass.bases)
        scan(base);
      for (const Keyword &keyword : klass.keywords)
        scan(keyword.value);
      introspect_type_params(klass.type_params);
      walk_block(klass.body);
      return;
    }
    case NodeKind::Return:
      scan(statement.as<Return>()->value);
      return;
    case NodeKind::Delete:
      for (const Expr *target : statement.as<Delete>()->targets)
        run({target, Visit::Delete, false});
      return;
    case NodeKind::Assign: {
      const auto &assign = *statement.as<Assign>();
      for (const Expr *target : assign.targets) {
        const auto *name = target->as<Name>();
        if (name == nullptr || name->ctx != ExprContext::Store)
          continue;
        if (std::optional<BindingId> binding = index_.name_binding(module_, *name))
          facts_.assignment_facts.push_back({assign.value, module_, *binding});
      }
      scan(assign.value);
      for (const Expr *target : assign.targets)
        run({target, Visit::Store, false});
      return;
    }
    case NodeKind::TypeAlias: {
      const auto &alias = *statement.as<TypeAlias>();
      introspect_type_params(alias.type_params);
      introspect(alias.value);
      return;
    }
    case NodeKind::AugAssign: {
      const auto &augmented = *statement.as<AugAssign>();
      scan(augmented.value);
      run({augmented.target, Visit::Store, false});
      return;
    }
    case NodeKind::AnnAssign: {
      const auto &annotated = *statement.as<AnnAssign>();
      scan(annotated.value);
      run({annotated.target, Visit::Store, false});
      introspect(annotated.annotation);
      return;
    }
    case NodeKind::For: {
      const auto &loop = *statement.as<For>();
      scan(loop.iter);
      introspect(loop.target);
      walk_block(loop.body);
      walk_block(loop.orelse);
      return;
    }
    case NodeKind::While: {
      const auto &loop = *statement.as<While>();
      scan(loop.test);
      walk_block(loop.body);
      walk_block(loop.orelse);
      return;
    }
    case NodeKind::If: {
      const auto &branch = *statement.as<If>();
      scan(branch.test);
      bool type_only = spells_type_checking_test(source_, branch.test, TypeCheckingOwner::AnyName);
      type_checking_depth_ += type_only;
      walk_block(branch.body);
      type_checking_depth_ -= type_only;
      for (const IfClause &clause : branch.clauses) {
        scan(clause.test);
        walk_block(clause.body);
      }
      return;
    }
    case NodeKind::With: {
      const auto &with = *statement.as<With>();
      for (const WithItem &item : with.items) {
        scan(item.context_expr);
        introspect(item.optional_vars);
      }
      walk_block(with.body);
      return;
    }
    case NodeKind::Match: {
      const auto &match = *statement.as<Match>();
      scan(match.subject);
      for (const MatchCase &arm : match.cases) {
        introspect(arm.pattern);
        scan(arm.guard);
        walk_block(arm.body);
      }
      return;
    }
    case NodeKind::Raise: {
      const auto &raise = *statement.as<Raise>();
      scan(raise.exc);
      scan(raise.cause);
      return;
    }
    case NodeKind::Try: {
      const auto &attempt = *statement.as<Try>();
      walk_block(attempt.body);
      for (const ExceptHandler &handler : attempt.handlers) {
        scan(handler.type);
        walk_block(handler.body);
      }
      walk_block(attempt.orelse);
      walk_block(attempt.finalbody);
      return;
    }
    case NodeKind::Assert: {
      const auto &assertion = *statement.as<Assert>();
      scan(assertion.test);
      scan(assertion.msg);
      return;
    }
    case NodeKind::Import:
      for (const Alias &alias : statement.as<Import>()->names) {
        bool has_alias = alias.asname.present();
        if (std::optional<BindingId> binding = index_.alias_binding(module_, alias)) {
          ImportFact fact = import_fact(ImportFactKind::Import);
          fact.module_name = text(alias.name.id);
          fact.binding = *binding;
          fact.has_alias = has_alias;
          facts_.import_facts.push_back(fact);
        }
      }
      return;
    case NodeKind::ImportFrom: {
      const auto &from = *statement.as<ImportFrom>();
      std::optional<std::string_view> from_module;
      if (from.module.present())
        from_module = text(from.module.id);
      for (const Alias &alias : from.names) {
        std::string_view member = text(alias.name.id);
        if (member == "*") {
          ImportFact fact = import_fact(ImportFactKind::StarImport);
          fact.module = from_module;
          fact.level = from.level;
          facts_.star_import_facts.push_back(fact);
          continue;
        }
        if (std::optional<BindingId> binding = index_.alias_binding(module_, alias)) {
          ImportFact fact = import_fact(ImportFactKind::ImportFrom);
          fact.member = member;
          fact.module = from_module;
          fact.level = from.level;
          fact.binding = *binding;
          facts_.import_facts.push_back(fact);
        }
      }
      return;
    }
    case NodeKind::Expr:
      scan(statement.as<ExprStmt>()->value);
      return;
    case NodeKind::Global:
    case NodeKind::Nonlocal:
    case NodeKind::Pass:
    case NodeKind::Break:
    case NodeKind::Continue:
      return;
    default: // not a statement kind
      return;
    }
  }

  // At statement level, where the stack is empty.
  void introspect_arguments(const Arguments *arguments) {
    push_arguments(arguments);
    std::reverse(stack_.begin(), stack_.end());
    drain();
  }

  // Pushes the annotations and defaults of the parameters for introspection.
  void push_arguments(const Arguments *arguments) {
    if (arguments == nullptr)
      return;
    auto parameter = [&](const Arg &arg) {
      push(arg.annotation, Visit::Introspect);
      push(arg.default_value, Visit::Introspect);
    };
    for (const Arg &arg : arguments->posonlyargs())
      parameter(arg);
    for (const Arg &arg : arguments->args())
      parameter(arg);
    if (arguments->vararg() != nullptr)
      parameter(*arguments->vararg());
    for (const Arg &arg : arguments->kwonlyargs())
      parameter(arg);
    if (arguments->kwarg() != nullptr)
      parameter(*arguments->kwarg());
  }

  void introspect_type_params(Span<TypeParam> parameters) {
    for (const TypeParam &parameter : parameters) {
      introspect(parameter.bound);
      introspect(parameter.default_value);
    }
  }

  void scan(const Expr *expression) {
    if (expression != nullptr)
      run({expression, Visit::Scan, false});
  }
  void introspect(const Node *node) {
    if (node != nullptr)
      run({node, Visit::Introspect, false});
  }

  // ---- expressions ---------------------------------------------------------------------------

  // A call of globals, locals or vars, or a read of `__dict__`: what reaches a namespace's
  // mapping. By text only, so a local function named `vars` counts as well.
  bool is_namespace_mapping(const Node *node) const {
    if (const auto *call = node->as<Call>()) {
      const auto *callee = call->func->as<Name>();
      if (callee == nullptr)
        return false;
      std::string_view name = text(callee->id);
      return name == "globals" || name == "locals" || name == "vars";
    }
    if (const auto *attribute = node->as<Attribute>())
      return attribute->ctx == ExprContext::Load && text(attribute->attr.id) == "__dict__";
    return false;
  }

  void record_introspection(const Item &item) {
    if (!item.introspection_recorded && is_namespace_mapping(item.node))
      facts_.namespace_introspection_facts.push_back(
          {static_cast<const Expr *>(item.node), module_, NamespaceUsage::Value});
  }

  // The subscripted object as a namespace mapping: recorded with the subscript's usage, and
  // pushed marked so that it is not recorded again as a plain value.
  Item subscript_object(const Subscript &subscript, Visit how) {
    bool mapping = is_namespace_mapping(subscript.value);
    if (mapping)
      facts_.namespace_introspection_facts.push_back({subscript.value, module_,
                                                      subscript.ctx == ExprContext::Load
                                                          ? NamespaceUsage::SubscriptRead
                                                          : NamespaceUsage::SubscriptTarget});
    return {subscript.value, how, mapping};
  }

  // A name or a constant gives no fact and has no child, however it is visited: most pushes
  // are one, and they are passed over here rather than on the stack.
  static bool is_leaf(const Node *node) {
    return node->kind == NodeKind::Name || node->kind == NodeKind::Constant;
  }

  void push(const Node *node, Visit how) {
    if (node != nullptr && !is_leaf(node))
      stack_.push_back({node, how, false});
  }

  void run(Item root) {
    if (is_leaf(root.node))
      return;
    stack_.push_back(root);
    drain();
  }

  void drain() {
    while (!stack_.empty()) {
      Item item = stack_.back();
      stack_.pop_back();
      size_t base = stack_.size();
      visit(item);
      // Children were pushed in visiting order; reverse them so the first comes off first.
      std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end());
    }
  }

  void visit(const Item &item) {
    switch (item.how) {
    case Visit::Scan:
      return visit_value(item);
    case Visit::Store:
    case Visit::Delete:
      return visit_target(item);
    case Visit::Introspect:
      return visit_introspect(item);
    }
  }

  void visit_introspect(const Item &item) {
    if (const auto *subscript = item.node->as<Subscript>()) {
      stack_.push_back(subscript_object(*subscript, Visit::Introspect));
      push(subscript->slice, Visit::Introspect);
      return;
    }
    record_introspection(item);
    for_each_child(item.node, [&](const Node *child) { push(child, Visit::Introspect); });
  }

  void visit_target(const Item &item) {
    AttributeAccess access =
        item.how == Visit::Store ? AttributeAccess::Store : AttributeAccess::Delete;
    switch (item.node->kind) {
    case NodeKind::Attribute: {
      const auto &attribute = *item.node->as<Attribute>();
      add_attribute_fact(attribute, access);
      push(attribute.value, Visit::Scan);
      return;
    }
    case NodeKind::Subscript: {
      const auto &subscript = *item.node->as<Subscript>();
      stack_.push_back(subscript_object(subscript, Visit::Scan));
      push(subscript.slice, Visit::Scan);
      return;
    }
    case NodeKind::List:
      for (const Expr *element : item.node->as<List>()->elts)
        push(element, item.how);
      return;
    case NodeKind::Tuple:
      for (const Expr *element : item.node->as<Tuple>()->elts)
        push(element, item.how);
      return;
    default: // names and starred targets add no fact of their own
      for_each_child(item.node, [&](const Node *child) { push(child, Visit::Introspect); });
      return;
    }
  }

  void visit_value(const Item &item) {
    const Node *node = item.node;
    switch (node->kind) {
    case NodeKind::BoolOp:
      for (const Expr *operand : node->as<BoolOp>()->values)
        push(operand, Visit::Scan);
      return;
    case NodeKind::NamedExpr:
      push(node->as<NamedExpr>()->value, Visit::Scan);
      return;
    case NodeKind::BinOp:
      push(node->as<BinOp>()->left, Visit::Scan);
      push(node->as<BinOp>()->right, Visit::Scan);
      return;
    case NodeKind::UnaryOp:
      push(node->as<UnaryOp>()->operand, Visit::Scan);
      return;
    case NodeKind::IfExp: {
      const auto &conditional = *node->as<IfExp>();
      push(conditional.test, Visit::Scan);
      push(conditional.body, Visit::Scan);
      push(conditional.orelse, Visit::Scan);
      return;
    }
    case NodeKind::Dict:
      for (const DictItem &entry : node->as<Dict>()->items) {
        push(entry.key, Visit::Scan);
        push(entry.value, Visit::Scan);
      }
      return;
    case NodeKind::Set:
      for (const Expr *element : node->as<Set>()->elts)
        push(element, Visit::Scan);
      return;
    case NodeKind::List:
      for (const Expr *element : node->as<List>()->elts)
        push(element, Visit::Scan);
      return;
    case NodeKind::Tuple:
      for (const Expr *element : node->as<Tuple>()->elts)
        push(element, Visit::Scan);
      return;
    case NodeKind::Compare:
      push(node->as<Compare>()->left, Visit::Scan);
      for (const Expr *comparator : node->as<Compare>()->comparators)
        push(comparator, Visit::Scan);
      return;
    case NodeKind::Call: {
      const auto &call = *node->as<Call>();
      const auto *callee_attribute = call.func->as<Attribute>();
      facts_.call_facts.push_back(
          {&call, module_, loaded_name_of(call.func),
           callee_attribute != nullptr ? callee_attribute->attr.id : pysyntax::NameId()});
      if (std::optional<DynamicCallKind> kind = dynamic_call_kind(source_, call))
        facts_.dynamic_call_facts.push_back({&call, module_, *kind});
      record_introspection(item);
      push(call.func, Visit::Scan);
      for (const Expr *argument : call.args)
        push(argument, Visit::Scan);
      for (const Keyword &keyword : call.keywords)
        push(keyword.value, Visit::Scan);
      return;
    }
    case NodeKind::Attribute: {
      const auto &attribute = *node->as<Attribute>();
      if (attribute.ctx == ExprContext::Load)
        add_attribute_fact(attribute, AttributeAccess::Load);
      record_introspection(item);
      push(attribute.value, Visit::Scan);
      return;
    }
    case NodeKind::Subscript: {
      const auto &subscript = *node->as<Subscript>();
      stack_.push_back(subscript_object(subscript, Visit::Scan));
      push(subscript.slice, Visit::Scan);
      return;
    }
    case NodeKind::Starred:
      push(node->as<Starred>()->value, Visit::Scan);
      return;
    case NodeKind::Slice: {
      const auto &slice = *node->as<Slice>();
      push(slice.lower, Visit::Scan);
      push(slice.upper, Visit::Scan);
      push(slice.step, Visit::Scan);
      return;
    }
    case NodeKind::Name:
    case NodeKind::Constant:
      return;
    // What runs inside a lambda, a comprehension, an await, a yield or an f-string is module
    // code like a function body, which is walked too: a getattr or an import call there is no
    // less dynamic for standing in an expression.
    case NodeKind::Lambda:
      push_arguments(node->as<Lambda>()->args);
      push(node->as<Lambda>()->body, Visit::Scan);
      return;
    case NodeKind::ListComp:
      return push_comprehension(node->as<ListComp>()->elt, nullptr,
                                node->as<ListComp>()->generators);
    case NodeKind::SetComp:
      return push_comprehension(node->as<SetComp>()->elt, nullptr, node->as<SetComp>()->generators);
    case NodeKind::GeneratorExp:
      return push_comprehension(node->as<GeneratorExp>()->elt, nullptr,
                                node->as<GeneratorExp>()->generators);
    case NodeKind::DictComp:
      return push_comprehension(node->as<DictComp>()->key, node->as<DictComp>()->value,
                                node->as<DictComp>()->generators);
    case NodeKind::Await:
      push(node->as<Await>()->value, Visit::Scan);
      return;
    case NodeKind::Yield:
      push(node->as<Yield>()->value, Visit::Scan);
      return;
    case NodeKind::YieldFrom:
      push(node->as<YieldFrom>()->value, Visit::Scan);
      return;
    case NodeKind::JoinedStr:
    case NodeKind::TemplateStr: // the children are the interpolated expressions
      for_each_child(node, [&](const Node *child) { push(child, Visit::Scan); });
      return;
    default: // statements and patterns never stand where a value is scanned
      for_each_child(node, [&](const Node *child) { push(child, Visit::Introspect); });
      return;
    }
  }

  // The generators in order (iterable, then the conditions; the target only for
  // introspection), then the element or the key and value.
  void push_comprehension(const Expr *first, const Expr *second, Span<Comprehension> generators) {
    for (const Comprehension &generator : generators) {
      push(generator.iter, Visit::Scan);
      push(generator.target, Visit::Introspect);
      for (const Expr *condition : generator.ifs)
        push(condition, Visit::Scan);
    }
    push(first, Visit::Scan);
    push(second, Visit::Scan);
  }

  ModuleFacts &facts_;
  const ModelIndex &index_;
  const ParsedSource &source_;
  ModuleId module_;
  uint32_t type_checking_depth_ = 0; // the `if TYPE_CHECKING:` bodies the walk is in
  std::vector<Item> stack_;
};

} // namespace

pysyntax::NameId loaded_name_of(const Expr *expression) {
  const auto *name = expression != nullptr ? expression->as<Name>() : nullptr;
  return name != nullptr && name->ctx == ExprContext::Load ? name->id : pysyntax::NameId();
}

bool is_opaque_value(const Expr *expression) {
  return expression == nullptr ||
         !(expression->is<Name>() || expression->is<Attribute>() || expression->is<Call>() ||
           expression->is<IfExp>() || expression->is<BoolOp>());
}

std::optional<DynamicCallKind> dynamic_call_kind(const ParsedSource &module, const Call &call) {
  if (const auto *name = call.func->as<Name>()) {
    std::string_view callee = module.name(name->id);
    static constexpr std::pair<std::string_view, DynamicCallKind> kBuiltins[] = {
        {"getattr", DynamicCallKind::Getattr}, {"hasattr", DynamicCallKind::Hasattr},
        {"setattr", DynamicCallKind::Setattr}, {"delattr", DynamicCallKind::Delattr},
        {"eval", DynamicCallKind::Eval},       {"exec", DynamicCallKind::Exec},
    };
    for (const auto &[text, kind] : kBuiltins)
      if (callee == text)
        return kind;
    return std::nullopt;
  }
  if (const auto *attribute = call.func->as<Attribute>()) {
    std::string_view method = module.name(attribute->attr.id);
    if (method == "evaluate" || method == "get_type_hints" || method == "get_annotations")
      return DynamicCallKind::AnnotationIntrospection;
  }
  return std::nullopt;
}

void collect_module_facts(ModuleFacts &facts, const ModelIndex &index, const LoadedModule &module) {
  FactWalker(facts, index, module).walk_block(module.parsed.statements());
}

namespace {

constexpr size_t kFactListCount = 7;
static_assert(sizeof(ModuleFacts) == kFactListCount * sizeof(std::vector<CallFact>),
              "every fact list of ModuleFacts is numbered in with_fact_list");

// Calls `each` with a pointer to the fact list of ModuleFacts numbered `list`.
template <typename Each> void with_fact_list(size_t list, Each each) {
  switch (list) {
  case 0:
    return each(&ModuleFacts::import_facts);
  case 1:
    return each(&ModuleFacts::assignment_facts);
  case 2:
    return each(&ModuleFacts::attribute_facts);
  case 3:
    return each(&ModuleFacts::call_facts);
  case 4:
    return each(&ModuleFacts::dynamic_call_facts);
  case 5:
    return each(&ModuleFacts::namespace_introspection_facts);
  case 6:
    return each(&ModuleFacts::star_import_facts);
  }
}

} // namespace

ModuleFacts collect_project_facts(const ModelIndex &index, const LoadedProject &loaded,
                                  unsigned workers) {
  // Each module's facts on their own, then joined in loaded order, one list per thread: a
  // module's walk reads only its own tree and the index.
  std::vector<ModuleFacts> parts(loaded.modules.size());
  for_each_index_in_parallel(loaded.modules.size(), workers, [&](size_t i) {
    collect_module_facts(parts[i], index, loaded.modules[i]);
  });
  // Each list's parts are freed by the thread that joined them, so that thousands of small
  // blocks are not freed one after the other here once the lists are joined.
  ModuleFacts facts;
  for_each_index_in_parallel(kFactListCount, workers, [&](size_t list) {
    with_fact_list(list, [&](auto member) {
      auto &joined = facts.*member;
      size_t total = 0;
      for (const ModuleFacts &part : parts)
        total += (part.*member).size();
      joined.reserve(total);
      for (ModuleFacts &part : parts) {
        joined.insert(joined.end(), (part.*member).begin(), (part.*member).end());
        std::remove_reference_t<decltype(part.*member)>().swap(part.*member);
      }
    });
  });
  return facts;
}

} // namespace tarvex
