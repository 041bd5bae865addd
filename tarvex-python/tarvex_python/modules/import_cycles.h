// The imports between project modules as a graph, and the modules that take part in a cycle of
// it: such a module may be observed by another while only partly initialised.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/modules/module_lookup.h"
#include "tarvex_python/modules/module_uncertainty.h"

namespace tarvex {

// Importing module -> imported modules, both ascending, without repeats. A self edge counts
// like any other.
class ImportGraph {
public:
  ImportGraph() = default;
  // From a list of edges in any order.
  explicit ImportGraph(std::vector<std::pair<ModuleId, ModuleId>> edges);

  // Every module that imports or is imported, ascending.
  std::span<const ModuleId> nodes() const { return nodes_; }
  // The successors of the node at that position of nodes(), ascending, as node positions.
  std::span<const uint32_t> successors(uint32_t node) const {
    return std::span<const uint32_t>(targets_).subspan(offsets_[node],
                                                       offsets_[node + 1] - offsets_[node]);
  }

private:
  std::vector<ModuleId> nodes_;
  std::vector<uint32_t> offsets_; // node position -> first successor, one more at the end
  std::vector<uint32_t> targets_;
};

// The edges the imports add: `import a.b.c` to a.b.c alone; `from base import m` to base and,
// when base.m is a project module, to it too; `from base import *` to base. Only Included
// lookups add edges. These lookups are the check's first, so they fill the lookup cache: the
// distinct names are searched on `workers` threads besides this one first, the same on any
// number, and the graph is built from the cache. The relative bases and the edges are made on
// the workers too, in slices of the facts, reading the cache alone.
ImportGraph build_import_graph(const ModuleFacts &facts, ModuleLookup &lookup,
                               unsigned workers = analysis_worker_count());

// The import cycles of a project: which modules lie on one, and which lie on the same one.
class ImportCycles {
public:
  ImportCycles() = default;
  // From the strongly connected components that are cycles, each listed whole.
  explicit ImportCycles(const std::vector<std::vector<ModuleId>> &cycles);

  // The modules on some cycle, ascending.
  const std::vector<ModuleId> &cyclic_modules() const { return cyclic_; }
  // Whether both modules lie on one cycle (a module on a cycle lies on one with itself).
  bool on_one_cycle(ModuleId a, ModuleId b) const {
    uint32_t first = cycle_of(a);
    return first != kNoCycle && first == cycle_of(b);
  }

private:
  static constexpr uint32_t kNoCycle = UINT32_MAX;
  uint32_t cycle_of(ModuleId module) const {
    return module.index() < cycle_.size() ? cycle_[module.index()] : kNoCycle;
  }

  std::vector<ModuleId> cyclic_;
  std::vector<uint32_t> cycle_; // by module id: the number of its cycle, or kNoCycle
};

// The strongly connected components of two or more modules, or of one with a self edge. The
// search keeps its own stack, so a chain as long as the project is fine.
ImportCycles find_import_cycles(const ImportGraph &graph);
// The modules of those components, ascending.
std::vector<ModuleId> find_cyclic_modules(const ImportGraph &graph);

// Gives every module of an import cycle partial_initialization, and returns the cycles.
ImportCycles mark_import_cycles(ModuleUncertaintySets &sets, const ModuleFacts &facts,
                                ModuleLookup &lookup, unsigned workers = analysis_worker_count());

} // namespace tarvex
