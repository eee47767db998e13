// The state-cache verification against the OpenGL back end: every random render and texture-stage
// state it sets reads back from the device as the cache holds it.

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "saver/variants/RenderStateVerification.h"
#include "support/HeadlessGLDevice.h"

#include <gtest/gtest.h>

namespace {

TEST(StateCacheOnGL, NoDifferenceAndTheLevelsClosed)
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = testing_support::OpenHeadlessGLDevice(
        testing_support::HeadlessGLParameters(16, false), D3DCREATE_HARDWARE_VERTEXPROCESSING, &d3d);
    ASSERT_NE(device, nullptr);
    CGraphicsDevice* cache = CGraphicsDevice::Instance();
    cache->SetDevice(device);
    const size_t start = g_Log.Position();
    VerifyDeviceStateCache(60);
    const std::string log = g_Log.TextSince(start);
    EXPECT_EQ(log.find("Error: "), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(cache->GetStateLevel(), 0u);
    cache->SetDevice(nullptr);
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
}

}  // namespace
