// Per-module work spread over the machine's cores and taken back in module order. Workers run
// the independent part of each module (read, decode, parse); the calling thread receives every
// result strictly by index, so whatever it builds from them (ids, diagnostics, the model) is the
// same as on one core.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarvex {

// The processors this process may run on (its affinity mask, so `taskset -c 0` gives 1), at
// least 1.
unsigned usable_processor_count();

// How many finished results may wait for the consumer per worker, by default: enough to keep the
// workers busy while one large result is consumed, few enough that results the consumer writes
// out and drops (slices of a 700 MB dump) do not pile up.
inline constexpr size_t kResultsInFlightPerWorker = 2;

// The window of the loading loops, whose results the consumer keeps (trees, definition sites),
// so a wider window costs little memory. The consumer waits for one index at a time, so while
// one worker is still on a large module (a 300 KB test file takes as long as a hundred small
// ones) the others go on only as far as the window reaches: at 2 per worker they sat idle for
// over half of the loading of the standard library, at 8 they are busy.
inline constexpr size_t kModulesInFlightPerWorker = 8;

// Calls `produce(i)` for every i in [0, count) and `consume(i, result)` for every i in
// ascending order, each consume after its produce. With `workers` > 0, produce runs on that many
// worker threads, at most `workers * in_flight_per_worker` indexes ahead of the consumer;
// with 0 (or when no thread can be started) both run here, one index after the other. An
// exception from `produce` on a worker is thrown here when the consumer reaches its index, as it
// would be on one core; on any exception the workers are stopped and joined before it leaves.
//
// This is the one place where the order of the merge is decided: consume sees index i only
// after every index below it.
template <typename Result, typename Produce, typename Consume>
void for_each_in_module_order(size_t count, unsigned workers, Produce produce, Consume consume,
                              size_t in_flight_per_worker = kResultsInFlightPerWorker);

// Calls `work(i)` once for every i in [0, count), on `workers` threads besides this one (none
// when 0), each thread taking the next unclaimed index. Every call must touch only what belongs
// to its index (a slot of a presized vector, say), so that what the caller reads afterwards is
// the same on any number of cores. Returns when every call has returned; the exception of the
// lowest failing index, if any, is thrown here once every thread has stopped.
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

// The threads that join the calling one in the analysis after loading: one fewer than the usable
// processors, so one processor means no thread at all.
unsigned analysis_worker_count();

namespace loading_detail {

template <typename Result> class OrderedSlots {
public:
  // A failure report never allocates on a worker: at most `window` can be pending.
  OrderedSlots(size_t count, size_t window) : slots_(count), window_(window) {
    failures_.reserve(window);
  }

  // The next index a worker may produce, waiting while it is too far ahead of the consumer;
  // nothing once every index is taken or the run stops.
  std::optional<size_t> claim() {
    std::unique_lock lock(mutex_);
    room_.wait(lock,
               [&] { return stopped_ || next_ >= slots_.size() || next_ < taken_ + window_; });
    if (stopped_ || next_ >= slots_.size())
      return std::nullopt;
    return next_++;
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

  // Waits for the result of `index` (the consumer's next) and frees its slot.
  Result take(size_t index) {
    std::unique_lock lock(mutex_);
    auto failure = failures_.end();
    awaited_ = index;
    ready_.wait(lock, [&] {
      if (slots_[index].has_value())
        return true;
      failure = std::find_if(failures_.begin(), failures_.end(),
                             [&](const auto &entry) { return entry.first == index; });
      return failure != failures_.end();
    });
    awaited_ = kNone;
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

private:
  static constexpr size_t kNone = ~size_t(0);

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
  size_t next_ = 0;        // the next index to claim
  size_t taken_ = 0;       // indexes below this were handed to the consumer
  size_t awaited_ = kNone; // the index the consumer sleeps on
  bool stopped_ = false;
  std::vector<std::pair<size_t, std::exception_ptr>> failures_; // rare: kept apart from slots_
};

} // namespace loading_detail

template <typename Result, typename Produce, typename Consume>
void for_each_in_module_order(size_t count, unsigned workers, Produce produce, Consume consume,
                              size_t in_flight_per_worker) {
  if (workers > count)
    workers = static_cast<unsigned>(count);
  loading_detail::OrderedSlots<Result> slots(count, size_t(workers) * in_flight_per_worker);
  std::vector<std::jthread> threads;
  // Stops and joins the workers on every way out, an exception from consume included.
  struct StopOnExit {
    loading_detail::OrderedSlots<Result> &slots;
    std::vector<std::jthread> &threads;
    ~StopOnExit() {
      slots.stop();
      threads.clear();
    }
  } stop_on_exit{slots, threads};

  auto work = [&] {
    while (std::optional<size_t> index = slots.claim()) {
      try {
        slots.deliver(*index, produce(*index));
      } catch (...) {
        slots.fail(*index, std::current_exception());
      }
    }
  };
  try {
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
      threads.emplace_back(work);
  } catch (const std::exception &) {
    // No (further) thread could be started: the ones running carry on, or this thread does
    // the work alone.
  }
  if (threads.empty()) {
    for (size_t index = 0; index < count; ++index)
      consume(index, produce(index));
    return;
  }
  for (size_t index = 0; index < count; ++index)
    consume(index, slots.take(index));
}

template <typename Work> void for_each_index_in_parallel(size_t count, unsigned workers, Work work) {
  if (workers >= count)
    workers = count > 0 ? static_cast<unsigned>(count - 1) : 0;
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  size_t failed_index = count;
  std::exception_ptr failure;
  auto run = [&] {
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
  {
    std::vector<std::jthread> threads;
    try {
      threads.reserve(workers);
      for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back(run);
    } catch (const std::exception &) {
      // Fewer threads than asked for: the ones running and this one share the work.
    }
    run();
  }
  if (failure)
    std::rethrow_exception(failure);
}

} // namespace tarvex
