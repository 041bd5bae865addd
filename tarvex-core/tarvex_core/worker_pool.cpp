// The shared pool's threads: started when a loop first asks for them, waiting for the next job
// between loops.
#include "tarvex_core/worker_pool.h"

#include <sched.h>

#include <algorithm>

namespace tarvex {
namespace {

// Far more than any loop asks for; a caller's count, not the pool, is what sizes a loop.
constexpr unsigned kMostThreads = 256;

thread_local bool inside_pool_job = false;

std::atomic<unsigned> processor_cap{~0u};

unsigned processors_in_affinity() {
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

} // namespace

unsigned usable_processor_count() {
  return std::min(processors_in_affinity(), processor_cap.load(std::memory_order_relaxed));
}

void cap_usable_processors(unsigned most) {
  processor_cap.store(std::max(most, 1u), std::memory_order_relaxed);
}

unsigned analysis_worker_count() {
  unsigned processors = usable_processor_count();
  return processors > 1 ? processors - 1 : 0;
}

std::vector<size_t> claim_order_by_cost(std::span<const uint64_t> costs, unsigned workers,
                                        size_t window) {
  const size_t count = costs.size();
  std::vector<size_t> order(count);
  for (size_t index = 0; index < count; ++index)
    order[index] = index;
  long double total = 0;
  for (uint64_t cost : costs)
    total += static_cast<long double>(cost);
  if (window < 2 || total <= 0)
    return order;
  // The place each index is taken at, lowered by its lead; the index breaks ties, so indexes of
  // equal lead keep their order.
  const long double lead_per_cost = static_cast<long double>(workers) * count / total;
  const long double most_lead = static_cast<long double>(window - 1);
  std::vector<std::pair<int64_t, size_t>> places(count);
  for (size_t index = 0; index < count; ++index) {
    long double lead = std::min(most_lead, lead_per_cost * static_cast<long double>(costs[index]));
    places[index] = {static_cast<int64_t>(index) - static_cast<int64_t>(lead), index};
  }
  std::sort(places.begin(), places.end());
  for (size_t position = 0; position < count; ++position)
    order[position] = places[position].second;
  return order;
}

WorkerPool &WorkerPool::shared() {
  // Never destroyed: the threads wait for work until the process ends, and the end of a run
  // does not wait for them to be joined and their thread caches freed.
  static WorkerPool *pool = new WorkerPool;
  return *pool;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread &thread : threads_)
    thread.join();
}

bool WorkerPool::inside_job() { return inside_pool_job; }

unsigned WorkerPool::thread_count() {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(threads_.size());
}

void WorkerPool::grow_to(unsigned wanted) {
  wanted = std::min(wanted, kMostThreads);
  std::lock_guard lock(mutex_);
  try {
    threads_.reserve(wanted);
    while (threads_.size() < wanted)
      threads_.emplace_back(&WorkerPool::worker_main, this);
  } catch (const std::exception &) {
    // No (further) thread could be started: the loops share out the work among those running,
    // or run on the calling thread alone.
  }
}

WorkerPool::Job WorkerPool::post(unsigned helpers, Work work, void *context) {
  bool idle = false;
  if (helpers == 0 || inside_pool_job || !busy_.compare_exchange_strong(idle, true))
    return Job(nullptr, 0);
  grow_to(helpers);
  {
    std::lock_guard lock(mutex_);
    helpers = std::min(helpers, static_cast<unsigned>(threads_.size()));
    if (helpers > 0) {
      work_ = work;
      context_ = context;
      ++generation_;
      wanted_ = helpers;
      loop_waiting_.store(true, std::memory_order_relaxed);
    }
  }
  if (helpers == 0) {
    busy_.store(false);
    return Job(nullptr, 0);
  }
  wake_.notify_all();
  inside_pool_job = true;
  return Job(this, helpers);
}

WorkerPool::Job::~Job() {
  if (pool_)
    pool_->finish_job();
}

void WorkerPool::finish_job() {
  bool background = false;
  {
    std::unique_lock lock(mutex_);
    wanted_ = 0;
    loop_waiting_.store(false, std::memory_order_relaxed);
    idle_.wait(lock, [&] { return active_ == 0; });
    work_ = nullptr;
    context_ = nullptr;
    background = background_work_ != nullptr;
  }
  inside_pool_job = false;
  busy_.store(false);
  // The threads that waited for the job to end may go back to the background work.
  if (background)
    wake_.notify_all();
}

bool WorkerPool::post_background(unsigned helpers, BackgroundWork work, void *context) {
  if (helpers == 0 || inside_pool_job)
    return false;
  grow_to(helpers);
  {
    std::lock_guard lock(mutex_);
    if (background_work_ != nullptr || threads_.empty())
      return false;
    background_work_ = work;
    background_context_ = context;
    background_helpers_ = std::min(helpers, static_cast<unsigned>(threads_.size()));
    background_exhausted_ = false;
  }
  wake_.notify_all();
  return true;
}

void WorkerPool::end_background() {
  std::unique_lock lock(mutex_);
  background_exhausted_ = true;
  idle_.wait(lock, [&] { return background_active_ == 0; });
  background_work_ = nullptr;
  background_context_ = nullptr;
}

void WorkerPool::run_on_every_thread(Work work, void *context) {
  bool idle = false;
  if (inside_pool_job || !busy_.compare_exchange_strong(idle, true))
    return;
  {
    std::unique_lock lock(mutex_);
    if (!threads_.empty()) {
      work_ = work;
      context_ = context;
      ++generation_;
      wanted_ = static_cast<unsigned>(threads_.size());
      loop_waiting_.store(true, std::memory_order_relaxed);
      wake_.notify_all();
      // Every thread joins a job once at most, so each of them has run it once here.
      idle_.wait(lock, [&] { return wanted_ == 0 && active_ == 0; });
      work_ = nullptr;
      context_ = nullptr;
    }
  }
  busy_.store(false);
}

void WorkerPool::worker_main() noexcept {
  inside_pool_job = true;
  uint64_t joined = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stopping_ || (generation_ != joined && wanted_ > 0) || background_open();
    });
    if (stopping_)
      return;
    if (generation_ == joined || wanted_ == 0) {
      ++background_active_;
      BackgroundWork work = background_work_;
      void *context = background_context_;
      lock.unlock();
      bool exhausted = work(context);
      lock.lock();
      background_exhausted_ = background_exhausted_ || exhausted;
      if (--background_active_ == 0)
        idle_.notify_all();
      continue;
    }
    joined = generation_;
    if (--wanted_ == 0)
      loop_waiting_.store(false, std::memory_order_relaxed);
    ++active_;
    Work work = work_;
    void *context = context_;
    lock.unlock();
    work(context);
    lock.lock();
    if (--active_ == 0)
      idle_.notify_all();
  }
}

} // namespace tarvex
