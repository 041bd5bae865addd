#include <cstdio>
#include <exception>
#include <new>
#include <typeinfo>

#include <cxxabi.h>
#include <unistd.h>

#include "tarvex_cli/address_limit.h"
#include "tarvex_cli/dispatch.h"
#include "tarvex_cli/huge_page_heap.h"

namespace {

// The text is a literal, so saying it allocates nothing.
constexpr char kOutOfMemory[] = "tarvex: out of memory\n";

std::terminate_handler default_terminate = nullptr;

// Memory can run out where no handler in main sees it: in the static initialisers of the
// libraries before main (under a small address-space limit their first allocation fails), or
// where the exception itself cannot be allocated, which ends in std::terminate with no exception
// at all (the one way this program reaches it with none). Such a run ends as every run out of
// memory does; any other exception that reaches std::terminate still aborts, as it is a fault
// of the program.
[[noreturn]] void terminate_out_of_memory() {
  const std::type_info *thrown = abi::__cxa_current_exception_type();
  if (thrown == nullptr || *thrown == typeid(std::bad_alloc) ||
      *thrown == typeid(std::bad_array_new_length)) {
    ssize_t written = write(STDERR_FILENO, kOutOfMemory, sizeof kOutOfMemory - 1);
    (void)written;
    _exit(2);
  }
  if (default_terminate)
    default_terminate();
  std::abort();
}

// Before every static initialiser of default priority, which is where the libraries allocate.
[[gnu::constructor(101)]] void install_terminate_handler() {
  default_terminate = std::set_terminate(terminate_out_of_memory);
}

} // namespace

int main(int argc, char **argv) {
  tarvex::restart_with_huge_page_heap(argv);
  tarvex::fit_threads_to_address_limit();
  try {
    return tarvex::main_with_exit_code(argc, argv);
  } catch (const std::bad_alloc &) {
    // A module that cannot get memory is skipped where it is loaded; this is what is left when
    // the run as a whole cannot go on.
    std::fputs(kOutOfMemory, stderr);
    return 2;
  }
}
