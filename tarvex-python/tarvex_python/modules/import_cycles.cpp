// The import graph from the import facts, and Tarjan's strongly connected components over it
// with an explicit stack of frames.
#include "tarvex_python/modules/import_cycles.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tarvex {

ImportGraph::ImportGraph(std::vector<std::pair<ModuleId, ModuleId>> edges) {
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (const auto &[from, to] : edges) {
    nodes_.push_back(from);
    nodes_.push_back(to);
  }
  std::sort(nodes_.begin(), nodes_.end());
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end()), nodes_.end());
  auto position = [&](ModuleId id) {
    return static_cast<uint32_t>(std::lower_bound(nodes_.begin(), nodes_.end(), id) -
                                 nodes_.begin());
  };
  offsets_.assign(nodes_.size() + 1, 0);
  targets_.reserve(edges.size());
  // Edges are sorted by source, then target, so each node's successors come out ascending.
  for (const auto &[from, to] : edges) {
    ++offsets_[position(from) + 1];
    targets_.push_back(position(to));
  }
  for (size_t i = 1; i < offsets_.size(); ++i)
    offsets_[i] += offsets_[i - 1];
}

ImportGraph build_import_graph(const ModuleFacts &facts, ModuleLookup &lookup, unsigned workers) {
  // The names the pass below asks, in two waves: a submodule is asked only below a base found.
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string_view>> from_bases; // base, member
  for (const ImportFact &fact : facts.import_facts) {
    if (fact.kind == ImportFactKind::Import) {
      names.emplace_back(fact.module_name);
      continue;
    }
    if (std::optional<std::string> base =
            resolve_relative_import(lookup.index(), fact.importer, fact.level, fact.module)) {
      names.push_back(*base);
      from_bases.emplace_back(std::move(*base), fact.member);
    }
  }
  for (const ImportFact &fact : facts.star_import_facts)
    if (std::optional<std::string> base =
            resolve_relative_import(lookup.index(), fact.importer, fact.level, fact.module))
      names.push_back(std::move(*base));
  lookup.resolve_all(std::move(names), workers);
  std::vector<std::string> members;
  for (const auto &[base, member] : from_bases)
    if (lookup.resolve(base).is_included())
      members.push_back(base + "." + std::string(member));
  lookup.resolve_all(std::move(members), workers);

  std::vector<std::pair<ModuleId, ModuleId>> edges;
  auto edge_to = [&](ModuleId importer, std::string_view name) {
    ModuleProviderLookup found = lookup.resolve(name);
    if (found.is_included())
      edges.emplace_back(importer, found.module());
    return found.is_included();
  };
  for (const ImportFact &fact : facts.import_facts) {
    if (fact.kind == ImportFactKind::Import) {
      edge_to(fact.importer, fact.module_name);
      continue;
    }
    std::optional<std::string> base =
        resolve_relative_import(lookup.index(), fact.importer, fact.level, fact.module);
    if (!base)
      continue;
    if (edge_to(fact.importer, *base))
      edge_to(fact.importer, *base + "." + std::string(fact.member));
  }
  for (const ImportFact &fact : facts.star_import_facts) {
    if (std::optional<std::string> base =
            resolve_relative_import(lookup.index(), fact.importer, fact.level, fact.module))
      edge_to(fact.importer, *base);
  }
  return ImportGraph(std::move(edges));
}

std::vector<ModuleId> find_cyclic_modules(const ImportGraph &graph) {
  constexpr uint64_t kUnvisited = std::numeric_limits<uint64_t>::max();
  size_t count = graph.nodes().size();
  std::vector<uint64_t> index(count, kUnvisited), lowlink(count, 0);
  std::vector<bool> on_stack(count, false), cyclic(count, false);
  std::vector<uint32_t> stack;
  struct Frame {
    uint32_t node;
    uint32_t next; // the next successor to look at
  };
  std::vector<Frame> frames;
  uint64_t next_index = 0;

  auto enter = [&](uint32_t v) {
    index[v] = lowlink[v] = next_index++;
    stack.push_back(v);
    on_stack[v] = true;
    frames.push_back({v, 0});
  };
  for (uint32_t start = 0; start < count; ++start) {
    if (index[start] != kUnvisited)
      continue;
    enter(start);
    while (!frames.empty()) {
      Frame &frame = frames.back();
      uint32_t v = frame.node;
      std::span<const uint32_t> successors = graph.successors(v);
      if (frame.next < successors.size()) {
        uint32_t w = successors[frame.next++];
        if (index[w] == kUnvisited)
          enter(w); // `frame` may dangle from here on
        else if (on_stack[w])
          lowlink[v] = std::min(lowlink[v], index[w]);
        continue;
      }
      if (lowlink[v] == index[v]) {
        size_t first = std::find(stack.rbegin(), stack.rend(), v).base() - stack.begin() - 1;
        bool self_edge = std::binary_search(successors.begin(), successors.end(), v);
        if (stack.size() - first >= 2 || self_edge)
          for (size_t i = first; i < stack.size(); ++i)
            cyclic[stack[i]] = true;
        for (size_t i = first; i < stack.size(); ++i)
          on_stack[stack[i]] = false;
        stack.resize(first);
      }
      frames.pop_back();
      if (!frames.empty())
        lowlink[frames.back().node] = std::min(lowlink[frames.back().node], lowlink[v]);
    }
  }
  std::vector<ModuleId> result;
  for (uint32_t v = 0; v < count; ++v)
    if (cyclic[v])
      result.push_back(graph.nodes()[v]);
  return result;
}

void mark_import_cycles(ModuleUncertaintySets &sets, const ModuleFacts &facts, ModuleLookup &lookup,
                        unsigned workers) {
  for (ModuleId module : find_cyclic_modules(build_import_graph(facts, lookup, workers)))
    add_module_uncertainty(sets, module, ModuleUncertainty::PartialInitialization);
}

} // namespace tarvex
