// How a module exports a name: listed in `__all__`, re-exported by a package, or a public
// binding of a package.
#pragma once

#include <cstdint>

#include "tarvex_core/semantic/enum_text.h"

namespace tarvex {

enum class ExportKind : uint8_t { ExplicitAll, DirectReExport, AliasedReExport, PackagePublicBinding };

TARVEX_ENUM_TEXTS(ExportKind, PackagePublicBinding, {"explicit_all", "ExplicitAll"},
                  {"direct_re_export", "DirectReExport"},
                  {"aliased_re_export", "AliasedReExport"},
                  {"package_public_binding", "PackagePublicBinding"});

} // namespace tarvex
