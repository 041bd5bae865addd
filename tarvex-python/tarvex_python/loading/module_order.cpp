// The processor count that sizes the loading workers.
#include "tarvex_python/loading/module_order.h"

#include <sched.h>

namespace tarvex {

unsigned usable_processor_count() {
  // The affinity mask, not the machine's core count: a process pinned to one processor gains
  // nothing from workers and should take the one-thread road.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0)
      return static_cast<unsigned>(count);
  }
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

unsigned analysis_worker_count() {
  unsigned processors = usable_processor_count();
  return processors > 1 ? processors - 1 : 0;
}

} // namespace tarvex
