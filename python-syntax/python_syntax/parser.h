// The entries of the Python parser: a whole module for a target version, and the text of a
// string annotation. Neither throws; problems come back as (message, range) lists.
#pragma once

#include "python_syntax/arena.h"
#include "python_syntax/ast.h"
#include "python_syntax/diagnostic.h"
#include "python_syntax/names.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pysyntax {

struct ParseOptions {
  uint8_t target_major = 3;
  uint8_t target_minor = 14;
  // Levels of nesting accepted plus two: brackets, indented blocks and the recursive expression
  // forms (unary operators, `await`, `not`, `**`, lambda bodies, conditional expressions,
  // f-string replacement fields) each count one level.
  uint32_t nesting_budget = 202;
};

// A parsed module. It points into the source text, which must outlive it and not move; the
// nodes live in `arena`. Not copyable; handed out behind a unique_ptr so it never moves either.
struct ParsedModule {
  std::string_view source;
  Arena arena;
  NameTable names;
  StmtList body;
  SourceRange range; // the whole text
  std::vector<Diagnostic> syntax_errors;
  std::vector<Diagnostic> unsupported; // constructs the target version lacks

  std::string_view name(NameId id) const { return names.text(id); }
  std::string_view name(Identifier id) const { return names.text(id.id); }
  std::string_view text(SourceRange r) const { return source.substr(r.start, r.end - r.start); }
};

// Offsets are 32-bit: a text of 4 GiB or more gets the one syntax error "Source is too large"
// and no parse. Returns that error for such a size, nothing otherwise.
std::optional<Diagnostic> check_source_size(size_t size);

// Makes the parser's per-thread scratch exist on the calling thread. The first use of a
// per-thread pool registers its release at thread exit, which the C library cannot do without
// memory and then aborts the process; called before a module's work begins, it comes while the
// module holds nothing yet.
void prepare_parser_thread();
// Frees the parser's per-thread scratch on the calling thread, and the pages of its tree chunk
// that no tree holds, for a thread that parses no more for a while; the next parse there
// allocates them again.
void release_parser_thread();

std::unique_ptr<ParsedModule> parse_module(std::string_view text, const ParseOptions &options);
std::unique_ptr<ParsedModule> parse_module(std::string_view text, int target_major,
                                           int target_minor);

// The expression of a string annotation, in a tree of its own (its `body` is empty).
struct StringAnnotation {
  std::unique_ptr<ParsedModule> tree;
  const Expr *expression = nullptr; // null when `error` is set
  std::optional<Diagnostic> error;  // the first problem, its range inside the file
};

// Parses the source text between the part's quotes (not its decoded value) as one expression
// whose ranges are offsets in `text`; a triple-quoted part is parsed as if parenthesised.
StringAnnotation parse_string_annotation(std::string_view text, const StringPart &part);

} // namespace pysyntax
