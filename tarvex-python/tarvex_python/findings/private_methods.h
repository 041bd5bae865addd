// The unused-private-method rule: underscore methods of classes in use that nothing names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

enum class PrivateMethodDecoration : uint8_t { Staticmethod, Classmethod, None };

struct PrivateMethodCandidate {
  std::string name; // as written in the source
  DefinitionId method;
  DefinitionId owner; // the class whose body defines it
  PrivateMethodDecoration decoration = PrivateMethodDecoration::None;
};

// Begins with "_", is at least two bytes long and does not also end with "_": `_x`, `__x`,
// but neither `_`, `__init__` nor `_repr_html_`, which frameworks call by name.
bool is_private_method_name(std::string_view name);

// The candidate methods of the classes in use, classes in model order.
std::vector<PrivateMethodCandidate> collect_private_method_candidates(ClassificationFrame &frame);

struct UnusedPrivateMethod {
  const PrivateMethodCandidate *candidate = nullptr;
  // Its name stands inside some string literal of the project (code built from text), which
  // may call it.
  bool named_in_string = false;
};

// The candidates nothing names, in candidate order: no attribute reference resolves to them, no
// attribute or string literal of the project spells their name, no name read reaches them.
std::vector<UnusedPrivateMethod>
unused_private_methods(ClassificationFrame &frame,
                       const std::vector<PrivateMethodCandidate> &candidates);

} // namespace tarvex
