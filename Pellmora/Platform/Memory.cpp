#include "Platform/Memory.h"

#include <cstdint>

#include <sys/mman.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pellmora::memory {

bool adviseHugePages(const void *data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Only pages wholly inside the range: the memory around it belongs to others.
    const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (start + bytes) & ~(huge - 1);
    if (!data || end <= begin)
        return false;
    return madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE) == 0;
#else
    (void)data;
    (void)bytes;
    return false;
#endif
}

void releaseFreed()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void shareAllocatorPools()
{
#ifdef __GLIBC__
    // The main pool and one more.
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace pellmora::memory
