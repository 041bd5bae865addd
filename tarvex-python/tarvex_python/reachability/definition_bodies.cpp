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
    const Stmt &statement = **top.next++;
    if ((statement.is<FunctionDef>() || statement.is<ClassDef>()) && search.visit(statement))
      return;
    if (!search.descend(statement))
      continue;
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

DefinitionStatements::DefinitionStatements(const ModelIndex &index, unsigned workers) {
  const SemanticModel &model = index.model();
  size_t modules = 0;
  for (const ModuleRecord &record : model.modules)
    modules = std::max(modules, record.id.index() + 1);
  // Where the definitions of each module have their names, grouped by module id here and put
  // in order by the module's worker: a statement none of whose range holds one cannot hold a
  // definition's statement, so most function bodies go unwalked.
  std::vector<uint32_t> offsets(modules + 1, 0);
  for (const Definition &definition : model.definitions)
    if (definition.module.index() < modules)
      ++offsets[definition.module.index() + 1];
  for (size_t i = 1; i < offsets.size(); ++i)
    offsets[i] += offsets[i - 1];
  std::vector<uint32_t> starts(offsets.back());
  std::vector<uint32_t> next(offsets.begin(), offsets.end() - 1);
  for (const Definition &definition : model.definitions)
    if (definition.module.index() < modules)
      starts[next[definition.module.index()]++] = definition.name_range.start;
  struct Site {
    uint32_t start, end;
    const Stmt *statement;
  };
  // Every definition statement in order, skipping the statements that hold none of the
  // module's definition names.
  struct Collect final : DefinitionStatementSearch {
    Collect(std::vector<Site> &sites, std::span<const uint32_t> names)
        : sites(sites), names(names) {}
    bool visit(const Stmt &statement) override {
      pysyntax::SourceRange name = definition_name(statement).range;
      sites.push_back({name.start, name.end, &statement});
      return false;
    }
    bool descend(const Stmt &statement) override {
      // A definition's own name does not count: only names after it, in its body.
      uint32_t from = statement.is<FunctionDef>() || statement.is<ClassDef>()
                          ? definition_name(statement).range.end
                          : statement.range.start;
      auto inside = std::lower_bound(names.begin(), names.end(), from);
      return inside != names.end() && *inside < statement.range.end;
    }
    std::vector<Site> &sites;
    std::span<const uint32_t> names; // the module's, ascending
  };
  // Each module's sites apart, sorted by (start, end), written by its worker.
  std::vector<std::vector<Site>> module_sites(modules);
  for_each_index_in_parallel(model.modules.size(), workers, [&](size_t at) {
    const ModuleRecord &record = model.modules.at_position(at);
    const LoadedModule *module = index.loaded_module(record.id);
    if (module == nullptr)
      return;
    size_t id = record.id.index();
    std::span<uint32_t> names(starts.data() + offsets[id], starts.data() + offsets[id + 1]);
    std::sort(names.begin(), names.end());
    std::vector<Site> &sites = module_sites[id];
    Collect collect(sites, names);
    for_each_definition_statement(module->parsed.statements(), collect);
    // Statement order is source order, so the sites come sorted; the sort is stable so that of
    // two statements with one name range the first found wins.
    auto before = [](const Site &a, const Site &b) {
      return std::tie(a.start, a.end) < std::tie(b.start, b.end);
    };
    if (!std::is_sorted(sites.begin(), sites.end(), before))
      std::stable_sort(sites.begin(), sites.end(), before);
  });
  statements_.assign(model.definitions.size(), nullptr);
  for_each_slice_in_parallel(
      statements_.size(), 4096, workers, [&](size_t, size_t begin, size_t end) {
        for (size_t at = begin; at < end; ++at) {
          const Definition &definition = model.definitions.begin()[at];
          if (definition.module.index() >= modules || definition.id.index() >= statements_.size())
            continue;
          const std::vector<Site> &sites = module_sites[definition.module.index()];
          auto key = std::make_tuple(definition.name_range.start, definition.name_range.end);
          auto it = std::lower_bound(sites.begin(), sites.end(), key, [](const Site &site, auto k) {
            return std::tie(site.start, site.end) < k;
          });
          if (it != sites.end() && std::tie(it->start, it->end) == key)
            statements_[definition.id.index()] = it->statement;
        }
      });
}

const Stmt *DefinitionStatements::statement(const Definition &definition) const {
  return definition.id.index() < statements_.size() ? statements_[definition.id.index()] : nullptr;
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
      if (scope != nullptr && scope->module == definition.module)
        scopes[i] = bound_scope.value;
    }
  });
  offsets_.assign(model.scopes.size() + 1, 0);
  for (uint32_t scope : scopes)
    if (scope != kNoScope)
      ++offsets_[scope + 1];
  for (size_t i = 1; i < offsets_.size(); ++i)
    offsets_[i] += offsets_[i - 1];
  members_.resize(offsets_.back());
  std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
  for (size_t i = 0; i < scopes.size(); ++i)
    if (scopes[i] != kNoScope)
      members_[next[scopes[i]]++] = DefinitionId(uint32_t(i));
}

std::span<const DefinitionId> BodyScopeDefinitions::members(const Definition &definition) const {
  size_t scope = definition.scope.index();
  if (scope + 1 >= offsets_.size())
    return {};
  return std::span<const DefinitionId>(members_).subspan(offsets_[scope],
                                                         offsets_[scope + 1] - offsets_[scope]);
}

} // namespace tarvex
