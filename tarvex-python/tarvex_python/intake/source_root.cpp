/*
 * Turns the chosen source roots into the path and kind strings that reports show, one description
 * per root in input order.
 */
#include "tarvex_python/intake/source_root.h"

#include "tarvex_python/intake/display_path.h"

namespace tarvex {

std::string_view source_root_kind_text(SourceRootKind kind) {
  // Indexed by the enum's numeric value, so the texts must keep the order in which SourceRootKind
  // declares its kinds.
  constexpr std::string_view texts[] = {"explicit", "tool-tarvex", "conventional-src",
                                        "flat-project"};
  return texts[static_cast<size_t>(kind)];
}

std::vector<SourceRootDescription>
describe_source_roots(const std::vector<SourceRoot> &roots,
                      const std::filesystem::path &project_root) {
  std::vector<SourceRootDescription> out;
  out.reserve(roots.size());
  for (const SourceRoot &root : roots)
    out.push_back({relative_display_path(project_root, root.path),
                   std::string(source_root_kind_text(root.kind))});
  return out;
}

} // namespace tarvex
