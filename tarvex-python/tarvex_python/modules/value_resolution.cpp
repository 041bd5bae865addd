// The value of an expression at import time. Names resolve through the reference the model
// recorded at their position and the bindings flow analysis says it may read; attribute chains
// follow module namespaces. Chains and conditional branches go through an explicit work list,
// so a chain as long as the source costs heap, not call stack.
#include <algorithm>

#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {
namespace {

using namespace pysyntax;

const Constant *string_literal(const Expr *expression) {
  const auto *constant = expression != nullptr ? expression->as<Constant>() : nullptr;
  return constant != nullptr && constant->value_kind == ConstantKind::Str ? constant : nullptr;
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

// The model keys a reference by its spelling as written (`ｘ` stays fullwidth), while the tree
// holds the normalised name, so the spelling is read from the source.
const Reference *ModuleEvaluation::find_name_reference(ModuleId module, const Name &name) const {
  const LoadedModule *loaded = index_->loaded_module(module);
  if (loaded == nullptr)
    return nullptr;
  SourceRange range = range_of(name.range);
  std::string_view source = loaded->source.text();
  if (range.end > source.size() || range.start > range.end)
    return nullptr;
  return index_->reference_site(module, range, source.substr(range.start, range.end - range.start));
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

const ModuleEvaluation::NameRead &ModuleEvaluation::name_read(ModuleId module, const Name &name) {
  auto slot_of = [this](const Name *node) {
    uint64_t bits = reinterpret_cast<uintptr_t>(node);
    bits ^= bits >> 29;
    bits *= 0xbf58476d1ce4e5b9ull;
    size_t mask = name_slots_.size() - 1;
    size_t at = size_t(bits ^ (bits >> 32)) & mask;
    while (name_slots_[at].node != nullptr && name_slots_[at].node != node)
      at = (at + 1) & mask;
    return at;
  };
  if (read_is_inert(module, name.id))
    return inert_read_;
  if (name_slots_.empty())
    name_slots_.resize(1024);
  size_t at = slot_of(&name);
  if (name_slots_[at].node == &name)
    return name_reads_[name_slots_[at].read];
  if ((name_reads_.size() + 1) * 2 > name_slots_.size()) {
    std::vector<NameSlot> old = std::move(name_slots_);
    name_slots_.assign(old.size() * 2, NameSlot{});
    for (const NameSlot &slot : old)
      if (slot.node != nullptr)
        name_slots_[slot_of(slot.node)] = slot;
    at = slot_of(&name);
  }
  name_slots_[at] = {&name, uint32_t(name_reads_.size())};
  name_reads_.push_back(resolve_name_read(module, name));
  return name_reads_.back();
}

ModuleEvaluation::NameRead ModuleEvaluation::resolve_name_read(ModuleId module,
                                                               const Name &name) const {
  NameRead read;
  read.reference = find_name_reference(module, name);
  if (read.reference != nullptr) {
    read.bindings = read_bindings(*read.reference);
    if (read.bindings.empty())
      read.inert = !star_imported_.contains(module);
    for (BindingId binding : read.bindings)
      if (binding.index() < valued_bindings_.size() && valued_bindings_[binding.index()])
        read.inert = false;
  }
  return read;
}

ModuleValue ModuleEvaluation::value_of_name(ModuleId module, const Name &name) {
  const NameRead &read = name_read(module, name);
  if (read.inert)
    return {};
  return value_of_binding_set(module, read, text(module, name.id));
}

ModuleValue ModuleEvaluation::value_of_binding_set(ModuleId module, const NameRead &read,
                                                   std::string_view name) {
  ModuleValue result;
  for (BindingId binding : read.bindings) {
    // A binding no fact writes never changes, so there is nothing to hear about.
    if (WrittenBinding *written = written_binding(binding)) {
      watch(written->readers);
      if (written->merged)
        merge_module_value(result, written->value);
    }
    if (std::optional<DefinitionId> definition = index_->binding_definition(binding))
      add_definition(result, *definition);
  }
  if (!read.bindings.empty())
    return result;
  // A name nothing binds may still come from a star import of the reading module.
  if (auto stars = star_imported_.find(module); stars != star_imported_.end())
    for (ModuleId provider : stars->second)
      if (star_imports_name(provider, name))
        if (const ModuleValue *member = find_member(provider, name))
          merge_module_value(result, *member);
  return result;
}

ModuleValue ModuleEvaluation::value_attribute(ModuleValue base, std::string_view attribute) const {
  ModuleValue result;
  if (attribute == "import_module" && base.importlib_module) {
    result.external = true;
    result.import_function = true;
  }
  for (ModuleId module : base.modules) {
    if (const ModuleValue *member = find_member(module, attribute))
      merge_module_value(result, *member);
    if (module.index() >= getattr_readers_.size())
      continue;
    if (has_getattr_hook_[module.index()])
      result.add(ModuleUncertainty::ModuleGetattr);
    else
      watch(getattr_readers_[module.index()]);
  }
  if (base.external) {
    result.external = true;
    result.add(ModuleUncertainty::ExternalImport);
  }
  result.uncertainty_bits |= base.uncertainty_bits;
  return result;
}

ModuleValue ModuleEvaluation::evaluate(ModuleId module, const Expr *expression, bool calls,
                                       bool *live) {
  // An operation applied after the base of a chain: an attribute or a call. `next` is the
  // operation applied after it (-1: none). Attributes and calls distribute over the union of
  // branches, so each branch of a conditional is finished with the operations around it.
  using Operation = ChainOperation;
  using Pending = PendingBranch;
  // The two work lists are kept between calls, so that a fact costs no allocation; a nested
  // evaluation (none today) would get its own.
  std::vector<Operation> local_operations;
  std::vector<Pending> local_pending;
  bool nested = evaluating_;
  evaluating_ = true;
  std::vector<Operation> &operations = nested ? local_operations : operation_scratch_;
  std::vector<Pending> &pending = nested ? local_pending : pending_scratch_;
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
        if (!calls) {
          empty_chain = true;
          break;
        }
        // A callee that can never be an import function makes the call worth nothing,
        // whatever stands below it; stopping here keeps a long call chain linear. Later rounds
        // may learn new import functions, so the fact stays live.
        if (!may_import(module, call->func)) {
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
    if (const auto *name = node->as<Name>()) {
      if (name->ctx == ExprContext::Load) {
        const NameRead &read = name_read(module, *name);
        if (!read.inert) {
          value = value_of_binding_set(module, read, text(module, name->id));
          if (live != nullptr)
            *live = true;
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
        value = value_attribute(std::move(value), text(module, attribute->attr.id));
        continue;
      }
      const auto &call = *operation->as<Call>();
      bool imports = value.import_function;
      if (const auto *callee = call.func->as<Name>();
          callee != nullptr && is_special(module, callee->id, &SpecialNames::dunder_import)) {
        const NameRead &read = name_read(module, *callee);
        imports |= read.reference == nullptr || read.bindings.empty();
        if (live != nullptr)
          *live = true;
      }
      std::optional<ModuleValue> imported;
      if (imports)
        imported = evaluate_call_value(module, call);
      value = imported ? std::move(*imported) : ModuleValue{};
    }
    merge_module_value(result, value);
  }
  evaluating_ = nested;
  return result;
}

ModuleValue ModuleEvaluation::evaluate_expression_value(ModuleId module, const Expr *expression) {
  return evaluate(module, expression, true);
}

ModuleValue ModuleEvaluation::resolve_name_value_once(ModuleId module, const Name &name) {
  if (name.ctx != ExprContext::Load || read_is_inert(module, name.id))
    return {};
  NameRead read = resolve_name_read(module, name);
  return read.inert ? ModuleValue{} : value_of_binding_set(module, read, text(module, name.id));
}

ModuleValue ModuleEvaluation::resolve_reference_value(ModuleId module, const Expr *expression) {
  // A bare name, the most common case, needs no work list.
  if (const auto *name = expression->as<Name>()) {
    if (name->ctx != ExprContext::Load)
      return {};
    const NameRead &read = name_read(module, *name);
    return read.inert ? ModuleValue{} : value_of_binding_set(module, read, text(module, name->id));
  }
  return evaluate(module, expression, false);
}

bool ModuleEvaluation::is_builtin_import_callee(ModuleId module, const Expr *callee) {
  if (const auto *name = callee->as<Name>();
      name != nullptr && is_special(module, name->id, &SpecialNames::dunder_import)) {
    const NameRead &read = name_read(module, *name);
    if (read.reference == nullptr || read.bindings.empty())
      return true;
  }
  return evaluate_expression_value(module, callee).import_function;
}

ModuleValue ModuleEvaluation::import_lookup_value(std::string_view name, bool bind_submodule) {
  ModuleProviderLookup found = lookup_->resolve(name);
  switch (found.kind()) {
  case ModuleProviderLookup::Kind::Included:
    if (bind_submodule)
      bind_submodule_attribute(name, found.module());
    return new_module_value_of_module(found.module());
  case ModuleProviderLookup::Kind::NamespacePackage:
    return new_module_value_with_code({}, ModuleUncertainty::UnsupportedNamespace);
  case ModuleProviderLookup::Kind::NotFound:
    return new_external_module_value();
  case ModuleProviderLookup::Kind::OutsideIncluded:
    break;
  }
  return new_module_value_with_code({}, ModuleUncertainty::ImportResolution);
}

std::optional<ModuleValue> ModuleEvaluation::evaluate_call_value(ModuleId module,
                                                                 const Call &call) {
  // The caller has decided that the callee imports; only a literal name gives a value.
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
  return import_lookup_value(name, true);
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
    if (value.known())
      return value;
    if (lookup_->resolve(sub).is_included() ||
        (!module_scope_binds(provider, member) && !star_imported_.contains(provider)))
      return import_lookup_value(sub, true);
    return value;
  }
  case ModuleProviderLookup::Kind::NamespacePackage: {
    ModuleProviderLookup submodule = lookup_->resolve(sub);
    if (submodule.is_included())
      return new_module_value_of_module(submodule.module());
    return new_module_value_with_code({}, ModuleUncertainty::UnsupportedNamespace);
  }
  case ModuleProviderLookup::Kind::NotFound:
  case ModuleProviderLookup::Kind::OutsideIncluded:
    break;
  }
  return import_lookup_value(*base, false);
}

} // namespace tarvex
