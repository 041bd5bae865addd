// The annotation walk and string annotations (see annotation_walk.h).
#include "tarvex_python/inventory/annotation_walk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_syntax/parser.h"
#include "python_syntax/syntax_visitor.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/expression_walk.h"
#include "tarvex_python/inventory/name_resolution.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {
namespace {

using namespace pysyntax;

AnnotationSemantics semantics_of(AnnotationEvaluation evaluation, ReferencePhase phase,
                                 ScopeId scope) {
  return AnnotationSemantics{.evaluation = evaluation, .phase = phase, .scope = scope};
}

// Whether `value` names the typing form `form`: a name bound to it by an import (one of
// `markers`), or `form` as an attribute of the module typing.
bool names_typing_form(InventoryContext &context, const ScopeWalkState &state,
                       const pysyntax::NameTable &names, const Expr &value,
                       const SymbolIdSet &markers, std::string_view form) {
  if (const auto *name = value.as<Name>())
    return is_marked_name(context, state, names, name->id, markers);
  if (const auto *attribute = value.as<Attribute>())
    if (const auto *base = attribute->value->as<Name>())
      return names.text(attribute->attr.id) == form &&
             is_marked_name(context, state, names, base->id, context.typing_module_symbols);
  return false;
}

// One annotation expression walked in one state: read directly (no string part) or parsed
// from a string part, whose tree has a name table of its own.
class AnnotationWalk {
public:
  AnnotationWalk(InventoryContext &context, const ScopeWalkState &state,
                 AnnotationSemantics semantics, const pysyntax::NameTable &names,
                 const StringPart *part)
      : context_(context), state_(state), semantics_(semantics), names_(names), part_(part) {}

  void run(const Expr *root);

  struct Hooks;

private:
  struct Task {
    const Expr *expression;
    bool parse_strings;
  };

  void push(const Expr *expression, bool parse_strings) {
    if (expression != nullptr)
      stack_.push_back(Task{expression, parse_strings});
  }
  void read(const Name &name);
  bool names_typing_form(const Expr *value, const SymbolIdSet &markers, std::string_view form) {
    return tarvex::names_typing_form(context_, state_, names_, *value, markers, form);
  }

  InventoryContext &context_;
  const ScopeWalkState &state_;
  AnnotationSemantics semantics_;
  const pysyntax::NameTable &names_;
  const StringPart *part_; // the string part the tree was parsed from, or null
  std::vector<Task> stack_;
};

struct AnnotationWalk::Hooks {
  AnnotationWalk &walk;
  bool parse_strings;

  void each(ExprList expressions) {
    for (const Expr *expression : expressions)
      walk.push(expression, parse_strings);
  }
  // Named expressions, lambdas, comprehensions, await, yield, comparisons: nothing is read.
  template <class T> void operator()(const T &) {}
  void operator()(const Name &name) {
    if (name.ctx == ExprContext::Load)
      walk.read(name);
  }
  void operator()(const Constant &constant) {
    if (parse_strings && walk.part_ == nullptr && constant.value_kind == ConstantKind::Str)
      visit_string_annotation(walk.context_, constant, walk.state_, walk.semantics_.scope);
  }
  void operator()(const Attribute &attribute) { walk.push(attribute.value, parse_strings); }
  void operator()(const Subscript &subscript) {
    bool literal =
        walk.names_typing_form(subscript.value, walk.context_.literal_symbols, "Literal");
    walk.push(subscript.value, parse_strings);
    if (!literal &&
        walk.names_typing_form(subscript.value, walk.context_.annotated_symbols, "Annotated")) {
      // Annotated[T, metadata...]: only T is a type; the metadata are values, whose strings
      // are text (a help string, a title), not annotations. Their names are still read.
      const auto *elements = subscript.slice->as<Tuple>();
      if (elements == nullptr || elements->elts.empty()) {
        walk.push(subscript.slice, parse_strings);
        return;
      }
      walk.push(elements->elts[0], parse_strings);
      for (uint32_t i = 1; i < elements->elts.size(); ++i)
        walk.push(elements->elts[i], false);
      return;
    }
    // Inside a string the slice of Literal[...] is skipped; outside, its names are read but
    // its strings are values.
    if (!(literal && walk.part_ != nullptr))
      walk.push(subscript.slice, parse_strings && !literal);
  }
  // A call's arguments are values passed to it (Annotated metadata such as
  // `Path(title="...")`), not types: their strings are not parsed, but for the types that
  // `ForwardRef`, `TypeVar` and `cast` take as strings, which are string annotations wherever
  // they stand (the metadata of Annotated included).
  void operator()(const Call &call) {
    walk.push(call.func, parse_strings);
    TypeStringCall kind = type_string_call(walk.context_, walk.state_, walk.names_, *call.func);
    for_each_call_argument(call, kind, walk.names_, [&](const Expr *argument, bool type_string) {
      walk.push(argument, type_string);
    });
  }
  void operator()(const BinOp &binary) {
    walk.push(binary.left, parse_strings);
    walk.push(binary.right, parse_strings);
  }
  void operator()(const UnaryOp &unary) { walk.push(unary.operand, parse_strings); }
  void operator()(const Starred &starred) { walk.push(starred.value, parse_strings); }
  void operator()(const IfExp &conditional) {
    walk.push(conditional.test, parse_strings);
    walk.push(conditional.body, parse_strings);
    walk.push(conditional.orelse, parse_strings);
  }
  void operator()(const Dict &dict) {
    for (const DictItem &item : dict.items) {
      walk.push(item.key, parse_strings);
      walk.push(item.value, parse_strings);
    }
  }
  void operator()(const List &list) { each(list.elts); }
  void operator()(const Tuple &tuple) { each(tuple.elts); }
  void operator()(const Set &set) { each(set.elts); }
  void operator()(const BoolOp &boolean) { each(boolean.values); }
  void operator()(const Slice &slice) {
    walk.push(slice.lower, parse_strings);
    walk.push(slice.upper, parse_strings);
    walk.push(slice.step, parse_strings);
  }
  void interpolations(Span<StringPart> parts) {
    if (walk.part_ != nullptr) // a string inside a string annotation is not parsed again
      return;
    for (const StringPart &part : parts)
      if (part.is_f() || part.is_t())
        visit_fstring_elements(walk.context_, part.elements, walk.state_,
                               ReferenceRole::Annotation);
  }
  void operator()(const JoinedStr &fstring) { interpolations(fstring.parts); }
  void operator()(const TemplateStr &tstring) { interpolations(tstring.parts); }
};

void AnnotationWalk::run(const Expr *root) {
  // Most annotations are one name, which pushes nothing: read it without the stack.
  if (root != nullptr && root->is<Name>()) {
    visit_expression_node(*root, Hooks{*this, true});
    return;
  }
  push(root, true);
  while (!stack_.empty()) {
    Task task = stack_.back();
    stack_.pop_back();
    size_t first_pushed = stack_.size();
    Hooks hooks{*this, task.parse_strings};
    visit_expression_node(*task.expression, hooks);
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first_pushed), stack_.end());
  }
}

void AnnotationWalk::read(const Name &name) {
  // A name of the module tree is spelt as written; one inside a string is spelt by its own tree.
  NameRead read{part_ == nullptr ? context_.written_spelling(name)
                                 : context_.spelling(names_, name.id),
                context_.semantic_name(names_, name.id, state_.mangling_class),
                part_ == nullptr ? name_reference_span(name) : string_annotation_span(*part_)};
  ReferenceId id = record_reference(context_, state_, read, ReferenceRole::Annotation,
                                    semantics_.phase, semantics_);
  if (part_ == nullptr)
    context_.note_name_reference(name, state_.context, id);
}

} // namespace

void visit_annotation(InventoryContext &context, const Expr *annotation,
                      const ScopeWalkState &state, AnnotationSemantics semantics) {
  if (annotation == nullptr)
    return;
  AnnotationWalk(context, state, semantics, context.tree.names, nullptr).run(annotation);
}

// Each part of the literal is parsed on its own; a part that fails gives its placeholder and
// its warning, and the next part is still walked.
void visit_string_annotation(InventoryContext &context, const Constant &literal,
                             const ScopeWalkState &state, ScopeId scope) {
  AnnotationSemantics in_string =
      semantics_of(AnnotationEvaluation::Stringified, ReferencePhase::TypeOnly, scope);
  for (const StringPart &part : literal.parts) {
    StringAnnotation parsed = parse_string_annotation(context.source, part);
    if (parsed.expression != nullptr && !parsed.error.has_value()) {
      AnnotationWalk(context, state, in_string, parsed.tree->names, &part).run(parsed.expression);
      continue;
    }
    NameId spelling = context.builder.intern_name(string_part_spelling(context.source, part));
    context.builder.add_reference(
        Reference{
            .id = ReferenceId(),
            .module = context.module,
            .source_scope = state.scope,
            .source_spelling = spelling,
            .semantic_name = spelling,
            .lexical_target = Resolution::unresolved(UnresolvedReason::UnsupportedAnnotation),
            .phase = ReferencePhase::TypeOnly,
            .role = ReferenceRole::Annotation,
            .lookup = NameLookup::direct(),
            .origin_domain = state.origin_domain,
            .binding_state =
                ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_annotation()),
            .span = string_annotation_span(part),
        },
        in_string);
    std::string message = "unsupported string annotation: ";
    if (parsed.error.has_value()) {
      message += parsed.error->message;
      message += " at byte range ";
      message += std::to_string(parsed.error->range.start);
      message += "..";
      message += std::to_string(parsed.error->range.end);
    }
    Diagnostic diagnostic = new_warning_diagnostic("TRVX_P1106", message);
    diagnostic.path = std::string(context.module_path);
    diagnostic.range = string_annotation_span(part);
    context.diagnostics.push_back(std::move(diagnostic));
  }
}

TypeStringCall type_string_call(InventoryContext &context, const ScopeWalkState &state,
                                const pysyntax::NameTable &names, const Expr &callee) {
  struct Form {
    const SymbolIdSet &markers;
    std::string_view name;
    TypeStringCall kind;
  };
  const Form forms[] = {{context.cast_symbols, "cast", TypeStringCall::Cast},
                        {context.forward_ref_symbols, "ForwardRef", TypeStringCall::ForwardRef},
                        {context.type_var_symbols, "TypeVar", TypeStringCall::TypeVar}};
  // Nearly every call is of something else: a callee name is looked up only when an imported
  // form has its name, an attribute only when its name is that of a form.
  if (const auto *name = callee.as<Name>()) {
    if (std::ranges::all_of(forms, [](const Form &form) { return form.markers.empty(); }))
      return TypeStringCall::None;
    NameId read = context.semantic_name(names, name->id, state.mangling_class);
    auto spelt = [&](const Form &form) {
      return std::ranges::any_of(form.markers.ids(), [&](SymbolId marker) {
        return context.builder.model().symbols[marker].name == read;
      });
    };
    if (std::ranges::none_of(forms, spelt))
      return TypeStringCall::None;
    std::optional<SymbolId> symbol = resolve_marker_name(context, state, read);
    for (const Form &form : forms)
      if (symbol.has_value() && form.markers.contains(*symbol))
        return form.kind;
    return TypeStringCall::None;
  }
  if (context.typing_module_symbols.empty() || !callee.is<Attribute>())
    return TypeStringCall::None;
  for (const Form &form : forms)
    if (names_typing_form(context, state, names, callee, form.markers, form.name))
      return form.kind;
  return TypeStringCall::None;
}

AnnotationSemantics function_annotation_semantics(const InventoryContext &context, ScopeId scope) {
  if (context.future_annotations)
    return semantics_of(AnnotationEvaluation::Stringified, ReferencePhase::TypeOnly, scope);
  if (context.target_version.at_least(3, 14))
    return semantics_of(AnnotationEvaluation::Deferred, ReferencePhase::LazyAnnotation, scope);
  return semantics_of(AnnotationEvaluation::Eager, ReferencePhase::DefinitionTime, scope);
}

AnnotationSemantics assignment_annotation_semantics(const InventoryContext &context, ScopeKind kind,
                                                    ScopeId scope) {
  if (is_function_like(kind)) // never evaluated in a function body
    return semantics_of(AnnotationEvaluation::NeverEvaluated, ReferencePhase::TypeOnly, scope);
  return function_annotation_semantics(context, scope);
}

AnnotationSemantics deferred_from_semantics(const InventoryContext &context, ScopeId scope,
                                            uint8_t minor) {
  if (context.target_version.at_least(3, minor))
    return semantics_of(AnnotationEvaluation::Deferred, ReferencePhase::LazyAnnotation, scope);
  return semantics_of(AnnotationEvaluation::Eager, ReferencePhase::DefinitionTime, scope);
}

} // namespace tarvex
