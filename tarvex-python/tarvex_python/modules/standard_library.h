// The standard library as module-level evaluation sees it: which outside modules Python 3.10 to
// 3.15 ship, and the few of their modules and names that look project code up by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarvex_core/python_version.h"

namespace tarvex {

// Where an outside value stands among the standard library's names that look project code up.
// 0: none of its attributes does (beyond the doubts the value already carries); 1 to 254: the
// watched module or name of that number, some of whose attributes do; kSeveralWatched: one of
// several, so that every attribute read is taken to look project code up.
using WatchedName = uint8_t;
inline constexpr WatchedName kSeveralWatched = 255;

// The watched name a value may be when it may be either of two; the lattice is none, one name,
// several.
inline WatchedName merge_watched(WatchedName a, WatchedName b) {
  return a == 0 ? b : b == 0 || a == b ? a : kSeveralWatched;
}

// Whether `top` (one segment, no dot) is a top-level module some Python of 3.10 to 3.15 ships.
bool is_standard_module(std::string_view top);

// What an import or an attribute read of the standard library gives: whether it may look project
// code up by name (the value carries external_import), else the watched name it is, if any.
struct StandardName {
  bool looks_up_project_code = false;
  WatchedName watched = 0;
};

// Whether a read of `name` through a module's namespace and then the builtins finds a value
// though the module binds nothing of that name, under Python `target`: a builtin (with those
// `site` adds, such as `exit`), or a name the import system sets in every module loaded from a
// file (`__file__`, `__spec__`, `__builtins__`, ...). A name it does not know counts as unbound.
bool is_predefined_global(std::string_view name, PythonVersion target);

// A dotted module name whose first segment `is_standard_module`.
StandardName standard_import(std::string_view dotted);
// The attribute `attribute` of a value that is the watched name `watched` (not 0).
StandardName standard_attribute(WatchedName watched, std::string_view attribute);

} // namespace tarvex
