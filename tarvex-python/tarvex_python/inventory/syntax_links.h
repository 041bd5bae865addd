// The link from one module's syntax tree to the records its inventory made for it: from each
// name node to the references read there, from each function and class statement to its
// definition, from each import alias to its binding and from each node that opens a scope to
// the contexts it opens, from each target name to the bindings it makes, and from each
// handler's, type parameter's and pattern's bound name to its bindings. Later stages ask it
// instead of searching the module's records by source range: where several records share a range,
// the node is what tells them apart.
//
// Nodes are known by their address (a tree is arena allocated and never moves); records by
// their position in the module's own run of each table, 32 bits, so the link is made while the
// module's records still stand in a builder of their own and stays right once they are placed
// among the project's, which only moves each run by its base. Every table is one sorted array:
// no entry costs an allocation of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/inventory/name_references.h"

namespace tarvex {

class SyntaxLinks {
public:
  // Where the module's runs of records start in the project's tables.
  struct Bases {
    uint32_t contexts = 0; // contexts share the scopes' ids
    uint32_t bindings = 0;
    uint32_t definitions = 0;
    uint32_t references = 0;
  };

  // While the inventory walks, with the ids of the module's own builder.
  void link_definition(const pysyntax::Stmt &statement, DefinitionId definition);
  void link_alias(const pysyntax::Alias &alias, BindingId binding);
  void link_name_binding(const pysyntax::Name &target, BindingId binding);
  // An `except` clause's name, a type parameter's or a match capture's: a name of the tree that
  // is no node of its own, known by its place in the node that holds it.
  void link_identifier_binding(const pysyntax::Identifier &name, BindingId binding);
  void link_scope(const pysyntax::Node &node, ContextId context);
  // After the walk: takes the references of the tree's names from the inventory's list, and
  // puts every table in order. `definitions` is how many the module has.
  void finish(const NameReferences &names, uint32_t definitions);
  // When the module's records are placed among the project's.
  void place(Bases bases) { bases_ = bases; }

  // The reference read at the name node; of several (one node read in several contexts), the
  // last made.
  [[nodiscard]] std::optional<ReferenceId> name_reference(const pysyntax::Name &node) const;
  // Every reference read at the node, ascending.
  template <typename Visit>
  void for_each_name_reference(const pysyntax::Name &node, Visit visit) const {
    auto [first, last] = name_run(node);
    for (uint32_t at = first; at < last; ++at)
      visit(ReferenceId(bases_.references + name_references_[at]));
  }
  [[nodiscard]] std::optional<DefinitionId>
  statement_definition(const pysyntax::Stmt &statement) const;
  // The function or class statement of the definition; null for a definition of another module
  // or one no statement makes.
  [[nodiscard]] const pysyntax::Stmt *definition_statement(DefinitionId definition) const;
  [[nodiscard]] std::optional<BindingId> alias_binding(const pysyntax::Alias &alias) const;
  // The binding an assignment, loop, `with`, walrus or type alias target name makes; of several,
  // the first made.
  [[nodiscard]] std::optional<BindingId> name_binding(const pysyntax::Name &target) const;
  // Every binding the target name makes, ascending.
  template <typename Visit>
  void for_each_name_binding(const pysyntax::Name &target, Visit visit) const {
    for_each_linked(name_bindings_, &target,
                    [&](uint32_t record) { visit(BindingId(bases_.bindings + record)); });
  }
  // Every binding the handler's, type parameter's or capture's name makes, ascending.
  template <typename Visit>
  void for_each_identifier_binding(const pysyntax::Identifier &name, Visit visit) const {
    for_each_linked(identifier_bindings_, &name,
                    [&](uint32_t record) { visit(BindingId(bases_.bindings + record)); });
  }
  // The contexts the node opens, ascending (a function with type parameters opens its
  // annotation scope's and its body's).
  template <typename Visit>
  void for_each_scope_context(const pysyntax::Node &node, Visit visit) const {
    for_each_linked(scopes_, &node,
                    [&](uint32_t record) { visit(ContextId(bases_.contexts + record)); });
  }

  // The node's place among the linked names, below name_count(): a dense key for a table by
  // name node. None for a node no reference was made for.
  [[nodiscard]] std::optional<uint32_t> name_place(const pysyntax::Name &node) const {
    auto [first, last] = name_run(node);
    return first == last ? std::nullopt : std::optional<uint32_t>(last - 1);
  }
  [[nodiscard]] size_t name_count() const { return name_nodes_.size(); }
  // The reference at a place name_place gave: what name_reference gives the node, without a
  // second search.
  [[nodiscard]] ReferenceId name_reference_at(uint32_t place) const {
    return ReferenceId(bases_.references + name_references_[place]);
  }

private:
  // Nodes linked to records (their places within the module's runs), by node address, then
  // record: the nodes and the records apart, so that an entry costs a pointer and 32 bits and a
  // search reads only the addresses.
  template <typename Node> struct LinkTable {
    std::vector<const Node *> nodes;
    std::vector<uint32_t> records;

    void add(const Node *node, uint32_t record) {
      nodes.push_back(node);
      records.push_back(record);
    }
    void finish();
    // The entries [first, last) of the node.
    std::pair<uint32_t, uint32_t> run(const Node *node) const;
  };
  // The records linked to the node, ascending.
  template <typename Node, typename Visit>
  static void for_each_linked(const LinkTable<Node> &links, const Node *node, Visit visit) {
    auto [first, last] = links.run(node);
    for (uint32_t at = first; at < last; ++at)
      visit(links.records[at]);
  }
  std::pair<uint32_t, uint32_t> name_run(const pysyntax::Name &node) const;

  Bases bases_;
  // By node address, then reference: the nodes and their references apart, so that a search
  // reads only the addresses.
  std::vector<const pysyntax::Name *> name_nodes_;
  std::vector<uint32_t> name_references_;
  // By definition: its statement or null; and the definitions that have one, by statement.
  std::vector<const pysyntax::Stmt *> definition_statements_;
  std::vector<uint32_t> statement_definitions_;
  LinkTable<pysyntax::Alias> aliases_;                  // to bindings
  LinkTable<pysyntax::Name> name_bindings_;             // target names to bindings
  LinkTable<pysyntax::Identifier> identifier_bindings_; // bound names to bindings
  LinkTable<pysyntax::Node> scopes_;                    // scope openers to contexts
};

} // namespace tarvex
