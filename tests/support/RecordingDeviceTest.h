#pragma once
// The fixture of the tests that need a device but not the graphics device helper: a recording one
// with a 16 x 16 back buffer, its caps open to change before it is made.

#include "platform/d3d9/RecordingDevice.h"

#include <gtest/gtest.h>

class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        d3d = new platform::d3d9::RecordingDirect3D();
        ConfigureCaps(d3d->Caps);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        IDirect3DDevice9* created = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &created), D3D_OK);
        device = static_cast<platform::d3d9::RecordingDevice*>(created);
    }
    void TearDown() override
    {
        if (device)
            device->Release();
        d3d->Release();
    }
    virtual void ConfigureCaps(D3DCAPS9&) {}

    platform::d3d9::RecordingDirect3D* d3d = nullptr;
    platform::d3d9::RecordingDevice* device = nullptr;
};
