// The link from a module's syntax to records no inventory made (a model built by hand in a test),
// found by a plain search of the module's records by source range: each node gets the records
// whose range is the one the inventory gives that node's record. Through the same builder the
// inventory uses, so flow reads it as it reads the inventory's.
#pragma once

#include <algorithm>
#include <string_view>

#include "python_syntax/walk.h"
#include "tarvex_core/semantic/semantic_model.h"
#include "tarvex_python/inventory/name_references.h"
#include "tarvex_python/inventory/syntax_links.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex::testing {

struct RangeLinks {
  NameReferences names;
  SyntaxLinks links;
};

// Links every node of the module's tree to the module's records at its range. Every record at
// a binding site is linked whatever its kind: flow asks for the kind it expects.
inline void link_by_source_ranges(const SemanticModel &model, ModuleId module,
                                  pysyntax::StmtList statements, std::string_view source,
                                  RangeLinks &out) {
  using namespace pysyntax;
  auto bindings_at = [&](SourceRange range, auto take) {
    for (const Binding &binding : model.bindings)
      if (model.symbols[binding.symbol].module == module && binding.name_range == range)
        take(binding);
  };
  auto link_identifier = [&](const Identifier &name) {
    if (name.present())
      bindings_at(identifier_binding_ranges(name).name_range, [&](const Binding &binding) {
        out.links.link_identifier_binding(name, binding.id);
      });
  };
  auto link_scopes = [&](const Node &node, SourceRange range, ScopeKind kind) {
    for (const Scope &scope : model.scopes)
      if (scope.module == module && scope.kind == kind && scope.range == range)
        out.links.link_scope(node, scope.context());
  };
  auto link_definition = [&](const Stmt &statement, const Identifier &name, DefinitionKind kind) {
    SourceRange range = identifier_binding_ranges(name).name_range;
    std::optional<DefinitionId> last; // the statement's own is the last made at its name
    for (const Definition &definition : model.definitions)
      if (definition.module == module && definition.kind == kind && definition.name_range == range)
        last = definition.id;
    if (last)
      out.links.link_definition(statement, *last);
    link_scopes(statement, annotation_scope_range(statement), ScopeKind::Annotation);
  };
  auto link_type_parameters = [&](Span<TypeParam> parameters) {
    for (const TypeParam &parameter : parameters)
      link_identifier(parameter.name);
  };

  pysyntax::walk(statements, [&](const Node *node) {
    if (const auto *name = node->as<Name>()) {
      SourceRange span = name_reference_span(*name);
      for (const Reference &reference : model.references)
        if (reference.module == module && reference.span == span &&
            model.name(reference.source_spelling) ==
                source.substr(span.start, span.end - span.start))
          out.names.push_back({name, reference.source_context(), reference.id});
      if (name->ctx != ExprContext::Load)
        bindings_at(target_name_binding_ranges(*name).name_range, [&](const Binding &binding) {
          out.links.link_name_binding(*name, binding.id);
        });
    } else if (const auto *function = node->as<FunctionDef>()) {
      link_definition(*function, function->name, DefinitionKind::Function);
      link_type_parameters(function->type_params);
    } else if (const auto *class_def = node->as<ClassDef>()) {
      link_definition(*class_def, class_def->name, DefinitionKind::Class);
      link_type_parameters(class_def->type_params);
    } else if (const auto *alias = node->as<TypeAlias>()) {
      link_scopes(*alias, annotation_scope_range(*alias), ScopeKind::Annotation);
      link_type_parameters(alias->type_params);
    } else if (const auto *lambda = node->as<Lambda>()) {
      link_scopes(*lambda, lambda_scope_range(*lambda), ScopeKind::Lambda);
    } else if (node->is<ListComp>() || node->is<SetComp>() || node->is<DictComp>() ||
               node->is<GeneratorExp>()) {
      const auto &comprehension = *static_cast<const Expr *>(node);
      link_scopes(comprehension, comprehension_scope_range(comprehension),
                  ScopeKind::Comprehension);
    } else if (node->is<Import>() || node->is<ImportFrom>()) {
      auto aliases = node->is<Import>() ? node->as<Import>()->names : node->as<ImportFrom>()->names;
      for (const Alias &each : aliases) {
        bool linked = false; // an alias makes one binding
        bindings_at(import_alias_binding_ranges(each).name_range, [&](const Binding &binding) {
          if (!linked)
            out.links.link_alias(each, binding.id);
          linked = true;
        });
      }
    } else if (const auto *attempt = node->as<Try>()) {
      for (const ExceptHandler &handler : attempt->handlers)
        link_identifier(handler.name);
    } else if (const auto *capture = node->as<MatchAs>()) {
      link_identifier(capture->name);
    } else if (const auto *star = node->as<MatchStar>()) {
      link_identifier(star->name);
    } else if (const auto *mapping = node->as<MatchMapping>()) {
      link_identifier(mapping->rest);
    }
    return true;
  });
  // The inventory lists the references as it makes them.
  std::sort(out.names.begin(), out.names.end(), [](const NameReference &a, const NameReference &b) {
    return a.reference < b.reference;
  });
  out.links.finish(out.names, static_cast<uint32_t>(model.definitions.size()));
}

} // namespace tarvex::testing
