// The working structures of the syntax walk of one module: the module-wide InventoryContext and
// the per-scope ScopeWalkState with its enclosing frames. A walk state is a small value that
// every statement and nested block gets its own copy of; the declaration tables and frames it
// points to are shared and never change once their scope's walk has begun, so a copy costs a
// few words whatever the size of the module.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "python_syntax/ast.h"
#include "python_syntax/parser.h"
#include "tarvex_core/origin.h"
#include "tarvex_core/python_version.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_core/semantic/scope.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/intake/diagnostic.h"
#include "tarvex_python/inventory/declaration_tables.h"
#include "tarvex_python/inventory/name_references.h"
#include "tarvex_python/inventory/syntax_links.h"

namespace tarvex {

// A stack whose elements never move: chunks of a fixed number of them, kept when emptied, so
// that a walk opening and closing scopes by the million reuses the same few chunks instead of
// allocating a block each time it crosses one.
template <typename T> class StableStack {
public:
  StableStack() = default;
  StableStack(const StableStack &) = delete;
  StableStack &operator=(const StableStack &) = delete;
  ~StableStack() {
    while (size_ > 0)
      pop_back();
  }

  size_t size() const { return size_; }
  template <typename... Args> T &emplace_back(Args &&...args) {
    if (size_ == chunks_.size() * kChunk)
      chunks_.push_back(std::make_unique<Slot[]>(kChunk));
    T *made = std::construct_at(slot(size_), std::forward<Args>(args)...);
    ++size_;
    return *made;
  }
  void pop_back() { std::destroy_at(slot(--size_)); }
  T &operator[](size_t index) { return *slot(index); }

private:
  static constexpr size_t kChunk = 64;
  struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  T *slot(size_t index) {
    return std::launder(reinterpret_cast<T *>(chunks_[index / kChunk][index % kChunk].bytes));
  }

  std::vector<std::unique_ptr<Slot[]>> chunks_;
  size_t size_ = 0;
};

// A stack of elements that stay made when popped, emptied by their `clear()` but keeping the
// room they allocated, so that the scopes a walk opens one after another reuse the same few
// tables' blocks instead of allocating and freeing each table's own.
template <typename T> class ReusingStack {
public:
  size_t size() const { return in_use_; }
  // An empty element (new, or one popped and cleared).
  T &push() {
    if (in_use_ == made_.size())
      made_.emplace_back();
    return made_[in_use_++];
  }
  void pop_back() { made_[--in_use_].clear(); }

private:
  StableStack<T> made_;
  size_t in_use_ = 0; // the elements below are in use, the rest cleared
};

// One function-like scope around (or, for function, lambda and comprehension scopes, being) the
// scope being walked. Class and module scopes never become frames.
struct EnclosingFrame {
  const DeclarationTables *declarations = nullptr;
  ScopeId scope;
  ScopeKind kind = ScopeKind::Function;
};

// The tables of a scope seen from outside it (the nearest class body from an annotation scope,
// the type-parameter scope of a generic class from its body).
struct ScopeTablesRef {
  const DeclarationTables *declarations = nullptr;
  ScopeId scope;
};

// The frames around a scope, innermost first. A persistent list: pushing a frame makes a new
// stack that shares every older frame, so walk states copy a pointer, not a list.
class FrameStack {
public:
  struct Node {
    EnclosingFrame frame;
    const Node *outer = nullptr;
  };

  FrameStack() = default;

  const Node *innermost() const { return innermost_; }
  bool empty() const { return innermost_ == nullptr; }
  // The frames from the innermost outwards.
  template <typename F> void for_each(F &&visit) const {
    for (const Node *node = innermost_; node != nullptr; node = node->outer)
      visit(node->frame);
  }

private:
  friend class InventoryContext; // the nodes live in the context's storage
  explicit FrameStack(const Node *innermost) : innermost_(innermost) {}

  const Node *innermost_ = nullptr;
};

// The state of the walk in one scope. Trivially copyable: each statement and nested block takes
// its own copy, and what a copy changes (only `phase_override`) reaches no other copy.
struct ScopeWalkState {
  ScopeId scope;                // where symbols, bindings and references are made by default
  ContextId context;            // source context of every reference made here
  ScopeId module_scope;         // target of `global` names and global lookups
  ScopeId lexical_parent_scope; // parent scope of a function or class opened here
  ScopeKind scope_kind = ScopeKind::Module;
  std::optional<ReferencePhase> phase_override; // phase of every plain load recorded here
  OriginDomain origin_domain = OriginDomain::Production;
  // Qualified-name prefix: the dotted module name at module level, else the qualified name of
  // the enclosing definition. Points into the module input or the model's texts.
  std::string_view qualified_prefix;
  // Class name used for private-name mangling; absent outside class bodies.
  std::optional<std::string_view> mangling_class;
  const DeclarationTables *declarations = nullptr; // the current scope's tables
  FrameStack enclosing_frames;
  std::optional<ScopeTablesRef> class_frame;
  std::optional<ScopeTablesRef> type_parameter_frame;
  // The class whose implicit `__class__` cell code here sees: the class of the nearest function
  // defined directly in a class body. Absent at module level and in classes outside functions.
  std::optional<ScopeId> class_cell_scope;

  const DeclarationTables &tables() const { return *declarations; }
};

static_assert(std::is_trivially_copyable_v<ScopeWalkState>,
              "a walk state is copied per statement and must stay a few plain words");

// Whether a scope of this kind runs as a function body (and so is a frame of its own).
constexpr bool is_function_like(ScopeKind kind) {
  return kind == ScopeKind::Function || kind == ScopeKind::Lambda ||
         kind == ScopeKind::Comprehension;
}

// Where the search of the function-like frames around a scope ends for one name.
struct FrameSearch {
  const EnclosingFrame *frame = nullptr; // the frame that binds the name
  const DeclaredName *entry = nullptr;   // the name's entry in that frame's tables
  bool module = false; // a frame declares the name `global`: it is the module's name
};

enum class FrameSearchPurpose : uint8_t {
  Read,     // the enclosing-function lookup of a read
  Nonlocal, // the target of a `nonlocal` name, which also sees deferred comprehension targets
};

// Searches the frames from the innermost outwards, the innermost skipped when the state's scope
// is itself function-like (that frame is the scope), frames of other kinds passed over. A frame
// that declares the name `global` ends the search at the module; one that declares it
// `nonlocal` is passed over (the name lives further out); the first other frame that binds it
// ends the search there. Neither `frame` nor `module` is set when no frame binds the name.
FrameSearch search_enclosing_frames(const ScopeWalkState &state, NameId name,
                                    FrameSearchPurpose purpose);

// A set of symbol ids kept sorted, for the context's import markers.
class SymbolIdSet {
public:
  bool contains(SymbolId symbol) const;
  void insert(SymbolId symbol);
  void erase(SymbolId symbol);
  bool empty() const { return ids_.empty(); }
  const std::vector<SymbolId> &ids() const { return ids_; }

private:
  std::vector<SymbolId> ids_;
};

// One pending step of the iterative expression walk (expression_walk.cpp), and the storage the
// walk reuses from one expression to the next. `state` indexes `states`.
struct ExpressionTask {
  uint8_t kind = 0;
  ReferenceRole role = ReferenceRole::Value;
  uint32_t state = 0;
  const pysyntax::Node *node = nullptr;
};

struct ExpressionWalkStorage {
  std::vector<ExpressionTask> tasks;
  std::vector<ScopeWalkState> states;
};

// One pending expression of the declaration pre-pass (declaration_prepass.cpp): a read, or an
// assignment expression's target, taken after its value.
struct DeclarationWork {
  const pysyntax::Expr *expression = nullptr;
  bool is_target = false;
};

// The module-wide record of one call of build_module_inventory: what every scope's walk writes
// to (builder, diagnostics, the import markers) and the storage that the walk states point into
// (declaration tables, frames and qualified names), which lives as long as the context.
class InventoryContext {
public:
  InventoryContext(SemanticModelBuilder &builder, std::vector<Diagnostic> &diagnostics,
                   const pysyntax::ParsedModule &tree, std::string_view module_path,
                   std::string_view source, ModuleId module, PythonVersion target_version,
                   bool future_annotations);
  InventoryContext(const InventoryContext &) = delete;
  InventoryContext &operator=(const InventoryContext &) = delete;

  SemanticModelBuilder &builder;
  std::vector<Diagnostic> &diagnostics;
  const pysyntax::ParsedModule &tree; // identifier texts of the module's syntax tree
  std::string_view module_path;       // display path; the path of every diagnostic raised
  std::string_view source;            // decoded source text
  // Symbols bound by importing TYPE_CHECKING, the module typing, Literal, Annotated, overload,
  // cast, ForwardRef and TypeVar from typing or typing_extensions. Imports add to them; every
  // other binding removes its symbol.
  SymbolIdSet type_checking_symbols;
  SymbolIdSet typing_module_symbols;
  SymbolIdSet literal_symbols;
  SymbolIdSet annotated_symbols;
  SymbolIdSet overload_symbols;
  SymbolIdSet cast_symbols;
  SymbolIdSet forward_ref_symbols;
  SymbolIdSet type_var_symbols;
  // The set of those an import of `name` from typing or typing_extensions adds to, or null.
  SymbolIdSet *typing_import_markers(std::string_view name);
  // Removes `symbol` from every one of those sets.
  void forget_markers(SymbolId symbol);
  ModuleId module;
  PythonVersion target_version;
  bool future_annotations = false;
  ExpressionWalkStorage expression_walk; // scratch of visit_expression, reused
  // Scratch of the declaration pre-pass and of the symbols of a new scope, reused by every scope
  // (each use works above the part a use under way holds, or empties it when done).
  std::vector<DeclarationWork> declaration_work;
  std::vector<const DeclaredName *> sorted_names;
  std::string name_scratch; // a qualified name being made, before the model keeps it
  // Where the references of the tree's names are listed with their nodes, when the caller
  // asked for them (flow reads them back); null otherwise.
  NameReferences *name_references = nullptr;
  // Where the module's statements, aliases, bound names and scope openers are linked to their
  // records, when the caller asked for the link; null otherwise.
  SyntaxLinks *links = nullptr;
  void link_definition(const pysyntax::Stmt &statement, DefinitionId definition) {
    if (links != nullptr)
      links->link_definition(statement, definition);
  }
  void link_alias(const pysyntax::Alias &alias, BindingId binding) {
    if (links != nullptr)
      links->link_alias(alias, binding);
  }
  void link_name_binding(const pysyntax::Name &target, BindingId binding) {
    if (links != nullptr)
      links->link_name_binding(target, binding);
  }
  void link_identifier_binding(const pysyntax::Identifier &name, BindingId binding) {
    if (links != nullptr)
      links->link_identifier_binding(name, binding);
  }
  void link_scope(const pysyntax::Node &node, ContextId context) {
    if (links != nullptr)
      links->link_scope(node, context);
  }

  // Lists the reference just made for a name of the module tree. Out of line: inlined, it grows
  // the expression walk's visitor past what the compiler inlines into the walk's loop.
  void note_name_reference(const pysyntax::Name &name, ContextId source_context,
                           ReferenceId reference);

  // The model's name of an identifier of `names` (the module tree's table, or a string
  // annotation's own), after mangling with `mangling_class`. The names of the module tree are
  // translated once per identifier; another table is translated by its texts.
  NameId semantic_name(const pysyntax::NameTable &names, pysyntax::NameId id,
                       std::optional<std::string_view> mangling_class) {
    // Nearly every call is for a tree name translated before that mangling leaves alone: it is
    // answered from the translation without looking at the text.
    if (&names == &tree.names && id.value < translated_.size()) {
      const Translation &known = translated_[id.value];
      if (known.name != kUntranslated &&
          !(known.private_shape && mangling_class && !mangling_class->empty()))
        return known.name;
    }
    return translate_name(names, id, mangling_class);
  }
  // The same for an identifier of the module tree.
  NameId semantic_name(pysyntax::NameId id, std::optional<std::string_view> mangling_class) {
    return semantic_name(tree.names, id, mangling_class);
  }
  NameId semantic_name(pysyntax::Identifier id, std::optional<std::string_view> mangling_class) {
    return semantic_name(tree.names, id.id, mangling_class);
  }
  // The model's name of a text (such as the first component of a dotted import), mangled.
  NameId semantic_name(std::string_view text, std::optional<std::string_view> mangling_class);
  std::string_view text(pysyntax::NameId id) const { return tree.name(id); }
  // The model's name of an unmangled identifier text (a reference's source spelling).
  NameId spelling(const pysyntax::NameTable &names, pysyntax::NameId id) {
    return semantic_name(names, id, std::nullopt);
  }
  // The spelling of a module-tree name read directly, as written in the source.
  NameId written_spelling(const pysyntax::Name &name);
  // The symbol of `name` in the module's scope `module_scope`, as the builder's intern_symbol
  // gives it. Global reads ask for the same names over and over: each is kept by its name.
  SymbolId module_symbol(ScopeId module_scope, NameId name);

  // Empty declaration tables owned by the context, for a new scope. They stay in place while
  // the context lives, so states and frames may point to them.
  DeclarationTables &new_tables();
  // What the context holds for the scopes being walked: their tables and frames. The walk of
  // a definition ends with no state or frame pointing to what was made for its scopes (its own,
  // its annotation scope, the lambdas and comprehensions inside it), so it releases it: a
  // module of a million functions would otherwise hold a million of each until its inventory
  // ends.
  struct WalkStorageMark {
    size_t tables = 0;
    size_t frames = 0;
  };
  WalkStorageMark walk_storage_mark() const { return {tables_.size(), frames_.size()}; }
  void release_walk_storage_after(WalkStorageMark mark);
  // Write access to the tables a state reads, for the one case where a scope's tables grow
  // while it is set up: the type parameters of an annotation scope, each declared before the
  // next is walked. Every table a state points to was made by new_tables().
  DeclarationTables &tables_to_extend(const ScopeWalkState &state);
  // The frames of `frames` with `frame` pushed as the new innermost one.
  FrameStack push_frame(FrameStack frames, EnclosingFrame frame);

private:
  static constexpr NameId kUntranslated{UINT32_MAX};
  // A tree name's model name, and whether its text has the shape mangling changes.
  struct Translation {
    NameId name = kUntranslated;
    bool private_shape = false;
  };

  NameId translate_name(const pysyntax::NameTable &names, pysyntax::NameId id,
                        std::optional<std::string_view> mangling_class);

  std::vector<Translation> translated_; // by tree NameId; kUntranslated when not yet
  static constexpr SymbolId kNoSymbol{UINT32_MAX};
  std::optional<ScopeId> module_symbols_scope_; // the scope module_symbols_ holds symbols of
  std::vector<SymbolId> module_symbols_;        // by model NameId; kNoSymbol when not yet
  // In the order they were made, each in place while later ones come and go.
  ReusingStack<DeclarationTables> tables_;
  // How many tables, from the bottom of tables_ up, keep a direct index (see new_tables).
  static constexpr size_t kDirectlyIndexedTables = 8;
  StableStack<FrameStack::Node> frames_;
};

} // namespace tarvex

namespace tarvex {

// Opens the scope and context of a function, class, lambda or comprehension below the state:
// its parent scope is the state's lexical parent (class bodies are skipped), its parent context
// the state's context.
ScopeAndContext open_nested_scope(InventoryContext &context, const ScopeWalkState &enclosing,
                                  std::string_view name, SourceRange range, ScopeKind kind);

// The state of a nested scope's body: the enclosing state with the new scope, context, kind and
// tables; a function-like scope also becomes the lexical parent and pushes its own frame.
ScopeWalkState nested_body_state(InventoryContext &context, const ScopeWalkState &enclosing,
                                 ScopeAndContext opened, ScopeKind kind,
                                 const DeclarationTables &tables);

} // namespace tarvex
