// The device-lost protocol across every kind of device object: each reset must find all default-pool
// resources released (the recording device refuses a reset otherwise), and each object must work again
// on its next use.

#include "Graphics/ManagedTexture.h"
#include "Graphics/RenderToTexture.h"
#include "Utils/BufferManager.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceLossTest, HundredLossesAndResetsWithEveryKindOfDeviceObjectAlive)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // Memory counters and live resources are measured before any object is made, as the baseline
    // for the checks at the end.
    const auto countersBefore = g->GetMemoryCounters();
    const size_t implicitResources = holder.device->LiveResourceCount();
    {
        auto indices = CIndexBufferManager::Instance()->CreateBuffer(600, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, false,
                                                                    "loss");
        // A dynamic buffer in the default pool is one of the resources that must be released
        // before every reset.
        auto vertices = CVertexBufferManager::Instance()->CreateBuffer(
            96, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "loss");
        RefPtr<CManagedTexture> managed(new CManagedTexture(16, 16, D3DFMT_X8R8G8B8));
        CRenderToTexture target;
        ASSERT_EQ(target.Create(holder.device, true, 32, 32), D3D_OK);

        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE(round);
            // Writing through Lock each round makes the buffer be used, and so re-created, after
            // every reset.
            indices->Lock()[0] = static_cast<uint8_t>(round);
            ASSERT_NE(indices->GetBuffer(), nullptr);
            ASSERT_NE(vertices->GetBuffer(), nullptr);
            ASSERT_NE(managed->GetTexture(), nullptr);
            ASSERT_EQ(target.BeginScene(true), D3D_OK);
            ASSERT_EQ(target.EndScene(), D3D_OK);
            // Default-pool resources exist right before the loss, so each reset really tests that
            // they were released.
            ASSERT_GT(holder.device->LiveDefaultPoolCount(), 0u);

            holder.device->LoseDevice(0);
            D3DPRESENT_PARAMETERS pp = holder.params;
            // A reset refused by the recording device means some default-pool object still held
            // its resource.
            ASSERT_TRUE(g->ResetDevice(&pp)) << "a default-pool resource was still alive";
            ASSERT_EQ(holder.device->LiveDefaultPoolCount(), 0u);
        }
        // After the hundred rounds the index and vertex buffer counters equal the baseline taken
        // before any buffer was made.
        EXPECT_EQ(g->GetMemoryCounters().indexBuffers, countersBefore.indexBuffers);
        EXPECT_EQ(g->GetMemoryCounters().vertexBuffers, countersBefore.vertexBuffers);
    }
    // Deleting the manager singletons frees their buffers, so the device is left with only the
    // resources it held before the test.
    CIndexBufferManager::DeleteInstance();
    CVertexBufferManager::DeleteInstance();
    EXPECT_EQ(holder.device->LiveResourceCount(), implicitResources);
}

}  // namespace
