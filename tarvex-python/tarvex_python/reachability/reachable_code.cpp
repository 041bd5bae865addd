// The walk over a body, which records the definitions it names and compiles its effects:
// statements in order over an explicit task stack, expressions over a stack of their own,
// attribute chains valued once from the innermost name outwards, so deep nesting and
// 100,000-term chains cost heap and linear time, not call stack. Running a body replays its
// compiled effects in the domain.
#include "tarvex_python/reachability/reachable_code.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "python_syntax/syntax_visitor.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/type_checking_test.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/modules/module_facts.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// The classes whose instance a local name may hold, learned from `name = SomeClass(...)`; one
// map per body run, shared by its nested blocks. Keyed by the name's interned id, which is one
// per text within a module.
using LocalInstanceMap = std::map<uint32_t, std::set<DefinitionId>>;

// Bodies compiled apart from the check's tables, so that many can be compiled at once: a chunk
// of ops and the definitions each body names. `install` moves them in.
struct CompiledBodies {
  BodyChunk chunk;
  std::map<DefinitionId, std::set<DefinitionId>> references;
};

// Which names of each module may hold a value at all (see `BodyPrograms::name_states`), the
// modules and the bindings taken on `workers` threads besides this one.
void index_valued_names(ReachabilityContext &context, unsigned workers = 0) {
  BodyPrograms &programs = context.programs;
  if (programs.names_indexed)
    return;
  const SemanticModel &model = context.index->model();
  const ModuleEvaluation &evaluation = *context.evaluation;
  size_t modules = 0;
  for (const ModuleRecord &record : model.modules)
    modules = std::max(modules, record.id.index() + 1);
  std::vector<bool> star_importers(modules);
  for (const ImportFact &fact : evaluation.facts().star_import_facts)
    if (fact.importer.index() < modules)
      star_importers[fact.importer.index()] = true;
  programs.name_states.resize(modules);
  for_each_index_in_parallel(model.modules.size(), workers, [&](size_t at) {
    const ModuleRecord &record = model.modules.at_position(at);
    const LoadedModule *loaded = context.index->loaded_module(record.id);
    if (loaded == nullptr)
      return;
    const pysyntax::NameTable &names = loaded->parsed.tree().names;
    std::vector<NameValueState> &states = programs.name_states[record.id.index()];
    bool every_name = star_importers[record.id.index()];
    states.assign(names.size(),
                  every_name ? NameValueState::MayBeValued : NameValueState::NeverValued);
    for (uint32_t id = 0; id < names.size() && !every_name; ++id) {
      std::string_view text = names.text(pysyntax::NameId(id));
      // A private name in a class body reads its mangled binding.
      if (text.starts_with("__") && !text.ends_with("__"))
        states[id] = NameValueState::MayBeValued;
    }
  });
  // Only definitions and modules have effects here, and import functions, whose calls with a
  // literal name are modules; doubts and other outside values do not. Each slice of bindings
  // lists its (module, name) pairs; they are marked afterwards.
  constexpr size_t kSlice = 4096;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> valued(
      (model.bindings.size() + kSlice - 1) / kSlice);
  for_each_index_in_parallel(valued.size(), workers, [&](size_t at) {
    size_t end = std::min(model.bindings.size(), (at + 1) * kSlice);
    for (size_t i = at * kSlice; i < end; ++i) {
      const Binding &binding = model.bindings[BindingId(uint32_t(i))];
      const Symbol &bound = model.symbol_of(binding);
      if (bound.module.index() >= modules)
        continue;
      const ModuleValue *value = evaluation.binding_value(binding.id);
      if (!context.index->binding_definition(binding.id) &&
          (value == nullptr || (value->definitions.empty() && value->modules.empty() &&
                                !value->import_function && !value->importlib_module)))
        continue;
      const LoadedModule *loaded = context.index->loaded_module(bound.module);
      if (loaded == nullptr)
        continue;
      if (std::optional<pysyntax::NameId> id =
              loaded->parsed.tree().names.find(model.name(bound.name)))
        valued[at].emplace_back(bound.module.index(), id->value);
    }
  });
  for (const auto &slice : valued)
    for (auto [module, name] : slice)
      programs.name_states[module][name] = NameValueState::MayBeValued;
  programs.names_indexed = true;
}

// Walks bodies into `out`. It reads the check's tables and the finished evaluation but writes
// only `out`, so one walk per thread may run at once once the statements and valued names are
// indexed.
class BodyWalk {
public:
  BodyWalk(ReachabilityContext &context, CompiledBodies &out)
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
  ModuleEvaluation &evaluation_;
  ModuleId module_;
  const ParsedSource *source_ = nullptr;
  // The edge set last written, found once per referencing definition rather than per value.
  std::optional<DefinitionId> edge_owner_;
  std::set<DefinitionId> *edge_set_ = nullptr;
  std::vector<Run> runs_;
  std::vector<LocalInstanceMap> instance_maps_;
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
    return evaluation_.resolve_name_value_once(module_, name);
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

  std::set<DefinitionId> &edges(DefinitionId referencing) {
    if (edge_owner_ != referencing) {
      edge_set_ = &out_.references[referencing];
      edge_owner_ = referencing;
    }
    return *edge_set_;
  }

  void take_value(const ModuleValue &value, ExpressionUse use, uint32_t run) {
    if (std::optional<DefinitionId> referencing = runs_[run].referencing;
        referencing && !value.definitions.empty())
      edges(*referencing).insert(value.definitions.begin(), value.definitions.end());
    if (!compiling(run) || (value.definitions.empty() && value.modules.empty()))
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
    chain_values_.resize(chain_.size());
    const auto *base_name = base->as<Name>();
    ModuleValue base_value =
        base_name != nullptr ? name_reference_value(*base_name) : reference_value(base);
    ModuleValue value = base_value;
    // Every link of a chain over an empty value is empty too.
    bool empty = value == ModuleValue{};
    for (size_t i = chain_.size(); i-- > 0;) {
      if (!empty)
        value = evaluation_.value_attribute(std::move(value), source_->name(chain_[i]->attr.id));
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
    BodyWalk &walk;
    ExpressionUse use;
    uint32_t run;

    void push(const Expr *expression, ExpressionUse with) const {
      if (expression != nullptr)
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

  std::optional<DefinitionId> statement_definition(Identifier name, BindingKind kind) const {
    std::span<const BindingId> bindings =
        context_.index->binding_sites(module_, range_of(name.range), kind);
    if (bindings.empty())
      return std::nullopt;
    return context_.index->binding_definition(bindings.front());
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
    BodyWalk &walk;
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
        if (std::optional<DefinitionId> definition =
                walk.statement_definition(function.name, BindingKind::FunctionDefinition))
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
      std::optional<DefinitionId> definition =
          walk.statement_definition(type.name, BindingKind::ClassDefinition);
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

// Compiles the statements as one body into the walk's buffer; returns its ops there.
std::pair<uint32_t, uint32_t> compile(BodyWalk &walk, CompiledBodies &out,
                                      ReachabilityContext &context, ModuleId module,
                                      std::optional<DefinitionId> referencing, MainGuardMode guards,
                                      StmtList statements) {
  uint32_t first = uint32_t(out.chunk.ops.size());
  if (context.index->loaded_module(module) != nullptr) {
    const Definition *owner = referencing ? context.index->definition(*referencing) : nullptr;
    walk.begin(module);
    walk.run(statements, walk.add_run(referencing, true, guards,
                                      owner != nullptr && owner->kind == DefinitionKind::Class));
  }
  return {first, uint32_t(out.chunk.ops.size())};
}

// The definition's function or class body, compiled into the walk's buffer; nothing for a
// definition without a found body.
std::pair<uint32_t, uint32_t> compile_definition(BodyWalk &walk, CompiledBodies &out,
                                                 ReachabilityContext &context,
                                                 const Definition &definition) {
  if (std::optional<StmtList> body = context.definition_statements().body(definition))
    return compile(walk, out, context, definition.module, definition.id, MainGuardMode::NoGuards,
                   *body);
  return {0, 0};
}

// Moves the buffers' chunks into the check's, in buffer order, and their references into the
// map, and empties them; returns the chunk of each buffer.
std::vector<uint32_t> install(ReachabilityContext &context, std::span<CompiledBodies> buffers) {
  std::vector<BodyChunk> &chunks = context.programs.chunks;
  std::vector<uint32_t> placed;
  placed.reserve(buffers.size());
  chunks.reserve(chunks.size() + buffers.size());
  for (CompiledBodies &buffer : buffers) {
    placed.push_back(uint32_t(chunks.size()));
    chunks.push_back(std::move(buffer.chunk));
    buffer.chunk = BodyChunk{};
  }
  std::map<DefinitionId, std::set<DefinitionId>> &map = context.definition_references;
  for (CompiledBodies &buffer : buffers) {
    // The entries of definitions new to the map move over as they are, nodes that their
    // thread allocated; what stays behind adds to an entry the map has.
    map.merge(buffer.references);
    for (auto &[referencing, targets] : buffer.references)
      map[referencing].insert(targets.begin(), targets.end());
    buffer.references.clear();
  }
  return placed;
}

uint32_t install(ReachabilityContext &context, CompiledBodies &buffer) {
  return install(context, std::span<CompiledBodies>(&buffer, 1)).front();
}

// Room for every definition's entry in the table of compiled bodies.
void size_definition_table(ReachabilityContext &context) {
  BodyPrograms &programs = context.programs;
  if (programs.definitions.size() < context.index->model().definitions.size())
    programs.definitions.resize(context.index->model().definitions.size());
}

// The ops of the definition's body, compiled now if they were not yet; none for a definition
// beyond the table.
BodyRange definition_program(ReachabilityContext &context, const Definition &definition) {
  size_definition_table(context);
  BodyPrograms &programs = context.programs;
  if (definition.id.index() >= programs.definitions.size())
    return {};
  if (!programs.definitions[definition.id.index()].compiled()) {
    CompiledBodies compiled;
    BodyWalk walk(context, compiled);
    auto [first, end] = compile_definition(walk, compiled, context, definition);
    programs.definitions[definition.id.index()] = {install(context, compiled), first, end};
  }
  return programs.definitions[definition.id.index()];
}

// The included module an import op of the chunk names, looked up the first time any body runs
// it.
std::optional<ModuleId> imported_module(ReachabilityContext &context, uint32_t chunk, uint32_t at) {
  ImportLookup &import = context.programs.chunks[chunk].imports[at];
  if (!import.resolved) {
    import.resolved = true;
    ModuleProviderLookup found = context.lookup->resolve(import.name);
    if (!found.is_included() && !import.fallback.empty())
      found = context.lookup->resolve(import.fallback);
    if (found.is_included())
      import.module = found.module().value;
  }
  if (import.module == ImportLookup::kNotIncluded)
    return std::nullopt;
  return ModuleId(import.module);
}

// Applies the body's ops in the domain; a class body run in place is the class's own ops, on a
// stack of op ranges. Compiling a body adds a chunk, so a chunk is found again after each op.
void replay(ReachabilityContext &context, ReachabilityDomain domain, BodyRange body) {
  const BodyPrograms &programs = context.programs;
  std::vector<BodyRange> ranges;
  if (body.compiled())
    ranges.push_back(body);
  while (!ranges.empty()) {
    BodyRange &top = ranges.back();
    if (top.first == top.end) {
      ranges.pop_back();
      continue;
    }
    uint32_t chunk_at = top.chunk;
    const BodyChunk &chunk = programs.chunks[chunk_at];
    BodyOp op = chunk.ops[top.first++];
    switch (op.kind) {
    case BodyOp::Kind::Value: {
      for (uint32_t i = op.a; i < op.a + op.b; ++i) {
        DefinitionId definition(chunk.values[i]);
        context.add_reached(domain, definition);
        if (op.use == ExpressionUse::Called)
          mark_definition_reached(context, domain, definition);
        else if (op.use == ExpressionUse::Escaped)
          mark_definition_externally_used(context, domain, definition);
      }
      for (uint32_t i = op.a + op.b; i < op.a + op.b + op.c; ++i)
        enqueue_module_execution(context, domain, ModuleId(chunk.values[i]), false);
      break;
    }
    case BodyOp::Kind::MemberCall:
      mark_class_member_reached(context, domain, DefinitionId(op.a), chunk.member_names[op.b]);
      break;
    case BodyOp::Kind::MarkReached:
      mark_definition_reached(context, domain, DefinitionId(op.a));
      break;
    case BodyOp::Kind::MarkExternal:
      mark_definition_externally_used(context, domain, DefinitionId(op.a));
      break;
    case BodyOp::Kind::RunModule:
      enqueue_module_execution(context, domain, ModuleId(op.a), false);
      break;
    case BodyOp::Kind::Import:
      if (std::optional<ModuleId> module = imported_module(context, chunk_at, op.a))
        enqueue_module_execution(context, domain, *module, false);
      break;
    case BodyOp::Kind::ClassBody:
      enqueue_context_execution(context, domain, ContextId(op.a));
      if (context.first_class_body_run(domain, ContextId(op.a)))
        if (const Definition *type = context.index->definition(DefinitionId(op.b)))
          if (BodyRange inner = definition_program(context, *type); inner.compiled())
            ranges.push_back(inner);
      break;
    }
  }
}

} // namespace

void execute_reachable_code(ReachabilityContext &context, ReachabilityDomain domain,
                            ModuleId module, ExecutionMode mode,
                            std::optional<DefinitionId> definition, MainGuardMode guards,
                            StmtList statements) {
  CompiledBodies compiled;
  BodyWalk walk(context, compiled);
  auto [first, end] = compile(walk, compiled, context, module,
                              mode == ExecutionMode::DefinitionBody ? definition : std::nullopt,
                              guards, statements);
  replay(context, domain, {install(context, compiled), first, end});
}

void compile_definition_bodies(ReachabilityContext &context, unsigned workers) {
  const auto &definitions = context.index->model().definitions;
  size_definition_table(context);
  // What every walk reads, built before any of them starts.
  context.definition_statements(workers);
  index_valued_names(context, workers);
  // Slices of consecutive definitions, each compiled into a buffer of its own and installed in
  // slice order, so that the tables come out as from one walk in id order.
  constexpr size_t kSlice = 128;
  size_t count = (definitions.size() + kSlice - 1) / kSlice;
  std::vector<CompiledBodies> buffers(count);
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> ranges(count); // kNone: compiled before
  const BodyPrograms &programs = context.programs;
  for_each_index_in_parallel(count, workers, [&](size_t at) {
    BodyWalk walk(context, buffers[at]);
    size_t end = std::min(definitions.size(), (at + 1) * kSlice);
    for (size_t i = at * kSlice; i < end; ++i) {
      const Definition &definition = definitions[DefinitionId(uint32_t(i))];
      bool done = definition.id.index() >= programs.definitions.size() ||
                  programs.definitions[definition.id.index()].compiled();
      ranges[at].push_back(done ? std::pair(BodyRange::kNone, BodyRange::kNone)
                                : compile_definition(walk, buffers[at], context, definition));
    }
  });
  std::vector<uint32_t> chunks = install(context, buffers);
  for (size_t at = 0; at < count; ++at)
    for (size_t k = 0; k < ranges[at].size(); ++k)
      if (auto [first, end] = ranges[at][k]; first != BodyRange::kNone)
        context.programs.definitions[at * kSlice + k] = {chunks[at], first, end};
}

void compile_module_bodies(ReachabilityContext &context, unsigned workers) {
  // Every loaded module may be imported; only one queued already runs as `__main__`.
  std::set<ModuleId> main_runs;
  for (const VisitKey &key : context.visited_modules())
    if (key.as_main)
      main_runs.insert(key.module);
  std::vector<std::pair<ModuleId, bool>> bodies;
  for (const ModuleRecord &record : context.index->model().modules)
    if (context.index->loaded_module(record.id) != nullptr)
      for (bool as_main : {false, true})
        if ((!as_main || main_runs.contains(record.id)) &&
            !context.programs.modules.contains({record.id.value, as_main}))
          bodies.emplace_back(record.id, as_main);
  context.definition_statements();
  index_valued_names(context);
  std::vector<CompiledBodies> buffers(bodies.size());
  std::vector<std::pair<uint32_t, uint32_t>> ranges(bodies.size());
  for_each_index_in_parallel(bodies.size(), workers, [&](size_t at) {
    auto [module, as_main] = bodies[at];
    BodyWalk walk(context, buffers[at]);
    ranges[at] = compile(walk, buffers[at], context, module, std::nullopt,
                         as_main ? MainGuardMode::AsMain : MainGuardMode::NotMain,
                         context.index->loaded_module(module)->parsed.statements());
  });
  std::vector<uint32_t> chunks = install(context, buffers);
  for (size_t at = 0; at < bodies.size(); ++at)
    context.programs.modules[{bodies[at].first.value, bodies[at].second}] = {
        chunks[at], ranges[at].first, ranges[at].second};
}

void run_definition_body(ReachabilityContext &context, ReachabilityDomain domain,
                         const Definition &definition) {
  replay(context, domain, definition_program(context, definition));
}

void run_module_body(ReachabilityContext &context, ReachabilityDomain domain, ModuleId module,
                     bool as_main) {
  const LoadedModule *loaded = context.index->loaded_module(module);
  if (loaded == nullptr)
    return;
  auto [it, added] = context.programs.modules.try_emplace({module.value, as_main});
  if (added) {
    CompiledBodies compiled;
    BodyWalk walk(context, compiled);
    auto [first, end] = compile(walk, compiled, context, module, std::nullopt,
                                as_main ? MainGuardMode::AsMain : MainGuardMode::NotMain,
                                loaded->parsed.statements());
    it->second = {install(context, compiled), first, end};
  }
  replay(context, domain, it->second);
}

void record_body_references(ReachabilityContext &context, ModuleId module, DefinitionId referencing,
                            StmtList statements) {
  if (context.index->loaded_module(module) == nullptr)
    return;
  CompiledBodies compiled;
  BodyWalk walk(context, compiled);
  walk.begin(module);
  walk.run(statements, walk.add_run(referencing, false, MainGuardMode::NoGuards));
  install(context, compiled);
}

void record_expression_references(ReachabilityContext &context, ModuleId module,
                                  DefinitionId referencing, const Expr *expression) {
  if (context.index->loaded_module(module) == nullptr || expression == nullptr)
    return;
  CompiledBodies compiled;
  BodyWalk walk(context, compiled);
  walk.begin(module);
  walk.walk(expression, ExpressionUse::Evaluated,
            walk.add_run(referencing, false, MainGuardMode::NoGuards));
  install(context, compiled);
}

bool is_subscript_or_attribute_target(const Expr *target) {
  bool found = false;
  for_each_target_object_part(target, [&](const Expr *) { found = true; });
  return found;
}

} // namespace tarvex
