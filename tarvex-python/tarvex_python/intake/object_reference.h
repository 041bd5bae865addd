// A reference to a module or to an object inside one, written "module" or
// "module:object.attr": the form of configured roots and of script entry points.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

struct ObjectReference {
  std::string text;                    // exactly as written
  std::string module;                  // the dotted part before ":" (or the whole text)
  std::vector<std::string> attributes; // the dotted names after ":"; empty without ":"

  friend bool operator==(const ObjectReference &, const ObjectReference &) = default;
};

// An ASCII identifier: a letter or "_", then letters, digits or "_". Keywords are not rejected.
bool is_identifier(std::string_view text);

// The reference `text` spells, or nothing when it is not of the form above (surrounding white
// space, more than one ":", an empty part or a piece that is not an identifier).
std::optional<ObjectReference> parse_object_reference(std::string_view text);

} // namespace tarvex
