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

// Begins with "_", is at least two bytes long and is not a dunder of five bytes or more: `_x`,
// `__x`, `__`, but neither `_` nor `__init__`. (Of these, the rule passes over names that also
// end with "_", which frameworks call by name.)
bool is_private_method_name(std::string_view name);

// The candidate methods of the classes in use, classes in model order; the hook names among
// them are recorded as skipped.
std::vector<PrivateMethodCandidate> collect_private_method_candidates(ClassificationFrame &frame);

struct UnusedPrivateMethod {
  const PrivateMethodCandidate *candidate = nullptr;
  // Its name stands inside some string literal of the project (code built from text), which
  // may call it.
  bool named_in_string = false;
};

// The candidates nothing names, in candidate order: no attribute reference resolves to them, no
// attribute or string literal of the project spells their name, no name read reaches them. The
// candidates those checks keep are recorded as skipped.
std::vector<UnusedPrivateMethod>
unused_private_methods(ClassificationFrame &frame,
                       const std::vector<PrivateMethodCandidate> &candidates);

} // namespace tarvex
