#include "platform/system/HeapTuning.h"

#include <sys/resource.h>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::system {

bool KeepFreedHeap()
{
#if defined(__GLIBC__)
    static std::atomic<bool> applied{false};
    if (applied.exchange(true))
        return true;
    // 512 MiB of free heap stays before glibc trims; blocks up to 32 MiB (glibc's largest mmap
    // threshold) come from the heap, so they are reused rather than mapped and unmapped each time.
    const bool trim = mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1;
    return trim && mmap;
#else
    return false;
#endif
}

bool KeepLargeBlocksInHeap()
{
#if defined(__GLIBC__)
    static std::atomic<bool> applied{false};
    if (applied.exchange(true))
        return true;
    return mallopt(M_MMAP_MAX, 0) == 1;
#else
    return false;
#endif
}

long MinorPageFaults()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return usage.ru_minflt;
}

}  // namespace platform::system
