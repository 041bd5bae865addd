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
//
// Tables that serve one scope after another (the few outermost of a module's walk) may keep a
// direct index instead: a position in entries() by NameId, an array as long as the largest name
// id entered, which clear() leaves as it is. A position read there is believed only when the
// entry at it holds the name (each name has one entry), so what earlier scopes left in the
// array never needs clearing, and a lookup is one load and one compare.
class DeclarationTables {
public:
  // The entry of the name, or null when no collection holds it.
  const DeclaredName *find(NameId name) const {
    if (!direct_)
      return find_indexed(name);
    if (name.value >= positions_.size())
      return nullptr;
    uint32_t at = positions_[name.value];
    return at < entries_.size() && entries_[at].name == name ? &entries_[at] : nullptr;
  }

  // From now on (the table empty), index the names directly, as described above the class.
  void keep_direct_index() { direct_ = true; }

  bool in_bound_names(NameId name) const { return has(name, DeclaredName::kBound); }
  bool in_parameters(NameId name) const { return has(name, DeclaredName::kParameter); }
  bool in_global_declarations(NameId name) const { return has(name, DeclaredName::kGlobal); }
  bool in_nonlocal_declarations(NameId name) const { return has(name, DeclaredName::kNonlocal); }

  // The pre-pass adds a name at every read and binding of its scope: the three it adds most by
  // are inline, so that a name already entered costs no call.
  void add_bound_name(NameId name) {
    DeclaredName &entry = entry_for(name);
    if (!entry.has(DeclaredName::kBound)) {
      entry.flags |= DeclaredName::kBound;
      ++bound_count_;
    }
  }
  void add_parameter(NameId name);
  void add_global_declaration(NameId name, SourceRange range);
  void add_nonlocal_declaration(NameId name, SourceRange range);
  void add_first_binding(NameId name, SourceRange range) {
    add_first(name, range, DeclaredName::kFirstBinding, &DeclaredName::first_binding);
  }
  void add_first_read(NameId name, SourceRange range) {
    add_first(name, range, DeclaredName::kFirstRead, &DeclaredName::first_read);
  }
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
  // Keeps the range of the name's first entry under `flag`.
  void add_first(NameId name, SourceRange range, DeclaredName::Flag flag,
                 SourceRange DeclaredName::*first) {
    DeclaredName &entry = entry_for(name);
    if (entry.has(flag))
      return;
    entry.flags |= flag;
    entry.*first = range;
  }
  // The name's entry, made empty when there is none.
  DeclaredName &entry_for(NameId name) {
    if (direct_ && name.value < positions_.size()) {
      uint32_t at = positions_[name.value];
      if (at < entries_.size() && entries_[at].name == name)
        return entries_[at];
    }
    return entry_for_slowly(name);
  }
  // entry_for when the name has no entry yet, or the table keeps no direct index.
  DeclaredName &entry_for_slowly(NameId name);
  const DeclaredName *find_indexed(NameId name) const;
  void build_index();

  std::vector<DeclaredName> entries_;
  // NameId -> position in entries_: empty while a few entries are searched in order. Unused
  // with a direct index.
  FlatIdIndex index_;
  // With a direct index: by NameId, the position in entries_ of its entry, when the entry
  // there holds that name; anything else (left by an earlier scope) is no entry.
  std::vector<uint32_t> positions_;
  bool direct_ = false;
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
