// What module-level evaluation and the import graph need from the syntax of every module:
// imports with the bindings they create, star imports, plain-name assignments, attribute uses,
// calls, dynamic operations and namespace introspection. Facts point into the syntax trees,
// which outlive the analysis; names are views into the trees' name tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/model_index.h"

namespace tarvex {

enum class ImportFactKind : uint8_t { Import, ImportFrom, StarImport };

// One alias of an import: `import a.b` (Import), `from m import x` (ImportFrom) or
// `from m import *` (StarImport, which has no binding and no member).
struct ImportFact {
  ImportFactKind kind = ImportFactKind::Import;
  std::string_view module_name;           // Import: the dotted name as written
  std::string_view member;                // ImportFrom: the imported name, before any "as"
  std::optional<std::string_view> module; // from-imports: the module without its leading dots
  uint32_t level = 0;                     // from-imports: the number of leading dots
  BindingId binding;                      // Import, ImportFrom
  bool has_alias = false;                 // Import: an "as" name was given
  // Under `if TYPE_CHECKING:`: the import binds for the type checker and never runs, so it is
  // no edge of the import graph.
  bool type_only = false;
  ModuleId importer;
};

struct AssignmentFact {
  const pysyntax::Expr *value = nullptr;
  ModuleId module;
  BindingId binding;
};

enum class AttributeAccess : uint8_t { Load, Store, Delete };

TARVEX_ENUM_TEXTS(AttributeAccess, Delete, {"load", "Load"}, {"store", "Store"},
                  {"delete", "Delete"});

// The name an attribute is read from or a call calls, when it is a plain name: copied into
// the fact so that the evaluation can often decide without reading the syntax node.
pysyntax::NameId loaded_name_of(const pysyntax::Expr *expression);
// Whether the expression's module-level value is empty whatever the state: any kind but a
// name, an attribute, a call, a conditional expression or a boolean operation.
bool is_opaque_value(const pysyntax::Expr *expression);

struct AttributeFact {
  const pysyntax::Attribute *attribute = nullptr;
  ModuleId module;
  pysyntax::NameId object_name;    // `attribute->value` when it is a loaded name
  pysyntax::NameId attribute_name; // `attribute->attr.id`
  AttributeAccess access = AttributeAccess::Load;
  // `attribute->value` is no name, attribute, call or conditional: a literal, a subscript, an
  // operator... whose value is always empty.
  bool object_opaque = false;
  // A load of the previous fact's object: `a.b` recorded right after `a.b.c`.
  bool object_of_previous = false;
};

static_assert(sizeof(AttributeFact) <= 24,
              "attribute facts are the most numerous; the small fields share one word");

struct CallFact {
  const pysyntax::Call *call = nullptr;
  ModuleId module;
  pysyntax::NameId callee_name;      // the callee when it is a loaded name
  pysyntax::NameId callee_attribute; // the attribute name when the callee is an attribute
};

enum class DynamicCallKind : uint8_t {
  Getattr,
  Hasattr,
  Setattr,
  Delattr,
  Eval,
  Exec,
  AnnotationIntrospection,
};

TARVEX_ENUM_TEXTS(DynamicCallKind, AnnotationIntrospection, {"getattr", "Getattr"},
                  {"hasattr", "Hasattr"}, {"setattr", "Setattr"}, {"delattr", "Delattr"},
                  {"eval", "Eval"}, {"exec", "Exec"},
                  {"annotation_introspection", "AnnotationIntrospection"});

struct DynamicCallFact {
  const pysyntax::Call *call = nullptr;
  ModuleId module;
  DynamicCallKind kind = DynamicCallKind::Getattr;
};

// How a namespace mapping is used: read through a subscript, assigned or deleted through one,
// or handed on as a value (returned, assigned, passed, called on, unpacked...).
enum class NamespaceUsage : uint8_t { SubscriptRead, SubscriptTarget, Value };

TARVEX_ENUM_TEXTS(NamespaceUsage, Value, {"subscript_read", "SubscriptRead"},
                  {"subscript_target", "SubscriptTarget"}, {"value", "Value"});

// A call of `globals`, `locals` or `vars` (a Call whose callee is that Name, with or without
// arguments), or a read of a `__dict__` attribute (an Attribute in load context).
struct NamespaceIntrospectionFact {
  const pysyntax::Expr *expression = nullptr;
  ModuleId module;
  NamespaceUsage usage = NamespaceUsage::Value;
};

// The fact lists of a project, each in walk order, module after module.
struct ModuleFacts {
  std::vector<ImportFact> import_facts; // Import and ImportFrom
  std::vector<AssignmentFact> assignment_facts;
  std::vector<AttributeFact> attribute_facts;
  std::vector<CallFact> call_facts;
  std::vector<DynamicCallFact> dynamic_call_facts;
  std::vector<NamespaceIntrospectionFact> namespace_introspection_facts;
  std::vector<ImportFact> star_import_facts; // StarImport only
};

// Appends the facts of one module's statements and of every block nested in them, function and
// class bodies included. Binding ids come from the index's binding sites; an alias or target
// without a recorded binding gives no fact.
void collect_module_facts(ModuleFacts &facts, const ModelIndex &index, const LoadedModule &module);

// The facts of every loaded module, in loaded order, the modules walked by this thread and
// `workers` others; the lists are the same for any number of workers.
ModuleFacts collect_project_facts(const ModelIndex &index, const LoadedProject &loaded,
                                  unsigned workers = analysis_worker_count());

// The dynamic operation a call performs, judged by its callee's text alone.
std::optional<DynamicCallKind> dynamic_call_kind(const ParsedSource &module,
                                                 const pysyntax::Call &call);

} // namespace tarvex
