/*
 * Converts volume percent to DirectSound hundredths of a decibel and back, on a 5000 x log10
 * scale.
 */
#include "D3DApplication/Sound/SoundVolume.h"

#include <algorithm>
#include <cmath>

int32_t PercentToDirectSoundVolume(uint32_t percent)
{
    if (percent == 0)
        return -10000;
    // 1 percent already reaches -10000, and anything above 100 clamps to 0.
    const double v = std::floor(5000.0 * std::log10(percent * 0.01) + 0.5);
    return static_cast<int32_t>(std::clamp(v, -10000.0, 0.0));
}

uint32_t DirectSoundVolumeToPercent(int32_t volume)
{
    if (volume <= -10000)
        return 0;
    return static_cast<uint32_t>(std::floor(100.0 * std::pow(10.0, volume * 0.0002) + 0.5));
}
