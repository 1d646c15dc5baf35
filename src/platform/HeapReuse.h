#pragma once

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// glibc gives freed heap memory back to the system as soon as a pass over a
// page has ended, and adapts its thresholds only to blocks it mapped itself,
// so every extraction from a large page touched its memory afresh: thousands
// of page faults and about five times the work of a pass that reuses it.
// Called first thing in main: up to this much freed memory stays with the
// process, and blocks up to this size come from the heap rather than from
// a mapping of their own. 32 MiB holds what a pass over a 16 MiB page takes.
constexpr int keptHeapBytes = 32 * 1024 * 1024;

inline void reuseFreedHeap()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, keptHeapBytes);
    mallopt(M_TRIM_THRESHOLD, keptHeapBytes);
#endif
}
