// Flow analysis of one module: for every name read, whether it may execute and which bindings
// it may see, and the flow status of every context, written into the builder's records of that
// module.
#pragma once

#include <cstdint>
#include <string_view>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/inventory/name_references.h"
#include "tarvex_python/inventory/syntax_links.h"

namespace tarvex {

struct FlowOptions {
  // Body walks a loop may take to settle before its context is given up.
  uint32_t loop_budget = 64;
  // Reuse the result of a loop transfer or function body walk repeated with the same entry;
  // the results are the same either way (the tests compare both), only the time differs.
  bool reuse_repeated_walks = true;
};

// Makes the per-thread pools of flow analysis exist on the calling thread. The first use of each
// on a thread registers its release at thread exit, which the C library cannot do without memory
// and then aborts the process; called before a module's work begins, that first use comes while
// the module holds nothing yet.
void prepare_flow_thread();
// Frees the free blocks, pages and walk stacks flow analysis keeps on the calling thread, for a
// thread that analyses no more modules for a while.
void release_flow_thread();

// Walks the module body once, right after its inventory. Never fails and raises no diagnostic:
// what it cannot follow becomes an unsupported context or a not_analyzed reference. The
// inventory's list of the tree's name references and the module's link from syntax to records
// give the records of the nodes the walk meets.
void analyze_module_flow(SemanticModelBuilder &builder, ModuleId module,
                         const pysyntax::StmtList &statements, std::string_view source,
                         const NameReferences &name_references, const SyntaxLinks &links,
                         FlowOptions options = {});

} // namespace tarvex
