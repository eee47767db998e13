// The glow sprites on the recording device: owned by the lens flares that they are attached to;
// in screen mode a sprite's square fades in while its pixel's query passes and out while it does
// not, shrinks beyond half its distance, jitters by the random source; in world mode it is a quad
// about its position facing the eye.

#include "Utils/GraphicsDevice.h"
#include "scenery/environment/GlowSprites.h"
#include "scenery/environment/LensFlares.h"
#include "support/StepClock.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

namespace {

using platform::d3d9::DrawRecord;

constexpr float kGlowPi = std::numbers::pi_v<float>;

// The eye at the origin looking along +Z, 90 degrees high, square, from 1 to 100.
void LookAlongZSquare()
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixPerspectiveFovLH(&projection, kGlowPi / 2, 1.0f, 1.0f, 100.0f);
    helper->SetTransform(D3DTS_VIEW, &view);
    helper->SetTransform(D3DTS_PROJECTION, &projection);
}

template <class Vertex>
std::vector<Vertex> GlowVertices(const DrawRecord& draw)
{
    std::vector<Vertex> vertices(draw.UserVertices.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), draw.UserVertices.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

std::vector<const DrawRecord*> GlowQuads(const std::vector<DrawRecord>& draws)
{
    std::vector<const DrawRecord*> quads;
    for (const DrawRecord& draw : draws)
        if (draw.Type == D3DPT_TRIANGLELIST)
            quads.push_back(&draw);
    return quads;
}

// The edge of a drawn screen square (its first two corners lie along one edge).
float GlowEdge(const DrawRecord& draw)
{
    const auto v = GlowVertices<SpecularScreenVertex>(draw);
    return std::hypot(v[1].x - v[0].x, v[1].y - v[0].y);
}

class GlowSpritesTest : public ::testing::Test {
protected:
    GlowSpritesTest()
    {
        LookAlongZSquare();
        sprites = std::make_unique<GlowSpriteSet>(holder.device, &clock);
        holder.device->BeginScene();
    }
    ~GlowSpritesTest() override { holder.device->EndScene(); }

    // One frame: the clock steps, then the set updates with the query's answer.
    std::vector<DrawRecord> Frame(DWORD pixels)
    {
        clock.Step();
        holder.device->SetOcclusionResult(pixels);
        holder.device->ClearDraws();
        sprites->Update(nullptr);
        return holder.device->Draws();
    }

    RecordingDeviceHolder holder{200, 200};
    testing_support::StepClock clock;
    std::unique_ptr<GlowSpriteSet> sprites;
};

TEST_F(GlowSpritesTest, TheFlaresOwnTheSetAndItsSpritesGiveBackTheirTextureAndDevice)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(holder.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const ULONG deviceRefs = holder.device->AddRef() - 1;
    holder.device->Release();
    {
        D3DXMATRIX sun;
        D3DXMatrixTranslation(&sun, 0, 0, 10);
        LensFlaresSystem flares(holder.device, sun, 100, 100);
        EXPECT_EQ(flares.GetGlowSprites(), nullptr) << "none at construction";
        sprites->Add(texture, {0, 0, 10});
        sprites->Add(nullptr, {1, 0, 10});
        GlowSpriteSet* attached = sprites.get();
        flares.AttachGlowSprites(std::move(sprites));
        EXPECT_EQ(flares.GetGlowSprites(), attached);
        EXPECT_EQ(texture->AddRef(), 3u) << "the sprite holds one";
        texture->Release();
        EXPECT_EQ(holder.device->AddRef(), deviceRefs + 3) << "each sprite holds the device";
        holder.device->Release();
        // The flares update the set each frame.
        holder.device->SetOcclusionResult(1);
        holder.device->ClearDraws();
        flares.Render(nullptr);
        EXPECT_GE(GlowQuads(holder.device->Draws()).size(), 2u) << "both sprites drawn";
    }
    EXPECT_EQ(holder.device->AddRef(), deviceRefs + 1) << "the sprites gave the device back";
    holder.device->Release();
    EXPECT_EQ(texture->Release(), 0u) << "the set gave its reference back";
}

TEST_F(GlowSpritesTest, ScreenSpritesFadeWithTheirQueryAndDrawAdditiveSquaresAtTheirPixel)
{
    GlowSprite& sprite = sprites->Add(nullptr, {0, 0, 10});
    sprite.fadeInMs = 400;
    sprite.fadeOutMs = 200;
    sprite.maxAlpha = 200;
    sprite.size = 20;

    auto draws = Frame(1);
    ASSERT_EQ(draws.size(), 2u) << "the query point, then the square";
    EXPECT_EQ(draws[0].Type, D3DPT_POINTLIST);
    EXPECT_EQ(draws[0].RenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_ZERO));
    const DrawRecord& square = draws[1];
    EXPECT_EQ(square.FVF, kSpecularScreenFvf);
    EXPECT_EQ(square.Call, "DrawIndexedPrimitiveUP");
    EXPECT_EQ(square.RenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(square.RenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(square.RenderStates[D3DRS_ZENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(square.RenderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    float x = 0, y = 0;
    for (const SpecularScreenVertex& v : GlowVertices<SpecularScreenVertex>(square))
        x += v.x / 4, y += v.y / 4;
    EXPECT_FLOAT_EQ(x, 100) << "on the sprite's whole pixel";
    EXPECT_FLOAT_EQ(y, 100);
    EXPECT_FLOAT_EQ(GlowEdge(square), 20);
    EXPECT_EQ(sprite.alpha, 0.0f) << "no time has passed at the first draw";

    // Seen: up by 255 x 100 / 400 a frame, to the sprite's maximum.
    const float rising[] = {63.75f, 127.5f, 191.25f, 200, 200};
    for (float expected : rising) {
        draws = Frame(1);
        EXPECT_FLOAT_EQ(sprite.alpha, expected);
    }
    EXPECT_EQ(GlowVertices<SpecularScreenVertex>(draws.back())[0].diffuse >> 24, 200u);
    // Hidden: down by 255 x 100 / 200 a frame, to 0; the square is still drawn.
    const float falling[] = {72.5f, 0, 0};
    for (float expected : falling) {
        draws = Frame(0);
        EXPECT_FLOAT_EQ(sprite.alpha, expected);
        EXPECT_EQ(GlowQuads(draws).size(), 1u);
    }
}

TEST_F(GlowSpritesTest, SpritesOffScreenBehindOrTooFarAreNotSeenWithoutAQuery)
{
    struct Case {
        const char* name;
        D3DXVECTOR3 position;
        bool distanceTest;
    };
    const Case cases[] = {
        {"off screen", {50, 0, 10}, false},
        {"behind the eye", {0, 0, -10}, false},
        {"beyond its distance", {0, 0, 60}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sprites->m_Sprites.clear();
        GlowSprite& sprite = sprites->Add(nullptr, c.position);
        sprite.alpha = 255;
        sprite.fadeOutMs = 1000;
        sprite.distanceTest = c.distanceTest;
        sprite.maxDistance = 50;
        Frame(1);
        const auto draws = Frame(1);
        for (const DrawRecord& draw : draws)
            EXPECT_NE(draw.Type, D3DPT_POINTLIST) << "no query";
        EXPECT_FLOAT_EQ(sprite.alpha, 255 - 25.5f) << "fading out";
    }
}

TEST_F(GlowSpritesTest, BeyondHalfItsDistanceASpriteShrinksAndASmallOneIsNotUpdated)
{
    GlowSprite& sprite = sprites->Add(nullptr, {0, 0, 30});
    sprite.size = 40;
    sprite.distanceTest = true;
    sprite.maxDistance = 40;
    const auto draws = Frame(1);
    const auto quads = GlowQuads(draws);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(GlowEdge(*quads[0]), 40 * (2 - 30.0f / 20), 1e-3f) << "scaled by 2 - distance / half the maximum";

    sprite.size = 1;
    EXPECT_TRUE(Frame(1).empty()) << "a sprite of a pixel or less is left alone";
    sprite.size = 40;
    sprite.enabled = false;
    EXPECT_TRUE(Frame(1).empty());
}

TEST_F(GlowSpritesTest, JitterDrawsNewTargetsEvery100MsAndBlendsTowardsThem)
{
    GlowSprite& sprite = sprites->Add(nullptr, {0, 0, 10});
    sprite.size = 20;
    sprite.jitter = true;
    sprite.jitterStrength = 2;
    sprite.sizeJitterScale = 4;
    sprite.xJitterScale = 3;
    sprite.yJitterScale = 1;
    // The draws of rand: full, then half, then none, over again.
    const int values[] = {32767, 16384, 0};
    int next = 0;
    sprites->m_Random = [&] { return values[next++ % 3]; };
    auto centreAndEdge = [](const DrawRecord& draw) {
        float x = 0, y = 0;
        for (const SpecularScreenVertex& v : GlowVertices<SpecularScreenVertex>(draw))
            x += v.x / 4, y += v.y / 4;
        return std::tuple{x, y, GlowEdge(draw)};
    };
    // The first targets: size 4 x 2 x (1 - 1) = 0, x 3 x 2 x (2 x 16384 / 32767 - 1), y 1 x 2 x (0 - 1);
    // the blend has not begun (0 ms since they were drawn).
    auto [x, y, edge] = centreAndEdge(*GlowQuads(Frame(1))[0]);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 100);
    EXPECT_FLOAT_EQ(edge, 20);
    // 100 ms on: new targets; the ones before are where the blend starts.
    const float xTarget = 3 * 2 * (2 * 16384 / 32767.0f - 1), yTarget = -2;
    std::tie(x, y, edge) = centreAndEdge(*GlowQuads(Frame(1))[0]);
    EXPECT_NEAR(x, 100 + xTarget, 1e-4f);
    EXPECT_NEAR(y, 100 + yTarget, 1e-4f);
    EXPECT_NEAR(edge, 20, 1e-4f);
}

TEST_F(GlowSpritesTest, WorldSpritesAreQuadsAboutTheirPositionFacingTheEye)
{
    // Beside the eye: the right vector lies across the line of sight, flat, the up vector straight up.
    D3DXVECTOR3 right, up;
    const D3DXVECTOR3 eye(0, 0, 0);
    D3DXMATRIX unused;
    D3DXMatrixIdentity(&unused);
    GlowSpriteSet::WorldExtents({10, 0, 5}, 2, &eye, unused, &right, &up);
    EXPECT_NEAR(right.x, 0, 1e-6f);
    EXPECT_NEAR(right.y, 2, 1e-6f);
    EXPECT_EQ(right.z, 0);
    EXPECT_EQ(up, D3DXVECTOR3(0, 0, 2));

    sprites->m_bScreenMode = false;
    GlowSprite& sprite = sprites->Add(nullptr, {1, 2, 10});
    sprite.size = 3;
    const auto draws = Frame(1);
    ASSERT_EQ(draws.size(), 1u) << "no query in world mode";
    const DrawRecord& quad = draws[0];
    EXPECT_EQ(quad.FVF, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(quad.RenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(quad.RenderStates[D3DRS_ZWRITEENABLE], static_cast<DWORD>(FALSE));
    std::vector<uint16_t> indices(quad.UserIndices.size() / 2);
    std::memcpy(indices.data(), quad.UserIndices.data(), quad.UserIndices.size());
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
    struct WorldVertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    const auto v = GlowVertices<WorldVertex>(quad);
    ASSERT_EQ(v.size(), 4u);
    // Without a camera: along the view-projection's first two columns (x and y here).
    const float expected[4][3] = {{-2, 2, 10}, {1, 5, 10}, {1, -1, 10}, {4, 2, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-5f) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-5f) << i;
        EXPECT_NEAR(v[i].z, expected[i][2], 1e-5f) << i;
    }
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
}

}  // namespace
