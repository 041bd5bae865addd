/*
 * Turns the text of a pyproject.toml into a ProjectConfig, or into one ConfigError for the first
 * entry found invalid. load_project_config deals with the file system and hands the text to
 * parse_project_config, which has the document read into tables, then checks and moves each
 * table's values into the record. Checks run in a fixed order and stop at the first failure, so a
 * bad script hides a bad mode. Errors carry raw parts (kind, name, value, position), and
 * format_config_error builds the words late, because only load_project_config knows whether the
 * file's content may be shown.
 */
#include "tarvex_python/intake/configuration.h"

#include <algorithm>

#include "tarvex_python/intake/display_path.h"
#include "tarvex_python/intake/pyproject_schema.h"
#include "tarvex_python/intake/source_buffer.h"
#include "tarvex_python/intake/utf8.h"

namespace tarvex {

// Each kind appends fixed text plus the parts that may be shown. When withhold_content is set,
// names and values from the file are dropped and the expected form still follows, so the message
// stays a whole sentence.
void format_config_error(const ConfigError &error, std::string &out) {
  using Kind = ConfigError::Kind;
  // A value as written, quoted; nothing when the file's content is withheld.
  auto quoted = [&](std::string_view value) {
    // The leading space belongs to the quoted value, so the text before it needs no trailing space
    // and reads properly when the value is left out.
    return error.withhold_content ? std::string() : " `" + std::string(value) + "`";
  };
  switch (error.kind) {
  case Kind::Read:
    out += "failed to read pyproject.toml: ";
    // Withholding is not consulted here: a Read error holds either the platform's message or text
    // written in load_project_config, neither of which quotes the file.
    out += error.io_error ? error.io_error.message() : error.text;
    return;
  case Kind::Parse:
    out += "failed to parse pyproject.toml: ";
    if (error.withhold_content && error.text_quotes_file)
      out += error.line == 0 ? std::string("not valid TOML")
                             : "line " + std::to_string(error.line) + ", column " +
                                   std::to_string(error.column);
    else
      out += error.text;
    return;
  case Kind::InvalidMode:
    out += "invalid [tool.tarvex].mode" + quoted(error.text) +
           "; expected auto, application, or library";
    return;
  case Kind::InvalidRootCoverage:
    out += "invalid [tool.tarvex].root_coverage" + quoted(error.text) +
           "; expected complete or partial";
    return;
  case Kind::InvalidTargetPython:
    out += "invalid [tool.tarvex].target-python/target-version" + quoted(error.text) +
           "; expected 3.10 through 3.15";
    return;
  case Kind::InvalidRoot:
    out += "invalid root object reference" + quoted(error.text) +
           "; expected module or module:object.attr";
    return;
  case Kind::InvalidScript:
    out += "invalid project script object reference";
    // The entry's name comes from the file just as its value does, so both are held back together.
    if (!error.withhold_content)
      out += " for `" + error.text + "`: `" + error.value + "`";
    out += "; expected module:object.attr";
    return;
  case Kind::InvalidEntryPoint:
    out += "invalid project entry point object reference";
    if (!error.withhold_content)
      out += " for `" + error.text + "` in group `" + error.group + "`: `" + error.value + "`";
    out += "; expected module or module:object.attr";
    return;
  }
}

std::string ConfigError::message() const {
  std::string out;
  format_config_error(*this, out);
  return out;
}

// The match is exact and case-sensitive: "Library" is refused. The caller turns an empty result
// into InvalidMode.
std::optional<Mode> parse_mode(std::string_view text) {
  if (text == "auto")
    return Mode::Auto;
  if (text == "application")
    return Mode::Application;
  if (text == "library")
    return Mode::Library;
  return std::nullopt;
}

// "absent" and "not_applicable" are refused although RootCoverage has values for them: a project
// cannot claim either, and Absent comes only from leaving the key out.
std::optional<RootCoverage> parse_root_coverage(std::string_view text) {
  if (text == "complete")
    return RootCoverage::Complete;
  if (text == "partial")
    return RootCoverage::Partial;
  return std::nullopt;
}

namespace {

ConfigError config_error(ConfigError::Kind kind, std::string text, std::string value = {}) {
  // Positional, so it depends on the order of ConfigError's first five fields: kind, io_error,
  // text, value, group. The position and the two flags keep their defaults and are set by the
  // caller where needed.
  return ConfigError{kind, {}, std::move(text), std::move(value), {}};
}

// The entries of a table in byte order of their names.
template <typename Value>
std::vector<const std::pair<std::string, Value> *>
by_name(const std::vector<std::pair<std::string, Value>> &table) {
  // The pointers lead into the table, which must outlive the result and stay unchanged while it is
  // used.
  std::vector<const std::pair<std::string, Value> *> sorted;
  sorted.reserve(table.size());
  for (const auto &entry : table)
    sorted.push_back(&entry);
  // Sorting makes both the output order and the choice of the reported error independent of the
  // order in the file. Upper case sorts before lower case, so "Zed" comes before "app".
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto *a, const auto *b) { return a->first < b->first; });
  return sorted;
}

// Script entries in byte order of their names; the first invalid one (in that order) fails.
std::optional<ConfigError> take_scripts(const std::optional<ScriptTable> &table,
                                        std::vector<ScriptEntry> &out) {
  // A missing table is no error; `out` stays empty, which the dynamic flags in
  // parse_project_config rely on.
  if (!table)
    return std::nullopt;
  for (const auto *entry : by_name(*table)) {
    std::optional<ObjectReference> target = parse_object_reference(entry->second);
    // A script has to name an object, so a reference to a whole module is refused here, while
    // take_entry_points accepts one. This keeps the promise that a ScriptEntry's target has at
    // least one attribute.
    if (!target || target->attributes.empty())
      return config_error(ConfigError::Kind::InvalidScript, entry->first, entry->second);
    out.push_back({entry->first, std::move(*target)});
  }
  return std::nullopt;
}

// Entry points by group, then name, in byte order; a target may be a whole module. The first
// invalid one (in that order) fails.
std::optional<ConfigError> take_entry_points(const std::optional<EntryPointTables> &tables,
                                             std::vector<EntryPoint> &out) {
  if (!tables)
    return std::nullopt;
  for (const auto *group : by_name(*tables)) {
    for (const auto *entry : by_name(group->second)) {
      std::optional<ObjectReference> target = parse_object_reference(entry->second);
      if (!target) {
        ConfigError error =
            config_error(ConfigError::Kind::InvalidEntryPoint, entry->first, entry->second);
        // config_error has no parameter for the group, and without it the message could not tell
        // apart equal names in two groups.
        error.group = group->first;
        return error;
      }
      out.push_back({group->first, entry->first, std::move(*target)});
    }
  }
  return std::nullopt;
}

// The plugins `-p NAME` (or `-pNAME`) loads; `-p no:NAME` blocks one and loads nothing. A name
// that is no dotted module name (an installed plugin's short name may be anything) is left out.
std::vector<std::string> pytest_plugins_of(const std::vector<std::string> &addopts) {
  // All options are cut into one list of words first, so a `-p` and its name are paired whether
  // they stand in one string ("-p foo") or in two neighbouring ones ("-p", "foo"). Quotes count as
  // separators like blanks, so `-p "foo"` gives the same two words.
  std::vector<std::string> words;
  for (const std::string &option : addopts) {
    size_t at = 0;
    while (at < option.size()) {
      size_t start = option.find_first_not_of(" \t\r\n\"'", at);
      if (start == std::string::npos)
        break;
      size_t end = option.find_first_of(" \t\r\n\"'", start);
      if (end == std::string::npos)
        end = option.size();
      words.push_back(option.substr(start, end - start));
      at = end;
    }
  }
  std::vector<std::string> plugins;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string name;
    // The name is consumed together with the flag and is not looked at again as an option. A `-p`
    // that ends the list has no name; it is also too short for the joined form below and is
    // skipped.
    if (words[i] == "-p" && i + 1 < words.size())
      name = words[++i];
    else if (words[i].size() > 2 && words[i].starts_with("-p"))
      name = words[i].substr(2);
    else
      continue;
    std::optional<ObjectReference> reference = parse_object_reference(name);
    // This test also drops `no:NAME`: whether the colon makes it a reference with an attribute or
    // no reference at all, it does not pass.
    if (reference && reference->attributes.empty())
      plugins.push_back(std::move(name));
  }
  return plugins;
}

// How a file that is neither a regular file nor a directory is named in messages.
const char *special_file_kind(std::filesystem::file_type type) {
  switch (type) {
  case std::filesystem::file_type::fifo:
    return "a FIFO";
  case std::filesystem::file_type::socket:
    return "a socket";
  case std::filesystem::file_type::block:
    return "a block device";
  case std::filesystem::file_type::character:
    return "a character device";
  default:
    return "a special file";
  }
}

bool lists(const std::optional<std::vector<std::string>> &values, std::string_view wanted) {
  return values && std::find(values->begin(), values->end(), wanted) != values->end();
}

} // namespace

Result<ProjectConfig, ConfigError> parse_project_config(std::string_view text) {
  Result<PyProjectDocument, PyProjectError> mapped = read_pyproject_document(text);
  if (!mapped) {
    PyProjectError &failure = mapped.error();
    ConfigError error = config_error(ConfigError::Kind::Parse, std::move(failure.description));
    error.line = failure.line;
    error.column = failure.column;
    // Carried along so that load_project_config can withhold the description after the fact by
    // setting a single flag.
    error.text_quotes_file = failure.quotes_text;
    return make_error(std::move(error));
  }
  PyProjectDocument &document = mapped.value();
  ProjectConfig config;

  if (document.project) {
    const ProjectMetadataTable &project = *document.project;
    if (auto error = take_scripts(project.scripts, config.scripts))
      return make_error(std::move(*error));
    if (auto error = take_scripts(project.gui_scripts, config.gui_scripts))
      return make_error(std::move(*error));
    // Entries given in the file outweigh the "scripts" mark in `dynamic`: the flag means that
    // scripts exist but cannot be read from here. It must be computed after take_scripts has
    // filled the list.
    config.scripts_dynamic = lists(project.dynamic, "scripts") && config.scripts.empty();
    config.gui_scripts_dynamic =
        lists(project.dynamic, "gui-scripts") && config.gui_scripts.empty();
    if (auto error = take_entry_points(project.entry_points, config.entry_points))
      return make_error(std::move(*error));
    config.entry_points_dynamic =
        lists(project.dynamic, "entry-points") && config.entry_points.empty();
  }
  if (document.addopts)
    config.pytest_plugins = pytest_plugins_of(*document.addopts);

  if (document.testpaths) {
    // The pytest paths are only a first choice, replaced below if the program's own table lists
    // tests. An empty list records no evidence, as if it were not there.
    config.test_paths = std::move(*document.testpaths);
    if (!config.test_paths.empty())
      config.test_paths_evidence = OriginEvidence::PytestTestPath;
  }

  if (!document.tarvex)
    return config;
  ToolTarvexTable &tarvex = *document.tarvex;

  if (tarvex.tests) {
    // Replaces the pytest paths rather than adding to them. Unlike above, an empty list counts as
    // a statement: it clears the paths and still records its evidence.
    config.test_paths = std::move(*tarvex.tests);
    config.test_paths_evidence = OriginEvidence::TarvexConfiguration;
  }
  if (tarvex.mode) {
    std::optional<Mode> mode = parse_mode(*tarvex.mode);
    if (!mode)
      return make_error(config_error(ConfigError::Kind::InvalidMode, *tarvex.mode));
    config.mode = *mode;
  }
  if (tarvex.root_coverage) {
    std::optional<RootCoverage> coverage = parse_root_coverage(*tarvex.root_coverage);
    if (!coverage)
      return make_error(
          config_error(ConfigError::Kind::InvalidRootCoverage, *tarvex.root_coverage));
    config.root_coverage = *coverage;
  }
  if (tarvex.roots) {
    // Roots keep the order of the file and duplicates are not removed; one invalid root fails the
    // whole configuration.
    for (const std::string &root : *tarvex.roots) {
      std::optional<ObjectReference> reference = parse_object_reference(root);
      if (!reference)
        return make_error(config_error(ConfigError::Kind::InvalidRoot, root));
      config.roots.push_back(std::move(*reference));
    }
  }
  // target-python wins outright: target-version is then not even checked.
  const std::optional<std::string> &target =
      tarvex.target_python ? tarvex.target_python : tarvex.target_version;
  if (target) {
    Result<PythonVersion, PythonVersionParseError> version = parse_python_version(*target);
    if (!version)
      return make_error(config_error(ConfigError::Kind::InvalidTargetPython, *target));
    config.target_python = version.value();
  }
  if (tarvex.src)
    config.src = std::move(*tarvex.src);
  if (tarvex.exclude)
    config.exclude = std::move(*tarvex.exclude);
  config.allow_partial = tarvex.allow_partial.value_or(false);
  return config;
}

Result<ProjectConfig, ConfigError> load_project_config(const std::filesystem::path &project_root) {
  std::filesystem::path file = project_root / "pyproject.toml";
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(file, ec);
  // No metadata (no file, no access, a broken path): the project has no configuration.
  if (ec)
    return ProjectConfig{};
  // Refused before anything is opened, since opening a FIFO for reading can block until a writer
  // appears. A directory passes this check and is left to read_file_bytes.
  if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status))
    return make_error(config_error(ConfigError::Kind::Read, display_path(file) + " is " +
                                                                special_file_kind(status.type()) +
                                                                ", not a regular file"));
  // A link is read where it leads: a monorepo's projects may share one configuration. What
  // lies outside the project is not the repository's to show, so no message quotes such a file.
  std::filesystem::path read_from = file;
  bool outside = false;
  // symlink_status looks at the link itself, where the status call above followed it. canonical
  // then resolves a chain of links to its end, so that the place compared with the project root is
  // where the bytes really lie.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
    std::filesystem::path target = std::filesystem::canonical(file, ec);
    if (ec)
      return make_error(ConfigError{ConfigError::Kind::Read, ec, {}, {}});
    outside = !strip_path_prefix(project_root.native(), target.native());
    read_from = std::move(target);
  }
  Result<SourceBuffer, std::error_code> bytes = read_file_bytes(read_from);
  // The status was taken before the file is opened, and the path may lead to something else by
  // now, so the reader's own answer is checked as well. The message names the path in the project,
  // not the link's target.
  if (!bytes && bytes.error() == not_a_regular_file_error())
    return make_error(config_error(ConfigError::Kind::Read, display_path(file) + " is " +
                                                                special_file_kind(status.type()) +
                                                                ", not a regular file"));
  if (!bytes)
    return make_error(ConfigError{ConfigError::Kind::Read, bytes.error(), {}, {}});
  std::string_view text = bytes->text();
  // Checked before parsing, so the parser gets only valid UTF-8. The message has no position and
  // no bytes, and thus suits a file outside the project too.
  if (!is_valid_utf8(text))
    return make_error(config_error(ConfigError::Kind::Read, "the file is not valid UTF-8"));
  Result<ProjectConfig, ConfigError> config = parse_project_config(text);
  // Only errors from parse_project_config can hold text of the file; those returned earlier do not
  // need the flag.
  if (!config && outside)
    config.error().withhold_content = true;
  return config;
}

} // namespace tarvex
