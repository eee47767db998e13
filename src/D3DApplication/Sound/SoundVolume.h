#pragma once
// Volume in percent to and from hundredths of a decibel (DirectSound and media volumes).

#include <cstdint>

// 0 gives -10000; otherwise floor(5000 x log10(percent / 100) + 0.5): 50 gives -1505, 10 gives -5000.
int32_t PercentToDirectSoundVolume(uint32_t percent);
// -10000 gives 0; otherwise floor(100 x 10^(v / 5000) + 0.5): -1505 gives 50.
uint32_t DirectSoundVolumeToPercent(int32_t volume);
