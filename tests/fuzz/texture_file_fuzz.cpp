// A texture file (DDS, PNG, JPEG, TGA, BMP; other picture files are refused) through every D3DX call that reads one, on the
// recording device (the device reports the largest texture as the graphics one does).

#include "fuzz/FuzzSupport.h"
#include "support/SilentRecordingDevice.h"
#include "platform/d3dx9/D3DX9Tex.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    IDirect3DDevice9* device = testing_support::SharedSilentRecordingDevice();
    const UINT bytes = static_cast<UINT>(size);
    D3DXIMAGE_INFO info{};
    D3DXGetImageInfoFromFileInMemory(data, bytes, &info);

    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileInMemory(device, data, bytes, &texture)))
        texture->Release();
    // Keeps the file's size and levels and skips its top DDS level.
    texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(device, data, bytes, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                      D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_BOX,
                                                      D3DX_SKIP_DDS_MIP_LEVELS(1, D3DX_FILTER_BOX), 0xFF000000, nullptr,
                                                      nullptr, &texture)))
        texture->Release();
    IDirect3DCubeTexture9* cube = nullptr;
    if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(device, data, bytes, &cube)))
        cube->Release();

    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(32, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr))) {
        D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data, bytes, nullptr, D3DX_FILTER_TRIANGLE, 0, nullptr);
        surface->Release();
    }
    return 0;
}
