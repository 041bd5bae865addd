// Definitions that text names the way an importer finds them: a dotted path in a string
// (`"app.middleware.Timing"`, `"app.hooks:make"`, `"import tool; tool.check()"`), which a
// framework's settings, a logging configuration or a child interpreter imports, and a key read
// from a frame's globals (`frame.f_globals["_hidden"]`), which finds a module-level name of
// whatever module the frame runs.
#pragma once

#include <cstdint>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/model_index.h"

namespace tarvex {

class StringNamedDefinitions {
public:
  StringNamedDefinitions() = default;
  explicit StringNamedDefinitions(std::vector<uint8_t> flags) : flags_(std::move(flags)) {}

  // Some string holds `module.name` or `module:name`, `module` being the last segment of the
  // definition's module name (a package's own name for its `__init__`).
  [[nodiscard]] bool by_dotted_path(DefinitionId id) const { return has(id, kDottedPath); }
  // Some frame's globals are read with the definition's name as a literal key.
  [[nodiscard]] bool by_frame_globals_key(DefinitionId id) const {
    return has(id, kFrameGlobalsKey);
  }

  static constexpr uint8_t kDottedPath = 1, kFrameGlobalsKey = 2;

private:
  bool has(DefinitionId id, uint8_t flag) const {
    return id.index() < flags_.size() && (flags_[id.index()] & flag) != 0;
  }

  std::vector<uint8_t> flags_; // by definition id
};

// Every module's string literals (bytes too) read once, on `workers` pool threads besides this
// one; only the reportable definitions are looked for.
[[nodiscard]] StringNamedDefinitions
string_named_definitions(const std::vector<LoadedModule> &modules, const ModelIndex &index,
                         unsigned workers);

} // namespace tarvex
