#include "tarvex_cli/huge_page_heap.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

namespace tarvex {
namespace {

constexpr const char *kTunables = "GLIBC_TUNABLES";
// Huge pages where the kernel gives them on request, and each heap grown this much beyond what
// is asked, so that the pages are taken in few large steps.
constexpr rlim_t kHeapPadBytes = rlim_t(64) << 20;
// The pad is asked for with every growth of the heap, and where a limit leaves no room for it
// even a small allocation fails; at start-up that is one in a static initialiser, before main
// could report it. So the restart is only made where the pad takes a sixteenth of the limit at
// most.
constexpr rlim_t kLeastLimitForPad = kHeapPadBytes * 16;

// Whether the limits on the address space and on the data segment leave the padded heap room.
bool limits_leave_room_for_pad() {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
      return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kLeastLimitForPad)
      return false;
  }
  return true;
}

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
  if (!limits_leave_room_for_pad() || !huge_pages_available())
    return;
  std::string tunables = current && *current ? std::string(current) + ":" : std::string();
  tunables += "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=" + std::to_string(kHeapPadBytes);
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
