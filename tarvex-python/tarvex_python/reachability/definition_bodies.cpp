// Finding definition statements in every block of a module, and the definitions of each body
// scope, as indexes over the whole project.
#include "tarvex_python/reachability/definition_bodies.h"

#include <algorithm>
#include <tuple>

#include "tarvex_core/worker_pool.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// The blocks nested directly in a statement, in statement order.
template <class F> void for_each_block(const Stmt &statement, F &&take) {
  // Blocks are handed over even when empty, and a statement of another kind yields none. The order
  // within each branch decides which of several matching definitions a search meets first.
  if (const auto *function = statement.as<FunctionDef>()) {
    take(function->body);
  } else if (const auto *type = statement.as<ClassDef>()) {
    take(type->body);
  } else if (const auto *branch = statement.as<If>()) {
    take(branch->body);
    for (const IfClause &clause : branch->clauses)
      take(clause.body);
  } else if (const auto *loop = statement.as<For>()) {
    take(loop->body);
    take(loop->orelse);
  } else if (const auto *loop = statement.as<While>()) {
    take(loop->body);
    take(loop->orelse);
  } else if (const auto *with = statement.as<With>()) {
    take(with->body);
  } else if (const auto *attempt = statement.as<Try>()) {
    take(attempt->body);
    for (const ExceptHandler &handler : attempt->handlers)
      take(handler.body);
    take(attempt->orelse);
    take(attempt->finalbody);
  } else if (const auto *match = statement.as<Match>()) {
    for (const MatchCase &c : match->cases)
      take(c.body);
  }
}

Identifier definition_name(const Stmt &statement) {
  // The statement must be a function or a class: when it is not a function, the class cast is used
  // without a test.
  if (const auto *function = statement.as<FunctionDef>())
    return function->name;
  return statement.as<ClassDef>()->name;
}

StmtList definition_body(const Stmt &statement) {
  if (const auto *function = statement.as<FunctionDef>())
    return function->body;
  return statement.as<ClassDef>()->body;
}

} // namespace

void for_each_definition_statement(StmtList statements, DefinitionStatementSearch &search) {
  // A position in one block. The stack of these replaces recursion, so deeply nested source does
  // not use up the call stack.
  struct Cursor {
    Stmt *const *next, *const *end;
  };
  std::vector<Cursor> stack{{statements.begin(), statements.end()}};
  std::vector<Cursor> blocks;
  while (!stack.empty()) {
    Cursor &top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
      continue;
    }
    // The cursor moves on before anything is pushed, because growing the stack can invalidate
    // `top`.
    const Stmt &statement = **top.next++;
    // Visiting comes before descending, so an outer definition is reported before those inside it.
    if ((statement.is<FunctionDef>() || statement.is<ClassDef>()) && search.visit(statement))
      return;
    if (!search.descend(statement))
      continue;
    // Gathered in a separate list first, because the blocks arrive in source order but must be
    // pushed in reverse.
    blocks.clear();
    for_each_block(statement, [&](StmtList block) {
      if (!block.empty())
        blocks.push_back({block.begin(), block.end()});
    });
    // The first block is searched first: it goes on top.
    stack.insert(stack.end(), blocks.rbegin(), blocks.rend());
  }
}

std::optional<StmtList> find_definition_body(StmtList statements, SourceRange name_range) {
  struct Search final : DefinitionStatementSearch {
    explicit Search(SourceRange range) : range(range) {}
    bool visit(const Stmt &statement) override {
      // Comparing positions rather than names tells apart two functions of the same name, such as
      // one under `if` and one under `else`.
      if (range_of(definition_name(statement).range) != range)
        return false;
      found = &statement;
      return true;
    }
    SourceRange range;
    const Stmt *found = nullptr;
  } search{name_range};
  for_each_definition_statement(statements, search);
  if (search.found == nullptr)
    return std::nullopt;
  return definition_body(*search.found);
}

std::optional<StmtList> DefinitionStatements::body(const Definition &definition) const {
  const Stmt *found = statement(definition);
  if (found == nullptr)
    return std::nullopt;
  return definition_body(*found);
}

BodyScopeDefinitions::BodyScopeDefinitions(const ModelIndex &index, unsigned workers) {
  const SemanticModel &model = index.model();
  // The scope of each definition's binding, looked up on the workers: the lookups jump about
  // the binding and scope tables, while the counting after them reads one array in order.
  constexpr uint32_t kNoScope = UINT32_MAX;
  // Each worker writes only the elements of its own slice. Definitions left at `kNoScope` enter no
  // member list.
  std::vector<uint32_t> scopes(model.definitions.size(), kNoScope);
  for_each_slice_in_parallel(scopes.size(), 1024, workers, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const Definition &definition = model.definitions[DefinitionId(uint32_t(i))];
      const Binding *binding = index.binding(definition.binding);
      if (binding == nullptr)
        continue;
      ScopeId bound_scope = model.symbol_of(*binding).scope;
      if (bound_scope.index() >= model.scopes.size())
        continue;
      const Scope *scope = index.scope(bound_scope);
      // A binding whose scope belongs to another module than the definition is left out.
      if (scope != nullptr && scope->module == definition.module)
        scopes[i] = bound_scope.value;
    }
  });
  // A counting sort by scope. The count of scope s is kept at s + 1, so that the running sum
  // leaves the start of s at s. For definitions 0, 1, 2 in scopes 2, 0, 2 of three, the counts 0,
  // 1, 0, 2 become offsets 0, 1, 1, 3.
  offsets_.assign(model.scopes.size() + 1, 0);
  for (uint32_t scope : scopes)
    if (scope != kNoScope)
      ++offsets_[scope + 1];
  for (size_t i = 1; i < offsets_.size(); ++i)
    offsets_[i] += offsets_[i - 1];
  members_.resize(offsets_.back());
  // A copy serves as the write positions, since the offsets must keep the starts. Filling in
  // ascending id order keeps each scope's members in table order; the example above gives 1, 0, 2.
  std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
  for (size_t i = 0; i < scopes.size(); ++i)
    if (scopes[i] != kNoScope)
      members_[next[scopes[i]]++] = DefinitionId(uint32_t(i));
}

std::span<const DefinitionId> BodyScopeDefinitions::members(const Definition &definition) const {
  size_t scope = definition.scope.index();
  // A scope needs its own offset and the next one. With three scopes there are four offsets, so
  // index 3 gets no members.
  if (scope + 1 >= offsets_.size())
    return {};
  return std::span<const DefinitionId>(members_).subspan(offsets_[scope],
                                                         offsets_[scope + 1] - offsets_[scope]);
}

} // namespace tarvex
