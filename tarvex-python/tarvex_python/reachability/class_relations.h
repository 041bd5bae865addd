// What reachability reads of each class statement, resolved for every class of the model at once,
// on the workers, before the roots are taken: the project classes its bases resolve to, and what
// its `metaclass` keyword names. Propagation then opens a class with a look in a table rather than
// a valuation of its bases on the one thread that propagates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_evaluation.h"
#include "tarvex_python/reachability/definition_bodies.h"

namespace tarvex {

// What a class statement's `metaclass` keyword names.
enum class MetaclassKind : uint8_t {
  NoKeyword,       // the statement has no `metaclass` keyword (or the class none found)
  OneProjectClass, // exactly one project class
  NoSingleClass,   // none, or several: the class is recorded as unresolved
};

class ClassRelations {
public:
  ClassRelations() = default;
  // Every class definition of the index, valued in slices on `workers` threads besides this one;
  // the table is the same for any number.
  ClassRelations(const ModelIndex &index, const ModuleEvaluation &evaluation,
                 const DefinitionStatements &statements, unsigned workers);

  // The project classes the class statement's bases resolve to without calls, in base order, each
  // base's classes ascending; none for a definition that is no class or has no statement.
  [[nodiscard]] std::span<const DefinitionId> bases(DefinitionId type) const;
  [[nodiscard]] MetaclassKind metaclass_kind(DefinitionId type) const;
  // The project class the keyword names, when it names exactly one.
  [[nodiscard]] DefinitionId metaclass(DefinitionId type) const;

  struct Entry {
    uint32_t first = 0, end = 0; // bases [first, end) of the table's list
    DefinitionId metaclass;
    MetaclassKind kind = MetaclassKind::NoKeyword;
  };

private:
  std::vector<Entry> entries_; // by definition id
  std::vector<DefinitionId> bases_;
};

} // namespace tarvex
