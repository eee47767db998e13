/*
 * Checks the pixel helpers and CManagedTexture on the recording device. ReadPixel and WritePixel
 * are run per format on raw bytes, and what is written back is compared bit for bit with the
 * source. SetTextureAlphaFromColor and CopyTexturePixels work on managed textures filled and
 * inspected through ForEachPixel, which locks one level at a time. CManagedTexture is followed
 * through lazy creation, a device reset and a format the device refuses, counting CreateTexture
 * calls.
 */
#include "Graphics/ManagedTexture.h"
#include "Graphics/TexturePixels.h"

#include "Foundation/Log.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Makes a square managed texture. A failed create is recorded as a test failure and the null
// pointer is returned.
IDirect3DTexture9* Texture(IDirect3DDevice9* device, UINT size, UINT levels, D3DFORMAT format)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    return texture;
}

// Calls fn(row, pitch-less x) for every pixel of the level, locked for writing.
template <class Fn>
void ForEachPixel(IDirect3DTexture9* texture, UINT level, Fn fn)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT rect{};
    // If the lock fails, the ASSERT returns from the helper before the loop, so nothing is left
    // locked.
    ASSERT_EQ(texture->LockRect(level, &rect, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            fn(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch, x, y);
    texture->UnlockRect(level);
}

TEST(TexturePixelsTest, ReadAndWriteFollowEachFormatsFields)
{
    // Bytes are in memory order, lowest first. A8R8G8B8 {00, 80, FF, 40} is blue 0, green 0x80,
    // red 0xFF, alpha 0x40. A1R5G5B5 {1F, 80} is the word 0x801F: alpha bit set and blue 31 of 31.
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> pixel;
        D3DXCOLOR read;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x00, 0x80, 0xFF, 0x40}, {1.0f, 128 / 255.f, 0.0f, 64 / 255.f}},
        {D3DFMT_R8G8B8, {0xFF, 0x00, 0x33}, {0.2f, 0.0f, 1.0f, 0.0f}},
        {D3DFMT_R5G6B5, {0xFF, 0xFF}, {1.0f, 1.0f, 1.0f, 0.0f}},
        {D3DFMT_A1R5G5B5, {0x1F, 0x80}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {D3DFMT_A4R4G4B4, {0x0F, 0xF0}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {D3DFMT_A8R3G3B2, {0xE0, 0x7F}, {1.0f, 0.0f, 0.0f, 127 / 255.f}},
        {D3DFMT_V8U8, {0xFF, 0x00}, {1.0f, 0.0f, 0.0f, 0.0f}},
        {D3DFMT_L6V5U5, {0x00, 0xFC}, {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Starting every channel at 9 shows that ReadPixel sets all four, giving 0 for alpha where
        // a format has none.
        D3DXCOLOR color(9, 9, 9, 9);
        ReadPixel(c.pixel.data(), c.format, 0, color);
        EXPECT_NEAR(color.r, c.read.r, 1e-6f);
        EXPECT_NEAR(color.g, c.read.g, 1e-6f);
        EXPECT_NEAR(color.b, c.read.b, 1e-6f);
        EXPECT_NEAR(color.a, c.read.a, 1e-6f);
        // Writing back what was read gives the same bits.
        std::vector<uint8_t> copy(c.pixel.size(), 0);
        std::vector<uint8_t> expected = c.pixel;
        // WritePixel leaves alpha alone, so the expected bytes clear each format's alpha bits:
        // byte 3, the top bit, the top nibble, and the whole high byte in turn.
        if (c.format == D3DFMT_A8R8G8B8)
            expected[3] = 0;  // alpha is never written
        if (c.format == D3DFMT_A1R5G5B5)
            expected[1] &= 0x7F;
        if (c.format == D3DFMT_A4R4G4B4)
            expected[1] &= 0x0F;
        if (c.format == D3DFMT_A8R3G3B2)
            expected[1] = 0;
        WritePixel(copy.data(), c.format, 0, color);
        EXPECT_EQ(copy, expected);
    }

    // White into a pixel whose alpha byte is 0x40 keeps the 0x40.
    uint8_t pixel[4] = {0, 0, 0, 0x40};
    // Alpha is kept from the destination, not taken from the colour.
    WritePixel(pixel, D3DFMT_A8R8G8B8, 0, D3DXCOLOR(1, 1, 1, 1));
    EXPECT_EQ(pixel[3], 0x40);
    EXPECT_EQ(pixel[0], 0xFF);
    // An unsupported format reads nothing and writes nothing.
    D3DXCOLOR untouched(0.5f, 0.5f, 0.5f, 0.5f);
    // L8 is not handled, so the colour keeps its 0.5s.
    ReadPixel(pixel, D3DFMT_L8, 0, untouched);
    EXPECT_EQ(untouched.r, 0.5f);
    // Three-byte pixels: the last pixel of an exact row stays inside it (AddressSanitizer watches).
    std::vector<uint8_t> row(3 * 5, 0);
    // Pixel 4 of a 15-byte row spans bytes 12 to 14. Red, the last of B, G, R, lands in byte 14,
    // and nothing may be written past it.
    WritePixel(row.data(), D3DFMT_R8G8B8, 4, D3DXCOLOR(1, 0, 0, 0));
    EXPECT_EQ(row[14], 0xFF);
}

TEST(TexturePixelsTest, AlphaFromColorIsTheMeanOfTheChannels)
{
    RecordingDeviceHolder holder;
    IDirect3DTexture9* texture = Texture(holder.device, 4, 1, D3DFMT_A8R8G8B8);
    const uint32_t colors[4] = {0x00FF0000, 0x00FFFF00, 0x00808080, 0x00FFFFFF};
    ForEachPixel(texture, 0, [&](uint8_t* row, UINT x, UINT) { std::memcpy(row + 4 * x, &colors[x], 4); });
    SetTextureAlphaFromColor(texture);
    // Each alpha is the mean of R, G and B: red (255 + 0 + 0) / 3 = 85, yellow 510 / 3 = 170, grey
    // 0x80 = 128, white 255.
    const uint8_t alphas[4] = {85, 170, 128, 255};
    ForEachPixel(texture, 0, [&](uint8_t* row, UINT x, UINT) {
        EXPECT_EQ(row[4 * x + 3], alphas[x]) << x;
        EXPECT_EQ(row[4 * x + 2], (colors[x] >> 16) & 0xFF) << "colour unchanged";
    });
    texture->Release();

    IDirect3DTexture9* bits = Texture(holder.device, 2, 1, D3DFMT_A1R5G5B5);
    // 0x7FFF is white with the alpha bit clear; 0x7FFE is one step short of white in blue.
    const uint16_t pixels[2] = {0x7FFF, 0x7FFE};
    ForEachPixel(bits, 0, [&](uint8_t* row, UINT x, UINT) { std::memcpy(row + 2 * x, &pixels[x], 2); });
    SetTextureAlphaFromColor(bits);
    ForEachPixel(bits, 0, [&](uint8_t* row, UINT x, UINT) {
        EXPECT_EQ((row[2 * x + 1] & 0x80) != 0, x == 0) << "only pure white gets the alpha bit";
    });
    bits->Release();
}

TEST(TexturePixelsTest, CopyCoversCommonLevelsAndKeepsDestinationAlpha)
{
    RecordingDeviceHolder holder;
    IDirect3DTexture9* big = Texture(holder.device, 256, 9, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* small = Texture(holder.device, 128, 8, D3DFMT_A8R8G8B8);
    // Every level gets the same checkerboard, so each destination level can be checked against the
    // pattern whichever source level it came from.
    for (UINT level = 0; level < 9; ++level)
        ForEachPixel(big, level, [](uint8_t* row, UINT x, UINT y) {
            const uint32_t v = (x + y) % 2 ? 0xFF102030 : 0xFF405060;
            std::memcpy(row + 4 * x, &v, 4);
        });
    for (UINT level = 0; level < 8; ++level)
        ForEachPixel(small, level, [](uint8_t* row, UINT x, UINT) { std::memset(row + 4 * x, 0x7F, 4); });
    // Size and level count differ, so the call returns false, yet all eight destination levels
    // still get the source colours.
    EXPECT_FALSE(CopyTexturePixels(small, big));
    for (UINT level = 0; level < 8; ++level)
        ForEachPixel(small, level, [](uint8_t* row, UINT x, UINT y) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            // Colour comes from the source and alpha 0x7F from the destination; the source's 0xFF
            // alpha is not carried over.
            ASSERT_EQ(v, (x + y) % 2 ? 0x7F102030u : 0x7F405060u);
        });

    // Same size and levels: true.
    IDirect3DTexture9* twin = Texture(holder.device, 256, 9, D3DFMT_X8R8G8B8);
    // Equal size and level count is the case that returns true.
    EXPECT_TRUE(CopyTexturePixels(twin, big));

    // A DXT source changes nothing and says so once.
    IDirect3DTexture9* dxt = Texture(holder.device, 128, 8, D3DFMT_DXT1);
    const size_t logBefore = g_Log.Position();
    EXPECT_FALSE(CopyTexturePixels(small, dxt));
    // find and rfind agree only when the message appears at most once; the next check makes that
    // exactly once.
    EXPECT_EQ(g_Log.TextSince(logBefore).find("FAILED to read info from DXT texture!"),
              g_Log.TextSince(logBefore).rfind("FAILED to read info from DXT texture!"));
    EXPECT_NE(g_Log.TextSince(logBefore).find("FAILED to read info from DXT texture!"), std::string::npos);

    // An unsupported source writes black, never a colour left from an earlier pixel.
    IDirect3DTexture9* luminance = Texture(holder.device, 128, 1, D3DFMT_L8);
    // The L8 source gives false, and every pixel of level 0 becomes black under the kept 0x7F
    // alpha.
    EXPECT_FALSE(CopyTexturePixels(small, luminance));
    ForEachPixel(small, 0, [](uint8_t* row, UINT x, UINT) {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        ASSERT_EQ(v, 0x7F000000u);
    });
    for (IDirect3DTexture9* t : {big, small, twin, dxt, luminance})
        t->Release();
}

TEST(ManagedTextureTest, CreatesOnFirstUseAndAgainOnlyAfterADeviceLoss)
{
    RecordingDeviceHolder holder;
    // Constructing makes no device call. The texture is created on the first GetTexture, and the
    // same pointer is returned afterwards.
    RefPtr<CManagedTexture> target(new CManagedTexture(32, 16, D3DFMT_X8R8G8B8));
    EXPECT_EQ(holder.device->CountCalls("CreateTexture"), 0u);
    IDirect3DTexture9* first = target->GetTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(target->GetTexture(), first);
    EXPECT_EQ(holder.device->CountCalls("CreateTexture"), 1u);

    D3DPRESENT_PARAMETERS pp = holder.params;
    // The reset must succeed with the managed texture alive. The next GetTexture then builds a new
    // texture, making the second CreateTexture call.
    ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&pp)) << "the texture was released before the reset";
    ASSERT_NE(target->GetTexture(), nullptr);
    EXPECT_EQ(holder.device->CountCalls("CreateTexture"), 2u);

    // The device refuses this format: GetTexture returns null and the failing result is kept for
    // GetLastResult.
    RefPtr<CManagedTexture> bad(new CManagedTexture(32, 16, D3DFMT_DXT1));
    EXPECT_EQ(bad->GetTexture(), nullptr);
    EXPECT_TRUE(FAILED(bad->GetLastResult()));
    // Released when the last holder lets go, so the device is left without resources.
}

}  // namespace
