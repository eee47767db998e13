// One instanced halo drawn by the OpenGL back end (llvmpipe) and compared with the shader's formula
// on the CPU: pulled towards the eye by shift x max(0.5, f), spread by size x f with
// f = clamp(distance / unity distance, 0, 1), its colour's alpha falling with the fog, added to
// what is behind it.
#include "scenery/environment/InstancedHalos.h"
#include "scenery/environment/InstancedImpostors.h"

#include "Engine/SceneView.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Graphics/TextureLoading.h"
#include "Graphics/effect_gl/GLDeviceSuite.h"
#include "Scene/Pack/PackReader.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/TuningControl.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr UINT kSize = 64;
constexpr float kEyeDistance = 10;

class EyeAt : public ICameraView {
public:
    EyeAt(const D3DXVECTOR3& eye, const D3DXMATRIX& view, const D3DXMATRIX& projection)
        : m_Eye(eye), m_View(view), m_Projection(projection)
    {
    }
    D3DXVECTOR3 GetEyePosition() const override { return m_Eye; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return m_Projection; }

private:
    D3DXVECTOR3 m_Eye;
    D3DXMATRIX m_View, m_Projection;
};

class HaloPixels : public GLDeviceSuite<kSize> {
protected:
    void SetUp() override
    {
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&shipped);
        // The eye 10 units down -y, looking at the origin, z up; 90 degrees of view.
        const D3DXVECTOR3 eye(0, -kEyeDistance, 0), at(0, 0, 0), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1, 1, 100);
        camera = std::make_unique<EyeAt>(eye, view, projection);
        SetCurrentCameraView(camera.get());
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        helper->SetTransform(D3DTS_WORLD, &identity);
        helper->SetTransform(D3DTS_VIEW, &view);
        helper->SetTransform(D3DTS_PROJECTION, &projection);
        helper->SetRenderState(D3DRS_ZENABLE, FALSE);

        PackWriter::PackBuilder builder;
        builder.AddTextureImage("glow.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
        builder.AddMaterial({.name = "Glow", .maps = {{.type = "Diffuse", .textures = {"glow.dds"}}}});
        const std::string bytes = builder.Serialize();
        ASSERT_TRUE(ParsePack(bytes.data(), static_cast<int>(bytes.size()), &pack));
        images = IndexTextureImages(pack);
        glow = std::make_unique<Material>(pack.material(0), images, table);
    }
    void TearDown() override
    {
        SetCurrentCameraView(nullptr);
        glow.reset();
        EffectManager::DestroyInstance();
        ReleaseTextureLoadingState();
        CIndexBufferManager::DeleteInstance();
    }

    // One halo at the origin of colour (0.5, 0.25, 0.125, 1), drawn over black.
    void DrawHalo(float size, float shift, float unityDistance, float fogDensity)
    {
        environment::InstancedHalos halos;
        environment::HaloKind& kind = halos.m_Kinds["test"];
        kind.positions = {{0, 0, 0}};
        kind.size = size, kind.shift = shift, kind.unityDistance = unityDistance;
        const float colour[4] = {0.5f, 0.25f, 0.125f, 1};
        std::memcpy(kind.color, colour, sizeof colour);
        halos.SetTexture(static_cast<IDirect3DTexture9*>(glow->GetEffectState().GetDiffuseMap(0).GetFrames().front()));
        halos.Build();
        CGraphicsDevice::Instance()->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fogDensity));
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        halos.Render();
        device->EndScene();
    }

    Storage::CDiskStorage shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
    D3DXMATRIX view, projection;
    std::unique_ptr<EyeAt> camera;

    // Looks from the eye at (0, 0, 1), z up.
    void LookFrom(const D3DXVECTOR3& eye)
    {
        const D3DXVECTOR3 at(0, 0, 1), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        camera = std::make_unique<EyeAt>(eye, view, projection);
        SetCurrentCameraView(camera.get());
        CGraphicsDevice::Instance()->SetTransform(D3DTS_VIEW, &view);
    }
    ScenePack::Scene pack;
    TextureImages images;
    SceneTextureTable table;
    std::unique_ptr<Material> glow;
};

TEST_F(HaloPixels, HalosStandAtTheirPlaceWithTheSizeAndFogOfTheFormula)
{
    const struct {
        const char* what;
        float size, shift, unityDistance, fogDensity;
    } cases[] = {
        {"at unity distance", 2, 0, 10, 0},
        {"fogged", 2, 0, 10, 0.05f},
        {"pulled halfway to the eye", 2, 5, 10, 0},
        {"nearer than unity: smaller", 2, 0, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawHalo(c.size, c.shift, c.unityDistance, c.fogDensity);
        const float f = std::clamp(kEyeDistance / c.unityDistance, 0.0f, 1.0f);
        const float depth = kEyeDistance - c.shift * std::max(0.5f, f);
        // Half the quad's width in pixels: (size x f / 2) / depth of the half screen (90 degrees).
        const float half = c.size * f * 0.5f / depth * (kSize / 2.0f);
        const float alpha = std::exp(-kEyeDistance * c.fogDensity);
        const testing_support::Rgb centre = Pixel(kSize / 2, kSize / 2);
        EXPECT_NEAR(centre.r, 0.5f * alpha, 3.0f / 255);
        EXPECT_NEAR(centre.g, 0.25f * alpha, 3.0f / 255);
        EXPECT_NEAR(centre.b, 0.125f * alpha, 3.0f / 255);
        const UINT inside = static_cast<UINT>(kSize / 2.0f + half - 1.0f);
        const UINT outside = static_cast<UINT>(kSize / 2.0f + half + 1.0f);
        EXPECT_NEAR(Pixel(inside, kSize / 2).r, 0.5f * alpha, 3.0f / 255) << "pixel " << inside;
        EXPECT_NEAR(Pixel(kSize / 2, inside).r, 0.5f * alpha, 3.0f / 255) << "pixel row " << inside;
        EXPECT_EQ(Pixel(outside, kSize / 2).r, 0.0f) << "pixel " << outside;
        EXPECT_EQ(Pixel(kSize / 2, outside).r, 0.0f) << "pixel row " << outside;
    }
}

// A traffic light's billboard through "Halo_MatDiffMix", its brightness from the fading of a lamp
// seen at 0, 40 and 70 degrees (20 to 60 degrees tuned): full, half, dark.
TEST_F(HaloPixels, ATrafficLightBillboardFadesByTheAngleItIsSeenAt)
{
    struct Corner {
        float x, y, z, nx, ny, nz, u, v;
    };
    // A 2 x 2 quad across the view at the origin, facing the eye (-y).
    static const Corner quad[4] = {{-1, 0, 1, 0, -1, 0, 0, 0}, {1, 0, 1, 0, -1, 0, 1, 0},
                                   {-1, 0, -1, 0, -1, 0, 0, 1}, {1, 0, -1, 0, -1, 0, 1, 1}};
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    void* bits = nullptr;
    ASSERT_EQ(vertices->Lock(0, sizeof quad, &bits, 0), D3D_OK);
    std::memcpy(bits, quad, sizeof quad);
    vertices->Unlock();
    TuningControl tuning;
    tuning.Get("Halo.Alpha", 1.0f);
    glow->SetEffectNameTemplate("Halo_MatDiffMix");
    ASSERT_NE(glow->GetTechnique(), nullptr);
    glow->RegisterTuning(tuning, "Halo.");
    const float start = 20 * 0.017453292f, end = 60 * 0.017453292f;
    const struct {
        float degrees;
        float level;
    } cases[] = {{0, 1}, {40, 128 / 255.0f}, {70, 0}};
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        D3DXMATRIX billboard, lamp;
        D3DXMatrixIdentity(&lamp);
        D3DXMatrixRotationZ(&billboard, c.degrees * 0.017453292f);
        const D3DCOLOR fade = environment::HaloFadeColor(billboard, lamp, start, end);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        helper->PushStates();
        // The billboard's override as the object applies it, added to what is behind.
        helper->SetRenderState(D3DRS_TEXTUREFACTOR, fade);
        helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        device->SetStreamSource(0, vertices, 0, sizeof(Corner));
        ASSERT_EQ(glow->BeginPass(device, 0), S_OK);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        helper->PopStates();
        device->EndScene();
        const testing_support::Rgb centre = Pixel(kSize / 2, kSize / 2);
        EXPECT_NEAR(centre.r, c.level, 3.0f / 255);
        EXPECT_NEAR(centre.g, c.level, 3.0f / 255);
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    vertices->Release();
}

// A set as AddObjects builds it: one card of the material (2 wide, 2 high, standing on its centre,
// u across and v down the picture) at each centre.
std::unique_ptr<environment::ImpostorSet> CardSet(Material& material, const std::vector<D3DXVECTOR3>& centres)
{
    static const float corners[4][2] = {{-1, 0}, {1, 0}, {1, 2}, {-1, 2}};
    auto set = std::make_unique<environment::ImpostorSet>(material, std::vector<std::pair<GeomObject*, uint32_t>>{});
    std::vector<uint32_t> indices;
    for (const D3DXVECTOR3& c : centres) {
        const auto first = static_cast<uint32_t>(set->m_Vertices.size());
        for (const auto& k : corners)
            set->m_Vertices.push_back({c.x, c.y, c.z, (k[0] + 1) * 0.5f, 1 - k[1] * 0.5f, k[0], k[1]});
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(first + i);
    }
    set->m_VertexCount = static_cast<uint32_t>(set->m_Vertices.size());
    set->m_IndexCount = static_cast<uint32_t>(indices.size());
    const auto bytes = static_cast<UINT>(indices.size() * sizeof(uint32_t));
    set->m_pIndexBuffer =
        CIndexBufferManager::Instance()->CreateBuffer(bytes, D3DFMT_INDEX32, D3DUSAGE_WRITEONLY, false, "Impostors");
    std::memcpy(set->m_pIndexBuffer->Lock(true), indices.data(), bytes);
    return set;
}

// An impostor card (2 wide, 2 high, standing on its centre) whose texture is see-through on its
// u < 0.5 half, seen from -y and from +x: it turns to each eye about +Z, so both see the same
// picture, the see-through half cut away by the alpha test.
TEST_F(HaloPixels, ImpostorCardsTurnToTheEyeAboutZAndAreCutOutByAlpha)
{
    PackWriter::PackBuilder builder;
    builder.AddTextureImage("card.dds", PackWriter::MakeDdsArgb(2, 2, {0x00FF0000u, 0xFFFF0000u, 0x00FF0000u, 0xFFFF0000u}));
    builder.AddMaterial({.name = "Card", .maps = {{.type = "Diffuse", .textures = {"card.dds"}}}});
    const std::string bytes = builder.Serialize();
    ScenePack::Scene cardPack;
    ASSERT_TRUE(ParsePack(bytes.data(), static_cast<int>(bytes.size()), &cardPack));
    const TextureImages cardImages = IndexTextureImages(cardPack);
    Material material(cardPack.material(0), cardImages, table);
    const auto set = CardSet(material, {{0, 0, 0}});
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_FOGDENSITY, 0);
    for (const D3DXVECTOR3& eye : {D3DXVECTOR3(0, -kEyeDistance, 1), D3DXVECTOR3(kEyeDistance, 0, 1)}) {
        SCOPED_TRACE(eye.x);
        LookFrom(eye);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        set->Render();
        device->EndScene();
        // The card spans 0.1 of the half screen each side of the centre: 3.2 pixels.
        EXPECT_NEAR(Pixel(kSize / 2 - 3, kSize / 2).r, 1.0f, 3.0f / 255) << "the opaque half";
        EXPECT_EQ(Pixel(kSize / 2 + 2, kSize / 2).r, 0.0f) << "the see-through half is cut away";
        EXPECT_EQ(Pixel(kSize / 2 - 5, kSize / 2).r, 0.0f) << "beside the card";
    }
}

// A red card 5 units from the eye in front of a green one 10 units away and half a card to the
// side: the cards write and test depth, so the nearer hides the farther where they overlap,
// whichever set draws first, and the farther shows beside it.
TEST_F(HaloPixels, ANearerImpostorHidesAFartherOneWhateverTheDrawOrder)
{
    PackWriter::PackBuilder builder;
    builder.AddTextureImage("red.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u)));
    builder.AddTextureImage("green.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u)));
    builder.AddMaterial({.name = "Near", .maps = {{.type = "Diffuse", .textures = {"red.dds"}}}});
    builder.AddMaterial({.name = "Far", .maps = {{.type = "Diffuse", .textures = {"green.dds"}}}});
    const std::string bytes = builder.Serialize();
    ScenePack::Scene cardPack;
    ASSERT_TRUE(ParsePack(bytes.data(), static_cast<int>(bytes.size()), &cardPack));
    const TextureImages cardImages = IndexTextureImages(cardPack);
    Material nearMaterial(cardPack.material(0), cardImages, table), farMaterial(cardPack.material(1), cardImages, table);
    const auto nearCards = CardSet(nearMaterial, {{0, -5, 0}});
    const auto farCards = CardSet(farMaterial, {{1.5f, 0, 0}});

    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetRenderState(D3DRS_ZENABLE, TRUE);
    helper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    helper->SetRenderState(D3DRS_FOGDENSITY, 0);
    LookFrom({0, -kEyeDistance, 1});
    // At 90 degrees over 64 pixels the near card spans 6.4 pixels each side of the centre; the far
    // one from 1.6 to 8 pixels left of it (seen along +y, +x is on the left).
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near card drawn first" : "far card drawn first");
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        (nearFirst ? nearCards : farCards)->Render();
        (nearFirst ? farCards : nearCards)->Render();
        device->EndScene();
        for (const int x : {-3, 3}) {
            const testing_support::Rgb overlap = Pixel(kSize / 2 + x, kSize / 2);
            EXPECT_NEAR(overlap.r, 1.0f, 3.0f / 255) << x;
            EXPECT_EQ(overlap.g, 0.0f) << x << ": the far card shows through the near one";
        }
        EXPECT_NEAR(Pixel(kSize / 2 - 7, kSize / 2).g, 1.0f, 3.0f / 255) << "the far card beside the near one";
    }
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
}

}  // namespace
