// The one place that says which bytes of the source each record of the inventory covers: the
// range and name range of a binding per binding kind, the span and spelling of a reference, and
// the range and generated name of every scope kind. The inventory records with these, and the
// flow analysis finds the records again with the same functions, so the two walks cannot drift.
#pragma once

#include <string>
#include <string_view>

#include "python_syntax/ast.h"
#include "tarvex_core/source_range.h"
#include "tarvex_python/intake/parser_frontend.h" // range_of, the one range conversion

namespace tarvex {

// A binding's `range` (the binding construct) and `name_range` (the bound name itself).
struct BindingRanges {
  SourceRange range;
  SourceRange name_range;

  friend bool operator==(const BindingRanges &, const BindingRanges &) = default;
};

// A `Name` in a target: assignment, annotated and augmented assignment, delete, for and
// comprehension targets, with targets, type aliases and assignment expressions.
inline BindingRanges target_name_binding_ranges(const pysyntax::Name &name) {
  return {range_of(name.range), range_of(name.range)};
}

// An identifier that binds on its own: an `except ... as` name, a match capture, a type
// parameter's name.
inline BindingRanges identifier_binding_ranges(const pysyntax::Identifier &identifier) {
  return {range_of(identifier.range), range_of(identifier.range)};
}

// An import alias: the whole alias; the `as` name when given, else the imported (possibly
// dotted) name as written.
inline BindingRanges import_alias_binding_ranges(const pysyntax::Alias &alias) {
  const pysyntax::Identifier &bound = alias.asname.present() ? alias.asname : alias.name;
  return {range_of(alias.range), range_of(bound.range)};
}

// A parameter of a function or lambda: its name and annotation (never its default); its name.
inline BindingRanges parameter_binding_ranges(const pysyntax::Arg &parameter) {
  return {range_of(parameter.range), range_of(parameter.arg.range)};
}

// The definition range of a function or class: from its `def`, `async def` or `class` keyword
// to the end of the statement (decorators lie before it).
SourceRange definition_range(std::string_view source, const pysyntax::FunctionDef &function);
SourceRange definition_range(std::string_view source, const pysyntax::ClassDef &class_def);

// The part of a function definition that a call of the function runs: from its first body
// statement to the end of the definition. Its name, defaults and annotations before it are run
// by the enclosing code, when the statement runs.
inline SourceRange function_body_range(SourceRange definition,
                                       const pysyntax::FunctionDef &function) {
  if (function.body.empty())
    return definition;
  return {range_of(function.body.front()->range).start, definition.end};
}

// The binding of a definition's name: the definition range, and the name identifier.
inline BindingRanges definition_binding_ranges(SourceRange definition,
                                               const pysyntax::Identifier &name) {
  return {definition, range_of(name.range)};
}

// A reference to a name read directly: it spans the `Name`.
inline SourceRange name_reference_span(const pysyntax::Name &name) { return range_of(name.range); }
// The spelling of a name read directly: its text as written, which differs from the name it
// means when the identifier has characters that NFKC-normalise (fullwidth letters).
inline std::string_view name_reference_spelling(std::string_view source,
                                                const pysyntax::Name &name) {
  return source.substr(name.range.start, name.range.end - name.range.start);
}
// Every name read inside a string annotation spans the whole string part, quotes and prefix
// included; so does the placeholder of a part that does not parse.
inline SourceRange string_annotation_span(const pysyntax::StringPart &part) {
  return range_of(part.range);
}
// The source spelling of a string part as the placeholder reference carries it: the text of
// the part's range, or "<unsupported annotation>" when the range does not delimit text.
std::string_view string_part_spelling(std::string_view source, const pysyntax::StringPart &part);

// Scope ranges by scope kind. Function and class scopes take the definition range; a lambda or
// comprehension scope the whole expression; an annotation scope the statement that opens it
// (from its first decorator).
inline SourceRange lambda_scope_range(const pysyntax::Lambda &lambda) {
  return range_of(lambda.range);
}
inline SourceRange comprehension_scope_range(const pysyntax::Expr &comprehension) {
  return range_of(comprehension.range);
}
inline SourceRange annotation_scope_range(const pysyntax::Stmt &statement) {
  return range_of(statement.range);
}

// Labels of the annotation scopes, by the statement that opens them.
inline constexpr std::string_view kFunctionAnnotationLabel = "function";
inline constexpr std::string_view kClassAnnotationLabel = "class";
inline constexpr std::string_view kTypeAliasAnnotationLabel = "type-alias";

// Generated scope names: "{prefix}::<lambda@{start}>", "{prefix}::<comp@{start}>" and
// "{prefix}::<annotation@{start}:{label}>", the start in decimal.
std::string lambda_scope_name(std::string_view prefix, SourceRange range);
std::string comprehension_scope_name(std::string_view prefix, SourceRange range);
std::string annotation_scope_name(std::string_view prefix, SourceRange range,
                                  std::string_view label);

} // namespace tarvex
