#pragma once
// A suite-wide OpenGL device (SDL's offscreen driver, llvmpipe) handed to the graphics device
// helper, for the material and blur pixel tests; with Depth, a depth buffer too.

#include "Utils/GraphicsDevice.h"
#include "support/HeadlessGLPixels.h"

#include <gtest/gtest.h>

template <UINT Size, bool Depth = false>
class GLDeviceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        device = testing_support::CreateHeadlessGLDevice(Size, Depth, &d3d);
        ASSERT_NE(device, nullptr);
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
    // The pixel at (x, y) of the current render target.
    static testing_support::Rgb Pixel(UINT x, UINT y)
    {
        return testing_support::ToRgb(testing_support::ReadTargetPixels(device)[static_cast<size_t>(y) * Size + x]);
    }

    static inline IDirect3D9* d3d = nullptr;
    static inline IDirect3DDevice9* device = nullptr;
};
