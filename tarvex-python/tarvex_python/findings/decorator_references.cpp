// Decorators as references to what they decorate: which decorators only wrap, read through the
// module's imports and the builtins, and the inbound reference every other decorator gives.
#include "tarvex_python/findings/decorator_references.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {

namespace {

using namespace pysyntax;

// The decorators that hand back a wrapper or the definition itself and keep no hold of it, by
// the dotted name their module gives them; the builtins under "builtins". `typing_extensions`
// holds the same markers as `typing`.
constexpr std::string_view kWrappingDecorators[] = {
    "abc.abstractmethod",
    "builtins.classmethod",
    "builtins.property",
    "builtins.staticmethod",
    "dataclasses.dataclass",
    "functools.cache",
    "functools.cached_property",
    "functools.lru_cache",
    "functools.wraps",
    "typing.final",
    "typing.overload",
    "typing.override",
    "typing_extensions.final",
    "typing_extensions.overload",
    "typing_extensions.override",
};

bool is_wrapping_decorator_name(std::string_view dotted) {
  return std::find(std::begin(kWrappingDecorators), std::end(kWrappingDecorators), dotted) !=
         std::end(kWrappingDecorators);
}

// The accessors of a property, which give a copy of the property with one more function.
bool is_property_accessor(std::string_view attribute) {
  return attribute == "setter" || attribute == "getter" || attribute == "deleter";
}

class DecoratorReader {
public:
  explicit DecoratorReader(const ClassificationInput &input) : input_(input) {
    for (const ImportFact &fact : input.evaluation.facts().import_facts)
      imports_.emplace(fact.binding.value, &fact);
    for (const ImportFact &fact : input.evaluation.facts().star_import_facts)
      star_importers_.insert(fact.importer.value);
  }

  // A decorator is taken as a dotted name `head.a.b`, called or not, whose head the module's
  // imports or the builtins give; every binding the head may read must give a wrapping name.
  bool only_wraps(const LoadedModule &module, const Expr *decorator) const {
    const Expr *callee = decorator;
    if (const auto *call = callee->as<Call>())
      callee = call->func;
    std::vector<std::string_view> attributes;
    while (const auto *attribute = callee->as<Attribute>()) {
      attributes.push_back(module.parsed.name(attribute->attr));
      callee = attribute->value;
    }
    std::reverse(attributes.begin(), attributes.end());
    const auto *head = callee->as<Name>();
    if (head == nullptr)
      return false;
    ModuleId module_id{module.module_id};
    const Reference *reference = input_.evaluation.find_name_reference(module_id, *head);
    if (reference == nullptr)
      return false;
    std::span<const BindingId> bindings = input_.index.reference_binding_span(*reference);
    if (bindings.empty()) {
      if (!is_builtin_read(*reference))
        return false;
      return is_wrapping_decorator_name(
          dotted_name("builtins." + std::string(module.parsed.name(head->id)), attributes));
    }
    if (attributes.size() == 1 && is_property_accessor(attributes[0]))
      return std::all_of(bindings.begin(), bindings.end(), [&](BindingId id) {
        const Binding *binding = input_.index.binding(id);
        return binding != nullptr && binding->kind == BindingKind::FunctionDefinition;
      });
    return std::all_of(bindings.begin(), bindings.end(), [&](BindingId id) {
      std::optional<std::string> imported = outside_name(id);
      return imported && is_wrapping_decorator_name(dotted_name(std::move(*imported), attributes));
    });
  }

private:
  // A read that no binding of the project can give, in a module without star imports: it
  // finds the builtin of its name.
  bool is_builtin_read(const Reference &reference) const {
    if (star_importers_.contains(reference.module.value))
      return false;
    const Resolution &target = reference.lexical_target;
    return target.kind() == ResolutionKind::External ||
           (target.kind() == ResolutionKind::Resolved &&
            input_.index.symbol_bindings(target.symbol()).empty());
  }

  static std::string dotted_name(std::string head, const std::vector<std::string_view> &tail) {
    for (std::string_view part : tail)
      head.append(".").append(part);
    return head;
  }

  // The dotted name an import binding takes from outside the project: `import a.b` binds a,
  // `import a.b as c` a.b, `from a import b` a.b. None for any other binding, a relative import,
  // and an import whose value a project module provides.
  std::optional<std::string> outside_name(BindingId binding) const {
    auto found = imports_.find(binding.value);
    if (found == imports_.end())
      return std::nullopt;
    const ImportFact &fact = *found->second;
    const ModuleValue *value = input_.evaluation.binding_value(binding);
    if (value == nullptr || !value->external || !value->modules.empty() ||
        !value->definitions.empty())
      return std::nullopt;
    if (fact.kind == ImportFactKind::Import)
      return std::string(fact.has_alias ? fact.module_name
                                        : fact.module_name.substr(0, fact.module_name.find('.')));
    if (fact.kind != ImportFactKind::ImportFrom || fact.level != 0 || !fact.module)
      return std::nullopt;
    return std::string(*fact.module) + "." + std::string(fact.member);
  }

  const ClassificationInput &input_;
  std::unordered_map<uint32_t, const ImportFact *> imports_; // by binding id
  std::unordered_set<uint32_t> star_importers_;              // module ids
};

const ExprList *decorators_of(const Stmt &statement) {
  if (const auto *function = statement.as<FunctionDef>())
    return &function->decorator_list;
  if (const auto *klass = statement.as<ClassDef>())
    return &klass->decorator_list;
  return nullptr;
}

} // namespace

// Definitions per slice of the parallel reading of decorators.
constexpr size_t kDefinitionsPerDecoratorSlice = 2048;

void add_decorator_references(ClassificationFrame &frame) {
  if (!frame.definition_statements)
    collect_definition_statements(frame);
  const ClassificationInput &input = frame.input;
  const auto &definitions = input.loaded.model.definitions;
  // Which decorator of each definition gives its reference is read on the workers, each slice
  // of the definition table into its own list; the lists are entered in definition order.
  std::optional<DecoratorReader> reader;
  if (!definitions.empty())
    reader.emplace(input);
  std::vector<std::vector<std::pair<DefinitionId, const Reference *>>> slices(
      slice_count(definitions.size(), kDefinitionsPerDecoratorSlice));
  for_each_slice_in_parallel(
      definitions.size(), kDefinitionsPerDecoratorSlice, input.workers,
      [&](size_t slice, size_t begin, size_t end) {
        for (size_t at = begin; at < end; ++at) {
          const Definition &definition = definitions.begin()[at];
          if (!definition.reportable)
            continue;
          const Stmt *statement = frame.definition_statements->statement(definition);
          const ExprList *decorators = statement ? decorators_of(*statement) : nullptr;
          const LoadedModule *module = input.index.loaded_module(definition.module);
          if (decorators == nullptr || decorators->size() == 0 || module == nullptr)
            continue;
          for (const Expr *decorator : *decorators) {
            if (reader->only_wraps(*module, decorator))
              continue;
            if (const Reference *reference = input.index.first_reference_within(
                    definition.module, range_of(decorator->range)))
              slices[slice].emplace_back(definition.id, reference);
            break;
          }
        }
      });
  std::vector<std::pair<DefinitionId, const Reference *>> pairs;
  for (const auto &slice : slices)
    pairs.insert(pairs.end(), slice.begin(), slice.end());
  frame.inbound_references.add(pairs);
}

} // namespace tarvex
