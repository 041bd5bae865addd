// Unused local bindings: values a function stores under a name that nothing reads.
#include "tarvex_python/findings/unused_locals.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/finding_in_progress.h"
#include "tarvex_python/findings/noqa_comments.h"
#include "tarvex_python/findings/rule_checks.h"
#include "tarvex_python/findings/statement_blocks.h"
#include "tarvex_python/findings/string_identifiers.h"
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
// The module reads `f_locals` of some frame (an excepthook printing a traceback's locals, a
// lookup of a caller's name through `sys._getframe`): any local of its functions may be read
// by name through the frame.
constexpr RuleCheck kReadsFrameLocals =
    cap_check(Rule::UnusedLocalBinding, "reads-frame-locals",
              "local binding stands in a module that reads frame locals and may be read by name");
// `name = None` over a value the name held lets that value go: `exc_info = None` in a `finally`
// breaks the traceback-frame cycle, `conn = None` closes a connection now rather than at the
// next collection; so do `good = bad = None` and `a, b = None, None` or `[None] * 2` before a
// `gc.collect()` or a reference count. Removing it changes when objects are finalised, not what
// is read.
constexpr RuleCheck kReleasesValue =
    cap_check(Rule::UnusedLocalBinding, "releases-value",
              "local binding rebinds its name to None and may release the value it held");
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
    std::optional<ExprList> elements = spread ? display_elements(target) : std::nullopt;
    if (!elements)
      continue;
    for (const Expr *element : *elements) {
      if (const auto *starred = element->as<Starred>())
        element = starred->value;
      if (element->is<Name>())
        out.push_back(range_of(element->range).start);
    }
  }
}

// What the rule reads from a module's statements, in one walk over them: the bindings of
// annotated assignments with a value and a plain name target (`x: int = 0`; a bare annotation
// binds nothing that could be unused), the `global` and `nonlocal` declarations, and where the
// names that assignments set to None start (ascending).
void collect_module_statements(ModuleId module, const LoadedModule &loaded, const ModelIndex &index,
                               std::vector<BindingId> &valued_annotations,
                               std::vector<Declaration> &declarations,
                               std::vector<uint32_t> &none_targets) {
  for_each_statement(loaded.parsed.statements(), [&](const Stmt &statement, const Stmt *owner) {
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
// References per slice of the parallel search for undefined names: most are passed over at the
// first test.
constexpr size_t kReferencesPerSlice = 16384;

// Per module id, where the targets of the module's `name = None` statements start (ascending).
using NoneTargets = std::vector<std::vector<uint32_t>>;

// The selection, also handing over the `name = None` targets its walk found on the way.
std::vector<BindingId> select_local_bindings(ClassificationFrame &frame,
                                             NoneTargets &none_targets) {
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
  none_targets.assign(modules.empty() ? 0 : modules.back().first.index() + 1, {});
  for_each_index_in_parallel(modules.size(), frame.input.workers, [&](size_t at) {
    auto [module, loaded] = modules[at];
    collect_module_statements(module, *loaded, index, per_module[at].valued_annotations,
                              per_module[at].declarations, none_targets[module.index()]);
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
  NoneTargets none_targets;
  return select_local_bindings(frame, none_targets);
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

// Per selected binding, whether its function (or a lambda or comprehension within it) reads a
// name through the module namespace and the builtins that neither holds: the module has no
// binding of it, and it is no builtin of the target Python. Such a read raises NameError when it
// runs, and a read never evaluated (a type-only or lazily evaluated annotation) raises nothing
// in the function's frame.
std::vector<uint8_t> reads_undefined_name_in_function(const ClassificationFrame &frame,
                                                      const std::vector<BindingId> &selected) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  PythonVersion target = frame.input.loaded.project.target_python;
  if (selected.empty())
    return {};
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
          if (!scope || !local_scope(scope->kind) ||
              is_predefined_global(model.name(reference.semantic_name), target))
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

// Per module index, whether the module's code reads the `f_locals` of a frame, for the given
// modules (in any order) alone.
std::vector<uint8_t> modules_reading_frame_locals(const ClassificationFrame &frame,
                                                  const std::vector<ModuleId> &modules) {
  const ModelIndex &index = frame.input.index;
  size_t size = 0;
  for (ModuleId module : modules)
    size = std::max<size_t>(size, module.index() + 1);
  std::vector<uint8_t> out(size, 0);
  std::vector<uint8_t> wanted(out.size(), 0);
  for (ModuleId module : modules)
    wanted[module.index()] = 1;
  ModuleId last;
  const LoadedModule *loaded = nullptr;
  for (const AttributeFact &fact : frame.input.evaluation.facts().attribute_facts) {
    if (fact.access != AttributeAccess::Load || fact.module.index() >= wanted.size() ||
        wanted[fact.module.index()] == 0 || out[fact.module.index()] != 0)
      continue;
    if (!loaded || fact.module != last) {
      last = fact.module;
      loaded = index.loaded_module(fact.module);
    }
    if (loaded && loaded->parsed.name(fact.attribute_name) == "f_locals")
      out[fact.module.index()] = 1;
  }
  return out;
}

// Per selected binding, whether it is `name = None` over an earlier binding of the name, read
// from the targets the selection's walk found.
std::vector<uint8_t> releases_held_value(const ClassificationFrame &frame,
                                         const std::vector<BindingId> &selected,
                                         const NoneTargets &none_targets) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  std::vector<uint8_t> out(selected.size(), 0);
  for (size_t at = 0; at < selected.size(); ++at) {
    const Binding &binding = *index.binding(selected[at]);
    if (binding.kind != BindingKind::Assignment || !binding.replaces)
      continue;
    // Every selected binding stands in a loaded module, and the walk went through all of them.
    ModuleId module = model.symbol_of(binding).module;
    if (module.index() >= none_targets.size())
      continue;
    const std::vector<uint32_t> &starts = none_targets[module.index()];
    out[at] = std::binary_search(starts.begin(), starts.end(), binding.name_range.start);
  }
  return out;
}

// What the steps before the assembly found about one selected binding.
struct LocalReadsByName {
  bool named_in_string = false;
  bool named_around_function = false;
  bool releases_value = false;
  bool code_executed_in_function = false;
  bool module_reads_frame_locals = false;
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
  if (noqa_exempts(module.source.text(), binding.range,
                   {"F841", rule_code(Rule::UnusedLocalBinding)}))
    finding.cap(kNoqa);
  if (found.module_reads_frame_locals)
    finding.cap(kReadsFrameLocals);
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
  NoneTargets none_targets;
  std::vector<BindingId> selected = select_local_bindings(frame, none_targets);
  std::vector<ModuleId> modules;
  for (BindingId id : selected)
    if (modules.empty() || modules.back() != index.model().symbol_of(*index.binding(id)).module)
      modules.push_back(index.model().symbol_of(*index.binding(id)).module);
  prepare_newline_offsets(frame, modules);
  std::vector<uint8_t> named_in_string = named_in_function_strings(frame, selected);
  std::vector<uint8_t> releases_value = releases_held_value(frame, selected, none_targets);
  std::vector<uint8_t> executes_code = executes_code_in_function(frame, selected);
  std::vector<uint8_t> reads_frame_locals = modules_reading_frame_locals(frame, modules);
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
               .code_executed_in_function = executes_code[at] != 0,
               .module_reads_frame_locals = reads_frame_locals[module.index()] != 0,
               .suggested_by_name_error = suggested[at] != 0});
        }
      });
}

} // namespace tarvex
