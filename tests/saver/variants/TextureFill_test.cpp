// Texel packing by format on the recording device: the packing table's cases, the order of the
// function's calls over a mip chain, formats left alone and surfaces that cannot be locked.

#include "VariantTestSupport.h"
#include "saver/variants/TextureFill.h"

#include <cstring>
#include <stdexcept>
#include <tuple>

namespace {

using variant_test::DeviceTest;
using variant_test::FirstTexel;

class TextureFill : public DeviceTest {
protected:
    IDirect3DTexture9* MakeTexture(D3DFORMAT format, UINT size, UINT levels = 1)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(holder.device->CreateTexture(size, size, levels, 0, format, D3DPOOL_SYSTEMMEM, &texture, nullptr),
                  D3D_OK);
        return texture;
    }
};

TEST_F(TextureFill, PacksEachFormatsFields)
{
    struct Case {
        D3DFORMAT format;
        UINT bytes;
        D3DXVECTOR3 value;
        uint32_t expected;
    };
    const Case cases[] = {
        // alpha trunc(1.5 x 0.33333334 x 15) = 7
        {D3DFMT_A4R4G4B4, 2, {1.0f, 0.5f, 0.0f}, 0x7F70},
        {D3DFMT_X4R4G4B4, 2, {1.0f, 0.5f, 0.0f}, 0x7F70},
        {D3DFMT_R5G6B5, 2, {1, 1, 1}, 0xFFFF},
        {D3DFMT_A1R5G5B5, 2, {1, 1, 1}, 0xFFFF},
        // The average stays below 1.0: the alpha bit is clear.
        {D3DFMT_A1R5G5B5, 2, {1.0f, 1.0f, 0.9f}, 0x7FFB},
        {D3DFMT_V8U8, 2, {0.5f, 1.0f, 0.3f}, 0xFF7F},
        // 1.1 x 15 = 16.5: 16 keeps no bit of a four-bit field.
        {D3DFMT_A4R4G4B4, 2, {1.1f, 0, 0}, 0x1000 * 5 + 0x000},
        // Negative U and V land as their two's-complement bits.
        {D3DFMT_V8U8, 2, {-0.5f, -1.0f, 0}, 0x0181},
        {D3DFMT_L6V5U5, 2, {1.0f, 0.5f, 1.0f}, (63u << 10) | (15u << 5) | 31u},
        {D3DFMT_A8R3G3B2, 2, {1, 1, 1}, 0xFFFF},
        {D3DFMT_A8R8G8B8, 4, {1.0f, 0.5f, 0.25f}, 0x94FF7F3F},
        {D3DFMT_X8R8G8B8, 4, {1.0f, 0.5f, 0.25f}, 0x94FF7F3F},
        {D3DFMT_R8G8B8, 3, {1.0f, 0.5f, 0.25f}, 0xFF7F3F},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = MakeTexture(c.format, 4);
        FillTextureFromFunction(texture, [&](uint32_t, uint32_t, uint32_t) { return c.value; });
        EXPECT_EQ(FirstTexel(texture, c.bytes), c.expected) << "format " << c.format;
        texture->Release();
    }
}

TEST_F(TextureFill, TwentyFourBitTexelsStayInsideTheirRows)
{
    // A 3 x 3 texture of three-byte texels: a four-byte write at the last texel of a row would run
    // into the next row (and past the level at the last row).
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(holder.device->CreateTexture(3, 3, 1, 0, D3DFMT_R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr), D3D_OK);
    FillTextureFromFunction(texture, [](uint32_t, uint32_t x, uint32_t y) {
        return D3DXVECTOR3(x / 255.0f * 1.001f, y / 255.0f * 1.001f, 1.0f);
    });
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint8_t* texel = bytes + y * locked.Pitch + x * 3;
            EXPECT_EQ(std::make_tuple(int(texel[0]), int(texel[1]), int(texel[2])), std::make_tuple(255, y, x))
                << x << "," << y;
        }
    }
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(TextureFill, FunctionSeesEveryLevelColumnByColumn)
{
    IDirect3DTexture9* texture = MakeTexture(D3DFMT_A8R8G8B8, 4, 0);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> calls;
    FillTextureFromFunction(texture, [&](uint32_t level, uint32_t x, uint32_t y) {
        calls.emplace_back(level, x, y);
        return D3DXVECTOR3(level / 4.0f, 0, 0);
    });
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> expected;
    for (uint32_t level = 0, size = 4; level < 3; ++level, size /= 2)
        for (uint32_t x = 0; x < size; ++x)
            for (uint32_t y = 0; y < size; ++y)
                expected.emplace_back(level, x, y);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(FirstTexel(texture, 4, 2) & 0x00FF0000u, 127u << 16);

    // The array fill gives each level the top-left corner of one array.
    TextureFillArray values(4, std::vector<D3DXVECTOR3>(4));
    values[0][0] = {0, 0, 1};
    values[1][0] = {1, 0, 0};
    FillTextureFromArray(texture, values);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row = static_cast<const uint32_t*>(locked.pBits);
    EXPECT_EQ(row[0], 0x550000FFu);
    EXPECT_EQ(row[1], 0x55FF0000u);
    texture->UnlockRect(1);

    // An array smaller than the texture fills nothing.
    TextureFillArray small(2, std::vector<D3DXVECTOR3>(2, D3DXVECTOR3(1, 1, 1)));
    FillTextureFromArray(texture, small);
    EXPECT_EQ(FirstTexel(texture, 4, 0), 0x550000FFu);
    texture->Release();

    IDirect3DTexture9* other = MakeTexture(D3DFMT_R5G6B5, 2);
    EXPECT_THROW(FillTextureFromFunction(other, TextureFillFunction{}), std::bad_function_call);
    other->Release();
}

TEST_F(TextureFill, SurfacesByColourAndArrayAndFormatsLeftAlone)
{
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(holder.device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R3G3B2, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    const float colour[4] = {1, 1, 1, 0.5f};
    EXPECT_EQ(FillSurfaceWithColor(surface, colour), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<const uint16_t*>(locked.pBits), 0x7FFF);
    surface->UnlockRect();
    EXPECT_EQ(FillSurfaceFromArray(surface, TextureFillArray(1, std::vector<D3DXVECTOR3>(2))), D3DERR_INVALIDCALL);
    EXPECT_EQ(FillSurfaceFromArray(surface, TextureFillArray(2, std::vector<D3DXVECTOR3>(2))), S_OK);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<const uint16_t*>(locked.pBits), 0x0000);
    surface->UnlockRect();
    surface->Release();

    // L8 is not handled: texture unchanged, surface S_OK unchanged.
    IDirect3DTexture9* luminance = MakeTexture(D3DFMT_L8, 4);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(luminance->LockRect(0, &lr, nullptr, 0), D3D_OK);
    std::memset(lr.pBits, 0x5A, 4);
    luminance->UnlockRect(0);
    FillTextureFromFunction(luminance, [](uint32_t, uint32_t, uint32_t) { return D3DXVECTOR3(1, 1, 1); });
    EXPECT_EQ(FirstTexel(luminance, 1), 0x5Au);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(luminance->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(FillSurfaceWithColor(level, colour), S_OK);
    level->Release();
    EXPECT_EQ(FirstTexel(luminance, 1), 0x5Au);
    luminance->Release();
}

}  // namespace
