// Fresh memory is what a large run waits for most: the system backs the heap one 4 KiB page at a
// time, and on a virtual machine each of those first touches costs tens of microseconds. The C
// library's allocator backs its heaps with 2 MiB pages, and grows them in large steps, only when
// told so in its environment before the process starts, so the program restarts itself once with
// that setting added.
#pragma once

#include <cstddef>

namespace tarvex {

// Returns at once when the allocator has its setting already (a restarted process, or a user who
// chose a setting of their own), when the system has no huge pages to give, or when the restart
// fails; otherwise the process image is replaced and this does not return.
void restart_with_huge_page_heap(char **argv);

// Gives the system back the free pages of every heap once a project is loaded on worker
// threads, when one of its modules has `largest_module_bytes` of source or more. Such a
// module's loading leaves its scratch, tens of bytes per source byte, free on the heap of the
// worker that loaded it, where the later stages, which allocate their tables on this thread or
// as blocks of their own, seldom take it up: held on, it would stand under every later peak.
// Loaded on this thread, the scratch is on this thread's heap, where the later stages reuse it
// without touching a fresh page; and for a project of ordinary modules the little that is free
// is not worth the walk over the heaps.
void release_free_heap_after_loading(size_t largest_module_bytes, bool loaded_on_workers);

} // namespace tarvex
