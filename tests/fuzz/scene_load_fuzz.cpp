// A scene pack built into a scene and drawn once, as the renderer loads its packs: objects,
// hierarchy, meshes and their buffers, cameras, lights, materials, then the frame's update, culling
// and render queue on a recording device.

#include "Foundation/Storage.h"
#include "Scene/Scene.h"
#include "fuzz/FuzzSupport.h"
#include "support/BytesStorage.h"
#include "support/SilentRecordingDevice.h"

#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = testing_support::CreateSilentRecordingDevice(16, true);
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    if (size > INT_MAX)
        return 0;
    IDirect3DDevice9* device = Device();
    testing_support::BytesStorage storage;
    storage.Add("fuzz.sss", std::string(reinterpret_cast<const char*>(data), size));
    Storage::CMainStorage::Get()->AddStorage(&storage, true);
    {
        auto scene = std::make_unique<Scene>(device);
        scene->LoadScenePack("fuzz.sss", nullptr);
        device->BeginScene();
        scene->Render();
        device->EndScene();
    }
    Storage::CMainStorage::Get()->RemoveStorage(&storage);
    return 0;
}
