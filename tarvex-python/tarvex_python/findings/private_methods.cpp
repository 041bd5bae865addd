// Unused private methods: underscore methods that no attribute of the project names.
#include "tarvex_python/findings/private_methods.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <span>
#include <unordered_set>

#include "python_syntax/walk.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/attribute_references.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/finding_in_progress.h"
#include "tarvex_python/findings/rule_checks.h"
#include "tarvex_python/findings/string_identifiers.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// The checks of the rule beyond its steps. The skips keep methods that something names in a way
// the receiver and value lookups cannot follow:
// A name that also ends with "_" (`_repr_html_`, `_ipython_display_`) is a hook that frameworks
// call by name.
constexpr RuleCheck kHookName = skip_check(Rule::UnusedPrivateMethod, "hook-name");
// An attribute or a whole string spells the name, as written or mangled: `super()._m()`,
// `self._m()` in a subclass or a nested function, `getattr(self, "_m")`, `other._m()`.
constexpr RuleCheck kSpelledByAttribute =
    skip_check(Rule::UnusedPrivateMethod, "spelled-by-attribute");
// The module dispatches through getattr on a name built from a prefix the method's name begins
// with: `getattr(self, "_on_" + kind)`, `"_visit_%s" % kind`, `"_v{}".format(n)`, f"_on_{event}".
constexpr RuleCheck kDispatchPrefix = skip_check(Rule::UnusedPrivateMethod, "dispatch-prefix");
// A plain name read reaches it: `x = property(_get_x)` in the class body.
constexpr RuleCheck kReadByName = skip_check(Rule::UnusedPrivateMethod, "read-by-name");
// The cap: a string or type comment of the project mentions the name, which may be code that
// calls it (`exec`, templates, generated code).
constexpr RuleCheck kNamedInString =
    cap_check(Rule::UnusedPrivateMethod, "named-in-string",
              "private method name appears in a string literal or type comment, which may be "
              "code that calls it");

// The function statements of one module a method can be found at: those in function bodies,
// class bodies and if/elif/else bodies. A method defined in a loop, `with` or `try` block of its
// class is left out: which definition stands there depends on flow.
class MethodStatements {
public:
  explicit MethodStatements(const LoadedModule &module) {
    add(module.parsed.statements());
    std::sort(statements_.begin(), statements_.end(), std::less<>());
  }

  bool contains(const Stmt *statement) const {
    return std::binary_search(statements_.begin(), statements_.end(), statement, std::less<>());
  }

private:
  // Blocks nest only as deep as the parser allows.
  void add(StmtList statements) {
    for (const Stmt *statement : statements) {
      if (const auto *function = statement->as<FunctionDef>()) {
        statements_.push_back(statement);
        add(function->body);
      } else if (const auto *owner = statement->as<ClassDef>()) {
        add(owner->body);
      } else if (const auto *conditional = statement->as<If>()) {
        add(conditional->body);
        for (const IfClause &clause : conditional->clauses)
          add(clause.body);
      }
    }
  }

  std::vector<const Stmt *> statements_; // by address
};

// The name of a decorator's callee: `a.b(...)` gives b, `name` gives name.
std::optional<std::string_view> decorator_callee_name(const ParsedSource &parsed,
                                                      const Expr *expression) {
  while (expression != nullptr) {
    if (const auto *call = expression->as<Call>())
      expression = call->func;
    else if (const auto *attribute = expression->as<Attribute>())
      return parsed.name(attribute->attr);
    else if (const auto *name = expression->as<Name>())
      return parsed.name(name->id);
    else
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PrivateMethodDecoration> decoration_of(const ParsedSource &parsed,
                                                     const FunctionDef &function) {
  if (function.decorator_list.size() == 0)
    return PrivateMethodDecoration::None;
  if (function.decorator_list.size() > 1)
    return std::nullopt;
  std::optional<std::string_view> callee =
      decorator_callee_name(parsed, function.decorator_list[0]);
  if (callee == "staticmethod")
    return PrivateMethodDecoration::Staticmethod;
  if (callee == "classmethod")
    return PrivateMethodDecoration::Classmethod;
  return std::nullopt;
}

std::optional<std::string_view> first_parameter(const ParsedSource &parsed, const Arguments *args) {
  if (args == nullptr)
    return std::nullopt;
  if (args->posonlyargs().size() > 0)
    return parsed.name(args->posonlyargs()[0].arg);
  if (args->args().size() > 0)
    return parsed.name(args->args()[0].arg);
  if (args->vararg() != nullptr)
    return parsed.name(args->vararg()->arg);
  if (args->kwonlyargs().size() > 0)
    return parsed.name(args->kwonlyargs()[0].arg);
  if (args->kwarg() != nullptr)
    return parsed.name(args->kwarg()->arg);
  return std::nullopt;
}

// Where a statement stands, for the receivers: a method is a function defined directly in a
// class body or in if/elif/else bodies there, reached from the module through function, class
// and if bodies alone. Below a loop, `with`, `try` or `match` no function counts as one.
enum class ReceiverContext : uint8_t { Plain, ClassBody, Hidden };

// Walks a module's statements for the attribute chains that may name a member. A method's
// receiver (its first parameter) is taken as its statement is entered and goes down with the
// walk of its body.
struct ReferenceWalk {
  const ModelIndex &index;
  ModuleId module;
  const ParsedSource &parsed;
  const ClassMembers &class_members;
  const ModuleEvaluation &evaluation;
  std::span<const UnreachableRange> ranges;
  std::set<DefinitionId> &found;
  const WantedNames &member_names;
  // Where the attributes that spell a member name start, ascending: a statement holding none
  // has nothing to look up, and the receivers it would take are read only within it.
  std::span<const uint32_t> spelled_attributes;
  std::vector<const Expr *> work_list; // shared by the expression walks of every statement

  void walk(StmtList statements, std::optional<DefinitionId> owner,
            std::optional<std::string_view> receiver,
            ReceiverContext context = ReceiverContext::Hidden) {
    for (const Stmt *statement : statements)
      walk(*statement, owner, receiver, context);
  }

  void walk(const Stmt &statement, std::optional<DefinitionId> owner,
            std::optional<std::string_view> receiver, ReceiverContext context) {
    auto spelled = std::lower_bound(spelled_attributes.begin(), spelled_attributes.end(),
                                    statement.range.start);
    if (spelled == spelled_attributes.end() || *spelled >= statement.range.end)
      return;
    bool hidden = context == ReceiverContext::Hidden;
    AttributeReferenceScope scope{module,     parsed, owner, receiver,      class_members,
                                  evaluation, ranges, found, &member_names, &work_list};
    auto expression = [&](const Expr *e) {
      if (e != nullptr)
        collect_attribute_references(e, scope);
    };
    switch (statement.kind) {
    case NodeKind::ClassDef: {
      const auto *node = statement.as<ClassDef>();
      walk(node->body, index.statement_definition(module, statement), std::nullopt,
           hidden ? ReceiverContext::Hidden : ReceiverContext::ClassBody);
      break;
    }
    case NodeKind::FunctionDef: {
      const auto *node = statement.as<FunctionDef>();
      std::optional<DefinitionId> id = index.statement_definition(module, statement);
      ReceiverContext inner = hidden ? ReceiverContext::Hidden : ReceiverContext::Plain;
      if (id)
        walk(node->body, owner,
             context == ReceiverContext::ClassBody ? first_parameter(parsed, node->args)
                                                   : std::nullopt,
             inner);
      else
        walk(node->body, std::nullopt, std::nullopt, inner);
      break;
    }
    case NodeKind::Return:
      expression(statement.as<Return>()->value);
      break;
    case NodeKind::Delete:
      for (const Expr *target : statement.as<Delete>()->targets)
        expression(target);
      break;
    case NodeKind::Assign:
      for (const Expr *target : statement.as<Assign>()->targets)
        expression(target);
      expression(statement.as<Assign>()->value);
      break;
    case NodeKind::AugAssign:
      expression(statement.as<AugAssign>()->target);
      expression(statement.as<AugAssign>()->value);
      break;
    case NodeKind::AnnAssign:
      expression(statement.as<AnnAssign>()->target);
      expression(statement.as<AnnAssign>()->annotation);
      expression(statement.as<AnnAssign>()->value);
      break;
    case NodeKind::For:
      expression(statement.as<For>()->target);
      expression(statement.as<For>()->iter);
      walk(statement.as<For>()->body, owner, receiver);
      walk(statement.as<For>()->orelse, owner, receiver);
      break;
    case NodeKind::While:
      expression(statement.as<While>()->test);
      walk(statement.as<While>()->body, owner, receiver);
      walk(statement.as<While>()->orelse, owner, receiver);
      break;
    case NodeKind::If: {
      const auto *node = statement.as<If>();
      expression(node->test);
      for (const IfClause &clause : node->clauses)
        expression(clause.test);
      walk(node->body, owner, receiver, context);
      for (const IfClause &clause : node->clauses)
        walk(clause.body, owner, receiver, context);
      break;
    }
    case NodeKind::With:
      for (const WithItem &item : statement.as<With>()->items) {
        expression(item.context_expr);
        expression(item.optional_vars);
      }
      walk(statement.as<With>()->body, owner, receiver);
      break;
    case NodeKind::Match:
      expression(statement.as<Match>()->subject);
      for (const MatchCase &match_case : statement.as<Match>()->cases)
        expression(match_case.guard);
      for (const MatchCase &match_case : statement.as<Match>()->cases)
        walk(match_case.body, owner, receiver);
      break;
    case NodeKind::Raise:
      expression(statement.as<Raise>()->exc);
      expression(statement.as<Raise>()->cause);
      break;
    case NodeKind::Try: {
      const auto *node = statement.as<Try>();
      for (const ExceptHandler &handler : node->handlers)
        expression(handler.type);
      walk(node->body, owner, receiver);
      for (const ExceptHandler &handler : node->handlers)
        walk(handler.body, owner, receiver);
      walk(node->orelse, owner, receiver);
      walk(node->finalbody, owner, receiver);
      break;
    }
    case NodeKind::Assert:
      expression(statement.as<Assert>()->test);
      expression(statement.as<Assert>()->msg);
      break;
    case NodeKind::Expr:
      expression(statement.as<ExprStmt>()->value);
      break;
    default:
      break;
    }
  }
};

// The walk over every node of a module: the attributes and whole strings that spell a wanted
// name, the wanted names mentioned in its strings and type comments, and, when the module
// dispatches through getattr, the underscore prefixes of names built from text.
class SpelledNameWalk {
public:
  SpelledNameWalk(const LoadedModule &module, const WantedNames &wanted, bool dispatches,
                  std::vector<std::string_view> &spelled, std::vector<StringMention> &in_strings,
                  std::vector<std::string_view> &prefixes)
      : module_(module), wanted_(wanted), dispatches_(dispatches), spelled_(spelled),
        strings_(wanted, in_strings), prefixes_(prefixes) {}

  // Walks one top-level statement; returns where the attributes in it that spell a wanted name
  // start, ascending. What the walk gathers is only ever looked up, never listed, so the nodes
  // may come in any order; a statement carries no name or string itself.
  std::span<const uint32_t> walk(const Stmt *statement) {
    spelled_attributes_.clear();
    pysyntax::walk_below_unordered(statement, stack_, [&](const Node *node) {
      visit(node);
      return true;
    });
    std::sort(spelled_attributes_.begin(), spelled_attributes_.end());
    return spelled_attributes_;
  }

  void scan_type_comments() { strings_.scan_type_comments(module_.source.text()); }

private:
  void add_prefix(std::string_view prefix) {
    if (!prefix.empty() && prefix.front() == '_')
      prefixes_.push_back(prefix);
  }

  // The nodes that carry a name or string: attributes, string constants, f-strings and
  // t-strings, and the operations that build a name from text.
  void visit(const Node *node) {
    switch (node->kind) {
    case NodeKind::Attribute: {
      std::string_view text = module_.parsed.name(node->as<Attribute>()->attr);
      if (wanted_.contains(text)) {
        spelled_.push_back(text);
        spelled_attributes_.push_back(node->range.start);
      }
      break;
    }
    case NodeKind::Constant: {
      strings_.visit(*node);
      const auto *constant = node->as<Constant>();
      if (constant->value_kind == ConstantKind::Str && wanted_.contains(constant->value))
        spelled_.push_back(constant->value);
      break;
    }
    case NodeKind::JoinedStr: {
      strings_.visit(*node);
      const auto *joined = node->as<JoinedStr>();
      if (dispatches_ && joined->parts.size() > 0) {
        const StringPart &first = joined->parts[0];
        if (!first.is_f())
          add_prefix(first.value);
        else if (first.elements.size() > 0 && !first.elements[0].is_interpolation)
          add_prefix(first.elements[0].value);
      }
      break;
    }
    case NodeKind::TemplateStr:
      strings_.visit(*node);
      break;
    case NodeKind::BinOp: {
      const auto *operation = node->as<BinOp>();
      if (!dispatches_ || (operation->op != BinOperator::Add && operation->op != BinOperator::Mod))
        break;
      if (const auto *head = operation->left->as<Constant>();
          head != nullptr && head->value_kind == ConstantKind::Str)
        add_prefix(operation->op == BinOperator::Add
                       ? head->value.view()
                       : head->value.view().substr(0, head->value.view().find('%')));
      break;
    }
    case NodeKind::Call: {
      if (!dispatches_)
        break;
      // "_process_{}".format(kind)
      const auto *method = node->as<Call>()->func->as<Attribute>();
      const auto *head = method != nullptr ? method->value->as<Constant>() : nullptr;
      if (head != nullptr && head->value_kind == ConstantKind::Str &&
          module_.parsed.name(method->attr) == "format")
        add_prefix(head->value.view().substr(0, head->value.view().find('{')));
      break;
    }
    default:
      break;
    }
  }

  const LoadedModule &module_;
  const WantedNames &wanted_;
  bool dispatches_;
  std::vector<std::string_view> &spelled_;
  StringMentionScan strings_;
  std::vector<std::string_view> &prefixes_;
  std::vector<const Node *> stack_; // shared by the module's statements
  std::vector<uint32_t> spelled_attributes_;
};

} // namespace

// Definitions per slice of the parallel candidate search: a module's classes mostly fall in
// one slice, so its method statements are rarely indexed twice.
constexpr size_t kDefinitionsPerCandidateSlice = 2048;

bool is_private_method_name(std::string_view name) {
  return name.size() >= 2 && name.front() == '_' &&
         !(name.size() >= 5 && name.starts_with("__") && name.ends_with("__"));
}

std::vector<PrivateMethodCandidate> collect_private_method_candidates(ClassificationFrame &frame) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  const ReachabilityResult &reach = frame.input.reachability;
  const auto &production = reach.domain_reach(ReachabilityDomain::Production).reached_definitions;
  const auto &surface = reach.domain_reach(ReachabilityDomain::ExternalSurface).reached_definitions;
  Mode mode = frame.input.mode;

  // Slices of the definition table on the workers, each with the method statements of the
  // modules its classes stand in, taken back in slice order.
  const auto &definitions = model.definitions;
  std::vector<std::vector<PrivateMethodCandidate>> slices(
      slice_count(definitions.size(), kDefinitionsPerCandidateSlice));
  for_each_slice_in_parallel(
      definitions.size(), kDefinitionsPerCandidateSlice, frame.input.workers,
      [&](size_t slice, size_t begin, size_t end) {
        std::map<ModuleId, MethodStatements> statements;
        std::vector<PrivateMethodCandidate> &out = slices[slice];
        for (size_t at = begin; at < end; ++at) {
          const Definition &owner = definitions.begin()[at];
          if (owner.kind != DefinitionKind::Class || !module_name_matches(frame, owner.module) ||
              frame.reported_class_ids.contains(owner.id))
            continue;
          std::string_view owner_name = model.name(owner.name);
          bool exported = surface.contains(owner.id);
          Exposure exposure = classify_exposure(owner_name, exported);
          bool exposed = exposure == Exposure::Exported || exposure == Exposure::Public;
          if (!(production.contains(owner.id) || (mode != Mode::Application && exported) ||
                (mode == Mode::Library && exposed)))
            continue;
          const LoadedModule *module = index.loaded_module(owner.module);
          if (module == nullptr)
            continue;
          auto [it, fresh] = statements.try_emplace(owner.module, *module);
          for (DefinitionId member_id : body_scope_definitions(frame, owner)) {
            const Definition *member = index.definition(member_id);
            if (member == nullptr || member->kind != DefinitionKind::Function ||
                lies_in_unreachable_range(frame, member->module, member->range))
              continue;
            std::optional<std::string_view> name =
                spelled_name(module->source.text(), member->name_range);
            if (!name || !is_private_method_name(*name))
              continue;
            if (name->ends_with('_')) {
              frame.skipped_candidates.record(kHookName, member->module, member->name_range);
              continue;
            }
            const Stmt *statement = index.definition_statement(*member);
            const auto *function = statement != nullptr && it->second.contains(statement)
                                       ? statement->as<FunctionDef>()
                                       : nullptr;
            if (function == nullptr)
              continue;
            std::optional<PrivateMethodDecoration> decoration =
                decoration_of(module->parsed, *function);
            if (!decoration)
              continue;
            out.push_back({std::string(*name), member_id, owner.id, *decoration});
          }
        }
      });
  std::vector<PrivateMethodCandidate> out;
  for (std::vector<PrivateMethodCandidate> &slice : slices)
    std::move(slice.begin(), slice.end(), std::back_inserter(out));
  return out;
}

std::vector<UnusedPrivateMethod>
unused_private_methods(ClassificationFrame &frame,
                       const std::vector<PrivateMethodCandidate> &candidates) {
  std::vector<UnusedPrivateMethod> out;
  if (candidates.empty())
    return out;
  const ModelIndex &index = frame.input.index;
  const ModuleEvaluation &evaluation = frame.input.evaluation;

  ClassMembers members;
  for (const PrivateMethodCandidate &candidate : candidates) {
    members[{candidate.owner, candidate.name}] = candidate.method;
    if (const Definition *method = index.definition(candidate.method))
      members[{candidate.owner, index.model().name(method->name)}] = candidate.method;
  }
  // Every name a member is listed under: the lookups can find nothing else, and the walk over
  // the project's attributes and strings below wants no other.
  WantedNames member_names;
  for (const auto &[key, method] : members)
    member_names.insert(key.second);

  // Name prefixes of dispatch through getattr, per module: `getattr(self, "_handle_" + kind)`,
  // `"_visit_%s" % kind`, `"_load_v{}".format(n)`, f"_on_{event}". A method of that module whose
  // name begins with one may be what the call finds.
  std::set<ModuleId> dynamic_readers;
  for (const DynamicCallFact &fact : frame.input.evaluation.facts().dynamic_call_facts)
    if (fact.kind == DynamicCallKind::Getattr || fact.kind == DynamicCallKind::Hasattr)
      dynamic_readers.insert(fact.module);

  // Each module is walked on its own, statement by statement: every attribute and string literal
  // in it, then, where an attribute spells a member name, its attribute chains (its methods'
  // receivers recorded on the way).
  const std::vector<LoadedModule> &modules = frame.input.loaded.modules;
  struct ModuleNames {
    std::set<DefinitionId> found;
    std::vector<std::string_view> spelled;
    std::vector<StringMention> in_strings;
    std::vector<std::string_view> prefixes;
  };
  std::vector<ModuleNames> per_module(modules.size());
  for_each_index_in_parallel(modules.size(), frame.input.workers, [&](size_t at) {
    const LoadedModule &module = modules[at];
    ModuleId id(module.module_id);
    ModuleNames &names = per_module[at];
    ReferenceWalk walk{index,       id,          module.parsed,
                       members,     evaluation,  module_unreachable_ranges(frame, id),
                       names.found, member_names};
    SpelledNameWalk spelled(module, member_names, dynamic_readers.contains(id), names.spelled,
                            names.in_strings, names.prefixes);
    // The attribute lookups find only members whose name an attribute spells, so the
    // reference walk goes only into the statements that hold such an attribute.
    for (const Stmt *statement : module.parsed.statements()) {
      walk.spelled_attributes = spelled.walk(statement);
      walk.walk(*statement, std::nullopt, std::nullopt, ReceiverContext::Plain);
    }
    spelled.scan_type_comments();
  });

  // Names the receiver and value lookups cannot follow: `super()._m()`, `self._m()` in a
  // subclass or a nested function, `getattr(self, "_m")`, `other._m()`. Any attribute or string
  // literal that spells the name, as written or mangled, keeps the method.
  std::set<DefinitionId> found;
  std::unordered_set<std::string_view> spelled;
  std::unordered_set<std::string_view> in_strings;
  std::map<ModuleId, std::vector<std::string_view>> prefixes;
  for (size_t at = 0; at < modules.size(); ++at) {
    ModuleNames &names = per_module[at];
    found.merge(names.found);
    spelled.insert(names.spelled.begin(), names.spelled.end());
    for (const StringMention &mention : names.in_strings)
      in_strings.insert(mention.name);
    if (!names.prefixes.empty())
      prefixes[ModuleId(modules[at].module_id)] = std::move(names.prefixes);
  }
  auto dispatched = [&](const PrivateMethodCandidate &candidate) {
    const Definition *method = index.definition(candidate.method);
    auto it = method != nullptr ? prefixes.find(method->module) : prefixes.end();
    return it != prefixes.end() &&
           std::any_of(it->second.begin(), it->second.end(),
                       [&](std::string_view prefix) { return candidate.name.starts_with(prefix); });
  };

  for (const PrivateMethodCandidate &candidate : candidates) {
    if (found.contains(candidate.method))
      continue;
    const Definition *method = index.definition(candidate.method);
    std::string_view model_name =
        method != nullptr ? index.model().name(method->name) : std::string_view(candidate.name);
    const RuleCheck *skipped = nullptr;
    if (spelled.contains(candidate.name) || spelled.contains(model_name))
      skipped = &kSpelledByAttribute;
    else if (dispatched(candidate))
      skipped = &kDispatchPrefix;
    else if (!frame.inbound_references.of(candidate.method).empty())
      skipped = &kReadByName;
    if (skipped != nullptr) {
      if (method != nullptr)
        frame.skipped_candidates.record(*skipped, method->module, method->name_range);
      continue;
    }
    bool named_in_string = in_strings.contains(candidate.name) || in_strings.contains(model_name);
    out.push_back({&candidate, named_in_string});
  }
  return out;
}

namespace {

// The finding of one unused private method, whose definitions and module are known, at its place.
Finding unused_private_method_finding(const ClassificationFrame &frame,
                                      const PrivateMethodCandidate &candidate, bool named_in_string,
                                      SourcePosition position) {
  const ModelIndex &index = frame.input.index;
  const auto &surface = frame.input.reachability.domain_reach(ReachabilityDomain::ExternalSurface)
                            .reached_definitions;
  const Definition *method = index.definition(candidate.method);
  const Definition *owner = index.definition(candidate.owner);
  const LoadedModule *module = index.loaded_module(method->module);
  DefinitionRef subject{method->id,     method->kind,
                        candidate.name, std::string(owner->qualified_name) + "." + candidate.name,
                        module->name,   module->display_path,
                        method->range,  method->name_range,
                        position.line,  position.column};

  // Each cap's reason replaces the one before: the finding states the last doubt that holds
  // it at Review.
  FindingInProgress finding(
      "private method has no resolved inbound method references under Tarvex's static model",
      collect_module_uncertainties(index, frame.input.evaluation.uncertainty_sets(),
                                   method->module));
  if (candidate.decoration != PrivateMethodDecoration::None)
    finding.cap(BlockerKind::AnalysisUncertainty,
                "staticmethod/classmethod private methods are modeled conservatively",
                CapReason::Replace);
  Exposure exposure =
      classify_exposure(index.model().name(owner->name), surface.contains(owner->id));
  if (frame.input.mode != Mode::Application &&
      (exposure == Exposure::Exported || exposure == Exposure::Public))
    finding.cap(BlockerKind::PublicSurfacePolicy,
                "private method on an exported or public library class may be externally used",
                CapReason::Replace);
  if (named_in_string)
    finding.cap(kNamedInString.blocker, FindingText::fixed(kNamedInString.reason),
                CapReason::Replace);
  if (const ClassDef *node = class_statement(frame, owner->id);
      node != nullptr && (node->bases.size() > 0 || node->keywords.size() > 0))
    finding.add_uncertainty(Uncertainty{
        UncertaintyKind::DynamicClassConstruction,
        AffectedRegion{AffectedRegionKind::Definition, std::string(owner->qualified_name)},
        {UncertaintyEffect::MayInvokeCallable, UncertaintyEffect::MayIntroduceReference},
        "inheritance, class keywords, or metaclass behavior may reference private methods"});

  return std::move(finding).finish(
      {
          .subject = std::move(subject),
          .rule = Rule::UnusedPrivateMethod,
          .finding_type = FindingType::UnusedPrivateMethod,
          .exposure = Exposure::Private,
          .removal_risk = definition_removal_risk(index, *method),
          .explanation = {"no may-execute private-method reference resolved to this method",
                          "public methods, dunder methods, properties, and arbitrary "
                          "decorators are outside this target"},
      },
      finding_run(frame));
}

// Private-method findings per slice of the parallel assembly.
constexpr size_t kFindingsPerSlice = 16;

} // namespace

void add_unused_private_method_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  const ModelIndex &index = frame.input.index;
  std::vector<PrivateMethodCandidate> candidates = collect_private_method_candidates(frame);
  std::vector<UnusedPrivateMethod> unused_methods = unused_private_methods(frame, candidates);
  // The places are found here, where a module's newline table may be made; the findings are then
  // assembled on the workers, each into its slot, in the order of the methods.
  struct Placed {
    const UnusedPrivateMethod *unused;
    SourcePosition position;
  };
  std::vector<Placed> placed;
  for (const UnusedPrivateMethod &unused : unused_methods) {
    const Definition *method = index.definition(unused.candidate->method);
    const Definition *owner = index.definition(unused.candidate->owner);
    const LoadedModule *module = method != nullptr ? index.loaded_module(method->module) : nullptr;
    if (method == nullptr || owner == nullptr || module == nullptr)
      continue;
    placed.push_back({&unused, module_source_position(frame, *module, method->name_range.start)});
  }
  // One step to the final size: the findings before these are many and large, and a doubling
  // would move them all into twice the memory.
  size_t first = out.size();
  out.reserve(first + placed.size());
  out.resize(first + placed.size());
  for_each_slice_in_parallel(
      placed.size(), kFindingsPerSlice, frame.input.workers, [&](size_t, size_t begin, size_t end) {
        for (size_t at = begin; at < end; ++at)
          out[first + at] = unused_private_method_finding(frame, *placed[at].unused->candidate,
                                                          placed[at].unused->named_in_string,
                                                          placed[at].position);
      });
}

} // namespace tarvex
