// The two naming rules the whole syntax walk shares: private-name mangling inside class bodies,
// and the joining of qualified names of nested definitions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Whether `name` starts with "__", does not end with "__" and holds no ".".
bool has_private_name_shape(std::string_view name);

// Whether `name` is changed by mangling with `mangling_class`: a non-empty class, and a name
// of the shape above.
bool is_mangled_private_name(std::string_view name, std::optional<std::string_view> mangling_class);

// "_{class}{name}" when the name is mangled (see above), else the name unchanged. The class text
// is a walk state's mangling class: the class name with its leading underscores removed.
std::string mangle_private_name(std::string_view name,
                                std::optional<std::string_view> mangling_class);

// "{parent}.{name}" below a definition (the parent already holds "::"), else
// "{parent}::{name}" (the parent is a dotted module name).
std::string join_qualified_name(std::string_view parent, std::string_view name);
// The same into `joined`, which is emptied first, so that one string serves every definition.
void join_qualified_name(std::string_view parent, std::string_view name, std::string &joined);

} // namespace tarvex
