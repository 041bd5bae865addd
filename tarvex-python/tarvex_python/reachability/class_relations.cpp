// Valuing the bases and the metaclass keyword of every class statement, in slices on the workers,
// the slices' lists joined in definition order.
#include "tarvex_python/reachability/class_relations.h"

#include <algorithm>

#include "tarvex_core/worker_pool.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// The project classes among the value's definitions, ascending, each once.
void append_classes(const ModelIndex &index, const ModuleValue &value,
                    std::vector<DefinitionId> &out) {
  // Sorting and removing repeats begin where this call started appending, so classes from earlier
  // bases keep their place. With 9 already in the list and a value naming classes 5, 3 and 5, the
  // result is 9, 3, 5. A class reached through two different bases therefore stays listed once for
  // each.
  size_t first = out.size();
  for (DefinitionId id : value.definitions)
    if (const Definition *record = index.definition(id);
        record != nullptr && record->kind == DefinitionKind::Class)
      out.push_back(id);
  std::sort(out.begin() + std::ptrdiff_t(first), out.end());
  out.erase(std::unique(out.begin() + std::ptrdiff_t(first), out.end()), out.end());
}

const Keyword *metaclass_keyword(const LoadedModule &module, const ClassDef &statement) {
  // A keyword argument without a name, as in `**options`, is passed over before its id is looked
  // up.
  for (const Keyword &keyword : statement.keywords)
    if (keyword.arg.present() && module.parsed.name(keyword.arg.id) == "metaclass")
      return &keyword;
  return nullptr;
}

// Each slice index owns one element of this type, so the workers fill their results without a
// lock.
struct Slice {
  std::vector<ClassRelations::Entry> entries; // bases relative to the slice's own list
  std::vector<DefinitionId> bases;
};

} // namespace

ClassRelations::ClassRelations(const ModelIndex &index, const ModuleEvaluation &evaluation,
                               const DefinitionStatements &statements, unsigned workers) {
  const auto &definitions = index.model().definitions;
  constexpr size_t kDefinitionsPerSlice = 1024;
  std::vector<Slice> slices(slice_count(definitions.size(), kDefinitionsPerSlice));
  for_each_slice_in_parallel(
      definitions.size(), kDefinitionsPerSlice, workers, [&](size_t s, size_t begin, size_t end) {
        Slice &slice = slices[s];
        // Every definition gets an entry, functions included, because the joined table is indexed
        // by definition id. In a slice beginning at 1024, definition 1030 fills entry 6.
        slice.entries.resize(end - begin);
        std::vector<DefinitionId> metaclasses;
        for (size_t i = begin; i < end; ++i) {
          const Definition &type = definitions[DefinitionId(uint32_t(i))];
          Entry &entry = slice.entries[i - begin];
          // Set before the early exits below, so a definition that is skipped still holds a valid
          // empty range when the slices are joined.
          entry.first = entry.end = uint32_t(slice.bases.size());
          if (type.kind != DefinitionKind::Class)
            continue;
          const Stmt *found = statements.statement(type);
          const ClassDef *statement = found != nullptr ? found->as<ClassDef>() : nullptr;
          if (statement == nullptr)
            continue;
          for (const Expr *base : statement->bases)
            append_classes(index, evaluation.resolve_reference_value(type.module, base),
                           slice.bases);
          entry.end = uint32_t(slice.bases.size());
          const LoadedModule *module = index.loaded_module(type.module);
          const Keyword *keyword =
              module != nullptr ? metaclass_keyword(*module, *statement) : nullptr;
          if (keyword == nullptr)
            continue;
          // The list is reused across the slice and `append_classes` keeps what it finds there, so
          // it has to be emptied first.
          metaclasses.clear();
          append_classes(index, evaluation.resolve_reference_value(type.module, keyword->value),
                         metaclasses);
          // Repeats are already gone, so this counts distinct classes: a value that names the same
          // class twice still counts as one.
          if (metaclasses.size() == 1) {
            entry.kind = MetaclassKind::OneProjectClass;
            entry.metaclass = metaclasses.front();
          } else {
            entry.kind = MetaclassKind::NoSingleClass;
          }
        }
      });
  size_t total = 0;
  for (const Slice &slice : slices)
    total += slice.bases.size();
  entries_.reserve(definitions.size());
  bases_.reserve(total);
  for (const Slice &slice : slices) {
    // Taken before the slice's bases are appended, since its ranges count from zero. If earlier
    // slices hold 5 bases, a range [2, 4) becomes [7, 9). Going through the slices by index keeps
    // the entries in id order whichever worker finished first.
    uint32_t offset = uint32_t(bases_.size());
    for (Entry entry : slice.entries) {
      entry.first += offset;
      entry.end += offset;
      entries_.push_back(entry);
    }
    bases_.insert(bases_.end(), slice.bases.begin(), slice.bases.end());
  }
}

std::span<const DefinitionId> ClassRelations::bases(DefinitionId type) const {
  // A default-constructed table has no entries, so every id gets the empty answer here.
  if (type.index() >= entries_.size())
    return {};
  const Entry &entry = entries_[type.index()];
  return std::span<const DefinitionId>(bases_).subspan(entry.first, entry.end - entry.first);
}

MetaclassKind ClassRelations::metaclass_kind(DefinitionId type) const {
  return type.index() < entries_.size() ? entries_[type.index()].kind : MetaclassKind::NoKeyword;
}

DefinitionId ClassRelations::metaclass(DefinitionId type) const {
  return type.index() < entries_.size() ? entries_[type.index()].metaclass : DefinitionId();
}

} // namespace tarvex
