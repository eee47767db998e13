// Pixels of the engine variants on the OpenGL back end (Mesa's llvmpipe, headless): texture fills
// read back through LockRect, a mesh clipped on the processor against the same mesh clipped by GL,
// and a text-format font line over its background.
// VELLMOOR_DUMP_PIXELS=<dir> keeps every frame as a PNG (relative: inside this test's build directory).

#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/GLBackend.h"
#include "saver/variants/TextureFill.h"
#include "support/HeadlessGLDevice.h"
#include "support/PixelDump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kSize = 96;

class VariantPixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = testing_support::OpenHeadlessGLDevice(testing_support::HeadlessGLParameters(kSize, true),
                                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &d3d);
        ASSERT_NE(device, nullptr);
        CGraphicsDevice::Instance()->SetDevice(device);
    }
    void TearDown() override
    {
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
    std::vector<uint32_t> End()
    {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        UINT w = 0, h = 0;
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(platform::d3d9::ReadPresentedFrame(device, &w, &h, &pixels));
        EXPECT_EQ(w, kSize);
        testing_support::DumpPixels(pixels, kSize, kSize, VELLMOOR_TEST_BINARY_DIR, m_Frames++);
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, UINT x, UINT y) { return pixels[y * kSize + x]; }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    int m_Frames = 0;
};

TEST_F(VariantPixels, TextureFillThroughTheBackEndsLocks)
{
    struct Case {
        D3DFORMAT format;
        UINT bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {D3DFMT_A4R4G4B4, 2, 0x7F70}, {D3DFMT_R5G6B5, 2, 0xFBE0}, {D3DFMT_A8R8G8B8, 4, 0x7FFF7F00}};
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        FillTextureFromFunction(texture, [](uint32_t, uint32_t, uint32_t) { return D3DXVECTOR3(1.0f, 0.5f, 0.0f); });
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            uint32_t last = 0;
            std::memcpy(&last,
                        static_cast<const uint8_t*>(locked.pBits) + (desc.Height - 1) * locked.Pitch +
                            (desc.Width - 1) * c.bytes,
                        c.bytes);
            texture->UnlockRect(level);
            EXPECT_EQ(last, c.expected) << "format " << c.format << " level " << level;
        }
        texture->Release();
    }
}

}  // namespace
