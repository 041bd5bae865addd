// The one owner of what a run keeps and of when it lets go. The stages hand over what they built
// once they are done with it (the loaded project, the evaluation, the reports), and the owner
// decides, once for the run, whether that is freed when the run ends or left to the end of the
// process; it also decides when the heaps give free pages back to the system.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tarvex {

class RunMemory {
public:
  enum class AtEnd {
    // Everything kept is destroyed with the owner: for a caller that runs on after the run.
    Free,
    // Everything kept stays until the process ends and is never destroyed. A command runs one
    // check per process, and a large project is millions of small allocations: freeing them
    // one by one after the output is written only delays the end, while the system reclaims the
    // pages at exit at once. What is left stays reachable, so a leak checker does not count it.
    LeaveToProcessExit,
  };

  explicit RunMemory(AtEnd at_end = AtEnd::Free) : at_end_(at_end) {}
  RunMemory(const RunMemory &) = delete;
  RunMemory &operator=(const RunMemory &) = delete;
  ~RunMemory();

  // Takes `value` and holds it until the run ends.
  template <typename T> void keep(T value) {
    keep_pointer(std::make_shared<const T>(std::move(value)));
  }
  void keep_pointer(std::shared_ptr<const void> value);

  // Called once a project is loaded. When it was loaded on worker threads and one of its
  // modules has `largest_module_bytes` of source or more, the free pages of every heap go back
  // to the system: such a module's loading leaves its scratch, tens of bytes per source byte,
  // free on the heap of the worker that loaded it, where the later stages, which allocate their
  // tables on the calling thread or as blocks of their own, seldom take it up; held on, it would
  // stand under every later peak. Loaded on the calling thread, the scratch is on that thread's
  // heap, where the later stages reuse it without touching a fresh page; and for a project of
  // ordinary modules the little that is free is not worth the walk over the heaps.
  void after_loading(size_t largest_module_bytes, bool loaded_on_workers);

private:
  AtEnd at_end_;
  std::vector<std::shared_ptr<const void>> kept_;
};

} // namespace tarvex
