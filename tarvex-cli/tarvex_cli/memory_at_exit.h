// Memory left for the system to take back when the process ends. A report or an analysis of a
// large project is millions of small allocations; freeing them one by one after the output is
// written only delays the end of the run, while the system reclaims the pages at exit at once.
#pragma once

#include <memory>
#include <utility>

namespace tarvex {

// Holds `value` until the process ends and never destroys it. It stays reachable from a global,
// so a leak checker does not count it as lost.
void keep_pointer_until_exit(std::shared_ptr<const void> value);

template <typename T> void keep_until_exit(T value) {
  keep_pointer_until_exit(std::make_shared<const T>(std::move(value)));
}

} // namespace tarvex
