// Large arrays of a document rendered on several threads: each slice of elements goes into its
// own buffer, and the buffers are handed to the document's writer in array order, so the text is
// the same on any number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_cli/json/json_writer.h"
#include "tarvex_core/worker_pool.h"

namespace tarvex {

// Buffers of slices already handed on, given back for the next slice, so that rendering keeps
// touching the same few pages instead of fresh memory for every slice.
class SliceBuffers {
public:
  std::string take() {
    std::lock_guard lock(mutex_);
    if (free_.empty())
      return {};
    std::string buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  void give(std::string buffer) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffer));
  }

private:
  std::mutex mutex_;
  std::vector<std::string> free_;
};

// Fewer slices than this are rendered here: a short array is written before threads would
// pay for waking, and a small project's report never starts them.
inline constexpr size_t kSlicesWorthThreads = 8;

// Writes `items` (a random-access range) as an array value, `element(w, item)` writing each.
// With `workers` > 0 and enough items the elements are rendered `per_slice` at a time on that
// many threads besides this one, which hands the finished slices on in order; otherwise all is
// done here.
template <typename Items, typename Write>
void write_array_in_slices(JsonWriter &w, const Items &items, unsigned workers, size_t per_slice,
                           Write element) {
  w.begin_array();
  const size_t count = items.size();
  const size_t slices = (count + per_slice - 1) / per_slice;
  if (workers == 0 || slices < kSlicesWorthThreads) {
    for (const auto &item : items)
      element(w, item);
    w.end_array();
    return;
  }
  const size_t depth = w.depth();
  SliceBuffers buffers;
  for_each_in_module_order<std::string>(
      slices, workers,
      [&](size_t slice) {
        JsonWriter part = JsonWriter::array_elements(depth, slice > 0, buffers.take());
        auto first = items.begin() + static_cast<std::ptrdiff_t>(slice * per_slice);
        auto last =
            items.begin() + static_cast<std::ptrdiff_t>(std::min(count, (slice + 1) * per_slice));
        for (auto it = first; it != last; ++it)
          element(part, *it);
        return part.take();
      },
      [&](size_t, std::string text) {
        w.append_elements(text);
        buffers.give(std::move(text));
      });
  w.end_array();
}

} // namespace tarvex
