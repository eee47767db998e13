/*
 * Tests the pools that pack small index and vertex buffers into shared device buffers, run against
 * a recording Direct3D device. The tests cover how buffers group into entries, where each one
 * lies, which byte ranges get locked on upload, how a lost device or a failed creation is rebuilt
 * on the next use, and how buffers over shared bytes keep and copy them. Each test gets a fresh
 * device through StartDevice, and the counters it records are what TearDown compares against.
 */
#include "Utils/BufferManager.h"

#include "Foundation/Log.h"
#include "platform/d3d9/RecordingObjects.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using IndexBuffer = std::shared_ptr<CManagedIndexBuffer>;

// Both pools start empty and are deleted again, with the counters checked to be back at zero.
class BufferManagerTest : public ::testing::Test {
protected:
    void StartDevice(bool streamOffset = true)
    {
        // With streamOffset false the device's caps drop stream offset support, which the test
        // below shows leaves every buffer dedicated.
        holder.emplace(64, 32, [streamOffset](platform::d3d9::RecordingDirect3D& d3d) {
            if (!streamOffset)
                d3d.Caps.DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
        });
        // Taken after the device is up, so the comparison in TearDown sees only what the pools
        // added.
        before = CGraphicsDevice::Instance()->GetMemoryCounters();
    }
    void SetUp() override { StartDevice(); }
    void TearDown() override
    {
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        const auto& after = CGraphicsDevice::Instance()->GetMemoryCounters();
        // Checked while the holder still owns the device; the holder goes last.
        EXPECT_EQ(after.total, before.total) << "deleting the pools takes their sizes off the counters";
        EXPECT_EQ(after.indexBuffers, before.indexBuffers);
        EXPECT_EQ(after.vertexBuffers, before.vertexBuffers);
        holder.reset();
    }
    IndexBuffer Index16(uint32_t indices, bool dedicated = false, DWORD usage = D3DUSAGE_WRITEONLY)
    {
        // The size is in bytes: 16-bit indices take two each, so 300 indices ask for 600 bytes.
        return CIndexBufferManager::Instance()->CreateBuffer(indices * 2, D3DFMT_INDEX16, usage, dedicated, "test");
    }
    std::vector<uint8_t> DeviceBytes(CManagedIndexBuffer& buffer)
    {
        auto* d3dBuffer = static_cast<platform::d3d9::RecordingIndexBuffer*>(buffer.GetBuffer());
        const auto& bytes = d3dBuffer->Bytes();
        // Slices out only this buffer's range of the shared device buffer.
        return {bytes.begin() + buffer.GetOffset(), bytes.begin() + buffer.GetOffset() + buffer.GetSize()};
    }

    std::optional<RecordingDeviceHolder> holder;
    CGraphicsDevice::MemoryCounters before;
};

TEST_F(BufferManagerTest, SharingFollowsFormatUsageLimitAndDedication)
{
    // The vectors run in parallel, one element per buffer. Usage 8 is D3DUSAGE_WRITEONLY and 0x208
    // adds D3DUSAGE_DYNAMIC. The limit cases place the shared element limit between 1,000,000 and
    // 1,100,000 indices.
    struct Case {
        const char* name;
        std::vector<uint32_t> indices;
        std::vector<bool> dedicated;
        std::vector<DWORD> usage;
        size_t entries;
    } cases[] = {
        {"two small buffers share", {300, 300}, {false, false}, {8, 8}, 1},
        {"over the element limit", {600000, 500000}, {false, false}, {8, 8}, 2},
        {"at the element limit", {600000, 400000}, {false, false}, {8, 8}, 1},
        {"other usage", {300, 300}, {false, false}, {8, 0x208}, 2},
        {"dedicated starts an entry that a later one joins", {300, 300, 300}, {false, true, false}, {0x208, 8, 8}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty pool, and the buffers vector keeps every buffer alive
        // until the count is read.
        CIndexBufferManager::DeleteInstance();
        std::vector<IndexBuffer> buffers;
        for (size_t i = 0; i < c.indices.size(); ++i)
            buffers.push_back(Index16(c.indices[i], c.dedicated[i], c.usage[i]));
        EXPECT_EQ(CIndexBufferManager::Instance()->GetEntryCount(), c.entries);
    }
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryBufferHasItsOwnEntry)
{
    // SetUp's device had stream offsets, so it is replaced. StartDevice records `before` afresh
    // for TearDown.
    holder.reset();
    StartDevice(false);
    auto a = Index16(300), b = Index16(300);
    EXPECT_TRUE(a->IsDedicated());
    EXPECT_EQ(CIndexBufferManager::Instance()->GetEntryCount(), 2u);
}

TEST_F(BufferManagerTest, BuffersLieBackToBackInOneBufferThatGrowsByWholeSteps)
{
    auto a = Index16(300), b = Index16(300);
    a->Lock()[0] = 0x11;
    // Byte 599 is the last of b's 600 bytes.
    b->Lock()[599] = 0x22;
    ASSERT_NE(b->GetBuffer(), nullptr);
    EXPECT_EQ(a->GetOffset(), 0u);
    // a takes 300 × 2 = 600 bytes, so b starts right after it.
    EXPECT_EQ(b->GetOffset(), 600u);
    EXPECT_EQ(a->GetBuffer(), b->GetBuffer());
    EXPECT_EQ(CIndexBufferManager::Instance()->GetAllocatedSize(0), 80000u);
    EXPECT_EQ(CGraphicsDevice::Instance()->GetMemoryCounters().indexBuffers - before.indexBuffers, 80000);
    EXPECT_EQ(DeviceBytes(*a)[0], 0x11);
    EXPECT_EQ(DeviceBytes(*b)[599], 0x22);

    // Exactly one step of data still gets one more step of room.
    CIndexBufferManager::DeleteInstance();
    // 40000 indices are 80000 bytes, exactly one step, and the allocation still grows to two
    // steps.
    auto full = Index16(40000);
    full->Update();
    EXPECT_EQ(CIndexBufferManager::Instance()->GetAllocatedSize(0), 160000u);
}

TEST_F(BufferManagerTest, StaticEntryUploadsOnlyTheChangedBuffersAndRepacksAfterARelease)
{
    // Four 200-byte buffers lie at offsets 0, 200, 400 and 600.
    auto a = Index16(100), b = Index16(100), c = Index16(100), d = Index16(100);
    d->Update();
    // The first Update uploads the whole entry; clearing here leaves only the locks that follow
    // the changes.
    holder->device->ClearCalls();
    b->Lock()[0] = 7;
    d->Lock()[0] = 8;
    b->Update();
    std::vector<std::string> locks;
    for (const std::string& call : holder->device->Calls())
        if (call.rfind("Lock(", 0) == 0)
            locks.push_back(call);
    ASSERT_EQ(locks.size(), 2u) << "one lock for each run of changed buffers";
    // b and d are not adjacent, so each is its own run: offset 200 and offset 600, 200 bytes each,
    // with no lock flags.
    EXPECT_NE(locks[0].find(", 200, 200, 0)"), std::string::npos) << locks[0];
    EXPECT_NE(locks[1].find(", 600, 200, 0)"), std::string::npos) << locks[1];
    EXPECT_TRUE(a->IsUploaded());
    EXPECT_TRUE(d->IsUploaded());
    EXPECT_EQ(DeviceBytes(*b)[0], 7);
    EXPECT_EQ(DeviceBytes(*d)[0], 8);

    d.reset();
    a.reset();
    c->Lock()[1] = 9;
    c->Update();
    // With a and d gone, b and c close up to 0 and 200, for 400 bytes in all.
    EXPECT_EQ(b->GetOffset(), 0u) << "the remaining buffers move down";
    EXPECT_EQ(c->GetOffset(), 200u);
    EXPECT_EQ(CIndexBufferManager::Instance()->GetTotalSize(0), 400u);
    EXPECT_EQ(DeviceBytes(*b)[0], 7);
    EXPECT_EQ(DeviceBytes(*c)[1], 9);
}

TEST_F(BufferManagerTest, DynamicEntryIsWrittenWholeWithDiscardOnlyWhenRebuilt)
{
    // XYZRHW is four floats, so each 64-byte buffer holds four 16-byte vertices.
    auto v = CVertexBufferManager::Instance()->CreateBuffer(4 * 16, D3DFVF_XYZRHW, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                            D3DPOOL_DEFAULT, false, "quad");
    auto w = CVertexBufferManager::Instance()->CreateBuffer(4 * 16, D3DFVF_XYZRHW, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                            D3DPOOL_DEFAULT, false, "quad");
    EXPECT_EQ(v->GetElementSize(), 16u);
    w->Update();
    // Building the entry locks both buffers' 128 bytes from 0 with flag 8192, which is
    // D3DLOCK_DISCARD.
    EXPECT_NE(holder->device->Calls().back().find(", 0, 128, 8192)"), std::string::npos) << holder->device->Calls().back();
    holder->device->ClearCalls();
    w->Lock();
    w->Update();
    EXPECT_EQ(holder->device->CountCalls("Lock"), 1u);
    // Once the entry exists, only w's 64 bytes at offset 64 are locked, with no flags.
    EXPECT_NE(holder->device->Calls().back().find(", 64, 64, 0)"), std::string::npos) << holder->device->Calls().back();
    EXPECT_TRUE(v->IsUploaded());
}

TEST_F(BufferManagerTest, LostDeviceReleasesEverythingAndTheNextUpdateRebuilds)
{
    auto a = Index16(300), b = Index16(300);
    b->Lock()[3] = 5;
    b->Update();
    CIndexBufferManager::Instance()->OnLostDevice();
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_FALSE(b->IsUploaded());
    // No default-pool buffers stay live, and the counters drop back to their starting values.
    EXPECT_EQ(holder->device->LiveDefaultPoolCount(), 0u);
    EXPECT_EQ(CGraphicsDevice::Instance()->GetMemoryCounters().indexBuffers, before.indexBuffers);
    // Asking for the buffer rebuilds the entry and re-uploads both buffers. b's written byte comes
    // back, so the pool's own copy outlives the device buffer.
    ASSERT_NE(a->GetBuffer(), nullptr);
    EXPECT_TRUE(b->IsUploaded());
    EXPECT_EQ(DeviceBytes(*b)[3], 5);
}

TEST_F(BufferManagerTest, BufferOnSharedBytesUploadsThemKeepsThemAliveAndCopiesBeforeAWrite)
{
    auto block = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    const std::weak_ptr<std::vector<uint8_t>> watch = block;
    const auto name = std::make_shared<const std::string>("Bus_mesh00");
    // Both buffers refer into the same 8-byte block, first at bytes 0–3 and second at 4–7, and
    // share one name object.
    auto first = CIndexBufferManager::Instance()->CreateBuffer(4, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, false, name,
                                                               SharedBufferBytes{block, block->data()});
    auto second = CIndexBufferManager::Instance()->CreateBuffer(4, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, false, name,
                                                                SharedBufferBytes{block, block->data() + 4});
    const uint8_t* source = block->data();
    // Drops the test's reference; only the buffers' references remain.
    block.reset();
    ASSERT_FALSE(watch.expired()) << "the buffers keep the bytes they refer to";
    EXPECT_EQ(first->GetName(), "Bus_mesh00");
    EXPECT_EQ(&first->GetName(), &second->GetName());
    EXPECT_TRUE(first->IsShared());
    EXPECT_EQ(DeviceBytes(*first), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(DeviceBytes(*second), (std::vector<uint8_t>{5, 6, 7, 8}));

    // After a lost device the same bytes come back.
    CIndexBufferManager::Instance()->OnLostDevice();
    EXPECT_EQ(DeviceBytes(*second), (std::vector<uint8_t>{5, 6, 7, 8}));

    // A write goes to a copy of the buffer's own; the shared bytes and the other buffer stay.
    uint8_t* own = first->Lock(true);
    EXPECT_FALSE(first->IsShared());
    EXPECT_NE(own, source);
    own[0] = 9;
    EXPECT_EQ(source[0], 1);
    EXPECT_EQ(DeviceBytes(*first), (std::vector<uint8_t>{9, 2, 3, 4}));
    EXPECT_EQ(DeviceBytes(*second), (std::vector<uint8_t>{5, 6, 7, 8}));

    first.reset();
    EXPECT_FALSE(watch.expired());
    second.reset();
    EXPECT_TRUE(watch.expired()) << "the bytes go with the last buffer on them";
}

TEST_F(BufferManagerTest, FailedCreationIsLoggedAndRetried)
{
    auto huge = CVertexBufferManager::Instance()->CreateBuffer(16, D3DFVF_XYZRHW, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                               false, "no device");
    // The buffer was created while a device was set; with none, GetBuffer fails and logs.
    CGraphicsDevice::Instance()->SetDevice(nullptr);
    const size_t logBefore = g_Log.Position();
    EXPECT_EQ(huge->GetBuffer(), nullptr);
    EXPECT_NE(g_Log.TextSince(logBefore).find("FAILED to create buffer: CBufferManager<struct "
                                                     "IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>"),
              std::string::npos);
    // Restoring the device lets the next GetBuffer create the buffer it failed to make before.
    CGraphicsDevice::Instance()->SetDevice(holder->device);
    EXPECT_NE(huge->GetBuffer(), nullptr);
}

}  // namespace
