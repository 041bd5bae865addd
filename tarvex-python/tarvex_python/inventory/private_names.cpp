/*
 * Builds mangled and qualified names as plain text, with the mangling functions chained from the
 * shape test through the class test to the string, so one test decides which names are private.
 */
#include "tarvex_python/inventory/private_names.h"

namespace tarvex {

bool has_private_name_shape(std::string_view name) {
  return name.starts_with("__") && !name.ends_with("__") && name.find('.') == std::string_view::npos;
}

bool is_mangled_private_name(std::string_view name,
                             std::optional<std::string_view> mangling_class) {
  return mangling_class.has_value() && !mangling_class->empty() && has_private_name_shape(name);
}

std::string mangle_private_name(std::string_view name,
                                std::optional<std::string_view> mangling_class) {
  if (!is_mangled_private_name(name, mangling_class))
    return std::string(name);
  std::string mangled;
  mangled.reserve(1 + mangling_class->size() + name.size());
  mangled += '_';
  mangled += *mangling_class;
  mangled += name;
  return mangled;
}

std::string join_qualified_name(std::string_view parent, std::string_view name) {
  std::string joined;
  join_qualified_name(parent, name, joined);
  return joined;
}

// `parent` and `name` must not view the buffer of `joined`, which is cleared before they are
// copied in.
void join_qualified_name(std::string_view parent, std::string_view name, std::string &joined) {
  // "pkg.mod" and "C" give "pkg.mod::C"; joining "f" to that finds the "::" and gives
  // "pkg.mod::C.f".
  bool below_definition = parent.find("::") != std::string_view::npos;
  joined.clear();
  joined.reserve(parent.size() + 2 + name.size());
  joined += parent;
  joined += below_definition ? "." : "::";
  joined += name;
}

} // namespace tarvex
