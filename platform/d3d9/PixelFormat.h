#pragma once
// Memory layouts of Direct3D formats: sizes of levels as LockRect exposes them, names, and
// conversion between 32-bit ARGB (0xAARRGGBB) and the uncompressed colour formats.

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>

namespace platform::d3d9 {

struct FormatInfo {
    UINT BitsPerPixel = 0;  // 0 for a format this layer does not know
    UINT BlockBytes = 0;    // bytes per 4x4 block for DXT formats, else 0
    bool Depth = false;
    bool Float = false;
};

FormatInfo GetFormatInfo(D3DFORMAT format);
inline bool IsCompressed(D3DFORMAT format) { return GetFormatInfo(format).BlockBytes != 0; }
bool IsDepthFormat(D3DFORMAT format);
bool HasStencil(D3DFORMAT format);

// Bytes from one row (one row of blocks for DXT) to the next, rows (block rows), and bytes of a
// whole level, in the tight layout the devices of this layer use.
UINT GetPitch(D3DFORMAT format, UINT width);
UINT GetRowCount(D3DFORMAT format, UINT height);
std::size_t GetLevelSize(D3DFORMAT format, UINT width, UINT height);
// Levels of a full mip chain down to 1x1.
UINT GetFullMipCount(UINT width, UINT height);

// "D3DFMT_A8R8G8B8" and so on; null for a value that is no Direct3D 9 format.
const char* GetFormatName(D3DFORMAT format);

// Whether EncodePixels/DecodePixels handle the format.
bool CanConvertPixels(D3DFORMAT format);
// count pixels from ARGB into the format's layout and back. Missing channels decode as 0xFF for
// alpha and 0 for colour (A8 has no colour); luminance formats encode the Rec. 709 weighted grey.
void EncodePixels(D3DFORMAT format, const uint32_t* argb, void* dst, UINT count);
void DecodePixels(D3DFORMAT format, const void* src, uint32_t* argb, UINT count);

uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t value);

}  // namespace platform::d3d9
