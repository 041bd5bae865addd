// The classification frame: the indexes every rule shares, then the rule sections in order.
#include "tarvex_python/findings/classification.h"

#include <algorithm>
#include <string>

#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/finding_order.h"

namespace tarvex {

std::string module_display_name(const ModelIndex &index, ModuleId module) {
  (void)index;
  return "<module:" + std::to_string(module.value) + ">"; // names come with the definition rules
}

bool module_name_matches(const ClassificationFrame &frame, ModuleId module) {
  (void)frame;
  (void)module;
  return true; // the provider check comes with the definition rules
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

std::vector<Finding> classify_findings(const ClassificationInput &input) {
  ClassificationFrame frame{input};
  for (const LoadedModule &module : input.loaded.modules)
    frame.modules_by_id.emplace(ModuleId{module.module_id}, &module);
  // The inbound-reference index, module-level references, export entries, unreached candidates
  // and metaclass-affected classes come in with the definition rules.
  for (const LoadedModule &module : input.loaded.modules)
    collect_unreachable_statements(frame, module);
  collect_binding_read_sets(frame);
  for (const LoadedModule &module : input.loaded.modules)
    collect_import_bindings(frame, module);

  std::vector<Finding> findings;
  add_definition_findings(frame, findings);
  add_unreachable_code_findings(frame, findings);
  add_unused_import_findings(frame, findings);
  add_unused_local_findings(frame, findings);
  add_unused_private_method_findings(frame, findings);
  order_findings(findings);
  return findings;
}

} // namespace tarvex
