// Sorting a range that is almost in order already: records made in source order but for a few
// put a little late (a comprehension's iterable before its element, an assigned value before
// its target). Insertion costs one comparison per item plus one move per inversion there, where
// a general sort compares each item many times.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace tarvex {

// Sorts [first, last) by `less`. Inserts while the moves stay within about one per item, then
// hands what is left to std::sort, so a range far from order costs no more than std::sort's.
// The order of items equal under `less` is unspecified, as with std::sort.
template <typename RandomIt, typename Less>
void sort_nearly_sorted(RandomIt first, RandomIt last, Less less) {
  size_t count = size_t(last - first);
  if (count < 2)
    return;
  size_t budget = count + 64; // moves left before giving up
  for (RandomIt next = first + 1; next != last; ++next) {
    if (!less(*next, *(next - 1)))
      continue;
    auto item = std::move(*next);
    RandomIt hole = next;
    do {
      *hole = std::move(*(hole - 1));
      --hole;
    } while (hole != first && less(item, *(hole - 1)) && --budget > 0);
    *hole = std::move(item);
    if (budget == 0) {
      std::sort(first, last, less);
      return;
    }
  }
}

} // namespace tarvex
