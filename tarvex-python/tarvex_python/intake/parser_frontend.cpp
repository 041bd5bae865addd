/*
 * Turns the text of one module into either a parsed tree or a non-empty list of diagnostics, and
 * reads facts about top-level code from that tree. A tree with even one syntax error or
 * unsupported construct is withheld, so the inventory below works on fully accepted source.
 * Control runs from the parse to the future-import test and then to one site per top-level
 * function or class. Names and keyword positions are cut from the source text by byte range, so
 * the input must be the very text that was parsed. The finished inventory holds copies and
 * outlives both the tree and the text.
 */
#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex {
namespace {

Diagnostic file_diagnostic(const char *code, const pysyntax::Diagnostic &problem,
                           std::string_view display_path) {
  Diagnostic diagnostic = new_error_diagnostic(code, problem.message);
  diagnostic.path = std::string(display_path);
  diagnostic.range = range_of(problem.range);
  return diagnostic;
}

// The name as written in the source, before normalisation.
std::string_view text_of(std::string_view source, SourceRange range) {
  // The range must come from parsing this same source: a start past its end makes substr throw,
  // and an end before the start would wrap around to a huge length.
  return source.substr(range.start, range.end - range.start);
}

} // namespace

Diagnostic source_too_large(std::string_view display_path) {
  // Asking the parser's own size check about the largest possible size yields its wording without
  // needing any text. The dereference relies on the check refusing that size.
  return file_diagnostic("TRVX_P0201", *pysyntax::check_source_size(SIZE_MAX), display_path);
}

Result<ParsedSource, std::vector<Diagnostic>> parse_source(const ModuleInput &input) {
  pysyntax::ParseOptions options;
  options.target_major = input.target_python.major;
  options.target_minor = input.target_python.minor;
  options.nesting_budget = kParserNestingBudget;
  std::unique_ptr<pysyntax::ParsedModule> tree = pysyntax::parse_module(input.source, options);

  std::vector<Diagnostic> diagnostics;
  if (tree) {
    for (const pysyntax::Diagnostic &error : tree->syntax_errors)
      diagnostics.push_back(file_diagnostic("TRVX_P0201", error, input.display_path));
    // Appended after the syntax errors, so the list is grouped by kind and is not sorted by
    // position across the two kinds.
    for (const pysyntax::Diagnostic &construct : tree->unsupported)
      diagnostics.push_back(file_diagnostic("TRVX_P0202", construct, input.display_path));
  }
  // Checked before the missing tree. The list can be filled only from an existing tree, so the
  // next test is reached with an empty list, and each error return carries at least one
  // diagnostic.
  if (!diagnostics.empty())
    return make_error(std::move(diagnostics));
  if (!tree) {
    // With no tree there is no node to point at, so this diagnostic gets the path but no range.
    Diagnostic missing = new_error_diagnostic("TRVX_P0200", "parser did not return a module");
    missing.path = std::string(input.display_path);
    diagnostics.push_back(std::move(missing));
    return make_error(std::move(diagnostics));
  }
  return ParsedSource(std::move(tree));
}

bool has_future_annotations(const ParsedSource &module) {
  for (const pysyntax::Stmt *statement : module.statements()) {
    // A relative import (`from .__future__ import annotations`, level 1) names a different module,
    // and `from . import x` has no module name to compare, so both are passed over before the name
    // is looked up.
    const auto *import = statement->as<pysyntax::ImportFrom>();
    if (import == nullptr || import->level != 0 || !import->module.present() ||
        module.name(import->module) != "__future__")
      continue;
    // The imported name is compared, not the one it is bound to, so `annotations as a` counts too.
    for (const pysyntax::Alias &alias : import->names)
      if (module.name(alias.name) == "annotations")
        return true;
  }
  return false;
}

SourceRange find_definition_keyword(std::string_view source, SourceRange statement,
                                    SourceRange name, bool is_async, bool is_class) {
  // The keyword is searched from the start of the name's line, but never before the statement
  // itself, which keeps the search short. A decorated statement starts at its first decorator,
  // so the line start matters: a lone "\r" ends a line as "\n" and "\r\n" do, or the search
  // of a CR-only file would run from the decorator and could stop inside its text.
  size_t window_start = statement.start;
  if (statement.start < name.start) {
    std::string_view head = source.substr(statement.start, name.start - statement.start);
    // For "@d\ndef f(): pass" the statement starts at 0 and the name at 7. The last line break
    // before the name is at 2, so the window starts at 3, "def" is found there, and the result
    // runs from 3 to the statement's end.
    size_t last_newline = head.find_last_of("\r\n");
    if (last_newline != std::string_view::npos)
      window_start = statement.start + last_newline + 1;
  }
  // The spelling is matched literally: "async" and "def" separated by anything but one space are
  // not found, and the statement's own range is returned instead.
  std::string_view keyword = is_class ? "class" : is_async ? "async def" : "def";
  if (window_start < name.start) {
    std::string_view window = source.substr(window_start, name.start - window_start);
    size_t found = window.find(keyword);
    if (found != std::string_view::npos)
      return SourceRange{static_cast<uint32_t>(window_start + found), statement.end};
  }
  return statement;
}

std::optional<DefinitionSite> definition_site(const ModuleInput &input,
                                              const pysyntax::Stmt &statement) {
  DefinitionSite site;
  SourceRange statement_range = range_of(statement.range);
  // The name's range is filled in before the keyword search, which needs it to bound its window.
  // Other kinds of statement fall through to the empty result.
  if (const auto *function = statement.as<pysyntax::FunctionDef>()) {
    site.kind = DefinitionKind::Function;
    site.name_range = range_of(function->name.range);
    site.name = std::string(text_of(input.source, site.name_range));
    site.is_async = function->is_async;
    site.decorator_count = function->decorator_list.size();
    site.type_parameter_count = function->type_params.size();
    site.range = find_definition_keyword(input.source, statement_range, site.name_range,
                                         site.is_async, false);
    return site;
  }
  if (const auto *klass = statement.as<pysyntax::ClassDef>()) {
    site.kind = DefinitionKind::Class;
    site.name_range = range_of(klass->name.range);
    site.name = std::string(text_of(input.source, site.name_range));
    site.decorator_count = klass->decorator_list.size();
    site.type_parameter_count = klass->type_params.size();
    site.range =
        find_definition_keyword(input.source, statement_range, site.name_range, false, true);
    return site;
  }
  return std::nullopt;
}

std::vector<DefinitionSite> collect_definition_sites(const ModuleInput &input,
                                                     const pysyntax::StmtList &statements) {
  std::vector<DefinitionSite> sites;
  // Only the given list is looked at, not the bodies of its statements, so methods and nested
  // functions give no site. Sites keep the order of the statements.
  for (const pysyntax::Stmt *statement : statements)
    if (std::optional<DefinitionSite> site = definition_site(input, *statement))
      sites.push_back(std::move(*site));
  return sites;
}

Result<ModuleDefinitions, std::vector<Diagnostic>>
parse_module_definitions(const ModuleInput &input) {
  auto parsed = parse_source(input);
  if (!parsed)
    return make_error(std::move(parsed).error());
  ModuleDefinitions definitions;
  definitions.name = std::string(input.name);
  definitions.path = std::string(input.display_path);
  definitions.future_annotations = has_future_annotations(*parsed);
  definitions.definitions = collect_definition_sites(input, parsed->statements());
  return definitions;
}

} // namespace tarvex
