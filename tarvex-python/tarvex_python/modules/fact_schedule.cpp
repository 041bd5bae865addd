// The bookkeeping of which module facts run again: see fact_schedule.h.
#include "tarvex_python/modules/fact_schedule.h"

namespace tarvex {

void FactSchedule::assign(const std::array<size_t, 8> &pass_sizes) {
  for (size_t pass = 0; pass < 8; ++pass)
    pass_slots_[pass + 1] = pass_slots_[pass] + uint32_t(pass_sizes[pass]);
  dirty_.assign(pass_slots_[8], 1);
  inert_.assign(pass_slots_[8], 0);
  // About one watch per fact: reserved so that the list is never copied as it grows.
  watches_.reserve(pass_slots_[8]);
}

// The readers are dirty until they run again, and running records what they read then, so
// the list starts over.
void FactSchedule::notify(WatchList &list) {
  for (uint32_t at = list.head; at != kNone; at = watches_[at].next)
    dirty_[watches_[at].slot] = 1;
  list = WatchList{};
}

} // namespace tarvex
