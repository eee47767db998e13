/*
 * SoundTimeMs returns the installed test counter when there is one; otherwise it returns
 * steady-clock milliseconds truncated to 32 bits.
 */
#include "D3DApplication/Sound/SoundClock.h"

#include <chrono>

namespace {
std::atomic<const std::atomic<uint32_t>*> g_TestClock{nullptr};
}  // namespace

uint32_t SoundTimeMs()
{
    if (const std::atomic<uint32_t>* clock = g_TestClock.load())
        return clock->load();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetSoundClockForTesting(const std::atomic<uint32_t>* clock) { g_TestClock = clock; }
