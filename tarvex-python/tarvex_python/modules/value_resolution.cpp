// The value of an expression at import time. Names resolve through the reference the model
// recorded at their position and the bindings flow analysis says it may read; attribute chains
// follow module namespaces. Chains and conditional branches go through an explicit work list,
// so a chain as long as the source costs heap, not call stack.
#include <algorithm>
#include <functional>
#include <type_traits>

#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {
namespace {

using namespace pysyntax;

const Constant *string_literal(const Expr *expression) {
  const auto *constant = expression != nullptr ? expression->as<Constant>() : nullptr;
  return constant != nullptr && constant->value_kind == ConstantKind::Str ? constant : nullptr;
}

// A submodule attribute read by a module that has certainly imported it: its binding's doubts
// do not apply.
ModuleValue without_submodule_doubts(ModuleValue value) {
  value.uncertainty_bits &= uint16_t(~(ModuleValue::bit(ModuleUncertainty::NamespaceOrder) |
                                       ModuleValue::bit(ModuleUncertainty::PartialInitialization)));
  return value;
}

void add_definition(ModuleValue &value, DefinitionId definition) {
  auto it = std::lower_bound(value.definitions.begin(), value.definitions.end(), definition);
  if (it == value.definitions.end() || *it != definition)
    value.definitions.insert(it, definition);
}

} // namespace

std::string_view ModuleEvaluation::text(ModuleId module, pysyntax::NameId id) const {
  const LoadedModule *loaded = index_->loaded_module(module);
  return loaded != nullptr ? loaded->parsed.name(id) : std::string_view();
}

const Reference *ModuleEvaluation::find_name_reference(ModuleId module, const Name &name) const {
  return index_->name_reference(module, name);
}

// The bindings a reference may read, ascending: the flow result, or all bindings of its symbol
// when the flow analysis gave none (as the model index's own reading does).
std::span<const BindingId> ModuleEvaluation::read_bindings(const Reference &reference) const {
  const ReferenceBindingState &state = reference.binding_state;
  if (state.kind() != ReferenceBindingStateKind::Analyzed ||
      state.analyzed_state().reachability != ReadReachability::MayExecute)
    return {};
  if (const BindingSet *set = index_->model().binding_sets.find(state.analyzed_state().bindings);
      set != nullptr && !set->bindings.empty())
    return set->bindings;
  if (reference.lexical_target.kind() == ResolutionKind::Resolved)
    return index_->symbol_bindings(reference.lexical_target.symbol());
  return {};
}

const ModuleEvaluation::NameRead &
ModuleEvaluation::kept_name_read(ModuleNameReads &kept, ModuleId module, const Name &name) const {
  const LoadedModule *loaded = index_->loaded_module(module);
  std::optional<uint32_t> place = loaded != nullptr ? loaded->links.name_place(name) : std::nullopt;
  if (!place)
    return inert_read_;
  if (kept.slots.empty())
    kept.slots.assign(loaded->links.name_count(), 0);
  uint32_t &slot = kept.slots[*place];
  if (slot == 0) {
    // The place is the reference's own: the reference needs no second search of the links.
    kept.reads.push_back(read_of_reference(
        module, index_->model().references.find(loaded->links.name_reference_at(*place))));
    slot = uint32_t(kept.reads.size());
  }
  return kept.reads[slot - 1];
}

const ModuleEvaluation::NameRead &ModuleEvaluation::name_read(ModuleId module, const Name &name) {
  if (read_is_inert(module, name.id))
    return inert_read_;
  if (module_name_reads_.size() <= module.index())
    module_name_reads_.resize(module.index() + 1);
  return kept_name_read(module_name_reads_[module.index()], module, name);
}

ModuleEvaluation::NameRead ModuleEvaluation::name_read(ModuleId module, const Name &name) const {
  if (read_is_inert(module, name.id))
    return inert_read_;
  if (module.index() < module_name_reads_.size())
    if (const ModuleNameReads &kept = module_name_reads_[module.index()]; !kept.slots.empty()) {
      const SyntaxLinks &links = index_->loaded_module(module)->links;
      std::optional<uint32_t> place = links.name_place(name);
      if (!place)
        return read_of_reference(module, nullptr);
      if (uint32_t slot = kept.slots[*place]; slot != 0)
        return kept.reads[slot - 1];
      return read_of_reference(module,
                               index_->model().references.find(links.name_reference_at(*place)));
    }
  return resolve_name_read(module, name);
}

void ModuleEvaluation::size_fact_name_reads() {
  rounds_->attribute_base_reads.assign(facts_.attribute_facts.size(), nullptr);
  rounds_->callee_reads.assign(facts_.call_facts.size(), nullptr);
  rounds_->empty_assignments.assign(facts_.assignment_facts.size(), 0);
}

void ModuleEvaluation::group_fact_list(FactRanges &ranges, size_t list) const {
  auto group = [&](const auto &facts) {
    for (size_t i = 0; i < facts.size();) {
      ModuleId module = facts[i].module;
      size_t end = i + 1;
      while (end < facts.size() && facts[end].module == module)
        ++end;
      if (module.index() >= ranges.modules.size())
        return false;
      FactRanges::Ranges &range = ranges.modules[module.index()];
      if (range.end[list] != 0)
        return false;
      ranges.order[list].push_back(module);
      range.begin[list] = uint32_t(i);
      range.end[list] = uint32_t(end);
      i = end;
    }
    return true;
  };
  switch (list) {
  case 0:
    ranges.grouped[list] = group(facts_.assignment_facts);
    break;
  case 1:
    ranges.grouped[list] = group(facts_.call_facts);
    break;
  case 2:
    ranges.grouped[list] = group(facts_.attribute_facts);
    break;
  default:
    ranges.grouped[list] = group(facts_.dynamic_call_facts);
    break;
  }
}

void ModuleEvaluation::resolve_fact_name_reads(const FactRanges &fact_ranges, unsigned workers,
                                               std::span<const std::function<void()>> beside) {
  // Where a list does not hold each module's facts together, nothing is resolved ahead: every
  // read is then resolved when first made, with the same result. The modules go in the order
  // they first stand in the lists, taken one after the other.
  const std::vector<FactRanges::Ranges> &ranges = fact_ranges.modules;
  std::vector<ModuleId> modules;
  if (std::all_of(fact_ranges.grouped.begin(), fact_ranges.grouped.end(),
                  [](bool grouped) { return grouped; })) {
    std::vector<bool> seen(ranges.size(), false);
    for (const std::vector<ModuleId> &order : fact_ranges.order)
      for (ModuleId module : order)
        if (!seen[module.index()]) {
          seen[module.index()] = true;
          modules.push_back(module);
        }
  }
  const ModuleFacts &facts = facts_;
  const std::vector<AttributeFact> &attributes = facts.attribute_facts;

  // Resolving a read only looks at the model, and each module keeps its own reads, so every
  // module is done on its own worker. The name each fact's expression starts from, through its
  // attributes and callees, is the read the first round makes (the branches of a conditional
  // are left to it).
  for_each_index_in_parallel(beside.size() + modules.size(), workers, [&](size_t task) {
    if (task < beside.size())
      return beside[task]();
    ModuleId module = modules[task - beside.size()];
    const FactRanges::Ranges &range = ranges[module.index()];
    ModuleNameReads &kept = module_name_reads_[module.index()];
    auto kept_read = [&](const Name &name) -> const NameRead & {
      return kept_name_read(kept, module, name);
    };
    auto want = [&](const Expr *expression) {
      // As `evaluate` walks: a call whose callee can never import stops the chain.
      while (expression != nullptr) {
        if (const auto *attribute = expression->as<Attribute>())
          expression = attribute->value;
        else if (const auto *call = expression->as<Call>();
                 call != nullptr && may_import(module, call->func))
          expression = call->func;
        else
          break;
      }
      const auto *name = expression != nullptr ? expression->as<Name>() : nullptr;
      if (name == nullptr || name->ctx != ExprContext::Load || read_is_inert(module, name->id))
        return static_cast<const NameRead *>(nullptr);
      return &kept_read(*name);
    };
    // As `evaluate` sees it: attributes over a base that gives nothing give nothing, and
    // nothing that can change decides it. A call or a branch is left to the rounds.
    auto always_empty = [&](const Expr *expression) {
      while (expression != nullptr && expression->is<Attribute>())
        expression = expression->as<Attribute>()->value;
      if (expression == nullptr)
        return true;
      if (const auto *name = expression->as<Name>())
        return name->ctx != ExprContext::Load || read_is_inert(module, name->id) ||
               kept_read(*name).inert;
      return !(expression->is<Call>() || expression->is<IfExp>() || expression->is<BoolOp>());
    };
    for (uint32_t i = range.begin[0]; i < range.end[0]; ++i) {
      const Expr *value = facts.assignment_facts[i].value;
      want(value);
      rounds_->empty_assignments[i] = always_empty(value);
    }
    // A call through an attribute is looked at only once its name may be an import function's.
    // The first round would find most calls and attribute runs to give nothing, by their names
    // alone: they are marked here, so that it steps over them. No name is an import function's
    // yet but import_module, and when one becomes one every fact runs again.
    FactSchedule &schedule = rounds_->schedule;
    for (uint32_t i = range.begin[1]; i < range.end[1]; ++i) {
      const CallFact &fact = facts.call_facts[i];
      if (fact.callee_attribute.valid()) {
        if (!is_special(module, fact.callee_attribute, &SpecialNames::import_module))
          schedule.skip_first_run(2, i, false);
        continue;
      }
      const NameRead *read = want(fact.call->func);
      if (!fact.callee_name.valid())
        continue;
      rounds_->callee_reads[i] = read;
      if (read_is_inert(module, fact.callee_name) ||
          (read != nullptr && read->inert &&
           !is_special(module, fact.callee_name, &SpecialNames::dunder_import)))
        schedule.skip_first_run(2, i, true);
    }
    for (uint32_t i = range.begin[2]; i < range.end[2]; i = rounds_->attribute_run_last[i] + 1) {
      uint32_t last = rounds_->attribute_run_last[i];
      const AttributeFact &base = attributes[last];
      const NameRead *read = nullptr;
      if (!base.object_opaque) {
        read = want(base.attribute->value);
        if (base.object_name.valid())
          rounds_->attribute_base_reads[i] = read;
      }
      if (base.object_opaque || read_is_inert(module, base.object_name) ||
          (base.object_name.valid() && read != nullptr && read->inert))
        for (uint32_t k = i; k <= last; ++k)
          schedule.skip_first_run(5, k, true);
    }
    for (uint32_t i = range.begin[3]; i < range.end[3]; ++i) {
      const Call &call = *facts.dynamic_call_facts[i].call;
      want(call.func);
      if (!call.args.empty())
        want(call.args[0]);
    }
  });
}

ModuleEvaluation::NameRead ModuleEvaluation::resolve_name_read(ModuleId module,
                                                               const Name &name) const {
  return read_of_reference(module, find_name_reference(module, name));
}

ModuleEvaluation::NameRead ModuleEvaluation::read_of_reference(ModuleId module,
                                                               const Reference *reference) const {
  NameRead read;
  read.has_reference = reference != nullptr;
  if (reference != nullptr) {
    read.bindings = read_bindings(*reference);
    if (read.bindings.empty())
      read.inert = !star_imported_.contains(module);
    for (BindingId binding : read.bindings)
      if (binding.index() < valued_bindings_.size() && valued_bindings_[binding.index()])
        read.inert = false;
  }
  return read;
}

ModuleValue ModuleEvaluation::value_of_read(ModuleId module, const NameRead &read,
                                            pysyntax::NameId name, bool *live) {
  if (read.inert)
    return {};
  if (live != nullptr)
    *live = true;
  return value_of_binding_set(module, read, name);
}

bool ModuleEvaluation::read_holds_import_function(ModuleId module, const NameRead &read,
                                                  pysyntax::NameId name, bool *live) {
  if (read.inert)
    return false;
  if (live != nullptr)
    *live = true;
  // A name nothing binds holds what star imports bring: that value is built.
  if (read.bindings.empty())
    return value_of_binding_set(module, read, name).import_function;
  // The merged value holds the flag when a written binding's value does; a definition never
  // brings it.
  bool holds = false;
  for (BindingId binding : read.bindings)
    if (const WrittenBinding *written = written_binding(binding)) {
      rounds_->schedule.watch(binding_readers(size_t(written - written_bindings_.data())));
      holds |= written->merged && written->value.import_function;
    }
  return holds;
}

ModuleValue ModuleEvaluation::value_of_binding_set(ModuleId module, const NameRead &read,
                                                   pysyntax::NameId name) {
  return binding_set_value(*this, module, read, name);
}

template <typename Self>
ModuleValue ModuleEvaluation::binding_set_value(Self &self, ModuleId module, const NameRead &read,
                                                pysyntax::NameId name_id) {
  ModuleValue result;
  for (BindingId binding : read.bindings) {
    // A binding no fact writes never changes, so there is nothing to hear about.
    if (auto *written = self.written_binding(binding)) {
      if constexpr (!std::is_const_v<Self>)
        self.rounds_->schedule.watch(
            self.binding_readers(size_t(written - self.written_bindings_.data())));
      if (written->merged)
        merge_module_value(result, written->value);
    }
    if (std::optional<DefinitionId> definition = self.index_->binding_definition(binding))
      add_definition(result, *definition);
  }
  if (!read.bindings.empty())
    return result;
  // A name nothing binds may still come from a star import of the reading module.
  if (auto stars = self.star_imported_.find(module); stars != self.star_imported_.end()) {
    std::string_view name = self.text(module, name_id);
    for (ModuleId provider : stars->second)
      if (self.star_imports_name(provider, name))
        if (const ModuleValue *member = self.find_member(provider, name))
          merge_module_value(result, *member);
  }
  return result;
}

ModuleValue ModuleEvaluation::value_attribute(ModuleValue base, std::string_view attribute) const {
  return attribute_value(*this, base, attribute);
}

ModuleValue ModuleEvaluation::value_attribute(ModuleValue base, std::string_view attribute) {
  return attribute_value(*this, base, attribute);
}

template <typename Self>
ModuleValue ModuleEvaluation::attribute_value(Self &self, const ModuleValue &base,
                                              std::string_view attribute, ModuleId reader,
                                              const NameRead *origin) {
  ModuleValue result;
  if (attribute == "import_module" && base.importlib_module) {
    result.external = true;
    result.import_function = true;
  }
  for (ModuleId module : base.modules) {
    if (const ModuleValue *member = self.find_member(module, attribute)) {
      bool settled = false;
      if constexpr (!std::is_const_v<Self>)
        settled = origin != nullptr &&
                  self.reads_settled_submodule(reader, origin, module, attribute, *member);
      if (settled) {
        merge_module_value(result, without_submodule_doubts(*member));
      } else {
        merge_module_value(result, *member);
      }
    }
    if (module.index() >= self.has_getattr_hook_.size())
      continue;
    if (self.has_getattr_hook_[module.index()]) {
      result.add(ModuleUncertainty::ModuleGetattr);
    } else {
      if constexpr (!std::is_const_v<Self>)
        self.rounds_->schedule.watch(self.rounds_->getattr_readers[module.index()]);
    }
  }
  // What an outside value holds is outside too. Its doubt comes with it: the base's own
  // external_import, or that of importlib and its import function, whose members are modules
  // anyone may name; the members of an annotation helper module carry none.
  if (base.external) {
    result.external = true;
    if (base.importlib_module || base.import_function)
      result.add(ModuleUncertainty::ExternalImport);
  }
  // A standard module's attribute may be one of the few names that look project code up
  // (`sys.modules`), or lead to one (`concurrent.futures`).
  if (base.watched != 0) {
    StandardName read = standard_attribute(base.watched, attribute);
    if (read.looks_up_project_code)
      result.add(ModuleUncertainty::ExternalImport);
    result.watched = merge_watched(result.watched, read.watched);
  }
  result.uncertainty_bits |= base.uncertainty_bits;
  return result;
}

ModuleValue ModuleEvaluation::evaluate(ModuleId module, const Expr *expression, bool calls,
                                       bool *live) {
  return evaluate_in(*this, module, expression, calls, live);
}

template <typename Self>
ModuleValue ModuleEvaluation::evaluate_in(Self &self, ModuleId module, const Expr *expression,
                                          bool calls, bool *live) {
  // Read-only, the evaluation follows no call: only the rounds import.
  constexpr bool kRounds = !std::is_const_v<Self>;
  // An operation applied after the base of a chain: an attribute or a call. `next` is the
  // operation applied after it (-1: none). Attributes and calls distribute over the union of
  // branches, so each branch of a conditional is finished with the operations around it.
  using Operation = ChainOperation;
  using Pending = PendingBranch;
  // The rounds keep the two work lists between calls, so that a fact costs no allocation; a
  // nested evaluation (none today) or a read-only one gets its own.
  std::vector<Operation> local_operations;
  std::vector<Pending> local_pending;
  std::vector<Operation> *operations_in = &local_operations;
  std::vector<Pending> *pending_in = &local_pending;
  bool nested = true;
  if constexpr (kRounds) {
    nested = self.rounds_->evaluating;
    self.rounds_->evaluating = true;
    if (!nested) {
      operations_in = &self.rounds_->operation_scratch;
      pending_in = &self.rounds_->pending_scratch;
    }
  }
  std::vector<Operation> &operations = *operations_in;
  std::vector<Pending> &pending = *pending_in;
  operations.clear();
  pending.clear();
  pending.push_back({expression, -1});
  ModuleValue result;
  while (!pending.empty()) {
    auto [node, after] = pending.back();
    pending.pop_back();
    bool empty_chain = false;
    while (node != nullptr) {
      if (const auto *attribute = node->as<Attribute>()) {
        operations.push_back({node, after});
        after = int32_t(operations.size() - 1);
        node = attribute->value;
      } else if (const auto *call = node->as<Call>()) {
        if (!kRounds || !calls) {
          empty_chain = true;
          break;
        }
        if constexpr (kRounds) {
          // `getattr(v, "name", default)` is the attribute of v, or the default.
          if (const Expr *object = self.getattr_object(module, *call, live)) {
            if (call->args.size() == 3)
              pending.push_back({call->args[2], after});
            operations.push_back({node, after, true});
            after = int32_t(operations.size() - 1);
            node = object;
            continue;
          }
        }
        // A callee that can never be an import function makes the call worth nothing,
        // whatever stands below it; stopping here keeps a long call chain linear. Later rounds
        // may learn new import functions, so the fact stays live.
        if (!self.may_import(module, call->func)) {
          if (live != nullptr)
            *live = true;
          empty_chain = true;
          break;
        }
        operations.push_back({node, after});
        after = int32_t(operations.size() - 1);
        node = call->func;
      } else {
        break;
      }
    }
    if (empty_chain || node == nullptr)
      continue;
    ModuleValue value;
    const NameRead *origin = nullptr;
    if (const auto *name = node->as<Name>()) {
      if (name->ctx == ExprContext::Load) {
        const NameRead &read = self.name_read(module, *name);
        if (!read.inert) {
          if (live != nullptr)
            *live = true;
          value = binding_set_value(self, module, read, name->id);
          origin = &read;
        }
      }
    } else if (const auto *conditional = node->as<IfExp>()) {
      pending.push_back({conditional->orelse, after});
      pending.push_back({conditional->body, after});
      continue;
    } else if (const auto *boolean = node->as<BoolOp>()) {
      for (size_t i = boolean->values.size(); i-- > 0;)
        pending.push_back({boolean->values[i], after});
      continue;
    }
    for (int32_t at = after; at >= 0; at = operations[size_t(at)].next) {
      const Expr *operation = operations[size_t(at)].node;
      if (const auto *attribute = operation->as<Attribute>()) {
        value = attribute_value(self, value, self.text(module, attribute->attr.id), module, origin);
        continue;
      }
      const auto &call = *operation->as<Call>();
      if (operations[size_t(at)].getattr) {
        value = attribute_value(self, value, string_literal(call.args[1])->value);
        continue;
      }
      if constexpr (kRounds) {
        bool imports = value.import_function;
        if (const auto *callee = call.func->as<Name>();
            callee != nullptr &&
            self.is_special(module, callee->id, &SpecialNames::dunder_import)) {
          const NameRead &read = self.name_read(module, *callee);
          imports |= !read.has_reference || read.bindings.empty();
          if (live != nullptr)
            *live = true;
        }
        std::optional<ModuleValue> imported;
        if (imports)
          imported = self.evaluate_call_value(module, call);
        value = imported ? std::move(*imported) : ModuleValue{};
      }
    }
    merge_module_value(result, value);
  }
  if constexpr (kRounds)
    self.rounds_->evaluating = nested;
  return result;
}

ModuleValue ModuleEvaluation::evaluate_expression_value(ModuleId module, const Expr *expression) {
  return evaluate(module, expression, true);
}

ModuleValue ModuleEvaluation::resolve_reference_value(ModuleId module,
                                                      const Expr *expression) const {
  // A bare name, the most common case, needs no work list.
  if (const auto *name = expression->as<Name>()) {
    if (name->ctx != ExprContext::Load)
      return {};
    NameRead read = name_read(module, *name);
    return read.inert ? ModuleValue{} : binding_set_value(*this, module, read, name->id);
  }
  return evaluate_in(*this, module, expression, false, nullptr);
}

bool ModuleEvaluation::is_builtin_import_callee(ModuleId module, const Expr *callee) {
  if (const auto *name = callee->as<Name>();
      name != nullptr && is_special(module, name->id, &SpecialNames::dunder_import)) {
    const NameRead &read = name_read(module, *name);
    if (!read.has_reference || read.bindings.empty())
      return true;
  }
  return evaluate_expression_value(module, callee).import_function;
}

ModuleId ModuleEvaluation::namespace_package_id(std::string_view name) {
  auto it = namespace_package_ids_.find(name);
  if (it != namespace_package_ids_.end())
    return it->second;
  ModuleId id(first_namespace_package_ + uint32_t(namespace_package_names_.size()));
  namespace_package_names_.emplace_back(name);
  namespace_package_ids_.emplace(std::string(name), id);
  return id;
}

std::optional<std::string_view> ModuleEvaluation::namespace_package_name(ModuleId module) const {
  if (!is_namespace_package(module) ||
      module.index() - first_namespace_package_ >= namespace_package_names_.size())
    return std::nullopt;
  return namespace_package_names_[module.index() - first_namespace_package_];
}

std::optional<ModuleId> ModuleEvaluation::package_or_module_id(std::string_view name) {
  ModuleProviderLookup found = lookup_->resolve(name);
  return package_or_module_id({found.kind(), found.is_included() ? found.module() : ModuleId()},
                              name);
}

std::optional<ModuleId> ModuleEvaluation::package_or_module_id(PrefixLookup found,
                                                               std::string_view name) {
  if (found.is_included())
    return found.module;
  if (found.kind == ModuleProviderLookup::Kind::NamespacePackage)
    return namespace_package_id(name);
  return std::nullopt;
}

// The value of a namespace package keeps its doubt: other portions of it may lie outside the
// project.
ModuleValue ModuleEvaluation::import_lookup_value(std::string_view name, bool bind_submodule) {
  ModuleProviderLookup found = lookup_->resolve(name);
  switch (found.kind()) {
  case ModuleProviderLookup::Kind::Included:
    if (bind_submodule)
      bind_submodule_attribute(name, found.module());
    return new_module_value_of_module(found.module());
  case ModuleProviderLookup::Kind::NamespacePackage:
    if (bind_submodule)
      bind_submodule_attribute(name, namespace_package_id(name));
    return new_module_value_with_code(new_module_value_of_module(namespace_package_id(name)),
                                      ModuleUncertainty::UnsupportedNamespace);
  case ModuleProviderLookup::Kind::NotFound:
    return new_external_module_value(name, is_outside_standard_module(name));
  case ModuleProviderLookup::Kind::OutsideIncluded:
    break;
  }
  return new_module_value_with_code({}, ModuleUncertainty::ImportResolution);
}

// A project package named like a standard one (its own `email`) makes `email.missing` no
// standard import: the table holds only for a top package the project does not provide.
bool ModuleEvaluation::is_outside_standard_module(std::string_view name) {
  std::string_view top = name.substr(0, name.find('.'));
  return is_standard_module(top) &&
         (top.size() == name.size() ||
          lookup_->resolve(top).kind() == ModuleProviderLookup::Kind::NotFound);
}

std::optional<std::string_view> ModuleEvaluation::literal_import_name(ModuleId module,
                                                                      const Call &call) const {
  if (call.args.empty())
    return std::nullopt;
  const Constant *literal = string_literal(call.args[0]);
  if (literal == nullptr)
    return std::nullopt;
  std::string_view name = literal->value;
  const auto *callee = call.func->as<Name>();
  if (callee != nullptr && is_special(module, callee->id, &SpecialNames::dunder_import) &&
      call.args.size() < 4 &&
      std::none_of(call.keywords.begin(), call.keywords.end(), [&](const Keyword &keyword) {
        return keyword.arg.present() && text(module, keyword.arg.id) == "fromlist";
      }))
    name = name.substr(0, name.find('.'));
  return name;
}

std::optional<ModuleValue> ModuleEvaluation::evaluate_call_value(ModuleId module,
                                                                 const Call &call) {
  // The caller has decided that the callee imports; only a literal name gives a value.
  std::optional<std::string_view> name = literal_import_name(module, call);
  if (!name)
    return std::nullopt;
  return import_lookup_value(*name, true);
}

// The builtin is meant unless the name holds a value of the project's.
const Expr *ModuleEvaluation::getattr_object(ModuleId module, const Call &call, bool *live) {
  const auto *callee = call.func->as<Name>();
  if (callee == nullptr || !is_literal_getattr_call(module, call))
    return nullptr;
  if (value_of_read(module, name_read(module, *callee), callee->id, live).known())
    return nullptr;
  return call.args[0];
}

bool ModuleEvaluation::is_literal_getattr_call(ModuleId module, const Call &call) const {
  const auto *callee = call.func->as<Name>();
  return callee != nullptr && callee->ctx == ExprContext::Load &&
         is_special(module, callee->id, &SpecialNames::getattr) &&
         (call.args.size() == 2 || call.args.size() == 3) && call.keywords.empty() &&
         !call.args[0]->is<Starred>() && string_literal(call.args[1]) != nullptr &&
         !(call.args.size() == 3 && call.args[2]->is<Starred>());
}

const Expr *ModuleEvaluation::literal_getattr_object(ModuleId module, const Call &call) const {
  if (!is_literal_getattr_call(module, call) || resolve_reference_value(module, call.func).known())
    return nullptr;
  return call.args[0];
}

bool ModuleEvaluation::may_call_import_function(ModuleId module, const Expr *callee) const {
  if (const auto *name = callee->as<Name>()) {
    if (name->ctx != ExprContext::Load)
      return false;
    if (is_special(module, name->id, &SpecialNames::dunder_import)) {
      NameRead read = name_read(module, *name);
      if (!read.has_reference || read.bindings.empty())
        return true;
    }
    return resolve_reference_value(module, name).import_function;
  }
  // An attribute chain over a name, whose last name may be an import function's.
  const auto *attribute = callee->as<Attribute>();
  if (attribute == nullptr || !is_import_function_name(module, attribute->attr.id))
    return false;
  std::vector<const Attribute *> chain;
  const Expr *base = callee;
  while (const auto *link = base->as<Attribute>()) {
    chain.push_back(link);
    base = link->value;
  }
  const auto *name = base->as<Name>();
  if (name == nullptr)
    return false;
  ModuleValue value = resolve_reference_value(module, name);
  for (size_t i = chain.size(); i-- > 0 && value.known();)
    value = value_attribute(std::move(value), text(module, chain[i]->attr.id));
  return value.import_function;
}

std::optional<ModuleValue> ModuleEvaluation::literal_import_value_once(ModuleId module,
                                                                       const Call &call) const {
  std::optional<std::string_view> name = literal_import_name(module, call);
  if (!name)
    return std::nullopt;
  if (std::optional<ModuleId> found = lookup_->index().discovered_module(*name))
    return new_module_value_of_module(*found);
  if (auto it = namespace_package_ids_.find(*name); it != namespace_package_ids_.end())
    return new_module_value_of_module(it->second);
  return std::nullopt;
}

ModuleValue ModuleEvaluation::evaluate_import_from_value(ModuleId importer, uint32_t level,
                                                         std::optional<std::string_view> module,
                                                         std::string_view member) {
  std::optional<std::string> base =
      resolve_relative_import(lookup_->index(), importer, level, module);
  if (!base)
    return new_module_value_with_code({}, ModuleUncertainty::ImportResolution);
  ModuleProviderLookup found = lookup_->resolve(*base);
  std::string sub = *base + "." + std::string(member);
  switch (found.kind()) {
  case ModuleProviderLookup::Kind::Included: {
    ModuleId provider = found.module();
    // A member the provider's own scope binds, or one a star import of it may bring, stays a
    // member even while its value is unknown (`app = Flask()`, or a binding met later in the
    // round), so that module order never turns it into a missing submodule. A known value wins;
    // an unknown one gives way to a submodule of that name.
    ModuleValue value = lookup_module_member_value(provider, member);
    if (value.known()) {
      // The import has just imported the submodule, whole, unless the two are on a cycle.
      if (reads_settled_submodule(importer, nullptr, provider, member, value))
        return without_submodule_doubts(std::move(value));
      return value;
    }
    if (lookup_->resolve(sub).is_included() ||
        (!module_scope_binds(provider, member) && !star_imported_.contains(provider)))
      return import_lookup_value(sub, true);
    return value;
  }
  case ModuleProviderLookup::Kind::NamespacePackage: {
    ModuleProviderLookup submodule = lookup_->resolve(sub);
    if (submodule.is_included())
      return new_module_value_of_module(submodule.module());
    ModuleValue doubt = new_module_value_with_code({}, ModuleUncertainty::UnsupportedNamespace);
    if (submodule.kind() == ModuleProviderLookup::Kind::NamespacePackage)
      doubt.modules.push_back(namespace_package_id(sub));
    return doubt;
  }
  case ModuleProviderLookup::Kind::NotFound:
  case ModuleProviderLookup::Kind::OutsideIncluded:
    break;
  }
  // The member of an outside module, so that `from sys import modules` keeps the doubt that
  // `sys.modules` carries.
  return value_attribute(import_lookup_value(*base, false), member);
}

} // namespace tarvex
