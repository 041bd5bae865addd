// The members that attribute chains name: through a method's receiver parameter (`self._m`),
// or through a value that resolves to a class (`Klass._m`, `module.Klass._m`). The caller walks
// the statements and builds the tables; this is the expression walk and the two lookups.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/string_identifiers.h"
#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {

// (class definition, member name) -> the member's definition. A member may be listed under
// both its name as written and its mangled name.
using ClassMembers = std::map<std::pair<DefinitionId, std::string_view>, DefinitionId, std::less<>>;

struct AttributeReferenceScope {
  ModuleId module;
  const ParsedSource &parsed; // the module's tree, for the texts of its names
  std::optional<DefinitionId> enclosing_class;
  // The name of the innermost enclosing function's first parameter when that function is a
  // method (`self`), absent elsewhere.
  std::optional<std::string_view> receiver;
  const ClassMembers &class_members;
  const ModuleEvaluation &evaluation;
  // The module's unreachable statement ranges: attributes wholly inside one are not looked up.
  std::span<const UnreachableRange> skipped_ranges;
  std::set<DefinitionId> &found; // the output
  // When given, only attributes spelling one of these names are looked up: the names of the
  // class members, which are all the lookups can find.
  const WantedNames *member_names = nullptr;
  // When given, the walk keeps its work list here (empty between walks), so that a caller
  // walking statement after statement allocates it once.
  std::vector<const pysyntax::Expr *> *work_list = nullptr;
};

// The unreachable ranges of one module: the frame lists them module by module, ascending.
std::span<const UnreachableRange> module_unreachable_ranges(const ClassificationFrame &frame,
                                                            ModuleId module);

// Walks the expression tree (without recursion) and adds to `scope.found` every member an
// attribute chain in it names.
void collect_attribute_references(const pysyntax::Expr *expression,
                                  const AttributeReferenceScope &scope);

// The same over the interpolations (and their format specifications) of one f-string or
// t-string part.
void collect_fstring_references(const pysyntax::StringPart &part,
                                const AttributeReferenceScope &scope);

} // namespace tarvex
