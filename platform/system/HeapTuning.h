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

namespace platform::system {

// Idempotent; returns true when the allocator settings were applied (now or before).
bool KeepFreedHeap();

// For speed measurements only: every block, however large, comes from the heap (none is mapped on
// its own), so a block freed by one run is reused by the next instead of being mapped and faulted in
// afresh. Idempotent; returns true when applied. Not for the renderer: the heap would never shrink.
bool KeepLargeBlocksInHeap();

// Minor page faults of this process so far (0 where unknown).
long MinorPageFaults();

}  // namespace platform::system
