// What a run keeps, freed with its owner or left to the end of the process, and the release of
// free heap pages after loading.
#include "tarvex_core/run_memory.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarvex {
namespace {

// Below this, a module's scratch is a few tens of megabytes at most.
constexpr size_t kLargeModuleBytes = size_t{2} << 20;

// Allocated once and never deleted: no destructor walks the values left here at exit.
void leave_to_process_exit(std::vector<std::shared_ptr<const void>> values) {
  static std::mutex mutex;
  static auto *left = new std::vector<std::shared_ptr<const void>>;
  std::lock_guard lock(mutex);
  left->reserve(left->size() + values.size());
  for (std::shared_ptr<const void> &value : values)
    left->push_back(std::move(value));
}

} // namespace

RunMemory::~RunMemory() {
  if (at_end_ == AtEnd::LeaveToProcessExit && !kept_.empty()) {
    try {
      leave_to_process_exit(std::move(kept_));
    } catch (...) {
      // Without room for the list, the values are freed after all: slower, never wrong.
    }
  }
}

void RunMemory::keep_pointer(std::shared_ptr<const void> value) {
  kept_.push_back(std::move(value));
}

void RunMemory::after_loading(size_t largest_module_bytes, bool loaded_on_workers) {
#ifdef __GLIBC__
  if (loaded_on_workers && largest_module_bytes >= kLargeModuleBytes)
    malloc_trim(0);
#else
  (void)largest_module_bytes;
  (void)loaded_on_workers;
#endif
}

} // namespace tarvex
