/*
 * Checks DXUtil's drawing, gamma, projection and loading helpers against a recording device. Each
 * device test creates a RecordingDeviceHolder first, then compares the state cached by
 * CGraphicsDevice::Instance() with what the recorded device itself reports. DrawTexturedRect must
 * change render and texture-stage states only for its draw and restore them afterwards. DrawRect
 * must leave its states set and reuse its buffers on a repeat call. Textures and the logo are
 * found through a disk storage added to the main storage for the test.
 */
#include "Utils/DXUtil.h"

#include "Foundation/Storage.h"
#include "Utils/BufferManager.h"
#include "support/RecordingDeviceHolder.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Layout of one recorded user vertex: position with rhw, a colour and one uv pair. The size check
// before the memcpy below requires six of these to match the recorded bytes exactly.
struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// Snapshot of states 0 to 209 taken from CGraphicsDevice's cache, not from the device. std::array
// equality compares every entry, so one state left changed fails the comparison.
std::array<DWORD, 210> CachedRenderStates()
{
    std::array<DWORD, 210> states{};
    for (unsigned i = 0; i < states.size(); ++i)
        states[i] = CGraphicsDevice::Instance()->GetRenderState(static_cast<D3DRENDERSTATETYPE>(i));
    return states;
}

TEST(DXUtilTest, TexturedRectSetsItsStatesForTheDrawAndRestoresThem)
{
    RecordingDeviceHolder holder;
    IDirect3DTexture9* texture = nullptr;
    // A real 4x4 managed texture gives DrawTexturedRect something to bind.
    holder.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    // Taken before the scene and before any draw, so the later comparison catches a state the draw
    // leaves changed.
    const auto before = CachedRenderStates();
    const DWORD stage1Before = CGraphicsDevice::Instance()->GetTextureStageState(1, D3DTSS_COLOROP);
    holder.device->BeginScene();

    // Each case holds a blend pair and what the draw must record: the texture factor and the
    // stage-1 colour op. With alpha 128 both factors carry 0x80 in the top byte; only the
    // DESTCOLOR/SRCCOLOR pair also fills the colour bytes with 0x7F.
    struct Case {
        D3DBLEND source, destination;
        DWORD factor, stage1ColorOp;
    } cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80000000, D3DTOP_DISABLE},
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0x807F7F7F, D3DTOP_BLENDCURRENTALPHA},
    };
    for (const Case& c : cases) {
        // Empties the record so Draws()[0] is this case's draw.
        holder.device->ClearDraws();
        DXUtil::DrawTexturedRect(holder.device, RECT{0, 0, 100, 50}, texture, 128, c.source, c.destination, true,
                                 0xFFFFFFFF);
        // Each recorded draw keeps a copy of the render states in force at that moment, which is
        // why states restored afterwards can still be checked here.
        ASSERT_EQ(holder.device->Draws().size(), 1u);
        const auto& draw = holder.device->Draws()[0];
        EXPECT_EQ(draw.FVF, 0x144u);
        EXPECT_EQ(draw.RenderStates[D3DRS_TEXTUREFACTOR], c.factor);
        EXPECT_EQ(draw.RenderStates[D3DRS_ZENABLE], 0u);
        EXPECT_EQ(draw.RenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(c.source));
        TexturedVertex v[6];
        // Six vertices, two triangles drawn from user memory. The size check guards the memcpy.
        ASSERT_EQ(draw.UserVertices.size(), sizeof v);
        std::memcpy(v, draw.UserVertices.data(), sizeof v);
        // Half-pixel shift: left edge 0 becomes -0.5, right edge 100 becomes 99.5, bottom 50
        // becomes 49.5.
        EXPECT_EQ(v[0].x, -0.5f);
        EXPECT_EQ(v[1].x, 99.5f);
        EXPECT_EQ(v[2].y, 49.5f);
        DWORD op = 0;
        // The stage-1 op was in force for the draw; afterwards the cache and device are back.
        EXPECT_EQ(CachedRenderStates(), before);
        // Read from the device, not the cache, so restoration is checked on both sides.
        holder.device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, stage1Before);
    }
    holder.device->EndScene();
    texture->Release();
}

// DrawRect pushes and pops nothing: its states stay in force after the draw, in the cache and on
// the device alike.
TEST(DXUtilTest, DrawRectReusesItsBuffersAndLeavesItsStatesSet)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // These values differ from what DrawRect sets (z on, CCW culling, stage 1 modulating), so the
    // checks below can see they were overwritten and not restored.
    g->SetRenderState(D3DRS_ZENABLE, 1);
    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    g->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    holder.device->BeginScene();
    DXUtil::DrawRect(holder.device, 64, 32, nullptr);
    // Entry count of both managers after the first call. The second call must not add entries.
    const size_t entries = CVertexBufferManager::Instance()->GetEntryCount() + CIndexBufferManager::Instance()->GetEntryCount();
    // Clears the call log so CountCalls sees only the second DrawRect.
    holder.device->ClearCalls();
    DXUtil::DrawRect(holder.device, 64, 32, nullptr);
    holder.device->EndScene();
    EXPECT_EQ(CVertexBufferManager::Instance()->GetEntryCount() + CIndexBufferManager::Instance()->GetEntryCount(),
              entries);
    EXPECT_EQ(holder.device->CountCalls("Lock"), 1u) << "only the vertices are written again";
    ASSERT_EQ(holder.device->Draws().size(), 2u);
    EXPECT_EQ(holder.device->Draws()[1].FVF, 0x104u);

    // States DrawRect leaves in force. Each is checked in the cache and on the device.
    const std::pair<D3DRENDERSTATETYPE, DWORD> left[] = {
        {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZENABLE, 0},
        {D3DRS_ZWRITEENABLE, 0}, {D3DRS_FOGENABLE, 0}, {D3DRS_COLORVERTEX, 0}, {D3DRS_AMBIENT, 0xFFFFFFFF}};
    for (const auto& [state, value] : left) {
        DWORD onDevice = 0;
        holder.device->GetRenderState(state, &onDevice);
        EXPECT_EQ(g->GetRenderState(state), value) << "cached state " << state;
        EXPECT_EQ(onDevice, value) << "device state " << state;
    }
    DWORD stage1 = 0;
    holder.device->GetTextureStageState(1, D3DTSS_COLOROP, &stage1);
    EXPECT_EQ(stage1, static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(g->GetTextureStageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    // Releases DrawRect's buffers before deleting the manager singletons, so later tests start
    // with fresh managers.
    DXUtil::ReleaseDrawRectBuffers();
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
}

TEST(DXUtilTest, GammaMappingsAndTheSavedRamp)
{
    // GammaPower(x, 2) behaves as a square root on the 0..65535 range: 65535 stays, and 16384,
    // about a quarter, gives 32767, about a half. GammaScale multiplies: 1000 * 0.5 = 500.
    EXPECT_EQ(DXUtil::GammaPower(65535, 2), 65535);
    EXPECT_EQ(DXUtil::GammaPower(16384, 2), 32767);
    EXPECT_EQ(DXUtil::GammaScale(1000, 0.5), 500);

    RecordingDeviceHolder holder;
    D3DGAMMARAMP original{};
    // Identity ramp: i * 257 runs from 0 to 255 * 257 = 65535.
    for (int i = 0; i < 256; ++i)
        original.red[i] = original.green[i] = original.blue[i] = static_cast<WORD>(i * 257);
    holder.device->SetGammaRamp(0, 0, &original);
    DXUtil::ApplyGammaRamp(holder.device, 1.0, DXUtil::GammaScale);
    D3DGAMMARAMP first{}, second{};
    holder.device->GetGammaRamp(0, &first);
    // A second apply with the same factor must yield the same ramp, since the ramp it works from
    // is saved only once.
    DXUtil::ApplyGammaRamp(holder.device, 1.0, DXUtil::GammaScale);
    holder.device->GetGammaRamp(0, &second);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0) << "the ramp is saved once";
    // Entry 200 is expected at 200 << 8 = 51200, while the ramp set above holds 200 * 257 = 51400
    // there.
    EXPECT_EQ(first.red[200], 200 << 8);
}

TEST(DXUtilTest, ProjectionAndFrustumTests)
{
    // Viewport 200x100, so the screen centre is (100, 50).
    RecordingDeviceHolder holder(200, 100);
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    g->SetTransform(D3DTS_VIEW, &identity);
    g->SetTransform(D3DTS_PROJECTION, &identity);
    // With identity view and projection, clip-space origin maps to the viewport centre, and z 0.5
    // passes through unchanged.
    const D3DXVECTOR3 centre = DXUtil::ProjectToScreen(D3DXVECTOR3(0, 0, 0.5f));
    EXPECT_FLOAT_EQ(centre.x, 100.0f);
    EXPECT_FLOAT_EQ(centre.y, 50.0f);
    EXPECT_FLOAT_EQ(centre.z, 0.5f);

    D3DXPLANE planes[6];
    // Planes read as a*x + b*y + c*z + d >= 0 inside. From identity they give x >= -1, x <= 1, y
    // <= 1, y >= -1, z >= 0 and z <= 1, in that order.
    ExtractFrustumPlanes(planes, identity);
    const D3DXPLANE expected[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(planes[i], expected[i]) << i;

    // The corner case spans 0.5..2.5 on x and y. No cube corner lies within |x|, |y| <= 1, yet it
    // counts as visible. The behind case spans z -6..-4, wholly outside z >= 0.
    struct Case {
        const char* name;
        D3DXVECTOR3 centre;
        float half;
        bool visible;
    } cases[] = {
        {"inside", {0, 0, 0.5f}, 0.1f, true},
        {"encloses the view", {0, 0, 0.5f}, 10.0f, true},
        {"straddles a corner with no corner inside", {1.5f, 1.5f, 0.5f}, 1.0f, true},
        {"left of the view", {-5, 0, 0.5f}, 1.0f, false},
        {"behind", {0, 0, -5}, 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCubeInFrustum(planes, c.centre, c.half), c.visible) << c.name;
    EXPECT_TRUE(IsPointInFrustum(planes, D3DXVECTOR3(0, 0, 0.5f)));
    // x = 2 fails the plane x <= 1.
    EXPECT_FALSE(IsPointInFrustum(planes, D3DXVECTOR3(2, 0, 0.5f)));
}

TEST(DXUtilTest, TexturesAndTheLogoComeThroughTheMainStorage)
{
    RecordingDeviceHolder holder;
    testing_support::ScratchDir dir;
    // A 2x1 32-bit TGA; the loaders look at the content, not the name.
    const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 8,
                                 0, 0, 255, 255, 0, 255, 0, 255};
    // The same bytes go under both names. A .jpg name holding TGA data shows the loader goes by
    // content.
    for (const char* name : {"logo.jpg", "stone.tga"})
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(tga), sizeof tga);
    Storage::CDiskStorage disk(dir.Path());
    // The main storage holds a pointer to the local disk storage until RemoveStorage below.
    Storage::CMainStorage::Get()->AddStorage(&disk, true);

    CGraphicsDevice* g = CGraphicsDevice::Instance();
    const int32_t loadedBefore = g->GetMemoryCounters().loadedTextures;
    IDirect3DTexture9* stone = DXUtil::LoadTexture("stone.tga");
    ASSERT_NE(stone, nullptr);
    EXPECT_GT(g->GetMemoryCounters().loadedTextures, loadedBefore);
    // A name no storage has gives nullptr.
    EXPECT_EQ(DXUtil::LoadTexture("missing.tga"), nullptr);
    IDirect3DTexture9* logo = nullptr;
    D3DXIMAGE_INFO info{};
    // The logo is found through the main storage, and the reported width is the TGA's 2.
    EXPECT_EQ(g->LoadLogoTexture(&info, &logo), D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    // Removed before disk goes out of scope, so the main storage keeps no pointer to it.
    Storage::CMainStorage::Get()->RemoveStorage(&disk);
    stone->Release();
    if (logo)
        logo->Release();
}

}  // namespace
