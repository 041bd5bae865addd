// Unused local bindings (TRVX006): which bindings of functions, lambdas and comprehensions no
// read that may execute sees.
#pragma once

#include <vector>

#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

// The bindings the local-binding rule reports, in binding order: considered kinds in function,
// lambda and comprehension scopes, unread, not "_", not in an unreachable range, not redirected
// to an enclosing scope by `global` or `nonlocal`, not needed by a nested `nonlocal`, with a
// readable name in a loaded module. The bindings the last two checks keep are recorded as
// skipped.
[[nodiscard]] std::vector<BindingId> select_unused_local_bindings(ClassificationFrame &frame);

} // namespace tarvex
