// The sun's sprites drawn by the OpenGL back end (llvmpipe): a billboard lights exactly its turned
// square; the lens flares stand on the line from the sun through the centre while the sun's pixel
// is open (the query read a frame late), and are gone HideTime and a frame after an opaque quad
// nearer than the sun covers that pixel.
#include "scenery/environment/BillBoard.h"
#include "scenery/environment/LensFlares.h"

#include "Graphics/effect_gl/GLDeviceSuite.h"
#include "Utils/GraphicsDevice.h"
#include "support/HeadlessGLPixels.h"
#include "support/StepClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr UINT kSunTarget = 64;
constexpr float kSunPi = std::numbers::pi_v<float>;

class SunPixels : public GLDeviceSuite<kSunTarget, true> {
protected:
    void SetUp() override
    {
        // The eye at the origin looking along +Z, 90 degrees, from 1 to 100.
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        D3DXMATRIX view, projection;
        D3DXMatrixIdentity(&view);
        D3DXMatrixPerspectiveFovLH(&projection, kSunPi / 2, 1.0f, 1.0f, 100.0f);
        helper->SetTransform(D3DTS_VIEW, &view);
        helper->SetTransform(D3DTS_PROJECTION, &projection);
        helper->SetRenderState(D3DRS_ZENABLE, TRUE);
        helper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        helper->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    // An opaque white picture, owned by the caller.
    static IDirect3DTexture9* WhiteTexture()
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        if (texture && texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFFFFFFFFu;
            texture->UnlockRect(0);
        }
        return texture;
    }

    // A billboard of the test's white picture (the storage has none to load).
    static std::unique_ptr<BillBoard> WhiteBillBoard()
    {
        D3DXMATRIX placement;
        D3DXMatrixIdentity(&placement);
        auto billboard = std::make_unique<BillBoard>(device, "none.dds", placement, false);
        billboard->m_pTexture = WhiteTexture();
        return billboard;
    }

    // A grey screen quad at depth 0.5 with depth writes over [x0, x1) x [y0, y1).
    static void DrawOpaqueQuad(float x0, float y0, float x1, float y1)
    {
        struct Vertex {
            float x, y, z, rhw;
            D3DCOLOR colour;
        };
        const Vertex quad[4] = {{x0, y0, 0.5f, 1, 0xFF404040u}, {x1, y0, 0.5f, 1, 0xFF404040u},
                                {x0, y1, 0.5f, 1, 0xFF404040u}, {x1, y1, 0.5f, 1, 0xFF404040u}};
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        helper->PushStates();
        helper->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        helper->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        helper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        helper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTexture(0, nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        helper->PopStates();
    }

    static float Brightness(const std::vector<uint32_t>& pixels, int x, int y)
    {
        const testing_support::Rgb c = testing_support::ToRgb(pixels[static_cast<size_t>(y) * kSunTarget + x]);
        return (c.r + c.g + c.b) / 3;
    }

};

TEST_F(SunPixels, ABillboardLightsExactlyItsTurnedSquare)
{
    // Turned an eighth: a diamond about the centre with its corners 12 x sqrt 2 out along the axes.
    auto billboard = WhiteBillBoard();
    billboard->m_Size = 24;
    billboard->m_Placement._41 = 32;
    billboard->m_Placement._42 = 32;
    billboard->m_Rotation = kSunPi / 4;
    for (const uint8_t alpha : {uint8_t(255), uint8_t(128), uint8_t(0)}) {
        SCOPED_TRACE(static_cast<int>(alpha));
        billboard->m_Alpha = alpha;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        billboard->Render();
        device->EndScene();
        const std::vector<uint32_t> pixels = testing_support::ReadTargetPixels(device);
        const float reach = 12.0f * std::numbers::sqrt2_v<float>;
        int inside = 0, outside = 0;
        for (int y = 0; y < int(kSunTarget); ++y) {
            for (int x = 0; x < int(kSunTarget); ++x) {
                // The taxicab distance of the pixel's centre from the square's centre.
                const float d = std::fabs(float(x) + 0.5f - 32) + std::fabs(float(y) + 0.5f - 32);
                const float lit = Brightness(pixels, x, y);
                if (d < reach - 1.5f) {
                    ++inside;
                    EXPECT_NEAR(lit, float(alpha) / 255, 0.02f) << x << "," << y << " inside";
                } else if (d > reach + 1.5f) {
                    ++outside;
                    EXPECT_LT(lit, 0.01f) << x << "," << y << " outside";
                }
            }
        }
        EXPECT_GT(inside, 400);
        EXPECT_GT(outside, 2500);
    }
}

TEST_F(SunPixels, FlaresStandOnTheSunLineWhileItsPixelIsOpenAndGoHideTimeAfterItIsCovered)
{
    // The sun at (20, 10, 50): on screen at (44.8, 25.6); the centre is (32, 32) and the mirror
    // point (19.2, 38.4).
    D3DXMATRIX sun;
    D3DXMatrixTranslation(&sun, 20, 10, 50);
    testing_support::StepClock clock;
    LensFlaresSystem flares(device, sun, kSunTarget / 2, kSunTarget / 2, &clock);
    flares.AddFlare(WhiteBillBoard(), 0.5f, 1.0f);
    flares.AddFlare(WhiteBillBoard(), 1.0f, 1.0f);
    for (const LensFlare& flare : flares.GetFlares())
        flare.billboard->m_Size = 6;
    flares.m_HideTime = 0.5f;
    flares.m_ShowTime = 0.5f;
    // Drawn with the camera's angle factor left out.
    auto frame = [&](bool covered) {
        clock.Step();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        if (covered)
            DrawOpaqueQuad(40, 20, 50, 30);
        flares.Render(nullptr);
        device->EndScene();
        return testing_support::ReadTargetPixels(device);
    };
    std::vector<uint32_t> pixels = frame(false);
    EXPECT_LT(Brightness(pixels, 32, 32), 0.01f) << "the first frame only asks: its answer is read next frame";
    pixels = frame(false);
    EXPECT_GT(Brightness(pixels, 32, 32), 0.95f) << "position 0.5 at the centre";
    EXPECT_GT(Brightness(pixels, 19, 38), 0.95f) << "position 1 at the mirror point";
    EXPECT_LT(Brightness(pixels, 44, 25), 0.01f) << "nothing at the sun itself";
    EXPECT_LT(Brightness(pixels, 26, 35), 0.01f) << "nothing between the flares";

    // Covered: a frame later the fade starts, falls by a fifth each 0.1 s step, and is gone 0.5 s
    // after that.
    pixels = frame(true);
    EXPECT_GT(Brightness(pixels, 19, 38), 0.95f) << "the covered frame's answer is not read yet";
    pixels = frame(true);
    EXPECT_GT(Brightness(pixels, 19, 38), 0.95f) << "the fade starts";
    float last = 1.0f;
    for (int step = 1; step <= 4; ++step) {
        pixels = frame(true);
        const float lit = Brightness(pixels, 19, 38);
        EXPECT_NEAR(lit, 1.0f - 0.2f * float(step), 0.03f) << "step " << step;
        EXPECT_LT(lit, last);
        last = lit;
    }
    pixels = frame(true);
    EXPECT_LT(Brightness(pixels, 19, 38), 0.01f) << "gone HideTime (and a frame) after the sun was covered";
    EXPECT_LT(Brightness(pixels, 32, 32), 0.01f);
    EXPECT_NEAR(Brightness(pixels, 45, 25), 0.25f, 0.02f) << "the quad itself";
}

}  // namespace
