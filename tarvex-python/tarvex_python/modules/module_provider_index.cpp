// The module provider search over the source roots: regular packages, module files and
// namespace portions, segment by segment, with each candidate path inquired at most once.
#include "tarvex_python/modules/module_provider_index.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "python_syntax/unicode.h"
#include "tarvex_core/digest.h"
#include "tarvex_python/intake/display_path.h"

namespace tarvex {
namespace {

bool path_less(const std::pair<std::filesystem::path, ModuleId> &a,
               const std::pair<std::filesystem::path, ModuleId> &b) {
  return a.first < b.first;
}

} // namespace

TextKey text_key(std::string_view text) {
  Blake3Digest digest = blake3_digest(text);
  TextKey key;
  std::memcpy(&key.low, digest.data(), sizeof key.low);
  std::memcpy(&key.high, digest.data() + sizeof key.low, sizeof key.high);
  return key;
}

bool is_dotted_module_name(std::string_view name) {
  while (true) {
    size_t dot = name.find('.');
    std::string_view piece = name.substr(0, dot);
    if (piece.empty() || !pysyntax::is_valid_identifier(piece))
      return false;
    if (dot == std::string_view::npos)
      return true;
    name.remove_prefix(dot + 1);
  }
}

ModuleProviderIndex::ModuleProviderIndex(const Project &project, unsigned workers) {
  for (const SourceRoot &root : project.source_roots)
    source_roots_.push_back(root.path);
  std::vector<std::string> names;
  for (const DiscoveredModule &module : project.modules) {
    module_files_.emplace_back(module.path, ModuleId(module.module_id));
    if (modules_.size() <= module.module_id)
      modules_.resize(size_t{module.module_id} + 1);
    modules_[module.module_id] = ProvidedModule{module.name, module.path};
    names.push_back(module.name);
  }
  // Equal paths keep discovery order, so the first module of a path wins.
  std::stable_sort(module_files_.begin(), module_files_.end(), path_less);
  bool spellings_agree = true;
  for (size_t i = 1; i < module_files_.size() && spellings_agree; ++i)
    spellings_agree = module_files_[i - 1].first != module_files_[i].first ||
                      module_files_[i - 1].first.native() == module_files_[i].first.native();
  if (spellings_agree)
    for (const auto &[path, id] : module_files_)
      module_files_by_text_.try_emplace(path.native(), id);

  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  // The names are searched in runs of neighbours, which share most of their paths, each run
  // on one thread with its own record of the paths inquired and the namespace packages met.
  // Searched one after the other, no name would find itself already known: a namespace package
  // is recorded only for a proper prefix of the name searched, which sorts before it. So every
  // name searches, and what the index knows afterwards is the union over the runs.
  struct Run {
    std::unordered_map<TextKey, EntryKind, TextKeyHash> inquired;
    std::vector<TextKey> namespaces;
  };
  constexpr size_t kNamesPerRun = 32;
  std::vector<Run> runs((names.size() + kNamesPerRun - 1) / kNamesPerRun);
  std::vector<std::optional<ModuleProviderLookup>> found(names.size());
  for_each_index_in_parallel(runs.size(), workers, [&](size_t r) {
    Run &run = runs[r];
    auto entry_kind_of = [&](const std::filesystem::path &path) {
      auto [it, inserted] = run.inquired.try_emplace(text_key(path.native()), EntryKind::Absent);
      if (inserted)
        it->second = inquire(path);
      return it->second;
    };
    auto namespace_met = [&](std::string_view prefix) {
      run.namespaces.push_back(text_key(prefix));
    };
    for (size_t i = r * kNamesPerRun; i < std::min(names.size(), (r + 1) * kNamesPerRun); ++i)
      if (is_dotted_module_name(names[i]))
        found[i] = search(names[i], entry_kind_of, namespace_met);
  });
  for (Run &run : runs) {
    for (auto &[path, kind] : run.inquired)
      if (entries_.try_emplace(path, kind).second)
        ++inquiries_;
    namespace_packages_.insert(run.namespaces.begin(), run.namespaces.end());
  }
  // Names come in byte order, so appending keeps included_names_ sorted.
  for (size_t i = 0; i < names.size(); ++i)
    if (found[i] && found[i]->is_included())
      included_names_.emplace_back(names[i], found[i]->module());
}

const ProvidedModule *ModuleProviderIndex::module(ModuleId id) const {
  if (id.index() >= modules_.size() || !modules_[id.index()])
    return nullptr;
  return &*modules_[id.index()];
}

ModuleProviderIndex::EntryKind ModuleProviderIndex::entry_kind(const std::filesystem::path &path) {
  auto [it, inserted] = entries_.try_emplace(text_key(path.native()), EntryKind::Absent);
  if (!inserted)
    return it->second;
  ++inquiries_;
  it->second = inquire(path);
  return it->second;
}

ModuleProviderIndex::EntryKind ModuleProviderIndex::inquire(const std::filesystem::path &path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  // An error while inquiring counts as absent.
  if (error || !std::filesystem::exists(status))
    return EntryKind::Absent;
  if (std::filesystem::is_directory(status))
    return EntryKind::Directory;
  return EntryKind::Other;
}

std::optional<ModuleId> ModuleProviderIndex::module_file(const std::filesystem::path &path) const {
  if (auto it = module_files_by_text_.find(path.native()); it != module_files_by_text_.end())
    return it->second;
  auto it = std::lower_bound(module_files_.begin(), module_files_.end(),
                             std::pair(path, ModuleId()), path_less);
  if (it == module_files_.end() || it->first != path)
    return std::nullopt;
  return it->second;
}

std::optional<ModuleId> ModuleProviderIndex::included_name(std::string_view name) const {
  auto it =
      std::lower_bound(included_names_.begin(), included_names_.end(), name,
                       [](const auto &entry, std::string_view key) { return entry.first < key; });
  if (it == included_names_.end() || it->first != name)
    return std::nullopt;
  return it->second;
}

std::optional<ModuleId> ModuleProviderIndex::discovered_module(std::string_view name) const {
  if (name.empty() || !is_dotted_module_name(name))
    return std::nullopt;
  return included_name(name);
}

ModuleProviderLookup ModuleProviderIndex::resolve(std::string_view name) {
  // Every piece becomes a path segment, so a piece that is no identifier ("", "..", "/etc",
  // a NUL byte) would probe paths no import can name: refuse it before the file system.
  if (name.empty() || !is_dotted_module_name(name))
    return ModuleProviderLookup::not_found();
  if (std::optional<ModuleId> id = included_name(name))
    return ModuleProviderLookup::included(*id);
  if (is_namespace_package(name))
    return ModuleProviderLookup::namespace_package(std::string(name));

  return search(
      name, [&](const std::filesystem::path &path) { return entry_kind(path); },
      [&](std::string_view prefix) { namespace_packages_.insert(text_key(prefix)); });
}

template <typename EntryKindOf, typename NamespaceMet>
ModuleProviderLookup ModuleProviderIndex::search(std::string_view name, EntryKindOf entry_kind_of,
                                                 NamespaceMet namespace_met) const {
  std::vector<std::filesystem::path> directories = source_roots_;
  std::vector<std::filesystem::path> portions;
  std::optional<ModuleId> found;
  size_t segment_start = 0;
  while (true) {
    size_t dot = name.find('.', segment_start);
    std::string_view segment = name.substr(segment_start, dot - segment_start);
    std::string_view prefix = name.substr(0, dot);
    found.reset();
    portions.clear();
    std::vector<std::filesystem::path> next;
    for (const std::filesystem::path &directory : directories) {
      std::filesystem::path package = directory / segment;
      std::filesystem::path init = package / "__init__.py";
      if (entry_kind_of(init) != EntryKind::Absent) {
        found = module_file(init);
        if (!found)
          return ModuleProviderLookup::outside_included(
              "regular package provider is outside included modules: " + display_path(init));
        next.push_back(package);
        break;
      }
      std::filesystem::path file = directory / (std::string(segment) + ".py");
      if (entry_kind_of(file) != EntryKind::Absent) {
        found = module_file(file);
        if (!found)
          return ModuleProviderLookup::outside_included(
              "module provider is outside included modules: " + display_path(file));
        break; // a module file has no submodules
      }
      if (entry_kind_of(package) == EntryKind::Directory)
        portions.push_back(std::move(package));
    }
    if (!found) {
      if (portions.empty())
        return ModuleProviderLookup::not_found();
      namespace_met(prefix);
      next = std::move(portions);
      portions = {};
    }
    if (dot == std::string_view::npos)
      break;
    directories = std::move(next);
    segment_start = dot + 1;
  }
  if (found)
    return ModuleProviderLookup::included(*found);
  return ModuleProviderLookup::namespace_package(std::string(name));
}

} // namespace tarvex
