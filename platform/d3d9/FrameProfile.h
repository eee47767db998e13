#pragma once
// The frame profile: per presented frame, the main thread's CPU time, the time of the engine's
// phases, the time spent inside GL calls and in Present, and what the frame sent to the driver
// (draws, GL state calls, triangles, vertices, bytes uploaded), one line per frame into the file
// that the environment variable VELLMOOR_FRAME_PROFILE names (tests/benchmarks/frame_profile.sh
// reads it); at exit, the calls, time and uploaded bytes of each GL entry point over the run into
// the same name with ".calls" appended.
//
// Off unless that variable is set when the GL device is made. Off, a phase or draw costs one test of
// a flag, and the GL entry points are the driver's own: the GL time and counts come from wrappers
// put into the entry-point table only while profiling.

#include "platform/d3d9/GLFunctions.h"

#include <cstdint>

namespace platform::d3d9::profile {

// Engine phases, in CPU time of the calling (main) thread.
enum Phase : int { kUpdate = 0, kScene = 1, kPhaseCount = 2 };

struct FrameCounters {
    double phaseSeconds[kPhaseCount] = {};
    double glSeconds = 0.0;       // wall time inside GL entry points (the main thread makes every call)
    double presentSeconds = 0.0;  // wall time of Present
    uint64_t draws = 0;
    uint64_t glStateCalls = 0;  // GL calls other than draws
    uint64_t triangles = 0;
    uint64_t vertices = 0;  // vertices a draw names (an indexed draw: its vertex range)
    uint64_t uploadBytes = 0;
    uint64_t glAnsweringCalls = 0;  // Get*, ReadPixels, fence waits: a threaded dispatch waits on each
};

// Set once, at device creation; read everywhere.
extern bool g_Enabled;
extern FrameCounters g_Frame;
// The camera group being filmed, written beside each frame (0: none known).
extern int32_t g_Group;
// The camera group that VELLMOOR_FRAME_PROFILE_GROUP asks every shot to film, so that one part of
// the city can be measured however long the run (0: the film chooses its groups as always).
extern int32_t g_HeldGroup;

// Reads VELLMOOR_FRAME_PROFILE and opens its file; true when profiling is on.
bool Start();
// The driver's own entry points, not timed or counted: for a thread other than the device's, whose
// calls must not mix into the device's frame.
const gl::Functions& DriverFunctions();
// Seconds of CPU time the calling thread has used.
double ThreadSeconds();
// Monotonic wall seconds.
double WallSeconds();
// Writes the frame's line and starts the next frame. Called by Present.
void EndFrame();

inline void CountDraw(uint32_t triangles, uint32_t vertices)
{
    if (!g_Enabled)
        return;
    g_Frame.triangles += triangles;
    g_Frame.vertices += vertices;
}

// Adds the CPU time of its scope to a phase.
class ScopedPhase {
public:
    explicit ScopedPhase(Phase phase) : m_Phase(phase), m_Start(g_Enabled ? ThreadSeconds() : 0.0) {}
    ~ScopedPhase()
    {
        if (g_Enabled)
            g_Frame.phaseSeconds[m_Phase] += ThreadSeconds() - m_Start;
    }
    ScopedPhase(const ScopedPhase&) = delete;
    ScopedPhase& operator=(const ScopedPhase&) = delete;

private:
    Phase m_Phase;
    double m_Start;
};

}  // namespace platform::d3d9::profile
