// Prints a parsed module in the text of CPython 3.11's `ast.dump`, for comparison with CPython.
// The flat `if` is turned back into CPython's nested form; syntax newer than 3.11 is printed in
// the later CPython versions' form (type_params, TryStar, TypeAlias, TemplateStr).
#pragma once

#include "python_syntax/parser.h"

#include <string>

namespace pysyntax::tools {

struct DumpOptions {
  // Append lineno, col_offset, end_lineno, end_col_offset as ast.dump(include_attributes=True).
  // Where our convention differs from CPython's the positions print as -1: the start of a
  // decorated definition, and every node inside an f-string.
  bool attributes = false;
};

std::string dump_module(const ParsedModule &module, const DumpOptions &options = {});
std::string dump_expression(const ParsedModule &module, const Expr *expr,
                            const DumpOptions &options = {});

// Python's repr() of a str value held as UTF-8, and of a bytes value.
std::string python_str_repr(std::string_view utf8);
std::string python_bytes_repr(std::string_view bytes);
// Python's repr() of a number literal's value, from its source text ("0x_FF" -> "255").
std::string python_number_repr(std::string_view text);

} // namespace pysyntax::tools
