/*
 * Appends module records and finds them by id through a side array of positions, which push_back()
 * extends as higher ids arrive.
 */
#include "tarvex_core/semantic/module_record.h"

namespace tarvex {

void ModuleTable::push_back(ModuleRecord record) {
  size_t id = record.id.index();
  if (id >= position_by_id_.size()) {
    position_by_id_.resize(id + 1, kNoRecord);
  }
  if (position_by_id_[id] == kNoRecord) {
    // Taken before the append, so the size is the new record's position: ids 0 then 3 give 0, gap,
    // gap, 1.
    position_by_id_[id] = static_cast<uint32_t>(records_.size());
  }
  records_.push_back(std::move(record));
}

const ModuleRecord *ModuleTable::find(ModuleId id) const {
  if (id.index() >= position_by_id_.size() || position_by_id_[id.index()] == kNoRecord) {
    return nullptr;
  }
  return &records_[position_by_id_[id.index()]];
}

ModuleRecord *ModuleTable::find(ModuleId id) {
  return const_cast<ModuleRecord *>(static_cast<const ModuleTable *>(this)->find(id));
}

} // namespace tarvex
