// The project's configuration: what pyproject.toml says about the program's own table, the
// pytest test paths and the packaging standard's script entry points, validated into one
// record with fixed defaults for everything the file leaves out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tarvex_core/origin.h"
#include "tarvex_core/python_version.h"
#include "tarvex_core/result.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/intake/object_reference.h"

namespace tarvex {

struct ScriptEntry {
  std::string name;       // the key in the script table
  ObjectReference target; // has at least one attribute

  friend bool operator==(const ScriptEntry &, const ScriptEntry &) = default;
};

// One `[project.entry-points]` entry: a host program loads the target by name.
struct EntryPoint {
  std::string group;      // the group table's name, such as "pytest11"
  std::string name;       // the key in the group
  ObjectReference target; // a module, or an object in one

  friend bool operator==(const EntryPoint &, const EntryPoint &) = default;
};

struct ProjectConfig {
  std::vector<std::string> src;
  std::vector<std::string> exclude;
  std::vector<std::string> test_paths;
  std::vector<ObjectReference> roots;
  std::vector<ScriptEntry> scripts;     // in byte order of the names
  std::vector<ScriptEntry> gui_scripts; // likewise
  std::vector<EntryPoint> entry_points; // by group, then name, in byte order
  // The modules `-p NAME` in `[tool.pytest.ini_options]` `addopts` loads as plugins, in order.
  std::vector<std::string> pytest_plugins;
  std::optional<PythonVersion> target_python;
  bool scripts_dynamic = false;
  bool gui_scripts_dynamic = false;
  bool entry_points_dynamic = false; // "entry-points" is in `dynamic` and no entry is given
  bool allow_partial = false;
  Mode mode = Mode::Auto;
  RootCoverage root_coverage = RootCoverage::Absent; // Complete, Partial or Absent
  std::optional<OriginEvidence> test_paths_evidence;
};

struct ConfigError {
  enum class Kind : uint8_t {
    Read,
    Parse,
    InvalidMode,
    InvalidRootCoverage,
    InvalidTargetPython,
    InvalidRoot,
    InvalidScript,
    InvalidEntryPoint,
  };

  Kind kind = Kind::Read;
  std::error_code io_error; // Read, when the platform reported one
  // Read without an I/O error: what was wrong with the content. Parse: the reader's
  // description. InvalidScript, InvalidEntryPoint: the entry's name. Otherwise: the offending
  // value as written.
  std::string text;
  std::string value; // InvalidScript, InvalidEntryPoint: the entry's value as written
  std::string group; // InvalidEntryPoint: the entry's group
  // Parse: where the reader stopped (from 1; 0 when not known), and whether `text` may quote
  // bytes of the file.
  uint32_t line = 0;
  uint32_t column = 0;
  bool text_quotes_file = false;
  // Set for a file that lies outside the project (the project's pyproject.toml is a link there):
  // its message then names the key and the place, never a byte of the file.
  bool withhold_content = false;

  std::string message() const;
};

// Appends the message of `error` to `out`.
void format_config_error(const ConfigError &error, std::string &out);

std::optional<Mode> parse_mode(std::string_view text);
std::optional<RootCoverage> parse_root_coverage(std::string_view text);

// Reads `pyproject.toml` directly inside `project_root`. A missing file gives the defaults.
Result<ProjectConfig, ConfigError> load_project_config(const std::filesystem::path &project_root);

// Maps and validates the text of a pyproject.toml file.
Result<ProjectConfig, ConfigError> parse_project_config(std::string_view text);

} // namespace tarvex
