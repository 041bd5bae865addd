// Work a later stage needs that can start early: a few independent tasks run on threads of their
// own while the calling thread goes on with the stages before, so that the cores a serial stage
// leaves idle do them. The threads are not the pool's, so the loops of the stages running
// meanwhile keep every pool thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvex {

class BackgroundTasks {
public:
  // A task is given the pool threads it may use beside the one running it: none on a background
  // thread, whose pool loops would otherwise take the pool from the stages in the foreground.
  // Each must touch only what belongs to it, so that what is read after join() is the same
  // whichever thread ran which task.
  using Task = std::function<void(unsigned workers)>;

  // Starts up to `threads` threads (none for 0, or when the system gives none), which take the
  // tasks in order, each task once: put the longest first.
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
  void run_tasks(unsigned workers) noexcept;
  void wait_for_threads();

  std::vector<Task> tasks_;
  std::atomic<size_t> next_{0};
  std::vector<std::thread> threads_;
  std::mutex failure_mutex_;
  size_t failed_index_;
  std::exception_ptr failure_;
};

} // namespace tarvex
