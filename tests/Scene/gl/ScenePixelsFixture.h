#pragma once
// A scene drawn on llvmpipe: a headless OpenGL device of Size x Size pixels with a depth buffer,
// the shipped effects and a scratch directory (effects and packs written there load too).

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Scene.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "support/HeadlessGLPixels.h"
#include "support/PositionOnlyEffect.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testing_support {

template <UINT Size>
class ScenePixelsFixture : public ::testing::Test {
public:
    static constexpr UINT kSize = Size;

protected:
    void SetUp() override
    {
        device = CreateHeadlessGLDevice(kSize, true, &d3d);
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
        return ToRgb(ReadTargetPixels(device)[static_cast<size_t>(y) * kSize + x]);
    }
    static void ExpectNear(const Rgb& got, const Rgb& want, const char* what)
    {
        const float tolerance = 4.0f / 255.0f;
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }
    // Which pixels are not black, top row first.
    std::vector<bool> Covered()
    {
        std::vector<bool> covered;
        for (uint32_t pixel : ReadTargetPixels(device))
            covered.push_back((pixel & 0xFFFFFF) != 0);
        return covered;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    ScratchDir dir;
    Storage::CDiskStorage disk{dir.Path()};
    Storage::CDiskStorage shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
    std::unique_ptr<Scene> scene;
};

// White wherever a mesh lies; the position alone, moved by the world, view and projection.
inline const std::string kFlatEffect = PositionOnlyEffect(
    {.name = "TestFlat", .technique = "Flat", .colour = "float4(1, 1, 1, 1)",
     .passLines = "  <RenderState State=\"CullMode\" Value=\"None\"/>\n"});

}  // namespace testing_support
