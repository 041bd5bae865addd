// Small helpers for the inventory tests: parse a snippet, inventory it into a builder, and name
// ranges by the text they cover.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/inventory/module_inventory.h"

namespace tarvex::inventory_test {

inline ModuleInput module_input(std::string_view source, uint32_t module_id = 0,
                                std::string_view name = "pkg.mod",
                                std::string_view path = "pkg/mod.py") {
  return ModuleInput{name, path, source, module_id, module_id, kDefaultTargetPython};
}

// The parsed snippet; fails the test when it does not parse.
inline std::unique_ptr<ParsedSource> parse_or_fail(const ModuleInput &input) {
  auto parsed = parse_source(input);
  if (!parsed) {
    ADD_FAILURE() << "snippet does not parse: " << parsed.error().front().message;
    return nullptr;
  }
  return std::make_unique<ParsedSource>(std::move(parsed).value());
}

// The range of the `occurrence`-th (from 0) appearance of `text` in `source`.
inline SourceRange range_of_text(std::string_view source, std::string_view text,
                                 int occurrence = 0) {
  size_t at = source.find(text);
  for (int i = 0; i < occurrence && at != std::string_view::npos; ++i)
    at = source.find(text, at + 1);
  if (at == std::string_view::npos) {
    ADD_FAILURE() << "no occurrence " << occurrence << " of '" << text << "'";
    return {};
  }
  return {static_cast<uint32_t>(at), static_cast<uint32_t>(at + text.size())};
}

// One snippet inventoried into its own builder.
struct Inventoried {
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics;
  std::string source;
  std::unique_ptr<ParsedSource> parsed;

  explicit Inventoried(std::string text, PythonVersion target = kDefaultTargetPython)
      : source(std::move(text)) {
    ModuleInput input = module_input(source);
    input.target_python = target;
    parsed = parse_or_fail(input);
    if (parsed)
      build_module_inventory(builder, diagnostics, input, *parsed, OriginDomain::Production,
                             OriginEvidence::DefaultProduction);
  }

  const SemanticModel &model() const { return builder.model(); }

  // "scope name:symbol name" of a symbol.
  std::string symbol_text(SymbolId id) const {
    const Symbol &symbol = model().symbols[id];
    return std::string(model().scopes[symbol.scope].name) + ":" +
           std::string(model().name(symbol.name));
  }

  // "spelling role phase lookup target" per reference in id order; the target is the symbol
  // ("scope:name") or "unresolved:reason"; annotation semantics follow when present.
  std::vector<std::string> references() const {
    std::vector<std::string> out;
    for (const Reference &reference : model().references) {
      std::string line = std::string(model().name(reference.source_spelling)) + " " +
                         std::string(enum_json(reference.role)) + " " +
                         std::string(enum_json(reference.phase)) + " " +
                         std::string(enum_json(reference.lookup.kind())) + " ";
      if (reference.lexical_target.kind() == ResolutionKind::Resolved)
        line += symbol_text(reference.lexical_target.symbol());
      else
        line += "unresolved:" + std::string(enum_json(reference.lexical_target.reason()));
      if (OptionalAnnotationSemantics semantics = model().annotation_semantics(reference.id))
        line += " " + std::string(enum_json(semantics->evaluation));
      out.push_back(line);
    }
    return out;
  }

  // "scope:name kind" per binding in id order.
  std::vector<std::string> bindings() const {
    std::vector<std::string> out;
    for (const Binding &binding : model().bindings)
      out.push_back(symbol_text(binding.symbol) + " " + std::string(enum_json(binding.kind)));
    return out;
  }

  std::vector<std::string> diagnostic_codes() const {
    std::vector<std::string> out;
    for (const Diagnostic &diagnostic : diagnostics)
      out.push_back(diagnostic.code);
    return out;
  }

  // "scope name: symbol, symbol, ..." per symbol in id order, grouped as they come.
  std::vector<std::string> symbols() const {
    std::vector<std::string> out;
    for (const Symbol &symbol : model().symbols)
      out.push_back(std::string(model().scopes[symbol.scope].name) + ":" +
                    std::string(model().name(symbol.name)));
    return out;
  }
};

} // namespace tarvex::inventory_test
