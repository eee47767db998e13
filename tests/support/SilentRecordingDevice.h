#pragma once
// A recording device that keeps no call records, for fuzz targets and benchmarks that draw a great
// many times in one process: a square back buffer, made on first use and kept to the end.

#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/RecordingDevice.h"

namespace testing_support {

// The device, also handed to the graphics device helper when toHelper is set.
inline platform::d3d9::RecordingDevice* CreateSilentRecordingDevice(UINT size, bool toHelper)
{
    auto* d3d = new platform::d3d9::RecordingDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = size;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* created = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &created);
    auto* recording = static_cast<platform::d3d9::RecordingDevice*>(created);
    recording->SetRecordCalls(false);
    if (toHelper)
        CGraphicsDevice::Instance()->SetDevice(created);
    return recording;
}

// One silent device for a whole process (a fuzz run), not given to the helper.
inline IDirect3DDevice9* SharedSilentRecordingDevice()
{
    static IDirect3DDevice9* device = CreateSilentRecordingDevice(64, false);
    return device;
}

}  // namespace testing_support
