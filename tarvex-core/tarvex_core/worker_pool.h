// The threads every parallel loop of a run shares, and the loops themselves. The threads are
// started once, when the first loop asks for them, and wait between loops, so a run pays for
// starting them once rather than once per loop; a loop with no worker to spare (one core, a
// small project, a loop inside another loop) runs on the calling thread alone. What a loop
// gives back never depends on how many threads ran it: each index writes only what belongs to
// it, and results in order are taken strictly by index.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace tarvex {

// The processors this process may run on (its affinity mask, so `taskset -c 0` gives 1), at
// least 1, and at most the cap set below.
unsigned usable_processor_count();

// Caps usable_processor_count() at `most` (taken as 1 when 0) from here on: for a process whose
// limit on its address space leaves room for the reserves of only so many threads. Set before
// the first loop, as the pool's threads, once started, stay.
void cap_usable_processors(unsigned most);

// The threads that join the calling one in a loop: one fewer than the usable processors, so one
// processor means no thread at all.
unsigned analysis_worker_count();

// The process's threads for parallel loops. A loop posts one job; up to the number of helpers it
// asks for take part, each at most once, beside the thread that posted it, and the loop returns
// only once every helper has left the job. One job runs at a time: a loop that finds the pool
// busy (a loop inside a loop's work, or one posted from another thread meanwhile) runs inline.
class WorkerPool {
public:
  // A job's work on a helper; it must not throw (the loops catch and carry failures back).
  using Work = void (*)(void *context) noexcept;

  // The one pool of the process.
  static WorkerPool &shared();

  WorkerPool() = default;
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;
  // Stops and joins the threads.
  ~WorkerPool();

  // A job in progress, from post() to the end of its scope. Holds the pool for its loop; while
  // it is held, a loop on the same or another thread runs inline.
  class Job {
  public:
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    // No helper joins from here on; returns once every helper that joined has left the work.
    ~Job();
    // How many helpers were asked for: 0 when the pool was busy or had no thread to give, and
    // the loop should run inline.
    unsigned helpers() const { return helpers_; }

  private:
    friend class WorkerPool;
    Job(WorkerPool *pool, unsigned helpers) : pool_(pool), helpers_(helpers) {}
    WorkerPool *pool_;
    unsigned helpers_;
  };

  // Offers `work(context)` to up to `helpers` threads, starting threads the pool lacks (as many
  // as the system gives). The calling thread does its own share and then lets the Job go.
  [[nodiscard]] Job post(unsigned helpers, Work work, void *context);

  // Runs `work(context)` once on each of the pool's threads, none left out: for what every
  // thread keeps of its own (caches a stage no longer needs). Does nothing while the pool is
  // busy.
  void run_on_every_thread(Work work, void *context);

  // Work for the threads no loop is using: a pool thread takes it only while no loop waits for
  // a helper, at most `helpers` at once. `work` runs items until none is left to start, then
  // returns true, or returns false between two items once loop_waiting() holds, and its thread
  // goes to the loop and takes the work again afterwards. Refused (false: no thread will take
  // it) inside a job, while another background work is posted, or with no thread to give.
  using BackgroundWork = bool (*)(void *context) noexcept;
  [[nodiscard]] bool post_background(unsigned helpers, BackgroundWork work, void *context);
  // No thread takes the background work from here on; returns once every thread inside it has
  // left.
  void end_background();
  // A loop waits for a helper that is not free: background work lets its thread go.
  bool loop_waiting() const { return loop_waiting_.load(std::memory_order_relaxed); }

  // Threads started so far.
  unsigned thread_count();

  // True on a pool thread, and on the posting thread while its job runs.
  static bool inside_job();

private:
  void worker_main() noexcept;
  void finish_job();
  // A thread may take the background work now (the mutex held).
  bool background_open() const {
    return background_work_ != nullptr && !background_exhausted_ && wanted_ == 0 &&
           background_active_ < background_helpers_;
  }
  // Starts threads until there are `wanted` (or the system gives no more).
  void grow_to(unsigned wanted);

  std::mutex mutex_;
  std::condition_variable wake_; // a job was posted, or the pool stops
  std::condition_variable idle_; // the last helper left a job
  std::vector<std::thread> threads_;
  std::atomic<bool> busy_{false}; // a job is posted and not yet let go
  Work work_ = nullptr;
  void *context_ = nullptr;
  uint64_t generation_ = 0; // which job a helper last joined
  unsigned wanted_ = 0;     // helpers that may still join the current job
  unsigned active_ = 0;     // helpers inside the current job
  bool stopping_ = false;
  std::atomic<bool> loop_waiting_{false}; // wanted_ > 0, read without the mutex
  BackgroundWork background_work_ = nullptr;
  void *background_context_ = nullptr;
  unsigned background_helpers_ = 0; // threads that may be inside the background work at once
  unsigned background_active_ = 0;  // threads inside it
  bool background_exhausted_ = false; // it had nothing left to start
};

// How many finished results may wait for the consumer per worker, by default: enough to keep the
// workers busy while one large result is consumed, few enough that results the consumer writes
// out and drops (slices of a 700 MB dump) do not pile up.
inline constexpr size_t kResultsInFlightPerWorker = 2;

// The window of the loading loops, whose results the consumer keeps (trees, definition sites),
// so a wider window costs little memory. The consumer waits for one index at a time, so while
// one worker is still on a large module (a 300 KB test file takes as long as a hundred small
// ones) the others go on only as far as the window reaches: at 2 per worker they sat idle for
// over half of the loading of the standard library, at 8 for a fifth of it. With the large
// modules taken early (see expected costs below) the window is reached only when one is late
// all the same, and room for 16 lets the others work on meanwhile.
inline constexpr size_t kModulesInFlightPerWorker = 16;

// Calls `produce(i)` for every i in [0, count) and `consume(i, result)` for every i in
// ascending order, each consume after its produce. With `workers` > 0, produce runs on that many
// pool threads, at most `workers * in_flight_per_worker` indexes ahead of the consumer, while
// this thread consumes; with 0 (or when the pool has no thread to give) both run here, one index
// after the other. An exception from `produce` on a worker is thrown here when the consumer
// reaches its index, as it would be on one core; on any exception the workers are stopped and
// have left the loop before it leaves.
//
// `expected_costs`, when given (one per index, in any unit), changes only the order in which
// the workers take the indexes, as claim_order_by_cost gives it: an index that takes long is
// started early enough to be done when the consumer reaches it, instead of holding the consumer
// and, through the window, every worker. With them the consumer, while the result it waits for
// is not there, also produces the next index to take when that one costs no more than the mean:
// otherwise its processor would stand idle beside the workers for most of the loop, and an
// index that small keeps it from its next result only briefly.
//
// This is the one place where the order of the merge is decided: consume sees index i only
// after every index below it.
template <typename Result, typename Produce, typename Consume>
void for_each_in_module_order(size_t count, unsigned workers, Produce produce, Consume consume,
                              size_t in_flight_per_worker = kResultsInFlightPerWorker,
                              std::span<const uint64_t> expected_costs = {});

// The order in which `workers` threads take indexes of the given expected costs within a
// window of `window` indexes: each index moves ahead by as many places as the consumer passes
// while it runs (`workers` times its cost over the mean cost), so one of mean cost keeps its
// place among its neighbours, and by at most window - 1 places. So the consumer's next index
// is always taken before every index beyond the window, and a worker never waits for room that
// only an index nobody has taken could make.
std::vector<size_t> claim_order_by_cost(std::span<const uint64_t> costs, unsigned workers,
                                        size_t window);

// Calls `work(i)` once for every i in [0, count), on up to `workers` pool threads besides this
// one (none when 0), each thread taking the next unclaimed index. Every call must touch only
// what belongs to its index (a slot of a presized vector, say), so that what the caller reads
// afterwards is the same on any number of cores. Returns when every call has returned; the
// exception of the lowest failing index, if any, is thrown here once every thread has stopped.
template <typename Work> void for_each_index_in_parallel(size_t count, unsigned workers, Work work);

// How many slices of `per_slice` consecutive indexes cover [0, count).
constexpr size_t slice_count(size_t count, size_t per_slice) {
  return (count + per_slice - 1) / per_slice;
}

// Calls `work(slice, begin, end)` once for every slice of `per_slice` consecutive indexes of
// [0, count), the last one shorter, spread over the threads as by for_each_index_in_parallel.
template <typename Work>
void for_each_slice_in_parallel(size_t count, size_t per_slice, unsigned workers, Work work) {
  for_each_index_in_parallel(slice_count(count, per_slice), workers, [&](size_t slice) {
    size_t begin = slice * per_slice;
    work(slice, begin, std::min(count, begin + per_slice));
  });
}

// Calls `collect(begin, end, items)` for every slice of [0, count) as by
// for_each_slice_in_parallel, each slice appending to a vector of its own, and returns the
// slices' items one after the other in slice order: the items one pass over the whole range
// would have appended, in its order, on any number of cores.
template <typename Item, typename Collect>
std::vector<Item> collect_in_slices(size_t count, size_t per_slice, unsigned workers,
                                    Collect collect) {
  std::vector<std::vector<Item>> slices(slice_count(count, per_slice));
  for_each_slice_in_parallel(
      count, per_slice, workers,
      [&](size_t slice, size_t begin, size_t end) { collect(begin, end, slices[slice]); });
  size_t total = 0;
  for (const std::vector<Item> &slice : slices)
    total += slice.size();
  std::vector<Item> items;
  items.reserve(total);
  for (std::vector<Item> &slice : slices)
    std::move(slice.begin(), slice.end(), std::back_inserter(items));
  return items;
}

namespace pool_detail {

// Adapts a callable to WorkerPool::Work.
template <typename Callable> void call(void *context) noexcept {
  (*static_cast<Callable *>(context))();
}

template <typename Result> class OrderedSlots {
public:
  // A failure report never allocates on a worker: at most `window` can be pending. The indexes
  // are taken in `order` (from claim_order_by_cost), or ascending when it is empty. `costs`,
  // when given, are the expected costs the order came from; see take().
  OrderedSlots(size_t count, size_t window, std::vector<size_t> order = {},
               std::span<const uint64_t> costs = {})
      : slots_(count), window_(window), order_(std::move(order)), costs_(costs) {
    failures_.reserve(window);
    if (!costs_.empty()) {
      long double total = 0;
      for (uint64_t cost : costs_)
        total += static_cast<long double>(cost);
      helping_cost_ = static_cast<uint64_t>(total / static_cast<long double>(costs_.size()));
    }
  }

  // The next index a worker may produce, waiting while it is too far ahead of the consumer;
  // nothing once every index is taken or the run stops.
  std::optional<size_t> claim() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      return stopped_ || next_ >= slots_.size() || index_at(next_) < taken_ + window_;
    });
    if (stopped_ || next_ >= slots_.size())
      return std::nullopt;
    return index_at(next_++);
  }

  void deliver(size_t index, Result result) {
    std::unique_lock lock(mutex_);
    slots_[index].emplace(std::move(result));
    wake_consumer_for(index, lock);
  }

  void fail(size_t index, std::exception_ptr error) {
    std::unique_lock lock(mutex_);
    failures_.emplace_back(index, std::move(error));
    wake_consumer_for(index, lock);
  }

  // Waits for the result of `index` (the consumer's next) and frees its slot. With costs, the
  // wait is spent on `produce` of the next index to take while that one is of at most the mean
  // cost (and within the window), as a worker would.
  template <typename Produce> Result take(size_t index, Produce &produce) {
    std::unique_lock lock(mutex_);
    auto failure = failures_.end();
    auto arrived = [&] {
      if (slots_[index].has_value())
        return true;
      failure = std::find_if(failures_.begin(), failures_.end(),
                             [&](const auto &entry) { return entry.first == index; });
      return failure != failures_.end();
    };
    while (!arrived()) {
      if (std::optional<size_t> small = claim_small()) {
        lock.unlock();
        produce_into(*small, produce);
        lock.lock();
        continue;
      }
      awaited_ = index;
      ready_.wait(lock);
      awaited_ = kNone;
    }
    if (!slots_[index].has_value())
      std::rethrow_exception(failure->second);
    Result result = std::move(*slots_[index]);
    slots_[index].reset();
    taken_ = index + 1;
    lock.unlock();
    // One more index is free to claim: one waiting worker is enough.
    room_.notify_one();
    return result;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    room_.notify_all();
  }

  // Produces `index` into its slot, or its failure.
  template <typename Produce> void produce_into(size_t index, Produce &produce) {
    try {
      deliver(index, produce(index));
    } catch (...) {
      fail(index, std::current_exception());
    }
  }

private:
  static constexpr size_t kNone = ~size_t(0);

  size_t index_at(size_t position) const { return order_.empty() ? position : order_[position]; }

  // The next index to take, claimed for the consumer when it is of at most the mean cost and
  // within the window (the mutex held).
  std::optional<size_t> claim_small() {
    if (costs_.empty() || stopped_ || next_ >= slots_.size())
      return std::nullopt;
    size_t index = index_at(next_);
    if (index >= taken_ + window_ || costs_[index] > helping_cost_)
      return std::nullopt;
    ++next_;
    return index;
  }

  // Only the result the consumer waits for is worth a wake-up; the others it finds on its way.
  void wake_consumer_for(size_t index, std::unique_lock<std::mutex> &lock) {
    bool awaited = index == awaited_;
    lock.unlock();
    if (awaited)
      ready_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable room_;  // a worker may claim another index
  std::condition_variable ready_; // a result was delivered
  std::vector<std::optional<Result>> slots_;
  size_t window_;
  std::vector<size_t> order_; // the indexes in the order they are taken; empty: ascending
  std::span<const uint64_t> costs_; // the expected costs; empty: the consumer only waits
  uint64_t helping_cost_ = 0;        // the mean of costs_: the most the consumer takes on
  size_t next_ = 0;           // the position in that order of the next index to claim
  size_t taken_ = 0;          // indexes below this were handed to the consumer
  size_t awaited_ = kNone;    // the index the consumer sleeps on
  bool stopped_ = false;
  std::vector<std::pair<size_t, std::exception_ptr>> failures_; // rare: kept apart from slots_
};

} // namespace pool_detail

template <typename Result, typename Produce, typename Consume>
void for_each_in_module_order(size_t count, unsigned workers, Produce produce, Consume consume,
                              size_t in_flight_per_worker,
                              std::span<const uint64_t> expected_costs) {
  if (workers > count)
    workers = static_cast<unsigned>(count);
  auto run_here = [&] {
    for (size_t index = 0; index < count; ++index)
      consume(index, produce(index));
  };
  if (workers == 0 || WorkerPool::inside_job()) {
    run_here();
    return;
  }
  const size_t window = size_t(workers) * in_flight_per_worker;
  const bool costed = expected_costs.size() == count;
  pool_detail::OrderedSlots<Result> slots(
      count, window,
      costed ? claim_order_by_cost(expected_costs, workers, window) : std::vector<size_t>(),
      costed ? expected_costs : std::span<const uint64_t>());
  auto work = [&]() noexcept {
    while (std::optional<size_t> index = slots.claim())
      slots.produce_into(*index, produce);
  };
  WorkerPool::Job job =
      WorkerPool::shared().post(workers, &pool_detail::call<decltype(work)>, &work);
  if (job.helpers() == 0) {
    run_here();
    return;
  }
  // Stops the workers on every way out, an exception from consume included; the job, let go
  // after this, waits for them to leave.
  struct StopOnExit {
    pool_detail::OrderedSlots<Result> &slots;
    ~StopOnExit() { slots.stop(); }
  } stop_on_exit{slots};
  for (size_t index = 0; index < count; ++index)
    consume(index, slots.take(index, produce));
}

template <typename Work>
void for_each_index_in_parallel(size_t count, unsigned workers, Work work) {
  if (workers >= count)
    workers = count > 0 ? static_cast<unsigned>(count - 1) : 0;
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  size_t failed_index = count;
  std::exception_ptr failure;
  auto run = [&]() noexcept {
    for (size_t index; (index = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        work(index);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (index < failed_index) {
          failed_index = index;
          failure = std::current_exception();
        }
      }
    }
  };
  if (workers == 0 || WorkerPool::inside_job()) {
    run();
  } else {
    WorkerPool::Job job =
        WorkerPool::shared().post(workers, &pool_detail::call<decltype(run)>, &run);
    run();
  }
  if (failure)
    std::rethrow_exception(failure);
}

} // namespace tarvex
