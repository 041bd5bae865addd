// The module provider search over the source roots: regular packages, module files and
// namespace portions, segment by segment, with each candidate path inquired at most once.
#include "tarvex_python/modules/module_provider_index.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "python_syntax/unicode.h"
#include "tarvex_core/digest.h"
#include "tarvex_core/sorted_pairs.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/intake/display_path.h"

namespace tarvex {
namespace {

// `directory` joined with `name` as the path type joins them: one "/" between, none doubled.
std::string joined_path(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory);
  if (!path.empty() && path.back() != '/')
    path.push_back('/');
  path.append(name);
  return path;
}

size_t joined_size(std::string_view directory, std::string_view name) {
  bool separator = !directory.empty() && directory.back() != '/';
  return directory.size() + (separator ? 1 : 0) + name.size();
}

// Whether an ASCII character may start an identifier.
bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The path with every run of separators folded into one: two paths name the same file,
// component by component, exactly when these agree.
std::string folded_separators(std::string_view path) {
  std::string folded;
  folded.reserve(path.size());
  for (char c : path)
    if (c != '/' || folded.empty() || folded.back() != '/')
      folded.push_back(c);
  return folded;
}

} // namespace

TextKey text_key(std::string_view text) {
  Blake3Digest digest = blake3_digest(text);
  TextKey key;
  std::memcpy(&key.low, digest.data(), sizeof key.low);
  std::memcpy(&key.high, digest.data() + sizeof key.low, sizeof key.high);
  return key;
}

// Whether a name is dotted pieces, each an identifier. ASCII text is its own normal form, so a
// piece is checked as it is read, in one pass over the name (a deep one has thousands of pieces
// and names are checked on every lookup); only a piece outside ASCII takes the full rule.
bool is_dotted_module_name(std::string_view name) {
  size_t piece_start = 0;
  bool ascii_identifier = true; // the piece so far
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      std::string_view piece = name.substr(piece_start, i - piece_start);
      if (piece.empty() || (!ascii_identifier && !pysyntax::is_valid_identifier(piece)))
        return false;
      piece_start = i + 1;
      ascii_identifier = true;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(name[i]);
    ascii_identifier =
        ascii_identifier && (is_ascii_letter(c) || (i > piece_start && c >= '0' && c <= '9'));
  }
  return true;
}

ModuleProviderIndex::ModuleProviderIndex(const Project &project)
    : listings_(project.listed_directories) {
  SearchState start;
  for (const SourceRoot &root : project.source_roots) {
    SearchDirectory directory{root.path.native()};
    if (listings_)
      directory.listing = listings_->find(directory.path);
    start.directories.push_back(std::move(directory));
  }
  prefixes_.push_back(PrefixNode{std::make_unique<const std::string>(), std::move(start)});

  std::vector<std::string_view> names;
  for (const DiscoveredModule &module : project.modules) {
    // Modules come in name order, so the first of a file is the first in discovery order.
    std::string_view path = module.path;
    module_files_.try_emplace(
        text_key(path.find("//") == std::string_view::npos ? path : folded_separators(path)),
        ModuleId(module.module_id));
    if (modules_.size() <= module.module_id)
      modules_.resize(size_t{module.module_id} + 1);
    modules_[module.module_id] = ProvidedModule{module.name, module.path};
    names.push_back(module.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  // Every prefix of a discovered name is searched once, from where its parent prefix stood;
  // names below a prefix whose search finished share its outcome.
  auto inquire = [&](const std::string &path) { return cached_inquiry(path); };
  auto namespace_met = [&](std::string_view prefix) {
    namespace_packages_.insert(text_key(prefix));
  };
  // Names come in byte order, so each goes on from the nodes of the name before it that end
  // with a segment both share: walked from the empty prefix, every name of a chain of nested
  // packages would cost its whole depth again. A walk stops at the first finished node, so only
  // the last node of a trail can be finished.
  std::string_view previous;
  std::vector<std::pair<size_t, uint32_t>> trail; // per segment: its end, the node after it
  for (std::string_view name : names) {
    if (!is_dotted_module_name(name))
      continue;
    size_t common = static_cast<size_t>(
        std::mismatch(name.begin(), name.begin() + std::min(name.size(), previous.size()),
                      previous.begin())
            .first -
        name.begin());
    size_t shared = 0;
    while (shared < trail.size() && trail[shared].first <= common &&
           (trail[shared].first == name.size() || name[trail[shared].first] == '.'))
      ++shared;
    trail.resize(shared);
    previous = name;
    uint32_t node = shared ? trail.back().second : 0;
    size_t segment_start = shared ? trail.back().first + 1 : 0;
    bool walked = shared && trail.back().first == name.size();
    while (!walked && !prefixes_[node].state.finished) {
      size_t dot = name.find('.', segment_start);
      std::string_view segment = name.substr(segment_start, dot - segment_start);
      auto it = prefix_children_.find(PrefixKey{node, segment});
      if (it == prefix_children_.end()) {
        SearchState next =
            step(prefixes_[node].state, segment, name.substr(0, dot), inquire, namespace_met);
        auto text = std::make_unique<const std::string>(segment);
        PrefixKey key{node, *text};
        prefixes_.push_back(PrefixNode{std::move(text), std::move(next)});
        it = prefix_children_.emplace(key, static_cast<uint32_t>(prefixes_.size() - 1)).first;
      }
      node = it->second;
      trail.emplace_back(dot == std::string_view::npos ? name.size() : dot, node);
      if (dot == std::string_view::npos)
        break;
      segment_start = dot + 1;
    }
    // Names come in byte order, so appending keeps included_names_ sorted.
    if (ModuleProviderLookup found = outcome(prefixes_[node].state, name); found.is_included())
      included_names_.emplace_back(name, found.module());
  }
}

const ProvidedModule *ModuleProviderIndex::module(ModuleId id) const {
  if (id.index() >= modules_.size() || !modules_[id.index()])
    return nullptr;
  return &*modules_[id.index()];
}

ModuleProviderIndex::EntryKind ModuleProviderIndex::cached_inquiry(const std::string &path) {
  auto [it, inserted] = entries_.try_emplace(text_key(path), EntryKind::Absent);
  if (!inserted)
    return it->second;
  ++inquiries_;
  it->second = inquire(path);
  return it->second;
}

ModuleProviderIndex::EntryKind ModuleProviderIndex::inquire(const std::string &path) {
  struct stat info;
  // An error while inquiring counts as absent; a link is followed.
  if (::stat(path.c_str(), &info) != 0)
    return EntryKind::Absent;
  return S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::Other;
}

template <typename Inquire>
ModuleProviderIndex::EntryKind ModuleProviderIndex::entry_in(const SearchDirectory &directory,
                                                             std::string_view name,
                                                             Inquire &inquire) const {
  // A path too long for the system is refused by stat() whatever the listing holds.
  if (directory.listing != nullptr && joined_size(directory.path, name) < PATH_MAX) {
    std::optional<WalkEntryType> type = directory.listing->entry(name);
    if (!type)
      return EntryKind::Absent;
    switch (*type) {
    case WalkEntryType::File:
    case WalkEntryType::Other:
      return EntryKind::Other;
    case WalkEntryType::Directory:
      return EntryKind::Directory;
    case WalkEntryType::Symlink:
      break; // what it points to is for stat() to say
    }
  }
  return inquire(joined_path(directory.path, name));
}

ModuleProviderIndex::SearchDirectory
ModuleProviderIndex::subdirectory(const SearchDirectory &directory, std::string_view name) const {
  SearchDirectory below{joined_path(directory.path, name)};
  if (listings_)
    below.listing = listings_->find(below.path);
  return below;
}

std::optional<ModuleId> ModuleProviderIndex::module_file(std::string_view path) const {
  auto it = module_files_.find(
      text_key(path.find("//") == std::string_view::npos ? path : folded_separators(path)));
  if (it == module_files_.end())
    return std::nullopt;
  return it->second;
}

std::optional<ModuleId> ModuleProviderIndex::included_name(std::string_view name) const {
  return find_in_sorted_pairs(included_names_, name);
}

std::optional<ModuleId> ModuleProviderIndex::discovered_module(std::string_view name) const {
  if (name.empty() || !is_dotted_module_name(name))
    return std::nullopt;
  return included_name(name);
}

size_t ModuleProviderIndex::prefix_lookups(std::string_view name,
                                           std::vector<PrefixLookup> &out) const {
  size_t answered = 0;
  uint32_t node = 0;
  size_t segment_start = 0;
  for (size_t dot = name.find('.'); dot != std::string_view::npos;
       dot = name.find('.', segment_start)) {
    // Past a finished search every longer prefix shares its outcome.
    if (!prefixes_[node].state.finished) {
      auto it =
          prefix_children_.find(PrefixKey{node, name.substr(segment_start, dot - segment_start)});
      if (it == prefix_children_.end())
        break;
      node = it->second;
    }
    const SearchState &state = prefixes_[node].state;
    if (state.finished)
      out.push_back({state.finished->kind()});
    else if (state.found)
      out.push_back({ModuleProviderLookup::Kind::Included, *state.found});
    else
      out.push_back({ModuleProviderLookup::Kind::NamespacePackage});
    ++answered;
    segment_start = dot + 1;
  }
  return answered;
}

ModuleProviderLookup ModuleProviderIndex::resolve(std::string_view name) {
  auto inquire = [&](const std::string &path) { return cached_inquiry(path); };
  auto namespace_met = [&](std::string_view prefix) {
    namespace_packages_.insert(text_key(prefix));
  };
  return lookup(name, inquire, namespace_met);
}

std::vector<ModuleProviderLookup>
ModuleProviderIndex::resolve_all(const std::vector<std::string> &names, unsigned workers) {
  struct Slice {
    std::unordered_map<TextKey, EntryKind, TextKeyHash> inquired;
    std::vector<TextKey> namespaces;
  };
  constexpr size_t kNamesPerSlice = 32;
  std::vector<Slice> slices(slice_count(names.size(), kNamesPerSlice));
  std::vector<std::optional<ModuleProviderLookup>> found(names.size());
  for_each_slice_in_parallel(
      names.size(), kNamesPerSlice, workers, [&](size_t s, size_t begin, size_t end) {
        Slice &slice = slices[s];
        auto inquire_once = [&](const std::string &path) {
          TextKey key = text_key(path);
          if (auto known = entries_.find(key); known != entries_.end())
            return known->second;
          auto [it, inserted] = slice.inquired.try_emplace(key, EntryKind::Absent);
          if (inserted)
            it->second = inquire(path);
          return it->second;
        };
        auto namespace_met = [&](std::string_view prefix) {
          slice.namespaces.push_back(text_key(prefix));
        };
        for (size_t i = begin; i < end; ++i)
          found[i] = lookup(names[i], inquire_once, namespace_met);
      });
  for (Slice &slice : slices) {
    for (const auto &[path, kind] : slice.inquired)
      if (entries_.try_emplace(path, kind).second)
        ++inquiries_;
    namespace_packages_.insert(slice.namespaces.begin(), slice.namespaces.end());
  }
  std::vector<ModuleProviderLookup> lookups;
  lookups.reserve(found.size());
  for (std::optional<ModuleProviderLookup> &one : found)
    lookups.push_back(std::move(*one));
  return lookups;
}

template <typename Inquire, typename NamespaceMet>
ModuleProviderLookup ModuleProviderIndex::lookup(std::string_view name, Inquire &inquire,
                                                 NamespaceMet &namespace_met) const {
  // Every piece becomes a path segment, so a piece that is no identifier ("", "..", "/etc",
  // a NUL byte) would probe paths no import can name: refuse it before the file system.
  if (name.empty() || !is_dotted_module_name(name))
    return ModuleProviderLookup::not_found();
  if (std::optional<ModuleId> id = included_name(name))
    return ModuleProviderLookup::included(*id);
  if (is_namespace_package(name))
    return ModuleProviderLookup::namespace_package(std::string(name));

  // From the longest prefix the constructor searched, then segment by segment.
  uint32_t node = 0;
  size_t segment_start = 0;
  while (true) {
    if (prefixes_[node].state.finished)
      return *prefixes_[node].state.finished;
    size_t dot = name.find('.', segment_start);
    auto it =
        prefix_children_.find(PrefixKey{node, name.substr(segment_start, dot - segment_start)});
    if (it == prefix_children_.end())
      break;
    node = it->second;
    if (dot == std::string_view::npos)
      return outcome(prefixes_[node].state, name);
    segment_start = dot + 1;
  }
  SearchState state = prefixes_[node].state;
  while (true) {
    size_t dot = name.find('.', segment_start);
    state = step(state, name.substr(segment_start, dot - segment_start), name.substr(0, dot),
                 inquire, namespace_met);
    if (state.finished || dot == std::string_view::npos)
      return outcome(state, name);
    segment_start = dot + 1;
  }
}

ModuleProviderLookup ModuleProviderIndex::outcome(const SearchState &state, std::string_view name) {
  if (state.finished)
    return *state.finished;
  if (state.found)
    return ModuleProviderLookup::included(*state.found);
  return ModuleProviderLookup::namespace_package(std::string(name));
}

template <typename Inquire, typename NamespaceMet>
ModuleProviderIndex::SearchState
ModuleProviderIndex::step(const SearchState &state, std::string_view segment,
                          std::string_view prefix, Inquire &inquire,
                          NamespaceMet &namespace_met) const {
  SearchState next;
  auto finish = [&](ModuleProviderLookup outcome) {
    next.finished = std::move(outcome);
    next.found.reset();
    next.directories.clear();
    return std::move(next);
  };
  std::vector<SearchDirectory> portions;
  std::string file_name = std::string(segment) + ".py";
  for (const SearchDirectory &directory : state.directories) {
    // A listing that holds no directory (or link) of the segment's name rules out the
    // package and the portion at once.
    bool listed = directory.listing != nullptr && joined_size(directory.path, segment) < PATH_MAX;
    std::optional<WalkEntryType> seen = listed ? directory.listing->entry(segment) : std::nullopt;
    bool maybe_directory =
        !listed || seen == WalkEntryType::Directory || seen == WalkEntryType::Symlink;
    std::optional<SearchDirectory> package;
    if (maybe_directory) {
      package = subdirectory(directory, segment);
      if (entry_in(*package, "__init__.py", inquire) != EntryKind::Absent) {
        std::string init = joined_path(package->path, "__init__.py");
        next.found = module_file(init);
        if (!next.found)
          return finish(ModuleProviderLookup::outside_included(
              "regular package provider is outside included modules: " + display_path_text(init)));
        next.directories.push_back(std::move(*package));
        return next;
      }
    }
    if (entry_in(directory, file_name, inquire) != EntryKind::Absent) {
      std::string file = joined_path(directory.path, file_name);
      next.found = module_file(file);
      if (!next.found)
        return finish(ModuleProviderLookup::outside_included(
            "module provider is outside included modules: " + display_path_text(file)));
      return next; // a module file has no submodules
    }
    if (!maybe_directory)
      continue;
    bool is_directory = listed && seen == WalkEntryType::Directory
                            ? true
                            : inquire(package->path) == EntryKind::Directory;
    if (is_directory)
      portions.push_back(std::move(*package));
  }
  if (portions.empty())
    return finish(ModuleProviderLookup::not_found());
  namespace_met(prefix);
  next.directories = std::move(portions);
  return next;
}

} // namespace tarvex
