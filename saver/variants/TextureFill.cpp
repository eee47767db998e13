/*
 * Packs float vectors into the texels of Direct3D 9 textures and surfaces. LayoutOf maps a format
 * to its bytes per texel and to each field's shift and largest value. WriteTexel quantises four
 * values into one word and copies its low bytes into the texel. FillTexture locks each mip level
 * in turn and walks it through WriteLevel; FillSurface does the same for one surface after
 * checking its format and size. The public functions differ only in where each texel's values come
 * from.
 */
#include "saver/variants/TextureFill.h"

#include <cmath>
#include <cstring>

namespace {

// One field of a texel: its lowest bit and its largest value (2^bits - 1).
struct Field {
    uint32_t shift = 0;
    uint32_t scale = 0;  // 0: not stored
};

struct TexelLayout {
    uint32_t bytes = 0;  // 0: format not handled
    Field fields[4];     // x, y, z, fourth value
};

TexelLayout LayoutOf(D3DFORMAT format)
{
    switch (format) {
    // Three bytes per texel: blue, green, red.
    case D3DFMT_R8G8B8: return {3, {{16, 255}, {8, 255}, {0, 255}, {}}};
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return {4, {{16, 255}, {8, 255}, {0, 255}, {24, 255}}};
    case D3DFMT_R5G6B5: return {2, {{11, 31}, {5, 63}, {0, 31}, {}}};
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return {2, {{10, 31}, {5, 31}, {0, 31}, {15, 1}}};
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return {2, {{8, 15}, {4, 15}, {0, 15}, {12, 15}}};
    // Blue has only 2 bits here, so its largest value is 3.
    case D3DFMT_A8R3G3B2: return {2, {{5, 7}, {2, 7}, {0, 3}, {8, 255}}};
    // Only x and y are stored: x as U in the low byte, y as V in the high byte.
    case D3DFMT_V8U8: return {2, {{0, 255}, {8, 255}, {}, {}}};
    // U takes bits 0 to 4, V bits 5 to 9, and z goes to L in the top 6 bits.
    case D3DFMT_L6V5U5: return {2, {{0, 31}, {5, 31}, {10, 63}, {}}};
    default: return {};
    }
}

// value x scale in single precision, truncated toward zero. A product outside 32 bits gives
// 0x80000000, as the processor's own conversion does, instead of undefined behaviour.
uint32_t Quantise(float value, uint32_t scale)
{
    const float product = value * static_cast<float>(scale);
    // 0.5 at scale 255 gives 127, and -0.1 gives -25, whose low byte 0xE7 (231) is what the field
    // keeps. NaN fails this test too, and since every field's largest value is at most 255, the
    // returned 0x80000000 leaves 0 in the field after masking.
    if (!(std::fabs(product) < 2147483648.0f))
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(product));
}

void WriteTexel(const TexelLayout& layout, uint8_t* texel, const float values[4])
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const Field& field = layout.fields[i];
        // A field with no storage is skipped and its bits stay 0. The mask keeps a value out of
        // range from spilling into the next field.
        if (field.scale)
            bits |= (Quantise(values[i], field.scale) & field.scale) << field.shift;
    }
    std::memcpy(texel, &bits, layout.bytes);  // little-endian: the low bytes are the texel
}

void WriteTexel(const TexelLayout& layout, uint8_t* texel, const D3DXVECTOR3& v)
{
    // The fourth value is the mean of the three: (1, 0.5, 0) gives 0.5, which A8R8G8B8 stores as
    // alpha 127.
    const float values[4] = {v.x, v.y, v.z, (v.x + v.y + v.z) * 0.33333334f};
    WriteTexel(layout, texel, values);
}

// Column by column, as callers of the function fill see the calls.
template <class TexelWriter>
void WriteLevel(const D3DLOCKED_RECT& locked, const TexelLayout& layout, UINT width, UINT height, TexelWriter write)
{
    // Rows are Pitch bytes apart, which can be more than the width times the texel size, so each
    // address uses both.
    auto* base = static_cast<uint8_t*>(locked.pBits);
    for (UINT x = 0; x < width; ++x)
        for (UINT y = 0; y < height; ++y)
            write(base + size_t(y) * locked.Pitch + size_t(x) * layout.bytes, x, y);
}

bool ArrayCovers(const TextureFillArray& values, UINT width, UINT height)
{
    // Extra columns or rows are ignored. A ragged array passes only if each of the first width
    // columns reaches height.
    if (values.size() < width)
        return false;
    for (UINT x = 0; x < width; ++x)
        if (values[x].size() < height)
            return false;
    return true;
}

template <class TexelWriter>
void FillTexture(IDirect3DTexture9* texture, const TexelLayout& layout, TexelWriter write)
{
    // Each level is described and locked on its own, and the writer gets the level number, so a
    // function can vary by mip level.
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            continue;
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0)))
            continue;
        WriteLevel(locked, layout, desc.Width, desc.Height,
                   [&](uint8_t* texel, UINT x, UINT y) { write(texel, level, x, y); });
        texture->UnlockRect(level);
    }
}

TexelLayout TextureLayout(IDirect3DTexture9* texture, D3DSURFACE_DESC* top)
{
    // The layout comes from level 0 alone, since every level of a Direct3D 9 texture shares one
    // format. A null texture, no levels or a failed description gives the empty layout, which
    // callers take as nothing to do.
    if (!texture || texture->GetLevelCount() == 0 || FAILED(texture->GetLevelDesc(0, top)))
        return {};
    return LayoutOf(top->Format);
}

// GetDesc and the layout; for a handled format whose size accept takes, the lock and every texel.
template <class Accept, class TexelWriter>
HRESULT FillSurface(IDirect3DSurface9* surface, Accept accept, TexelWriter write)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    const TexelLayout layout = LayoutOf(desc.Format);
    // An unhandled format returns S_OK before accept runs, so an array too small for such a
    // surface is not reported.
    if (!layout.bytes)
        return S_OK;
    if (!accept(desc))
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    const HRESULT hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    WriteLevel(locked, layout, desc.Width, desc.Height, [&](uint8_t* texel, UINT x, UINT y) { write(layout, texel, x, y); });
    surface->UnlockRect();
    // By this point hr is the lock's success code.
    return hr;
}

}  // namespace

void FillTextureFromFunction(IDirect3DTexture9* texture, const TextureFillFunction& function)
{
    D3DSURFACE_DESC top{};
    const TexelLayout layout = TextureLayout(texture, &top);
    if (!layout.bytes)
        return;
    FillTexture(texture, layout, [&](uint8_t* texel, DWORD level, UINT x, UINT y) {
        WriteTexel(layout, texel, function(level, x, y));
    });
}

void FillTextureFromArray(IDirect3DTexture9* texture, const TextureFillArray& values)
{
    D3DSURFACE_DESC top{};
    const TexelLayout layout = TextureLayout(texture, &top);
    // Only level 0's size is checked. Lower levels are smaller, so an array that covers level 0
    // also covers them from its top-left corner.
    if (!layout.bytes || !ArrayCovers(values, top.Width, top.Height))
        return;
    FillTexture(texture, layout,
                [&](uint8_t* texel, DWORD, UINT x, UINT y) { WriteTexel(layout, texel, values[x][y]); });
}

HRESULT FillSurfaceFromArray(IDirect3DSurface9* surface, const TextureFillArray& values)
{
    return FillSurface(
        surface, [&](const D3DSURFACE_DESC& desc) { return ArrayCovers(values, desc.Width, desc.Height); },
        [&](const TexelLayout& layout, uint8_t* texel, UINT x, UINT y) { WriteTexel(layout, texel, values[x][y]); });
}

HRESULT FillSurfaceWithColor(IDirect3DSurface9* surface, const float colour[4])
{
    // The colour's own fourth value is written, not the mean used for vectors.
    return FillSurface(
        surface, [](const D3DSURFACE_DESC&) { return true; },
        [&](const TexelLayout& layout, uint8_t* texel, UINT, UINT) { WriteTexel(layout, texel, colour); });
}
