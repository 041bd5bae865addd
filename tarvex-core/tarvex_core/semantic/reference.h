// References: one read or use of a name, with what it resolves to lexically, how it is looked up
// at run time, when it is evaluated, what it is used for, and the flow result for it.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tarvex_core/origin.h"
#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/flow_result.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/source_range.h"

namespace tarvex {

// When a reference is evaluated.
enum class ReferencePhase : uint8_t {
  DefinitionTime, // when the module body, class body or definition containing it is evaluated
  BodyRuntime,    // when a function, lambda or comprehension body runs
  TypeOnly,       // never at run time
  LazyAnnotation, // only if the annotation is evaluated lazily
  ImportTime,     // when an import statement runs
  ExportSurface,  // as part of the module's exported names
  Root,           // as a root of the analysis
};

TARVEX_ENUM_TEXTS(ReferencePhase, Root, {"definition_time", "DefinitionTime"},
                  {"body_runtime", "BodyRuntime"}, {"type_only", "TypeOnly"},
                  {"lazy_annotation", "LazyAnnotation"}, {"import_time", "ImportTime"},
                  {"export_surface", "ExportSurface"}, {"root", "Root"});

// What a name is used for. Decorator through metaclass give definitions their effects.
enum class ReferenceRole : uint8_t {
  Value,
  Call,
  Import,
  ModuleAttribute,
  Export,
  Decorator,
  DefaultValue,
  Annotation,
  BaseClass,
  ClassKeyword,
  Metaclass,
  ComprehensionIterable,
  ConfiguredRoot,
};

TARVEX_ENUM_TEXTS(ReferenceRole, ConfiguredRoot, {"value", "Value"}, {"call", "Call"},
                  {"import", "Import"}, {"module_attribute", "ModuleAttribute"},
                  {"export", "Export"}, {"decorator", "Decorator"},
                  {"default_value", "DefaultValue"}, {"annotation", "Annotation"},
                  {"base_class", "BaseClass"}, {"class_keyword", "ClassKeyword"},
                  {"metaclass", "Metaclass"}, {"comprehension_iterable", "ComprehensionIterable"},
                  {"configured_root", "ConfiguredRoot"});

// Why a reference is unresolved ("kind" of the reason object in JSON).
enum class UnresolvedReason : uint8_t {
  UnsupportedSyntax,
  InvalidGlobalDeclaration,
  InvalidNonlocalDeclaration,
  MissingNonlocalBinding,
  ConflictingDeclaration,
  DeferredAnnotation,
  UnsupportedAnnotation,
};

TARVEX_ENUM_TEXTS(UnresolvedReason, UnsupportedAnnotation,
                  {"unsupported_syntax", "UnsupportedSyntax"},
                  {"invalid_global_declaration", "InvalidGlobalDeclaration"},
                  {"invalid_nonlocal_declaration", "InvalidNonlocalDeclaration"},
                  {"missing_nonlocal_binding", "MissingNonlocalBinding"},
                  {"conflicting_declaration", "ConflictingDeclaration"},
                  {"deferred_annotation", "DeferredAnnotation"},
                  {"unsupported_annotation", "UnsupportedAnnotation"});

// The variant tag of Resolution ("state" in JSON).
enum class ResolutionKind : uint8_t { Resolved, Ambiguous, External, Unresolved };

TARVEX_ENUM_TEXTS(ResolutionKind, Unresolved, {"resolved", "Resolved"}, {"ambiguous", "Ambiguous"},
                  {"external", "External"}, {"unresolved", "Unresolved"});

// The lexical target of a reference: one symbol, several, something outside the project, or
// nothing (with the reason). Kept in 12 bytes, since every reference carries one: the rare
// ambiguous lists live on the heap, their length before their symbols, and the pointer to them
// shares the word of a resolved target's symbol.
class Resolution {
public:
  static Resolution resolved(SymbolId symbol) {
    Resolution result(ResolutionKind::Resolved);
    result.words_[0] = symbol.value;
    return result;
  }
  static Resolution ambiguous(std::span<const SymbolId> symbols) {
    Resolution result(ResolutionKind::Ambiguous);
    result.assign_symbols(symbols);
    return result;
  }
  static Resolution ambiguous(std::initializer_list<SymbolId> symbols) {
    return ambiguous(std::span<const SymbolId>(symbols.begin(), symbols.size()));
  }
  static Resolution external() { return Resolution(ResolutionKind::External); }
  static Resolution unresolved(UnresolvedReason reason) {
    Resolution result(ResolutionKind::Unresolved);
    result.reason_ = reason;
    return result;
  }

  Resolution(const Resolution &other) : kind_(other.kind_), reason_(other.reason_) {
    if (kind_ == ResolutionKind::Ambiguous) {
      assign_symbols(other.symbols());
    } else {
      words_[0] = other.words_[0];
      words_[1] = other.words_[1];
    }
  }
  Resolution(Resolution &&other) noexcept : kind_(other.kind_), reason_(other.reason_) {
    take_words(other);
  }
  Resolution &operator=(const Resolution &other) {
    if (this != &other) {
      Resolution copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Resolution &operator=(Resolution &&other) noexcept {
    if (this != &other) {
      release();
      kind_ = other.kind_;
      reason_ = other.reason_;
      take_words(other);
    }
    return *this;
  }
  ~Resolution() { release(); }

  ResolutionKind kind() const { return kind_; }

  // resolved: the symbol.
  SymbolId symbol() const {
    assert(kind_ == ResolutionKind::Resolved);
    return SymbolId(words_[0]);
  }
  // ambiguous: the symbols, as given.
  std::span<const SymbolId> symbols() const {
    assert(kind_ == ResolutionKind::Ambiguous);
    const SymbolId *list = ambiguous_list();
    if (list == nullptr) {
      return {};
    }
    return std::span<const SymbolId>(list + 1, list[0].value);
  }
  // unresolved: the reason.
  UnresolvedReason reason() const {
    assert(kind_ == ResolutionKind::Unresolved);
    return reason_;
  }

  // Gives each symbol a resolved or ambiguous target names the id `map` returns for it, in
  // place and in order: an ambiguous list keeps its storage, so this allocates nothing.
  template <typename Map> void renumber_symbols(Map map) {
    if (kind_ == ResolutionKind::Resolved) {
      words_[0] = map(SymbolId(words_[0])).value;
    } else if (kind_ == ResolutionKind::Ambiguous) {
      if (SymbolId *list = ambiguous_list()) {
        for (uint32_t i = 1; i <= list[0].value; ++i)
          list[i] = map(list[i]);
      }
    }
  }

  friend bool operator==(const Resolution &a, const Resolution &b) {
    if (a.kind_ != b.kind_) {
      return false;
    }
    switch (a.kind_) {
    case ResolutionKind::Resolved:
      return a.words_[0] == b.words_[0];
    case ResolutionKind::Ambiguous:
      return std::ranges::equal(a.symbols(), b.symbols());
    case ResolutionKind::External:
      return true;
    case ResolutionKind::Unresolved:
      return a.reason_ == b.reason_;
    }
    return false;
  }

private:
  explicit Resolution(ResolutionKind kind) : kind_(kind) {}

  // The ambiguous list, or null for an empty one. The pointer is kept in two 32-bit words so
  // that the whole value stays 4-aligned and 12 bytes long.
  SymbolId *ambiguous_list() const {
    SymbolId *list;
    std::memcpy(&list, words_, sizeof list);
    return list;
  }
  void assign_symbols(std::span<const SymbolId> symbols) {
    SymbolId *list = nullptr;
    if (!symbols.empty()) {
      list = new SymbolId[symbols.size() + 1];
      list[0] = SymbolId(static_cast<uint32_t>(symbols.size()));
      std::copy(symbols.begin(), symbols.end(), list + 1);
    }
    std::memcpy(words_, &list, sizeof list);
  }
  void take_words(Resolution &other) {
    words_[0] = std::exchange(other.words_[0], 0);
    words_[1] = std::exchange(other.words_[1], 0);
  }
  void release() {
    if (kind_ == ResolutionKind::Ambiguous) {
      delete[] ambiguous_list();
      words_[0] = words_[1] = 0;
    }
  }

  // resolved: the symbol id in the first word; ambiguous: the list's pointer in both. The words
  // come first, so that the two bytes after the tags are the tail of the value, which the
  // reference that holds it fills with fields of its own.
  uint32_t words_[2] = {0, 0};
  ResolutionKind kind_;
  UnresolvedReason reason_ = UnresolvedReason::UnsupportedSyntax; // unresolved only
  static_assert(sizeof(SymbolId *) == sizeof(words_));
};
static_assert(sizeof(Resolution) == 12, "every reference carries a resolution");

// The variant tag of NameLookup ("kind" in JSON).
enum class NameLookupKind : uint8_t { Direct, GlobalThenBuiltin, ClassLocalThenGlobalThenBuiltin };

TARVEX_ENUM_TEXTS(NameLookupKind, ClassLocalThenGlobalThenBuiltin, {"direct", "Direct"},
                  {"global_then_builtin", "GlobalThenBuiltin"},
                  {"class_local_then_global_then_builtin", "ClassLocalThenGlobalThenBuiltin"});

// How a read finds its value at run time.
class NameLookup {
public:
  constexpr NameLookup() = default; // direct

  static constexpr NameLookup direct() { return NameLookup(); }
  // The module-scope symbol of the name, then the builtins.
  static constexpr NameLookup global_then_builtin(SymbolId global_symbol) {
    return NameLookup(NameLookupKind::GlobalThenBuiltin, SymbolId(), global_symbol);
  }
  // The class-body symbol, then the module-scope symbol, then the builtins.
  static constexpr NameLookup class_local_then_global_then_builtin(SymbolId class_symbol,
                                                                   SymbolId global_symbol) {
    return NameLookup(NameLookupKind::ClassLocalThenGlobalThenBuiltin, class_symbol, global_symbol);
  }

  constexpr NameLookupKind kind() const { return kind_; }
  constexpr SymbolId class_symbol() const {
    assert(kind_ == NameLookupKind::ClassLocalThenGlobalThenBuiltin);
    return class_symbol_;
  }
  constexpr SymbolId global_symbol() const {
    assert(kind_ != NameLookupKind::Direct);
    return global_symbol_;
  }

  // Gives each symbol the lookup names the id `map` returns for it, in place.
  template <typename Map> constexpr void renumber_symbols(Map map) {
    if (kind_ == NameLookupKind::ClassLocalThenGlobalThenBuiltin)
      class_symbol_ = map(class_symbol_);
    if (kind_ != NameLookupKind::Direct)
      global_symbol_ = map(global_symbol_);
  }

  friend constexpr bool operator==(const NameLookup &, const NameLookup &) = default;

private:
  constexpr NameLookup(NameLookupKind kind, SymbolId class_symbol, SymbolId global_symbol)
      : class_symbol_(class_symbol), global_symbol_(global_symbol), kind_(kind) {}

  SymbolId class_symbol_;                        // zero unless class_local_then_global_then_builtin
  SymbolId global_symbol_;                       // zero for direct
  NameLookupKind kind_ = NameLookupKind::Direct; // last, leaving the tail to the reference
};

enum class AnnotationEvaluation : uint8_t { Eager, Stringified, Deferred, NeverEvaluated };

TARVEX_ENUM_TEXTS(AnnotationEvaluation, NeverEvaluated, {"eager", "Eager"},
                  {"stringified", "Stringified"}, {"deferred", "Deferred"},
                  {"never_evaluated", "NeverEvaluated"});

// How the annotation that contains a name is evaluated.
struct AnnotationSemantics {
  AnnotationEvaluation evaluation = AnnotationEvaluation::Eager;
  ReferencePhase phase = ReferencePhase::DefinitionTime;
  ScopeId scope; // where the annotation is evaluated

  friend constexpr bool operator==(const AnnotationSemantics &,
                                   const AnnotationSemantics &) = default;
};

// An annotation's semantics or none, in the eight bytes of the semantics themselves: no scope
// id reaches 2^32 - 1, so that scope stands for none, where std::optional would add a flag and
// its padding. Reads like the std::optional it converts to and from.
class OptionalAnnotationSemantics {
  static constexpr uint32_t kNone = UINT32_MAX;

public:
  constexpr OptionalAnnotationSemantics() = default;
  constexpr OptionalAnnotationSemantics(std::nullopt_t) {}
  constexpr OptionalAnnotationSemantics(const AnnotationSemantics &semantics) : value_(semantics) {
    assert(semantics.scope.value != kNone);
  }
  constexpr OptionalAnnotationSemantics(const std::optional<AnnotationSemantics> &semantics)
      : value_(semantics ? *semantics : none()) {
    assert(!semantics || semantics->scope.value != kNone);
  }
  constexpr operator std::optional<AnnotationSemantics>() const {
    return has_value() ? std::optional<AnnotationSemantics>(value_) : std::nullopt;
  }

  constexpr bool has_value() const { return value_.scope.value != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr const AnnotationSemantics &operator*() const {
    assert(has_value());
    return value_;
  }
  constexpr AnnotationSemantics &operator*() {
    assert(has_value());
    return value_;
  }
  constexpr const AnnotationSemantics *operator->() const { return &**this; }
  constexpr AnnotationSemantics *operator->() { return &**this; }

  friend constexpr bool operator==(const OptionalAnnotationSemantics &,
                                   const OptionalAnnotationSemantics &) = default;

private:
  static constexpr AnnotationSemantics none() {
    return AnnotationSemantics{.scope = ScopeId(kNone)};
  }

  AnnotationSemantics value_ = none();
};

// The one-byte fields sit in the tails of the resolution and the lookup before them (hence
// [[no_unique_address]]), so that a reference is 64 bytes. The annotation semantics of the few
// names an annotation walk records are kept beside the table (SemanticModel), not in each one.
struct Reference {
  ReferenceId id;
  ModuleId module;
  ScopeId source_scope;     // where the name is read
  NameId source_spelling;   // the name as written
  NameId semantic_name;     // the name as looked up, after private-name mangling
  [[no_unique_address]] Resolution lexical_target = Resolution::external();
  ReferencePhase phase = ReferencePhase::DefinitionTime;
  ReferenceRole role = ReferenceRole::Value;
  [[no_unique_address]] NameLookup lookup;
  OriginDomain origin_domain = OriginDomain::Production;
  ReferenceBindingState binding_state;
  SourceRange span; // where the name stands

  // Where the read is evaluated: the context of its scope (a name is read in the scope whose
  // code evaluates it; defaults and decorators belong to the enclosing scope).
  constexpr ContextId source_context() const { return ContextId(source_scope.value); }
};
static_assert(sizeof(Reference) == 64, "a project holds a reference per name read");

// The annotation semantics of one reference: an entry of the model's list beside the references
// table, which only the names an annotation walk records have.
struct ReferenceAnnotation {
  ReferenceId reference;
  AnnotationSemantics semantics;
};

} // namespace tarvex
