// The references the inventory made for the names of a module's own syntax tree, each with the
// name node it was read from. Flow walks the same tree and finds the reference of a read by its
// node here, instead of searching the module's references by position and spelling.
#pragma once

#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

struct NameReference {
  const pysyntax::Name *name = nullptr;
  ContextId context; // the reference's source context
  ReferenceId reference;
};

// In the order the references were made, so their ids ascend. Names read inside a string
// annotation belong to a tree of their own and are not listed.
using NameReferences = std::vector<NameReference>;

} // namespace tarvex
