#pragma once
// A recording device for engine tests: created with a small back buffer and an automatic depth
// buffer, handed to the graphics device helper, released (with a check that nothing leaked) at the end.

#include "platform/d3d9/RecordingDevice.h"
#include "Utils/GraphicsDevice.h"

#include <gtest/gtest.h>

#include <functional>

class RecordingDeviceHolder {
public:
    // configure may change the Direct3D object's caps and formats before the device is created.
    explicit RecordingDeviceHolder(UINT width = 64, UINT height = 32,
                                   const std::function<void(platform::d3d9::RecordingDirect3D&)>& configure = {})
    {
        d3d = new platform::d3d9::RecordingDirect3D();
        if (configure)
            configure(*d3d);
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.Windowed = TRUE;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        D3DPRESENT_PARAMETERS pp = params;
        IDirect3DDevice9* created = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &created),
                  D3D_OK);
        device = static_cast<platform::d3d9::RecordingDevice*>(created);
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        while (helper->GetStateLevel() > 0)
            helper->PopStates();
        helper->SetDevice(device);
    }
    ~RecordingDeviceHolder()
    {
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        while (helper->GetStateLevel() > 0)
            helper->PopStates();
        helper->SetDevice(nullptr);
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "a resource of the test still holds the device";
        }
        EXPECT_EQ(d3d->Release(), 0u);
    }
    RecordingDeviceHolder(const RecordingDeviceHolder&) = delete;
    RecordingDeviceHolder& operator=(const RecordingDeviceHolder&) = delete;

    platform::d3d9::RecordingDirect3D* d3d = nullptr;
    platform::d3d9::RecordingDevice* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
};
