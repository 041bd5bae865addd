// The part of pyproject.toml the program reads, mapped from TOML onto fixed record shapes.
// Shape errors are worded in the schema's own terms ("expected a string", "struct
// ToolTarvex", ...) so that users can tell which key is wrong and what it should hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvex_core/result.h"

namespace tarvex {

// One `[project]` script table: name and value pairs in the order the file gives them.
using ScriptTable = std::vector<std::pair<std::string, std::string>>;
// `[project.entry-points]`: each group's name with its table, in the order the file gives them.
using EntryPointTables = std::vector<std::pair<std::string, ScriptTable>>;

struct ToolTarvexTable {
  std::optional<std::vector<std::string>> src; // one string or an array of strings
  std::optional<std::vector<std::string>> exclude;
  std::optional<std::string> target_python;
  std::optional<std::string> target_version;
  std::optional<std::vector<std::string>> tests; // one string or an array of strings
  std::optional<std::string> mode;
  std::optional<std::vector<std::string>> roots;
  std::optional<std::string> root_coverage;
  std::optional<bool> allow_partial;
};

struct ProjectMetadataTable {
  std::optional<ScriptTable> scripts;
  std::optional<ScriptTable> gui_scripts;
  std::optional<std::vector<std::string>> dynamic;
  std::optional<EntryPointTables> entry_points;
};

struct PyProjectDocument {
  std::optional<ProjectMetadataTable> project;
  std::optional<ToolTarvexTable> tarvex;             // [tool.tarvex]
  std::optional<std::vector<std::string>> testpaths; // [tool.pytest.ini_options] testpaths
  std::optional<std::vector<std::string>> addopts;   // [tool.pytest.ini_options] addopts
};

// Why a text could not be read as a pyproject.toml.
struct PyProjectError {
  std::string description; // the reader's words, with the key and the line and column
  uint32_t line = 0;       // where, from 1; 0 when not known
  uint32_t column = 0;
  bool quotes_text = true; // whether the description may hold bytes of the text
};

// Parses TOML text and maps it onto the records above. Keys and tables the program does not
// read are ignored.
Result<PyProjectDocument, PyProjectError> read_pyproject_document(std::string_view text);

} // namespace tarvex
