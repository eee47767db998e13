#pragma once
// Turning tuned fractions into the bytes of colours and alpha factors.

#include "platform/d3d9/D3D9.h"

#include <cmath>
#include <cstdint>

// trunc(value x 255), clamped to 0..255 (a value outside 0..1 would otherwise wrap round in the
// byte: 1.5 would read 126). NaN reads 0.
inline uint8_t TruncatedByte(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

// The leaves' fog colour: opaque, each channel TruncatedByte (0.5 reads 127, 1.5 reads 255).
inline D3DCOLOR LeavesFogColor(float r, float g, float b)
{
    return D3DCOLOR_ARGB(255, TruncatedByte(r), TruncatedByte(g), TruncatedByte(b));
}
