// The random blur and the texture mixer drawn on the OpenGL back end (llvmpipe) against the CPU.

#include "Graphics/RandomBlur.h"
#include "Graphics/TextureMixer.h"
#include "Utils/GraphicsDevice.h"
#include "GLDeviceSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <functional>
#include <vector>

namespace {

// Edge, in pixels, of every texture and render target in these tests.
constexpr UINT kBlurTargetSize = 16;

// With a depth buffer, as the renderer's device has: the mixer saves and puts back the depth
// surface, and fails without one.
class BlurMixerPixels : public GLDeviceSuite<kBlurTargetSize, true> {
protected:

    static IDirect3DTexture9* Texture(const std::function<uint32_t(UINT, UINT)>& texel)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(kBlurTargetSize, kBlurTargetSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < kBlurTargetSize; ++y)
            for (UINT x = 0; x < kBlurTargetSize; ++x)
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = texel(x, y);
        texture->UnlockRect(0);
        return texture;
    }
    static std::vector<uint32_t> Read(IDirect3DTexture9* target)
    {
        IDirect3DSurface9* surface = nullptr;
        target->GetSurfaceLevel(0, &surface);
        // Reads level 0 of the render target back as 32-bit pixels, indexed y × kBlurTargetSize +
        // x.
        std::vector<uint32_t> pixels = testing_support::ReadTargetPixels(device, surface);
        surface->Release();
        return pixels;
    }
    static void ExpectChannelsNear(uint32_t got, int r, int g, int b, const char* what)
    {
        // A tolerance of 3 per channel absorbs rounding on the OpenGL path; alpha is not compared.
        EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), r, 3) << what;
        EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), g, 3) << what;
        EXPECT_NEAR(static_cast<int>(got & 0xFF), b, 3) << what;
    }

};

TEST_F(BlurMixerPixels, OneStepIsAnExactTexelCopy)
{
    // The single step samples half a texel off the corner: every texel lands on its own pixel.
    IDirect3DTexture9* pattern = Texture([](UINT x, UINT y) { return 0xFF000000u | (x * 16u << 16) | (y * 16u << 8) | ((x ^ y) & 1u) * 0xFFu; });
    {
        CRandomBlur blur(device, pattern, 0, 0, false);
        // One step, against four in the next test.
        blur.SetParameters(1, 1, 0.01f);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // Render is called between BeginScene and EndScene and returns the texture holding the
        // result.
        IDirect3DTexture9* result = blur.Render();
        device->EndScene();
        ASSERT_NE(result, nullptr);
        const std::vector<uint32_t> pixels = Read(result);
        for (UINT y = 0; y < kBlurTargetSize; ++y)
            for (UINT x = 0; x < kBlurTargetSize; ++x) {
                const uint32_t want = 0xFF000000u | (x * 16u << 16) | (y * 16u << 8) | ((x ^ y) & 1u) * 0xFFu;
                const std::string at = std::to_string(x) + "," + std::to_string(y);
                ExpectChannelsNear(pixels[y * kBlurTargetSize + x], (want >> 16) & 0xFF, (want >> 8) & 0xFF, want & 0xFF, at.c_str());
            }
    }
    pattern->Release();
}

TEST_F(BlurMixerPixels, FourStepsAddTheirWeightedCopies)
{
    // Four copies of weight 64/255 of a flat colour add up to four times the weighted colour.
    IDirect3DTexture9* flat = Texture([](UINT, UINT) { return 0xFFC86432u; });
    {
        CRandomBlur blur(device, flat, 0, 0, false);
        blur.SetParameters(1, 4, 0.01f);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        IDirect3DTexture9* result = blur.Render();
        device->EndScene();
        ASSERT_NE(result, nullptr);
        // Each copy contributes round(c × 64 / 255), and the four copies add, clamped at 255. So
        // 0xC8 = 200 gives 50 per copy and 200 in all, 0x64 = 100 gives 25 and 100, and 0x32 = 50
        // gives 13 and 52.
        auto four = [](int c) { return std::min(255, 4 * ((c * 64 + 127) / 255)); };
        // Index 136 is the centre pixel, x = 8, y = 8.
        ExpectChannelsNear(Read(result)[kBlurTargetSize * kBlurTargetSize / 2 + kBlurTargetSize / 2], four(0xC8), four(0x64), four(0x32), "four steps");
    }
    flat->Release();
}

TEST_F(BlurMixerPixels, MixerTechniquesMatchTheirBlends)
{
    IDirect3DTexture9* first = Texture([](UINT, UINT) { return 0xFFC86432u; });
    IDirect3DTexture9* second = Texture([](UINT, UINT) { return 0xFF3296FAu; });
    IDirect3DTexture9* target = nullptr;
    // One render target serves every case. Each render covers it, and with flat inputs any single
    // pixel shows the blend.
    ASSERT_EQ(device->CreateTexture(kBlurTargetSize, kBlurTargetSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    const int f[3] = {0xC8, 0x64, 0x32}, s[3] = {0x32, 0x96, 0xFA};
    // a = 128/255 is the mixing weight the expected blends assume.
    const float a = 128.0f / 255.0f;
    struct Case {
        uint32_t mode;
        uint32_t technique;
        std::function<int(int, int)> blend;
    };
    // Mode 0 multiplies, so 0xC8 and 0x32 give 200 × 50 / 255 = 39. Mode 1 gives the second
    // texture weight a, and mode 2 gives it 1 − a. The mixer must report techniques 1, 4 and 5 for
    // these modes.
    const Case cases[] = {
        {0, 1, [](int x, int y) { return x * y / 255; }},
        {1, 4, [a](int x, int y) { return static_cast<int>(y * a + x * (1 - a) + 0.5f); }},
        {2, 5, [a](int x, int y) { return static_cast<int>(y * (1 - a) + x * a + 0.5f); }},
    };
    for (const Case& c : cases) {
        TextureMixer mixer(first, second, target);
        mixer.SetMixMode(c.mode);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(mixer.Render(device), S_OK);
        device->EndScene();
        EXPECT_EQ(mixer.GetTechnique(), c.technique);
        // Index 55 is the pixel at x = 7, y = 3.
        ExpectChannelsNear(Read(target)[kBlurTargetSize * 3 + 7], c.blend(f[0], s[0]), c.blend(f[1], s[1]), c.blend(f[2], s[2]),
                           std::to_string(c.technique).c_str());
    }
    for (IDirect3DTexture9* t : {first, second, target})
        t->Release();
}

}  // namespace
