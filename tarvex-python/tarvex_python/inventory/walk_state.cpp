#include "tarvex_python/inventory/walk_state.h"

#include <algorithm>

#include "tarvex_python/inventory/private_names.h"

namespace tarvex {
namespace {

constexpr NameId kUntranslated{UINT32_MAX};

} // namespace

const EnclosingFrame *nearest_binding_frame(const ScopeWalkState &state, NameId name) {
  const FrameStack::Node *node = state.enclosing_frames.innermost();
  if (node != nullptr && is_function_like(state.scope_kind))
    node = node->outer;
  for (; node != nullptr; node = node->outer) {
    const EnclosingFrame &frame = node->frame;
    if (is_function_like(frame.kind) && frame.declarations->in_bound_names(name))
      return &frame;
  }
  return nullptr;
}

bool SymbolIdSet::contains(SymbolId symbol) const {
  return std::binary_search(ids_.begin(), ids_.end(), symbol);
}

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
      future_annotations(future_annotations), translated_(tree.names.size(), kUntranslated) {}

NameId InventoryContext::semantic_name(pysyntax::NameId id,
                                       std::optional<std::string_view> mangling_class) {
  std::string_view written = tree.name(id);
  if (is_mangled_private_name(written, mangling_class))
    return builder.intern_name(mangle_private_name(written, mangling_class));
  if (id.value >= translated_.size())
    translated_.resize(id.value + 1, kUntranslated);
  NameId &translated = translated_[id.value];
  if (translated == kUntranslated)
    translated = builder.intern_name(written);
  return translated;
}

NameId InventoryContext::semantic_name(std::string_view text,
                                       std::optional<std::string_view> mangling_class) {
  if (is_mangled_private_name(text, mangling_class))
    return builder.intern_name(mangle_private_name(text, mangling_class));
  return builder.intern_name(text);
}

DeclarationTables &InventoryContext::new_tables() { return tables_.emplace_back(); }

DeclarationTables &InventoryContext::tables_to_extend(const ScopeWalkState &state) {
  // Every table was created non-const by new_tables(); states only see it through a const view.
  return const_cast<DeclarationTables &>(*state.declarations);
}

FrameStack InventoryContext::push_frame(FrameStack frames, EnclosingFrame frame) {
  auto *node = storage_.make<FrameStack::Node>();
  node->frame = frame;
  node->outer = frames.innermost_;
  return FrameStack(node);
}

std::string_view InventoryContext::keep_text(std::string_view text) {
  return storage_.copy_string(text);
}

} // namespace tarvex
