#include "tarvex_python/inventory/declaration_tables.h"

#include <algorithm>
#include <optional>

#include "tarvex_core/hash.h"
#include "tarvex_core/semantic/name_table.h"

namespace tarvex {
namespace {

// NameIds are small dense integers: mixed, they spread over the whole index.
uint64_t name_hash(NameId name) { return hash_mix(name.value); }

// Most scopes declare a handful of names: up to this many are searched in order, with no
// index at all, which spares every small scope the index's allocation.
constexpr size_t kUnindexedEntries = 8;
// The room a scope's first name reserves: most function scopes hold a few names.
constexpr size_t kFirstEntries = 2;
// The most entries whose room clear() keeps for the next scope; a larger table gives it back,
// so that one large scope does not hold its room while the rest of the module is walked.
constexpr size_t kKeptEntries = 64;
// The first length of a direct index: the names of a module's first few statements.
constexpr size_t kFirstPositions = 256;

} // namespace

const DeclaredName *DeclarationTables::find_indexed(NameId name) const {
  if (index_.size() == 0) {
    for (const DeclaredName &entry : entries_)
      if (entry.name == name)
        return &entry;
    return nullptr;
  }
  std::optional<uint32_t> position =
      index_.find(name_hash(name), [&](uint32_t at) { return entries_[at].name == name; });
  return position ? &entries_[*position] : nullptr;
}

void DeclarationTables::build_index() {
  index_.reserve(entries_.size() + 1);
  for (uint32_t position = 0; position < entries_.size(); ++position)
    index_.insert(name_hash(entries_[position].name), position);
}

DeclaredName &DeclarationTables::entry_for_slowly(NameId name) {
  if (direct_) {
    if (name.value >= positions_.size())
      positions_.resize(std::max<size_t>({name.value + 1, positions_.size() * 2, kFirstPositions}));
    uint32_t &at = positions_[name.value];
    if (at < entries_.size() && entries_[at].name == name)
      return entries_[at];
    if (entries_.empty())
      entries_.reserve(kFirstEntries);
    at = static_cast<uint32_t>(entries_.size());
    DeclaredName &entry = entries_.emplace_back();
    entry.name = name;
    return entry;
  }
  if (index_.size() == 0 && entries_.size() < kUnindexedEntries) {
    if (const DeclaredName *found = find(name))
      return entries_[static_cast<size_t>(found - entries_.data())];
    if (entries_.empty())
      entries_.reserve(kFirstEntries);
    DeclaredName &entry = entries_.emplace_back();
    entry.name = name;
    return entry;
  }
  if (index_.size() == 0)
    build_index();
  uint32_t position =
      index_
          .find_or_insert(
              name_hash(name), [&](uint32_t at) { return entries_[at].name == name; },
              [&] {
                DeclaredName entry;
                entry.name = name;
                entries_.push_back(entry);
                return static_cast<uint32_t>(entries_.size() - 1);
              })
          .first;
  return entries_[position];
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

void DeclarationTables::clear() {
  if (entries_.capacity() > kKeptEntries)
    entries_ = {};
  else
    entries_.clear();
  index_ = FlatIdIndex();
  declared_.clear();
  bound_count_ = 0;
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
  // The first bytes tell most of a scope's names apart: they are compared without the call.
  std::sort(selected.begin(), selected.end(), [&](const DeclaredName *a, const DeclaredName *b) {
    std::string_view left = names.text(a->name), right = names.text(b->name);
    if (!left.empty() && !right.empty() && left[0] != right[0])
      return static_cast<unsigned char>(left[0]) < static_cast<unsigned char>(right[0]);
    return left < right;
  });
}

} // namespace tarvex
