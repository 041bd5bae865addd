// How many syntax errors of one text are kept. A file full of errors (megabytes of NUL bytes or
// stray characters) would otherwise cost a diagnostic per byte; the first ones are what a reader
// can act on, so the tokenizer and the parser each store at most `kLimit` and count the rest.
#pragma once

#include "python_syntax/diagnostic.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace pysyntax {

struct ErrorBudget {
  // Syntax errors shown per text; what lies beyond is summed up in one more error.
  static constexpr uint32_t kLimit = 100;

  uint32_t stored = 0;   // errors admitted so far
  uint32_t left_out = 0; // errors met and not stored
  // Where the earliest error left out starts: an error found at or after it cannot be among
  // the first `kLimit` in the text, so it is counted, not stored.
  uint32_t first_left_out = std::numeric_limits<uint32_t>::max();

  // Whether an error starting at `start` is to be stored; counts it when not.
  [[nodiscard]] bool admit(uint32_t start) {
    if (stored < kLimit && start < first_left_out) {
      ++stored;
      return true;
    }
    ++left_out;
    first_left_out = std::min(first_left_out, start);
    return false;
  }

  // The errors a later stage starts from: nothing stored yet, this stage's count of what it
  // left out carried over.
  [[nodiscard]] ErrorBudget carried_over() const {
    ErrorBudget next;
    next.left_out = left_out;
    next.first_left_out = first_left_out;
    return next;
  }

  // Cuts the sorted errors of a text to `kLimit` and appends one error that says how many more
  // were found, at the first one not shown.
  void close(std::vector<Diagnostic> &errors) const;
};

} // namespace pysyntax
