#include "platform/system/HeapTuning.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator figures (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_free_bytes();
#endif

namespace platform::system {

bool KeepFreedHeap()
{
#if defined(__GLIBC__)
    static std::atomic<bool> applied{false};
    if (applied.exchange(true))
        return true;
    // A frame cycles a few tens of MiB through the heap (llvmpipe's binning blocks, the frame's own
    // buffers): free heap up to 64 MiB stays at the top before glibc trims, and a trim keeps 16 MiB
    // for the next frame. Blocks up to 32 MiB (glibc's largest mmap threshold) come from the heap, so
    // they are reused rather than mapped and unmapped each time.
    const bool trim = mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
    const bool pad = mallopt(M_TOP_PAD, 16 << 20) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1;
    return trim && pad && mmap;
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
    // Nor is a large freed block trimmed away before the next run takes it again.
    return mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1;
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

HeapFigures ReadHeapFigures()
{
    HeapFigures figures;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator stands in for the C library's.
    figures.inUse = __sanitizer_get_current_allocated_bytes();
    figures.free = __sanitizer_get_free_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    figures.inUse = info.uordblks + info.hblkhd;
    figures.free = info.fordblks;
#endif
    // statm's second field: resident pages.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long size = 0, resident = 0;
        if (std::fscanf(statm, "%lu %lu", &size, &resident) == 2)
            figures.resident = resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    return figures;
}

bool ReturnFreedHeap(size_t keep)
{
#if defined(__GLIBC__)
    return malloc_trim(keep) == 1;
#else
    (void)keep;
    return false;
#endif
}

}  // namespace platform::system
