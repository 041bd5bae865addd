/*
 * Keeps the state of a module's syntax walk and resolves names against it. Opening a nested scope
 * takes two steps: open_nested_scope records it in the builder, then nested_body_state copies the
 * enclosing state, points it at the new tables and, for function-like scopes, pushes a frame.
 * search_enclosing_frames later follows those frames outwards. The tables and frames live in the
 * InventoryContext while states hold bare pointers to them, so storage may be released only once
 * no state made after the mark is in use. The context also caches translated names and module
 * symbols, and keeps the sets of symbols imported from typing.
 */
#include "tarvex_python/inventory/walk_state.h"

#include <algorithm>

#include "tarvex_python/inventory/private_names.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {

FrameSearch search_enclosing_frames(const ScopeWalkState &state, NameId name,
                                    FrameSearchPurpose purpose) {
  // A function-like scope has already pushed its own frame in nested_body_state, so the innermost
  // node is that scope itself and is skipped. A class body pushes none, so its innermost node is
  // already an enclosing function and must be searched.
  const FrameStack::Node *node = state.enclosing_frames.innermost();
  if (node != nullptr && is_function_like(state.scope_kind))
    node = node->outer;
  for (; node != nullptr; node = node->outer) {
    const EnclosingFrame &frame = node->frame;
    if (!is_function_like(frame.kind))
      continue;
    const DeclaredName *entry = frame.declarations->find(name);
    if (entry == nullptr)
      continue;
    // Tested before kBound, so a name that is both declared global and assigned in the frame still
    // resolves to the module.
    if (entry->has(DeclaredName::kGlobal))
      return FrameSearch{nullptr, nullptr, true};
    if (entry->has(DeclaredName::kNonlocal))
      continue;
    // A name that is only a comprehension target in this frame stops a Nonlocal search here, while
    // a Read search goes on outwards.
    if (entry->has(DeclaredName::kBound) ||
        (purpose == FrameSearchPurpose::Nonlocal && entry->has(DeclaredName::kComprehensionTarget)))
      return FrameSearch{&frame, entry, false};
  }
  return FrameSearch{};
}

bool SymbolIdSet::contains(SymbolId symbol) const {
  return std::binary_search(ids_.begin(), ids_.end(), symbol);
}

// Inserts at the lower bound, which keeps the ids sorted and free of duplicates, as the binary
// search in contains() needs. Adding 5 to {3, 9} puts it before 9; adding 9 again changes nothing.
void SymbolIdSet::insert(SymbolId symbol) {
  auto at = std::lower_bound(ids_.begin(), ids_.end(), symbol);
  if (at == ids_.end() || *at != symbol)
    ids_.insert(at, symbol);
}

void SymbolIdSet::erase(SymbolId symbol) {
  auto at = std::lower_bound(ids_.begin(), ids_.end(), symbol);
  if (at != ids_.end() && *at == symbol)
    ids_.erase(at);
}

InventoryContext::InventoryContext(SemanticModelBuilder &builder,
                                   std::vector<Diagnostic> &diagnostics,
                                   const pysyntax::ParsedModule &tree, std::string_view module_path,
                                   std::string_view source, ModuleId module,
                                   PythonVersion target_version, bool future_annotations)
    : builder(builder), diagnostics(diagnostics), tree(tree), module_path(module_path),
      source(source), module(module), target_version(target_version),
      future_annotations(future_annotations), translated_(tree.names.size()) {}

// Each entry pairs an imported name with a pointer to a member set, so the table can be constant
// and shared while the result still points into this context. A name outside the table gives null,
// which the caller must check.
SymbolIdSet *InventoryContext::typing_import_markers(std::string_view name) {
  struct Marker {
    std::string_view name;
    SymbolIdSet InventoryContext::*set;
  };
  static constexpr Marker kMarkers[] = {
      {"TYPE_CHECKING", &InventoryContext::type_checking_symbols},
      {"overload", &InventoryContext::overload_symbols},
      {"Literal", &InventoryContext::literal_symbols},
      {"Annotated", &InventoryContext::annotated_symbols},
      {"cast", &InventoryContext::cast_symbols},
      {"ForwardRef", &InventoryContext::forward_ref_symbols},
      {"TypeVar", &InventoryContext::type_var_symbols},
  };
  for (const Marker &marker : kMarkers)
    if (marker.name == name)
      return &(this->*marker.set);
  return nullptr;
}

// Erasing an absent symbol does nothing, so every set is tried without asking which one holds it.
// A marker set added to the context must be listed here too, or a rebound name would keep its old
// marker.
void InventoryContext::forget_markers(SymbolId symbol) {
  for (SymbolIdSet *set :
       {&type_checking_symbols, &typing_module_symbols, &literal_symbols, &annotated_symbols,
        &overload_symbols, &cast_symbols, &forward_ref_symbols, &type_var_symbols})
    set->erase(symbol);
}

NameId InventoryContext::translate_name(const pysyntax::NameTable &names, pysyntax::NameId id,
                                        std::optional<std::string_view> mangling_class) {
  std::string_view written = names.text(id);
  // Mangled names bypass the cache because their result depends on the class: `__x` in class A and
  // in class B are two model names with one tree id, and a cached entry would give one class the
  // other's name.
  if (is_mangled_private_name(written, mangling_class))
    return builder.intern_name(mangle_private_name(written, mangling_class));
  if (&names != &tree.names) // the ids of another tree would index the wrong translations
    return builder.intern_name(written);
  if (id.value >= translated_.size())
    translated_.resize(id.value + 1);
  // The reference is taken after the resize, which may move the entries. The private shape is
  // stored with the name so that semantic_name can tell, without reading the text, when a class
  // around it calls for mangling.
  Translation &translated = translated_[id.value];
  if (translated.name == kUntranslated)
    translated = {builder.intern_name(written), has_private_name_shape(written)};
  return translated.name;
}

namespace {

// The growth of the list, apart, so that the common append saves no registers.
[[gnu::noinline]] void append_growing(NameReferences &list, const NameReference &entry) {
  list.push_back(entry);
}

} // namespace

void InventoryContext::note_name_reference(const pysyntax::Name &name, ContextId source_context,
                                           ReferenceId reference) {
  if (name_references == nullptr)
    return;
  NameReferences &list = *name_references;
  // Testing the capacity first sends the reallocating append to the separate function, so the
  // push_back below always has room.
  if (list.size() == list.capacity()) [[unlikely]]
    return append_growing(list, {&name, source_context, reference});
  list.push_back({&name, source_context, reference});
}

NameId InventoryContext::written_spelling(const pysyntax::Name &name) {
  // Most names are written as they are normalised: the translation cache serves those.
  std::string_view written = name_reference_spelling(source, name);
  if (written == text(name.id))
    return spelling(tree.names, name.id);
  // A spelling that differs from the normalised text is interned directly; caching it under the
  // tree id would give later lookups of that id the wrong name.
  return builder.intern_name(written);
}

SymbolId InventoryContext::module_symbol(ScopeId module_scope, NameId name) {
  // The cache is indexed by name alone, so it can serve one module scope at a time; a different
  // scope empties it first.
  if (module_symbols_scope_ != module_scope) {
    module_symbols_.clear();
    module_symbols_scope_ = module_scope;
  }
  // Grows to the model's whole name count at once rather than name by name: with 100 names
  // interned, asking for name 40 makes 100 entries, and later requests for any of those names need
  // no resize.
  if (name.value >= module_symbols_.size())
    module_symbols_.resize(std::max<size_t>(name.value + 1, builder.model().names.size()),
                           kNoSymbol);
  SymbolId &known = module_symbols_[name.value];
  if (known == kNoSymbol)
    known = builder.intern_symbol(module, module_scope, name);
  return known;
}

NameId InventoryContext::semantic_name(std::string_view text,
                                       std::optional<std::string_view> mangling_class) {
  // This overload has no tree id to index the translations by, so each call interns its text anew.
  if (is_mangled_private_name(text, mangling_class))
    return builder.intern_name(mangle_private_name(text, mangling_class));
  return builder.intern_name(text);
}

DeclarationTables &InventoryContext::new_tables() {
  DeclarationTables &tables = tables_.push();
  // The outermost tables serve a scope after another all through the module, and hold most of
  // its lookups: they index names directly. Deeper ones (the many lambdas and comprehensions of
  // one function, say) keep the small index of their own entries, so that the direct indexes,
  // each as long as the module's names, stay a few.
  if (tables_.size() <= kDirectlyIndexedTables)
    tables.keep_direct_index();
  return tables;
}

// Pops both stacks back to the sizes in the mark. Popped tables are cleared and handed out again
// by new_tables, so a state or frame kept past this point would read another scope's declarations.
// Marks must therefore be released innermost first.
void InventoryContext::release_walk_storage_after(WalkStorageMark mark) {
  while (tables_.size() > mark.tables)
    tables_.pop_back();
  while (frames_.size() > mark.frames)
    frames_.pop_back();
}

DeclarationTables &InventoryContext::tables_to_extend(const ScopeWalkState &state) {
  // Every table was created non-const by new_tables(); states only see it through a const view.
  return const_cast<DeclarationTables &>(*state.declarations);
}

FrameStack InventoryContext::push_frame(FrameStack frames, EnclosingFrame frame) {
  // StableStack never moves its elements, so the node's address stays valid as more frames are
  // pushed. The stack passed in is left as it was, so sibling scopes can each push onto the same
  // outer frames.
  FrameStack::Node *node = &frames_.emplace_back();
  node->frame = frame;
  node->outer = frames.innermost_;
  return FrameStack(node);
}

ScopeAndContext open_nested_scope(InventoryContext &context, const ScopeWalkState &enclosing,
                                  std::string_view name, SourceRange range, ScopeKind kind) {
  // The two parents can differ: for a method, the parent context is the class body's, while the
  // parent scope is the one around the class, because a class never becomes the lexical parent.
  return context.builder.add_scope({.name = name,
                                    .parent_scope = enclosing.lexical_parent_scope,
                                    .parent_context = enclosing.context,
                                    .range = range,
                                    .module = context.module,
                                    .kind = kind});
}

ScopeWalkState nested_body_state(InventoryContext &context, const ScopeWalkState &enclosing,
                                 ScopeAndContext opened, ScopeKind kind,
                                 const DeclarationTables &tables) {
  ScopeWalkState body = enclosing; // module scope, origin domain, phase override, frames, ...
  body.scope = opened.scope;
  body.context = opened.context;
  body.scope_kind = kind;
  body.declarations = &tables;
  if (is_function_like(kind)) {
    body.lexical_parent_scope = opened.scope;
    // Set only when the function-like scope sits directly in a class body; otherwise the copied
    // value stands. For `class C` with method `f` and a function `g` inside it, `f` gets C here
    // and `g` inherits it.
    if (enclosing.scope_kind == ScopeKind::Class)
      body.class_cell_scope = enclosing.scope;
    // The new frame refers to the same tables as the state, so names declared in them are seen by
    // scopes nested further in.
    body.enclosing_frames =
        context.push_frame(enclosing.enclosing_frames, EnclosingFrame{&tables, opened.scope, kind});
  }
  return body;
}

} // namespace tarvex
