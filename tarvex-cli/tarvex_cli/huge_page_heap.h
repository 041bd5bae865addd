// Fresh memory is what a large run waits for most: the system backs the heap one 4 KiB page at a
// time, and on a virtual machine each of those first touches costs tens of microseconds. The C
// library's allocator backs its heaps with 2 MiB pages, and grows them in large steps, only when
// told so in its environment before the process starts, so the program restarts itself once with
// that setting added.
#pragma once

namespace tarvex {

// Returns at once when the allocator has its setting already (a restarted process, or a user who
// chose a setting of their own), when a limit on the address space or the data segment (under
// 1 GiB) has too little room for the larger heap steps, when the system has no huge pages to
// give, or when the restart fails; otherwise the process image is replaced and this does not
// return.
void restart_with_huge_page_heap(char **argv);

} // namespace tarvex
