// Diffuse colour combined into an alpha texture: equal layouts, rescaled channels, the textures'
// sizes and formats that stop it, and level counts that differ.

#include "VariantTestSupport.h"
#include "saver/variants/CombineSurfaces.h"
#include "support/LogCount.h"

#include <cstring>

namespace {

using testing_support::LogCount;
using variant_test::DeviceTest;
using variant_test::FirstTexel;

// Tests CombineDiffuseAlphaSurfaces on the fixture's device with textures built from a format, a
// side length, a level count and one fill value.
class CombineSurfaces : public DeviceTest {
protected:
    // Creates a square managed texture and writes the fill into every texel of every level it got.
    // A levels value of 0 asks the device for the full chain.
    IDirect3DTexture9* Make(D3DFORMAT format, UINT size, UINT levels, uint32_t fill)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(holder.device->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked{};
            texture->LockRect(level, &locked, nullptr, 0);
            // Texel width: 4 bytes for the two 32-bit formats, 1 for A8, and 2 for anything else,
            // which covers the 16-bit formats used here. memcpy takes the first bytes of fill in
            // memory.
            const UINT bytes = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 4 : format == D3DFMT_A8 ? 1 : 2;
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, &fill, bytes);
            texture->UnlockRect(level);
        }
        return texture;
    }
};

TEST_F(CombineSurfaces, ColourGoesInAlphaStays)
{
    struct Case {
        const char* what;
        D3DFORMAT alphaFormat;
        uint32_t alphaFill;
        D3DFORMAT diffuseFormat;
        uint32_t diffuseFill;
        UINT alphaBytes;
        uint32_t expected;
    };
    // Worked numbers: a 5-bit 15 becomes 15 × 255 / 31 = 123.4, truncated to 0x7B. A 6-bit 31
    // gives 125.5, truncated to 0x7D. Into 4 bits, 0x80 gives 128 × 15 / 255 = 7.5, truncated to
    // 7, so 0xA000 becomes 0xAF70 with its alpha nibble kept. An A8 alpha texture has nowhere to
    // put colour, so it keeps 0x7F.
    const Case cases[] = {
        {"equal layouts: the three low bytes", D3DFMT_A8R8G8B8, 0x80112233, D3DFMT_A8R8G8B8, 0xFFAABBCC, 4, 0x80AABBCC},
        {"5, 6 and 5 bits scaled to 8", D3DFMT_A8R8G8B8, 0x40000000, D3DFMT_R5G6B5, 0xFFFF, 4, 0x40FFFFFF},
        {"half channels", D3DFMT_A8R8G8B8, 0x40000000, D3DFMT_R5G6B5, (15u << 11) | (31u << 5) | 15u, 4,
         0x407B7D7B},
        {"into 4-bit channels", D3DFMT_A4R4G4B4, 0xA000, D3DFMT_A8R8G8B8, 0x00FF8000, 2, 0xAF70},
        {"an 8-bit alpha texture is left alone", D3DFMT_A8, 0x7F, D3DFMT_X8R8G8B8, 0xFFFFFFFF, 1, 0x7F},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* alpha = Make(c.alphaFormat, 4, 1, c.alphaFill);
        IDirect3DTexture9* diffuse = Make(c.diffuseFormat, 4, 1, c.diffuseFill);
        // The file names are used only in log lines. The call changes the alpha texture in place
        // and leaves the diffuse one as it was.
        CombineDiffuseAlphaSurfaces("alpha.tga", "diffuse.tga", alpha, diffuse);
        EXPECT_EQ(FirstTexel(alpha, c.alphaBytes), c.expected) << c.what;
        alpha->Release();
        diffuse->Release();
    }
}

TEST_F(CombineSurfaces, WhatStopsTheCombination)
{
    // Sizes differ: three lines, nothing combined.
    IDirect3DTexture9* alpha = Make(D3DFMT_A8R8G8B8, 4, 1, 0x80000000);
    // Half the alpha texture's side, so the sizes differ.
    IDirect3DTexture9* small = Make(D3DFMT_A8R8G8B8, 2, 1, 0xFFFFFFFF);
    // Counted before the call because log lines accumulate over the run; only the increase shows
    // this call wrote one.
    const size_t sizeErrors = LogCount("Error: Diffuse and alpha surfaces has not equal size!\n");
    CombineDiffuseAlphaSurfaces("alpha.tga", "small.tga", alpha, small);
    EXPECT_EQ(LogCount("Error: Diffuse and alpha surfaces has not equal size!\n"), sizeErrors + 1);
    EXPECT_GE(LogCount("\tAlpha: alpha.tga\n"), 1u);
    EXPECT_GE(LogCount("\tDiffuse: small.tga\n"), 1u);
    // The alpha texture's first texel is still its own fill, so nothing was written before the
    // size check stopped the call.
    EXPECT_EQ(FirstTexel(alpha, 4), 0x80000000u);

    // A diffuse texture of alpha only: no colour to rescale, nothing combined, one line.
    IDirect3DTexture9* alphaOnly = Make(D3DFMT_A8, 4, 1, 0xFF);
    const size_t colourless = LogCount("has no colour channels");
    CombineDiffuseAlphaSurfaces("alpha.tga", "a8.tga", alpha, alphaOnly);
    EXPECT_EQ(LogCount("has no colour channels"), colourless + 1);
    EXPECT_EQ(FirstTexel(alpha, 4), 0x80000000u);

    // A format without a layout.
    IDirect3DTexture9* luminance = Make(D3DFMT_A1R5G5B5, 4, 1, 0xFFFF);
    // The same before-and-after count for the line logged on a format the combination has no
    // channel layout for.
    const size_t unsupported = LogCount("Error in src/Graphics/TexMap, line 573\n");
    CombineDiffuseAlphaSurfaces("alpha.tga", "a1.tga", alpha, luminance);
    EXPECT_EQ(LogCount("Error in src/Graphics/TexMap, line 573\n"), unsupported + 1);

    // An alpha texture with fewer levels: the levels both have are combined, no more.
    IDirect3DTexture9* oneLevel = Make(D3DFMT_A8R8G8B8, 4, 1, 0x80000000);
    // Levels 0 gives a 4×4 chain of three levels against the alpha texture's one. Only level 0 is
    // combined: alpha 0x80 is kept and the colour 0x123456 comes in.
    IDirect3DTexture9* chain = Make(D3DFMT_A8R8G8B8, 4, 0, 0xFF123456);
    CombineDiffuseAlphaSurfaces("alpha.tga", "chain.tga", oneLevel, chain);
    EXPECT_EQ(FirstTexel(oneLevel, 4), 0x80123456u);

    // Every texture Make created in this test is released here, including those the failed
    // combinations left untouched.
    for (IDirect3DTexture9* t : {alpha, small, alphaOnly, luminance, oneLevel, chain})
        t->Release();
}

}  // namespace
