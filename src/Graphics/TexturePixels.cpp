/*
 * Converts single pixels of uncompressed Direct3D 9 surface formats to and from 0..1 float
 * colours, and builds two texture passes on top of that. LayoutOf gives a format's pixel size plus
 * a shift and width per channel. Load gathers a pixel's bytes into one integer, Read and Put
 * extract or replace one channel, and Store writes the bytes back. CopyTexturePixels locks the
 * matching levels of two textures and moves colour pixel by pixel through ReadPixel and
 * WritePixel. SetTextureAlphaFromColor uses the same reads to rewrite the alpha field in place.
 */
#include "Graphics/TexturePixels.h"

#include "Foundation/Log.h"

#include <cmath>
#include <cstring>

namespace {

// One channel inside a packed pixel: its lowest bit position and its width. Max is the largest
// value the field holds, so 5 bits give 31 and a width of 0 gives 0.
struct Field {
    uint8_t shift = 0;
    uint8_t bits = 0;  // 0: the format has no such channel
    uint32_t Max() const { return (1u << bits) - 1u; }
};

// A value-initialised Layout, which LayoutOf's default case returns, has bytes 0, and every caller
// treats that as an unsupported format.
struct Layout {
    unsigned bytes = 0;  // 0: unsupported
    Field r, g, b, a;
};

// X formats share the layout of their A twins, so code that writes the alpha field also writes the
// unused bits of the X formats. For V8U8 and L6V5U5 the channels land in r, g and b in the order
// U, V, L.
Layout LayoutOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {4, {16, 8}, {8, 8}, {0, 8}, {24, 8}};
    case D3DFMT_R8G8B8:
        return {3, {16, 8}, {8, 8}, {0, 8}, {}};
    case D3DFMT_R5G6B5:
        return {2, {11, 5}, {5, 6}, {0, 5}, {}};
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return {2, {10, 5}, {5, 5}, {0, 5}, {15, 1}};
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return {2, {8, 4}, {4, 4}, {0, 4}, {12, 4}};
    case D3DFMT_A8R3G3B2:
        return {2, {5, 3}, {2, 3}, {0, 2}, {8, 8}};
    case D3DFMT_V8U8:
        return {2, {0, 8}, {8, 8}, {}, {}};
    case D3DFMT_L6V5U5:
        return {2, {0, 5}, {5, 5}, {10, 6}, {}};
    default:
        return {};
    }
}

// Assembles bytes least significant first, so the bytes 0x34 0x12 load as 0x1234. At most 4 bytes
// fit the result.
uint32_t Load(const uint8_t* p, unsigned bytes)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Inverse of Load: writes the low bytes of v, least significant first. For 2- or 3-byte pixels the
// higher bytes of v are dropped.
void Store(uint8_t* p, unsigned bytes, uint32_t v)
{
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Normalises a field to 0..1: a 5-bit field holding 15 reads as 15 / 31, about 0.484.
float Read(uint32_t pixel, Field f)
{
    if (f.bits == 0)
        return 0.0f;
    return static_cast<float>((pixel >> f.shift) & f.Max()) / static_cast<float>(f.Max());
}

// trunc(value x max) masked to the field; out-of-range values wrap as the integer would.
uint32_t Put(uint32_t pixel, Field f, float value)
{
    if (f.bits == 0)
        return pixel;
    // Example with 8 bits: 1.5 scales to 382.5, truncates to 382 and masks to 126; -0.25 scales to
    // -63.75, truncates to -63 and masks to 193. The clamps keep the float in range for the int64
    // conversion, and NaN fails the first test, so it becomes 0.
    float scaled = value * static_cast<float>(f.Max());
    if (!(scaled > -2147483648.0f))  // also NaN
        scaled = 0.0f;
    if (scaled > 2147483647.0f)
        scaled = 2147483647.0f;
    const auto field = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(scaled))) & f.Max();
    // Clears the field's bits before OR-ing in the new value, so every other field keeps its
    // loaded bits.
    return (pixel & ~(f.Max() << f.shift)) | (field << f.shift);
}

// Block-compressed formats have no per-pixel layout, and LayoutOf lists none of them, so
// CopyTexturePixels refuses them up front.
bool IsDxt(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

}  // namespace

void ReadPixel(const uint8_t* row, D3DFORMAT format, uint32_t x, D3DXCOLOR& color)
{
    // For an unsupported format, color is left exactly as passed in, which is why callers clear it
    // first. x is scaled by the pixel size, so a 3-byte format at x = 2 starts at byte 6.
    const Layout layout = LayoutOf(format);
    if (layout.bytes == 0)
        return;
    const uint32_t pixel = Load(row + static_cast<size_t>(x) * layout.bytes, layout.bytes);
    color.r = Read(pixel, layout.r);
    color.g = Read(pixel, layout.g);
    color.b = Read(pixel, layout.b);
    color.a = Read(pixel, layout.a);
}

void WritePixel(uint8_t* row, D3DFORMAT format, uint32_t x, const D3DXCOLOR& color)
{
    const Layout layout = LayoutOf(format);
    if (layout.bytes == 0)
        return;
    uint8_t* p = row + static_cast<size_t>(x) * layout.bytes;
    // The existing pixel is loaded and only r, g and b are replaced, so the alpha and unused bits
    // keep the destination's values.
    uint32_t pixel = Load(p, layout.bytes);
    pixel = Put(pixel, layout.r, color.r);
    pixel = Put(pixel, layout.g, color.g);
    pixel = Put(pixel, layout.b, color.b);
    Store(p, layout.bytes, pixel);
}

bool CopyTexturePixels(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    if (destination == nullptr || source == nullptr)
        return false;
    D3DSURFACE_DESC first{};
    // Only level 0 of the source is tested for DXT, and a failed GetLevelDesc skips the test. The
    // destination's format is not tested here.
    if (SUCCEEDED(source->GetLevelDesc(0, &first)) && IsDxt(first.Format)) {
        LogPrintf(g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    // Differing level counts already make the result false, but the common levels are still
    // copied. A 4-level destination and a 3-level source copy levels 0 to 2 and return false.
    bool result = destinationLevels == sourceLevels;
    const DWORD levels = destinationLevels < sourceLevels ? destinationLevels : sourceLevels;
    for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface9* to = nullptr;
        IDirect3DSurface9* from = nullptr;
        D3DSURFACE_DESC toDesc{}, fromDesc{};
        // Short-circuiting leaves the later surface pointers null when an earlier call fails. The
        // Release calls after the branch handle whichever surfaces were obtained.
        if (FAILED(destination->GetSurfaceLevel(level, &to)) || FAILED(source->GetSurfaceLevel(level, &from)) ||
            FAILED(to->GetDesc(&toDesc)) || FAILED(from->GetDesc(&fromDesc))) {
            result = false;
        } else {
            D3DLOCKED_RECT toRect{}, fromRect{};
            // The destination is locked first. If the source lock then fails, the destination is
            // unlocked before the loop moves on, so no level stays locked.
            if (FAILED(to->LockRect(&toRect, nullptr, 0))) {
                LogPrintf(g_Log, "FAILED to lock destination texture!\n");
                result = false;
            } else if (FAILED(from->LockRect(&fromRect, nullptr, 0))) {
                LogPrintf(g_Log, "FAILED to lock source texture!\n");
                to->UnlockRect();
                result = false;
            } else {
                // Only the overlap of the two levels is copied. Rows are stepped by each surface's
                // own Pitch, which can exceed width times pixel size.
                const UINT height = toDesc.Height < fromDesc.Height ? toDesc.Height : fromDesc.Height;
                const UINT width = toDesc.Width < fromDesc.Width ? toDesc.Width : fromDesc.Width;
                for (UINT y = 0; y < height; ++y) {
                    const auto* fromRow = static_cast<const uint8_t*>(fromRect.pBits) + static_cast<size_t>(y) * fromRect.Pitch;
                    auto* toRow = static_cast<uint8_t*>(toRect.pBits) + static_cast<size_t>(y) * toRect.Pitch;
                    for (UINT x = 0; x < width; ++x) {
                        // Starts at zero each pixel: an unsupported source reads nothing, and the
                        // previous pixel's colour must not be written again.
                        D3DXCOLOR color(0.0f, 0.0f, 0.0f, 0.0f);
                        ReadPixel(fromRow, fromDesc.Format, x, color);
                        WritePixel(toRow, toDesc.Format, x, color);
                    }
                }
                from->UnlockRect();
                to->UnlockRect();
                // A size mismatch still copies the overlap but reports false.
                if (toDesc.Width != fromDesc.Width || toDesc.Height != fromDesc.Height)
                    result = false;
            }
        }
        if (from)
            from->Release();
        if (to)
            to->Release();
    }
    return result;
}

void SetTextureAlphaFromColor(IDirect3DTexture9* texture)
{
    if (texture == nullptr)
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(texture->GetSurfaceLevel(level, &surface)))
            continue;
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT rect{};
        if (SUCCEEDED(surface->GetDesc(&desc))) {
            const Layout l = LayoutOf(desc.Format);
            // Only formats whose layout has an alpha field are changed. Other formats, and levels
            // that fail to lock, are left as they were.
            const bool hasAlphaField = l.a.bits != 0 && desc.Format != D3DFMT_R8G8B8;
            if (hasAlphaField && SUCCEEDED(surface->LockRect(&rect, nullptr, 0))) {
                for (UINT y = 0; y < desc.Height; ++y) {
                    uint8_t* row = static_cast<uint8_t*>(rect.pBits) + static_cast<size_t>(y) * rect.Pitch;
                    for (UINT x = 0; x < desc.Width; ++x) {
                        uint8_t* p = row + static_cast<size_t>(x) * l.bytes;
                        uint32_t pixel = Load(p, l.bytes);
                        // White in A8R8G8B8 gives a mean of 1 and alpha 255. Pure red gives about
                        // 0.333 and alpha 85. The result is truncated and masked like Put, but
                        // without Put's clamps.
                        const float mean = ((Read(pixel, l.g) + Read(pixel, l.r)) + Read(pixel, l.b)) * 0.33333334f;
                        const auto alpha = static_cast<uint32_t>(mean * static_cast<float>(l.a.Max())) & l.a.Max();
                        pixel = (pixel & ~(l.a.Max() << l.a.shift)) | (alpha << l.a.shift);
                        Store(p, l.bytes, pixel);
                    }
                }
                surface->UnlockRect();
            }
        }
        // Each surface obtained is released, even when GetDesc or LockRect failed.
        surface->Release();
    }
}
