// Source roots: the directories whose Python files make up a project, how each was chosen,
// and the description of them that every report shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

enum class SourceRootKind : uint8_t { Explicit, ToolTarvex, ConventionalSrc, FlatProject };

// The text reports show for a kind: "explicit", "tool-tarvex", "conventional-src",
// "flat-project".
std::string_view source_root_kind_text(SourceRootKind kind);

struct SourceRoot {
  std::filesystem::path path; // the resolved directory
  SourceRootKind kind = SourceRootKind::FlatProject;
};

struct SourceRootDescription {
  std::string path; // relative to the project root, in display form
  std::string kind;

  friend bool operator==(const SourceRootDescription &, const SourceRootDescription &) = default;
};

std::vector<SourceRootDescription> describe_source_roots(const std::vector<SourceRoot> &roots,
                                                         const std::filesystem::path &project_root);

} // namespace tarvex
