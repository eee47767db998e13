#pragma once
// Colours as Direct3D packs them: each channel 255 from 1 up, 0 from 0 down, else rounded.

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>

namespace environment {

uint32_t ColorByte(float value);
D3DCOLOR PackArgb(float r, float g, float b, float a);

}  // namespace environment
