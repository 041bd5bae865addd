// The static reading of a module's `__all__`: which names the literal lists assigned at the top
// level may export, whether some path leaves `__all__` unset, and whether it is built in a way
// no static reading can follow.
#pragma once

#include <set>
#include <string>

#include "python_syntax/ast.h"
#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex {

struct StaticAll {
  // Over the paths through the top level, the names of the last literal list or tuple
  // assigned to `__all__` on that path.
  std::set<std::string, std::less<>> names;
  bool maybe_unset = true; // some path assigns no literal list or tuple
  bool dynamic = false;    // some path builds or changes `__all__` in another way

  friend bool operator==(const StaticAll &, const StaticAll &) = default;
};

// Updates `all` with the statements in order. Only plain and annotated assignments, augmented
// assignments, method calls on `__all__` and if statements are read; other compound statements
// are not entered, since what they do to `__all__` depends on control flow that is not followed.
void read_static_all(StaticAll &all, const ParsedSource &module, pysyntax::StmtList statements);

// The StaticAll of a whole module, from the state every module starts with.
StaticAll read_module_static_all(const ParsedSource &module);

} // namespace tarvex
