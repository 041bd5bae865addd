// What the pre-pass of one scope body knows about its names before the body is walked: which
// names the scope binds, which it declares `global` or `nonlocal` and where, its parameters, and
// where each name is first bound and first read. Built once per scope, then only read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarvex_core/flat_id_index.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/source_range.h"

namespace tarvex {

class NameTable;

// Everything the tables hold about one (mangled) name. A name has an entry as soon as any of the
// six collections holds it; the flags say which.
struct DeclaredName {
  enum Flag : uint8_t {
    kBound = 1,         // in bound_names
    kParameter = 2,     // in parameters
    kGlobal = 4,        // in global_declarations
    kNonlocal = 8,      // in nonlocal_declarations
    kFirstBinding = 16, // in first_bindings
    kFirstRead = 32,    // in first_reads
    // The target of an assignment expression inside a comprehension of the scope: Python binds
    // it in this scope, the inventory defers it, and a nested `nonlocal` still finds it.
    kComprehensionTarget = 64,
  };

  NameId name;
  uint8_t flags = 0;
  // The symbol of the name in the tables' own scope, once intern_bound_name_symbols made it: a
  // lookup of the name in that scope takes it here instead of searching the builder's index.
  OptionalId<SymbolId> symbol;
  SourceRange global_declaration;
  SourceRange nonlocal_declaration;
  SourceRange first_binding;
  SourceRange first_read;

  bool has(Flag flag) const { return (flags & flag) != 0; }
};

// The six collections of one scope, stored as one entry per name with a hash index by NameId, so
// that a lookup is one probe whatever the number of names. Name order (bytewise, for the
// symbols and the checks) is produced on demand by `names_in_byte_order`. The maps keep the
// range of the first insertion of a name; later insertions of the same name are ignored.
class DeclarationTables {
public:
  // The entry of the name, or null when no collection holds it.
  const DeclaredName *find(NameId name) const;

  bool in_bound_names(NameId name) const { return has(name, DeclaredName::kBound); }
  bool in_parameters(NameId name) const { return has(name, DeclaredName::kParameter); }
  bool in_global_declarations(NameId name) const { return has(name, DeclaredName::kGlobal); }
  bool in_nonlocal_declarations(NameId name) const { return has(name, DeclaredName::kNonlocal); }

  void add_bound_name(NameId name);
  void add_parameter(NameId name);
  void add_global_declaration(NameId name, SourceRange range);
  void add_nonlocal_declaration(NameId name, SourceRange range);
  void add_first_binding(NameId name, SourceRange range);
  void add_first_read(NameId name, SourceRange range);
  void add_comprehension_target(NameId name);

  // Every name declared `global` or `nonlocal` also becomes a bound name.
  void merge_declarations();
  // Keeps the symbol of the entry's name in the tables' scope (see DeclaredName::symbol).
  void set_symbol(const DeclaredName &entry, SymbolId symbol) {
    entries_[static_cast<size_t>(&entry - entries_.data())].symbol = symbol;
  }

  // Empties the tables for another scope, keeping the room of a small table.
  void clear();

  // Entries in the order their names were first entered.
  std::span<const DeclaredName> entries() const { return entries_; }
  // Positions in entries() of the names declared `global` or `nonlocal`, in first-entered order.
  std::span<const uint32_t> declared_entries() const { return declared_; }
  bool has_declarations() const { return !declared_.empty(); }
  size_t bound_name_count() const { return bound_count_; }

private:
  bool has(NameId name, DeclaredName::Flag flag) const {
    const DeclaredName *entry = find(name);
    return entry != nullptr && entry->has(flag);
  }
  DeclaredName &entry_for(NameId name);
  void build_index();

  std::vector<DeclaredName> entries_;
  // NameId -> position in entries_: empty while a few entries are searched in order.
  FlatIdIndex index_;
  std::vector<uint32_t> declared_;
  size_t bound_count_ = 0;
};

// The entries whose flags contain every bit of `flags`, sorted by the bytes of their names.
std::vector<const DeclaredName *> names_in_byte_order(const DeclarationTables &tables,
                                                      uint8_t flags, const NameTable &names);
// The same into `selected`, which is emptied first, so that one vector serves every scope.
void names_in_byte_order(const DeclarationTables &tables, uint8_t flags, const NameTable &names,
                         std::vector<const DeclaredName *> &selected);

} // namespace tarvex
