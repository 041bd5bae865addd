// The entry of the syntax walk: one call per module that was read, decoded and parsed, in module
// order. It adds the module's record, scope and context to the run's builder, gives the module's
// bound and declared names their symbols first, and walks the module body.
#pragma once

#include <vector>

#include "tarvex_core/origin.h"
#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/intake/diagnostic.h"
#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/inventory/name_references.h"
#include "tarvex_python/inventory/syntax_links.h"

namespace tarvex {

// Everything found goes into the builder or is appended to `diagnostics`; nothing fails. Given
// `name_references`, the references of the tree's names are appended there with their nodes.
// Given `links` (which needs `name_references` too), the module's link from syntax to records
// is made there, finished, with the ids of the builder.
void build_module_inventory(SemanticModelBuilder &builder, std::vector<Diagnostic> &diagnostics,
                            const ModuleInput &input, const ParsedSource &parsed,
                            OriginDomain origin_domain, OriginEvidence origin_evidence,
                            NameReferences *name_references = nullptr,
                            SyntaxLinks *links = nullptr);

} // namespace tarvex
