// Which file or directory under the source roots provides a dotted module name, by Python's
// path-based import rules, and whether that provider is one of the project's discovered modules.
// Only inquires whether paths exist; never reads a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/intake/module_discovery.h"
#include "tarvex_core/worker_pool.h"

namespace tarvex {

// The outcome of a provider search. Only Included names a project module.
class ModuleProviderLookup {
public:
  enum class Kind : uint8_t { Included, NamespacePackage, NotFound, OutsideIncluded };

  static ModuleProviderLookup included(ModuleId module) {
    ModuleProviderLookup result(Kind::Included);
    result.module_ = module;
    return result;
  }
  static ModuleProviderLookup namespace_package(std::string name) {
    ModuleProviderLookup result(Kind::NamespacePackage);
    result.text_ = std::move(name);
    return result;
  }
  static ModuleProviderLookup not_found() { return ModuleProviderLookup(Kind::NotFound); }
  static ModuleProviderLookup outside_included(std::string reason) {
    ModuleProviderLookup result(Kind::OutsideIncluded);
    result.text_ = std::move(reason);
    return result;
  }

  Kind kind() const { return kind_; }
  bool is_included() const { return kind_ == Kind::Included; }
  // Included only.
  ModuleId module() const { return module_; }
  // NamespacePackage: the dotted name; OutsideIncluded: the reason text; empty otherwise.
  const std::string &text() const { return text_; }

  friend bool operator==(const ModuleProviderLookup &, const ModuleProviderLookup &) = default;

private:
  explicit ModuleProviderLookup(Kind kind) : kind_(kind) {}

  Kind kind_;
  ModuleId module_;
  std::string text_;
};

// What the index holds a path or dotted name by: the first 128 bits of the BLAKE3 digest of its
// text. A chain of nested packages names every prefix of its deepest path, so held in full the
// paths and names met would grow with the square of the depth.
struct TextKey {
  uint64_t low = 0;
  uint64_t high = 0;
  friend bool operator==(const TextKey &, const TextKey &) = default;
};

struct TextKeyHash {
  size_t operator()(const TextKey &key) const { return key.low; }
};

TextKey text_key(std::string_view text);

// What one discovered module is to the index.
struct ProvidedModule {
  std::string name;
  std::filesystem::path path;
};

class ModuleProviderIndex {
public:
  // Records the source roots and discovered modules, then searches every discovered name once
  // so that imports of project modules are answered without touching the file system. The
  // names are searched by this thread and `workers` others; what the index holds afterwards
  // (outcomes, known paths, namespace packages, the inquiry count) is the same for any number.
  explicit ModuleProviderIndex(const Project &project, unsigned workers = analysis_worker_count());

  // The provider search. May record namespace packages it meets.
  [[nodiscard]] ModuleProviderLookup resolve(std::string_view name);

  // The discovered module whose dotted name this is, the answer resolve() gives such a name
  // before any search. Reads only what the constructor built, so threads may ask at once.
  [[nodiscard]] std::optional<ModuleId> discovered_module(std::string_view name) const;

  // The discovered module of that id (name and file path), or null.
  const ProvidedModule *module(ModuleId id) const;

  const std::vector<std::filesystem::path> &source_roots() const { return source_roots_; }
  bool is_namespace_package(std::string_view name) const {
    return namespace_packages_.contains(text_key(name));
  }
  // How many paths have been inquired of the file system so far (each distinct path once).
  uint64_t file_system_inquiries() const { return inquiries_; }

private:
  enum class EntryKind : uint8_t { Absent, Directory, Other };

  EntryKind entry_kind(const std::filesystem::path &path);
  static EntryKind inquire(const std::filesystem::path &path);
  // The search proper, for a name that passed the checks of resolve(): `entry_kind_of(path)`
  // says what is at a path, `namespace_met(prefix)` hears of every namespace package on the way.
  template <typename EntryKindOf, typename NamespaceMet>
  ModuleProviderLookup search(std::string_view name, EntryKindOf entry_kind_of,
                              NamespaceMet namespace_met) const;
  // The discovered module whose file is `path`, compared component by component.
  std::optional<ModuleId> module_file(const std::filesystem::path &path) const;
  std::optional<ModuleId> included_name(std::string_view name) const;

  std::vector<std::filesystem::path> source_roots_;
  std::vector<std::pair<std::string, ModuleId>> included_names_;         // sorted by name
  std::unordered_set<TextKey, TextKeyHash> namespace_packages_;          // dotted names
  std::vector<std::pair<std::filesystem::path, ModuleId>> module_files_; // sorted by path
  // The same files by their text, the first of each: a search asks for the files it builds a
  // path to, and comparing paths component by component was most of its cost. Empty when two
  // files are the same path in different spellings, which only the comparison can tell apart.
  std::unordered_map<std::string, ModuleId> module_files_by_text_;
  std::vector<std::optional<ProvidedModule>> modules_;          // by module id
  std::unordered_map<TextKey, EntryKind, TextKeyHash> entries_; // native path text -> what is there
  uint64_t inquiries_ = 0;
};

// The form the rest of the analysis names the two services by.
inline ModuleProviderIndex build_module_provider_index(const Project &project) {
  return ModuleProviderIndex(project);
}
inline ModuleProviderLookup resolve_module_provider(ModuleProviderIndex &index,
                                                    std::string_view name) {
  return index.resolve(name);
}

// Whether every piece of a dotted name is a Python identifier: an empty piece, a path
// separator, a NUL byte or any other character outside identifiers can never name a module.
bool is_dotted_module_name(std::string_view name);

} // namespace tarvex
