#include "tarvex_python/intake/module_discovery.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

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

// Whether the directory `name` (relative to the directory open on `parent`, or to the working
// directory with AT_FDCWD) holds an `__init__.py`, a file or a link (a link is judged as a module
// of its own when the walk meets it).
bool holds_init_file_at(int parent, const std::string &name) {
  std::string init = name + "/__init__.py";
  struct stat info;
  return ::fstatat(parent, init.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

bool is_python_file_name(std::string_view file_name) {
  return file_name.size() > 3 && file_name.ends_with(".py");
}

bool is_never_entered_name(std::string_view name) {
  return std::find(kSkippedDirectories.begin(), kSkippedDirectories.end(), name) !=
         kSkippedDirectories.end();
}

// Tells whether a directory that discovery does not walk (the target of a link left unread)
// holds Python code: a `.py` file (or a link so named) in it or in a directory below it that a
// walk would enter. A package and a namespace folder alike are code, and leaving either out
// unsaid would let its callers' code look dead. The search never follows a link, and each
// directory is searched once, at a bounded cost: past that many entries, or below a depth no
// source tree reaches, a directory is taken as holding code, so a doubt only ever makes the run
// partial. The answer is the same in whatever order the file system lists the entries.
class LinkedCodeProbe {
public:
  bool holds_code(const std::string &directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return false; // nothing that could be read
    std::optional<FileIdentity> identity = identity_of_handle(fd);
    if (identity) {
      if (auto known = known_.find(*identity); known != known_.end()) {
        ::close(fd);
        return known->second;
      }
    }
    size_t entries = 0;
    bool code = search(fd, 0, entries) != Found::Nothing;
    if (identity)
      known_.emplace(*identity, code);
    return code;
  }

private:
  enum class Found : uint8_t { Nothing, Code, Unsure };
  static constexpr size_t kEntryBudget = 10000;
  static constexpr size_t kMaxDepth = 64;

  // Searches the directory open on `fd`, and closes it.
  Found search(int fd, size_t depth, size_t &entries) {
    DIR *dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return Found::Nothing;
    }
    std::vector<std::string> subdirectories;
    Found found = Found::Nothing;
    while (found == Found::Nothing) {
      const dirent *entry = ::readdir(dir);
      if (entry == nullptr)
        break;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      if (++entries > kEntryBudget) {
        found = Found::Unsure;
        break;
      }
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
          continue;
        type = S_ISREG(info.st_mode)   ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
               : S_ISDIR(info.st_mode) ? DT_DIR
                                       : DT_UNKNOWN;
      }
      if ((type == DT_REG || type == DT_LNK) && is_python_file_name(name))
        found = Found::Code;
      else if (type == DT_DIR)
        subdirectories.emplace_back(name);
    }
    for (size_t i = 0; i < subdirectories.size() && found == Found::Nothing; ++i) {
      if (depth + 1 == kMaxDepth) {
        found = Found::Unsure;
        break;
      }
      // A directory of a never-entered name is left unsearched: were it a package, its
      // `__init__.py` would make it code below.
      const std::string &name = subdirectories[i];
      if (is_never_entered_name(name) && !holds_init_file_at(::dirfd(dir), name))
        continue;
      int child =
          ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0)
        found = search(child, depth + 1, entries);
    }
    ::closedir(dir);
    return found;
  }

  std::unordered_map<FileIdentity, bool, FileIdentityHash> known_;
};

std::optional<FileIdentity> identity_of_path(const fs::path &path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return FileIdentity::of(info);
}

// Why the code behind a link is left out: the diagnostic and the skip reason.
struct LeftOutLink {
  std::string_view code;
  std::string_view message;
  std::string_view reason;
};

constexpr LeftOutLink kLeadsOutside = {kLinkOutsideCode,
                                       "symbolic link leads outside the project, not read",
                                       "symbolic link leads outside the project"};
constexpr LeftOutLink kWalkedAlready = {
    kLinkWalkedAlreadyCode, "symbolic link leads to a directory walked already, not walked again",
    "symbolic link leads to a directory walked already"};

// A link whose code is not read: a warning naming it, and a skipped file of the analysis.
void leave_out(Project &project, const std::string &path, const LeftOutLink &kind) {
  std::string shown = relative_display_path_text(project.root.native(), path);
  Diagnostic warning = new_warning_diagnostic(kind.code, kind.message);
  warning.path = shown;
  project.diagnostics.push_back(std::move(warning));
  project.skipped_files.push_back(
      SkippedFile{std::move(shown), std::string(kind.reason), std::string(kind.code)});
}

// One walk of a source root's discovery: the root itself, or a link to a directory inside the
// project, walked at the link's path once the root's own tree is done.
struct PendingWalk {
  std::string path;
  std::optional<FileIdentity> identity; // what the path led to when it was chosen
  fs::path link_target;                 // a link's canonical target; empty for the root
};

// The discovery of one source root: every module under it, its own directories first and then
// those that links inside the project lead to, each directory walked once.
class RootDiscovery {
public:
  RootDiscovery(Project &project, const SourceRoot &root, const GlobSet *globs,
                DirectoryListings *listings, std::shared_ptr<DirectoryHandles> handles,
                LinkedCodeProbe &probe)
      : project_(project), root_(root), globs_(globs), listings_(listings),
        handles_(std::move(handles)), probe_(probe) {}

  void run(std::optional<FileIdentity> root_identity) {
    // A root chosen outside the project (given with `--src`, or written in pyproject.toml):
    // links inside it may lead anywhere in it too.
    if ((root_.kind == SourceRootKind::Explicit || root_.kind == SourceRootKind::ToolTarvex) &&
        !strip_path_prefix(project_.root.native(), root_.path.native())) {
      std::error_code ec;
      fs::path canonical = fs::canonical(root_.path, ec);
      if (!ec)
        chosen_outside_ = canonical.native();
    }
    pending_.push_back({root_.path.native(), root_identity, {}});
    for (size_t next = 0; next < pending_.size(); ++next) {
      PendingWalk at = std::move(pending_[next]);
      if (!at.link_target.empty() && visited_.contains(*at.identity)) {
        // A directory walked already (an ancestor of the link, or one another path reached):
        // walking it again could loop or multiply the work, so its modules under this name
        // are left out.
        if (probe_.holds_code(at.link_target.native()))
          leave_out(project_, at.path, kWalkedAlready);
        continue;
      }
      walk(at);
    }
  }

private:
  void walk(const PendingWalk &at) {
    DirectoryWalk walk(
        at.path,
        [&](const WalkEntry &entry) { return keep_walk_entry(project_.root, globs_, entry); },
        listings_, handles_.get(), &visited_, at.identity);
    while (std::optional<WalkItem> item = walk.next()) {
      if (item->error) {
        project_.diagnostics.push_back(discovery_error("TRVX_P0003", item->error->description()));
        continue;
      }
      if (item->walked_already) {
        // Met again below a link (or a second mount of one directory).
        if (probe_.holds_code(*item->walked_already))
          leave_out(project_, *item->walked_already, kWalkedAlready);
        continue;
      }
      WalkEntry &entry = *item->entry;
      if (entry.type == WalkEntryType::Symlink) {
        follow_link(entry);
        continue;
      }
      // Nor are devices, sockets or pipes files (reading a pipe named like a source file would
      // block the run).
      if (entry.type != WalkEntryType::File || !is_python_file_name(last_component(entry.path)))
        continue;
      if (DiscoveredModule *module = add_module(std::move(entry.path))) {
        module->directories = handles_;
        module->directory = entry.directory;
      }
    }
  }

  // A link inside the project is the module (or package) at the link's path; one leading out
  // of it is not read, and said when it would have been code.
  void follow_link(const WalkEntry &entry) {
    std::error_code ec;
    fs::path target = fs::canonical(entry.path, ec);
    struct stat info;
    if (ec || ::stat(target.c_str(), &info) != 0)
      return; // a dangling link has nothing to read
    bool inside = strip_path_prefix(project_.root.native(), target.native()) ||
                  (!chosen_outside_.empty() && strip_path_prefix(chosen_outside_, target.native()));
    if (S_ISREG(info.st_mode)) {
      if (!is_python_file_name(last_component(entry.path)))
        return;
      if (!inside) {
        leave_out(project_, entry.path, kLeadsOutside);
        return;
      }
      if (DiscoveredModule *module = add_module(entry.path)) {
        module->link_target = target.native();
        module->link_target_identity = FileIdentity::of(info);
      }
    } else if (S_ISDIR(info.st_mode)) {
      if (inside)
        pending_.push_back({entry.path, FileIdentity::of(info), std::move(target)});
      else if (probe_.holds_code(target.native()))
        leave_out(project_, entry.path, kLeadsOutside);
    }
  }

  // The module of the file at `path` (below the root), or null with TRVX_P0004 when the path
  // gives no module name.
  DiscoveredModule *add_module(std::string path) {
    std::optional<std::string_view> relative = strip_path_prefix(root_.path.native(), path);
    std::optional<std::string> name =
        relative ? module_name_for(*relative) : std::optional<std::string>();
    std::string shown = relative_display_path_text(project_.root.native(), path);
    if (!name) {
      project_.diagnostics.push_back(discovery_error(
          "TRVX_P0004", "could not derive module name from Python file path", std::move(shown)));
      return nullptr;
    }
    DiscoveredModule &module = project_.modules.emplace_back();
    module.name = std::move(*name);
    module.path = std::move(path);
    module.display_path = std::move(shown);
    return &module;
  }

  Project &project_;
  const SourceRoot &root_;
  const GlobSet *globs_;
  DirectoryListings *listings_;
  std::shared_ptr<DirectoryHandles> handles_;
  LinkedCodeProbe &probe_;
  VisitedDirectories visited_;
  std::vector<PendingWalk> pending_;
  std::string chosen_outside_; // the canonical root when it was chosen outside the project
};

// Whether a source root at `canonical` holds the project root (the file-system root always
// does, also when it is the project root).
bool holds_project_root(const fs::path &canonical, const fs::path &project_root) {
  if (canonical == canonical.root_path())
    return true;
  return canonical != project_root && strip_path_prefix(canonical.native(), project_root.native());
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
    if (is_never_entered_name(name) && !holds_init_file_at(AT_FDCWD, entry.path))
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
  LinkedCodeProbe probe;
  for (size_t index = 0; index < project.source_roots.size(); ++index) {
    const SourceRoot &root = project.source_roots[index];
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
    // A root the repository chose is walked as it was when checked here. Written in
    // pyproject.toml it may lie beside the project (a monorepo's shared library), but not hold
    // it: its walk would take in everything around the checkout, the file-system root at worst.
    // A `src` link is a link like any other: leading out of the project, it is not read. A
    // `--src` root is the user's own choice and may lie anywhere.
    std::optional<FileIdentity> identity;
    if (root.kind == SourceRootKind::ToolTarvex || root.kind == SourceRootKind::ConventionalSrc) {
      fs::path canonical = fs::canonical(root.path, root_ec);
      if (root_ec)
        continue; // gone since: nothing to walk
      if (holds_project_root(canonical, project.root)) {
        std::string_view text =
            root.kind == SourceRootKind::ToolTarvex ? std::string_view(config.src[index]) : "src";
        project.diagnostics.push_back(
            discovery_error("TRVX_P0008",
                            "source root `" + std::string(text) +
                                "` holds the project root: " + display_path(canonical),
                            relative_display_path(project.root, root.path)));
        continue;
      }
      if (root.kind == SourceRootKind::ConventionalSrc &&
          !strip_path_prefix(project.root.native(), canonical.native())) {
        if (probe.holds_code(canonical.native()))
          leave_out(project, root.path.native(), kLeadsOutside);
        continue;
      }
      identity = identity_of_path(canonical);
      if (!identity)
        continue;
    }
    RootDiscovery(project, root, glob_filter, listings.get(), handles, probe).run(identity);
  }

  project.listed_directories = std::move(listings);
  // The links left unread by display path, as their warnings are sorted, whatever order the
  // walks met them in.
  std::stable_sort(project.skipped_files.begin(), project.skipped_files.end(),
                   [](const SkippedFile &a, const SkippedFile &b) { return a.path < b.path; });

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
  project.entry_points = std::move(config.entry_points);
  project.entry_points_dynamic = config.entry_points_dynamic;
  project.pytest_plugins = std::move(config.pytest_plugins);
  project.allow_partial = config.allow_partial;
  project.mode = config.mode;
  project.root_coverage = config.root_coverage;
  return project;
}

} // namespace tarvex
