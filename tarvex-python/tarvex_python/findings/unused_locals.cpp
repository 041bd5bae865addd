// Unused local bindings: values a function stores under a name that nothing reads.
#include "tarvex_python/findings/unused_locals.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "python_syntax/unicode.h"
#include "python_syntax/walk.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/finding_in_progress.h"
#include "tarvex_python/findings/noqa_comments.h"
#include "tarvex_python/findings/rule_checks.h"
#include "tarvex_python/findings/statement_blocks.h"
#include "tarvex_python/findings/string_identifiers.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/modules/module_lookup.h"
#include "tarvex_python/modules/standard_library.h"

namespace tarvex {

namespace {

using namespace pysyntax;

// The checks of the rule beyond its steps. The skips leave bindings whose store another scope
// reads, or that the module needs to compile:
// A function holding the binding declares the name `global` or `nonlocal`: the store goes to an
// enclosing scope, whose reads (after a call, from another function) the local flow does not
// see.
constexpr RuleCheck kRedirected = skip_check(Rule::UnusedLocalBinding, "redirected");
// A function nested in the binding's scope declares the name `nonlocal`, which needs a binding
// of it here: without one the module does not compile, whether or not the nested one runs.
constexpr RuleCheck kNonlocalTarget = skip_check(Rule::UnusedLocalBinding, "nonlocal-target");
// The caps mark reads by name that flow cannot see:
// A string of the function that reads as an expression naming the local, or a type comment
// mentioning it: `resolve("name")` reading `f_locals`, a forward reference `x: "Name"` or
// `"Name[int]"` in a nested class, `numexpr.evaluate("a * b")`. A docstring, or a message in
// words ("Return the host count", "unexpected response: %i"), reads no local.
constexpr RuleCheck kNamedInString =
    cap_check(Rule::UnusedLocalBinding, "named-in-string",
              "local binding name appears in a string literal or type comment of its function "
              "and may be read by name");
// The same in a function around the binding's own: the inner function is handed from there to
// code that keeps its variables by name, and a string names one, as a test of a compiler checks
// the compiled variables (`self.with_equiv("a", "b")` over the locals of a nested `def`).
constexpr RuleCheck kNamedAroundFunction =
    cap_check(Rule::UnusedLocalBinding, "named-around-function",
              "local binding name appears in a string literal of a function enclosing its own "
              "and may be read by name");
// `# noqa` (bare, or naming F841 or this rule) keeps a binding on purpose.
constexpr RuleCheck kNoqa =
    cap_check(Rule::UnusedLocalBinding, "noqa",
              "local binding is marked noqa, which keeps an unused-looking binding on purpose");
// The module reads `f_locals` whole of its own frames, of a traceback's or of frames it is
// handed (an excepthook printing a traceback's locals, a debugger): any local of its functions
// may be read by name through the frame. Reads of its callers' frames alone do not reach them.
constexpr RuleCheck kReadsFrameLocals =
    cap_check(Rule::UnusedLocalBinding, "reads-frame-locals",
              "local binding stands in a module that reads frame locals and may be read by name");
// A function of the project reads a frame's `f_locals` and names the local in a string (`.get(
// "log_tag")`, `["__tracebackhide__"]`): a local of that name in any module, the caller's or a
// frame of a traceback, may be what it reads.
constexpr RuleCheck kNamedByFrameLocalsReader =
    cap_check(Rule::UnusedLocalBinding, "named-by-frame-locals-reader",
              "local binding name is named by a function that reads frame locals and may be "
              "read by name");
// The function calls, directly or through other functions, one that reads its callers' frame
// locals whole (`t.format(**sys._getframe(1).f_locals)`, `inspect.stack()`, `f_back`).
constexpr RuleCheck kReadByCallee =
    cap_check(Rule::UnusedLocalBinding, "read-by-callee",
              "local binding stands in a function that calls one reading its callers' frame "
              "locals and may be read by name");
// The module imports a project module that reads the locals of frames it is handed whole (a
// traceback's, a tracer's): its functions' frames are the ones such a reader is most likely
// given, through the exceptions they raise into a handler that passes them on.
constexpr RuleCheck kImportsFrameLocalsReader =
    cap_check(Rule::UnusedLocalBinding, "imports-frame-locals-reader",
              "local binding stands in a module that imports a module reading the frame locals "
              "of tracebacks or other frames it is given, and may be read by name");
// `name = None` over a value the name held lets that value go: `exc_info = None` in a `finally`
// breaks the traceback-frame cycle, `conn = None` closes a connection now rather than at the
// next collection; so do `good = bad = None` and `a, b = None, None` or `[None] * 2` before a
// `gc.collect()` or a reference count. Removing it changes when objects are finalised, not what
// is read.
constexpr RuleCheck kReleasesValue =
    cap_check(Rule::UnusedLocalBinding, "releases-value",
              "local binding rebinds its name to None and may release the value it held");
// The function's module imports gc or weakref, or the function calls a function or class of a
// project module that does: code that watches when objects are freed (`gc.collect()` then a
// check of a weak reference, `with assert_deallocated(C) as c: pass`). Holding a value under a
// name keeps it alive until the function returns; removing the binding frees it early.
constexpr RuleCheck kKeepsValueAlive =
    cap_check(Rule::UnusedLocalBinding, "keeps-value-alive",
              "local binding may keep its value alive in a function whose module imports gc or "
              "weakref, or that calls a function of such a module");
// Inside a `with` block, the name holds what a call made of the block's target: `ex =
// ndarray(m)` under `with memoryview(x) as m:` holds an export of the view, so the release at
// the block's exit fails while the name lives and succeeds without it; a cursor of a connection,
// a child of a lock, a view of a mapped file behave alike.
constexpr RuleCheck kHoldsWithTarget =
    cap_check(Rule::UnusedLocalBinding, "holds-with-target",
              "local binding holds a value made from a with target and may keep it in use "
              "until the block exits");
// The function (with its lambdas and comprehensions) reads a name that its module binds nowhere
// and that is no builtin: the NameError it raises on purpose offers the closest local by name
// ("Did you mean 'blech'?"), which the traceback display reads from the frame, so a test of that
// message keeps `blech = None` beside `print(bluch)`. A local read before its assignment raises
// UnboundLocalError, which suggests nothing.
constexpr RuleCheck kSuggestedByNameError =
    cap_check(Rule::UnusedLocalBinding, "suggested-by-name-error",
              "local binding stands in a function that reads an undefined name, whose NameError "
              "may suggest its locals by name");

// A `global` or `nonlocal` name and the definition statement whose body declares it.
struct Declaration {
  ModuleId module;
  std::string_view name;
  SourceRange owner;
  bool is_nonlocal = false;
  friend bool operator<(const Declaration &a, const Declaration &b) {
    return std::tie(a.module, a.name) < std::tie(b.module, b.name);
  }
};

bool is_none(const Expr *expression) {
  const auto *constant = expression->as<Constant>();
  return constant && constant->value_kind == ConstantKind::None;
}

// The elements of a tuple or list display, or nothing for any other expression.
std::optional<ExprList> display_elements(const Expr *expression) {
  if (const auto *tuple = expression->as<Tuple>())
    return tuple->elts;
  if (const auto *list = expression->as<List>())
    return list->elts;
  return std::nullopt;
}

// Whether the value is a tuple or list of Nones only: `None, None`, `[None] * 3`, `3 * (None,)`.
bool is_none_sequence(const Expr *value) {
  auto nones = [](const Expr *expression) {
    std::optional<ExprList> elements = display_elements(expression);
    return elements && !elements->empty() &&
           std::all_of(elements->begin(), elements->end(), is_none);
  };
  // A product nests to the left (`[None] * 2 * 3`), however long: walked, not recursed into.
  while (const auto *repeated = value->as<BinOp>()) {
    if (repeated->op != BinOperator::Mult)
      return false;
    if (nones(repeated->right))
      return true;
    value = repeated->left;
  }
  return nones(value);
}

// Appends where the names among a tuple or list target's elements start (a starred one
// included).
void add_element_names(ExprList elements, std::vector<uint32_t> &out) {
  for (const Expr *element : elements) {
    if (const auto *starred = element->as<Starred>())
      element = starred->value;
    if (element->is<Name>())
      out.push_back(range_of(element->range).start);
  }
}

// Appends where the names that an assignment sets to None start: each target of `a = b = None`,
// a name given a tuple or list of Nones, and each name of a tuple or list target given only Nones
// (`a, b = None, None`, `vals, i = [None] * 2`, a starred name getting a list of them).
void add_none_targets(const Stmt &statement, std::vector<uint32_t> &out) {
  const auto *assign = statement.as<Assign>();
  if (!assign)
    return;
  bool single = is_none(assign->value);
  bool spread = !single && is_none_sequence(assign->value);
  if (!single && !spread)
    return;
  for (const Expr *target : assign->targets) {
    // A plain name given Nones lets its value go as well (`exc_info = (None, None, None)`).
    if (target->is<Name>()) {
      out.push_back(range_of(target->range).start);
      continue;
    }
    if (std::optional<ExprList> elements = spread ? display_elements(target) : std::nullopt)
      add_element_names(*elements, out);
  }
}

// Appends where the names of an assignment's targets start: a plain name, and each name of a
// tuple or list target (a starred one included).
void add_target_names(const Assign &assign, std::vector<uint32_t> &out) {
  for (const Expr *target : assign.targets) {
    if (std::optional<ExprList> elements = display_elements(target))
      add_element_names(*elements, out);
    else if (target->is<Name>())
      out.push_back(range_of(target->range).start);
  }
}

// The targets of `with` statements and the assignments of a call's result handed a plain name,
// gathered by one module's walk; `owner` is the function or class whose body holds them.
struct WithTargetUses {
  struct Target {
    uint32_t start, end; // of the `with` statement
    const Stmt *owner;
    pysyntax::NameId name;
  };
  struct Use {
    uint32_t start; // of the assignment
    const Stmt *owner;
    pysyntax::NameId name;
    const Assign *assign;
  };
  std::vector<Target> targets;
  std::vector<Use> uses;

  void add(const Stmt &statement, const Stmt *owner) {
    if (const auto *with = statement.as<With>()) {
      SourceRange range = range_of(with->range);
      for (const WithItem &item : with->items)
        if (const auto *name = item.optional_vars ? item.optional_vars->as<Name>() : nullptr)
          targets.push_back({range.start, range.end, owner, name->id});
      return;
    }
    // Only an assignment inside a block can use its target, and the walk meets the `with`
    // first: a module without one records nothing.
    const auto *assign = targets.empty() ? nullptr : statement.as<Assign>();
    const auto *call = assign ? assign->value->as<Call>() : nullptr;
    if (!call)
      return;
    auto use = [&](const Expr *argument) {
      if (const auto *starred = argument->as<Starred>())
        argument = starred->value;
      if (const auto *name = argument->as<Name>())
        uses.push_back({range_of(assign->range).start, owner, name->id, assign});
    };
    for (const Expr *argument : call->args)
      use(argument);
    for (const Keyword &keyword : call->keywords)
      use(keyword.value);
  }

  // Appends where the names start of the assignments that hand a call the target of a `with`
  // block they stand in, in the same function. The walk takes sibling blocks in no set order,
  // so both lists are swept in source order, with the blocks open at each use beside it.
  void add_holding_targets(std::vector<uint32_t> &out) {
    if (targets.empty() || uses.empty())
      return;
    auto by_start = [](const auto &a, const auto &b) { return a.start < b.start; };
    std::sort(targets.begin(), targets.end(), by_start);
    std::sort(uses.begin(), uses.end(), by_start);
    std::vector<const Target *> open;
    size_t next = 0;
    for (const Use &use : uses) {
      for (; next < targets.size() && targets[next].start <= use.start; ++next)
        open.push_back(&targets[next]);
      std::erase_if(open, [&](const Target *target) { return target->end <= use.start; });
      if (std::any_of(open.begin(), open.end(), [&](const Target *target) {
            return target->owner == use.owner && target->name == use.name;
          }))
        add_target_names(*use.assign, out);
    }
  }
};

// What the rule reads from a module's statements, in one walk over them: the bindings of
// annotated assignments with a value and a plain name target (`x: int = 0`; a bare annotation
// binds nothing that could be unused), the `global` and `nonlocal` declarations, where the
// names that assignments set to None start, and where those start that hold what a call made of
// a `with` target in its block (each ascending).
void collect_module_statements(ModuleId module, const LoadedModule &loaded, const ModelIndex &index,
                               std::vector<BindingId> &valued_annotations,
                               std::vector<Declaration> &declarations,
                               std::vector<uint32_t> &none_targets,
                               std::vector<uint32_t> &holding_targets) {
  WithTargetUses with_targets;
  for_each_statement(loaded.parsed.statements(), [&](const Stmt &statement, const Stmt *owner) {
    with_targets.add(statement, owner);
    if (statement.is<Assign>()) {
      add_none_targets(statement, none_targets);
      return;
    }
    if (const auto *annotated = statement.as<AnnAssign>()) {
      if (!annotated->value || !annotated->target->is<Name>())
        return;
      if (std::optional<BindingId> binding =
              index.name_binding(module, *annotated->target->as<Name>()))
        valued_annotations.push_back(*binding);
      return;
    }
    Span<Identifier> names;
    const auto *nonlocal = statement.as<Nonlocal>();
    if (const auto *global = statement.as<Global>())
      names = global->names;
    else if (nonlocal)
      names = nonlocal->names;
    if (!owner)
      return;
    for (const Identifier &name : names)
      declarations.push_back(
          {module, loaded.parsed.name(name), range_of(owner->range), nonlocal != nullptr});
  });
  std::sort(none_targets.begin(), none_targets.end());
  with_targets.add_holding_targets(holding_targets);
  std::sort(holding_targets.begin(), holding_targets.end());
}

bool contains(SourceRange outer, SourceRange inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// Whether a function that holds the binding declares its name `global` or `nonlocal`, so that
// the binding stores into an enclosing scope whose reads of it (after a call, from another
// function) the local flow does not see. The declaring function lies inside the binding's
// scope; a function nested deeper with a local of the same name is not redirected.
bool redirected(const std::vector<Declaration> &declarations, const Binding &binding,
                std::string_view spelled, const Scope &scope) {
  auto [first, last] = std::equal_range(declarations.begin(), declarations.end(),
                                        Declaration{scope.module, spelled, {}});
  return std::any_of(first, last, [&](const Declaration &declaration) {
    return contains(declaration.owner, binding.name_range) &&
           !contains(declaration.owner, scope.range);
  });
}

// Whether a function nested in the binding's scope declares its name `nonlocal`: such a
// declaration needs a binding of the name in an enclosing function, so removing the last one
// makes the module fail to compile, whether or not the nested function ever runs.
bool declared_nonlocal_inside(const std::vector<Declaration> &declarations,
                              std::string_view spelled, const Scope &scope) {
  auto [first, last] = std::equal_range(declarations.begin(), declarations.end(),
                                        Declaration{scope.module, spelled, {}});
  return std::any_of(first, last, [&](const Declaration &declaration) {
    return declaration.is_nonlocal && contains(scope.range, declaration.owner) &&
           !contains(declaration.owner, scope.range);
  });
}

bool considered_kind(BindingKind kind) {
  switch (kind) {
  case BindingKind::Assignment:
  case BindingKind::AnnotatedAssignment: // when it has a value, checked apart
  case BindingKind::ForTarget:
  case BindingKind::WithTarget:
  case BindingKind::MatchCapture:
  case BindingKind::NamedExpression:
    return true;
  case BindingKind::Parameter:
  case BindingKind::FunctionDefinition:
  case BindingKind::ClassDefinition:
  case BindingKind::AugmentedAssignment:
  case BindingKind::Import:
  case BindingKind::ImportFrom:
  case BindingKind::TypeAlias:
  case BindingKind::Delete:
  case BindingKind::ExceptTarget:
  case BindingKind::TypeParameter:
    return false;
  }
  return false;
}

bool local_scope(ScopeKind kind) {
  return kind == ScopeKind::Function || kind == ScopeKind::Lambda ||
         kind == ScopeKind::Comprehension;
}

// Bindings per slice of the parallel selection, findings per slice of the parallel assembly:
// enough that a slice outweighs claiming it.
constexpr size_t kBindingsPerSlice = 4096;
constexpr size_t kFindingsPerSlice = 64;

// Flags kept by id index (modules, names), grown as they are set: ids not set read as false.
void set_flag(std::vector<uint8_t> &flags, size_t index) {
  if (index >= flags.size())
    flags.resize(index + 1, 0);
  flags[index] = 1;
}
bool has_flag(const std::vector<uint8_t> &flags, size_t index) {
  return index < flags.size() && flags[index] != 0;
}
// References per slice of the parallel search for undefined names: most are passed over at the
// first test.
constexpr size_t kReferencesPerSlice = 16384;

// Per module id, where the targets of the module's `name = None` statements start, and where
// those start that hold what a call made of a `with` target (each ascending).
struct TargetStarts {
  std::vector<std::vector<uint32_t>> none;
  std::vector<std::vector<uint32_t>> holding;
};

// The selection, also handing over the target starts its walk found on the way.
std::vector<BindingId> select_local_bindings(ClassificationFrame &frame,
                                             TargetStarts &target_starts) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  // The annotated assignments and declarations of each module, found module by module on the
  // workers and gathered in module order.
  std::vector<std::pair<ModuleId, const LoadedModule *>> modules(frame.modules_by_id.begin(),
                                                                 frame.modules_by_id.end());
  struct ModuleStatements {
    std::vector<BindingId> valued_annotations;
    std::vector<Declaration> declarations;
  };
  std::vector<ModuleStatements> per_module(modules.size());
  size_t module_slots = modules.empty() ? 0 : modules.back().first.index() + 1;
  target_starts.none.assign(module_slots, {});
  target_starts.holding.assign(module_slots, {});
  for_each_index_in_parallel(modules.size(), frame.input.workers, [&](size_t at) {
    auto [module, loaded] = modules[at];
    collect_module_statements(module, *loaded, index, per_module[at].valued_annotations,
                              per_module[at].declarations, target_starts.none[module.index()],
                              target_starts.holding[module.index()]);
  });
  BindingFlags valued_annotation_bindings;
  std::vector<Declaration> declarations;
  for (ModuleStatements &statements : per_module) {
    valued_annotation_bindings.insert(statements.valued_annotations.begin(),
                                      statements.valued_annotations.end());
    declarations.insert(declarations.end(), statements.declarations.begin(),
                        statements.declarations.end());
  }
  std::stable_sort(declarations.begin(), declarations.end());

  auto selected_binding = [&](const Binding &binding) {
    if (!considered_kind(binding.kind) || (binding.kind == BindingKind::AnnotatedAssignment &&
                                           !valued_annotation_bindings.contains(binding.id)))
      return false;
    const Symbol &bound = model.symbol_of(binding);
    if (!module_name_matches(frame, bound.module) ||
        frame.read_sets.read_bindings.contains(binding.id) || model.name(bound.name) == "_" ||
        lies_in_unreachable_range(frame, bound.module, binding.range))
      return false;
    const Scope *scope = index.scope(bound.scope);
    const LoadedModule *loaded = index.loaded_module(bound.module);
    if (!scope || !local_scope(scope->kind) || !loaded)
      return false;
    std::optional<std::string_view> spelled =
        spelled_name(loaded->source.text(), binding.name_range);
    if (!spelled)
      return false;
    const RuleCheck *skipped = nullptr;
    if (redirected(declarations, binding, *spelled, *scope))
      skipped = &kRedirected;
    else if (declared_nonlocal_inside(declarations, *spelled, *scope))
      skipped = &kNonlocalTarget;
    if (skipped != nullptr)
      frame.skipped_candidates.record(*skipped, bound.module, binding.name_range);
    return skipped == nullptr;
  };
  size_t binding_count = model.bindings.size();
  std::vector<std::vector<BindingId>> slices(slice_count(binding_count, kBindingsPerSlice));
  for_each_slice_in_parallel(binding_count, kBindingsPerSlice, frame.input.workers,
                             [&](size_t slice, size_t begin, size_t end) {
                               auto bindings = model.bindings.begin();
                               for (size_t at = begin; at < end; ++at)
                                 if (selected_binding(bindings[at]))
                                   slices[slice].push_back(bindings[at].id);
                             });
  std::vector<BindingId> selected;
  for (const std::vector<BindingId> &slice : slices)
    selected.insert(selected.end(), slice.begin(), slice.end());
  return selected;
}

} // namespace

std::vector<BindingId> select_unused_local_bindings(ClassificationFrame &frame) {
  TargetStarts target_starts;
  return select_local_bindings(frame, target_starts);
}

namespace {

// Makes the newline table of each of the modules that has none yet, on the workers, so that
// the assembly only reads the frame's tables.
void prepare_newline_offsets(ClassificationFrame &frame, const std::vector<ModuleId> &modules) {
  std::vector<std::pair<const LoadedModule *, NewlineTable *>> missing;
  for (ModuleId module : modules)
    if (auto [entry, inserted] = frame.newline_offsets.try_emplace(module); inserted)
      missing.emplace_back(frame.input.index.loaded_module(module), &entry->second);
  for_each_index_in_parallel(missing.size(), frame.input.workers, [&](size_t at) {
    std::string_view text = missing[at].first->source.text();
    *missing[at].second = NewlineTable(newline_offsets_of(text), text.size());
  });
}

SourcePosition prepared_source_position(const ClassificationFrame &frame,
                                        const LoadedModule &module, uint32_t offset) {
  return frame.newline_offsets.at(ModuleId{module.module_id})
      .position(module.source.text().size(), offset);
}

// The scope whose strings and `eval` calls may read a binding's name: its function, also for
// the bindings of a lambda or comprehension in it (a module-level one stays in its own scope).
const Scope &reading_scope(const ModelIndex &index, const Scope &scope) {
  const Scope *at = &scope;
  while (at->kind != ScopeKind::Function && at->parent) {
    const Scope *parent = index.scope(*at->parent);
    if (parent == nullptr || !local_scope(parent->kind))
      break;
    at = parent;
  }
  return *at;
}

// The outermost of the functions (with their lambdas and comprehensions) around a scope: where a
// nested function may be handed on from, together with what names its variables.
const Scope &outermost_local_scope(const ModelIndex &index, const Scope &scope) {
  const Scope *at = &scope;
  while (at->parent) {
    const Scope *parent = index.scope(*at->parent);
    if (parent == nullptr || !local_scope(parent->kind))
      break;
    at = parent;
  }
  return *at;
}

// How a string mentions a selected binding's name: in its function, or only in a function
// around that one.
enum StringMentionPlace : uint8_t { kNotMentioned, kMentionedInFunction, kMentionedAround };

// Per selected binding, where a string or type comment mentions its name (a `StringMentionPlace`).
// A string around a nested function that names one of its parameters names its variables too:
// the code around treats them as data (`with_equiv(*[c + '0' for c in 'ab'], 'n')`), so its
// locals count as mentioned around. Each module with a selected binding is scanned once, on the
// workers, for the names bound there and those parameters.
std::vector<uint8_t> named_in_function_strings(const ClassificationFrame &frame,
                                               const std::vector<BindingId> &selected) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  auto spelled_of = [&](const Binding &binding) {
    const LoadedModule &module = *index.loaded_module(model.symbol_of(binding).module);
    return *spelled_name(module.source.text(), binding.name_range);
  };
  std::map<ModuleId, size_t> slot_of;
  // Per module, the names bound there and the functions whose strings may read them: only the
  // strings within those are looked at below.
  struct Wanted {
    ModuleId module;
    WantedNames names;
    std::vector<std::pair<uint32_t, uint32_t>> within;
  };
  std::vector<Wanted> wanted;
  // The nested functions of selected bindings, each with its parameters.
  std::map<ScopeId, std::vector<const Binding *>> nested_parameters;
  for (BindingId id : selected) {
    const Binding &binding = *index.binding(id);
    const Symbol &bound = model.symbol_of(binding);
    auto [slot, fresh] = slot_of.try_emplace(bound.module, wanted.size());
    if (fresh)
      wanted.push_back({bound.module, WantedNames{}, {}});
    wanted[slot->second].names.insert(spelled_of(binding));
    const Scope &own = reading_scope(index, *index.scope(bound.scope));
    SourceRange within = outermost_local_scope(index, own).range;
    wanted[slot->second].within.emplace_back(within.start, within.end);
    if (within.start != own.range.start || within.end != own.range.end)
      nested_parameters.try_emplace(own.id);
  }
  if (!nested_parameters.empty())
    for (const Binding &binding : model.bindings)
      if (binding.kind == BindingKind::Parameter)
        if (auto found = nested_parameters.find(model.symbol_of(binding).scope);
            found != nested_parameters.end()) {
          found->second.push_back(&binding);
          wanted[slot_of.at(model.symbol_of(binding).module)].names.insert(spelled_of(binding));
        }
  // Each module's mentions sorted by name, then offset.
  std::vector<std::vector<StringMention>> mentions(wanted.size());
  for_each_index_in_parallel(wanted.size(), frame.input.workers, [&](size_t at) {
    const LoadedModule &module = *index.loaded_module(wanted[at].module);
    mentions[at] =
        string_mentions(module.parsed.statements(), module.source.text(), wanted[at].names,
                        std::move(wanted[at].within), StringReading::Expression);
    std::sort(mentions[at].begin(), mentions[at].end(),
              [](const StringMention &a, const StringMention &b) {
                return std::pair(a.name, a.at) < std::pair(b.name, b.at);
              });
  });
  auto mentioned_within = [&](ModuleId module, std::string_view name, uint32_t start,
                              uint32_t end) {
    const std::vector<StringMention> &found = mentions[slot_of.at(module)];
    auto first = std::lower_bound(
        found.begin(), found.end(), std::pair(name, start),
        [](const StringMention &m, const auto &key) { return std::pair(m.name, m.at) < key; });
    return first != found.end() && first->name == name && first->at < end;
  };
  // Whether a string around the nested function, outside it, names one of its parameters.
  auto parameter_named_around = [&](ModuleId module, const Scope &own, SourceRange around) {
    auto found = nested_parameters.find(own.id);
    return found != nested_parameters.end() &&
           std::ranges::any_of(found->second, [&](const Binding *parameter) {
             std::string_view name = spelled_of(*parameter);
             return mentioned_within(module, name, around.start, own.range.start) ||
                    mentioned_within(module, name, own.range.end, around.end);
           });
  };
  std::vector<uint8_t> out(selected.size(), 0);
  for (size_t at = 0; at < selected.size(); ++at) {
    const Binding &binding = *index.binding(selected[at]);
    const Symbol &bound = model.symbol_of(binding);
    const Scope &own = reading_scope(index, *index.scope(bound.scope));
    SourceRange around = outermost_local_scope(index, own).range;
    std::string_view name = spelled_of(binding);
    if (mentioned_within(bound.module, name, own.range.start, own.range.end))
      out[at] = kMentionedInFunction;
    else if (mentioned_within(bound.module, name, around.start, around.end) ||
             parameter_named_around(bound.module, own, around))
      out[at] = kMentionedAround;
  }
  return out;
}

// Whether an `eval` or `exec` call may run its code against the caller's locals: unless it is
// given a dict display for its globals and, when it names them, for its locals too. A namespace
// held in a variable or made by a call may be the caller's `locals()`; a starred argument may
// be anything.
bool may_read_caller_locals(const ParsedSource &module, const Call &call) {
  const Expr *globals = call.args.size() > 1 ? call.args[1] : nullptr;
  const Expr *locals = call.args.size() > 2 ? call.args[2] : nullptr;
  for (const Expr *argument : call.args)
    if (argument->is<Starred>())
      return true;
  for (const Keyword &keyword : call.keywords) {
    if (!keyword.arg.present())
      return true; // `**options`
    std::string_view name = module.name(keyword.arg);
    if (name == "globals")
      globals = keyword.value;
    else if (name == "locals")
      locals = keyword.value;
  }
  auto own_namespace = [](const Expr *value) { return value->is<Dict>() || value->is<DictComp>(); };
  return !globals || !own_namespace(globals) || (locals && !own_namespace(locals));
}

// Per selected binding, whether its function is one of `scopes` (functions, or lambdas and
// comprehensions outside any function, as `reading_scope` gives them; in any order).
std::vector<uint8_t> in_reading_scopes(const ModelIndex &index,
                                       const std::vector<BindingId> &selected,
                                       std::vector<ScopeId> scopes) {
  const SemanticModel &model = index.model();
  std::sort(scopes.begin(), scopes.end());
  std::vector<uint8_t> out(selected.size(), 0);
  if (scopes.empty())
    return out;
  for (size_t at = 0; at < selected.size(); ++at) {
    const Scope &scope = *index.scope(model.symbol_of(*index.binding(selected[at])).scope);
    out[at] = std::binary_search(scopes.begin(), scopes.end(), reading_scope(index, scope).id);
  }
  return out;
}

// Per selected binding, whether an `eval` or `exec` that may read the caller's locals stands in
// its function (or in a lambda or comprehension within it): the code such a call runs sees the
// locals of the function that makes the call and of no other.
std::vector<uint8_t> executes_code_in_function(const ClassificationFrame &frame,
                                               const std::vector<BindingId> &selected) {
  const ModelIndex &index = frame.input.index;
  std::vector<std::pair<ModuleId, SourceRange>> calls;
  for (const DynamicCallFact &fact : frame.input.evaluation.facts().dynamic_call_facts) {
    if (fact.kind != DynamicCallKind::Eval && fact.kind != DynamicCallKind::Exec)
      continue;
    const LoadedModule *module = index.loaded_module(fact.module);
    if (module && may_read_caller_locals(module->parsed, *fact.call))
      calls.emplace_back(fact.module, range_of(fact.call->range));
  }
  if (calls.empty())
    return std::vector<uint8_t>(selected.size(), 0);
  std::vector<ScopeId> executing;
  for (std::optional<ScopeId> scope : innermost_local_scopes(index, calls))
    if (const Scope *found = scope ? index.scope(*scope) : nullptr)
      executing.push_back(reading_scope(index, *found).id);
  return in_reading_scopes(index, selected, std::move(executing));
}

// The names bound outside the module's own bindings that a read of the module may still find:
// those its star imports may bind, and the builtins `gettext.install` adds.
class NamesBoundElsewhere {
public:
  explicit NamesBoundElsewhere(const ClassificationFrame &frame) : index_(frame.input.index) {
    const ModuleFacts &facts = frame.input.evaluation.facts();
    const SemanticModel &model = index_.model();
    installs_translations_ = calls_gettext_install(frame);
    std::vector<std::pair<ModuleId, ModuleId>> imports; // (importer, provider)
    for (const ImportFact &fact : facts.star_import_facts) {
      const LoadedModule *importer = index_.loaded_module(fact.importer);
      std::optional<std::string> source =
          importer ? from_import_source(*importer, fact.level, fact.module) : std::nullopt;
      std::optional<ModuleId> provider = source ? index_.loaded_module_named(*source) : std::nullopt;
      if (fact.importer.index() >= star_.size())
        star_.resize(fact.importer.index() + 1);
      star_[fact.importer.index()].importing = true;
      // A module outside the project may bind any name: what it holds is not read here.
      if (!provider)
        star_[fact.importer.index()].any = true;
      else
        imports.emplace_back(fact.importer, *provider);
    }
    if (imports.empty())
      return;
    // A provider that star-imports in turn passes on what it took, and one that writes its
    // namespace (`globals().update(...)`) binds names no statement shows: any name may come
    // through them. Of the others, what their module scope binds.
    std::vector<ModuleId> introspecting;
    for (const NamespaceIntrospectionFact &fact : facts.namespace_introspection_facts)
      introspecting.push_back(fact.module);
    std::sort(introspecting.begin(), introspecting.end());
    std::vector<uint8_t> wanted_scope(model.scopes.size(), 0);
    for (auto [importer, provider] : imports) {
      if ((provider.index() < star_.size() && star_[provider.index()].importing) ||
          std::binary_search(introspecting.begin(), introspecting.end(), provider)) {
        star_[importer.index()].any = true;
        continue;
      }
      star_[importer.index()].providers.push_back(provider);
      if (std::optional<ScopeId> scope = index_.module_scope(provider);
          scope && scope->index() < wanted_scope.size())
        wanted_scope[scope->index()] = 1;
    }
    std::map<ModuleId, std::vector<NameId>> bound;
    for (const Symbol &symbol : model.symbols)
      if (symbol.scope.index() < wanted_scope.size() && wanted_scope[symbol.scope.index()] &&
          !index_.symbol_bindings(symbol.id).empty())
        bound[symbol.module].push_back(symbol.name);
    for (StarImports &stars : star_) {
      for (ModuleId provider : stars.providers)
        if (auto names = bound.find(provider); names != bound.end())
          stars.names.insert(stars.names.end(), names->second.begin(), names->second.end());
      std::sort(stars.names.begin(), stars.names.end());
    }
  }

  [[nodiscard]] bool contains(ModuleId module, NameId name, std::string_view text) const {
    if (module.index() < star_.size()) {
      const StarImports &stars = star_[module.index()];
      if (stars.any || std::binary_search(stars.names.begin(), stars.names.end(), name))
        return true;
    }
    return installs_translations_ && text == "_";
  }

private:
  struct StarImports {
    bool importing = false; // the module has a star import
    bool any = false;
    std::vector<ModuleId> providers;
    std::vector<NameId> names;
  };

  // Whether the project reads `install` in a module that imports gettext (`gettext.install`,
  // a translation's `install()`, `from gettext import install`), which puts `_` among the
  // builtins of every module. The other names it installs on request stay unknown: reading one
  // keeps its doubt.
  static bool calls_gettext_install(const ClassificationFrame &frame) {
    const ModelIndex &index = frame.input.index;
    const ModuleFacts &facts = frame.input.evaluation.facts();
    std::vector<ModuleId> importers;
    for (const ImportFact &fact : facts.import_facts)
      if ((fact.kind == ImportFactKind::Import && fact.module_name == "gettext") ||
          (fact.kind == ImportFactKind::ImportFrom && fact.level == 0 &&
           fact.module == std::optional<std::string_view>("gettext")))
        importers.push_back(fact.importer);
    std::sort(importers.begin(), importers.end());
    importers.erase(std::unique(importers.begin(), importers.end()), importers.end());
    // Per importer, its spelling of the name.
    std::map<ModuleId, pysyntax::NameId> install;
    for (ModuleId module : importers) {
      const LoadedModule *loaded = index.loaded_module(module);
      if (std::optional<pysyntax::NameId> name =
              loaded ? loaded->parsed.tree().names.find("install") : std::nullopt)
        install.emplace(module, *name);
    }
    for (const AttributeFact &fact : facts.attribute_facts)
      if (auto found = install.find(fact.module);
          found != install.end() && fact.attribute_name == found->second)
        return true;
    for (const auto &[module, name] : install) {
      bool read = false;
      index.for_each_reference_spelling(module, [&](NameId spelling) {
        read = read || index.model().name(spelling) == "install";
      });
      if (read)
        return true;
    }
    return false;
  }

  const ModelIndex &index_;
  std::vector<StarImports> star_; // by module id
  bool installs_translations_ = false;
};

// Per selected binding, whether its function (or a lambda or comprehension within it) reads a
// name through the module namespace and the builtins that none holds: the module has no
// binding of it, no star import of the module may bind it, and it is no builtin of the target
// Python. Such a read raises NameError when it runs, and a read never evaluated (a type-only or
// lazily evaluated annotation) raises nothing in the function's frame.
std::vector<uint8_t> reads_undefined_name_in_function(const ClassificationFrame &frame,
                                                      const std::vector<BindingId> &selected) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  PythonVersion target = frame.input.loaded.project.target_python;
  if (selected.empty())
    return {};
  const NamesBoundElsewhere elsewhere(frame);
  size_t reference_count = model.references.size();
  std::vector<std::vector<ScopeId>> slices(slice_count(reference_count, kReferencesPerSlice));
  for_each_slice_in_parallel(
      reference_count, kReferencesPerSlice, frame.input.workers,
      [&](size_t slice, size_t begin, size_t end) {
        auto references = model.references.begin();
        for (size_t at = begin; at < end; ++at) {
          const Reference &reference = references[at];
          if (reference.lookup.kind() != NameLookupKind::GlobalThenBuiltin ||
              reference.phase == ReferencePhase::TypeOnly ||
              reference.phase == ReferencePhase::LazyAnnotation ||
              !index.symbol_bindings(reference.lookup.global_symbol()).empty())
            continue;
          const Scope *scope = index.scope(reference.source_scope);
          std::string_view name = model.name(reference.semantic_name);
          if (!scope || !local_scope(scope->kind) || is_predefined_global(name, target) ||
              elsewhere.contains(reference.module, reference.semantic_name, name))
            continue;
          ScopeId reading = reading_scope(index, *scope).id;
          if (slices[slice].empty() || slices[slice].back() != reading)
            slices[slice].push_back(reading);
        }
      });
  std::vector<ScopeId> reading;
  for (const std::vector<ScopeId> &slice : slices)
    reading.insert(reading.end(), slice.begin(), slice.end());
  return in_reading_scopes(index, selected, std::move(reading));
}

// Which frames a whole read of `f_locals` takes, told from the text of the expression giving the
// frame, or, when that is a plain name or attribute (`frame`, `self.curframe`), from the text
// of the function that holds the read.
struct FrameReach {
  bool own = false;     // `sys._getframe()`, `inspect.currentframe()`
  bool callers = false; // `sys._getframe(1)`, `f_back`, `inspect.stack()`, `walk_stack`
  bool others = false;  // a traceback's (`tb_frame`, `walk_tb`, `inspect.trace()`) or unknown
};

FrameReach frame_reach(std::string_view receiver, std::string_view function) {
  bool plain = receiver.find('(') == std::string_view::npos &&
               receiver.find("f_back") == std::string_view::npos &&
               receiver.find("tb_frame") == std::string_view::npos;
  std::string_view text = plain ? function : receiver;
  auto has = [&](std::initializer_list<std::string_view> marks) {
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view mark) {
      return text.find(mark) != std::string_view::npos;
    });
  };
  FrameReach reach;
  reach.others = has({"tb_frame", "walk_tb", "trace(", "getinnerframes", "__traceback__",
                      "exc_info", "settrace", "setprofile", "tb_next"});
  // The running frame, and the callers' reached from it: a frame handed in and walked with
  // `f_back` (a debugger's) is another's.
  bool current = has({"currentframe()", "_getframe()", "_getframe(0)"});
  reach.callers = has({"inspect.stack(", "getouterframes(", "walk_stack("}) ||
                  (current && has({"f_back"}));
  for (size_t at = text.find("_getframe("); at != std::string_view::npos;
       at = text.find("_getframe(", at + 1)) {
    std::string_view rest = text.substr(at + std::string_view("_getframe(").size());
    if (!rest.starts_with(")") && !rest.starts_with("0)"))
      reach.callers = true;
  }
  reach.own = current && !reach.callers && !reach.others;
  // A frame from nowhere the text tells is handed in, and may be any function's.
  if (!reach.own && !reach.callers)
    reach.others = true;
  return reach;
}

// What the project's reads of `f_locals` reach.
struct FrameLocalsReads {
  // By module id: the module reads its own frames' locals, or those of frames it is handed.
  std::vector<uint8_t> reads_own_or_handed;
  // By module id: the module imports a module that reads the locals of frames it is handed.
  std::vector<uint8_t> imports_handed_reader;
  // The names the reading functions look up as string keys.
  WantedNames named;
  // The functions (as `reading_scope` gives them) that call a reader of callers' frames.
  std::vector<ScopeId> callers;
};

// One module's reads of `f_locals` and the identifier strings it looks up as keys.
struct ModuleFrameReads {
  struct Read {
    SourceRange range;          // of the attribute
    SourceRange receiver;       // of the expression giving the frame
    bool keyed = false;         // looks up one string key: `["k"]`, `.get("k")`, `"k" in`
  };
  std::vector<Read> reads;
  std::vector<std::pair<uint32_t, std::string_view>> identifiers; // (offset, string)
};

ModuleFrameReads module_frame_reads(const LoadedModule &module) {
  ModuleFrameReads out;
  const ParsedSource &parsed = module.parsed;
  auto frame_locals = [&](const Expr *expression) {
    const auto *attribute = expression ? expression->as<Attribute>() : nullptr;
    return attribute && parsed.name(attribute->attr) == "f_locals" ? attribute : nullptr;
  };
  std::vector<const Attribute *> keyed;
  std::vector<const Attribute *> all;
  // A string used as a key, of the frame's locals or of anything else: a namespace taken from
  // the frame may be looked up under another name (`for ns in (f.f_locals, f.f_globals):`).
  auto key = [&](const Expr *expression, const Expr *container) {
    const auto *constant = expression ? expression->as<Constant>() : nullptr;
    if (!constant || constant->value_kind != ConstantKind::Str)
      return;
    if (pysyntax::is_valid_identifier(constant->value))
      out.identifiers.emplace_back(range_of(constant->range).start, constant->value);
    if (const Attribute *read = frame_locals(container))
      keyed.push_back(read);
  };
  std::vector<const Node *> stack;
  for (const Stmt *statement : parsed.statements())
    pysyntax::walk_below_unordered(statement, stack, [&](const Node *node) {
      if (const auto *attribute = node->as<Attribute>()) {
        if (attribute->ctx == ExprContext::Load && parsed.name(attribute->attr) == "f_locals")
          all.push_back(attribute);
      } else if (const auto *subscript = node->as<Subscript>()) {
        key(subscript->slice, subscript->value);
      } else if (const auto *call = node->as<Call>()) {
        const auto *method = call->func->as<Attribute>();
        std::string_view name = method ? parsed.name(method->attr) : std::string_view();
        if ((name == "get" || name == "pop" || name == "setdefault") && !call->args.empty())
          key(call->args[0], method->value);
      } else if (const auto *compare = node->as<Compare>()) {
        if (!compare->comparators.empty() &&
            (compare->ops[0] == CmpOperator::In || compare->ops[0] == CmpOperator::NotIn))
          key(compare->left, compare->comparators[0]);
      }
      return true;
    });
  std::sort(keyed.begin(), keyed.end());
  for (const Attribute *attribute : all)
    out.reads.push_back({range_of(attribute->range), range_of(attribute->value->range),
                         std::binary_search(keyed.begin(), keyed.end(), attribute)});
  return out;
}

FrameLocalsReads frame_locals_reads(const ClassificationFrame &frame) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  const ModuleFacts &facts = frame.input.evaluation.facts();
  FrameLocalsReads out;
  // The modules with a read, found from the facts without walking any tree.
  std::vector<ModuleId> modules;
  {
    // Each module's id of the name, looked up once: the facts are compared by id.
    std::optional<ModuleId> last;
    std::optional<pysyntax::NameId> f_locals;
    for (const AttributeFact &fact : facts.attribute_facts) {
      if (fact.access != AttributeAccess::Load ||
          (!modules.empty() && modules.back() == fact.module))
        continue;
      if (last != fact.module) {
        last = fact.module;
        const LoadedModule *loaded = index.loaded_module(fact.module);
        f_locals = loaded ? loaded->parsed.tree().names.find("f_locals") : std::nullopt;
      }
      if (f_locals && fact.attribute_name == *f_locals)
        modules.push_back(fact.module);
    }
    std::sort(modules.begin(), modules.end());
    modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
  }
  if (modules.empty())
    return out;
  std::vector<ModuleFrameReads> found(modules.size());
  for_each_index_in_parallel(modules.size(), frame.input.workers, [&](size_t at) {
    found[at] = module_frame_reads(*index.loaded_module(modules[at]));
  });
  std::vector<std::pair<ModuleId, SourceRange>> reads;
  for (size_t at = 0; at < modules.size(); ++at)
    for (const ModuleFrameReads::Read &read : found[at].reads)
      reads.emplace_back(modules[at], read.range);
  std::vector<std::optional<ScopeId>> scopes = innermost_local_scopes(index, reads);
  // The functions reading their callers' frames whole, and the modules reading other frames.
  std::vector<const Scope *> caller_readers;
  std::vector<ModuleId> handed_readers;
  size_t next = 0;
  for (size_t at = 0; at < modules.size(); ++at) {
    const LoadedModule &module = *index.loaded_module(modules[at]);
    std::string_view text = module.source.text();
    auto text_of = [&](SourceRange range) { return text.substr(range.start, range.end - range.start); };
    std::vector<SourceRange> functions;
    for (const ModuleFrameReads::Read &read : found[at].reads) {
      const Scope *scope = scopes[next] ? index.scope(*scopes[next]) : nullptr;
      ++next;
      const Scope *function = scope ? &reading_scope(index, *scope) : nullptr;
      SourceRange within = function ? function->range : SourceRange{0, uint32_t(text.size())};
      functions.push_back(within);
      if (read.keyed)
        continue;
      FrameReach reach = frame_reach(text_of(read.receiver), text_of(within));
      if (reach.own || reach.others)
        set_flag(out.reads_own_or_handed, modules[at].index());
      if (reach.others)
        handed_readers.push_back(modules[at]);
      if (reach.callers && function)
        caller_readers.push_back(function);
      // In a lambda or comprehension outside any function, `_getframe(1)` may be the module's.
      if (reach.callers && function && function->kind != ScopeKind::Function)
        set_flag(out.reads_own_or_handed, modules[at].index());
    }
    std::sort(functions.begin(), functions.end(),
              [](SourceRange a, SourceRange b) { return a.start < b.start; });
    for (const auto &[offset, identifier] : found[at].identifiers)
      if (std::any_of(functions.begin(), functions.end(), [&](SourceRange range) {
            return range.start <= offset && offset < range.end;
          }))
        out.named.insert(identifier);
  }
  // The importers of the modules reading frames they are handed.
  std::sort(handed_readers.begin(), handed_readers.end());
  handed_readers.erase(std::unique(handed_readers.begin(), handed_readers.end()),
                       handed_readers.end());
  if (!handed_readers.empty())
    for (const ImportFact &fact : facts.import_facts) {
      std::optional<ModuleId> imported;
      if (fact.kind == ImportFactKind::Import) {
        imported = index.loaded_module_named(fact.module_name);
      } else if (const LoadedModule *importer = index.loaded_module(fact.importer)) {
        if (std::optional<std::string> source =
                from_import_source(*importer, fact.level, fact.module)) {
          imported = index.loaded_module_named(*source + "." + std::string(fact.member));
          if (!imported || !std::binary_search(handed_readers.begin(), handed_readers.end(),
                                               *imported))
            imported = index.loaded_module_named(*source);
        }
      }
      if (!imported ||
          !std::binary_search(handed_readers.begin(), handed_readers.end(), *imported))
        continue;
      set_flag(out.imports_handed_reader, fact.importer.index());
    }
  // The callers of the functions reading their callers' frames, and theirs in turn: whoever is
  // some frames up. A function is followed where a call names it through a binding of a
  // definition or an import, or as an attribute of a module it imports; a method where `self`
  // or `cls` calls it in its own module, and a constructor where its class is named. A method
  // called on any other object is not followed: that would reach every call of a method of
  // that name.
  if (caller_readers.empty())
    return out;
  struct Frontier {
    WantedNames functions;
    WantedNames methods;
    std::vector<ModuleId> method_modules;
  };
  std::vector<uint8_t> reached(model.scopes.size(), 0); // by scope id
  auto add_to_frontier = [&](const Scope &function, Frontier &frontier) {
    const Definition *owner =
        function.owner_definition ? index.definition(*function.owner_definition) : nullptr;
    const Binding *binding = owner ? index.binding(owner->binding) : nullptr;
    // Where the name is bound: a method's in its class body.
    const Scope *parent = binding ? index.scope(model.symbol_of(*binding).scope) : nullptr;
    if (!parent)
      return;
    std::string_view name = model.name(owner->name);
    if (parent->kind != ScopeKind::Class) {
      frontier.functions.insert(name);
      return;
    }
    frontier.methods.insert(name);
    frontier.method_modules.push_back(owner->module);
    const Definition *type =
        parent->owner_definition ? index.definition(*parent->owner_definition) : nullptr;
    if (type && (name == "__init__" || name == "__new__"))
      frontier.functions.insert(model.name(type->name));
  };
  Frontier frontier;
  // A reader that another reader calls is reached as a caller too.
  for (const Scope *reader : caller_readers)
    add_to_frontier(*reader, frontier);
  auto bound_by = [&](const Reference &reference, bool modules_only) {
    std::span<const BindingId> read = index.reference_binding_span(reference);
    return std::any_of(read.begin(), read.end(), [&](BindingId id) {
      const Binding *binding = index.binding(id);
      return binding && (binding->kind == BindingKind::Import ||
                         (!modules_only && (binding->kind == BindingKind::FunctionDefinition ||
                                            binding->kind == BindingKind::ClassDefinition ||
                                            binding->kind == BindingKind::ImportFrom)));
    });
  };
  while (!frontier.functions.empty() || !frontier.methods.empty()) {
    std::sort(frontier.method_modules.begin(), frontier.method_modules.end());
    // A function imported under another name is called by that name.
    for (const ImportFact &fact : facts.import_facts)
      if (fact.kind == ImportFactKind::ImportFrom && frontier.functions.contains(fact.member))
        if (const Binding *binding = index.binding(fact.binding))
          frontier.functions.insert(model.name(model.symbol_of(*binding).name));
    Frontier next;
    auto reach = [&](const Scope &function) {
      if (function.id.index() >= reached.size() || reached[function.id.index()] != 0)
        return;
      reached[function.id.index()] = 1;
      out.callers.push_back(function.id);
      add_to_frontier(function, next);
    };
    // Reads by name id, each level: a text compare per reference would cost every level a hash
    // of every name of the project.
    std::vector<uint8_t> called(model.names.size(), 0); // by name id
    bool any_called = false;
    frontier.functions.for_each_name([&](std::string_view name) {
      if (std::optional<NameId> id = model.names.find(name)) {
        called[id->index()] = 1;
        any_called = true;
      }
    });
    if (any_called)
      for (const Reference &reference : model.references)
        if (has_flag(called, reference.semantic_name.index()))
          if (const Scope *scope = index.scope(reference.source_scope);
              scope && local_scope(scope->kind) && bound_by(reference, false))
            reach(reading_scope(index, *scope));
    std::vector<std::pair<ModuleId, SourceRange>> attributes;
    for (const AttributeFact &fact : facts.attribute_facts) {
      // The fact's own fields first: the tree is touched only for the few attributes named.
      if (fact.access != AttributeAccess::Load || !fact.object_name.valid())
        continue;
      const LoadedModule *module = index.loaded_module(fact.module);
      if (!module)
        continue;
      std::string_view attribute = module->parsed.name(fact.attribute_name);
      if (!frontier.functions.contains(attribute) && !frontier.methods.contains(attribute))
        continue;
      const auto *object = fact.attribute->value->as<Name>();
      std::string_view receiver = module->parsed.name(fact.object_name);
      bool followed = false;
      if (receiver == "self" || receiver == "cls") {
        followed = frontier.methods.contains(attribute) &&
                   std::binary_search(frontier.method_modules.begin(),
                                      frontier.method_modules.end(), fact.module);
      } else if (frontier.functions.contains(attribute)) {
        const Reference *reference = index.name_reference(fact.module, *object);
        followed = reference && bound_by(*reference, true);
      }
      if (followed)
        attributes.emplace_back(fact.module, range_of(fact.attribute->range));
    }
    for (std::optional<ScopeId> scope : innermost_local_scopes(index, attributes))
      if (const Scope *found_scope = scope ? index.scope(*scope) : nullptr)
        reach(reading_scope(index, *found_scope));
    frontier = std::move(next);
  }
  return out;
}

// Per selected binding, whether its module imports gc or weakref, or its function (with its
// lambdas and comprehensions) reads a helper of a project module that does, a module-level
// function or class that uses what those imports bind (or another such helper): by a name bound
// to it (`assert_deallocated(C)` after a from-import), or as an attribute
// of a name bound to such a module (`_gcutils.assert_deallocated(C)`). A read that is no call
// only adds a doubt.
std::vector<uint8_t> watches_object_lifetimes(const ClassificationFrame &frame,
                                              const std::vector<BindingId> &selected) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  const ModuleFacts &facts = frame.input.evaluation.facts();
  auto watching = [](std::string_view module) { return module == "gc" || module == "weakref"; };
  std::vector<uint8_t> importer; // by module id
  std::vector<std::pair<ModuleId, NameId>> watch_names; // bound by those imports
  for (const ImportFact &fact : facts.import_facts) {
    std::string_view name = fact.kind == ImportFactKind::Import ? fact.module_name
                            : fact.level == 0 && fact.module ? *fact.module
                                                             : std::string_view();
    if (!watching(name.substr(0, name.find('.'))))
      continue;
    set_flag(importer, fact.importer.index());
    if (const Binding *binding = index.binding(fact.binding))
      watch_names.emplace_back(fact.importer, model.symbol_of(*binding).name);
  }
  std::vector<uint8_t> out(selected.size(), 0);
  if (importer.empty())
    return out;
  auto imports_watcher = [&](std::optional<ModuleId> module) {
    return module && has_flag(importer, module->index());
  };
  // The helpers: the module-level functions and classes of those modules that read what the
  // gc or weakref imports bind (`gc.collect()`, `ref(obj)`), or another helper of their module.
  std::sort(watch_names.begin(), watch_names.end());
  std::vector<const Definition *> candidates;
  for (const Definition &definition : model.definitions) {
    const Binding *binding = imports_watcher(definition.module) ? index.binding(definition.binding)
                                                                : nullptr;
    if (binding && model.symbol_of(*binding).scope == index.module_scope(definition.module))
      candidates.push_back(&definition);
  }
  // Only reads of a watched name or of a candidate's name can make a helper: a flag per name
  // keeps the rest of the watching modules' references out of the table and its sort.
  std::vector<uint8_t> wanted_name; // by name id
  for (const auto &[module, name] : watch_names)
    set_flag(wanted_name, name.index());
  for (const Definition *definition : candidates)
    set_flag(wanted_name, definition->name.index());
  std::vector<std::pair<ModuleId, uint32_t>> reads; // (module, where), of the watching modules
  std::vector<NameId> read_names;                   // beside them
  {
    std::vector<std::tuple<ModuleId, uint32_t, NameId>> found;
    for (const Reference &reference : model.references)
      if (has_flag(wanted_name, reference.semantic_name.index()) &&
          imports_watcher(reference.module))
        found.emplace_back(reference.module, reference.span.start, reference.semantic_name);
    std::sort(found.begin(), found.end());
    for (auto [module, at, name] : found) {
      reads.emplace_back(module, at);
      read_names.push_back(name);
    }
  }
  // A candidate is a helper when it reads a watched name of its module, or the name of a helper
  // of its module. Each candidate's reads are looked at once: the other names it reads become
  // edges from that name to it, followed from every helper found, so the closure costs the reads
  // and not the reads times the length of the longest chain of helpers.
  std::vector<uint8_t> helper(candidates.size(), 0);
  std::vector<uint32_t> found_helpers;
  std::vector<std::tuple<ModuleId, NameId, uint32_t>> readers; // (module, name read, candidate)
  for (size_t at = 0; at < candidates.size(); ++at) {
    const Definition &definition = *candidates[at];
    auto first = std::lower_bound(reads.begin(), reads.end(),
                                  std::pair(definition.module, definition.range.start));
    auto last = std::lower_bound(reads.begin(), reads.end(),
                                 std::pair(definition.module, definition.range.end));
    for (auto read = first; read != last; ++read) {
      NameId name = read_names[size_t(read - reads.begin())];
      if (std::binary_search(watch_names.begin(), watch_names.end(),
                             std::pair(definition.module, name))) {
        helper[at] = 1;
        found_helpers.push_back(uint32_t(at));
        break;
      }
      readers.emplace_back(definition.module, name, uint32_t(at));
    }
  }
  std::sort(readers.begin(), readers.end());
  while (!found_helpers.empty()) {
    const Definition &found = *candidates[found_helpers.back()];
    found_helpers.pop_back();
    auto first = std::lower_bound(readers.begin(), readers.end(),
                                  std::tuple(found.module, found.name, uint32_t(0)));
    for (auto reader = first; reader != readers.end() && std::get<0>(*reader) == found.module &&
                              std::get<1>(*reader) == found.name;
         ++reader) {
      uint32_t at = std::get<2>(*reader);
      if (!helper[at]) {
        helper[at] = 1;
        found_helpers.push_back(at);
      }
    }
  }
  WantedNames helper_names;
  for (size_t at = 0; at < candidates.size(); ++at)
    if (helper[at])
      helper_names.insert(model.name(candidates[at]->name));
  // The bindings of those modules' functions and classes, where they are defined and where
  // from-imports bind them, and the bindings of the modules themselves; with their names.
  BindingFlags members;
  BindingFlags modules;
  WantedNames member_names;
  WantedNames module_names;
  // Reads resolve to bindings of their own module, so only the modules that hold one of those
  // bindings are searched for reads of them, not every reference and attribute of the project.
  std::vector<uint8_t> binds_member; // by module id
  std::vector<uint8_t> binds_module;
  auto add = [&](BindingFlags &flags, WantedNames &names, BindingId id) {
    if (const Binding *binding = index.binding(id)) {
      flags.insert(id);
      const Symbol &symbol = model.symbol_of(*binding);
      names.insert(model.name(symbol.name));
      set_flag(&flags == &members ? binds_member : binds_module, symbol.module.index());
    }
  };
  auto holds = [](const std::vector<uint8_t> &holders, ModuleId module) {
    return has_flag(holders, module.index());
  };
  for (size_t at = 0; at < candidates.size(); ++at)
    if (helper[at])
      add(members, member_names, candidates[at]->binding);
  WantedNames watcher_segments; // the last part of each watching module's name
  for (size_t at = 0; at < importer.size(); ++at)
    if (importer[at] != 0)
      if (const LoadedModule *watcher = index.loaded_module(ModuleId(static_cast<uint32_t>(at))))
        watcher_segments.insert(watcher->name.substr(watcher->name.rfind('.') + 1));
  for (const ImportFact &fact : facts.import_facts) {
    if (imports_watcher(fact.importer))
      continue;
    if (fact.kind == ImportFactKind::Import) {
      // `import a.b` binds `a`, which is the module itself only without dots.
      if ((fact.has_alias || fact.module_name.find('.') == std::string_view::npos) &&
          imports_watcher(index.loaded_module_named(fact.module_name)))
        add(modules, module_names, fact.binding);
      continue;
    }
    // Only a member that names a helper or a watching module can bind one: the others are
    // passed over before their source's name is made.
    if (!helper_names.contains(fact.member) && !watcher_segments.contains(fact.member))
      continue;
    const LoadedModule *loaded = index.loaded_module(fact.importer);
    std::optional<std::string> source =
        loaded ? from_import_source(*loaded, fact.level, fact.module) : std::nullopt;
    if (!source)
      continue;
    if (imports_watcher(index.loaded_module_named(*source + "." + std::string(fact.member))))
      add(modules, module_names, fact.binding);
    else if (imports_watcher(index.loaded_module_named(*source)) &&
             helper_names.contains(fact.member))
      add(members, member_names, fact.binding);
  }
  auto reads_one = [&](const Reference &reference, const BindingFlags &flags) {
    std::span<const BindingId> read = index.reference_binding_span(reference);
    return std::any_of(read.begin(), read.end(), [&](BindingId id) { return flags.contains(id); });
  };
  // The two searches below read every reference and attribute of the project, so they run in
  // slices over the workers; the scopes found are sorted afterwards, so their order is free.
  auto add_reading_scope = [&](const Reference &reference, std::vector<ScopeId> &calling) {
    if (const Scope *scope = index.scope(reference.source_scope); scope && local_scope(scope->kind))
      calling.push_back(reading_scope(index, *scope).id);
  };
  constexpr size_t kReadsPerSlice = 16384;
  std::vector<ScopeId> calling;
  if (!member_names.empty())
    calling = collect_in_slices<ScopeId>(
        model.references.size(), kReadsPerSlice, frame.input.workers,
        [&](size_t begin, size_t end, std::vector<ScopeId> &found) {
          for (size_t at = begin; at < end; ++at) {
            const Reference &reference = model.references.begin()[at];
            if (holds(binds_member, reference.module) && !imports_watcher(reference.module) &&
                member_names.contains(model.name(reference.semantic_name)) &&
                reads_one(reference, members))
              add_reading_scope(reference, found);
          }
        });
  if (!module_names.empty()) {
    std::vector<ScopeId> by_attribute = collect_in_slices<ScopeId>(
        facts.attribute_facts.size(), kReadsPerSlice, frame.input.workers,
        [&](size_t begin, size_t end, std::vector<ScopeId> &found) {
          for (size_t at = begin; at < end; ++at) {
            const AttributeFact &fact = facts.attribute_facts[at];
            if (!holds(binds_module, fact.module) || fact.access != AttributeAccess::Load ||
                !fact.object_name.valid() || imports_watcher(fact.module))
              continue;
            const LoadedModule *module = index.loaded_module(fact.module);
            if (!module || !helper_names.contains(module->parsed.name(fact.attribute_name)) ||
                !module_names.contains(module->parsed.name(fact.object_name)))
              continue;
            const auto *object = fact.attribute->value->as<pysyntax::Name>();
            if (const Reference *reference = index.name_reference(fact.module, *object);
                reference && reads_one(*reference, modules))
              add_reading_scope(*reference, found);
          }
        });
    calling.insert(calling.end(), by_attribute.begin(), by_attribute.end());
  }
  out = in_reading_scopes(index, selected, std::move(calling));
  for (size_t at = 0; at < selected.size(); ++at)
    out[at] = out[at] || imports_watcher(model.symbol_of(*index.binding(selected[at])).module);
  return out;
}

// Per selected binding, whether it is an assignment whose name starts at one of the target
// starts the selection's walk found for its module; only one over an earlier binding of the
// name, if `replacing`.
std::vector<uint8_t> assigned_at_target_starts(const ClassificationFrame &frame,
                                               const std::vector<BindingId> &selected,
                                               const std::vector<std::vector<uint32_t>> &targets,
                                               bool replacing) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  std::vector<uint8_t> out(selected.size(), 0);
  for (size_t at = 0; at < selected.size(); ++at) {
    const Binding &binding = *index.binding(selected[at]);
    if (binding.kind != BindingKind::Assignment || (replacing && !binding.replaces))
      continue;
    // Every selected binding stands in a loaded module, and the walk went through all of them.
    ModuleId module = model.symbol_of(binding).module;
    if (module.index() >= targets.size())
      continue;
    const std::vector<uint32_t> &starts = targets[module.index()];
    out[at] = std::binary_search(starts.begin(), starts.end(), binding.name_range.start);
  }
  return out;
}

// What the steps before the assembly found about one selected binding.
struct LocalReadsByName {
  bool named_in_string = false;
  bool named_around_function = false;
  bool releases_value = false;
  bool keeps_value_alive = false;
  bool holds_with_target = false;
  bool code_executed_in_function = false;
  bool module_reads_frame_locals = false;
  bool named_by_frame_locals_reader = false;
  bool read_by_callee = false;
  bool imports_frame_locals_reader = false;
  bool suggested_by_name_error = false;
};

Finding unused_local_finding(const ClassificationFrame &frame, BindingId id,
                             LocalReadsByName found) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  const Binding &binding = *index.binding(id);
  const Symbol &bound = model.symbol_of(binding);
  const Scope &scope = *index.scope(bound.scope);
  const LoadedModule &module = *index.loaded_module(bound.module);
  std::string_view semantic_name = model.name(bound.name);
  const Definition *owner =
      scope.owner_definition ? index.definition(*scope.owner_definition) : nullptr;
  SourcePosition position = prepared_source_position(frame, module, binding.name_range.start);
  BindingSubject subject{
      .binding_id = binding.id,
      .binding_kind = binding.kind,
      .scope_kind = scope.kind,
      .name = std::string(*spelled_name(module.source.text(), binding.name_range)),
      .semantic_name = std::string(semantic_name),
      .module = module.name,
      .owner_definition = owner ? OptionalSharedText(owner->qualified_name) : OptionalSharedText(),
      .file = module.display_path,
      .range = binding.range,
      .name_range = binding.name_range,
      .line = position.line,
      .column = position.column,
      .replaces = binding.replaces,
  };

  FindingInProgress finding(
      "local binding has no may-execute reads under Tarvex's flow model",
      found.code_executed_in_function
          ? collect_local_scope_uncertainties(index, frame.input.evaluation.uncertainty_sets(),
                                              bound.module)
          : std::vector<Uncertainty>{},
      {{BlockerKind::RemovalRisk,
        "assignment right-hand side may still have effects; Tarvex reports binding unusedness"}});
  if (semantic_name.starts_with('_'))
    finding.cap(BlockerKind::PublicSurfacePolicy,
                "leading-underscore local bindings are Review until suppression controls exist");
  if (found.named_in_string)
    finding.cap(kNamedInString);
  if (found.named_around_function)
    finding.cap(kNamedAroundFunction);
  if (found.releases_value)
    finding.cap(kReleasesValue);
  if (found.keeps_value_alive)
    finding.cap(kKeepsValueAlive);
  if (found.holds_with_target)
    finding.cap(kHoldsWithTarget);
  if (noqa_exempts(module.source.text(), binding.range,
                   {"F841", rule_code(Rule::UnusedLocalBinding)}))
    finding.cap(kNoqa);
  if (found.module_reads_frame_locals)
    finding.cap(kReadsFrameLocals);
  if (found.named_by_frame_locals_reader)
    finding.cap(kNamedByFrameLocalsReader);
  if (found.read_by_callee)
    finding.cap(kReadByCallee);
  if (found.imports_frame_locals_reader)
    finding.cap(kImportsFrameLocalsReader);
  if (found.suggested_by_name_error)
    finding.cap(kSuggestedByNameError);
  auto scope_doubt = [&](std::string detail) {
    finding.add_uncertainty(Uncertainty{
        .kind = UncertaintyKind::UnsupportedNamespace,
        .affected_region = scope_affected_region(index, scope),
        .effects = {UncertaintyEffect::MayIntroduceReference},
        .detail = std::move(detail),
    });
  };
  if (reads_may_be_hidden(frame.read_sets, bound.scope, bound.name))
    scope_doubt("ambiguous or unsupported flow in the local scope may hide a read");
  const ContextFlowStatusEntry *status = model.context_flow_statuses.find(scope.context());
  if (status && !status->status.is_complete())
    scope_doubt("containing flow context is unsupported");
  if (scope.range.start > binding.range.start || binding.range.end > scope.range.end)
    scope_doubt("binding is affected by global/nonlocal scope redirection");

  return std::move(finding).finish(
      {
          .subject = std::move(subject),
          .rule = Rule::UnusedLocalBinding,
          .finding_type = FindingType::UnusedLocalBinding,
          .exposure = Exposure::Local,
          .removal_risk = {RemovalRiskKind::Unknown, {}},
          .explanation = {"no may-execute reference reached this local binding",
                          "removal risk is separate from binding unusedness"},
      },
      finding_run(frame));
}

} // namespace

void add_unused_local_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  const ModelIndex &index = frame.input.index;
  TargetStarts target_starts;
  std::vector<BindingId> selected = select_local_bindings(frame, target_starts);
  std::vector<ModuleId> modules;
  for (BindingId id : selected)
    if (modules.empty() || modules.back() != index.model().symbol_of(*index.binding(id)).module)
      modules.push_back(index.model().symbol_of(*index.binding(id)).module);
  prepare_newline_offsets(frame, modules);
  std::vector<uint8_t> named_in_string = named_in_function_strings(frame, selected);
  // `name = None` over a value the name held.
  std::vector<uint8_t> releases_value =
      assigned_at_target_starts(frame, selected, target_starts.none, true);
  std::vector<uint8_t> holds_with_target =
      assigned_at_target_starts(frame, selected, target_starts.holding, false);
  std::vector<uint8_t> keeps_alive = watches_object_lifetimes(frame, selected);
  std::vector<uint8_t> executes_code = executes_code_in_function(frame, selected);
  FrameLocalsReads frame_reads = frame_locals_reads(frame);
  std::vector<uint8_t> read_by_callee = in_reading_scopes(index, selected, frame_reads.callers);
  auto module_flag = [](const std::vector<uint8_t> &flags, ModuleId module) {
    return has_flag(flags, module.index());
  };
  std::vector<uint8_t> suggested = reads_undefined_name_in_function(frame, selected);
  // Each finding is assembled on its own into its slot, so they come out in binding order.
  size_t first = out.size();
  // With room for the few findings of the sections after this one, so that the table of all
  // findings, large by now, is not moved again for them.
  size_t size = first + selected.size();
  if (out.capacity() < size)
    out.reserve(size + size / 16);
  out.resize(size);
  for_each_slice_in_parallel(
      selected.size(), kFindingsPerSlice, frame.input.workers,
      [&](size_t, size_t begin, size_t end) {
        for (size_t at = begin; at < end; ++at) {
          ModuleId module = index.model().symbol_of(*index.binding(selected[at])).module;
          out[first + at] = unused_local_finding(
              frame, selected[at],
              {.named_in_string = named_in_string[at] == kMentionedInFunction,
               .named_around_function = named_in_string[at] == kMentionedAround,
               .releases_value = releases_value[at] != 0,
               .keeps_value_alive = keeps_alive[at] != 0,
               .holds_with_target = holds_with_target[at] != 0,
               .code_executed_in_function = executes_code[at] != 0,
               .module_reads_frame_locals = module_flag(frame_reads.reads_own_or_handed, module),
               .named_by_frame_locals_reader = frame_reads.named.contains(spelled_name(
                   index.loaded_module(module)->source.text(),
                   index.binding(selected[at])->name_range).value_or("")),
               .read_by_callee = read_by_callee[at] != 0,
               .imports_frame_locals_reader =
                   module_flag(frame_reads.imports_handed_reader, module),
               .suggested_by_name_error = suggested[at] != 0});
        }
      });
}

} // namespace tarvex
