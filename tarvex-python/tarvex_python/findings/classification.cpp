// The classification frame: the indexes every rule shares, then the rule sections in order.
#include "tarvex_python/findings/classification.h"

#include <algorithm>
#include <string>

#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding_order.h"

namespace tarvex {

namespace {

// Whether each module's name resolves back to it: one provider answer per module, asked once.
std::vector<uint8_t> module_names_owned(const ClassificationInput &input,
                                        ModuleProviderIndex &providers) {
  std::vector<uint8_t> owned;
  for (const ModuleRecord &record : input.loaded.model.modules) {
    std::optional<std::string_view> name = input.index.module_name(record.id);
    if (!name)
      continue;
    ModuleProviderLookup found = providers.resolve(*name);
    if (!found.is_included() || found.module() != record.id)
      continue;
    if (owned.size() <= record.id.index())
      owned.resize(record.id.index() + 1, 0);
    owned[record.id.index()] = 1;
  }
  return owned;
}

} // namespace

std::string module_display_name(const ModelIndex &index, ModuleId module) {
  if (std::optional<std::string_view> name = index.module_name(module))
    return std::string(*name);
  return "<module:" + std::to_string(module.value) + ">";
}

bool module_name_matches(const ClassificationFrame &frame, ModuleId module) {
  return module.index() < frame.module_name_owned.size() &&
         frame.module_name_owned[module.index()] != 0;
}

SourcePosition source_position(std::string_view text, uint32_t offset) {
  SourcePosition position;
  std::string_view head = text.substr(0, std::min<size_t>(offset, text.size()));
  size_t last_newline = head.rfind('\n');
  position.line = 1 + static_cast<uint32_t>(std::count(head.begin(), head.end(), '\n'));
  position.column = 1 + static_cast<uint32_t>(last_newline == std::string_view::npos
                                                  ? head.size()
                                                  : head.size() - last_newline - 1);
  return position;
}

std::vector<uint32_t> newline_offsets_of(std::string_view text) {
  std::vector<uint32_t> newlines;
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    newlines.push_back(static_cast<uint32_t>(at));
  return newlines;
}

SourcePosition position_from_newlines(std::span<const uint32_t> newlines, size_t text_size,
                                      uint32_t offset) {
  uint32_t end = static_cast<uint32_t>(std::min<size_t>(offset, text_size));
  // The newlines among the first `end` bytes.
  size_t before = std::lower_bound(newlines.begin(), newlines.end(), end) - newlines.begin();
  uint32_t line_start = before == 0 ? 0 : newlines[before - 1] + 1;
  return {static_cast<uint32_t>(1 + before), 1 + end - line_start};
}

SourcePosition module_source_position(ClassificationFrame &frame, const LoadedModule &module,
                                      uint32_t offset) {
  std::string_view text = module.source.text();
  auto [entry, inserted] = frame.newline_offsets.try_emplace(ModuleId{module.module_id});
  if (inserted)
    entry->second = newline_offsets_of(text);
  return position_from_newlines(entry->second, text.size(), offset);
}

void collect_definition_references(ClassificationFrame &frame) {
  const ModelIndex &index = frame.input.index;
  for (const Reference &reference : frame.input.loaded.model.references) {
    for (BindingId binding : index.reference_binding_ids(reference)) {
      std::optional<DefinitionId> definition = index.binding_definition(binding);
      if (!definition)
        continue;
      std::vector<const Reference *> &list = frame.inbound_references[*definition];
      // Bindings come ascending, but two of them may introduce the same definition.
      if (list.empty() || list.back() != &reference)
        list.push_back(&reference);
    }
  }
  for (DefinitionId definition : frame.input.evaluation.referenced_definitions())
    ++frame.module_level_references[definition];
  for (const ExportSurfaceEntry &entry : frame.input.evaluation.export_surface())
    frame.export_entries_by_definition[entry.definition].push_back(&entry);
}

std::vector<Finding> classify_findings(const ClassificationInput &input) {
  ClassificationFrame frame{input};
  frame.partial = input.loaded.completeness.status == CompletenessStatus::Partial;
  frame.skipped_file_count = input.loaded.completeness.skipped_files.size();
  if (input.providers) {
    frame.module_name_owned = module_names_owned(input, *input.providers);
  } else {
    ModuleProviderIndex providers = build_module_provider_index(input.loaded.project);
    frame.module_name_owned = module_names_owned(input, providers);
  }
  collect_definition_references(frame);
  for (const LoadedModule &module : input.loaded.modules)
    frame.modules_by_id.emplace(ModuleId{module.module_id}, &module);
  collect_definition_structure(frame);
  for (const LoadedModule &module : input.loaded.modules)
    if (input.index.module_context(ModuleId{module.module_id}))
      collect_unreachable_statements(frame, module);
  collect_binding_read_sets(frame);
  collect_import_bindings(frame);
  collect_unreached_candidates(frame);
  collect_metaclass_affected_definitions(frame);
  frame.has_resolved_production_root =
      std::any_of(input.reachability.roots.begin(), input.reachability.roots.end(),
                  [](const AnalysisRoot &root) {
                    return root.domain == ReachabilityDomain::Production && root.resolved;
                  });

  std::vector<Finding> findings;
  add_definition_findings(frame, findings);
  for (const Finding &finding : findings)
    if (const DefinitionRef *definition = std::get_if<DefinitionRef>(&finding.subject))
      if (definition->kind == DefinitionKind::Class)
        frame.reported_class_ids.insert(definition->def_id);
  add_unreachable_code_findings(frame, findings);
  add_unused_import_findings(frame, findings);
  add_unused_local_findings(frame, findings);
  add_unused_private_method_findings(frame, findings);
  order_findings(findings);
  return findings;
}

} // namespace tarvex
