#include "tarvex_python/definition_effects/definition_effects.h"
#include "tarvex_python/flow/module_flow.h"
#include "tarvex_python/intake/decode.h"
#include "tarvex_python/inventory/module_inventory.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {
namespace {

Diagnostic file_error(const char *code, std::string message, const std::string &display_path) {
  Diagnostic diagnostic = new_error_diagnostic(code, message);
  diagnostic.path = display_path;
  return diagnostic;
}

} // namespace

Result<SourceBuffer, Diagnostic> read_module_source(const DiscoveredModule &module) {
  auto bytes = read_file_bytes(module.path);
  if (!bytes)
    return make_error(file_error("TRVX_P0100", "failed to read source: " + bytes.error().message(),
                                 module.display_path));
  auto text = decode_source(std::move(bytes).value());
  if (!text)
    return make_error(file_error("TRVX_P0101", text.error().message(), module.display_path));
  return std::move(text).value();
}

ModuleInput module_input(const DiscoveredModule &module, std::string_view source,
                         PythonVersion target_python) {
  return ModuleInput{module.name,      module.display_path, source,
                     module.module_id, module.file_id,      target_python};
}

Result<Project, Diagnostic> load_project_or_error(ProjectRequest request) {
  auto project = load_project(std::move(request));
  if (!project)
    return make_error(new_error_diagnostic("TRVX_P0000", project.error().message()));
  return std::move(project).value();
}

Result<LoadedProject, Diagnostic> load_project_sources(ProjectRequest request) {
  auto project = load_project_or_error(std::move(request));
  if (!project)
    return make_error(std::move(project).error());

  LoadedProject loaded{std::move(project).value(), {}, {}, {}, {}};
  std::vector<Diagnostic> &diagnostics = loaded.diagnostics;
  diagnostics = loaded.project.diagnostics;
  SemanticModelBuilder builder;
  std::vector<SkippedFile> skipped;
  const PythonVersion target = loaded.project.target_python;

  for (const DiscoveredModule &module : loaded.project.modules) {
    auto source = read_module_source(module);
    if (!source) {
      Diagnostic &diagnostic = source.error();
      skipped.push_back(SkippedFile{module.display_path,
                                    diagnostic.code == "TRVX_P0100" ? "failed to read source"
                                                                    : "failed to decode source",
                                    diagnostic.code});
      diagnostics.push_back(std::move(diagnostic));
      continue;
    }
    SourceBuffer text = std::move(source).value();
    ModuleInput input = module_input(module, text.text(), target);
    auto parsed = parse_source(input);
    if (!parsed) {
      skipped.push_back(SkippedFile{module.display_path, "failed to parse source", "TRVX_P0201"});
      for (Diagnostic &diagnostic : parsed.error())
        diagnostics.push_back(std::move(diagnostic));
      continue;
    }
    builder.begin_module_records(ModuleId{module.module_id});
    build_module_inventory(builder, diagnostics, input, *parsed, module.origin_domain,
                           module.origin_evidence);
    analyze_module_flow(builder, ModuleId{module.module_id}, parsed->statements(), input.source);
    builder.end_module_records(ModuleId{module.module_id});
    loaded.modules.push_back(LoadedModule{
        module.name, module.path, module.display_path, module.file_id, module.module_id,
        module.origin_domain, module.origin_evidence, std::move(text), std::move(parsed).value()});
  }

  analyze_definition_effects(builder, diagnostics);
  sort_diagnostics(diagnostics);
  loaded.model = finish_semantic_model(std::move(builder));
  if (!skipped.empty())
    loaded.completeness = project_completeness_from_skipped(std::move(skipped));
  return loaded;
}

} // namespace tarvex
