// The doubts module-level evaluation keeps about a module's names, and the per-module sets the
// import-cycle search starts filling.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

enum class ModuleUncertainty : uint8_t {
  DynamicAttributeRead,
  DynamicExecution,
  DynamicExport,
  DynamicImport,
  DynamicModuleAttribute,
  ExternalImport,
  ImportResolution,
  ModuleGetattr,
  NamespaceOrder,
  NamespaceMutation,
  PartialInitialization,
  RuntimeAnnotationIntrospection,
  UnsupportedNamespace,
};

TARVEX_ENUM_TEXTS(ModuleUncertainty, UnsupportedNamespace,
                  {"dynamic_attribute_read", "DynamicAttributeRead"},
                  {"dynamic_execution", "DynamicExecution"}, {"dynamic_export", "DynamicExport"},
                  {"dynamic_import", "DynamicImport"},
                  {"dynamic_module_attribute", "DynamicModuleAttribute"},
                  {"external_import", "ExternalImport"}, {"import_resolution", "ImportResolution"},
                  {"module_getattr", "ModuleGetattr"}, {"namespace_order", "NamespaceOrder"},
                  {"namespace_mutation", "NamespaceMutation"},
                  {"partial_initialization", "PartialInitialization"},
                  {"runtime_annotation_introspection", "RuntimeAnnotationIntrospection"},
                  {"unsupported_namespace", "UnsupportedNamespace"});

// Module id -> its doubts, ascending by code. A module without an entry has none.
using ModuleUncertaintySets = std::map<ModuleId, std::set<ModuleUncertainty>>;

// Inserts the code, creating the module's entry when absent; true when the code is new.
inline bool add_module_uncertainty(ModuleUncertaintySets &sets, ModuleId module,
                                   ModuleUncertainty code) {
  return sets[module].insert(code).second;
}

} // namespace tarvex
