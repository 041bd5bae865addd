// The background tasks' threads: each takes the next task not yet taken until none is left.
#include "tarvex_core/background_tasks.h"

#include <system_error>
#include <utility>

namespace tarvex {

BackgroundTasks::BackgroundTasks(std::vector<Task> tasks, unsigned threads)
    : tasks_(std::move(tasks)), failed_index_(tasks_.size()) {
  if (threads > tasks_.size())
    threads = static_cast<unsigned>(tasks_.size());
  try {
    threads_.reserve(threads);
    while (threads_.size() < threads)
      threads_.emplace_back([this] { run_tasks(0); });
  } catch (const std::system_error &) {
    // No (further) thread could be started: join() runs what the running ones leave.
  }
}

BackgroundTasks::~BackgroundTasks() {
  next_.store(tasks_.size());
  wait_for_threads();
}

void BackgroundTasks::run_tasks(unsigned workers) noexcept {
  for (size_t index; (index = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_.size();) {
    try {
      tasks_[index](workers);
    } catch (...) {
      std::lock_guard lock(failure_mutex_);
      if (index < failed_index_) {
        failed_index_ = index;
        failure_ = std::current_exception();
      }
    }
  }
}

void BackgroundTasks::wait_for_threads() {
  for (std::thread &thread : threads_)
    if (thread.joinable())
      thread.join();
}

void BackgroundTasks::join(unsigned workers) {
  run_tasks(workers);
  wait_for_threads();
  if (failure_)
    std::rethrow_exception(std::exchange(failure_, nullptr));
}

} // namespace tarvex
