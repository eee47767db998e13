#pragma once
// Scene tests: a recording device, a scratch directory in front of the main storage (packs are
// written there), the test effects, a fresh effect manager and buffer pools, and small pack pieces.

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/BufferManager.h"
#include "support/RecordingDeviceHolder.h"
#include "support/ScopedTestDirs.h"
#include "Utils/Lua/LuaTestSupport.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace SceneTest {

using namespace PackWriter;

inline ObjectDesc At(const std::string& name, float x, float y, float z, const std::string& parent = {})
{
    return ObjectDesc{.name = name, .parent = parent, .keys = {Key{0, Translation(x, y, z)}}};
}

// A box object of one mesh with the material.
inline GeomObjectDesc Box(const ObjectDesc& object, const std::string& material, float half = 0.5f)
{
    return GeomObjectDesc{.object = object,
                          .frames = {{.meshes = {MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, half})}}}};
}

// A camera at (x, y, z); pack cameras look along their object's negative Z axis, so this one looks
// straight down.
inline CameraDesc CameraAt(const std::string& name, float x, float y, float z, float aspect = 1.0f)
{
    return CameraDesc{.object = At(name, x, y, z), .projection = PerspectiveFovLH(0.785398f, aspect, 0.5f, 500.0f)};
}

class SceneFixture : public ::testing::Test {
protected:
    SceneFixture()
    {
        std::filesystem::copy(std::string(VELLMOOR_TEST_DATA_DIR) + "/scene/effects", dir.Path());
        Storage::CMainStorage::Get()->AddStorage(&disk, true);
        // No camera applied yet, as in a fresh process.
        std::memset(g_FrustumPlanes, 0, sizeof g_FrustumPlanes);
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
    }
    ~SceneFixture() override
    {
        scene.reset();
        EffectManager::DestroyInstance();
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        Storage::CMainStorage::Get()->RemoveStorage(&disk);
    }

    std::string Write(const std::string& name, const PackBuilder& pack)
    {
        pack.WriteFile(dir / name);
        return name;
    }
    void Load(const std::string& name, const PackBuilder& pack) { scene->LoadScenePack(Write(name, pack), nullptr); }
    // One frame inside the device's scene (the recording device keeps draws only there).
    void Frame()
    {
        holder.device->BeginScene();
        scene->Render();
        holder.device->EndScene();
    }

    RecordingDeviceHolder holder{64, 64};
    testing_support::ScratchDir dir;
    Storage::CDiskStorage disk{dir.Path()};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(holder.device);
};

}  // namespace SceneTest
