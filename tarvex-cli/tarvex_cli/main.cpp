#include <cstdio>
#include <new>

#include "tarvex_cli/dispatch.h"
#include "tarvex_cli/huge_page_heap.h"

int main(int argc, char **argv) {
  tarvex::restart_with_huge_page_heap(argv);
  try {
    return tarvex::main_with_exit_code(argc, argv);
  } catch (const std::bad_alloc &) {
    // A module that cannot get memory is skipped where it is loaded; this is what is left when
    // the run as a whole cannot go on. The text is a literal, so saying it allocates nothing.
    std::fputs("tarvex: out of memory\n", stderr);
    return 2;
  }
}
