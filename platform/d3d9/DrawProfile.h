#pragma once
// The draw profile, a part of the frame profile (FrameProfile.h) switched on by
// VELLMOOR_FRAME_PROFILE_DRAWS=1 beside VELLMOOR_FRAME_PROFILE: every draw and clear is made to
// finish on its own (glFinish before and after), so that its wall time is its own work in a driver
// that renders on the processor, and those times are summed per camera group and per label into the
// frame profile's file name with ".draws" appended. The label is the last D3DPERF_SetMarker text
// (the engine marks each material's pass with its effect and material names). Finishing every draw
// makes the frame many times slower: only the shares of the time mean something. Each draw's kept
// fragments (an occlusion query around it, left out while the renderer's own query counts) are
// summed beside its time.

#include <cstdint>

namespace platform::d3d9::profile {

// Set once, when the frame profile starts; D3DPERF_GetStatus answers it.
extern bool g_DrawsTimed;

// Whether the next draws run through the fixed-function emulation (set by the device per draw).
extern bool g_DrawIsFixed;

void SetLabel(const wchar_t* label);
// Adds one finished draw or clear of the given wall seconds, and the fragments it kept, to the
// current label and group.
void AddTimedDraw(double seconds, bool clear, uint64_t fragments);
// Counts the frame for its camera group (called at the end of each frame).
void CountTimedFrame();
// Starts the draw profile if VELLMOOR_FRAME_PROFILE_DRAWS asks for it; writes "<path>.draws" at exit.
bool StartDraws(const char* profilePath);

}  // namespace platform::d3d9::profile
