// Overload groups, numbered by implementation and then by (scope, name text).
#include "tarvex_python/definition_effects/overload_groups.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>

namespace tarvex {

namespace {

struct OverloadKey {
  ScopeId scope;
  NameId name;

  uint64_t packed() const { return (static_cast<uint64_t>(scope.value) << 32) | name.value; }
};

// Marks the declarations as members of the group: never reportable on their own.
void mark_declarations(SemanticModelBuilder &builder, const std::vector<DefinitionId> &declarations,
                       OverloadGroupId group) {
  for (DefinitionId id : declarations) {
    Definition &declaration = builder.definition_mut(id);
    declaration.role = DefinitionRole::OverloadDeclaration;
    declaration.overload_group = group;
    declaration.reportable = false;
  }
}

// The declaration a warning points at: the earliest by (module, name start), the first in
// definition order on a tie.
const Definition &first_declaration(const SemanticModel &model,
                                    const std::vector<DefinitionId> &declarations) {
  const Definition *first = &model.definitions[declarations.front()];
  for (DefinitionId id : declarations) {
    const Definition &candidate = model.definitions[id];
    if (std::tie(candidate.module, candidate.name_range.start) <
        std::tie(first->module, first->name_range.start))
      first = &candidate;
  }
  return *first;
}

Diagnostic missing_implementation(const SemanticModel &model, std::string_view name,
                                  const Definition &first) {
  Diagnostic diagnostic = new_warning_diagnostic(
      "TRVX_P1107", "overload declarations for `" + std::string(name) + "` have no implementation");
  if (const ModuleRecord *module = model.modules.find(first.module))
    diagnostic.path = module->path;
  diagnostic.range = first.name_range;
  return diagnostic;
}

} // namespace

void build_overload_groups(SemanticModelBuilder &builder, std::vector<Diagnostic> &diagnostics) {
  const SemanticModel &model = builder.model();

  // Declarations since the last definition of their key that was not one, by key. Each key is
  // remembered once, in first-seen order, for the closing pass.
  std::unordered_map<uint64_t, std::vector<DefinitionId>> open;
  std::vector<OverloadKey> keys;
  // By name id, how many keys of that name hold declarations: a definition whose name none do
  // closes no group, and needs neither its key nor a search. Overloads are rare; definitions are
  // tens of thousands.
  std::vector<uint32_t> open_by_name;

  for (const Definition &definition : model.definitions) {
    const bool declaration = definition.role == DefinitionRole::OverloadDeclaration;
    if (!declaration && (definition.name.index() >= open_by_name.size() ||
                         open_by_name[definition.name.index()] == 0))
      continue;
    const Binding *binding = model.bindings.find(definition.binding);
    const OverloadKey key{binding != nullptr ? model.symbol_of(*binding).scope : definition.scope,
                          definition.name};
    if (declaration) {
      auto [slot, inserted] = open.try_emplace(key.packed());
      if (inserted)
        keys.push_back(key);
      if (slot->second.empty()) {
        if (open_by_name.size() <= definition.name.index())
          open_by_name.resize(definition.name.index() + 1);
        ++open_by_name[definition.name.index()];
      }
      slot->second.push_back(definition.id);
      continue;
    }
    auto found = open.find(key.packed());
    if (found == open.end() || found->second.empty())
      continue;
    std::vector<DefinitionId> declarations = std::move(found->second);
    found->second.clear();
    --open_by_name[definition.name.index()];
    const DefinitionId implementation = definition.id;
    OverloadGroupId group =
        builder.add_overload_group(key.scope, key.name, declarations, implementation);
    mark_declarations(builder, declarations, group);
    Definition &implemented = builder.definition_mut(implementation);
    implemented.role = DefinitionRole::OverloadImplementation;
    implemented.overload_group = group;
  }

  // Name ids follow first-seen order, so the open keys are ordered by their texts.
  std::sort(keys.begin(), keys.end(), [&model](const OverloadKey &a, const OverloadKey &b) {
    if (a.scope != b.scope)
      return a.scope < b.scope;
    return model.name(a.name) < model.name(b.name);
  });
  for (const OverloadKey &key : keys) {
    std::vector<DefinitionId> &declarations = open[key.packed()];
    if (declarations.empty())
      continue;
    diagnostics.push_back(missing_implementation(model, model.name(key.name),
                                                 first_declaration(model, declarations)));
    OverloadGroupId group =
        builder.add_overload_group(key.scope, key.name, declarations, std::nullopt);
    mark_declarations(builder, declarations, group);
  }
}

} // namespace tarvex
