// A syntax error or an unsupported construct: the parser's message and the offending range.
#pragma once

#include "python_syntax/source_range.h"

#include <string>

namespace pysyntax {

struct Diagnostic {
  std::string message;
  SourceRange range;
};

} // namespace pysyntax
