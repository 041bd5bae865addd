// The round loop of module-level evaluation: eight passes over the module facts, again and
// again, until a round adds nothing. A round never walks syntax; it only reads the facts.
#include "tarvex_python/modules/module_evaluation.h"

#include <algorithm>
#include <functional>

#include "tarvex_python/modules/import_cycles.h"

namespace tarvex {
namespace {

using namespace pysyntax;

const Constant *string_argument(const Call &call, size_t position) {
  if (call.args.size() <= position)
    return nullptr;
  const auto *constant = call.args[position]->as<Constant>();
  return constant != nullptr && constant->value_kind == ConstantKind::Str ? constant : nullptr;
}

std::string_view first_segment(std::string_view dotted) {
  return dotted.substr(0, dotted.find('.'));
}

// The literal text a computed module name starts with, and whether that text is all of it.
struct LiteralPrefix {
  std::string text;
  bool whole = false;
};

// A name that is no sum: a string literal (all of it), an f-string up to its first
// interpolation, and the format string of `%` or of `.format()` up to its first placeholder.
LiteralPrefix literal_term_prefix(const ParsedSource &source, const Expr *expression) {
  if (const auto *constant = expression->as<Constant>();
      constant != nullptr && constant->value_kind == ConstantKind::Str)
    return {std::string(constant->value), true};
  if (const auto *joined = expression->as<JoinedStr>()) {
    LiteralPrefix prefix{{}, true};
    for (const StringPart &part : joined->parts) {
      if (!part.is_f()) {
        prefix.text += part.value;
        continue;
      }
      for (const FStringElement &element : part.elements) {
        if (element.is_interpolation) {
          prefix.whole = false;
          return prefix;
        }
        prefix.text += element.value;
      }
    }
    return prefix;
  }
  const Expr *format = nullptr;
  char placeholder = '%';
  if (const auto *binary = expression->as<BinOp>();
      binary != nullptr && binary->op == BinOperator::Mod)
    format = binary->left;
  else if (const auto *call = expression->as<Call>())
    if (const auto *method = call->func->as<Attribute>();
        method != nullptr && source.name(method->attr.id) == "format") {
      format = method->value;
      placeholder = '{';
    }
  const auto *constant = format != nullptr ? format->as<Constant>() : nullptr;
  if (constant == nullptr || constant->value_kind != ConstantKind::Str)
    return {};
  std::string_view text = constant->value;
  return {std::string(text.substr(0, text.find(placeholder))), false};
}

// The literal text a computed name starts with: of `a + b + c`, the literal terms from the
// left up to the first that is not all literal, that one's prefix included.
LiteralPrefix literal_name_prefix(const ParsedSource &source, const Expr *expression) {
  std::vector<const BinOp *> sums;
  while (const auto *sum = expression->as<BinOp>()) {
    if (sum->op != BinOperator::Add)
      break;
    sums.push_back(sum);
    expression = sum->left;
  }
  LiteralPrefix prefix = literal_term_prefix(source, expression);
  for (size_t i = sums.size(); i-- > 0 && prefix.whole;) {
    LiteralPrefix right =
        sums[i]->right->is<BinOp>() && sums[i]->right->as<BinOp>()->op == BinOperator::Add
            ? LiteralPrefix{}
            : literal_term_prefix(source, sums[i]->right);
    prefix.text += right.text;
    prefix.whole = right.whole;
  }
  return prefix;
}

// The package a computed module name is known to lie under: its literal prefix up to the last
// dot (`plugins` of `f"plugins.{name}"`), when that is an absolute dotted name.
std::optional<std::string> computed_name_package(const ParsedSource &source, const Expr *name) {
  LiteralPrefix prefix = literal_name_prefix(source, name);
  size_t dot = prefix.text.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return std::nullopt;
  prefix.text.resize(dot);
  if (!is_dotted_module_name(prefix.text))
    return std::nullopt;
  return prefix.text;
}

} // namespace

ModuleEvaluation::ModuleEvaluation(const LoadedProject &loaded, const ModelIndex &index,
                                   ModuleLookup &lookup, Mode mode, ModuleFacts facts,
                                   unsigned workers, Rounds &rounds)
    : rounds_(&rounds), loaded_(&loaded), index_(&index), lookup_(&lookup), mode_(mode),
      workers_(workers), facts_(std::move(facts)) {
  const SemanticModel &model = index.model();
  // Module ids number the discovered modules, loaded or not.
  size_t module_ids = std::max(loaded.project.modules.size(), model.modules.size());
  first_namespace_package_ = uint32_t(module_ids);
  rounds_->public_listing_readers.resize(module_ids);
  rounds_->getattr_readers.resize(module_ids);
  has_getattr_hook_.assign(module_ids, 0);
  rounds_->module_doubt_bits.assign(module_ids, 0);
  rounds_->schedule.assign(
      {facts_.import_facts.size(), facts_.assignment_facts.size(), facts_.call_facts.size(),
       facts_.dynamic_call_facts.size(), facts_.namespace_introspection_facts.size(),
       facts_.attribute_facts.size(), facts_.star_import_facts.size(), loaded.modules.size()});
  // Four tables that depend on the facts and the model alone, each made by one task, so that
  // they are made side by side: which bindings may hold a value, the slots of the bindings the
  // facts write, the runs of the attribute pass, and (after the star imports, below) each
  // module's run of bindings.
  const std::vector<AttributeFact> &attributes = facts_.attribute_facts;
  auto mark_valued_bindings = [&] {
    valued_bindings_.assign(model.bindings.size(), false);
    auto valued = [&](BindingId binding) {
      if (binding.index() < valued_bindings_.size())
        valued_bindings_[binding.index()] = true;
    };
    for (const ImportFact &fact : facts_.import_facts)
      valued(fact.binding);
    for (const AssignmentFact &fact : facts_.assignment_facts)
      valued(fact.binding);
    for (const Definition &definition : model.definitions)
      valued(definition.binding);
  };
  std::vector<BindingId> written_slots; // by slot: its binding
  auto index_written_bindings = [&] {
    // Up to the last binding a fact writes, not over every binding: a module of definitions
    // only has bindings by the million and no fact that writes one. Others get their slot when
    // a value is merged into them.
    size_t written_table_size = 0;
    auto cover = [&](BindingId binding) {
      if (binding.index() < model.bindings.size())
        written_table_size = std::max(written_table_size, size_t{binding.index()} + 1);
    };
    for (const ImportFact &fact : facts_.import_facts)
      cover(fact.binding);
    for (const AssignmentFact &fact : facts_.assignment_facts)
      cover(fact.binding);
    written_index_.assign(written_table_size, kNone);
    written_bindings_.reserve(facts_.import_facts.size() + facts_.assignment_facts.size());
    written_slots.reserve(written_bindings_.capacity());
    auto written = [&](BindingId binding) {
      if (binding.index() < written_index_.size() && written_index_[binding.index()] == kNone) {
        written_index_[binding.index()] = uint32_t(written_bindings_.size());
        written_bindings_.emplace_back();
        written_slots.push_back(binding);
      }
    };
    for (const ImportFact &fact : facts_.import_facts)
      written(fact.binding);
    for (const AssignmentFact &fact : facts_.assignment_facts)
      written(fact.binding);
    // Sized here, beside the other tasks: its megabytes of fresh pages would otherwise be
    // touched on this thread alone between two loops.
    rounds_->written_entries.resize(written_slots.size());
  };
  auto find_attribute_runs = [&] {
    // The runs of the attribute pass, found once from the facts' own marks.
    rounds_->attribute_run_last.assign(attributes.size(), 0);
    for (size_t i = 0; i < attributes.size();) {
      size_t last = i;
      while (last + 1 < attributes.size() && attributes[last + 1].object_of_previous)
        ++last;
      rounds_->attribute_run_last[i] = uint32_t(last);
      i = last + 1;
    }
    clear_inner_attribute_slots();
  };

  for (const ImportFact &fact : facts_.star_import_facts) {
    std::optional<std::string> base =
        resolve_relative_import(lookup.index(), fact.importer, fact.level, fact.module);
    if (!base)
      continue;
    if (ModuleProviderLookup found = lookup.resolve(*base); found.is_included())
      star_imported_[fact.importer].push_back(found.module());
  }
  for (auto &[importer, providers] : star_imported_) {
    std::sort(providers.begin(), providers.end());
    providers.erase(std::unique(providers.begin(), providers.end()), providers.end());
  }

  // A read sees only bindings of its own module under its own (normalised) name; when none of
  // them can hold a value, the read is worth nothing and needs no lookup. `__import__` (whose
  // reads look at the bindings themselves) and every read of a module that star-imports are
  // looked up.
  names_worth_reading_.resize(module_ids);
  module_name_reads_.resize(module_ids);
  special_names_.resize(module_ids);
  auto mark_names = [&](const LoadedModule &module) {
    const pysyntax::NameTable &names = module.parsed.tree().names;
    SpecialNames &special = special_names_[module.module_id];
    special.dunder_import = names.find("__import__").value_or(pysyntax::NameId());
    special.import_module = names.find("import_module").value_or(pysyntax::NameId());
    special.getattr = names.find("getattr").value_or(pysyntax::NameId());
    std::vector<uint8_t> &worth = names_worth_reading_[module.module_id];
    bool every_name = star_imported_.contains(ModuleId(module.module_id));
    worth.assign(names.size(), every_name);
    for (uint32_t id = 0; id < names.size() && !every_name; ++id) {
      std::string_view text = names.text(pysyntax::NameId(id));
      // A private name read inside a class is looked up under its mangled spelling, which
      // no binding's own text shows.
      bool mangled = text.size() > 2 && text.starts_with("__") && !text.ends_with("__");
      worth[id] = text == "__import__" || mangled;
    }
  };
  auto mark_valued_name = [&](const Binding &binding) {
    if (!valued_bindings_[binding.id.index()])
      return;
    const Symbol &bound = model.symbol_of(binding);
    if (bound.module.index() >= names_worth_reading_.size())
      return;
    const LoadedModule *module = index.loaded_module(bound.module);
    if (module == nullptr)
      return;
    if (std::optional<pysyntax::NameId> id =
            module->parsed.tree().names.find(model.name(bound.name)))
      names_worth_reading_[bound.module.index()][id->value] = 1;
  };
  rounds_->module_scope_names.resize(module_ids);
  auto note_scope_name = [&](const Binding &binding) {
    const Symbol &bound = model.symbol_of(binding);
    if (std::optional<ScopeId> scope = index.module_scope(bound.module);
        scope && *scope == bound.scope && bound.module.index() < module_ids)
      rounds_->module_scope_names[bound.module.index()].push_back(bound.name.value);
  };
  auto sort_scope_names = [&](size_t module) {
    std::vector<uint32_t> &names = rounds_->module_scope_names[module];
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  };
  // The model lists each module's bindings together, so every module is done on its own
  // worker; were they ever mixed, all is done here, module after module.
  std::vector<std::pair<uint32_t, uint32_t>> module_bindings(module_ids);
  bool bindings_grouped = true;
  auto group_bindings = [&] {
    auto module_of_binding = [&](size_t i) {
      return model.symbol_of(model.bindings[BindingId(uint32_t(i))]).module;
    };
    for (size_t i = 0; i < model.bindings.size() && bindings_grouped;) {
      ModuleId module = module_of_binding(i);
      size_t end = i + 1;
      while (end < model.bindings.size() && module_of_binding(end) == module)
        ++end;
      bindings_grouped = module.index() < module_ids && module_bindings[module.index()].second == 0;
      if (bindings_grouped)
        module_bindings[module.index()] = {uint32_t(i), uint32_t(end)};
      i = end;
    }
  };
  // Each task writes only its own tables. The imports' part of what the taken names need is
  // made here rather than beside the rounds, so that the slices of the attribute facts there
  // keep only the loads of names some import binds. The reads resolved ahead get their tables
  // and the facts' grouping by module here too.
  FactRanges fact_ranges;
  fact_ranges.modules.resize(module_ids);
  for_each_index_in_parallel(6 + FactRanges::kLists, workers, [&](size_t task) {
    switch (task) {
    case 0:
      return index_written_bindings();
    case 1:
      return find_attribute_runs();
    case 2:
      return group_bindings();
    case 3:
      return mark_valued_bindings();
    case 4:
      return find_taken_name_sources(rounds_->taken_name_sources, 0);
    case 5:
      return size_fact_name_reads();
    default:
      return group_fact_list(fact_ranges, task - 6);
    }
  });
  // Each a few lookups in the model, which every write in the rounds would make again.
  constexpr size_t kSlotsPerSlice = 4096;
  for_each_slice_in_parallel(
      written_slots.size(), kSlotsPerSlice, workers, [&](size_t, size_t begin, size_t end) {
        for (size_t slot = begin; slot < end; ++slot)
          rounds_->written_entries[slot] = namespace_entry_of(written_slots[slot]);
      });
  if (bindings_grouped) {
    for_each_index_in_parallel(module_ids, workers, [&](size_t m) {
      if (const LoadedModule *module = index.loaded_module(ModuleId(uint32_t(m))))
        mark_names(*module);
      auto [begin, end] = module_bindings[m];
      for (uint32_t b = begin; b < end; ++b) {
        note_scope_name(model.bindings[BindingId(b)]);
        mark_valued_name(model.bindings[BindingId(b)]);
      }
      sort_scope_names(m);
    });
  } else {
    for (const LoadedModule &module : loaded.modules)
      mark_names(module);
    for (const Binding &binding : model.bindings) {
      note_scope_name(binding);
      mark_valued_name(binding);
    }
    for (size_t m = 0; m < module_ids; ++m)
      sort_scope_names(m);
  }
  // Seeding the namespace and finding the import cycles read none of what resolving the reads
  // ahead writes, and the reverse: they run as two tasks of its loop over the modules, the
  // longer first, rather than one after the other on this thread once that loop is over.
  const std::function<void()> beside[] = {
      [&] { import_cycles_ = mark_import_cycles(uncertainty_sets_, facts_, lookup, workers); },
      [&] { seed_namespace(); }};
  resolve_fact_name_reads(fact_ranges, workers, beside);
}

bool ModuleEvaluation::note_computed_import(ModuleId module, const Call &call) {
  const LoadedModule *importer = index_->loaded_module(module);
  std::optional<std::string> package = call.args.empty() || importer == nullptr
                                           ? std::nullopt
                                           : computed_name_package(importer->parsed, call.args[0]);
  if (!package) {
    unbounded_import_modules_.insert(module);
    return add_module_uncertainty(module, ModuleUncertainty::DynamicImport);
  }
  bool changed = false;
  std::string under = *package + ".";
  for (const LoadedModule &loaded : loaded_->modules)
    if (std::string_view(loaded.name).starts_with(under))
      changed |=
          add_module_uncertainty(ModuleId(loaded.module_id), ModuleUncertainty::DynamicImport);
  return changed;
}

bool ModuleEvaluation::module_scope_binds(ModuleId module, std::string_view name) const {
  // Keyed by the model's name id: a name the model never interned is bound nowhere.
  std::optional<NameId> id = index_->model().names.find(name);
  if (!id || module.index() >= rounds_->module_scope_names.size())
    return false;
  const std::vector<uint32_t> &names = rounds_->module_scope_names[module.index()];
  return std::binary_search(names.begin(), names.end(), id->value);
}

bool ModuleEvaluation::is_package_init(ModuleId module) const {
  const LoadedModule *loaded = index_->loaded_module(module);
  if (loaded == nullptr)
    return false;
  return tarvex::is_package_init(loaded->path);
}

void ModuleEvaluation::seed_namespace() {
  const SemanticModel &model = index_->model();
  // The table is sized once for every definition below: a module of many definitions would
  // otherwise spend its seed growing it.
  auto seeded = [&](const Definition &definition) {
    return definition.reportable && index_->loaded_module(definition.module) != nullptr;
  };
  namespace_.reserve(
      size_t(std::count_if(model.definitions.begin(), model.definitions.end(), seeded)));
  for (const Definition &definition : model.definitions) {
    if (!seeded(definition))
      continue;
    ModuleValue value;
    value.definitions.push_back(definition.id);
    merge_namespace(definition.module, model.name(definition.name), value);
  }
}

void ModuleEvaluation::seed() {
  // A module-level `__getattr__` may produce any attribute a reader asks for.
  for (const LoadedModule &module : loaded_->modules)
    if (module_scope_binds(ModuleId(module.module_id), "__getattr__"))
      add_module_uncertainty(ModuleId(module.module_id), ModuleUncertainty::ModuleGetattr);
}

bool ModuleEvaluation::star_imports_name(ModuleId provider, std::string_view name) const {
  const StaticAll *all = index_->static_all(provider);
  bool public_name = !name.starts_with('_');
  if (all == nullptr || all->names.empty())
    return public_name;
  bool listed = all->names.contains(name);
  return all->maybe_unset ? listed || public_name : listed;
}

std::vector<std::pair<std::string, ModuleValue>>
ModuleEvaluation::star_imported_pairs(ModuleId provider) {
  const StaticAll *all = index_->static_all(provider);
  if (all == nullptr || all->names.empty())
    return collect_public_member_values(provider);
  std::map<std::string, ModuleValue, std::less<>> pairs;
  if (all->maybe_unset)
    for (auto &[name, value] : collect_public_member_values(provider))
      pairs.emplace(std::move(name), std::move(value));
  for (const std::string &name : all->names)
    pairs.try_emplace(name, lookup_module_member_value(provider, name));
  return {std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end())};
}

bool ModuleEvaluation::is_import_function_name(ModuleId module, pysyntax::NameId name) const {
  if (is_special(module, name, &SpecialNames::import_module))
    return true;
  return !import_function_names_.empty() && import_function_names_.contains(text(module, name));
}

bool ModuleEvaluation::read_is_inert(ModuleId module, pysyntax::NameId name) const {
  if (!name.valid() || module.index() >= names_worth_reading_.size())
    return false;
  const std::vector<uint8_t> &worth = names_worth_reading_[module.index()];
  return name.value < worth.size() && !worth[name.value];
}

bool ModuleEvaluation::may_import(ModuleId module, const Expr *callee) const {
  if (const auto *attribute = callee->as<Attribute>()) {
    return is_import_function_name(module, attribute->attr.id);
  }
  // A call's result or a subscript is never an import function.
  return callee->is<Name>() || callee->is<IfExp>() || callee->is<BoolOp>();
}

// ---- passes ----------------------------------------------------------------------------------

bool ModuleEvaluation::pass_imports() {
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(0, 0); i < facts_.import_facts.size();
       i = rounds_->schedule.next_dirty(0, i + 1)) {
    if (!rounds_->schedule.start(0, i))
      continue;
    const ImportFact &fact = facts_.import_facts[i];
    if (fact.kind == ImportFactKind::Import) {
      std::string_view looked_up =
          fact.has_alias ? fact.module_name : first_segment(fact.module_name);
      ModuleValue value;
      ModuleProviderLookup found = lookup_->resolve(looked_up);
      if (found.kind() == ModuleProviderLookup::Kind::NotFound && fact.module_name == "importlib") {
        value.external = true;
        value.importlib_module = true;
      } else {
        value = import_lookup_value(looked_up, false);
      }
      changed |= merge_binding_value(fact.binding, value);
      if (std::optional<ModuleId> whole = package_or_module_id(fact.module_name))
        changed |= bind_submodule_attribute(fact.module_name, *whole);
      continue;
    }
    if (fact.kind != ImportFactKind::ImportFrom)
      continue;
    ModuleValue value =
        evaluate_import_from_value(fact.importer, fact.level, fact.module, fact.member);
    if (fact.level == 0 && fact.module == "importlib" && fact.member == "import_module") {
      ModuleValue function;
      function.external = true;
      function.import_function = true;
      changed |= merge_binding_value(fact.binding, function);
    } else {
      changed |= merge_binding_value(fact.binding, value);
    }
    absorb_value_effects(value, fact.importer);
    const Binding *binding = index_->binding(fact.binding);
    if (binding == nullptr || !is_package_init(fact.importer) ||
        index_->module_scope(fact.importer) != index_->model().symbol_of(*binding).scope)
      continue;
    std::string_view name = index_->model().name(index_->model().symbol_of(*binding).name);
    changed |= record_export_entries(
        value, name, name == fact.member ? ExportKind::DirectReExport : ExportKind::AliasedReExport,
        fact.importer);
  }
  return changed;
}

bool ModuleEvaluation::pass_assignments() {
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(1, 0); i < facts_.assignment_facts.size();
       i = rounds_->schedule.next_dirty(1, i + 1)) {
    if (rounds_->schedule.inert(1, i) || !rounds_->schedule.start(1, i))
      continue;
    const AssignmentFact &fact = facts_.assignment_facts[i];
    if (rounds_->empty_assignments[i] && !rounds_->schedule.reruns_every_fact()) {
      changed |= merge_binding_value(fact.binding, ModuleValue{});
      rounds_->schedule.set_inert(1, i, true);
      continue;
    }
    bool live = false;
    changed |= merge_binding_value(fact.binding, evaluate(fact.module, fact.value, true, &live));
    rounds_->schedule.set_inert(1, i, !live);
  }
  return changed;
}

bool ModuleEvaluation::pass_import_calls() {
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(2, 0); i < facts_.call_facts.size();
       i = rounds_->schedule.next_dirty(2, i + 1)) {
    if (rounds_->schedule.inert(2, i) || !rounds_->schedule.start(2, i))
      continue;
    const CallFact &fact = facts_.call_facts[i];
    // Decided from the fact alone where it can be, since most calls are never imports.
    if (fact.callee_attribute.valid()) {
      if (!is_import_function_name(fact.module, fact.callee_attribute))
        continue;
    } else if (read_is_inert(fact.module, fact.callee_name)) {
      rounds_->schedule.set_inert(2, i, true);
      continue;
    }
    bool live = false;
    // A plain-name callee other than `__import__` is its read alone, taken without visiting
    // the syntax; such a callee may always import.
    if (const NameRead *read =
            rounds_->schedule.reruns_every_fact() ? nullptr : rounds_->callee_reads[i];
        read != nullptr &&
        !is_special(fact.module, fact.callee_name, &SpecialNames::dunder_import)) {
      if (!read_holds_import_function(fact.module, *read, fact.callee_name, &live)) {
        rounds_->schedule.set_inert(2, i, !live);
        continue;
      }
    } else if (const Expr *callee = fact.call->func; !may_import(fact.module, callee)) {
      continue;
    } else if (const auto *name = callee->as<Name>();
               name == nullptr ||
               !is_special(fact.module, name->id, &SpecialNames::dunder_import)) {
      if (!evaluate(fact.module, callee, true, &live).import_function) {
        rounds_->schedule.set_inert(2, i, !live);
        continue;
      }
    } else if (!is_builtin_import_callee(fact.module, callee)) {
      continue;
    }
    // The call's own submodule binding counts too: without it a round that only grew the
    // namespace here would end the loop with readers of the new attribute not yet updated.
    uint64_t growth = rounds_->namespace_growth;
    std::optional<ModuleValue> value = evaluate_call_value(fact.module, *fact.call);
    if (!value) {
      changed |= note_computed_import(fact.module, *fact.call);
      continue;
    }
    for (ModuleId module : value->modules)
      if (std::optional<std::string_view> name = index_->module_name(module))
        changed |= bind_submodule_attribute(*name, module);
    changed |= rounds_->namespace_growth != growth;
  }
  return changed;
}

bool ModuleEvaluation::pass_dynamic_calls() {
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(3, 0); i < facts_.dynamic_call_facts.size();
       i = rounds_->schedule.next_dirty(3, i + 1)) {
    if (!rounds_->schedule.start(3, i))
      continue;
    const DynamicCallFact &fact = facts_.dynamic_call_facts[i];
    const Call &call = *fact.call;
    if (call.func->is<Name>() && evaluate_expression_value(fact.module, call.func).known())
      continue;
    switch (fact.kind) {
    case DynamicCallKind::Getattr:
    case DynamicCallKind::Hasattr: {
      if (call.args.empty())
        break;
      ModuleValue value = evaluate_expression_value(fact.module, call.args[0]);
      if (const Constant *name = string_argument(call, 1)) {
        if (!value.modules.empty()) {
          for (ModuleId module : value.modules)
            absorb_value_effects(value_attribute(new_module_value_of_module(module), name->value),
                                 fact.module);
        } else if (value.known()) {
          changed |= add_module_uncertainty(fact.module, ModuleUncertainty::DynamicAttributeRead);
        }
      } else {
        changed |= add_uncertainty_to_value_modules(fact.module, value,
                                                    ModuleUncertainty::DynamicAttributeRead);
      }
      break;
    }
    case DynamicCallKind::Setattr:
    case DynamicCallKind::Delattr: {
      if (call.args.empty())
        break;
      ModuleValue value = evaluate_expression_value(fact.module, call.args[0]);
      ModuleUncertainty code = string_argument(call, 1) != nullptr
                                   ? ModuleUncertainty::NamespaceMutation
                                   : ModuleUncertainty::DynamicModuleAttribute;
      changed |= add_uncertainty_to_value_modules(fact.module, value, code);
      break;
    }
    case DynamicCallKind::Eval:
    case DynamicCallKind::Exec:
      changed |= add_module_uncertainty(fact.module, ModuleUncertainty::DynamicExecution);
      break;
    case DynamicCallKind::AnnotationIntrospection:
      changed |=
          add_module_uncertainty(fact.module, ModuleUncertainty::RuntimeAnnotationIntrospection);
      break;
    }
  }
  return changed;
}

bool ModuleEvaluation::pass_namespace_introspection() {
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(4, 0);
       i < facts_.namespace_introspection_facts.size();
       i = rounds_->schedule.next_dirty(4, i + 1)) {
    if (!rounds_->schedule.start(4, i))
      continue;
    const NamespaceIntrospectionFact &fact = facts_.namespace_introspection_facts[i];
    // Whose namespace is reached: a `__dict__` read reaches that of its object when it is a
    // project module; globals(), locals() and vars() reach the calling module's.
    ModuleValue owner;
    if (const auto *call = fact.expression->as<Call>()) {
      if (evaluate_expression_value(fact.module, call->func).known())
        continue;
    } else if (const auto *attribute = fact.expression->as<Attribute>()) {
      owner = evaluate_expression_value(fact.module, attribute->value);
      owner.definitions.clear();
    }
    auto add = [&](ModuleUncertainty code) {
      changed |= add_uncertainty_to_value_modules(fact.module, owner, code);
    };
    if (fact.usage != NamespaceUsage::SubscriptTarget)
      add(ModuleUncertainty::DynamicAttributeRead);
    if (fact.usage != NamespaceUsage::SubscriptRead)
      add(ModuleUncertainty::NamespaceMutation);
  }
  return changed;
}

bool ModuleEvaluation::pass_attributes() {
  // The walk records `a.b.c` as the fact a.b.c followed by the fact a.b; such a run is
  // evaluated once from its innermost object outwards, so a chain costs its length, not the
  // square of it.
  const std::vector<AttributeFact> &facts = facts_.attribute_facts;
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(5, 0); i < facts.size();
       i = rounds_->schedule.next_dirty(5, i)) {
    size_t last = rounds_->attribute_run_last[i];
    size_t next = last + 1;
    if (rounds_->schedule.inert(5, i) || !rounds_->schedule.start(5, i)) {
      i = next;
      continue;
    }
    // A base that is a name no valued binding spells, or a literal, is empty in every round.
    if (facts[last].object_opaque || read_is_inert(facts[last].module, facts[last].object_name)) {
      for (size_t k = i; k <= last; ++k)
        rounds_->schedule.set_inert(5, k, true);
      i = next;
      continue;
    }
    bool live = false;
    // A plain name as the base is its read alone, taken without visiting the syntax.
    const NameRead *base_read =
        rounds_->schedule.reruns_every_fact() ? nullptr : rounds_->attribute_base_reads[i];
    ModuleValue base =
        base_read != nullptr
            ? value_of_read(facts[last].module, *base_read, facts[last].object_name, &live)
            : evaluate(facts[last].module, facts[last].attribute->value, true, &live);
    for (size_t k = i; k <= last; ++k)
      rounds_->schedule.set_inert(5, k, !live);
    // Nothing follows from an empty base: every link is empty, nothing is absorbed and no
    // module attribute is assigned.
    if (base == ModuleValue{}) {
      i = next;
      continue;
    }
    // The name the chain starts from, if it is one: what it certainly imported is read
    // without the doubts of a submodule binding.
    ModuleId reader = facts[last].module;
    const NameRead *origin = base_read;
    if (const auto *name = facts[last].attribute->value->as<Name>();
        origin == nullptr && name != nullptr && name->ctx == ExprContext::Load)
      origin = &name_read(reader, *name);
    // The inner reads are absorbed after the outer fact, in the order the facts stand.
    rounds_->chain_values.clear();
    for (size_t k = last; k > i; --k) {
      base = attribute_value(*this, base, text(facts[k].module, facts[k].attribute_name), reader,
                             origin);
      rounds_->chain_values.push_back(base);
    }
    const AttributeFact &fact = facts[i];
    std::string_view name = text(fact.module, fact.attribute_name);
    i = next;
    auto absorb_inner = [&] {
      for (size_t k = rounds_->chain_values.size(); k-- > 0;)
        absorb_value_effects(rounds_->chain_values[k], fact.module);
    };
    if (fact.access == AttributeAccess::Load) {
      absorb_value_effects(attribute_value(*this, base, name, reader, origin), fact.module);
      absorb_inner();
      continue;
    }
    absorb_inner();
    if (!base.modules.empty()) {
      for (ModuleId module : base.modules) {
        ModuleValue order;
        order.add(ModuleUncertainty::NamespaceOrder);
        changed |= merge_namespace(module, name, order);
      }
    } else if (fact.access == AttributeAccess::Store && base.known()) {
      add_module_uncertainty(fact.module, ModuleUncertainty::DynamicModuleAttribute);
    }
  }
  return changed;
}

bool ModuleEvaluation::pass_star_imports() {
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(6, 0); i < facts_.star_import_facts.size();
       i = rounds_->schedule.next_dirty(6, i + 1)) {
    if (!rounds_->schedule.start(6, i))
      continue;
    const ImportFact &fact = facts_.star_import_facts[i];
    std::optional<std::string> base =
        resolve_relative_import(lookup_->index(), fact.importer, fact.level, fact.module);
    ModuleProviderLookup found = base ? lookup_->resolve(*base) : ModuleProviderLookup::not_found();
    if (!found.is_included()) {
      add_module_uncertainty(fact.importer, ModuleUncertainty::ImportResolution);
      continue;
    }
    for (const auto &[name, value] : star_imported_pairs(found.module())) {
      changed |= merge_namespace(fact.importer, name, value);
      absorb_value_effects(value, fact.importer);
    }
  }
  return changed;
}

bool ModuleEvaluation::pass_export_surface() {
  bool changed = false;
  for (size_t i = rounds_->schedule.next_dirty(7, 0); i < loaded_->modules.size();
       i = rounds_->schedule.next_dirty(7, i + 1)) {
    if (!rounds_->schedule.start(7, i))
      continue;
    ModuleId module(loaded_->modules[i].module_id);
    const StaticAll *all = index_->static_all(module);
    if (all != nullptr) {
      if (all->dynamic)
        add_module_uncertainty(module, ModuleUncertainty::DynamicExport);
      for (const std::string &name : all->names)
        changed |= record_export_entries(lookup_module_member_value(module, name), name,
                                         ExportKind::ExplicitAll, module);
    }
    if (is_package_init(module) && mode_ != Mode::Application)
      for (const auto &[name, value] : collect_public_member_values(module))
        changed |= record_export_entries(value, name, ExportKind::PackagePublicBinding, module);
  }
  return changed;
}

uint32_t ModuleEvaluation::resolve_references(uint32_t round_limit) {
  // The rounds are one thread's work; the other threads would sit idle through them, so what
  // the taken names need of the model alone is found on them meanwhile. Neither side writes
  // what the other reads.
  TakenNameSources &sources = rounds_->taken_name_sources;
  size_t tasks = sources.found ? 0 : taken_name_source_tasks() - 1;
  sources.loads.resize(taken_name_source_tasks() - 1);
  uint32_t rounds = 0;
  for_each_index_in_parallel(1 + tasks, workers_, [&](size_t task) {
    if (task == 0)
      rounds = run_rounds(round_limit);
    else
      find_taken_name_sources(sources, task);
  });
  sources.found = true;
  return rounds;
}

uint32_t ModuleEvaluation::run_rounds(uint32_t round_limit) {
  uint32_t rounds = 0;
  bool changed = true;
  while (rounds < round_limit && changed) {
    ++rounds;
    changed = false;
    // Reads between facts belong to no fact.
    auto run = [&](bool (ModuleEvaluation::*pass)()) {
      changed |= (this->*pass)();
      rounds_->schedule.end_fact();
    };
    run(&ModuleEvaluation::pass_imports);
    run(&ModuleEvaluation::pass_assignments);
    run(&ModuleEvaluation::pass_import_calls);
    run(&ModuleEvaluation::pass_dynamic_calls);
    run(&ModuleEvaluation::pass_namespace_introspection);
    run(&ModuleEvaluation::pass_attributes);
    run(&ModuleEvaluation::pass_star_imports);
    run(&ModuleEvaluation::pass_export_surface);
  }
  if (rounds == round_limit)
    for (const LoadedModule &module : loaded_->modules)
      add_module_uncertainty(ModuleId(module.module_id), ModuleUncertainty::UnsupportedNamespace);
  return rounds;
}

} // namespace tarvex
