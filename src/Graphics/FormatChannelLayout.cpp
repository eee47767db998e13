/*
 * Describes a Direct3D 9 pixel format by its bits per pixel and four mask-and-shift pairs for
 * alpha, red, green and blue; for example, R5G6B5 reads red as (pixel & 0xf800) >> 11. Unlisted
 * formats give the default layout.
 */
#include "Graphics/TextureLoading.h"

FormatChannelLayout GetFormatChannelLayout(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return {32, 0xff000000u, 24, 0xff0000u, 16, 0xff00u, 8, 0xffu, 0};
    case D3DFMT_R5G6B5: return {16, 0, 0, 0xf800u, 11, 0x7e0u, 5, 0x1fu, 0};
    case D3DFMT_X1R5G5B5: return {16, 0, 0, 0x7c00u, 10, 0x3e0u, 5, 0x1fu, 0};
    case D3DFMT_A4R4G4B4: return {16, 0xf000u, 12, 0xf00u, 8, 0xf0u, 4, 0xfu, 0};
    case D3DFMT_A8: return {8, 0xffu, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2: return {16, 0xff00u, 8, 0xe0u, 5, 0x1cu, 2, 0x3u, 0};
    default: return {};
    }
}
