// Smoke and spray sprites through the shipped effects on the OpenGL back end: textured by their
// atlas cell, turned by their angle, faded by their alpha, fogged, and the spray tinted by height.
// VELLMOOR_DUMP_PIXELS=<dir> keeps every frame as a PNG.

#include "../ParticleTestSupport.h"
#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Object.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/ParticleSystem.h"
#include "scenery/environment/WaterParticleSystem.h"
#include "support/GLPixelTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT kParticleTargetSize = 64;
constexpr D3DCOLOR kBackground = 0xFF000000;
// The atlas cells: 0 red, 1 green, 2 blue, 3 yellow (column f / 2, row f % 2).
constexpr D3DCOLOR kCells[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

void ExpectNear(uint32_t got, uint32_t want, int tolerance, const char* what)
{
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(Channel(got, shift), Channel(want, shift), tolerance) << what << std::hex << " got " << got;
}

class ParticlePixels : public testing_support::GLPixelTest {
protected:
    ParticlePixels() : GLPixelTest(kParticleTargetSize, kParticleTargetSize) {}
    void SetUp() override
    {
        GLPixelTest::SetUp();
        SeedRand();
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&shipped);
        // The eye at (0, -10, 0) looking along +y, z up; 90 degrees of view.
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, -10, 0), at(0, 0, 0), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 0.5f, 100.0f);
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        helper->SetTransform(D3DTS_VIEW, &view);
        helper->SetTransform(D3DTS_PROJECTION, &projection);
        helper->SetRenderState(D3DRS_ZENABLE, FALSE);
        helper->SetRenderState(D3DRS_LIGHTING, FALSE);
        helper->SetRenderState(D3DRS_FOGDENSITY, 0);  // no fog unless a test asks (Direct3D's default is 1)
        texture = AtlasTexture();
    }
    void TearDown() override
    {
        EXPECT_EQ(g_Log.GetText().find("rror"), std::string::npos) << g_Log.GetText();
        if (texture)
            texture->Release();
        EffectManager::DestroyInstance();
        GLPixelTest::TearDown();
    }
    IDirect3DTexture9* AtlasTexture(bool white = false)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        t->LockRect(0, &rect, nullptr, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const D3DCOLOR c = white ? 0xFFFFFFFF : kCells[(x / 4) * 2 + y / 4];
                std::memcpy(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch + 4 * x, &c, 4);
            }
        t->UnlockRect(0);
        return t;
    }
    // One smoke particle at the centre of the view, 10 units ahead.
    std::vector<uint32_t> DrawSmoke(float alpha, float angle, int frame, float size = 3.0f)
    {
        CSmokeParticleSystem system(&clock);
        system.m_Renderer.SetTexture(texture);
        CSmokeParticle& p = system.m_Particles.emplace_back(TSmokeParticleState{}, system.m_Options, 0.0f);
        p.m_Position = D3DXVECTOR3(0, 0, 0);
        p.m_Alpha = alpha;
        p.m_Angle = angle;
        p.m_Frame = frame;
        p.m_Size = size;
        p.m_Color = 0xFFFFFFFF;
        system.m_Renderer.AddParticle(&p);
        Begin(kBackground);
        system.m_Renderer.Render();
        return End();
    }

    Storage::CDiskStorage shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
    FakeTimer clock;
    IDirect3DTexture9* texture = nullptr;
};

TEST_F(ParticlePixels, SmokeSpritesShowTheirCellTurnAndFade)
{
    const UINT c = kParticleTargetSize / 2;
    for (int frame = 0; frame < 4; ++frame) {
        const auto pixels = DrawSmoke(1.0f, 0.7853982f, frame);
        ExpectNear(At(pixels, c, c), kCells[frame], 24, "the cell's colour at the centre");
        ExpectNear(At(pixels, 2, 2), kBackground, 8, "outside the sprite");
    }
    // Angle 0 puts the corners on the axes (a diamond); a quarter turn of pi/4 makes it a square.
    // Size 3 at distance 10 with 90 degrees of view: the corner is 0.3 of the half-width out.
    const UINT d = c + static_cast<UINT>(0.3f * (kParticleTargetSize / 2) * 0.6f);  // inside the square, outside the diamond
    const auto square = DrawSmoke(1.0f, 0.7853982f, 0);
    const auto diamond = DrawSmoke(1.0f, 0.0f, 0);
    EXPECT_NE(At(square, d, d) & 0xFFFFFF, 0u) << "the turned sprite covers its diagonal";
    ExpectNear(At(diamond, d, d), kBackground, 8, "the unturned sprite does not");
    const auto half = DrawSmoke(0.5f, 0.7853982f, 0);
    EXPECT_NEAR(Channel(At(half, c, c), 16), 128, 24) << "alpha 0.5 blends half-way over black";
}

TEST_F(ParticlePixels, SmokeIsFoggedByDepth)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFF);
    const float density = 0.1f;  // at depth 10: exp(-1) of the sprite's own colour remains
    DWORD bits = 0;
    std::memcpy(&bits, &density, sizeof bits);
    helper->SetRenderState(D3DRS_FOGDENSITY, bits);
    const auto pixels = DrawSmoke(1.0f, 0.7853982f, 0);
    const float f = std::exp(-1.0f);
    const uint32_t expected = 0xFF000000u | static_cast<uint32_t>(255.0f) << 16 |
                              static_cast<uint32_t>(255.0f * (1.0f - f)) << 8 | static_cast<uint32_t>(255.0f * (1.0f - f));
    ExpectNear(At(pixels, kParticleTargetSize / 2, kParticleTargetSize / 2), expected, 16, "red fogged towards white");
    helper->SetRenderState(D3DRS_FOGDENSITY, 0);
}

TEST_F(ParticlePixels, SprayIsTintedByItsHeight)
{
    IDirect3DTexture9* white = AtlasTexture(true);
    struct Case {
        float height;
        uint32_t colour;
    };
    for (const Case& c : {Case{20.0f, 0xFFFF0000u}, Case{0.0f, 0xFF0000FFu}}) {
        // Eye level with the droplet.
        D3DXMATRIX view;
        const D3DXVECTOR3 eye(0, -10, c.height), at(0, 0, c.height), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        CGraphicsDevice::Instance()->SetTransform(D3DTS_VIEW, &view);

        TuningControl tuning;
        const std::string p = "Spray";
        for (const auto& [key, value] :
             {std::pair{".ParticleLifeTimeFrom", 100.0f}, {".ParticleLifeTimeTo", 100.0f},
              {".ParticleStartTransparenceTime", 0.0f}, {".ParticleMaxTransparence", 1.0f},
              {".ParticleAppearTimeFrom", 100.0f}, {".ParticleAppearTimeTo", 100.0f},
              {".ParticleStartSizeFrom", 3.0f}, {".ParticleStartSizeTo", 3.0f}, {".ParticleAngleSpeedFrom", 0.0f},
              {".ParticleAngleSpeedTo", 0.0f}, {".ParticleStartAngleTo", 0.0f}, {".ParticleMoveSpeedFrom", 0.0f},
              {".ParticleMoveSpeedTo", 0.0f}, {".Gravity", 0.0f}, {".Color1.r", 1.0f}, {".Color1.g", 0.0f},
              {".Color1.b", 0.0f}, {".Height1", 20.0f}, {".Color2.r", 0.0f}, {".Color2.g", 0.0f},
              {".Color2.b", 1.0f}, {".Height2", 0.0f}, {".Noise.Amplitude", 0.0f}})
            tuning.Get(p + key, value);
        CWaterParticleSystem spray(p, nullptr, &clock);
        Object source("Boat_emitter_01");
        D3DXMatrixTranslation(&source.m_WorldMatrix, 0, 0, c.height);
        spray.SetSourceObject(&source);
        spray.SetTexture(white);
        spray.Init(p, tuning);
        spray.Update(0.02f);  // born in the first step, stepped in the second
        ASSERT_GE(spray.GetSlotCount(), 1u);  // all at the source: they do not move
        Begin(kBackground);
        spray.RenderFrame(nullptr);
        const auto pixels = End();
        ExpectNear(At(pixels, kParticleTargetSize / 2, kParticleTargetSize / 2), c.colour, 24, "the colour of its height");
    }
    white->Release();
}

}  // namespace
