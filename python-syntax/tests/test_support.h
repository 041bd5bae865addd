// Small helpers shared by the parser tests.
#pragma once

#include "ast_dump.h"
#include "python_syntax/parser.h"

#include <string>
#include <string_view>

namespace pysyntax::testing {

// The ast.dump text of `source`, or "ERROR <start> <message>" for its first syntax error.
inline std::string dump(std::string_view source) {
  auto m = parse_module(source, 3, 15);
  if (!m->syntax_errors.empty())
    return "ERROR " + std::to_string(m->syntax_errors[0].range.start) + " " +
           m->syntax_errors[0].message;
  return tools::dump_module(*m);
}

// The text a range covers.
inline std::string_view text_of(std::string_view source, SourceRange r) {
  return source.substr(r.start, r.end - r.start);
}

} // namespace pysyntax::testing
