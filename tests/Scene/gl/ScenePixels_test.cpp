// A scene pack drawn through Scene::Render on llvmpipe: boxes of several (emissive) materials seen
// from the pack's camera. The nearer box covers the farther one and the glass box blends over what
// lies under it, whatever order the pack lists them in.

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Scene.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/PixelFormat.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace platform::d3d9;
using namespace PackWriter;

namespace {

constexpr UINT kSize = 32;

struct Rgb {
    float r, g, b;
};

class ScenePixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        d3d = CreateOpenGLDirect3D();
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kSize;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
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
        IDirect3DSurface9* rt = nullptr;
        device->GetRenderTarget(0, &rt);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt, copy), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> row(kSize);
        DecodePixels(D3DFMT_A8R8G8B8, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, row.data(), kSize);
        copy->UnlockRect();
        copy->Release();
        rt->Release();
        const uint32_t c = row[x];
        return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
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

}  // namespace
