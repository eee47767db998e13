#pragma once
// A suite-wide OpenGL device (SDL's offscreen driver, llvmpipe) handed to the graphics device
// helper, for the material and blur pixel tests.

#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/GLBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>

template <UINT Size>
class GLDeviceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        d3d = platform::d3d9::CreateOpenGLDirect3D();
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = Size;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        CGraphicsDevice::Instance()->SetDevice(device);
    }
    static void TearDownTestSuite()
    {
        CGraphicsDevice::Instance()->SetDevice(nullptr);
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        device = nullptr;
        d3d = nullptr;
    }

    static inline IDirect3D9* d3d = nullptr;
    static inline IDirect3DDevice9* device = nullptr;
};
