// walksurfaces: writes the "<object>.bin" walk-surface files of the generated people's pack.
//
//   walksurfaces <directory holding Units.SSS>
//
// The pack is loaded through the engine on a recording device, so every surface is the one
// UnitSurface::Generate makes over the loaded object and the fingerprint is the engine's own:
// the unit controller loads these files instead of casting a ray per grid point at start-up.
// Exit status: 0 written, 1 an object is missing or a file cannot be written, 2 bad arguments.

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/RecordingDevice.h"
#include "scenery/people/UnitSurface.h"
#include "tools/citygen/WalkSurfaceWriter.h"
#include "tools/walksurfaces/WalkSurfaceList.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

// A recording device is all the loader needs: nothing is drawn.
platform::d3d9::RecordingDevice* CreateDevice(platform::d3d9::RecordingDirect3D* d3d)
{
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 16;
    params.BackBufferHeight = 16;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* created = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &created) != D3D_OK)
        return nullptr;
    return static_cast<platform::d3d9::RecordingDevice*>(created);
}

int WriteSurfaces(Scene& scene, const std::string& dir)
{
    scene.LoadScenePack("Units.SSS", nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const WalkSurfaceList::Surface& entry : WalkSurfaceList::kSurfaces) {
        GeomObject* object = scene.GetGeomObject(entry.name);
        if (!object) {
            std::fprintf(stderr, "walksurfaces: Units.SSS has no object %s\n%s", entry.name, g_Log.GetText().c_str());
            return 1;
        }
        object->UpdateWorldMatrix(&identity);
        UnitSurface surface;
        const std::vector<uint8_t> bytes = surface.Generate(object, entry.cells, entry.cells)
                                               ? WalkSurfaceWriter::Encode(surface, UnitSurface::ComputeFingerprint(object))
                                               : std::vector<uint8_t>{};
        const std::string path = dir + "/" + entry.name + ".bin";
        if (bytes.empty() || !WriteFile(path, bytes)) {
            std::fprintf(stderr, "walksurfaces: cannot write %s\n%s", path.c_str(), g_Log.GetText().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: walksurfaces <directory holding Units.SSS>\n");
        return 2;
    }
    const std::string dir = argv[1];
    Storage::CDiskStorage disk(dir);
    Storage::CMainStorage::Get()->AddStorage(&disk, true);
    auto* d3d = new platform::d3d9::RecordingDirect3D();
    platform::d3d9::RecordingDevice* device = CreateDevice(d3d);
    int status = 1;
    if (device) {
        CGraphicsDevice::Instance()->SetDevice(device);
        EffectManager::GetInstance(&disk);
        {
            Scene scene(device);
            status = WriteSurfaces(scene, dir);
        }
        EffectManager::DestroyInstance();
        CGraphicsDevice::Instance()->SetDevice(nullptr);
        device->Release();
    }
    d3d->Release();
    Storage::CMainStorage::Get()->RemoveStorage(&disk);
    return status;
}
