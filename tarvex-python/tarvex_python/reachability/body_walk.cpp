// The walk over a body, which records the definitions it names and compiles its effects:
// statements in order over an explicit task stack, expressions over a stack of their own,
// attribute chains valued once from the innermost name outwards, so deep nesting and
// 100,000-term chains cost heap and linear time, not call stack.
#include "tarvex_python/reachability/body_walk.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python_syntax/syntax_visitor.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/type_checking_test.h"
#include "tarvex_python/reachability/valued_names.h"

namespace tarvex {

using namespace pysyntax;

namespace {

// The classes whose instance a local name may hold, learned from `name = SomeClass(...)`; one
// map per body run, shared by its nested blocks. Keyed by the name's interned id, which is one
// per text within a module.
using LocalInstanceMap = std::map<uint32_t, std::set<DefinitionId>>;

// True for an attribute or a subscript, and for a list, tuple or starred target holding one at
// any depth.
bool is_subscript_or_attribute_target(const Expr *target) {
  bool found = false;
  for_each_target_object_part(target, [&](const Expr *) { found = true; });
  return found;
}

} // namespace

// The walk's stacks and the semantics of each statement and expression node.
class BodyWalk::Impl {
public:
  Impl(ReachabilityContext &context, CompiledBodies &out)
      : context_(context), out_(out), programs_(out.chunk), evaluation_(*context.evaluation) {}

  // Starts a walk of code of the module, which must be loaded. One walk serves many bodies, so
  // that its stacks are allocated once.
  void begin(ModuleId module) {
    module_ = module;
    source_ = &context_.index->loaded_module(module)->parsed;
    runs_.clear();
    instance_maps_.clear();
  }

  // The parameters a body's statements run with; nested blocks share them, except that blocks
  // of compound statements recognise no `__main__` guard. Definitions met are recorded as
  // referenced by `referencing`, when given; effects are compiled when `effects` holds.
  // `class_body` marks the statements of a class body itself, whose stored values escape.
  uint32_t add_run(std::optional<DefinitionId> referencing, bool effects, MainGuardMode guards,
                   bool class_body = false) {
    instance_maps_.emplace_back();
    runs_.push_back({referencing, effects, guards, class_body, uint32_t(instance_maps_.size() - 1),
                     kNone, kNone});
    return uint32_t(runs_.size() - 1);
  }

  void run(StmtList statements, uint32_t run) {
    push_block(statements, run);
    drain();
  }

  void walk(const Expr *expression, ExpressionUse use, uint32_t run) {
    expression_values(expression, use, run);
  }

private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Run {
    std::optional<DefinitionId> referencing;
    bool effects;
    MainGuardMode guards;
    bool class_body;
    uint32_t instances;
    uint32_t unguarded; // the same run without guards, once made
    uint32_t recorded;  // the same run without effects, once made
  };

  struct Task {
    StmtList block;                   // a block from position `next`, or
    uint32_t next = 0;                //
    const Expr *expression = nullptr; // one expression to walk
    ExpressionUse use = ExpressionUse::Evaluated;
    uint32_t run = 0;
  };

  ReachabilityContext &context_;
  CompiledBodies &out_;
  BodyChunk &programs_; // out_'s
  const ModuleEvaluation &evaluation_;
  ModuleId module_;
  const ParsedSource *source_ = nullptr;
  std::vector<Run> runs_;
  std::vector<LocalInstanceMap> instance_maps_;
  // The namespaces read whole so far, by module: one walk serves many bodies.
  std::map<ModuleId, ModuleValue> namespaces_;
  std::optional<std::set<const Expr *>> stored_namespaces_;
  std::set<const Expr *> import_arguments_; // the calls that are arguments of `__import__`
  std::vector<Task> tasks_;
  std::vector<Task> later_; // the tasks of one statement, in order
  std::vector<std::pair<const Expr *, ExpressionUse>> expressions_;
  std::vector<const Attribute *> chain_;
  std::vector<ModuleValue> chain_values_;
  // Scratch of `reference_value`: the attributes after each branch, the branches pending.
  struct Link {
    std::string_view attribute; // of an attribute, or the name a literal getattr reads
    int32_t next;               // the link applied after this one; -1 for none
  };
  struct Branch {
    const Expr *expression;
    int32_t after; // the first link applied to its value
  };
  std::vector<Link> links_;
  std::vector<Branch> branches_;

  bool compiling(uint32_t run) const { return runs_[run].effects; }

  void emit(BodyOp op) { programs_.ops.push_back(op); }

  // The run as it is but for one parameter, made once.
  uint32_t variant(uint32_t run, uint32_t Run::*slot, void (*change)(Run &)) {
    if (runs_[run].*slot == kNone) {
      Run copy = runs_[run];
      change(copy);
      copy.unguarded = copy.recorded = kNone;
      runs_.push_back(copy);
      runs_[run].*slot = uint32_t(runs_.size() - 1);
    }
    return runs_[run].*slot;
  }
  uint32_t unguarded(uint32_t run) {
    if (runs_[run].guards == MainGuardMode::NoGuards)
      return run;
    return variant(run, &Run::unguarded, [](Run &r) { r.guards = MainGuardMode::NoGuards; });
  }
  uint32_t recorded(uint32_t run) {
    if (!runs_[run].effects)
      return run;
    return variant(run, &Run::recorded, [](Run &r) { r.effects = false; });
  }

  void push_block(StmtList block, uint32_t run) {
    if (!block.empty())
      tasks_.push_back({.block = block, .run = run});
  }
  void later_block(StmtList block, uint32_t run) {
    if (!block.empty())
      later_.push_back({.block = block, .run = run});
  }
  void later_expression(const Expr *expression, ExpressionUse use, uint32_t run) {
    if (expression != nullptr)
      later_.push_back({.expression = expression, .use = use, .run = run});
  }

  void drain() {
    while (!tasks_.empty()) {
      Task task = tasks_.back();
      tasks_.pop_back();
      if (task.expression != nullptr) {
        expression_values(task.expression, task.use, task.run);
        continue;
      }
      const Stmt &statement = *task.block[task.next];
      if (task.next + 1 < task.block.size())
        tasks_.push_back({.block = task.block, .next = task.next + 1, .run = task.run});
      later_.clear();
      StatementStep step{*this, task.run};
      visit_statement_node(statement, step);
      // What the statement left for later runs before its next sibling, first task on top.
      tasks_.insert(tasks_.end(), later_.rbegin(), later_.rend());
    }
  }

  // ---- values ----

  // False only when the name's value is empty for certain.
  bool may_hold_value(const Name &name) {
    const BodyPrograms &programs = context_.programs;
    if (!programs.names_indexed)
      index_valued_names(context_);
    size_t module = module_.index();
    if (module >= programs.name_states.size())
      return true;
    const std::vector<NameValueState> &states = programs.name_states[module];
    return name.id.value >= states.size() || states[name.id.value] == NameValueState::MayBeValued;
  }

  ModuleValue name_reference_value(const Name &name) {
    if (name.ctx != ExprContext::Load || !may_hold_value(name))
      return {};
    return evaluation_.resolve_reference_value(module_, &name);
  }

  void name_value(const Name &name, ExpressionUse use, uint32_t run) {
    if (name.ctx != ExprContext::Load)
      return;
    take_value(name_reference_value(name), use, run);
    if (compiling(run) && use == ExpressionUse::Called)
      reach_local_instance_members(name, "__call__", run);
  }

  void attribute_value(const Attribute &attribute, ModuleValue value, ExpressionUse use,
                       uint32_t run) {
    if (compiling(run) && use == ExpressionUse::Called)
      if (const auto *base = attribute.value->as<Name>())
        reach_local_instance_members(*base, source_->name(attribute.attr.id), run);
    take_value(value, use, run);
  }

  void reach_local_instance_members(const Name &name, std::string_view member, uint32_t run) {
    const LocalInstanceMap &instances = instance_maps_[runs_[run].instances];
    auto it = instances.find(name.id.value);
    if (it == instances.end())
      return;
    programs_.member_names.push_back(member);
    for (DefinitionId type : it->second)
      emit({.kind = BodyOp::Kind::MemberCall,
            .a = type.value,
            .b = uint32_t(programs_.member_names.size() - 1)});
  }

  void take_value(const ModuleValue &value, ExpressionUse use, uint32_t run) {
    // A value without definitions or modules has nothing to record or compile.
    if (value.definitions.empty() && value.modules.empty())
      return;
    // Every run of one body records for the same definition, the body's own.
    if (runs_[run].referencing && !value.definitions.empty())
      out_.body_targets.insert(out_.body_targets.end(), value.definitions.begin(),
                               value.definitions.end());
    if (!compiling(run))
      return;
    uint32_t first = uint32_t(programs_.values.size());
    for (DefinitionId definition : value.definitions)
      programs_.values.push_back(definition.value);
    // A namespace package has no body to run.
    uint32_t modules = 0;
    for (ModuleId module : value.modules)
      if (!evaluation_.is_namespace_package(module)) {
        programs_.values.push_back(module.value);
        ++modules;
      }
    emit({.kind = BodyOp::Kind::Value,
          .use = use,
          .a = first,
          .b = uint32_t(value.definitions.size()),
          .c = modules});
  }

  // An attribute chain a.b.c: the whole chain and every shorter prefix, each valued once from
  // the base outwards, then the base itself. The outermost attribute has the chain's use; the
  // prefixes are only read.
  void attribute_chain(const Attribute &outermost, ExpressionUse use, uint32_t run) {
    chain_.clear();
    const Expr *base = &outermost;
    while (const auto *attribute = base->as<Attribute>()) {
      chain_.push_back(attribute);
      base = attribute->value;
    }
    const auto *base_name = base->as<Name>();
    ModuleValue base_value =
        base_name != nullptr ? name_reference_value(*base_name) : reference_value(base);
    // Every link of a chain over an empty value is empty too, and an empty value adds nothing:
    // only a call of the outermost attribute over a local instance does anything then. Most
    // chains are such, so they are answered without valuing a link.
    if (base_value == ModuleValue{}) {
      if (compiling(run) && use == ExpressionUse::Called)
        if (const auto *object = outermost.value->as<Name>())
          reach_local_instance_members(*object, source_->name(outermost.attr.id), run);
      if (base_name == nullptr)
        expressions_.push_back({base, ExpressionUse::Evaluated});
      return;
    }
    chain_values_.resize(chain_.size());
    ModuleValue value = base_value;
    for (size_t i = chain_.size(); i-- > 0;) {
      std::string_view attribute = source_->name(chain_[i]->attr.id);
      // `m.__dict__` hands out every attribute of the module m.
      if (attribute == "__dict__" && chain_[i]->ctx == ExprContext::Load)
        for (ModuleId module : value.modules)
          take_namespace(module, run);
      value = evaluation_.value_attribute(std::move(value), attribute);
      chain_values_[i] = value;
    }
    for (size_t i = 0; i < chain_.size(); ++i)
      attribute_value(*chain_[i], std::move(chain_values_[i]),
                      i == 0 ? use : ExpressionUse::Evaluated, run);
    // A name at the base is only read, and its value is already known.
    if (base_name != nullptr) {
      take_value(base_value, ExpressionUse::Evaluated, run);
      return;
    }
    expressions_.push_back({base, ExpressionUse::Evaluated});
  }

  // Whether the call may be one of an import function with a literal name. Judged cheaply
  // first, since most calls are none.
  bool may_import_literal(const Call &call) {
    if (call.args.empty())
      return false;
    const auto *literal = call.args[0]->as<Constant>();
    if (literal == nullptr || literal->value_kind != ConstantKind::Str)
      return false;
    if (const auto *callee = call.func->as<Name>();
        callee != nullptr && source_->name(callee->id) != "__import__" && !may_hold_value(*callee))
      return false;
    return evaluation_.may_call_import_function(module_, call.func);
  }

  // Whether the call may have a value: a literal getattr, or an import function called with a
  // literal name.
  bool may_have_call_value(const Call &call) {
    if (const auto *callee = call.func->as<Name>();
        callee != nullptr && source_->name(callee->id) == "getattr")
      return true;
    return may_import_literal(call);
  }

  // The module an import call with a literal name imports; nothing for any other call.
  std::optional<ModuleValue> import_call_value(const Call &call) {
    if (!may_import_literal(call))
      return std::nullopt;
    return evaluation_.literal_import_value_once(module_, call);
  }

  const Expr *literal_getattr(const Call &call) {
    if (const auto *callee = call.func->as<Name>();
        callee == nullptr || source_->name(callee->id) != "getattr")
      return nullptr;
    return evaluation_.literal_getattr_object(module_, call);
  }

  // The value a call has for the code around it.
  void call_value(const Call &call, ExpressionUse use, uint32_t run) {
    if (may_have_call_value(call))
      take_value(reference_value(&call), use, run);
  }

  // `vars(m)` and `inspect.getmembers(m)` hand out every attribute of the module m, and
  // `globals()` (or `vars()` at module level) every name of the module the code runs in,
  // imported ones too: what those names hold is read, by code the analysis does not follow.
  void namespace_call(const Call &call, uint32_t run) {
    const auto *name = call.func->as<Name>();
    const auto *method = call.func->as<Attribute>();
    std::string_view callee = name     ? source_->name(name->id)
                              : method ? source_->name(method->attr.id)
                                       : std::string_view();
    // `__import__(name, globals(), ...)` reads only the importer's `__name__` and `__package__`
    // from the mapping it is given.
    if (callee == "__import__" && name != nullptr) {
      for (const Expr *argument : call.args)
        if (argument->is<Call>())
          import_arguments_.insert(argument);
      return;
    }
    if (callee != "globals" && callee != "vars" && callee != "getmembers")
      return;
    if (import_arguments_.contains(&call))
      return;
    // A project function of that name is called like any other.
    if (name != nullptr && name_reference_value(*name).known())
      return;
    if (callee != "getmembers" && name == nullptr)
      return;
    // `globals()[name] = value` only stores.
    if (stored_namespaces().contains(&call))
      return;
    if (call.args.empty()) {
      bool module_level = !runs_[run].referencing && !runs_[run].class_body;
      if (call.keywords.empty() && (callee == "globals" || (callee == "vars" && module_level)))
        take_namespace(module_, run);
      return;
    }
    if (callee == "globals")
      return;
    for (ModuleId module : reference_value(call.args[0]).modules)
      take_namespace(module, run);
  }

  // The namespace mappings that stand as the object of an item store or deletion, made on the
  // first call that may hand one out.
  const std::set<const Expr *> &stored_namespaces() {
    if (!stored_namespaces_) {
      stored_namespaces_.emplace();
      for (const NamespaceIntrospectionFact &fact : evaluation_.facts().namespace_introspection_facts)
        if (fact.usage == NamespaceUsage::SubscriptTarget)
          stored_namespaces_->insert(fact.expression);
    }
    return *stored_namespaces_;
  }

  void take_namespace(ModuleId module, uint32_t run) {
    if (evaluation_.is_namespace_package(module))
      return;
    auto cached = namespaces_.find(module);
    if (cached == namespaces_.end())
      cached = namespaces_.emplace(module, namespace_value(module)).first;
    take_value(cached->second, ExpressionUse::Escaped, run);
  }

  // What the names of the module's own scope may hold: the definitions its statements bind and
  // the values its imports and assignments give them.
  ModuleValue namespace_value(ModuleId module) const {
    ModuleValue out;
    const ModelIndex &index = *context_.index;
    std::optional<ScopeId> scope = index.module_scope(module);
    if (!scope)
      return out;
    const SemanticModel &model = index.model();
    std::vector<DefinitionId> definitions;
    std::vector<ModuleId> modules;
    const std::vector<BindingRun> &runs = model.binding_runs;
    for (size_t at = 0; at < runs.size(); ++at) {
      if (runs[at].module != module)
        continue;
      uint32_t end = at + 1 < runs.size() ? runs[at + 1].first.value
                                          : static_cast<uint32_t>(model.bindings.size());
      for (uint32_t id = runs[at].first.value; id < end; ++id) {
        const Binding &binding = model.bindings[BindingId(id)];
        if (model.symbol_of(binding).scope != *scope)
          continue;
        if (std::optional<DefinitionId> definition = index.binding_definition(binding.id))
          definitions.push_back(*definition);
        if (const ModuleValue *value = evaluation_.binding_value(binding.id)) {
          definitions.insert(definitions.end(), value->definitions.begin(),
                             value->definitions.end());
          modules.insert(modules.end(), value->modules.begin(), value->modules.end());
        }
      }
    }
    auto fill = [](auto &ids, auto &into) {
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      for (auto id : ids)
        into.insert(into.end(), id);
    };
    fill(definitions, out.definitions);
    fill(modules, out.modules);
    return out;
  }

  // The definitions and modules the expression denotes when it is only read: a name, an
  // attribute chain over one, a literal getattr (the attribute it reads, or its default), an
  // import call with a literal name (the module), each branch of a conditional or boolean
  // operation with the attributes around it applied; any other call gives nothing. The
  // evaluation's own resolution finds the same but keeps what it reads, which a walk on a
  // worker thread must not; what only doubts or outside values reach is left out, as for any
  // name the walk reads.
  ModuleValue reference_value(const Expr *root) {
    if (const auto *name = root->as<Name>())
      return name_reference_value(*name);
    ModuleValue result;
    links_.clear();
    branches_.clear();
    branches_.push_back({root, -1});
    while (!branches_.empty()) {
      auto [node, after] = branches_.back();
      branches_.pop_back();
      while (node != nullptr) {
        if (const auto *attribute = node->as<Attribute>()) {
          links_.push_back({source_->name(attribute->attr.id), after});
          after = int32_t(links_.size() - 1);
          node = attribute->value;
          continue;
        }
        const auto *call = node->as<Call>();
        const Expr *object = call != nullptr ? literal_getattr(*call) : nullptr;
        if (object == nullptr)
          break;
        if (call->args.size() == 3)
          branches_.push_back({call->args[2], after});
        links_.push_back({call->args[1]->as<Constant>()->value, after});
        after = int32_t(links_.size() - 1);
        node = object;
      }
      if (node == nullptr)
        continue;
      if (const auto *call = node->as<Call>()) {
        std::optional<ModuleValue> imported = import_call_value(*call);
        if (!imported)
          continue;
        ModuleValue value = std::move(*imported);
        for (int32_t at = after; at >= 0; at = links_[size_t(at)].next)
          value = evaluation_.value_attribute(std::move(value), links_[size_t(at)].attribute);
        merge_module_value(result, value);
        continue;
      }
      if (const auto *conditional = node->as<IfExp>()) {
        branches_.push_back({conditional->orelse, after});
        branches_.push_back({conditional->body, after});
        continue;
      }
      if (const auto *boolean = node->as<BoolOp>()) {
        for (size_t i = boolean->values.size(); i-- > 0;)
          branches_.push_back({boolean->values[i], after});
        continue;
      }
      const auto *name = node->as<Name>();
      if (name == nullptr)
        continue; // a subscript, a literal: nothing the analysis can name
      ModuleValue value = name_reference_value(*name);
      // Every attribute of an empty value is empty too.
      if (value == ModuleValue{})
        continue;
      for (int32_t at = after; at >= 0; at = links_[size_t(at)].next)
        value = evaluation_.value_attribute(std::move(value), links_[size_t(at)].attribute);
      merge_module_value(result, value);
    }
    return result;
  }

  // Walks the expression and every sub-expression that may be evaluated: lambda bodies,
  // comprehensions and f-string interpolations included, since they run whenever the code
  // around them hands them on or consumes them.
  void expression_values(const Expr *root, ExpressionUse root_use, uint32_t run) {
    size_t bottom = expressions_.size();
    expressions_.push_back({root, root_use});
    while (expressions_.size() > bottom) {
      auto [expression, use] = expressions_.back();
      expressions_.pop_back();
      // Children are pushed in order and reversed, so that the first is walked first.
      size_t mark = expressions_.size();
      visit_expression_node(*expression, ExpressionStep{*this, use, run});
      std::reverse(expressions_.begin() + ptrdiff_t(mark), expressions_.end());
    }
  }

  // One expression node: what its value does, and which sub-expressions follow with which use.
  struct ExpressionStep {
    static constexpr auto E = ExpressionUse::Evaluated;
    static constexpr auto X = ExpressionUse::Escaped;
    Impl &walk;
    ExpressionUse use;
    uint32_t run;

    // A constant names nothing, nor does a name only read that can hold no value: neither is
    // walked.
    void push(const Expr *expression, ExpressionUse with) const {
      if (expression == nullptr || expression->is<Constant>())
        return;
      if (const auto *name = expression->as<Name>();
          name != nullptr && with != ExpressionUse::Called &&
          (name->ctx != ExprContext::Load || !walk.may_hold_value(*name)))
        return;
      walk.expressions_.push_back({expression, with});
    }
    void push_all(ExprList list, ExpressionUse with) const {
      for (const Expr *expression : list)
        push(expression, with);
    }
    void comprehension(const Expr *element, Span<Comprehension> generators) const {
      push(element, X);
      for (const Comprehension &generator : generators) {
        push(generator.iter, X);
        for_each_target_object_part(generator.target, [&](const Expr *part) { push(part, E); });
        push_all(generator.ifs, X);
      }
    }
    void interpolations(Span<StringPart> parts) const {
      std::vector<Span<FStringElement>> pending;
      for (const StringPart &part : parts)
        pending.push_back(part.elements);
      while (!pending.empty()) {
        Span<FStringElement> elements = pending.back();
        pending.pop_back();
        for (const FStringElement &element : elements) {
          push(element.expression, X);
          if (!element.format_spec.empty())
            pending.push_back(element.format_spec);
        }
      }
    }

    void operator()(const BoolOp &e) const { push_all(e.values, use); }
    void operator()(const NamedExpr &e) const { push(e.value, use); }
    void operator()(const BinOp &e) const {
      push(e.left, use);
      push(e.right, use);
    }
    void operator()(const UnaryOp &e) const { push(e.operand, use); }
    void operator()(const Starred &e) const { push(e.value, use); }
    // A default value is handed to the function on every call that leaves it out.
    void operator()(const Lambda &e) const {
      for_each_parameter(e.args, [&](const Arg &arg) { push(arg.default_value, X); });
      push(e.body, X);
    }
    void operator()(const IfExp &e) const {
      push(e.test, E);
      push(e.body, use);
      push(e.orelse, use);
    }
    void operator()(const Dict &e) const {
      for (const DictItem &item : e.items) {
        push(item.key, E);
        push(item.value, X);
      }
    }
    void operator()(const Set &e) const { push_all(e.elts, X); }
    void operator()(const List &e) const { push_all(e.elts, X); }
    void operator()(const Tuple &e) const { push_all(e.elts, X); }
    void operator()(const ListComp &e) const { comprehension(e.elt, e.generators); }
    void operator()(const SetComp &e) const { comprehension(e.elt, e.generators); }
    void operator()(const GeneratorExp &e) const { comprehension(e.elt, e.generators); }
    void operator()(const DictComp &e) const {
      push(e.key, X);
      comprehension(e.value, e.generators);
    }
    void operator()(const Await &e) const { push(e.value, use); }
    void operator()(const Yield &e) const { push(e.value, use); }
    void operator()(const YieldFrom &e) const { push(e.value, use); }
    void operator()(const Compare &e) const {
      push(e.left, E);
      push_all(e.comparators, E);
    }
    void operator()(const Call &e) const {
      push(e.func, ExpressionUse::Called);
      push_all(e.args, X);
      for (const Keyword &keyword : e.keywords)
        push(keyword.value, X);
      walk.call_value(e, use, run);
      walk.namespace_call(e, run);
    }
    void operator()(const JoinedStr &e) const { interpolations(e.parts); }
    void operator()(const TemplateStr &e) const { interpolations(e.parts); }
    void operator()(const Constant &) const {}
    void operator()(const Attribute &e) const { walk.attribute_chain(e, use, run); }
    void operator()(const Subscript &e) const {
      push(e.value, E);
      push(e.slice, E);
    }
    void operator()(const Name &e) const { walk.name_value(e, use, run); }
    void operator()(const Slice &e) const {
      push(e.lower, E);
      push(e.upper, E);
      push(e.step, E);
    }
  };

  // ---- statements ----

  std::optional<DefinitionId> statement_definition(const Stmt &statement) const {
    return context_.index->statement_definition(module_, statement);
  }

  // Running the body runs the module the name denotes, or failing that the one `fallback`
  // does, when the project includes it. A name a discovered module has is answered now, the
  // lookup the first run would make; any other waits for a run, which may search for it.
  void import_module(std::string name, std::string fallback = {}) {
    ImportLookup import;
    if (std::optional<ModuleId> module = context_.lookup != nullptr
                                             ? context_.lookup->index().discovered_module(name)
                                             : std::nullopt) {
      import.resolved = true;
      import.module = module->value;
    } else {
      import.name = std::move(name);
      if (fallback != import.name) // the same lookup again finds the same
        import.fallback = std::move(fallback);
    }
    programs_.imports.push_back(std::move(import));
    emit({.kind = BodyOp::Kind::Import, .a = uint32_t(programs_.imports.size() - 1)});
  }

  struct StatementStep {
    Impl &walk;
    uint32_t run;

    void now(const Expr *expression, ExpressionUse use) const {
      if (expression != nullptr)
        walk.expression_values(expression, use, run);
    }
    void now_all(ExprList list, ExpressionUse use) const {
      for (const Expr *expression : list)
        now(expression, use);
    }
    // What a target evaluates before its store or delete: read where the statement stands.
    void target_parts(const Expr *target) const {
      for_each_target_object_part(target,
                                  [&](const Expr *part) { now(part, ExpressionUse::Evaluated); });
    }
    void parameters(const Arguments *arguments) const {
      for_each_parameter(arguments, [&](const Arg &arg) {
        now(arg.default_value, ExpressionUse::Escaped);
        now(arg.annotation, ExpressionUse::Evaluated);
      });
    }

    void operator()(const FunctionDef &function) const {
      now_all(function.decorator_list, ExpressionUse::Called);
      // Only a decorated function statement reaches its own definition.
      if (walk.compiling(run) && !function.decorator_list.empty())
        if (std::optional<DefinitionId> definition = walk.statement_definition(function))
          walk.emit({.kind = BodyOp::Kind::MarkReached, .a = definition->value});
      parameters(function.args);
      now(function.returns, ExpressionUse::Evaluated);
    }

    void operator()(const ClassDef &type) const {
      now_all(type.decorator_list, ExpressionUse::Called);
      now_all(type.bases, ExpressionUse::Evaluated);
      for (const Keyword &keyword : type.keywords)
        now(keyword.value, ExpressionUse::Evaluated);
      // Running the statement runs the class's own compiled body in place. The definitions the
      // body names count for the body this statement stands in too.
      std::optional<DefinitionId> referencing = walk.runs_[run].referencing;
      std::optional<DefinitionId> definition = walk.statement_definition(type);
      const Definition *record =
          definition ? walk.context_.index->definition(*definition) : nullptr;
      if (!walk.compiling(run) || record == nullptr) {
        if (referencing)
          walk.later_block(type.body, walk.add_run(referencing, false, MainGuardMode::NoGuards));
        return;
      }
      if (!type.decorator_list.empty())
        walk.emit({.kind = BodyOp::Kind::MarkExternal, .a = definition->value});
      walk.emit(
          {.kind = BodyOp::Kind::ClassBody, .a = record->context().value, .b = definition->value});
      if (referencing)
        walk.later_block(type.body, walk.add_run(referencing, false, MainGuardMode::NoGuards));
    }

    void operator()(const Return &statement) const { now(statement.value, ExpressionUse::Escaped); }
    void operator()(const Delete &statement) const {
      for (const Expr *target : statement.targets)
        target_parts(target);
    }
    void operator()(const TypeAlias &) const {}

    // A value stored into an attribute or an item escapes: walked once with that use, which
    // reaches all that the plain read would. So does one stored in a class namespace, which
    // any instance or the class may call (`handler = _on_event`, then `self.handler()`).
    ExpressionUse stored_value_use(std::span<const Expr *const> targets) const {
      if (walk.compiling(run)) {
        if (walk.runs_[run].class_body)
          return ExpressionUse::Escaped;
        for (const Expr *target : targets)
          if (is_subscript_or_attribute_target(target))
            return ExpressionUse::Escaped;
      }
      return ExpressionUse::Evaluated;
    }

    void operator()(const Assign &assignment) const {
      now(assignment.value, stored_value_use(assignment.targets));
      for (const Expr *target : assignment.targets)
        target_parts(target);
      if (!walk.compiling(run))
        return;
      if (const auto *call = assignment.value->as<Call>()) {
        const auto *callee = call->func->as<Name>();
        std::set<DefinitionId> classes = collect_class_definition_ids(
            callee != nullptr ? walk.name_reference_value(*callee).definitions
                              : walk.reference_value(call->func).definitions,
            *walk.context_.index);
        if (!classes.empty())
          for (const Expr *target : assignment.targets)
            if (const auto *name = target->as<Name>())
              walk.instance_maps_[walk.runs_[run].instances][name->id.value] = classes;
      }
    }

    void operator()(const AugAssign &assignment) const {
      target_parts(assignment.target);
      now(assignment.value, ExpressionUse::Evaluated);
    }

    void operator()(const AnnAssign &assignment) const {
      const Expr *const target = assignment.target;
      now(assignment.value, stored_value_use(std::span<const Expr *const>(&target, 1)));
      target_parts(assignment.target);
      // The annotation is named by the body but not run: recorded only.
      if (walk.runs_[run].referencing && assignment.annotation != nullptr)
        walk.expression_values(assignment.annotation, ExpressionUse::Evaluated, walk.recorded(run));
    }

    void operator()(const For &loop) const {
      now(loop.iter, ExpressionUse::Evaluated);
      target_parts(loop.target);
      walk.later_block(loop.body, walk.unguarded(run));
      walk.later_block(loop.orelse, walk.unguarded(run));
    }

    void operator()(const While &loop) const {
      now(loop.test, ExpressionUse::Evaluated);
      walk.later_block(loop.body, walk.unguarded(run));
      walk.later_block(loop.orelse, walk.unguarded(run));
    }

    void clauses_without_test(const If &branch) const {
      for (const IfClause &clause : branch.clauses)
        if (clause.test == nullptr)
          walk.later_block(clause.body, run);
    }

    void operator()(const If &branch) const {
      MainGuardMode guards = walk.runs_[run].guards;
      MainGuardBranch guard = guards == MainGuardMode::NoGuards
                                  ? MainGuardBranch::NotAGuard
                                  : main_guard_branch(*walk.source_, branch.test);
      if (guard != MainGuardBranch::NotAGuard) {
        bool as_main = guards == MainGuardMode::AsMain;
        if (as_main == (guard == MainGuardBranch::IfBody))
          walk.later_block(branch.body, run);
        else
          clauses_without_test(branch);
        return;
      }
      if (spells_type_checking_test(*walk.source_, branch.test)) {
        clauses_without_test(branch);
        return;
      }
      now(branch.test, ExpressionUse::Evaluated);
      walk.later_block(branch.body, run);
      for (const IfClause &clause : branch.clauses) {
        walk.later_expression(clause.test, ExpressionUse::Evaluated, run);
        walk.later_block(clause.body, run);
      }
    }

    void operator()(const With &with) const {
      for (const WithItem &item : with.items) {
        now(item.context_expr, ExpressionUse::Evaluated);
        target_parts(item.optional_vars);
      }
      walk.later_block(with.body, walk.unguarded(run));
    }

    void operator()(const Match &match) const {
      now(match.subject, ExpressionUse::Evaluated);
      for (const MatchCase &c : match.cases) {
        // A class pattern's class, a value pattern's dotted name and a mapping's keys are
        // evaluated when the case is tried.
        for_each_pattern_value(c.pattern, [&](const Expr &value) {
          walk.later_expression(&value, ExpressionUse::Evaluated, run);
        });
        walk.later_expression(c.guard, ExpressionUse::Evaluated, run);
        walk.later_block(c.body, walk.unguarded(run));
      }
    }

    void operator()(const Raise &statement) const {
      now(statement.exc, ExpressionUse::Evaluated);
      now(statement.cause, ExpressionUse::Evaluated);
    }

    void operator()(const Try &attempt) const {
      uint32_t inner = walk.unguarded(run);
      walk.later_block(attempt.body, inner);
      for (const ExceptHandler &handler : attempt.handlers) {
        walk.later_expression(handler.type, ExpressionUse::Evaluated, run);
        walk.later_block(handler.body, inner);
      }
      walk.later_block(attempt.orelse, inner);
      walk.later_block(attempt.finalbody, inner);
    }

    void operator()(const Assert &statement) const {
      now(statement.test, ExpressionUse::Evaluated);
      now(statement.msg, ExpressionUse::Evaluated);
    }

    void operator()(const Import &import) const {
      if (!walk.compiling(run))
        return;
      for (const Alias &alias : import.names) {
        std::string_view name = walk.source_->name(alias.name.id);
        walk.import_module(std::string(name), std::string(name.substr(0, name.find('.'))));
      }
    }

    void operator()(const ImportFrom &import) const {
      if (!walk.compiling(run))
        return;
      std::optional<std::string_view> written;
      if (import.module.present())
        written = walk.source_->name(import.module.id);
      std::optional<std::string> base = resolve_relative_import(
          walk.context_.lookup->index(), walk.module_, import.level, written);
      if (!base)
        return;
      walk.import_module(*base);
      for (const Alias &alias : import.names) {
        std::string_view name = walk.source_->name(alias.name.id);
        if (name != "*")
          walk.import_module(*base + "." + std::string(name));
      }
    }

    void operator()(const Global &) const {}
    void operator()(const Nonlocal &) const {}
    void operator()(const ExprStmt &statement) const {
      now(statement.value, ExpressionUse::Evaluated);
    }
    void operator()(const Pass &) const {}
    void operator()(const Break &) const {}
    void operator()(const Continue &) const {}
  };
};

BodyWalk::BodyWalk(ReachabilityContext &context, CompiledBodies &out)
    : impl_(std::make_unique<Impl>(context, out)) {}

BodyWalk::~BodyWalk() = default;

void BodyWalk::begin(ModuleId module) { impl_->begin(module); }

uint32_t BodyWalk::add_run(std::optional<DefinitionId> referencing, bool effects,
                           MainGuardMode guards, bool class_body) {
  return impl_->add_run(referencing, effects, guards, class_body);
}

void BodyWalk::run(StmtList statements, uint32_t run) { impl_->run(statements, run); }

void BodyWalk::walk(const Expr *expression, ExpressionUse use, uint32_t run) {
  impl_->walk(expression, use, run);
}

} // namespace tarvex
