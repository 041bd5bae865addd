// The cached provider lookup and relative-import resolution.
#include "tarvex_python/modules/module_lookup.h"

#include <algorithm>
#include <vector>

#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {
namespace {

void append_pieces(std::vector<std::string_view> &segments, std::string_view dotted) {
  while (true) {
    size_t dot = dotted.find('.');
    segments.push_back(dotted.substr(0, dot));
    if (dot == std::string_view::npos)
      return;
    dotted.remove_prefix(dot + 1);
  }
}

} // namespace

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

void ModuleLookup::resolve_all(std::vector<std::string> names, unsigned workers) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::erase_if(names, [&](const std::string &name) { return cache_.contains(name); });
  std::vector<ModuleProviderLookup> found = index_->resolve_all(names, workers);
  for (size_t i = 0; i < names.size(); ++i)
    cache_.emplace(std::move(names[i]), std::move(found[i]));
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
  std::vector<std::string_view> segments;
  append_pieces(segments, provided->name);
  if (!is_package_init(provided->path))
    segments.pop_back();
  // Counting level - 1, not level: a level that removes every remaining segment is accepted
  // and leaves an empty base, which a module text may still fill.
  if (segments.size() < size_t{level} - 1)
    return std::nullopt;
  segments.resize(segments.size() - (size_t{level} - 1));
  if (module)
    append_pieces(segments, *module);
  if (segments.empty())
    return std::nullopt;
  std::string joined;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0)
      joined += '.';
    joined += segments[i];
  }
  return joined;
}

std::optional<std::string> from_import_source(const LoadedModule &importer, uint32_t level,
                                              std::optional<std::string_view> module) {
  if (level == 0)
    return module ? std::optional<std::string>(std::string(*module)) : std::nullopt;
  std::string base = importer.name;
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
