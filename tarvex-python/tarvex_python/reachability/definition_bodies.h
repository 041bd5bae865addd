// Where the code of a definition stands: the function or class statement that a definition's
// name range names, found in every block of its module, and the definitions that stand directly
// in a definition's body. Both are indexes built once per check, so a body run or a member lookup
// costs a search, not a walk of the module or a scan of the definition table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_python/modules/model_index.h"

namespace tarvex {

// What a search of a module's function and class statements does on the way.
class DefinitionStatementSearch {
public:
  // Called on each function and class statement; true ends the search.
  virtual bool visit(const pysyntax::Stmt &statement) = 0;
  // Asked before the blocks of a statement are searched; a statement refused is passed over
  // with everything in it.
  virtual bool descend(const pysyntax::Stmt &) { return true; }

protected:
  ~DefinitionStatementSearch() = default;
};

// Calls `search.visit` on every function and class statement of the list and of every block
// nested in it (function and class bodies, every clause of `if`, `try`, loops, `with` and
// `match`), depth first in statement order, until it returns true. A function defined as a
// fallback in an `except ImportError:` handler runs like any other, so no block is left out.
// Iterative.
void for_each_definition_statement(pysyntax::StmtList statements,
                                   DefinitionStatementSearch &search);

// The body of the function or class statement whose name has exactly that range; the first in
// the order above.
[[nodiscard]] std::optional<pysyntax::StmtList> find_definition_body(pysyntax::StmtList statements,
                                                                     SourceRange name_range);

// The function or class statement of each definition, as its module's link from syntax to
// records gives it.
class DefinitionStatements {
public:
  explicit DefinitionStatements(const ModelIndex &index) : index_(&index) {}

  // The FunctionDef or ClassDef statement; null when the module was not loaded.
  [[nodiscard]] const pysyntax::Stmt *statement(const Definition &definition) const {
    return index_->definition_statement(definition);
  }
  [[nodiscard]] std::optional<pysyntax::StmtList> body(const Definition &definition) const;

private:
  const ModelIndex *index_;
};

// The definitions whose binding lies in the scope a definition opens: for a class, the functions
// and classes defined directly in its body (inside its `if`, `try` and loop blocks too, not
// inside its methods); for a function, those directly in its body. In definition table order.
class BodyScopeDefinitions {
public:
  // The definitions' scopes are looked up on `workers` threads besides this one.
  explicit BodyScopeDefinitions(const ModelIndex &index, unsigned workers = 0);

  [[nodiscard]] std::span<const DefinitionId> members(const Definition &definition) const;

private:
  std::vector<uint32_t> offsets_; // scope id -> first member, one more entry at the end
  std::vector<DefinitionId> members_;
};

} // namespace tarvex
