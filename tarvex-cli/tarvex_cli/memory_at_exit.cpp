// The one list of what the process keeps until it ends.
#include "tarvex_cli/memory_at_exit.h"

#include <mutex>
#include <vector>

namespace tarvex {

void keep_pointer_until_exit(std::shared_ptr<const void> value) {
  static std::mutex mutex;
  // Allocated once and never deleted: no destructor walks the kept values at exit.
  static auto *kept = new std::vector<std::shared_ptr<const void>>;
  std::lock_guard lock(mutex);
  kept->push_back(std::move(value));
}

} // namespace tarvex
