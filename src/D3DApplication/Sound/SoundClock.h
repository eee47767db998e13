#pragma once
// The millisecond clock of the sound objects and streams (wrapping after 2^32 ms). Tests replace it
// with a counter of their own to run time-based logic without waiting.

#include <atomic>
#include <cstdint>

uint32_t SoundTimeMs();
// Makes SoundTimeMs read the given counter (null: the real clock again). The counter must outlive
// its use; it may be changed from any thread.
void SetSoundClockForTesting(const std::atomic<uint32_t>* clock);
