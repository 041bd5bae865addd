// A small multi-module project written into a temporary directory and loaded the way `check`
// loads it, with the modules stage's indexes built over it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/modules/module_lookup.h"
#include "temp_directory.h"

namespace tarvex::testing {

struct ModuleFixture {
  TempDirectory dir;
  std::optional<LoadedProject> loaded;
  std::optional<ModuleProviderIndex> providers;
  std::optional<ModelIndex> index;

  // Writes the files (relative path, text), loads the project with the source roots given
  // (none: the project's own choice) and builds the indexes.
  void load(std::initializer_list<std::pair<std::string_view, std::string_view>> files,
            std::vector<std::filesystem::path> source_roots = {}) {
    for (const auto &[path, text] : files)
      dir.write(path, text);
    auto result = load_project_sources(ProjectRequest{dir.path(), std::move(source_roots), {}});
    ASSERT_TRUE(result.ok());
    loaded.emplace(std::move(*result));
    providers.emplace(loaded->project);
    index.emplace(*loaded);
  }

  // The discovered module of that dotted name (the first one when two roots provide it).
  ModuleId id(std::string_view name) const {
    for (const DiscoveredModule &module : loaded->project.modules)
      if (module.name == name)
        return ModuleId(module.module_id);
    ADD_FAILURE() << "no module " << name;
    return ModuleId(UINT32_MAX);
  }

  // The discovered module of that display path.
  ModuleId id_at(std::string_view display_path) const {
    for (const DiscoveredModule &module : loaded->project.modules)
      if (module.display_path == display_path)
        return ModuleId(module.module_id);
    ADD_FAILURE() << "no module at " << display_path;
    return ModuleId(UINT32_MAX);
  }

  const LoadedModule &module(std::string_view name) const {
    return *index->loaded_module(id(name));
  }

  ModuleFacts facts() const { return collect_project_facts(*index, *loaded); }
};

} // namespace tarvex::testing
