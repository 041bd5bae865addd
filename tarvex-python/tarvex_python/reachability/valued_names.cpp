// The index of the names that may hold a value, built once per check from the bindings the
// evaluation valued, before any body walk reads it.
#include "tarvex_python/reachability/valued_names.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/modules/module_facts.h"

namespace tarvex {

void index_valued_names(ReachabilityContext &context, unsigned workers) {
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

} // namespace tarvex
