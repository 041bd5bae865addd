// Between the decoded text of one module and everything that analyses it: parse for the target
// version, turn syntax errors and unsupported constructs into diagnostics, and list the
// module's top-level definitions for `debug definitions`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "python_syntax/parser.h"
#include "tarvex_core/python_version.h"
#include "tarvex_core/result.h"
#include "tarvex_core/semantic/definition.h"
#include "tarvex_core/source_range.h"
#include "tarvex_python/intake/diagnostic.h"

namespace tarvex {

// The program's range of a syntax-tree range: the same bytes, in the type the model stores.
inline SourceRange range_of(pysyntax::SourceRange range) { return {range.start, range.end}; }

// What parsing and the inventory get for one module. `source` points into a buffer that
// outlives the parsed module and never moves.
struct ModuleInput {
  std::string_view name;
  std::string_view display_path;
  std::string_view source;
  uint32_t module_id = 0;
  uint32_t file_id = 0;
  PythonVersion target_python = kDefaultTargetPython;
};

// The parsed source of one module: its top-level statements and the range of the whole text.
// The nodes live in the tree's arena; everything else the parser produced is dropped.
class ParsedSource {
public:
  explicit ParsedSource(std::unique_ptr<pysyntax::ParsedModule> tree) : tree_(std::move(tree)) {}

  const pysyntax::StmtList &statements() const { return tree_->body; }
  SourceRange range() const { return range_of(tree_->range); }
  const pysyntax::ParsedModule &tree() const { return *tree_; }
  std::string_view name(pysyntax::NameId id) const { return tree_->name(id); }
  std::string_view name(pysyntax::Identifier id) const { return tree_->name(id); }

private:
  std::unique_ptr<pysyntax::ParsedModule> tree_;
};

// Nesting accepted by the parser plus two: 200 levels pass, deeper source is a syntax error.
inline constexpr uint32_t kParserNestingBudget = 202;

// The largest file that can decode to a text the parser takes: the parser takes up to
// 2^32 - 1 bytes, and decoding drops at most a three-byte byte-order mark. (A Latin-1 file may
// decode to more bytes than it has; the parser still refuses such a text itself.)
inline constexpr uint64_t kLargestParsableFile = uint64_t{UINT32_MAX} + 3;

// The diagnostic the parser gives a text too large for it, for a file refused unread.
Diagnostic source_too_large(std::string_view display_path);

// The parsed module, or a non-empty list of diagnostics (syntax errors first, then unsupported
// constructs, each with the module's display path and a range).
Result<ParsedSource, std::vector<Diagnostic>> parse_source(const ModuleInput &input);

// Whether a top-level `from __future__ import annotations` stands anywhere in the module.
bool has_future_annotations(const ParsedSource &module);

// The range from a definition's keyword ("def", "async def" or "class") to the statement's end,
// or the statement's own range when the keyword is not on the name's line.
SourceRange find_definition_keyword(std::string_view source, SourceRange statement,
                                    SourceRange name, bool is_async, bool is_class);

struct DefinitionSite {
  DefinitionKind kind = DefinitionKind::Function;
  std::string name;
  SourceRange range;
  SourceRange name_range;
  bool is_async = false;
  uint64_t decorator_count = 0;
  uint64_t type_parameter_count = 0;
};

struct ModuleDefinitions {
  std::string name;
  std::string path;
  bool future_annotations = false;
  std::vector<DefinitionSite> definitions;
};

std::optional<DefinitionSite> definition_site(const ModuleInput &input,
                                              const pysyntax::Stmt &statement);
std::vector<DefinitionSite> collect_definition_sites(const ModuleInput &input,
                                                     const pysyntax::StmtList &statements);
Result<ModuleDefinitions, std::vector<Diagnostic>>
parse_module_definitions(const ModuleInput &input);

} // namespace tarvex
