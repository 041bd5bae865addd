// The roots of an analysis: what kind of entry point each one is, how it is invoked and which
// reachability domain it seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Describes one analysis root as a plain record and gives its three enums their JSON spellings. A
// root says how the target is entered and in which domain its effects count, and it is kept even
// when the target does not resolve.
enum class RootKind : uint8_t {
  ConfiguredModule,
  ConfiguredObject,
  ConsoleScript,
  GuiScript,
  EntryPoint,
  MainGuard,
  PackageMain,
  TestRoot,
  PytestPlugin,
  LibrarySurface,
};

enum class RootInvocation : uint8_t { ExecuteModule, ExternalUse, Call };

enum class ReachabilityDomain : uint8_t { Production, Test, ExternalSurface };

constexpr std::string_view root_kind_json(RootKind value) {
  // Indexed by the enumerator's numeric value, so the strings must keep the declaration order:
  // PackageMain is 6 and gives "package_main".
  constexpr std::string_view names[] = {
      "configured_module", "configured_object", "console_script", "gui_script",
      "entry_point",       "main_guard",        "package_main",   "test_root",
      "pytest_plugin",     "library_surface"};
  return names[static_cast<size_t>(value)];
}

constexpr std::string_view root_invocation_json(RootInvocation value) {
  constexpr std::string_view names[] = {"execute_module", "external_use", "call"};
  return names[static_cast<size_t>(value)];
}

constexpr std::string_view reachability_domain_json(ReachabilityDomain value) {
  constexpr std::string_view names[] = {"production", "test", "external_surface"};
  return names[static_cast<size_t>(value)];
}

struct AnalysisRoot {
  // Overwritten by append_root with the root's position in the list.
  uint32_t id = 0;
  RootKind kind = RootKind::ConfiguredModule;
  RootInvocation invocation = RootInvocation::ExecuteModule;
  ReachabilityDomain domain = ReachabilityDomain::Production;
  std::string target;
  // Stays empty for a root whose target did not resolve.
  std::optional<std::string> module;
  bool resolved = false;
  std::string detail;
};

} // namespace tarvex
