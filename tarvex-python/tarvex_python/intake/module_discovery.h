// Turns a project path and the command line's choices into a Project: the canonical root, the
// source roots, every Python file under them with its dotted module name and origin, the
// problems met on the way, and the parts of the configuration later stages need. Only
// directories, file metadata and pyproject.toml are read here; sources are read later.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_core/origin.h"
#include "tarvex_core/python_version.h"
#include "tarvex_core/result.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/intake/configuration.h"
#include "tarvex_python/intake/diagnostic.h"
#include "tarvex_python/intake/directory_walk.h"
#include "tarvex_python/intake/glob_matcher.h"
#include "tarvex_python/intake/object_reference.h"
#include "tarvex_python/intake/skipped_file.h"
#include "tarvex_python/intake/source_root.h"

namespace tarvex {

struct ProjectRequest {
  std::filesystem::path path;                      // as given on the command line
  std::vector<std::filesystem::path> source_roots; // --src, in order
  std::optional<PythonVersion> target_python;      // --target-python
};

struct ProjectLoadError {
  enum class Kind : uint8_t { Config, RootMissing, NotADirectory };

  Kind kind = Kind::RootMissing;
  ConfigError config; // Config only
  std::string path;   // RootMissing, NotADirectory: the path as given, in display form

  // "project root does not exist: {}", "project path is not a directory: {}", or the
  // configuration error's own message.
  std::string message() const;
};

struct DiscoveredModule {
  std::string name;
  std::string path;         // the source root's path joined with the file's relative path (native)
  std::string display_path; // relative to the project root, "/" separators
  uint32_t file_id = 0;     // position in the sorted module list
  uint32_t module_id = 0;   // the same number
  // The directory holding the file, among the walk's directories, whose handles open the file
  // by its name; no directories when the module was not found by a walk.
  std::shared_ptr<DirectoryHandles> directories;
  uint32_t directory = DirectoryHandles::kNone;
  // A module that is a link to a file inside the project: the file it led to when the walk
  // saw it, by canonical path and identity, read in its place (and only while still that file).
  std::string link_target;
  FileIdentity link_target_identity;
  OriginDomain origin_domain = OriginDomain::Production;
  OriginEvidence origin_evidence = OriginEvidence::DefaultProduction;
};

struct Project {
  std::filesystem::path root;
  std::vector<SourceRoot> source_roots;
  std::vector<DiscoveredModule> modules; // by name, then display path (bytewise)
  // The directories the walk of the source roots listed whole: what the provider search asks of
  // the file system below them is answered from these. Null when nothing was walked.
  std::shared_ptr<const DirectoryListings> listed_directories;
  std::vector<ObjectReference> roots;
  std::vector<ScriptEntry> scripts;
  std::vector<ScriptEntry> gui_scripts;
  std::vector<EntryPoint> entry_points;
  std::vector<std::string> pytest_plugins; // `-p NAME` of the pytest options
  std::vector<Diagnostic> diagnostics; // discovery problems, in the order raised
  // Code the walk found and did not read (links leading out of the project, or to a directory
  // walked already): the analysis is partial as for a file that failed to read.
  std::vector<SkippedFile> skipped_files;
  PythonVersion target_python = kDefaultTargetPython;
  bool scripts_dynamic = false;
  bool gui_scripts_dynamic = false;
  bool entry_points_dynamic = false;
  bool allow_partial = false;
  Mode mode = Mode::Auto;
  RootCoverage root_coverage = RootCoverage::Absent;
};

// The codes of the warnings that name a link whose code discovery left out (leading outside the
// project, or to a directory walked already); its skipped file carries the same code.
inline constexpr std::string_view kLinkOutsideCode = "TRVX_P0009";
inline constexpr std::string_view kLinkWalkedAlreadyCode = "TRVX_P0010";

inline bool is_left_out_link_code(std::string_view code) {
  return code == kLinkOutsideCode || code == kLinkWalkedAlreadyCode;
}

Result<Project, ProjectLoadError> load_project(ProjectRequest request);

// A source root's path: an absolute path as it is, a relative one joined onto the project
// root (never the working directory); canonical when that can be obtained.
std::filesystem::path resolve_root_path(const std::filesystem::path &project_root,
                                        const std::filesystem::path &path);

// Whether the walk keeps an entry (for a directory: whether its subtree is walked). Refuses
// directories with one of the never-entered names unless they hold an `__init__.py` (a package
// so named is code, not a build output or an environment), and entries under the project root
// whose relative path matches an exclude pattern.
bool keep_walk_entry(const std::filesystem::path &project_root, const GlobSet *globs,
                     const WalkEntry &entry);

// The dotted module name of a file at `relative` (its path below the source root), or nothing.
std::optional<std::string> module_name_for(std::string_view relative);

} // namespace tarvex
