/*
 * Builds minimal DDS files with masked pixel formats and checks that ParseDds maps each mask
 * combination to its Direct3D format and sizes the top level to match. The last check shows that a
 * mask layout with no Direct3D equivalent is refused.
 */
#include "platform/d3d9/PixelFormat.h"
#include "platform/d3dx9/DdsFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 4x2 DDS file with a masked pixel format and zeroed pixels.
std::vector<uint8_t> MaskedFile(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // The 128 bytes are the four-byte magic followed by the 124-byte header; all fields not set
    // below stay zero.
    std::vector<uint8_t> file(128, 0);
    auto put32 = [&](size_t offset, uint32_t v) { std::memcpy(&file[offset], &v, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x100F);
    put32(12, 2);
    put32(16, 4);
    // The pixel format block starts at offset 76 with its own size of 32, then its flags, bit
    // count and the four channel masks.
    put32(76, 32);
    put32(80, flags);
    put32(88, bits);
    put32(92, r);
    put32(96, g);
    put32(100, b);
    put32(104, a);
    // The pixels follow the header: 4x2 pixels at bits/8 bytes each, for example 16 bytes at 16
    // bits.
    file.resize(128 + 4 * 2 * bits / 8);
    return file;
}

TEST(DdsFile, MasksNameTheirDirect3DFormats)
{
    // These flag values are the DDS pixel-format flags the masks are read with.
    constexpr uint32_t RGB = 0x40, ALPHAPIXELS = 0x1, LUMINANCE = 0x20000, ALPHA = 0x2, BUMP = 0x80000;
    struct Case {
        uint32_t Flags, Bits, R, G, B, A;
        D3DFORMAT Format;
    };
    const Case cases[] = {
        {RGB | ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
        {RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
        {RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_X8R8G8B8},  // alpha mask without the flag
        {RGB | ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_A8B8G8R8},
        {RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
        {RGB, 16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
        {RGB | ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
        {RGB, 16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
        {RGB | ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
        {RGB, 16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4},
        {RGB | ALPHAPIXELS, 16, 0xE0, 0x1C, 0x3, 0xFF00, D3DFMT_A8R3G3B2},
        {RGB, 8, 0xE0, 0x1C, 0x3, 0, D3DFMT_R3G3B2},
        {LUMINANCE, 8, 0xFF, 0, 0, 0, D3DFMT_L8},
        {LUMINANCE | ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00, D3DFMT_A8L8},
        {ALPHA, 8, 0, 0, 0, 0xFF, D3DFMT_A8},
        {BUMP, 16, 0xFF, 0xFF00, 0, 0, D3DFMT_V8U8},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = MaskedFile(c.Flags, c.Bits, c.R, c.G, c.B, c.A);
        platform::d3dx9::DdsFile dds;
        std::string error;
        ASSERT_TRUE(platform::d3dx9::ParseDds(file.data(), file.size(), dds, &error))
            << platform::d3d9::GetFormatName(c.Format) << ": " << error;
        EXPECT_EQ(dds.Format, c.Format) << platform::d3d9::GetFormatName(c.Format);
        // The top level holds 8 pixels, so its size is 8 times the bytes per pixel, for example 32
        // bytes at 32 bits.
        EXPECT_EQ(dds.Level(0, 0).Size, 8u * c.Bits / 8);
    }
    const std::vector<uint8_t> odd = MaskedFile(RGB, 16, 0x1F, 0x7E0, 0xF800, 0);  // BGR 565 has no Direct3D format
    platform::d3dx9::DdsFile dds;
    EXPECT_FALSE(platform::d3dx9::ParseDds(odd.data(), odd.size(), dds));
}

}  // namespace
