#pragma once
// A 32-bit ARGB picture (0xAARRGGBB per pixel, rows top to bottom) and the conversions D3DX makes
// with it: from and to Direct3D level layouts, resizing with the D3DX filters, mip levels.

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::d3dx9 {

struct Image {
    UINT Width = 0;
    UINT Height = 0;
    std::vector<uint32_t> Pixels;

    Image() = default;
    Image(UINT width, UINT height, uint32_t fill = 0) : Width(width), Height(height), Pixels(std::size_t(width) * height, fill) {}
    uint32_t& At(UINT x, UINT y) { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    uint32_t At(UINT x, UINT y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// Whether a level in this format can be read or written through an Image.
bool CanDecode(D3DFORMAT format);
bool CanEncode(D3DFORMAT format);

// Reads a level of the given format laid out with the given pitch (bytes per row, per block row for DXT).
bool DecodeLevel(D3DFORMAT format, const uint8_t* data, UINT pitch, UINT width, UINT height, Image& out);
bool EncodeLevel(const Image& image, D3DFORMAT format, uint8_t* data, UINT pitch);

// Resizes with a D3DX filter (the low byte of D3DX_FILTER_*): NONE copies into the top-left corner,
// POINT takes the nearest pixel, LINEAR interpolates, BOX averages the covered area, TRIANGLE
// weights by a tent as wide as the scale (both directions).
Image Resize(const Image& source, UINT width, UINT height, DWORD filter);

// Replaces pixels equal to the colour key by transparent black, as D3DX does (0 means no key).
void ApplyColorKey(Image& image, D3DCOLOR key);

}  // namespace platform::d3dx9
