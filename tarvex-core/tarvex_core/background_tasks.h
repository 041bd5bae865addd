// Work a later stage needs that can start early: a few independent tasks that the pool's threads
// take while no loop uses them, so that the cores a serial stage leaves idle do them. A loop
// posted meanwhile keeps its helpers: a thread leaves the tasks for it after the task it is on.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace tarvex {

class BackgroundTasks {
public:
  // A task is given the pool threads it may use beside the one running it: none on a pool
  // thread, where a loop runs on that thread alone anyway. Each must touch only what belongs to
  // it, so that what is read after join() is the same whichever thread ran which task.
  using Task = std::function<void(unsigned workers)>;

  // Offers the tasks to up to `threads` pool threads at once (none for 0, or when the pool is
  // taken by other background tasks or has no thread), which take them in order, each task
  // once: put the longest first.
  BackgroundTasks(std::vector<Task> tasks, unsigned threads);
  BackgroundTasks(const BackgroundTasks &) = delete;
  BackgroundTasks &operator=(const BackgroundTasks &) = delete;
  // Starts no further task and waits for those running; what they throw is dropped.
  ~BackgroundTasks();

  // Runs here, with `workers` pool threads, every task no thread has taken yet, then waits for
  // the threads to finish theirs. Throws the exception of the lowest failing task once every
  // thread has stopped. Called once.
  void join(unsigned workers);

private:
  // A pool thread's share: tasks until none is left (true) or a loop wants the thread (false).
  static bool run_in_background(void *self) noexcept;
  void run(size_t index, unsigned workers) noexcept;
  void end_background();

  std::vector<Task> tasks_;
  std::atomic<size_t> next_{0};
  bool posted_ = false;
  std::mutex failure_mutex_;
  size_t failed_index_;
  std::exception_ptr failure_;
};

} // namespace tarvex
