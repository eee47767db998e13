#pragma once
// The OpenGL device of the pixel tests (a square A8R8G8B8 back buffer) and the read-back of a render
// target as 0xAARRGGBB values.

#include "platform/d3d9/PixelFormat.h"
#include "support/HeadlessGLDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

// Null (with a test failure) when no device could be made; the caller releases both objects.
inline IDirect3DDevice9* CreateHeadlessGLDevice(UINT size, bool depth, IDirect3D9** d3d)
{
    IDirect3DDevice9* device =
        OpenHeadlessGLDevice(HeadlessGLParameters(size, depth), D3DCREATE_HARDWARE_VERTEXPROCESSING, d3d);
    EXPECT_NE(*d3d, nullptr) << "no OpenGL Direct3D object";
    EXPECT_NE(device, nullptr) << "no OpenGL device";
    return device;
}

// The pixels of a colour target (null: the current render target), top row first.
inline std::vector<uint32_t> ReadTargetPixels(IDirect3DDevice9* device, IDirect3DSurface9* target = nullptr)
{
    IDirect3DSurface9* rt = target;
    if (!rt)
        device->GetRenderTarget(0, &rt);
    else
        rt->AddRef();
    D3DSURFACE_DESC desc{};
    rt->GetDesc(&desc);
    std::vector<uint32_t> pixels(static_cast<size_t>(desc.Width) * desc.Height);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    if (copy && device->GetRenderTargetData(rt, copy) == D3D_OK &&
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (UINT y = 0; y < desc.Height; ++y)
            platform::d3d9::DecodePixels(desc.Format, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch,
                                         &pixels[static_cast<size_t>(y) * desc.Width], desc.Width);
        copy->UnlockRect();
    } else {
        ADD_FAILURE() << "render target not read back";
    }
    if (copy)
        copy->Release();
    rt->Release();
    return pixels;
}

struct Rgb {
    float r, g, b;
};

inline Rgb ToRgb(uint32_t argb)
{
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f};
}

}  // namespace testing_support
