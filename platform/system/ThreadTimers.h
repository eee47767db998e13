#pragma once
// Timers of the main thread in the shape of SetTimer without a window: a callback every n
// milliseconds, run by the renderer's loop (RunDueThreadTimers) on the main thread, never from
// another thread. Main thread only.

#include <cstdint>
#include <functional>

namespace platform::system {

// Starts a timer; its id (never 0).
uint32_t SetThreadTimer(uint32_t intervalMs, std::function<void()> callback);
void KillThreadTimer(uint32_t id);
// Runs every timer whose interval has passed since it last ran (once each, however late), at the
// given time in milliseconds of a monotonic clock.
void RunDueThreadTimers(uint64_t nowMs);
// The same at the present monotonic time.
void RunDueThreadTimers();

}  // namespace platform::system
