#pragma once
// Keeps freed heap memory in the process instead of returning it to the kernel.
//
// Mesa's CPU renderer (llvmpipe) takes each frame's binning memory in 64 KiB blocks from malloc and
// frees it when the frame is drawn. Under glibc's default trim threshold that memory goes back to
// the kernel and every page faults in again the next frame (thousands of faults per frame, about
// 15 us each on a loaded machine), which made a state change cost several times a plain frame.
// Raising the trim threshold, and keeping mid-size blocks off mmap, lets the heap reuse those
// blocks. The OpenGL back end calls this once when it creates a device on a CPU renderer; the
// benchmark programs call it so that they time code, not page faults. No effect outside glibc.
// Kept for ever, that free memory grows and fragments over hours: the renderer hands it back at
// moments where the faults that follow do not show (ReturnFreedHeap, called by the shell's heap keeper).

#include <cstddef>

namespace platform::system {

// Idempotent; returns true when the allocator settings were applied (now or before).
bool KeepFreedHeap();

// For speed measurements only: every block, however large, comes from the heap (none is mapped on
// its own), so a block freed by one run is reused by the next instead of being mapped and faulted in
// afresh. Idempotent; returns true when applied. Not for the renderer: the heap would never shrink.
bool KeepLargeBlocksInHeap();

// Minor page faults of this process so far (0 where unknown).
long MinorPageFaults();

// What the process holds, in bytes (0 where unknown): its resident set, the heap's blocks in use
// and the heap's free blocks (kept by the allocator, resident or already handed back page-wise).
struct HeapFigures {
    size_t resident = 0;
    size_t inUse = 0;
    size_t free = 0;
};
HeapFigures ReadHeapFigures();

// Hands the heap's free pages back to the kernel, keeping `keep` bytes at the heap's top for the
// next allocations. The pages are faulted in again when they are next used. True when anything
// was handed back.
bool ReturnFreedHeap(size_t keep);

}  // namespace platform::system
