// The services between the provider index and the code that resolves imports: the cached
// lookup every caller after the index build goes through, and the absolute name of a relative
// `from` import.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarvex_python/modules/module_provider_index.h"

namespace tarvex {

// The provider index with one lookup cache per check: every distinct dotted name costs at most
// one provider search; every outcome is cached, NotFound included.
class ModuleLookup {
public:
  explicit ModuleLookup(ModuleProviderIndex &index) : index_(&index) {}

  // A copy of the cached outcome, searching the index the first time a name is asked.
  [[nodiscard]] ModuleProviderLookup resolve(std::string_view name);

  // Searches every name of `names` not cached yet, on this thread and `workers` others, and
  // caches the outcomes: the cache then holds what resolving them one by one would leave. The
  // names may repeat: the imports of a project name a few thousand modules ten times over.
  void resolve_all(const std::vector<std::string_view> &names, unsigned workers);

  // What resolve() gives every proper prefix of `name` (up to each dot), outermost first,
  // without its text: one walk down the prefixes the index searched, where a lookup of each
  // would hash the whole prefix every time, the square of the name's length in all.
  [[nodiscard]] std::vector<PrefixLookup> prefix_lookups(std::string_view name);

  // The cached outcome, or null for a name never asked. Reads the cache alone, so threads may
  // ask at once while nothing resolves.
  [[nodiscard]] const ModuleProviderLookup *cached(std::string_view name) const {
    auto it = cache_.find(name);
    return it != cache_.end() ? &it->second : nullptr;
  }

  ModuleProviderIndex &index() const { return *index_; }
  size_t cached_names() const { return cache_.size(); }

private:
  // Looked up by the caller's view of the name, without making a string of it.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  ModuleProviderIndex *index_;
  // Hashed rather than ordered: the evaluation asks several names per import in every round,
  // and an ordered map compares a whole dotted name at each of a dozen levels.
  std::unordered_map<std::string, ModuleProviderLookup, NameHash, std::equal_to<>> cache_;
};

inline ModuleProviderLookup resolve_module_provider_cached(ModuleLookup &lookup,
                                                           std::string_view name) {
  return lookup.resolve(name);
}

// Whether the file at that native path is a package's `__init__.py`.
bool is_package_init(std::string_view native);

// The absolute module name of `from <level dots><module> import ...` in `importer`, or nothing
// when the importer is unknown or the dots climb above the top package. A package's
// `__init__.py` is its own package; any other module's package drops its last segment.
std::optional<std::string> resolve_relative_import(const ModuleProviderIndex &index,
                                                   ModuleId importer, uint32_t level,
                                                   std::optional<std::string_view> module);

struct LoadedModule;

// The dotted name a from-import in a loaded module reads its members from, made absolute
// against the importer's own name (not the provider index's): nothing when the dots climb
// above the top package or name nothing.
std::optional<std::string> from_import_source(const LoadedModule &importer, uint32_t level,
                                              std::optional<std::string_view> module);

} // namespace tarvex
