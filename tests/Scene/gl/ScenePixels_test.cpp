// Scene packs drawn through Scene::Render on llvmpipe, seen from the pack's camera: boxes of several
// emissive materials (the nearer box covers the farther one and the glass box blends over what lies
// under it, whatever order the pack lists them in), and boxes lit by a pack's point light.

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Scene.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "support/HeadlessGLPixels.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace PackWriter;

namespace {

constexpr UINT kSize = 32;

using testing_support::Rgb;

class ScenePixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = testing_support::CreateHeadlessGLDevice(kSize, true, &d3d);
        ASSERT_NE(device, nullptr);
        CGraphicsDevice::Instance()->SetDevice(device);
        Storage::CMainStorage::Get()->AddStorage(&shipped, true);
        Storage::CMainStorage::Get()->AddStorage(&disk, true);
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
    }
    void TearDown() override
    {
        scene.reset();
        EffectManager::DestroyInstance();
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        Storage::CMainStorage::Get()->RemoveStorage(&disk);
        Storage::CMainStorage::Get()->RemoveStorage(&shipped);
        CGraphicsDevice::Instance()->SetDevice(nullptr);
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }

    Rgb Pixel(UINT x, UINT y)
    {
        return testing_support::ToRgb(testing_support::ReadTargetPixels(device)[static_cast<size_t>(y) * kSize + x]);
    }
    static void ExpectNear(const Rgb& got, const Rgb& want, const char* what)
    {
        const float tolerance = 4.0f / 255.0f;
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    testing_support::ScratchDir dir;
    Storage::CDiskStorage disk{dir.Path()};
    Storage::CDiskStorage shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
    std::unique_ptr<Scene> scene;
};

GeomObjectDesc Box(const std::string& name, const std::string& material, float x, float z, float half)
{
    return {.object = {.name = name, .keys = {Key{0, Translation(x, 0, z)}}},
            .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, half})}}}};
}

TEST_F(ScenePixels, NearerCoversFartherAndAlphaBlendsOverOpaque)
{
    PackBuilder pack;
    pack.AddTextureImage("white.dds", MakeDdsArgb(2, 2, SolidPixels(2, 2, 0xFFFFFFFF)));
    pack.AddTextureImage("half.dds", MakeDdsArgb(2, 2, SolidPixels(2, 2, 0x80FFFFFF)));
    pack.AddMaterial({.name = "Red", .diffuse = {0, 0, 0, 1}, .ambient = {0, 0, 0, 1}, .emissive = {1, 0, 0, 1}});
    pack.AddMaterial({.name = "Green", .diffuse = {0, 0, 0, 1}, .ambient = {0, 0, 0, 1}, .emissive = {0, 1, 0, 1}});
    pack.AddMaterial({.name = "Glass", .diffuse = {0, 0, 0, 1}, .ambient = {0, 0, 0, 1}, .emissive = {0, 0, 1, 1},
                      .maps = {{.type = "Diffuse", .textures = {"white.dds"}}, {.type = "Alpha", .textures = {"half.dds"}}}});
    // Listed far to near and glass first: the queue, not the pack, decides the order.
    pack.AddGeomObject(Box("Glass", "Glass", 5, 1, 1.5f));
    pack.AddGeomObject(Box("Ground", "Green", 0, -6, 6));
    pack.AddGeomObject(Box("Tower", "Red", 0, 2, 2));
    pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                    .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
    pack.WriteFile(dir / "boxes.sss");
    scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("boxes.sss", nullptr);
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    scene->Render();
    device->EndScene();

    // The tower's top covers the ground in the middle; the ground shows to its left.
    ExpectNear(Pixel(kSize / 2, kSize / 2), {1, 0, 0}, "tower top");
    ExpectNear(Pixel(5, kSize / 2), {0, 1, 0}, "ground");
    // The glass top (x = 5 at 17.5 away) lies about 11 pixels right of the middle: half its blue
    // over half the ground's green.
    ExpectNear(Pixel(kSize / 2 + 11, kSize / 2), {0, 0.5f, 0.5f}, "glass over ground");
}

TEST_F(ScenePixels, LitFacesFollowTheLightingFormulaAndExcludedObjectsStayDark)
{
    PackBuilder pack;
    const Rgba diffuse{0.8f, 0.6f, 0.4f, 1}, ambient{0.2f, 0.3f, 0.4f, 1};
    pack.AddMaterial({.name = "Grey", .diffuse = diffuse, .ambient = ambient, .emissive = {0, 0, 0, 1}});
    pack.AddGeomObject(Box("Lit", "Grey", -4, 0, 2));
    pack.AddGeomObject(Box("Other", "Grey", 4, 0, 2));
    pack.AddLight({.object = {.name = "Lamp", .keys = {Key{0, Translation(-4, 0, 10)}}},
                   .diffuse = {1.0f, 0.9f, 0.5f, 1}, .range = 100, .attenConst = 0.5f, .attenLinear = 0.05f,
                   .excluded = {"Other"}});
    pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, 20)}}},
                    .projection = PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f)});
    pack.WriteFile(dir / "lit.sss");
    scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("lit.sss", nullptr);
    const float globalAmbient = 0x40 / 255.0f;
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    scene->Render();
    device->EndScene();

    // Lighting is per vertex: every corner of the lit top lies at (+-2, +-2, -8) from the lamp, so
    // the face takes the corner value. The camera looks down at the tops (x = -4 and 4 at 18 away).
    const float d = std::sqrt(72.0f), nl = 8.0f / d, att = 1.0f / (0.5f + 0.05f * d);
    const Rgb lit = {ambient.r * globalAmbient + diffuse.r * 1.0f * nl * att,
                     ambient.g * globalAmbient + diffuse.g * 0.9f * nl * att,
                     ambient.b * globalAmbient + diffuse.b * 0.5f * nl * att};
    ExpectNear(Pixel(7, kSize / 2), lit, "top under the lamp");
    ExpectNear(Pixel(25, kSize / 2), {ambient.r * globalAmbient, ambient.g * globalAmbient, ambient.b * globalAmbient},
               "top of the excluded box");
}

}  // namespace
