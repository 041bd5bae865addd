// Unreachable statements: what follows a return, raise, break or continue in its block. Found
// from the statements alone, block by block; the flow results only say whether a finding is
// sure.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "python_syntax/walk.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/finding_in_progress.h"
#include "tarvex_python/findings/statement_blocks.h"
#include "tarvex_python/inventory/type_checking_test.h"
#include "tarvex_python/modules/module_facts.h"

namespace tarvex {

namespace {

using namespace pysyntax;

// The checks of the rule beyond its steps. The skip keeps code whose removal changes what the
// function is:
// The range holds the only `yield` of its function: without it the generator becomes a plain
// function.
constexpr RuleCheck kGeneratorMarker = skip_check(Rule::UnreachableCode, "generator-marker");
// The caps mark code that changes how names resolve although it never runs:
// A nested scope in the range reads a local of the enclosing function, which makes that local
// a closure cell (`def force_x_to_be_a_cell(): return x`).
constexpr RuleCheck kClosureCell = cap_check(
    Rule::UnreachableCode, "closure-cell",
    "unreachable range holds a nested scope that reads a local of its function, which makes "
    "that local a closure cell");
// A `global` or `nonlocal` statement holds for the whole function wherever it stands.
constexpr RuleCheck kScopeDeclaration =
    cap_check(Rule::UnreachableCode, "scope-declaration",
              "unreachable range holds a global or nonlocal statement, which applies to the "
              "whole function");
// A binding makes its name local to the whole function: `print(x); return; x = 1` raises
// UnboundLocalError, and fails differently without the binding.
constexpr RuleCheck kBindsReadName = cap_check(
    Rule::UnreachableCode, "binds-read-name",
    "unreachable range binds a name its function reads elsewhere, which makes that name local "
    "to the whole function");

bool is_terminal(const Stmt &statement) {
  return statement.is<Return>() || statement.is<Raise>() || statement.is<Break>() ||
         statement.is<Continue>();
}

// Pushes, for a scope-opening expression or statement, the parts of it that run in the
// enclosing scope (decorators, defaults, bases, a comprehension's first iterable); its body is
// another function's code.
void push_enclosing_parts(const Node &node, std::vector<const Node *> &stack) {
  auto push = [&](const Node *part) {
    if (part)
      stack.push_back(part);
  };
  auto push_arguments = [&](const Arguments *arguments) {
    if (!arguments)
      return;
    for (Span<Arg> group : {arguments->posonlyargs(), arguments->args(), arguments->kwonlyargs()})
      for (const Arg &arg : group) {
        push(arg.annotation);
        push(arg.default_value);
      }
    for (const Arg *arg : {arguments->vararg(), arguments->kwarg()})
      if (arg)
        push(arg->annotation);
  };
  auto push_first_iterable = [&](Span<Comprehension> generators) {
    if (!generators.empty())
      push(generators[0].iter);
  };
  if (const auto *function = node.as<FunctionDef>()) {
    for (const Expr *decorator : function->decorator_list)
      push(decorator);
    push_arguments(function->args);
    push(function->returns);
  } else if (const auto *class_def = node.as<ClassDef>()) {
    for (const Expr *decorator : class_def->decorator_list)
      push(decorator);
    for (const Expr *base : class_def->bases)
      push(base);
    for (const Keyword &keyword : class_def->keywords)
      push(keyword.value);
  } else if (const auto *lambda = node.as<Lambda>()) {
    push_arguments(lambda->args);
  } else if (const auto *list = node.as<ListComp>()) {
    push_first_iterable(list->generators);
  } else if (const auto *set = node.as<SetComp>()) {
    push_first_iterable(set->generators);
  } else if (const auto *dict = node.as<DictComp>()) {
    push_first_iterable(dict->generators);
  } else if (const auto *generator = node.as<GeneratorExp>()) {
    push_first_iterable(generator->generators);
  }
}

bool opens_scope(const Node &node) {
  return node.is<FunctionDef>() || node.is<ClassDef>() || node.is<Lambda>() ||
         node.is<ListComp>() || node.is<SetComp>() || node.is<DictComp>() ||
         node.is<GeneratorExp>();
}

// Calls `take(node)` for every node of the statements that is code of their own scope: outside
// every function, class, lambda and comprehension nested in them, whose enclosing parts
// (decorators, defaults, bases, a comprehension's first iterable) are still visited. `take`
// returns true to stop.
template <class F> bool any_own_scope_node(std::span<const Stmt *const> statements, F &&take) {
  std::vector<const Node *> stack(statements.rbegin(), statements.rend());
  while (!stack.empty()) {
    const Node *node = stack.back();
    stack.pop_back();
    if (take(*node))
      return true;
    if (opens_scope(*node)) {
      push_enclosing_parts(*node, stack);
      continue;
    }
    for_each_child(node, [&](const Node *child) { stack.push_back(child); });
  }
  return false;
}

bool is_generator_marker(const Node &node) { return node.is<Yield>() || node.is<YieldFrom>(); }

// Whether the statements hold a `yield` or `yield from` of the code they belong to.
bool holds_generator_marker(std::span<const Stmt *const> statements) {
  return any_own_scope_node(statements, is_generator_marker);
}

// Whether the statements hold a `global` or `nonlocal` statement of their own scope.
bool holds_scope_declaration(std::span<const Stmt *const> statements) {
  return any_own_scope_node(
      statements, [](const Node &node) { return node.is<Global>() || node.is<Nonlocal>(); });
}

// Clears the generator marker of the ranges of functions that yield outside every unreachable
// range as well: there the function stays a generator without them.
void keep_markers_that_make_generators(
    std::vector<UnreachableRange> &ranges,
    const std::vector<std::pair<const FunctionDef *, size_t>> &marked) {
  std::vector<std::pair<const FunctionDef *, size_t>> by_function = marked;
  std::sort(by_function.begin(), by_function.end());
  for (size_t first = 0; first < by_function.size();) {
    const FunctionDef *function = by_function[first].first;
    size_t last = first;
    while (last < by_function.size() && by_function[last].first == function)
      ++last;
    ContextId context = ranges[by_function[first].second].context;
    auto unreachable = [&](uint32_t at) {
      return std::any_of(ranges.begin(), ranges.end(), [&](const UnreachableRange &range) {
        return range.context == context && range.start <= at && at < range.end;
      });
    };
    bool yields_elsewhere = any_own_scope_node(
        std::span<const Stmt *const>(function->body.begin(), function->body.end()),
        [&](const Node &node) {
          return is_generator_marker(node) && !unreachable(node.range.start);
        });
    if (yields_elsewhere)
      for (size_t at = first; at < last; ++at)
        ranges[by_function[at].second].holds_generator_marker = false;
    first = last;
  }
}

} // namespace

ContextId opened_context(const ModelIndex &index, ModuleId module, const Stmt &statement,
                         ContextId enclosing) {
  // Definitions are made by function and class statements alone: any other statement is not
  // looked up, which the walks over every statement of a module would pay for each one.
  if (!statement.is<FunctionDef>() && !statement.is<ClassDef>())
    return enclosing;
  std::optional<DefinitionId> definition = index.statement_definition(module, statement);
  const Definition *record = definition ? index.definition(*definition) : nullptr;
  return record ? record->context() : enclosing;
}

std::vector<UnreachableRange> unreachable_statements_of(const ModelIndex &index,
                                                        const LoadedModule &module) {
  std::vector<UnreachableRange> ranges;
  ModuleId module_id{module.module_id};
  std::optional<ContextId> module_context = index.module_context(module_id);
  if (!module_context)
    return ranges;

  // One frame per block being walked; a block's nested blocks are walked before the statement
  // after it, so ranges come out in source order without recursion.
  struct Block {
    StmtList statements;
    size_t next;
    ContextId context;
    const FunctionDef *function; // whose body the block's code is, when it is a function's
  };
  std::vector<Block> stack{{module.parsed.statements(), 0, *module_context, nullptr}};
  std::vector<Block> nested;
  // The ranges that hold a generator marker, with their function.
  std::vector<std::pair<const FunctionDef *, size_t>> marked;
  while (!stack.empty()) {
    Block &block = stack.back();
    if (block.next >= block.statements.size()) {
      stack.pop_back();
      continue;
    }
    size_t i = block.next++;
    if (i >= 1 && is_terminal(*block.statements[i - 1])) {
      std::span<const Stmt *const> rest(block.statements.begin() + i, block.statements.end());
      bool in_function = block.function != nullptr;
      ranges.push_back(UnreachableRange{
          .start = rest.front()->range.start,
          .end = rest.back()->range.end,
          .statement_count = rest.size(),
          .module = module_id,
          .context = block.context,
          .holds_generator_marker = in_function && holds_generator_marker(rest),
          .holds_scope_declaration = in_function && holds_scope_declaration(rest),
      });
      if (ranges.back().holds_generator_marker)
        marked.emplace_back(block.function, ranges.size() - 1);
      stack.pop_back();
      continue;
    }
    const Stmt &statement = *block.statements[i];
    ContextId context = opened_context(index, module_id, statement, block.context);
    const FunctionDef *function = statement.is<ClassDef>() ? nullptr : block.function;
    if (const auto *opened = statement.as<FunctionDef>())
      function = opened;
    nested.clear();
    for_each_nested_block(statement, [&](StmtList body, const Expr *if_test) {
      // Code under `if TYPE_CHECKING:` never runs, so what it holds is not judged.
      if (if_test && spells_type_checking_test(module.parsed, if_test))
        return;
      if (!body.empty())
        nested.push_back(Block{body, 0, context, function});
    });
    // `block` may dangle once the stack grows; it is not used below.
    stack.insert(stack.end(), nested.rbegin(), nested.rend());
  }
  keep_markers_that_make_generators(ranges, marked);
  return ranges;
}

void collect_unreachable_statements(ClassificationFrame &frame, const LoadedModule &module) {
  std::vector<UnreachableRange> ranges = unreachable_statements_of(frame.input.index, module);
  frame.unreachable_ranges.insert(frame.unreachable_ranges.end(), ranges.begin(), ranges.end());
}

bool lies_in_unreachable_range(const ClassificationFrame &frame, ModuleId module,
                               SourceRange range) {
  return lies_in_unreachable_range(frame.unreachable_ranges, module, range);
}

bool lies_in_unreachable_range(const std::vector<UnreachableRange> &ranges, ModuleId module,
                               SourceRange range) {
  // The walk finds the ranges module by module in loaded (= id) order and, within a module, in
  // source order; they never overlap, so the last one starting at or before the range is the
  // only one that can hold it.
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), std::pair(module, range.start),
                       [](const std::pair<ModuleId, uint32_t> &key, const UnreachableRange &r) {
                         return key < std::pair(r.module, r.start);
                       });
  if (after == ranges.begin())
    return false;
  const UnreachableRange &candidate = *(after - 1);
  return candidate.module == module && range.end <= candidate.end;
}

namespace {

// Bindings or references per slice of the parallel passes below.
constexpr size_t kRecordsPerEffectSlice = 16384;

} // namespace

std::vector<RangeNameEffects> range_name_effects(const ModelIndex &index,
                                                 const std::vector<UnreachableRange> &ranges,
                                                 unsigned workers) {
  // From one pass over the bindings and one over the references of the modules holding ranges
  // in function bodies.
  const SemanticModel &model = index.model();
  std::vector<RangeNameEffects> effects(ranges.size());
  std::vector<uint8_t> modules; // by module id: holds a range in a function body
  for (const UnreachableRange &range : ranges)
    if (const Context *context = index.context(range.context);
        context != nullptr && context->kind == ContextKind::FunctionBody) {
      if (modules.size() <= range.module.index())
        modules.resize(range.module.index() + 1, 0);
      modules[range.module.index()] = 1;
    }
  if (modules.empty())
    return effects;
  auto in_module = [&](ModuleId module) {
    return module.index() < modules.size() && modules[module.index()] != 0;
  };
  // The function-body range holding an offset of the module (ranges are in module and source
  // order and do not overlap).
  auto range_at = [&](ModuleId module, uint32_t at) -> std::optional<size_t> {
    auto after =
        std::upper_bound(ranges.begin(), ranges.end(), std::pair(module, at),
                         [](const std::pair<ModuleId, uint32_t> &key, const UnreachableRange &r) {
                           return key < std::pair(r.module, r.start);
                         });
    if (after == ranges.begin() || (after - 1)->module != module || at >= (after - 1)->end)
      return std::nullopt;
    const Context *context = index.context((after - 1)->context);
    if (context == nullptr || context->kind != ContextKind::FunctionBody)
      return std::nullopt;
    return static_cast<size_t>(after - 1 - ranges.begin());
  };
  // The symbols of the ranges' functions bound inside a range, with that range, unless code
  // that may run binds them too: then the name is local with or without the range. The bindings
  // and then the references are read in slices on the workers, each slice into its own list,
  // and the lists are taken in model order, as one pass over the tables would take them.
  const size_t binding_count = model.bindings.size();
  std::vector<std::vector<std::pair<SymbolId, size_t>>> in_range_slices(
      slice_count(binding_count, kRecordsPerEffectSlice));
  std::vector<uint8_t> bound_elsewhere(model.symbols.size(), 0); // by symbol id
  for_each_slice_in_parallel(
      binding_count, kRecordsPerEffectSlice, workers, [&](size_t slice, size_t begin, size_t end) {
        auto bindings = model.bindings.begin();
        for (size_t at = begin; at < end; ++at) {
          const Binding &binding = bindings[at];
          const Symbol &symbol = model.symbol_of(binding);
          if (!in_module(symbol.module))
            continue;
          if (auto in = range_at(symbol.module, binding.range.start);
              in && ranges[*in].context.value == symbol.scope.value)
            in_range_slices[slice].emplace_back(binding.symbol, *in);
          else if (!lies_in_unreachable_range(ranges, symbol.module, binding.range) &&
                   binding.symbol.index() < bound_elsewhere.size())
            // Every slice stores the same 1, and only once it finds none there.
            if (std::atomic_ref<uint8_t> flag(bound_elsewhere[binding.symbol.index()]);
                flag.load(std::memory_order_relaxed) == 0)
              flag.store(1, std::memory_order_relaxed);
        }
      });
  std::map<SymbolId, size_t> bound_in_range;
  for (const auto &slice : in_range_slices)
    for (const auto &[symbol, at] : slice)
      if (symbol.index() >= bound_elsewhere.size() || bound_elsewhere[symbol.index()] == 0)
        bound_in_range.emplace(symbol, at);
  auto enclosing_local = [&](SymbolId id, size_t range) {
    const Symbol &symbol = model.symbols[id];
    const Scope *scope = index.scope(symbol.scope);
    // A scope that lies in the range goes with it.
    return scope != nullptr &&
           (scope->kind == ScopeKind::Function || scope->kind == ScopeKind::Lambda) &&
           !(ranges[range].start <= scope->range.start && scope->range.end <= ranges[range].end);
  };
  // Per slice of the references, the ranges whose names they read from outside and the ranges
  // they capture a local in; the flags are only ever set, so the order they are set in is free.
  struct EffectSlice {
    std::vector<size_t> binds_read_name;
    std::vector<size_t> closure_cell;
  };
  const size_t reference_count = model.references.size();
  std::vector<EffectSlice> effect_slices(slice_count(reference_count, kRecordsPerEffectSlice));
  for_each_slice_in_parallel(
      reference_count, kRecordsPerEffectSlice, workers,
      [&](size_t slice, size_t begin, size_t end) {
        auto references = model.references.begin();
        EffectSlice &out = effect_slices[slice];
        for (size_t at = begin; at < end; ++at) {
          const Reference &reference = references[at];
          if (!in_module(reference.module))
            continue;
          std::span<const SymbolId> targets;
          SymbolId resolved;
          if (reference.lexical_target.kind() == ResolutionKind::Resolved) {
            resolved = reference.lexical_target.symbol();
            targets = std::span(&resolved, 1);
          } else if (reference.lexical_target.kind() == ResolutionKind::Ambiguous) {
            targets = reference.lexical_target.symbols();
          }
          std::optional<size_t> inside = range_at(reference.module, reference.span.start);
          for (SymbolId target : targets) {
            auto bound = bound_in_range.find(target);
            bool bound_only_in_range = bound != bound_in_range.end();
            if (bound_only_in_range && inside != bound->second)
              out.binds_read_name.push_back(bound->second);
            // A local bound only in the range goes with the scope that reads it.
            if (inside && reference.source_scope.value != ranges[*inside].context.value &&
                enclosing_local(target, *inside) &&
                !(bound_only_in_range && bound->second == *inside))
              out.closure_cell.push_back(*inside);
          }
        }
      });
  for (const EffectSlice &slice : effect_slices) {
    for (size_t at : slice.binds_read_name)
      effects[at].binds_read_name = true;
    for (size_t at : slice.closure_cell)
      effects[at].closure_cell = true;
  }
  return effects;
}

void add_unreachable_code_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  const ModelIndex &index = frame.input.index;
  if (!frame.unreachable_name_effects)
    frame.unreachable_name_effects =
        range_name_effects(index, frame.unreachable_ranges, frame.input.workers);
  const std::vector<RangeNameEffects> &name_effects = *frame.unreachable_name_effects;
  for (size_t at = 0; at < frame.unreachable_ranges.size(); ++at) {
    const UnreachableRange &range = frame.unreachable_ranges[at];
    const LoadedModule *module = index.loaded_module(range.module);
    const Context *context = index.context(range.context);
    if (!module || !context)
      continue;
    if (range.holds_generator_marker) {
      frame.skipped_candidates.record(kGeneratorMarker, range.module, {range.start, range.end});
      continue;
    }
    const Definition *owner =
        context->owner_definition ? index.definition(*context->owner_definition) : nullptr;
    SourcePosition start = module_source_position(frame, *module, range.start);
    SourcePosition end = module_source_position(frame, *module, range.end);
    StatementRangeSubject subject{
        .module = module_display_name(index, range.module),
        .file = module->display_path,
        .range = {range.start, range.end},
        .start_line = start.line,
        .start_column = start.column,
        .end_line = end.line,
        .end_column = end.column,
        .statement_count = static_cast<uint32_t>(range.statement_count), // a source under 4 GiB
        .context_kind = context->kind,
        .owner_definition =
            owner ? OptionalSharedText(owner->qualified_name) : OptionalSharedText(),
    };

    FindingInProgress finding("statement range is unreachable under Tarvex's flow model");
    const ContextFlowStatusEntry *status = index.model().context_flow_statuses.find(range.context);
    if (status && !status->status.is_complete())
      finding.add_uncertainty(Uncertainty{
          .kind = UncertaintyKind::UnsupportedNamespace,
          .affected_region = owner ? AffectedRegion{AffectedRegionKind::Definition,
                                                    std::string(owner->qualified_name)}
                                   : AffectedRegion{AffectedRegionKind::ModuleNamespace,
                                                    module_display_name(index, range.module)},
          .effects = {UncertaintyEffect::MayIntroduceReference},
          .detail = "containing flow context is unsupported",
      });
    if (name_effects[at].closure_cell)
      finding.cap(kClosureCell);
    if (range.holds_scope_declaration)
      finding.cap(kScopeDeclaration);
    if (name_effects[at].binds_read_name)
      finding.cap(kBindsReadName);

    out.push_back(std::move(finding).finish(
        {
            .subject = std::move(subject),
            .rule = Rule::UnreachableCode,
            .finding_type = FindingType::UnreachableStatement,
            .exposure = Exposure::Statement,
            .removal_risk = {RemovalRiskKind::NoKnownDefinitionEffects, {}},
            .explanation = {"a preceding terminal statement prevents this range from executing",
                            "adjacent unreachable statements in the same block were collapsed"},
        },
        finding_run(frame)));
  }
}

} // namespace tarvex
