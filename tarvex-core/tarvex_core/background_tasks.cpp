// The background tasks on the pool: each thread that takes them runs the next task not yet
// taken, until none is left or a loop wants the thread.
#include "tarvex_core/background_tasks.h"

#include <utility>

#include "tarvex_core/worker_pool.h"

namespace tarvex {

BackgroundTasks::BackgroundTasks(std::vector<Task> tasks, unsigned threads)
    : tasks_(std::move(tasks)), failed_index_(tasks_.size()) {
  if (threads > tasks_.size())
    threads = static_cast<unsigned>(tasks_.size());
  posted_ = WorkerPool::shared().post_background(threads, &run_in_background, this);
}

BackgroundTasks::~BackgroundTasks() {
  next_.store(tasks_.size());
  end_background();
}

bool BackgroundTasks::run_in_background(void *self) noexcept {
  auto &tasks = *static_cast<BackgroundTasks *>(self);
  while (!WorkerPool::shared().loop_waiting()) {
    size_t index = tasks.next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= tasks.tasks_.size())
      return true;
    tasks.run(index, 0);
  }
  return false;
}

void BackgroundTasks::run(size_t index, unsigned workers) noexcept {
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

void BackgroundTasks::end_background() {
  if (posted_)
    WorkerPool::shared().end_background();
  posted_ = false;
}

void BackgroundTasks::join(unsigned workers) {
  for (size_t index; (index = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_.size();)
    run(index, workers);
  end_background();
  if (failure_)
    std::rethrow_exception(std::exchange(failure_, nullptr));
}

} // namespace tarvex
