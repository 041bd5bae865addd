#include "tarvex_cli/huge_page_heap.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace tarvex {
namespace {

constexpr const char *kTunables = "GLIBC_TUNABLES";
// Huge pages where the kernel gives them on request, and each heap grown 64 MiB beyond what is
// asked, so that the pages are taken in few large steps.
constexpr std::string_view kHeapSetting = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";

bool huge_pages_available() {
  std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  if (!std::getline(policy, line))
    return false;
  return line.find("[never]") == std::string::npos;
}

} // namespace

void restart_with_huge_page_heap(char **argv) {
#ifdef __GLIBC__
  const char *current = std::getenv(kTunables);
  if (current && std::string_view(current).find("glibc.malloc.hugetlb") != std::string_view::npos)
    return;
  if (!huge_pages_available())
    return;
  std::string tunables = current && *current ? std::string(current) + ":" : std::string();
  tunables += kHeapSetting;
  if (setenv(kTunables, tunables.c_str(), 1) != 0)
    return;
  execv("/proc/self/exe", argv);
  // The restart failed: run on with the heap as it is. The setting stays in the environment,
  // where it does nothing to this process.
#else
  (void)argv;
#endif
}

} // namespace tarvex
