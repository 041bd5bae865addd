// Decorators as references to what they decorate. `@d def f` binds f to d(f): the decorator is
// handed the function or class and may keep it (a route table, a plugin registry, a command
// group), so the definition is used by its decorator even where nothing names it. Decorators
// that only wrap or mark what they are given keep nothing and are not counted.
#pragma once

#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

// Adds to the inbound references of every reportable definition the first reference of its first
// decorator that may keep it, in reference order among the definition's other references. Needs
// the definition statements of the frame (made when missing).
void add_decorator_references(ClassificationFrame &frame);

} // namespace tarvex
