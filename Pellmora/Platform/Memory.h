#pragma once

#include <cstddef>

namespace pellmora::memory {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages, so
// that a large buffer touched for the first time costs a handful of page faults rather than one
// per 4 KiB (on a virtual machine each of those is dear). Only advice: where the system keeps no
// huge pages, or the range holds no whole one, nothing happens. True when the advice was taken.
bool adviseHugePages(const void *data, std::size_t bytes);

// Gives memory that was freed but is still held by the allocator back to the system. A month's
// report build leaves some hundred megabytes of scratch space behind, which the allocator would
// otherwise keep for the rest of the program's life.
void releaseFreed();

// Has every thread but the first allocate from one shared pool. The allocator otherwise gives
// each new thread a pool of its own, and what a pool frees it keeps: a month's build spread over
// a few threads kept about 100 MB more resident. Call first thing in main().
void shareAllocatorPools();

} // namespace pellmora::memory
