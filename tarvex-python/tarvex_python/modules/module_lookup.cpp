// The cached provider lookup and relative-import resolution.
#include "tarvex_python/modules/module_lookup.h"

#include <algorithm>
#include <unordered_set>

#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {
bool is_package_init(std::string_view native) {
  size_t slash = native.find_last_of('/');
  std::string_view last = native.substr(slash == std::string_view::npos ? 0 : slash + 1);
  return last == "__init__.py";
}

ModuleProviderLookup ModuleLookup::resolve(std::string_view name) {
  auto it = cache_.find(name);
  if (it == cache_.end())
    it = cache_.emplace(std::string(name), index_->resolve(name)).first;
  return it->second;
}

void ModuleLookup::resolve_all(const std::vector<std::string_view> &names, unsigned workers) {
  // The names not cached, each once, by a hash test: only those are copied and sorted, so the
  // index is asked in the order a sort of every name would give.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> fresh;
  for (std::string_view name : names)
    if (!cache_.contains(name) && seen.insert(name).second)
      fresh.push_back(name);
  std::sort(fresh.begin(), fresh.end());
  std::vector<std::string> asked(fresh.begin(), fresh.end());
  std::vector<ModuleProviderLookup> found = index_->resolve_all(asked, workers);
  for (size_t i = 0; i < asked.size(); ++i)
    cache_.emplace(std::move(asked[i]), std::move(found[i]));
}

std::vector<PrefixLookup> ModuleLookup::prefix_lookups(std::string_view name) {
  std::vector<PrefixLookup> found;
  size_t answered = index_->prefix_lookups(name, found);
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i <= answered; ++i)
    dot = name.find('.', dot + 1);
  for (; dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
    ModuleProviderLookup lookup = resolve(name.substr(0, dot));
    found.push_back({lookup.kind(), lookup.is_included() ? lookup.module() : ModuleId()});
  }
  return found;
}

std::optional<std::string> resolve_relative_import(const ModuleProviderIndex &index,
                                                   ModuleId importer, uint32_t level,
                                                   std::optional<std::string_view> module) {
  const ProvidedModule *provided = index.module(importer);
  if (provided == nullptr)
    return std::nullopt;
  if (level == 0) {
    if (!module)
      return std::nullopt;
    return std::string(*module);
  }
  // The importer's package is its name less the trailing segments the dots climb, cut at a dot
  // in place: split into segments and joined again, a deep name would be copied piece by piece
  // at every import.
  std::string_view base = provided->name;
  // Counting level - 1, not level: a level that removes every remaining segment is accepted
  // and leaves an empty base, which a module text may still fill.
  size_t drop = size_t{level} - 1 + (is_package_init(provided->path) ? 0 : 1);
  size_t segments = static_cast<size_t>(std::count(base.begin(), base.end(), '.')) + 1;
  if (segments < drop)
    return std::nullopt;
  size_t kept = segments - drop;
  size_t end = 0;
  for (size_t i = 0; i < kept; ++i)
    end = base.find('.', i == 0 ? 0 : end + 1);
  base = kept == 0 ? std::string_view() : base.substr(0, end);
  if (!module)
    return kept == 0 ? std::nullopt : std::optional<std::string>(std::string(base));
  std::string joined;
  joined.reserve(base.size() + 1 + module->size());
  joined.append(base);
  if (kept > 0)
    joined.push_back('.');
  joined.append(*module);
  return joined;
}

std::optional<std::string> from_import_source(const LoadedModule &importer, uint32_t level,
                                              std::optional<std::string_view> module) {
  if (level == 0)
    return module ? std::optional<std::string>(std::string(*module)) : std::nullopt;
  std::string base(importer.name);
  bool package = is_package_init(importer.path);
  for (uint32_t up = package ? 1 : 0; up < level; ++up) {
    size_t dot = base.rfind('.');
    if (dot == std::string::npos) {
      if (up + 1 < level || base.empty())
        return std::nullopt;
      base.clear();
    } else {
      base.resize(dot);
    }
  }
  if (module) {
    if (!base.empty())
      base += '.';
    base += *module;
  }
  return base.empty() ? std::nullopt : std::optional<std::string>(base);
}

} // namespace tarvex
