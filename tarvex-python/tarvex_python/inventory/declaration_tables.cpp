#include "tarvex_python/inventory/declaration_tables.h"

#include <algorithm>

#include "tarvex_core/semantic/name_table.h"

namespace tarvex {
namespace {

uint32_t slot_hash(NameId name) {
  // Fibonacci hashing: NameIds are small dense integers, so spread them over the upper bits.
  return static_cast<uint32_t>((static_cast<uint64_t>(name.value) * 0x9E3779B97F4A7C15ull) >> 32);
}

// Most scopes declare a handful of names: up to this many are searched in order, with no
// index at all, which spares every small scope the index's allocation.
constexpr size_t kUnindexedEntries = 8;
// The room a scope's first name reserves: most function scopes hold a few names, and a module
// of a million functions keeps every scope's tables until its inventory ends.
constexpr size_t kFirstEntries = 2;

} // namespace

const DeclaredName *DeclarationTables::find(NameId name) const {
  if (slots_.empty()) {
    for (const DeclaredName &entry : entries_)
      if (entry.name == name)
        return &entry;
    return nullptr;
  }
  size_t mask = slots_.size() - 1;
  for (size_t slot = slot_hash(name) & mask;; slot = (slot + 1) & mask) {
    uint32_t position = slots_[slot];
    if (position == 0)
      return nullptr;
    if (entries_[position - 1].name == name)
      return &entries_[position - 1];
  }
}

void DeclarationTables::grow_index() {
  size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
  slots_.assign(capacity, 0);
  size_t mask = capacity - 1;
  for (uint32_t position = 0; position < entries_.size(); ++position) {
    size_t slot = slot_hash(entries_[position].name) & mask;
    while (slots_[slot] != 0)
      slot = (slot + 1) & mask;
    slots_[slot] = position + 1;
  }
}

DeclaredName &DeclarationTables::entry_for(NameId name) {
  if (slots_.empty() && entries_.size() < kUnindexedEntries) {
    if (const DeclaredName *found = find(name))
      return entries_[static_cast<size_t>(found - entries_.data())];
    if (entries_.empty())
      entries_.reserve(kFirstEntries);
    DeclaredName &entry = entries_.emplace_back();
    entry.name = name;
    return entry;
  }
  if ((entries_.size() + 1) * 2 > slots_.size())
    grow_index();
  size_t mask = slots_.size() - 1;
  size_t slot = slot_hash(name) & mask;
  for (;; slot = (slot + 1) & mask) {
    uint32_t position = slots_[slot];
    if (position == 0)
      break;
    if (entries_[position - 1].name == name)
      return entries_[position - 1];
  }
  DeclaredName entry;
  entry.name = name;
  entries_.push_back(entry);
  slots_[slot] = static_cast<uint32_t>(entries_.size());
  return entries_.back();
}

void DeclarationTables::add_bound_name(NameId name) {
  DeclaredName &entry = entry_for(name);
  if (!entry.has(DeclaredName::kBound)) {
    entry.flags |= DeclaredName::kBound;
    ++bound_count_;
  }
}

void DeclarationTables::add_parameter(NameId name) {
  entry_for(name).flags |= DeclaredName::kParameter;
}

void DeclarationTables::add_global_declaration(NameId name, SourceRange range) {
  DeclaredName &entry = entry_for(name);
  if (entry.has(DeclaredName::kGlobal))
    return;
  if (!entry.has(DeclaredName::kNonlocal))
    declared_.push_back(static_cast<uint32_t>(&entry - entries_.data()));
  entry.flags |= DeclaredName::kGlobal;
  entry.global_declaration = range;
}

void DeclarationTables::add_nonlocal_declaration(NameId name, SourceRange range) {
  DeclaredName &entry = entry_for(name);
  if (entry.has(DeclaredName::kNonlocal))
    return;
  if (!entry.has(DeclaredName::kGlobal))
    declared_.push_back(static_cast<uint32_t>(&entry - entries_.data()));
  entry.flags |= DeclaredName::kNonlocal;
  entry.nonlocal_declaration = range;
}

void DeclarationTables::add_first_binding(NameId name, SourceRange range) {
  DeclaredName &entry = entry_for(name);
  if (entry.has(DeclaredName::kFirstBinding))
    return;
  entry.flags |= DeclaredName::kFirstBinding;
  entry.first_binding = range;
}

void DeclarationTables::add_first_read(NameId name, SourceRange range) {
  DeclaredName &entry = entry_for(name);
  if (entry.has(DeclaredName::kFirstRead))
    return;
  entry.flags |= DeclaredName::kFirstRead;
  entry.first_read = range;
}

void DeclarationTables::add_comprehension_target(NameId name) {
  entry_for(name).flags |= DeclaredName::kComprehensionTarget;
}

void DeclarationTables::merge_declarations() {
  for (uint32_t position : declared_) {
    DeclaredName &entry = entries_[position];
    if (!entry.has(DeclaredName::kBound)) {
      entry.flags |= DeclaredName::kBound;
      ++bound_count_;
    }
  }
}

std::vector<const DeclaredName *> names_in_byte_order(const DeclarationTables &tables,
                                                      uint8_t flags, const NameTable &names) {
  std::vector<const DeclaredName *> selected;
  names_in_byte_order(tables, flags, names, selected);
  return selected;
}

void names_in_byte_order(const DeclarationTables &tables, uint8_t flags, const NameTable &names,
                         std::vector<const DeclaredName *> &selected) {
  selected.clear();
  for (const DeclaredName &entry : tables.entries())
    if ((entry.flags & flags) == flags)
      selected.push_back(&entry);
  // std::string_view compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(selected.begin(), selected.end(), [&](const DeclaredName *a, const DeclaredName *b) {
    return names.text(a->name) < names.text(b->name);
  });
}

} // namespace tarvex
