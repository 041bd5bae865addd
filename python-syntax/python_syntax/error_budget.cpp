// The cut of a text's syntax errors to the first `ErrorBudget::kLimit`, with their summary.
#include "python_syntax/error_budget.h"

#include <string>

namespace pysyntax {

void ErrorBudget::close(std::vector<Diagnostic> &errors) const {
  uint64_t more = left_out;
  SourceRange at{first_left_out, first_left_out};
  if (errors.size() > kLimit) {
    more += errors.size() - kLimit;
    if (errors[kLimit].range.start <= first_left_out)
      at = errors[kLimit].range;
    errors.resize(kLimit);
  }
  if (more == 0)
    return;
  std::string message = std::to_string(more);
  message += more == 1 ? " more syntax error not shown" : " more syntax errors not shown";
  errors.push_back({std::move(message), at});
}

} // namespace pysyntax
