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
  aliases_.push_back({&alias, binding.value});
}

void SyntaxLinks::link_name_binding(const pysyntax::Name &target, BindingId binding) {
  name_bindings_.push_back({&target, binding.value});
}

void SyntaxLinks::link_identifier_binding(const pysyntax::Identifier &name, BindingId binding) {
  identifier_bindings_.push_back({&name, binding.value});
}

void SyntaxLinks::link_scope(const pysyntax::Node &node, ContextId context) {
  scopes_.push_back({&node, context.value});
}

void SyntaxLinks::finish(const NameReferences &names, uint32_t definitions) {
  // The inventory reads the names mostly in the order the parser made their nodes, and lists
  // them with ascending ids: most modules are in order already.
  auto by_node = [](const NameReference &a, const NameReference &b) {
    return address_before(a.name, b.name);
  };
  name_nodes_.resize(names.size());
  name_references_.resize(names.size());
  if (std::is_sorted(names.begin(), names.end(), by_node)) {
    for (size_t i = 0; i < names.size(); ++i) {
      name_nodes_[i] = names[i].name;
      name_references_[i] = names[i].reference.value;
    }
  } else {
    std::vector<std::pair<const pysyntax::Name *, uint32_t>> sorted;
    sorted.reserve(names.size());
    for (const NameReference &entry : names)
      sorted.emplace_back(entry.name, entry.reference.value);
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
      return address_before(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    for (size_t i = 0; i < sorted.size(); ++i) {
      name_nodes_[i] = sorted[i].first;
      name_references_[i] = sorted[i].second;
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

  auto link_before = [](const auto &a, const auto &b) {
    return address_before(a.node, b.node) || (a.node == b.node && a.record < b.record);
  };
  if (!std::is_sorted(aliases_.begin(), aliases_.end(), link_before))
    std::sort(aliases_.begin(), aliases_.end(), link_before);
  if (!std::is_sorted(scopes_.begin(), scopes_.end(), link_before))
    std::sort(scopes_.begin(), scopes_.end(), link_before);
  if (!std::is_sorted(name_bindings_.begin(), name_bindings_.end(), link_before))
    std::sort(name_bindings_.begin(), name_bindings_.end(), link_before);
  if (!std::is_sorted(identifier_bindings_.begin(), identifier_bindings_.end(), link_before))
    std::sort(identifier_bindings_.begin(), identifier_bindings_.end(), link_before);
  aliases_.shrink_to_fit();
  name_bindings_.shrink_to_fit();
  identifier_bindings_.shrink_to_fit();
  scopes_.shrink_to_fit();
}

template <typename Node>
typename std::vector<SyntaxLinks::Link<Node>>::const_iterator
SyntaxLinks::node_lower_bound(const std::vector<Link<Node>> &links, const Node *node) {
  return std::lower_bound(
      links.begin(), links.end(), node,
      [](const Link<Node> &link, const Node *key) { return address_before(link.node, key); });
}

template std::vector<SyntaxLinks::Link<pysyntax::Node>>::const_iterator
SyntaxLinks::node_lower_bound(const std::vector<Link<pysyntax::Node>> &, const pysyntax::Node *);
template std::vector<SyntaxLinks::Link<pysyntax::Name>>::const_iterator
SyntaxLinks::node_lower_bound(const std::vector<Link<pysyntax::Name>> &, const pysyntax::Name *);
template std::vector<SyntaxLinks::Link<pysyntax::Identifier>>::const_iterator
SyntaxLinks::node_lower_bound(const std::vector<Link<pysyntax::Identifier>> &,
                              const pysyntax::Identifier *);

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
  auto at = node_lower_bound(aliases_, &alias);
  if (at == aliases_.end() || at->node != &alias)
    return std::nullopt;
  return BindingId(bases_.bindings + at->record);
}

std::optional<BindingId> SyntaxLinks::name_binding(const pysyntax::Name &target) const {
  auto at = node_lower_bound(name_bindings_, &target);
  if (at == name_bindings_.end() || at->node != &target)
    return std::nullopt;
  return BindingId(bases_.bindings + at->record);
}

} // namespace tarvex
