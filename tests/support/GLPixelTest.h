#pragma once
// The fixture of the OpenGL pixel tests: a headless device (A8R8G8B8 with a depth buffer) handed to
// the graphics device helper, frames read back after Present (kept as PNGs on request, PixelDump.h),
// and the engine's pools and shared buffers given up before the device is released.

#include "Utils/BufferManager.h"
#include "Utils/DXUtil.h"
#include "Utils/Font.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/GLBackend.h"
#include "support/HeadlessGLDevice.h"
#include "support/PixelDump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

class GLPixelTest : public ::testing::Test {
protected:
    GLPixelTest(UINT width, UINT height) : m_Width(width), m_Height(height) {}

    D3DPRESENT_PARAMETERS Params() const { return HeadlessGLParameters(m_Width, m_Height, D3DFMT_A8R8G8B8, true); }
    void SetUp() override
    {
        device = OpenHeadlessGLDevice(Params(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &d3d);
        ASSERT_NE(device, nullptr) << "no OpenGL device";
        CGraphicsDevice::Instance()->SetDevice(device);
    }
    void TearDown() override
    {
        DXUtil::ReleaseDrawRectBuffers();
        Font::ReleaseSharedBuffers();
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        CGraphicsDevice::Instance()->SetDevice(nullptr);
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d)
            d3d->Release();
    }
    void Begin(D3DCOLOR background)
    {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    }
    // ARGB values, top row first.
    std::vector<uint32_t> End()
    {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        UINT w = 0, h = 0;
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(platform::d3d9::ReadPresentedFrame(device, &w, &h, &pixels));
        EXPECT_EQ(w, m_Width);
        DumpPixels(pixels, m_Width, m_Height, VELLMOOR_TEST_BINARY_DIR, m_Frames++);
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& pixels, UINT x, UINT y) const { return pixels[y * m_Width + x]; }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;

private:
    UINT m_Width, m_Height;
    int m_Frames = 0;
};

}  // namespace testing_support
