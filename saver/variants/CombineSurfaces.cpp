/*
 * Merges a diffuse texture's colour into an alpha texture, one mip level at a time.
 * CombineDiffuseAlphaSurfaces checks each level's sizes and channel layouts, locks both surfaces
 * and hands them to CombineLevel. CombineLevel rewrites every alpha texel as its own alpha bits
 * plus the diffuse texel's colour. Pixels move as raw integers of their byte width through
 * ReadPixel and WritePixel. When the two formats differ, each colour channel is rescaled from the
 * diffuse mask to the alpha mask.
 */
#include "saver/variants/CombineSurfaces.h"

#include "Foundation/Log.h"
#include "Graphics/TextureLoading.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kSourcePath = "src/Graphics/TexMap";

// Copies bits/8 bytes into a zeroed 32-bit value, so a 16-bit pixel fills only two bytes and never
// reads into the next pixel.
uint32_t ReadPixel(const uint8_t* at, uint32_t bits)
{
    uint32_t value = 0;
    std::memcpy(&value, at, bits / 8);
    return value;
}

void WritePixel(uint8_t* at, uint32_t bits, uint32_t value)
{
    std::memcpy(at, &value, bits / 8);
}

bool SameLayout(const FormatChannelLayout& a, const FormatChannelLayout& b)
{
    return a.bitsPerPixel == b.bitsPerPixel && a.alphaMask == b.alphaMask && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask;
}

// Maps a channel from one mask's range to another's and truncates. Example: red 16 under a 5-bit
// mask (0xF800, shift 11) into an 8-bit mask (0xFF0000, shift 16) gives 16/31*255 = 131.6, stored
// as 131 << 16. The caller must ensure fromMask is nonzero.
uint32_t Rescale(uint32_t pixel, uint32_t fromMask, uint32_t fromShift, uint32_t toMask, uint32_t toShift)
{
    const float value = float((pixel & fromMask) >> fromShift);
    const float fromMax = float(fromMask >> fromShift);
    const float toMax = float(toMask >> toShift);
    return (static_cast<uint32_t>(value / fromMax * toMax) << toShift) & toMask;
}

void CombineLevel(const D3DLOCKED_RECT& alpha, const D3DLOCKED_RECT& diffuse, UINT width, UINT height,
                  const FormatChannelLayout& a, const FormatChannelLayout& d)
{
    // With identical layouts the colour bits are copied as they are, at any bit depth. Otherwise
    // only 16- and 32-bit alpha formats are rewritten.
    const bool same = SameLayout(a, d);
    if (!same && a.bitsPerPixel != 32 && a.bitsPerPixel != 16)
        return;  // an 8-bit alpha texture has no colour to take
    for (UINT y = 0; y < height; ++y) {
        uint8_t* alphaRow = static_cast<uint8_t*>(alpha.pBits) + size_t(y) * alpha.Pitch;
        const uint8_t* diffuseRow = static_cast<const uint8_t*>(diffuse.pBits) + size_t(y) * diffuse.Pitch;
        for (UINT x = 0; x < width; ++x) {
            uint8_t* target = alphaRow + size_t(x) * (a.bitsPerPixel / 8);
            const uint32_t old = ReadPixel(target, a.bitsPerPixel);
            const uint32_t source = ReadPixel(diffuseRow + size_t(x) * (d.bitsPerPixel / 8), d.bitsPerPixel);
            uint32_t pixel;
            if (same) {
                // Alpha bits come from the alpha texture, every other bit from the diffuse one.
                pixel = (old & a.alphaMask) | (source & ~a.alphaMask);
            } else {
                pixel = (old & a.alphaMask) | Rescale(source, d.redMask, d.redShift, a.redMask, a.redShift) |
                        Rescale(source, d.greenMask, d.greenShift, a.greenMask, a.greenShift) |
                        Rescale(source, d.blueMask, d.blueShift, a.blueMask, a.blueShift);
            }
            WritePixel(target, a.bitsPerPixel, pixel);
        }
    }
}

}  // namespace

void CombineDiffuseAlphaSurfaces(const std::string& alphaName, const std::string& diffuseName,
                                 IDirect3DTexture9* alphaTexture, IDirect3DTexture9* diffuseTexture)
{
    if (!alphaTexture || !diffuseTexture || diffuseTexture->GetLevelCount() == 0)
        return;
    // A level the alpha texture lacks has nothing to receive the colour.
    const DWORD levels = std::min(diffuseTexture->GetLevelCount(), alphaTexture->GetLevelCount());
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC alphaDesc{}, diffuseDesc{};
        alphaTexture->GetLevelDesc(level, &alphaDesc);
        diffuseTexture->GetLevelDesc(level, &diffuseDesc);
        // A size mismatch ends the whole combine, so this level and every later one stay as they
        // were.
        if (alphaDesc.Width != diffuseDesc.Width || alphaDesc.Height != diffuseDesc.Height) {
            LogPrintf(g_Log, "Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrintf(g_Log, "\tAlpha: %s\n", alphaName.c_str());
            LogPrintf(g_Log, "\tDiffuse: %s\n", diffuseName.c_str());
            return;
        }
        const FormatChannelLayout d = GetFormatChannelLayout(diffuseDesc.Format);
        if (!d.bitsPerPixel) {
            LogPrintf(g_Log, "Error in %s, line %u\n", kSourcePath, 573u);
            return;
        }
        const FormatChannelLayout a = GetFormatChannelLayout(alphaDesc.Format);
        if (!a.bitsPerPixel) {
            LogPrintf(g_Log, "Error in %s, line %u\n", kSourcePath, 580u);
            return;
        }
        if (!SameLayout(a, d) && (!d.redMask || !d.greenMask || !d.blueMask)) {
            // Rescaling would divide by a channel maximum of 0.
            LogPrintf(g_Log, "Error: Diffuse surface has no colour channels to combine\n\tDiffuse: %s\n",
                      diffuseName.c_str());
            return;
        }
        D3DLOCKED_RECT diffuseRect{};
        // A failed lock skips only this level; the loop goes on to the next.
        if (FAILED(diffuseTexture->LockRect(level, &diffuseRect, nullptr, 0))) {
            LogPrintf(g_Log, "Error in %s, line %u\n", kSourcePath, 694u);
            continue;
        }
        D3DLOCKED_RECT alphaRect{};
        // The diffuse level is unlocked before moving on, so no lock stays held.
        if (FAILED(alphaTexture->LockRect(level, &alphaRect, nullptr, 0))) {
            diffuseTexture->UnlockRect(level);
            continue;
        }
        // The alpha sizes serve for both surfaces, as they were just checked equal.
        CombineLevel(alphaRect, diffuseRect, alphaDesc.Width, alphaDesc.Height, a, d);
        alphaTexture->UnlockRect(level);
        diffuseTexture->UnlockRect(level);
    }
}
