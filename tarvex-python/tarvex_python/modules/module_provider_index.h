// Which file or directory under the source roots provides a dotted module name, by Python's
// path-based import rules, and whether that provider is one of the project's discovered modules.
// Only inquires whether paths exist; never reads a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/intake/directory_walk.h"
#include "tarvex_python/intake/module_discovery.h"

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

// A provider lookup without its text: the kind, and for Included the module.
struct PrefixLookup {
  ModuleProviderLookup::Kind kind = ModuleProviderLookup::Kind::NotFound;
  ModuleId module;
  bool is_included() const { return kind == ModuleProviderLookup::Kind::Included; }
  friend bool operator==(const PrefixLookup &, const PrefixLookup &) = default;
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

// What one discovered module is to the index: views of the project's module, which outlives
// the index.
struct ProvidedModule {
  std::string_view name;
  std::string_view path; // native text
};

class ModuleProviderIndex {
public:
  // Records the source roots and discovered modules (the project outlives the index), then searches
  // every discovered name once, keeping where the search stands after each of their prefixes, so
  // that imports of project modules, and of names below them, are answered without starting from
  // the roots again. What discovery listed is answered from its listings, never from the file
  // system.
  explicit ModuleProviderIndex(const Project &project);

  // The provider search. May record namespace packages it meets.
  [[nodiscard]] ModuleProviderLookup resolve(std::string_view name);

  // resolve() of every name, searched by this thread and `workers` others, each slice of the
  // names with its own record of the paths inquired and namespace packages met, joined
  // afterwards: what the index holds then is what resolving them one by one would leave.
  [[nodiscard]] std::vector<ModuleProviderLookup> resolve_all(const std::vector<std::string> &names,
                                                              unsigned workers);

  // The discovered module whose dotted name this is, the answer resolve() gives such a name
  // before any search. Reads only what the constructor built, so threads may ask at once.
  [[nodiscard]] std::optional<ModuleId> discovered_module(std::string_view name) const;

  // For the proper prefixes of `name` (up to each dot), outermost first, as far as the
  // constructor's search reached: what resolve() gives the prefix, without its text. Appends
  // to `out` and returns how many prefixes it answered; the rest need resolve(). Reads only
  // what the constructor built.
  size_t prefix_lookups(std::string_view name, std::vector<PrefixLookup> &out) const;

  // The discovered module of that id (name and file path), or null.
  const ProvidedModule *module(ModuleId id) const;

  bool is_namespace_package(std::string_view name) const {
    return namespace_packages_.contains(text_key(name));
  }
  // How many paths have been inquired of the file system so far (each distinct path once).
  uint64_t file_system_inquiries() const { return inquiries_; }

private:
  enum class EntryKind : uint8_t { Absent, Directory, Other };

  // A directory a search looks into: its native path text and, when discovery listed it
  // whole, that listing.
  struct SearchDirectory {
    std::string path;
    const DirectoryListing *listing = nullptr;
  };
  // Where a search stands after the leading segments of a name: finished with an outcome
  // (NotFound or OutsideIncluded, whatever follows), or going on with the module found so far
  // (none for a namespace package) and the directories the next segment is looked for in.
  struct SearchState {
    std::optional<ModuleProviderLookup> finished;
    std::optional<ModuleId> found;
    std::vector<SearchDirectory> directories;
  };
  // The prefixes of the discovered names, as a tree of segments from the empty prefix (node 0).
  struct PrefixKey {
    uint32_t parent;
    std::string_view segment; // into the node's own text
    friend bool operator==(const PrefixKey &, const PrefixKey &) = default;
  };
  struct PrefixKeyHash {
    size_t operator()(const PrefixKey &key) const {
      return std::hash<std::string_view>{}(key.segment) * 31 + key.parent;
    }
  };
  struct PrefixNode {
    std::unique_ptr<const std::string> segment; // stays put when the node vector grows
    SearchState state;
  };

  // resolve() with the file system and the namespace record behind the two callbacks.
  template <typename Inquire, typename NamespaceMet>
  ModuleProviderLookup lookup(std::string_view name, Inquire &inquire,
                              NamespaceMet &namespace_met) const;
  // The outcome of a search that stands at `state` after the whole of `name`.
  static ModuleProviderLookup outcome(const SearchState &state, std::string_view name);
  // The state after one more segment, whose dotted prefix (up to and with it) is `prefix`.
  // `inquire(path)` asks the file system what is at a path; `namespace_met(prefix)` hears of
  // every namespace package on the way.
  template <typename Inquire, typename NamespaceMet>
  SearchState step(const SearchState &state, std::string_view segment, std::string_view prefix,
                   Inquire &inquire, NamespaceMet &namespace_met) const;
  // What is at `name` in `directory`: from its listing where that tells, else inquired.
  template <typename Inquire>
  EntryKind entry_in(const SearchDirectory &directory, std::string_view name,
                     Inquire &inquire) const;
  SearchDirectory subdirectory(const SearchDirectory &directory, std::string_view name) const;
  EntryKind cached_inquiry(const std::string &path);
  static EntryKind inquire(const std::string &path);
  // The discovered module whose file is `path`, paths compared component by component.
  std::optional<ModuleId> module_file(std::string_view path) const;
  std::optional<ModuleId> included_name(std::string_view name) const;

  std::shared_ptr<const DirectoryListings> listings_;
  std::vector<PrefixNode> prefixes_;
  std::unordered_map<PrefixKey, uint32_t, PrefixKeyHash> prefix_children_;
  std::vector<std::pair<std::string_view, ModuleId>> included_names_; // sorted by name
  std::unordered_set<TextKey, TextKeyHash> namespace_packages_;       // dotted names
  // The discovered files by the key of their path with repeated separators folded, the first
  // module of each: paths that differ only there name one file.
  std::unordered_map<TextKey, ModuleId, TextKeyHash> module_files_;
  std::vector<std::optional<ProvidedModule>> modules_;          // by module id
  std::unordered_map<TextKey, EntryKind, TextKeyHash> entries_; // native path text -> what is there
  uint64_t inquiries_ = 0;
};

// The form the rest of the analysis names the search by.
inline ModuleProviderLookup resolve_module_provider(ModuleProviderIndex &index,
                                                    std::string_view name) {
  return index.resolve(name);
}

// Whether every piece of a dotted name is a Python identifier: an empty piece, a path
// separator, a NUL byte or any other character outside identifiers can never name a module.
bool is_dotted_module_name(std::string_view name);

} // namespace tarvex
