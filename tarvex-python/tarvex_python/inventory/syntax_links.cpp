// Building the link from a module's syntax to its records: sorted arrays searched by bisection.
#include "tarvex_python/inventory/syntax_links.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tarvex {
namespace {

// Addresses of different nodes are ordered by std::less, which is total even where the
// built-in comparison of unrelated pointers is not.
template <typename T> bool address_before(const T *a, const T *b) { return std::less<>()(a, b); }

} // namespace

void SyntaxLinks::link_definition(const pysyntax::Stmt &statement, DefinitionId definition) {
  if (definition_statements_.size() <= definition.index())
    definition_statements_.resize(definition.index() + 1, nullptr);
  definition_statements_[definition.index()] = &statement;
}

void SyntaxLinks::link_alias(const pysyntax::Alias &alias, BindingId binding) {
  aliases_.add(&alias, binding.value);
}

void SyntaxLinks::link_name_binding(const pysyntax::Name &target, BindingId binding) {
  name_bindings_.add(&target, binding.value);
}

void SyntaxLinks::link_identifier_binding(const pysyntax::Identifier &name, BindingId binding) {
  identifier_bindings_.add(&name, binding.value);
}

void SyntaxLinks::link_scope(const pysyntax::Node &node, ContextId context) {
  scopes_.add(&node, context.value);
}

void SyntaxLinks::finish(const NameReferences &names, uint32_t definitions) {
  // The inventory reads the names mostly in the order the parser made their nodes, and lists
  // them with ascending ids, so the list is in order but for a few names read after a node
  // made later (a comprehension's element after its iterable, a parameter's annotation after
  // its default). Those few are set apart, sorted, and merged back into the ordered rest.
  using Entry = std::pair<const pysyntax::Name *, uint32_t>;
  auto before = [](const Entry &a, const Entry &b) {
    return address_before(a.first, b.first) || (a.first == b.first && a.second < b.second);
  };
  name_nodes_.resize(names.size());
  name_references_.resize(names.size());
  size_t kept = 0;
  std::vector<Entry> late;
  for (const NameReference &entry : names) {
    Entry next{entry.name, entry.reference.value};
    if (kept > 0 && before(next, {name_nodes_[kept - 1], name_references_[kept - 1]})) {
      late.push_back(next);
      continue;
    }
    name_nodes_[kept] = next.first;
    name_references_[kept] = next.second;
    ++kept;
  }
  if (!late.empty()) {
    std::sort(late.begin(), late.end(), before);
    // Merged from the back, where the room the late entries leave is.
    size_t out = names.size();
    size_t rest = late.size();
    while (rest > 0) {
      --out;
      if (kept > 0 && before(late[rest - 1], {name_nodes_[kept - 1], name_references_[kept - 1]})) {
        --kept;
        name_nodes_[out] = name_nodes_[kept];
        name_references_[out] = name_references_[kept];
      } else {
        --rest;
        name_nodes_[out] = late[rest].first;
        name_references_[out] = late[rest].second;
      }
    }
  }

  definition_statements_.resize(definitions, nullptr);
  statement_definitions_.clear();
  for (uint32_t i = 0; i < definitions; ++i)
    if (definition_statements_[i] != nullptr)
      statement_definitions_.push_back(i);
  auto by_statement = [&](uint32_t a, uint32_t b) {
    return address_before(definition_statements_[a], definition_statements_[b]);
  };
  if (!std::is_sorted(statement_definitions_.begin(), statement_definitions_.end(), by_statement))
    std::sort(statement_definitions_.begin(), statement_definitions_.end(), by_statement);

  aliases_.finish();
  name_bindings_.finish();
  identifier_bindings_.finish();
  scopes_.finish();
}

template <typename Node> void SyntaxLinks::LinkTable<Node>::finish() {
  auto before = [](std::pair<const Node *, uint32_t> a, std::pair<const Node *, uint32_t> b) {
    return address_before(a.first, b.first) || (a.first == b.first && a.second < b.second);
  };
  // The inventory links most nodes in the order the parser made them.
  bool sorted = true;
  for (size_t i = 1; i < nodes.size() && sorted; ++i)
    sorted = !before({nodes[i], records[i]}, {nodes[i - 1], records[i - 1]});
  if (!sorted) {
    std::vector<std::pair<const Node *, uint32_t>> pairs(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
      pairs[i] = {nodes[i], records[i]};
    std::sort(pairs.begin(), pairs.end(), before);
    for (size_t i = 0; i < pairs.size(); ++i) {
      nodes[i] = pairs[i].first;
      records[i] = pairs[i].second;
    }
  }
  nodes.shrink_to_fit();
  records.shrink_to_fit();
}

template <typename Node>
std::pair<uint32_t, uint32_t> SyntaxLinks::LinkTable<Node>::run(const Node *node) const {
  auto first = std::lower_bound(nodes.begin(), nodes.end(), node,
                                [](const Node *a, const Node *b) { return address_before(a, b); });
  auto last = first;
  while (last != nodes.end() && *last == node)
    ++last;
  return {uint32_t(first - nodes.begin()), uint32_t(last - nodes.begin())};
}

template struct SyntaxLinks::LinkTable<pysyntax::Alias>;
template struct SyntaxLinks::LinkTable<pysyntax::Name>;
template struct SyntaxLinks::LinkTable<pysyntax::Identifier>;
template struct SyntaxLinks::LinkTable<pysyntax::Node>;

std::pair<uint32_t, uint32_t> SyntaxLinks::name_run(const pysyntax::Name &node) const {
  auto first = std::lower_bound(
      name_nodes_.begin(), name_nodes_.end(), &node,
      [](const pysyntax::Name *a, const pysyntax::Name *b) { return address_before(a, b); });
  auto last = first;
  while (last != name_nodes_.end() && *last == &node)
    ++last;
  return {uint32_t(first - name_nodes_.begin()), uint32_t(last - name_nodes_.begin())};
}

std::optional<ReferenceId> SyntaxLinks::name_reference(const pysyntax::Name &node) const {
  auto [first, last] = name_run(node);
  if (first == last)
    return std::nullopt;
  return ReferenceId(bases_.references + name_references_[last - 1]);
}

std::optional<DefinitionId>
SyntaxLinks::statement_definition(const pysyntax::Stmt &statement) const {
  // Only function and class statements are linked, and later stages ask of every statement.
  if (!statement.is<pysyntax::FunctionDef>() && !statement.is<pysyntax::ClassDef>())
    return std::nullopt;
  auto at = std::lower_bound(statement_definitions_.begin(), statement_definitions_.end(),
                             &statement, [&](uint32_t definition, const pysyntax::Stmt *key) {
                               return address_before(definition_statements_[definition], key);
                             });
  if (at == statement_definitions_.end() || definition_statements_[*at] != &statement)
    return std::nullopt;
  return DefinitionId(bases_.definitions + *at);
}

const pysyntax::Stmt *SyntaxLinks::definition_statement(DefinitionId definition) const {
  if (definition.value < bases_.definitions ||
      definition.value - bases_.definitions >= definition_statements_.size())
    return nullptr;
  return definition_statements_[definition.value - bases_.definitions];
}

std::optional<BindingId> SyntaxLinks::alias_binding(const pysyntax::Alias &alias) const {
  auto [first, last] = aliases_.run(&alias);
  if (first == last)
    return std::nullopt;
  return BindingId(bases_.bindings + aliases_.records[first]);
}

std::optional<BindingId> SyntaxLinks::name_binding(const pysyntax::Name &target) const {
  auto [first, last] = name_bindings_.run(&target);
  if (first == last)
    return std::nullopt;
  return BindingId(bases_.bindings + name_bindings_.records[first]);
}

} // namespace tarvex
