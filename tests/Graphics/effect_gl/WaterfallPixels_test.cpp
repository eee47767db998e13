// The waterfall's effects as shipped, drawn on the OpenGL back end: the depth effect writes the view
// distance; the fall shows the picture behind it through its water colour, clear where that
// picture lies right behind the water and fading to the water colour with the thickness between,
// plain water colour where the depth picture is empty.

#include "Graphics/Effect.h"
#include "Graphics/EffectXmlReader.h"
#include "GLDeviceSuite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace {

constexpr UINT kFallsTargetSize = 16;

using WaterfallPixels = GLDeviceSuite<kFallsTargetSize>;

Effect ReadShippedFallsEffect(const char* file)
{
    std::ifstream in(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/" + file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Effect effect;
    EffectXmlReader reader;
    EXPECT_TRUE(reader.ReadEffect(text.data(), text.size(), effect)) << file;
    EXPECT_TRUE(reader.GetMessages().empty()) << reader.GetMessages()[0];
    return effect;
}

// Sets the technique's named matrices to the identity: the tests' quads are given in clip space.
void SetIdentityMatrices(Technique& technique, std::initializer_list<const char*> names)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const char* name : names)
        technique.GetVariable(name)->SetMatrix(identity);
}

// A one-texel picture of the colour (A8R8G8B8).
IDirect3DTexture9* FallsTexel(IDirect3DDevice9* device, uint32_t argb)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT rect{};
    EXPECT_EQ(texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(rect.pBits) = argb;
    texture->UnlockRect(0);
    return texture;
}

struct FallsVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// The quad at z = 0.5 over the whole target; every matrix the identity, so a pixel's world point
// is its clip position.
void DrawFallsQuad(IDirect3DDevice9* device, Technique& technique)
{
    const FallsVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 1, 0},
                            {-1, -1, 0.5f, 0, 0, -1, 0, 1}, {1, -1, 0.5f, 0, 0, -1, 1, 1}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    technique.BeginPass(0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    device->EndScene();
}

// The centre pixel's world point.
constexpr UINT kFallsCentre = kFallsTargetSize / 2;
const float kFallsCentreX = (kFallsCentre + 0.5f) / kFallsTargetSize * 2 - 1;
const float kFallsCentreY = 1 - (kFallsCentre + 0.5f) / kFallsTargetSize * 2;

TEST_F(WaterfallPixels, TheDepthEffectWritesTheViewDistance)
{
    Effect effect = ReadShippedFallsEffect("WaterfallDepth.xml");
    ASSERT_FALSE(effect.GetTechniques().empty());
    Technique& depth = effect.GetTechniques()[0];
    SetIdentityMatrices(depth, {"WorldViewProjectionMatrix", "WorldMatrix"});
    depth.SetVector("EyePosition", 0, 0, -0.2f, 0);
    DrawFallsQuad(device, depth);
    const float distance = std::sqrt(kFallsCentreX * kFallsCentreX + kFallsCentreY * kFallsCentreY + 0.7f * 0.7f);
    EXPECT_NEAR(Pixel(kFallsCentre, kFallsCentre).r, distance, 2 / 255.0f);
}

TEST_F(WaterfallPixels, TheSceneBehindShowsThroughAndFadesWithTheWatersThickness)
{
    Effect effect = ReadShippedFallsEffect("Waterfall.xml");
    ASSERT_FALSE(effect.GetTechniques().empty());
    Technique& falls = effect.GetTechniques()[0];
    SetIdentityMatrices(falls, {"WorldViewProjectionMatrix", "WorldMatrix", "WorldViewMatrix"});
    const float water[3] = {0.9f, 0.6f, 0.8f};
    const float behind[3] = {128 / 255.0f, 192 / 255.0f, 64 / 255.0f};
    const float fade = 0.3f;
    falls.SetVector("BumpMotion", 1, 0, 0, 0);
    falls.SetVector("ProjectionScale", 1, 1, 1, 1);
    falls.SetVector("WaterColor", water[0], water[1], water[2], 1);
    // No reflection: only what is seen through the fall.
    falls.SetVector("Fresnel", 3, 0, 0, 0);
    falls.SetVector("Refraction", 0, fade, 0, 0);
    IDirect3DTexture9* picture = FallsTexel(device, 0xFF80C040u);
    IDirect3DTexture9* bump = FallsTexel(device, 0xFF808080u);
    falls.SetTexture("Projection", picture);
    falls.SetTexture("Bump", bump);

    const struct Case {
        const char* what;
        uint32_t depthTexel;  // red: the distance of the scene behind, in metres
        float eyeZ;
        float clarity;  // < 0: from the thickness
    } kCases[] = {
        {"nothing behind", 0xFF000000u, -1, 0},
        {"the scene right behind the water", 0xFFFF0000u, -1, 1},
        {"the scene a little further", 0xFFFF0000u, -0.2f, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* depth = FallsTexel(device, c.depthTexel);
        falls.SetTexture("EnvironmentAlpha", depth);
        falls.SetVector("EyePosition", 0, 0, c.eyeZ, 0);
        DrawFallsQuad(device, falls);
        const float own = std::sqrt(kFallsCentreX * kFallsCentreX + kFallsCentreY * kFallsCentreY + (0.5f - c.eyeZ) * (0.5f - c.eyeZ));
        const float clarity = c.clarity >= 0 ? c.clarity : std::exp(-(1 - own) / fade);
        const testing_support::Rgb got = Pixel(kFallsCentre, kFallsCentre);
        const float want[3] = {water[0] * (1 + (behind[0] - 1) * clarity), water[1] * (1 + (behind[1] - 1) * clarity),
                               water[2] * (1 + (behind[2] - 1) * clarity)};
        EXPECT_NEAR(got.r, want[0], 3 / 255.0f);
        EXPECT_NEAR(got.g, want[1], 3 / 255.0f);
        EXPECT_NEAR(got.b, want[2], 3 / 255.0f);
        falls.SetTexture("EnvironmentAlpha", nullptr);
        depth->Release();
    }
    falls.SetTexture("Projection", nullptr);
    falls.SetTexture("Bump", nullptr);
    picture->Release();
    bump->Release();
}

}  // namespace
