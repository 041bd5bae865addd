// The import graph from the import facts that run (not those under `if TYPE_CHECKING:`), and Tarjan's strongly connected components over it
// with an explicit stack of frames.
#include "tarvex_python/modules/import_cycles.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tarvex {

// Turns import facts into a directed graph of modules and marks those that lie on an import cycle.
// mark_import_cycles drives the path: build_import_graph resolves names into edges, this
// constructor packs them into sorted nodes and flat successor lists, and find_import_cycles walks
// those. Inside the graph and the walk a module is its position in nodes_; ids come back only when
// a cycle is written out. The lookup's cache must be filled before the edge slices run, since they
// only read it.
ImportGraph::ImportGraph(std::vector<std::pair<ModuleId, ModuleId>> edges) {
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (const auto &[from, to] : edges) {
    nodes_.push_back(from);
    nodes_.push_back(to);
  }
  std::sort(nodes_.begin(), nodes_.end());
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end()), nodes_.end());
  // Every edge endpoint was put into nodes_ above, so the lower bound is always an exact hit.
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
  // Counts were stored one place late, so the running sum gives where each node's targets begin.
  // Edges A-B, A-C, B-C give counts 0,2,1,0 and offsets 0,2,3,3 over targets 1,2,2: node 0 owns
  // targets 0 to 1, node 1 owns target 2, node 2 none.
  for (size_t i = 1; i < offsets_.size(); ++i)
    offsets_[i] += offsets_[i - 1];
}

// A plain import yields at most one edge. A from-import can yield two: `from pkg import mod` gives
// an edge to `pkg` and, when `pkg.mod` is itself an included module, another to that.
ImportGraph build_import_graph(const ModuleFacts &facts, ModuleLookup &lookup, unsigned workers) {
  const std::vector<ImportFact> &imports = facts.import_facts, &stars = facts.star_import_facts;
  // Facts per slice of the loops below: enough that a slice outweighs handing it out.
  constexpr size_t kFactsPerSlice = 2048;
  // The absolute base of every from-import and star import, made once, on the workers.
  std::vector<std::optional<std::string>> bases(imports.size()), star_bases(stars.size());
  auto base_of = [&](const ImportFact &fact) {
    return resolve_relative_import(lookup.index(), fact.importer, fact.level, fact.module);
  };
  // Each index writes only its own element, so the slices need no lock. Plain imports leave theirs
  // empty.
  for_each_slice_in_parallel(imports.size(), kFactsPerSlice, workers,
                             [&](size_t, size_t begin, size_t end) {
                               for (size_t i = begin; i < end; ++i)
                                 if (imports[i].kind != ImportFactKind::Import)
                                   bases[i] = base_of(imports[i]);
                             });
  for_each_slice_in_parallel(stars.size(), kFactsPerSlice, workers,
                             [&](size_t, size_t begin, size_t end) {
                               for (size_t i = begin; i < end; ++i)
                                 star_bases[i] = base_of(stars[i]);
                             });

  // The names the edges ask, in two waves: a submodule is asked only below a base found.
  std::vector<std::string_view> names;
  // These are views into the facts and the two base vectors, which therefore must stay unchanged
  // until the names are resolved.
  names.reserve(imports.size() + stars.size());
  for (size_t i = 0; i < imports.size(); ++i) {
    if (imports[i].kind == ImportFactKind::Import)
      names.push_back(imports[i].module_name);
    else if (bases[i])
      names.push_back(*bases[i]);
  }
  for (const std::optional<std::string> &base : star_bases)
    if (base)
      names.push_back(*base);
  lookup.resolve_all(names, workers);
  // Every name asked from here on is cached: the workers read the cache alone.
  const ModuleLookup &cache = lookup;
  auto included = [&](std::string_view name) {
    const ModuleProviderLookup *found = cache.cached(name);
    return found != nullptr && found->is_included() ? std::optional(found->module()) : std::nullopt;
  };
  std::vector<std::string> members = collect_in_slices<std::string>(
      imports.size(), kFactsPerSlice, workers,
      [&](size_t begin, size_t end, std::vector<std::string> &out) {
        for (size_t i = begin; i < end; ++i)
          if (bases[i] && included(*bases[i]))
            out.push_back(*bases[i] + "." + std::string(imports[i].member));
      });
  lookup.resolve_all(std::vector<std::string_view>(members.begin(), members.end()), workers);

  // The graph sorts its edges, so the slices' order is of no account.
  using Edge = std::pair<ModuleId, ModuleId>;
  std::vector<Edge> edges =
      collect_in_slices<Edge>(imports.size(), kFactsPerSlice, workers,
                              [&](size_t begin, size_t end, std::vector<Edge> &out) {
                                // One buffer serves the whole slice. It must spell the name
                                // exactly as the second wave did, or the cache would have no entry
                                // for it.
                                std::string sub;
                                for (size_t i = begin; i < end; ++i) {
                                  const ImportFact &fact = imports[i];
                                  if (fact.type_only)
                                    continue;
                                  if (fact.kind == ImportFactKind::Import) {
                                    if (std::optional<ModuleId> to = included(fact.module_name))
                                      out.emplace_back(fact.importer, *to);
                                    continue;
                                  }
                                  std::optional<ModuleId> to =
                                      bases[i] ? included(*bases[i]) : std::nullopt;
                                  // Without an included base the submodule was never asked for, so
                                  // there is nothing to look up below.
                                  if (!to)
                                    continue;
                                  out.emplace_back(fact.importer, *to);
                                  sub.assign(*bases[i]).append(".").append(fact.member);
                                  if (std::optional<ModuleId> member = included(sub))
                                    out.emplace_back(fact.importer, *member);
                                }
                              });
  for (size_t i = 0; i < stars.size(); ++i)
    if (std::optional<ModuleId> to =
            !stars[i].type_only && star_bases[i] ? included(*star_bases[i]) : std::nullopt)
      edges.emplace_back(stars[i].importer, *to);
  return ImportGraph(std::move(edges));
}

ImportCycles::ImportCycles(const std::vector<std::vector<ModuleId>> &cycles) {
  // The table grows to the highest cyclic module index, with kNoCycle in the gaps. Components
  // share no module, so each module gets one number and enters cyclic_ once.
  for (uint32_t number = 0; number < cycles.size(); ++number)
    for (ModuleId module : cycles[number]) {
      if (cycle_.size() <= module.index())
        cycle_.resize(module.index() + 1, kNoCycle);
      cycle_[module.index()] = number;
      cyclic_.push_back(module);
    }
  std::sort(cyclic_.begin(), cyclic_.end());
}

ImportCycles find_import_cycles(const ImportGraph &graph) {
  constexpr uint64_t kUnvisited = std::numeric_limits<uint64_t>::max();
  size_t count = graph.nodes().size();
  std::vector<uint64_t> index(count, kUnvisited), lowlink(count, 0);
  std::vector<bool> on_stack(count, false);
  std::vector<std::vector<ModuleId>> cycles;
  std::vector<uint32_t> stack;
  // A frame remembers where to resume among a node's successors, so a long import chain grows this
  // vector and not the call stack.
  struct Frame {
    uint32_t node;
    uint32_t next; // the next successor to look at
  };
  std::vector<Frame> frames;
  uint64_t next_index = 0;

  // `frames` holds the path being walked, while `stack` keeps finished nodes too until their
  // component is closed.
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
        // The position advances before enter, which may reallocate the frames; the node resumes at
        // the following successor later.
        uint32_t w = successors[frame.next++];
        if (index[w] == kUnvisited)
          enter(w); // `frame` may dangle from here on
        else if (on_stack[w])
          lowlink[v] = std::min(lowlink[v], index[w]);
        continue;
      }
      // Nothing reachable from v leads to an earlier open node, so v and all above it on the stack
      // form one component. For A-B and B-A, B's lowlink drops to 0 against index 1, so it stays;
      // A has 0 and 0 and closes both.
      if (lowlink[v] == index[v]) {
        // The reverse iterator's base lies one past v, hence the minus one: in stack 4,7,9 with v
        // 7 the base is at 2 and first is 1.
        size_t first = std::find(stack.rbegin(), stack.rend(), v).base() - stack.begin() - 1;
        // A component of one node is a cycle only if the module imports itself. The binary search
        // relies on the ascending successors.
        bool self_edge = std::binary_search(successors.begin(), successors.end(), v);
        if (stack.size() - first >= 2 || self_edge) {
          std::vector<ModuleId> &cycle = cycles.emplace_back();
          for (size_t i = first; i < stack.size(); ++i)
            cycle.push_back(graph.nodes()[stack[i]]);
        }
        // Clearing the flags keeps later edges into this closed component from lowering another
        // node's lowlink.
        for (size_t i = first; i < stack.size(); ++i)
          on_stack[stack[i]] = false;
        stack.resize(first);
      }
      frames.pop_back();
      // The parent takes over the lowlink only now, once v's successors are all done.
      if (!frames.empty())
        lowlink[frames.back().node] = std::min(lowlink[frames.back().node], lowlink[v]);
    }
  }
  return ImportCycles(cycles);
}

std::vector<ModuleId> find_cyclic_modules(const ImportGraph &graph) {
  return find_import_cycles(graph).cyclic_modules();
}

ImportCycles mark_import_cycles(ModuleUncertaintySets &sets, const ModuleFacts &facts,
                                ModuleLookup &lookup, unsigned workers) {
  ImportCycles cycles = find_import_cycles(build_import_graph(facts, lookup, workers));
  for (ModuleId module : cycles.cyclic_modules())
    add_module_uncertainty(sets, module, ModuleUncertainty::PartialInitialization);
  return cycles;
}

} // namespace tarvex
