// Unreachable statements: what follows a return, raise, break or continue in its block. Found
// from the statements alone, block by block; the flow results only say whether a finding is
// sure.
#include <algorithm>
#include <utility>
#include <vector>

#include "python_syntax/walk.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/statement_blocks.h"
#include "tarvex_python/modules/module_facts.h"

namespace tarvex {

namespace {

using namespace pysyntax;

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

// Whether the statements hold a `yield` or `yield from` of the code they belong to, that is,
// outside every function, class, lambda and comprehension nested in them.
bool holds_generator_marker(std::span<const Stmt *const> statements) {
  std::vector<const Node *> stack(statements.rbegin(), statements.rend());
  while (!stack.empty()) {
    const Node *node = stack.back();
    stack.pop_back();
    if (node->is<Yield>() || node->is<YieldFrom>())
      return true;
    if (opens_scope(*node)) {
      push_enclosing_parts(*node, stack);
      continue;
    }
    for_each_child(node, [&](const Node *child) { stack.push_back(child); });
  }
  return false;
}

} // namespace

ContextId opened_context(const ModelIndex &index, ModuleId module, const Stmt &statement,
                         ContextId enclosing) {
  Identifier name;
  BindingKind kind = BindingKind::FunctionDefinition;
  if (const auto *function = statement.as<FunctionDef>()) {
    name = function->name;
  } else if (const auto *class_def = statement.as<ClassDef>()) {
    name = class_def->name;
    kind = BindingKind::ClassDefinition;
  } else {
    return enclosing;
  }
  std::span<const BindingId> ids = index.binding_sites(module, range_of(name.range), kind);
  if (ids.empty())
    return enclosing;
  std::optional<DefinitionId> definition = index.binding_definition(ids.front());
  if (!definition)
    return enclosing;
  const Definition *record = index.definition(*definition);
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
  };
  std::vector<Block> stack{{module.parsed.statements(), 0, *module_context}};
  std::vector<Block> nested;
  while (!stack.empty()) {
    Block &block = stack.back();
    if (block.next >= block.statements.size()) {
      stack.pop_back();
      continue;
    }
    size_t i = block.next++;
    if (i >= 1 && is_terminal(*block.statements[i - 1])) {
      std::span<const Stmt *const> rest(block.statements.begin() + i, block.statements.end());
      ranges.push_back(UnreachableRange{
          .start = rest.front()->range.start,
          .end = rest.back()->range.end,
          .statement_count = rest.size(),
          .module = module_id,
          .context = block.context,
          .holds_generator_marker = holds_generator_marker(rest),
      });
      stack.pop_back();
      continue;
    }
    const Stmt &statement = *block.statements[i];
    ContextId context = opened_context(index, module_id, statement, block.context);
    nested.clear();
    for_each_nested_block(statement, [&](StmtList body, const Expr *if_test) {
      // Code under `if TYPE_CHECKING:` never runs, so what it holds is not judged.
      if (if_test && is_type_checking_test(module.parsed, if_test))
        return;
      if (!body.empty())
        nested.push_back(Block{body, 0, context});
    });
    // `block` may dangle once the stack grows; it is not used below.
    stack.insert(stack.end(), nested.rbegin(), nested.rend());
  }
  return ranges;
}

void collect_unreachable_statements(ClassificationFrame &frame, const LoadedModule &module) {
  std::vector<UnreachableRange> ranges = unreachable_statements_of(frame.input.index, module);
  frame.unreachable_ranges.insert(frame.unreachable_ranges.end(), ranges.begin(), ranges.end());
}

bool lies_in_unreachable_range(const ClassificationFrame &frame, ModuleId module,
                               SourceRange range) {
  // The walk finds the ranges module by module in loaded (= id) order and, within a module, in
  // source order; they never overlap, so the last one starting at or before the range is the
  // only one that can hold it.
  const std::vector<UnreachableRange> &ranges = frame.unreachable_ranges;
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

void add_unreachable_code_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  const ModelIndex &index = frame.input.index;
  for (const UnreachableRange &range : frame.unreachable_ranges) {
    const LoadedModule *module = index.loaded_module(range.module);
    const Context *context = index.context(range.context);
    if (!module || !context || range.holds_generator_marker)
      continue;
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

    bool capped = false;
    FindingText reason = "statement range is unreachable under Tarvex's flow model";
    std::vector<Blocker> blockers;
    std::vector<Uncertainty> uncertainties;
    const ContextFlowStatusEntry *status = index.model().context_flow_statuses.find(range.context);
    if (status && !status->status.is_complete())
      uncertainties.push_back(Uncertainty{
          .kind = UncertaintyKind::UnsupportedNamespace,
          .affected_region = owner ? AffectedRegion{AffectedRegionKind::Definition,
                                                    std::string(owner->qualified_name)}
                                   : AffectedRegion{AffectedRegionKind::ModuleNamespace,
                                                    module_display_name(index, range.module)},
          .effects = {UncertaintyEffect::MayIntroduceReference},
          .detail = "containing flow context is unsupported",
      });
    apply_confidence_caps(capped, reason, blockers, uncertainties.size(), frame.partial);

    out.push_back(new_subject_finding(SubjectFindingInput{
        .subject = std::move(subject),
        .rule = Rule::UnreachableCode,
        .finding_type = FindingType::UnreachableStatement,
        .confidence = capped ? Confidence::Review : Confidence::High,
        .reason = std::move(reason),
        .blockers = std::move(blockers),
        .uncertainty = std::move(uncertainties),
        .mode = frame.input.mode,
        .exposure = Exposure::Statement,
        .root_coverage = frame.input.reachability.root_coverage,
        .removal_risk = {RemovalRiskKind::NoKnownDefinitionEffects, {}},
        .explanation = {"a preceding terminal statement prevents this range from executing",
                        "adjacent unreachable statements in the same block were collapsed"},
        .skipped_file_count = frame.skipped_file_count,
        .partial = frame.partial,
    }));
  }
}

} // namespace tarvex
