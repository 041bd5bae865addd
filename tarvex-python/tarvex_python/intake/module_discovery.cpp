#include "tarvex_python/intake/module_discovery.h"

#include <algorithm>
#include <array>

#include "tarvex_python/intake/display_path.h"
#include "tarvex_python/intake/test_origin.h"
#include "tarvex_python/intake/utf8.h"

namespace tarvex {

namespace fs = std::filesystem;

std::string ProjectLoadError::message() const {
  switch (kind) {
  case Kind::Config:
    return config.message();
  case Kind::RootMissing:
    return "project root does not exist: " + path;
  case Kind::NotADirectory:
    break;
  }
  return "project path is not a directory: " + path;
}

namespace {

// Tool, environment and build directories that never hold the project's own sources.
constexpr std::array<std::string_view, 14> kSkippedDirectories = {
    ".git",  ".hg",  ".svn",        ".tox",        ".venv",       "venv",          "env",
    "build", "dist", "__pycache__", ".mypy_cache", ".ruff_cache", ".pytest_cache", "site-packages"};

// The last component of a path, separators at the end ignored; the whole text when it has none.
std::string_view last_component(std::string_view native) {
  size_t end = native.size();
  while (end > 0 && native[end - 1] == '/')
    --end;
  if (end == 0)
    return native;
  size_t start = native.rfind('/', end - 1);
  start = start == std::string_view::npos ? 0 : start + 1;
  return native.substr(start, end - start);
}

// The remainder of `rest` as "/"-joined components, each converted to text.
std::string joined_components(std::string_view rest) {
  std::string out;
  size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && rest[pos] == '/')
      ++pos;
    size_t start = pos;
    while (pos < rest.size() && rest[pos] != '/')
      ++pos;
    if (pos > start) {
      if (!out.empty())
        out.push_back('/');
      out.append(rest.substr(start, pos - start));
    }
  }
  return display_path_text(out);
}

Diagnostic discovery_error(std::string_view code, std::string message,
                           std::optional<std::string> path = std::nullopt) {
  Diagnostic d = new_error_diagnostic(code, message);
  d.path = std::move(path);
  return d;
}

} // namespace

fs::path resolve_root_path(const fs::path &project_root, const fs::path &path) {
  fs::path joined = path.is_absolute() ? path : project_root / path;
  std::error_code ec;
  fs::path canonical = fs::canonical(joined, ec);
  return ec ? joined : canonical;
}

bool keep_walk_entry(const fs::path &project_root, const GlobSet *globs, const WalkEntry &entry) {
  // Links below the start have the type Symlink, so only real directories (and a start
  // reached through a link) are checked against the names.
  if (entry.type == WalkEntryType::Directory) {
    std::string_view name = last_component(entry.path);
    if (std::find(kSkippedDirectories.begin(), kSkippedDirectories.end(), name) !=
        kSkippedDirectories.end())
      return false;
  }
  if (globs) {
    if (std::optional<std::string_view> rest =
            strip_path_prefix(project_root.native(), entry.path)) {
      if (globs->matches_any(joined_components(*rest)))
        return false;
    }
  }
  return true;
}

std::optional<std::string> module_name_for(std::string_view relative) {
  // A component that is not text cannot be part of a module name; only it is left out. A byte
  // sequence never spans a separator, so a path that is text throughout (the usual case) has
  // every component text, and a deep one's thousands of components need no check of their own.
  const bool all_text = is_valid_utf8(relative);
  std::string name;
  name.reserve(relative.size());
  size_t last = std::string::npos; // where the last component kept starts in `name`
  for (size_t pos = 0; pos < relative.size();) {
    size_t end = std::min(relative.find('/', pos), relative.size());
    std::string_view part = relative.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || (!all_text && !is_valid_utf8(part)))
      continue;
    if (!name.empty())
      name.push_back('.');
    last = name.size();
    name.append(part);
  }
  if (last == std::string::npos)
    return std::nullopt;
  std::string_view file = std::string_view(name).substr(last);
  if (file.size() < 3 || !file.ends_with(".py"))
    return std::nullopt;
  if (file == "__init__.py") {
    if (last == 0)
      return std::nullopt;
    name.resize(last - 1);
  } else {
    name.resize(name.size() - 3);
  }
  return name;
}

Result<Project, ProjectLoadError> load_project(ProjectRequest request) {
  std::error_code ec;
  fs::file_status status = fs::status(request.path, ec);
  if (ec || !fs::exists(status))
    return make_error(
        ProjectLoadError{ProjectLoadError::Kind::RootMissing, {}, display_path(request.path)});
  if (!fs::is_directory(status))
    return make_error(
        ProjectLoadError{ProjectLoadError::Kind::NotADirectory, {}, display_path(request.path)});

  Project project;
  project.root = fs::canonical(request.path, ec);
  if (ec)
    project.root = request.path;

  Result<ProjectConfig, ConfigError> loaded = load_project_config(project.root);
  if (!loaded)
    return make_error(
        ProjectLoadError{ProjectLoadError::Kind::Config, std::move(loaded.error()), {}});
  ProjectConfig &config = loaded.value();

  project.target_python = request.target_python  ? *request.target_python
                          : config.target_python ? *config.target_python
                                                 : kDefaultTargetPython;

  if (!request.source_roots.empty()) {
    for (const fs::path &path : request.source_roots)
      project.source_roots.push_back(
          {resolve_root_path(project.root, path), SourceRootKind::Explicit});
  } else if (!config.src.empty()) {
    for (const std::string &text : config.src)
      project.source_roots.push_back(
          {resolve_root_path(project.root, fs::path(text)), SourceRootKind::ToolTarvex});
  } else if (fs::path src = project.root / "src"; fs::is_directory(src, ec)) {
    project.source_roots.push_back({std::move(src), SourceRootKind::ConventionalSrc});
  } else {
    project.source_roots.push_back({project.root, SourceRootKind::FlatProject});
  }

  std::vector<GlobPattern> patterns;
  for (const std::string &text : config.exclude) {
    Result<GlobPattern, GlobError> compiled = GlobPattern::compile(text);
    if (!compiled) {
      project.diagnostics.push_back(discovery_error(
          "TRVX_P0007", "invalid exclude glob `" + text + "`: " + compiled.error().description));
      continue;
    }
    patterns.push_back(std::move(compiled.value()));
  }
  // Building a set from compiled patterns cannot fail here, so TRVX_P0006 never arises.
  GlobSet globs(std::move(patterns));
  const GlobSet *glob_filter = globs.empty() ? nullptr : &globs;

  auto listings = std::make_shared<DirectoryListings>();
  auto handles = std::make_shared<DirectoryHandles>();
  for (const SourceRoot &root : project.source_roots) {
    std::error_code root_ec;
    fs::file_status root_status = fs::status(root.path, root_ec);
    if (root_ec || !fs::exists(root_status)) {
      project.diagnostics.push_back(
          discovery_error("TRVX_P0001", "source root does not exist: " + display_path(root.path),
                          relative_display_path(project.root, root.path)));
      continue;
    }
    if (!fs::is_directory(root_status)) {
      project.diagnostics.push_back(discovery_error(
          "TRVX_P0002", "source root is not a directory: " + display_path(root.path),
          relative_display_path(project.root, root.path)));
      continue;
    }
    DirectoryWalk walk(
        root.path,
        [&](const WalkEntry &entry) { return keep_walk_entry(project.root, glob_filter, entry); },
        listings.get(), handles.get());
    while (std::optional<WalkItem> item = walk.next()) {
      if (item->error) {
        project.diagnostics.push_back(discovery_error("TRVX_P0003", item->error->description()));
        continue;
      }
      WalkEntry &entry = *item->entry;
      // Links are never taken as files; nor are devices, sockets or pipes (reading a pipe
      // named like a source file would block the run).
      if (entry.type != WalkEntryType::File)
        continue;
      std::string_view file_name = last_component(entry.path);
      if (file_name.size() <= 3 || !file_name.ends_with(".py"))
        continue;
      std::optional<std::string_view> relative = strip_path_prefix(root.path.native(), entry.path);
      std::optional<std::string> name =
          relative ? module_name_for(*relative) : std::optional<std::string>();
      std::string shown = relative_display_path_text(project.root.native(), entry.path);
      if (!name) {
        project.diagnostics.push_back(discovery_error(
            "TRVX_P0004", "could not derive module name from Python file path", std::move(shown)));
        continue;
      }
      DiscoveredModule module;
      module.name = std::move(*name);
      module.path = std::move(entry.path);
      module.display_path = std::move(shown);
      module.directories = handles;
      module.directory = entry.directory;
      project.modules.push_back(std::move(module));
    }
  }

  project.listed_directories = std::move(listings);

  std::stable_sort(project.modules.begin(), project.modules.end(),
                   [](const DiscoveredModule &a, const DiscoveredModule &b) {
                     if (a.name != b.name)
                       return a.name < b.name;
                     return a.display_path < b.display_path;
                   });

  for (size_t i = 0; i < project.modules.size();) {
    size_t j = i + 1;
    while (j < project.modules.size() && project.modules[j].name == project.modules[i].name)
      ++j;
    if (j - i > 1) {
      std::string message =
          "multiple source files map to module `" + project.modules[i].name + "`: ";
      for (size_t k = i; k < j; ++k) {
        if (k > i)
          message += ", ";
        message += project.modules[k].display_path;
      }
      project.diagnostics.push_back(new_warning_diagnostic("TRVX_P0005", message));
    }
    i = j;
  }

  TestOriginRules origin_rules(config.test_paths, config.test_paths_evidence);
  for (size_t i = 0; i < project.modules.size(); ++i) {
    DiscoveredModule &module = project.modules[i];
    module.file_id = module.module_id = static_cast<uint32_t>(i);
    ModuleOrigin origin = origin_rules.classify(module.display_path);
    module.origin_domain = origin.domain;
    module.origin_evidence = origin.evidence;
  }

  project.roots = std::move(config.roots);
  project.scripts = std::move(config.scripts);
  project.gui_scripts = std::move(config.gui_scripts);
  project.scripts_dynamic = config.scripts_dynamic;
  project.gui_scripts_dynamic = config.gui_scripts_dynamic;
  project.allow_partial = config.allow_partial;
  project.mode = config.mode;
  project.root_coverage = config.root_coverage;
  return project;
}

} // namespace tarvex
