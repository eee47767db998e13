// The light passes of a point-lit material against the depth its first pass wrote, on the OpenGL
// back end (llvmpipe) with a depth buffer: with the shipped tuning's multipass depth bias every
// light pass adds its light where the first pass drew; with the start value 0.001 they are hidden.

#include "../TextureFiles.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Scene/Light.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/TuningControl.h"
#include "GLDeviceSuite.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The side of the square target, in pixels, that the fixture hands to GLDeviceSuite.
constexpr UINT kBiasTargetSize = 32;

// Position, normal, then one texture coordinate pair, in the order that D3DFVF_XYZ | D3DFVF_NORMAL
// | D3DFVF_TEX1 lays them out. Draw sets that FVF and uses sizeof floor[0] as the stride, so the
// fields must keep this order.
struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// SetUp saves the global multipass depth bias and TearDown puts it back, so the bias one case sets
// does not reach other tests. TearDown also turns off depth testing, the ambient colour and every
// light.
class MultipassDepthPixels : public GLDeviceSuite<kBiasTargetSize, true> {
protected:
    void SetUp() override
    {
        m_SavedBias = GetMultipassDepthBias();
        // Destroyed and then rebuilt over m_Shipped, so the material's effect names are looked up
        // among the shipped effect files.
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&m_Shipped);
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        // A floor tilted away from the camera under a perspective view, so the depth changes across
        // the picture as it does on the city's surfaces.
        D3DXMATRIX identity, projection;
        D3DXMatrixIdentity(&identity);
        // A field of view of 1.2 radians, an aspect of 1 for the square target, and near and far
        // planes at 0.5 and 200.
        D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 0.5f, 200.0f);
        helper->SetTransform(D3DTS_WORLD, &identity);
        helper->SetTransform(D3DTS_VIEW, &identity);
        helper->SetTransform(D3DTS_PROJECTION, &projection);
        // A grey ambient, so the first pass alone already draws a picture that is not black.
        helper->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
        helper->SetCurrentLightSystem(nullptr);
    }
    void TearDown() override
    {
        SetMultipassDepthBias(m_SavedBias);
        EffectManager::DestroyInstance();
        ReleaseNormalizationCubeMap();
        ReleaseTextureLoadingState();
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        helper->SetRenderState(D3DRS_ZENABLE, FALSE);
        helper->SetRenderState(D3DRS_AMBIENT, 0);
        helper->SetCurrentLightSystem(nullptr);
        // Disables each of the kLights slots, whichever of them the test used.
        for (DWORD i = 0; i < CGraphicsDevice::kLights; ++i)
            helper->LightEnable(i, FALSE);
    }

    // Every pass of the material over the floor, as the mesh draws them; the picture.
    std::vector<uint32_t> Draw(Material& material, bool depthTest)
    {
        // The corners come in triangle-strip order: near left, near right, far left, far right.
        // The floor lies at y = -1, from z = 2 to z = 12, with its normals pointing up.
        static const LitVertex floor[4] = {{-3, -1, 2, 0, 1, 0, 0, 0},
                                           {3, -1, 2, 0, 1, 0, 1, 0},
                                           {-3, -1, 12, 0, 1, 0, 0, 1},
                                           {3, -1, 12, 0, 1, 0, 1, 1}};
        IDirect3DVertexBuffer9* vertices = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof floor, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr),
                  D3D_OK);
        void* bits = nullptr;
        EXPECT_EQ(vertices->Lock(0, sizeof floor, &bits, 0), D3D_OK);
        std::memcpy(bits, floor, sizeof floor);
        vertices->Unlock();
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        // With depthTest false every pass draws whatever the depth buffer holds, which gives the
        // reference pictures. Z writes stay on in both modes, so the first pass leaves the depth
        // that the later passes test against.
        helper->SetRenderState(D3DRS_ZENABLE, depthTest ? TRUE : FALSE);
        helper->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        // Black colour and the far depth of 1, so only what the passes draw remains.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        const int passes = material.GetPassCount();
        for (int pass = 0; pass < passes; ++pass) {
            // Each pass runs inside its own pushed states, so blending or depth states a pass sets
            // do not carry into the next. The FVF and stream are set again inside each push.
            helper->PushStates();
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            device->SetStreamSource(0, vertices, 0, sizeof floor[0]);
            EXPECT_EQ(material.BeginPass(device, pass), S_OK);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            helper->PopStates();
        }
        device->EndScene();
        device->SetStreamSource(0, nullptr, 0, 0);
        vertices->Release();
        return testing_support::ReadTargetPixels(device);
    }

    // The largest channel difference between two pictures, in 1/255 steps.
    static int Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        // Compares blue, green and red (shifts 0, 8 and 16) and ignores alpha. For example,
        // 0xFF102030 against 0xFF102A30 gives 10. b must be at least as long as a.
        int most = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                               static_cast<int>((b[i] >> shift) & 0xFF)));
        return most;
    }

    // If Tuning.txt cannot be read, the text is empty, the HasParameter expectation fails and the
    // 0.0f default comes back.
    static float ShippedMultipassDepthBias()
    {
        std::ifstream in(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/Tuning.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        TuningControl tuning;
        tuning.LoadFromText(text.str());
        EXPECT_TRUE(tuning.HasParameter("MultipassDepthBias"));
        return tuning.Get("MultipassDepthBias", 0.0f);
    }

    Storage::CDiskStorage m_Shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
    float m_SavedBias = 0.0f;
};

TEST_F(MultipassDepthPixels, LightPassesAddTheirLightWithTheShippedBiasAndAreHiddenByThePositiveOne)
{
    ScenePack::Scene pack;
    ScenePack::TextureImage* image = pack.add_textureimage();
    image->set_name("floor.dds");
    // A 2x2 texture with one level, filled with light grey 0xFFC0C0C0.
    image->set_data(texture_files::MakeDds(2, 2, 1, nullptr, 0xFFC0C0C0u));
    const TextureImages images = IndexTextureImages(pack);
    SceneTextureTable table;
    PackWriter::PackBuilder b;
    b.AddMaterial({.name = "Floor", .twoSided = true, .maps = {{.type = "Diffuse", .textures = {"floor.dds"}}}});
    // Red sits over the near part of the floor and blue further back. A range of 50 reaches the
    // whole floor from either light.
    b.AddLight({.object = {.name = "Red", .keys = {{0, PackWriter::Translation(-1, 0, 4)}}},
                .diffuse = {0.8f, 0, 0, 1}, .range = 50});
    b.AddLight({.object = {.name = "Blue", .keys = {{0, PackWriter::Translation(1, 0, 7)}}},
                .diffuse = {0, 0, 0.8f, 1}, .range = 50});
    Material material(b.Pack().material(0), images, table);
    material.SetEffectNameTemplate("PointLightDiffuse");
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Light red(b.Pack().light(0)), blue(b.Pack().light(1));
    LightSystem lights;
    for (Light* light : {&red, &blue}) {
        light->enabled = true;
        light->UpdateWorldMatrix(&identity);
        lights.AddLight(light);
    }

    // ApplyLights and then MarkForRefresh must come before GetPassCount, so the material rebuilds
    // its passes for the lights now enabled.
    lights.ApplyLights();
    material.MarkForRefresh();
    ASSERT_EQ(material.GetPassCount(), 3) << "the ambient pass, then one pass per light";
    const std::vector<uint32_t> allPasses = Draw(material, false);
    // With both lights off, only the ambient pass remains. That gives the picture the light passes
    // would leave if the depth test hid them all.
    red.enabled = blue.enabled = false;
    lights.ApplyLights();
    material.MarkForRefresh();
    ASSERT_EQ(material.GetPassCount(), 1);
    const std::vector<uint32_t> ambientOnly = Draw(material, false);
    // The two references differ by more than 40 steps, so the tolerance of 2 below can tell them
    // apart.
    ASSERT_GT(Difference(allPasses, ambientOnly), 40) << "the lights must show for the test to mean anything";
    // The lights go back on and the material is refreshed, so each case draws all three passes
    // again.
    red.enabled = blue.enabled = true;
    lights.ApplyLights();
    material.MarkForRefresh();

    struct Case {
        const char* name;
        float bias;
        // Held by reference; allPasses and ambientOnly outlive cases.
        const std::vector<uint32_t>& picture;
    } const cases[] = {{"the shipped tuning's bias", ShippedMultipassDepthBias(), allPasses},
                       {"the start value before the tuning is linked", 0.001f, ambientOnly}};
    for (const Case& c : cases) {
        SetMultipassDepthBias(c.bias);
        // Now with the depth test on: the shipped bias must reproduce allPasses and 0.001 must
        // reproduce ambientOnly.
        EXPECT_LE(Difference(Draw(material, true), c.picture), 2) << c.name << " (" << c.bias << ")";
    }
}

}  // namespace
