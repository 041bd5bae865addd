// Which module facts run in the next round of module-level evaluation: a dirty flag per fact,
// the lists of facts that read each input, and the facts found to give nothing in every round.
// A change marks its readers dirty, so after the first round a round costs only what changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvex {

class FactSchedule {
public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // The facts that read one input, threaded through the schedule's watches.
  struct WatchList {
    uint32_t head = kNone;
    uint32_t last_slot = kNone; // skips a repeated read by the fact that is running
  };

  // Facts are numbered across the passes in pass order (a slot each); `pass_sizes` gives the
  // fact count of each pass. Every fact starts dirty.
  void assign(const std::array<size_t, 8> &pass_sizes);
  // With `every`, every fact runs in every round and no read is watched, for comparison.
  void rerun_every_fact(bool every) { rerun_every_fact_ = every; }
  bool reruns_every_fact() const { return rerun_every_fact_; }

  // Starts fact `i` of the pass when it has to run; false when it may be skipped.
  bool start(size_t pass, size_t i);
  // Reads between facts belong to no fact.
  void end_fact() { running_ = kNone; }
  bool in_fact() const { return running_ != kNone; }
  // The running fact reads the input of `list`.
  void watch(WatchList &list);
  // The input of `list` changed: its readers are dirty.
  void notify(WatchList &list);
  void mark_every_fact_dirty() { std::fill(dirty_.begin(), dirty_.end(), 1); }
  // Facts `begin` to `end` of the pass never run on their own.
  void clear(size_t pass, size_t begin, size_t end) {
    std::fill(dirty_.begin() + pass_slots_[pass] + begin, dirty_.begin() + pass_slots_[pass] + end,
              0);
  }
  // The first fact at or after `i` of the pass (0 to 7) whose slot is dirty, or the pass's fact
  // count: later rounds find their few dirty facts without stepping over every clean one.
  size_t next_dirty(size_t pass, size_t i) const;

  // A fact whose expression evaluates to nothing in every round is skipped from then on.
  bool inert(size_t pass, size_t i) const { return inert_[pass_slots_[pass] + i]; }
  void set_inert(size_t pass, size_t i, bool inert) { inert_[pass_slots_[pass] + i] = inert; }
  // Before the first round, what the first round would find from the model alone: fact `i`
  // gives nothing in any round (`inert`), or nothing in this one. Each fact is its own byte,
  // so threads may mark the facts of different modules at once.
  void skip_first_run(size_t pass, size_t i, bool inert) {
    uint32_t slot = pass_slots_[pass] + uint32_t(i);
    dirty_[slot] = 0;
    inert_[slot] = inert;
  }
  // Every fact dirty and none inert, as assigned: what was marked ahead is forgotten.
  void forget_first_run_skips() {
    mark_every_fact_dirty();
    std::fill(inert_.begin(), inert_.end(), 0);
  }

private:
  struct Watch {
    uint32_t slot;
    uint32_t next;
  };

  bool rerun_every_fact_ = false;
  uint32_t running_ = kNone;
  std::vector<uint8_t> dirty_;
  std::vector<uint8_t> inert_;
  std::array<uint32_t, 9> pass_slots_{}; // first slot of each pass, then the slot count
  std::vector<Watch> watches_;
};

// The three calls every fact makes, here where the passes can inline them.

inline bool FactSchedule::start(size_t pass, size_t i) {
  uint32_t slot = pass_slots_[pass] + uint32_t(i);
  if (!rerun_every_fact_ && !dirty_[slot]) {
    running_ = kNone;
    return false;
  }
  dirty_[slot] = 0;
  running_ = slot;
  return true;
}

inline void FactSchedule::watch(WatchList &list) {
  if (running_ == kNone || rerun_every_fact_ || list.last_slot == running_)
    return;
  list.last_slot = running_;
  watches_.push_back({running_, list.head});
  list.head = uint32_t(watches_.size() - 1);
}

inline size_t FactSchedule::next_dirty(size_t pass, size_t i) const {
  size_t count = pass_slots_[pass + 1] - pass_slots_[pass];
  if (rerun_every_fact_ || i >= count)
    return std::min(i, count);
  const uint8_t *slots = dirty_.data() + pass_slots_[pass];
  // In the first round every slot is dirty: no search for the next one.
  if (slots[i])
    return i;
  const void *found = std::memchr(slots + i, 1, count - i);
  return found != nullptr ? size_t(static_cast<const uint8_t *>(found) - slots) : count;
}

} // namespace tarvex
