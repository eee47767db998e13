/*
 * Tests the recording Direct3D 9 device against the behaviour Direct3D 9 shows to callers. The
 * fixture tests create a 64x32 windowed device with a D24S8 depth buffer and drive it through
 * default and cached states, textures and buffers, reference counts, device loss and reset, draws,
 * clears, shaders, declarations, queries and caps. TearDown expects the device and the Direct3D
 * object each to reach zero references, so a reference a test leaves on either fails there. The
 * plain tests cover back end choice in Direct3DCreate9, pixel format conversion and the numeric
 * values of public Direct3D constants.
 */
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/d3d9/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using platform::d3d9::RecordingDevice;
using platform::d3d9::RecordingDirect3D;

namespace {

class RecordingDeviceTest : public ::testing::Test {
protected:
    // If CreateDevice fails, the ASSERT ends SetUp and device stays null, so TearDown releases
    // only the Direct3D object.
    void SetUp() override
    {
        d3d = new RecordingDirect3D();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        // Kept so GoesThroughLostAndReset can call Reset with the same parameters and then change
        // the width.
        params = pp;
        IDirect3DDevice9* created = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &created),
                  D3D_OK);
        // The cast reaches test-only calls such as LoseDevice, Draws, Calls and LiveResourceCount.
        device = static_cast<RecordingDevice*>(created);
    }
    void TearDown() override
    {
        // Null when SetUp failed or when a test has released the device itself and cleared the
        // pointer, as CountsReferencesLikeDirect3D does.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        EXPECT_EQ(d3d->Release(), 0u);
    }

    // levels 0 asks for the full mip chain. Failure is only an EXPECT, so the caller gets null and
    // must check it.
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, UINT levels, D3DFORMAT format, D3DPOOL pool = D3DPOOL_MANAGED,
                                   DWORD usage = 0)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, usage, format, pool, &texture, nullptr), D3D_OK);
        return texture;
    }

    RecordingDirect3D* d3d = nullptr;
    RecordingDevice* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
};

TEST_F(RecordingDeviceTest, StartsWithDirect3DDefaultStates)
{
    struct Case {
        D3DRENDERSTATETYPE State;
        DWORD Value;
    };
    // FOGEND holds the bit pattern of the float 1.0, because float render states are stored as
    // DWORD bits; COLORWRITEENABLE 0xF enables all four channels.
    const Case cases[] = {{D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_CULLMODE, D3DCULL_CCW},
                          {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},     {D3DRS_SRCBLEND, D3DBLEND_ONE},
                          {D3DRS_DESTBLEND, D3DBLEND_ZERO},    {D3DRS_LIGHTING, TRUE},
                          {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},   {D3DRS_COLORWRITEENABLE, 0xF},
                          {D3DRS_FOGEND, 0x3F800000},          {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
                          {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},    {D3DRS_STENCILMASK, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        DWORD v = 0;
        ASSERT_EQ(device->GetRenderState(c.State, &v), D3D_OK);
        EXPECT_EQ(v, c.Value) << "render state " << c.State;
    }
    DWORD v = 0;
    // Stage 0 modulates and later stages start disabled; each stage's texture coordinate index
    // defaults to its own number, so stage 5 reads 5.
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
    device->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 5u);
    device->GetSamplerState(3, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
    device->GetSamplerState(7, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_NONE));
    // The starting viewport covers the whole 64x32 back buffer.
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);
}

TEST_F(RecordingDeviceTest, KeepsEveryStateOfTheCacheRanges)
{
    // Each slot gets its own nonzero value (s * 7 + 1), so reading every one back shows that no
    // two slots share storage.
    for (DWORD s = 0; s < 210; ++s)
        ASSERT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), s * 7 + 1), D3D_OK);
    for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD t = 0; t < 33; ++t)
            ASSERT_EQ(device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(t), stage * 100 + t), D3D_OK);
    for (DWORD sampler = 0; sampler < 8; ++sampler)
        for (DWORD t = 0; t < 14; ++t)
            ASSERT_EQ(device->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(t), sampler * 50 + t), D3D_OK);
    DWORD v = 0;
    for (DWORD s = 0; s < 210; ++s) {
        device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &v);
        EXPECT_EQ(v, s * 7 + 1);
    }
    // Stage 7 and D3DTSS_CONSTANT (32) give 7 * 100 + 32 = 732; sampler 6 and D3DSAMP_DMAPOFFSET
    // (13) give 6 * 50 + 13 = 313.
    device->GetTextureStageState(7, D3DTSS_CONSTANT, &v);
    EXPECT_EQ(v, 732u);
    device->GetSamplerState(6, D3DSAMP_DMAPOFFSET, &v);
    EXPECT_EQ(v, 313u);
    // One past each range is refused: render state 210, stage 8 and sampler state 14.
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDeviceTest, KeepsTransformsMaterialLightsAndClipPlane)
{
    const D3DTRANSFORMSTATETYPE states[] = {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD, D3DTS_WORLD1,
                                            D3DTS_WORLD2, D3DTS_WORLD3, D3DTS_TEXTURE0, D3DTS_TEXTURE7};
    // n keeps counting across transforms, so each matrix holds different numbers (1..16, then
    // 17..32, ...) and a read from the wrong slot would not match.
    float n = 1.f;
    for (D3DTRANSFORMSTATETYPE s : states) {
        D3DMATRIX m{};
        for (int i = 0; i < 16; ++i)
            (&m._11)[i] = n++;
        ASSERT_EQ(device->SetTransform(s, &m), D3D_OK);
        D3DMATRIX back{};
        device->GetTransform(s, &back);
        EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0) << "transform " << s;
    }
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.f, 1.f};
    material.Power = 8.f;
    device->SetMaterial(&material);
    D3DMATERIAL9 got{};
    device->GetMaterial(&got);
    EXPECT_EQ(got.Power, 8.f);
    EXPECT_EQ(got.Diffuse.g, 0.25f);

    // Enabling a light never set gives the default white directional light.
    BOOL enabled = FALSE;
    // A light index that was never set or enabled does not exist yet, so asking whether it is
    // enabled fails.
    EXPECT_EQ(device->GetLightEnable(3, &enabled), D3DERR_INVALIDCALL);
    // Enabling a missing light creates it with default values.
    ASSERT_EQ(device->LightEnable(3, TRUE), D3D_OK);
    D3DLIGHT9 light{};
    ASSERT_EQ(device->GetLight(3, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Direction.z, 1.f);
    device->GetLightEnable(3, &enabled);
    EXPECT_NE(enabled, FALSE);
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.f;
    // Setting a light that did not exist creates it disabled.
    device->SetLight(7, &light);
    device->GetLightEnable(7, &enabled);
    EXPECT_EQ(enabled, FALSE);

    const float plane[4] = {0.f, 1.f, 0.f, -2.f};
    device->SetClipPlane(0, plane);
    float back[4] = {};
    device->GetClipPlane(0, back);
    EXPECT_EQ(back[3], -2.f);
}

TEST_F(RecordingDeviceTest, TextureLevelsKeepBytesInDirect3DLayout)
{
    // With 0 levels, a 5x3 texture gets 3 levels, 5x3, 2x1 and 1x1, each halving and rounding down
    // to at least 1.
    IDirect3DTexture9* texture = MakeTexture(5, 3, 0, D3DFMT_A8R8G8B8);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(1, &desc);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The pitch is 5 pixels * 4 bytes = 20 with no row padding, which the index 5 + 2 below relies
    // on.
    EXPECT_EQ(locked.Pitch, 20);
    D3DLOCKED_RECT again{};
    EXPECT_EQ(texture->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL) << "a level is locked once";
    static_cast<uint32_t*>(locked.pBits)[5 + 2] = 0x11223344;  // row 1, column 2
    texture->UnlockRect(0);

    // The surface of level 0 shows the same bytes; a rectangle lock starts at its corner.
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    // With left 2 and top 1, the locked pointer starts at row 1, column 2, which is the pixel
    // written through the texture lock.
    const RECT rect = {2, 1, 4, 3};
    ASSERT_EQ(surface->LockRect(&locked, &rect, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), 0x11223344u);
    surface->UnlockRect();
    surface->Release();
    // Level 3 is past the last of the 3 levels.
    EXPECT_EQ(texture->LockRect(3, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    texture->Release();

    struct Layout {
        D3DFORMAT Format;
        UINT Width, Height;
        INT Pitch;
        size_t Size;
    };
    // DXT formats count in 4x4 blocks of 8 (DXT1) or 16 (DXT5) bytes: DXT1 8x8 has 2 blocks per
    // row, pitch 16, and 2 block rows, size 32. A 2x2 DXT1 still takes one whole block of 8. Plain
    // formats have no row padding: R5G6B5 3x2 gives 3 * 2 = 6 per row and 12 in all.
    const Layout layouts[] = {{D3DFMT_DXT1, 8, 8, 16, 32},     {D3DFMT_DXT5, 8, 4, 32, 32},
                              {D3DFMT_DXT1, 2, 2, 8, 8},       {D3DFMT_R5G6B5, 3, 2, 6, 12},
                              {D3DFMT_R8G8B8, 3, 2, 9, 18},    {D3DFMT_R16F, 4, 4, 8, 32},
                              {D3DFMT_A16B16G16R16F, 2, 2, 16, 32}};
    for (const Layout& l : layouts) {
        EXPECT_EQ(platform::d3d9::GetPitch(l.Format, l.Width), static_cast<UINT>(l.Pitch));
        EXPECT_EQ(platform::d3d9::GetLevelSize(l.Format, l.Width, l.Height), l.Size);
    }
}

TEST_F(RecordingDeviceTest, DefaultPoolTexturesAreNotLockableUnlessDynamic)
{
    IDirect3DTexture9* target = MakeTexture(16, 16, 1, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DTexture9* dynamic = MakeTexture(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // locked was zero-filled above, so a null pBits shows the refused lock wrote no pointer.
    EXPECT_EQ(locked.pBits, nullptr);
    // A dynamic default-pool texture can be locked; D3DLOCK_DISCARD is the usual flag for one.
    EXPECT_EQ(dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    dynamic->UnlockRect(0);
    target->Release();
    dynamic->Release();
    // A render target outside the default pool is refused at creation.
    IDirect3DTexture9* bad = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_INVALIDCALL);
    // A refused creation leaves the output pointer null.
    EXPECT_EQ(bad, nullptr);
}

TEST_F(RecordingDeviceTest, CountsReferencesLikeDirect3D)
{
    IDirect3DTexture9* texture = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);
    // Taken while the texture is alive, to measure the binding and unbinding below.
    const size_t live = device->LiveResourceCount();
    // A new texture starts with one reference, so AddRef returns 2.
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);

    // A surface counts on its texture.
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    // GetSurfaceLevel added one reference to the texture, so this AddRef returns 3.
    EXPECT_EQ(texture->AddRef(), 3u);
    texture->Release();
    // The surface's Release reports the texture's count: 3 minus this AddRef, released just above,
    // and minus the surface's own reference.
    EXPECT_EQ(surface->Release(), 1u);

    // Binding holds a reference until unbound.
    device->SetTexture(2, texture);
    // The caller's last reference is gone, yet the texture stays live because SetTexture took a
    // reference of its own.
    EXPECT_EQ(texture->Release(), 1u) << "the device still holds it";
    EXPECT_EQ(device->LiveResourceCount(), live);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference, which is dropped on the next line.
    device->GetTexture(2, &bound);
    EXPECT_EQ(bound, texture);
    bound->Release();
    device->SetTexture(2, nullptr);
    EXPECT_EQ(device->LiveResourceCount(), live - 1) << "unbinding released the last reference";

    // GetDevice adds a device reference.
    IDirect3DVertexBuffer9* vb = nullptr;
    device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    IDirect3DDevice9* owner = nullptr;
    vb->GetDevice(&owner);
    EXPECT_EQ(owner, device);
    // Returns 1 because the fixture's own reference to the device remains.
    EXPECT_EQ(owner->Release(), 1u);
    vb->Release();

    // A resource that outlives its device stays safe to release.
    IDirect3DTexture9* orphan = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);
    // The device reaches zero while the orphan texture still exists, so a live resource does not
    // keep the device alive. Clearing the pointer keeps TearDown from releasing it again.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    IDirect3DDevice9* none = nullptr;
    // With the device gone, GetDevice fails rather than return a pointer.
    EXPECT_EQ(orphan->GetDevice(&none), D3DERR_INVALIDCALL);
    EXPECT_EQ(orphan->Release(), 0u);
}

TEST_F(RecordingDeviceTest, GoesThroughLostAndReset)
{
    IDirect3DTexture9* target = MakeTexture(16, 16, 1, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DTexture9* managed = MakeTexture(16, 16, 1, D3DFMT_X8R8G8B8);
    // Changed before the loss so the check after Reset can show that Reset restored the default.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The expectations that follow show the loss lasting through the next two TestCooperativeLevel
    // calls before it turns into D3DERR_DEVICENOTRESET, the state in which Reset can be tried.
    device->LoseDevice(2);
    EXPECT_EQ(device->EndScene(), D3D_OK) << "a scene begun before the loss still ends";
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST) << "not while the device is still lost";
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // A default-pool resource still alive makes Reset fail, as in Direct3D; so does a reference
    // kept on the back buffer.
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    // With the render target released, only the back buffer reference taken next still blocks
    // Reset.
    target->Release();
    IDirect3DSurface9* kept = nullptr;
    device->GetRenderTarget(0, &kept);
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    kept->Release();
    // The forced result makes the next Reset fail. The device stays in the not-reset state, so
    // Reset can be tried again.
    device->SetResetResult(D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->Reset(&params), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    device->SetResetResult(D3D_OK);
    // A new width lets the back buffer description show that the new parameters were applied.
    params.BackBufferWidth = 128;
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    // Only the successful Reset is counted; the four refused ones are not.
    EXPECT_EQ(device->ResetCount(), 1u);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    // Reset brings back default states and the new back buffer; managed resources survive.
    DWORD lighting = 0;
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    // Lighting was turned off before the loss and reads TRUE again after Reset.
    EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 128u);
    back->Release();
    D3DLOCKED_RECT locked{};
    // A managed texture created before the loss can still be locked after Reset.
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
    managed->Release();
}

TEST_F(RecordingDeviceTest, BuffersLockInRangeAndDrawsRecordBindings)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    // Offset 64 plus size 64 ends at 128, past the 96-byte buffer.
    EXPECT_EQ(vb->Lock(64, 64, &data, 0), D3DERR_INVALIDCALL) << "past the end";
    // Size 0 locks from the offset to the end: bytes 32..95, the 64 bytes the memset fills.
    ASSERT_EQ(vb->Lock(32, 0, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    std::memset(data, 0xAB, 64);
    vb->Unlock();
    // A second Unlock with nothing locked is refused.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);

    IDirect3DIndexBuffer9* ib = nullptr;
    // 12 bytes of 16-bit indices hold 6 indices.
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    device->SetStreamSource(0, vb, 16, 32);
    device->SetIndices(ib);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    // Draws are refused before BeginScene.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL) << "outside a scene";
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // A scene cannot be begun twice.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 2), D3DERR_INVALIDCALL) << "indices 3..8 pass the 6 held";
    // Start index 3 and one triangle read indices 3..5, within the 6 held; base vertex index 2 is
    // recorded with the draw.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 3, 3, 1), D3D_OK);
    const float quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12), D3D_OK);
    device->EndScene();

    // Only the two draws that succeeded are recorded; the refused calls leave no entry.
    ASSERT_EQ(device->Draws().size(), 2u);
    const auto& indexed = device->Draws()[0];
    EXPECT_EQ(indexed.Streams[0], vb);
    EXPECT_EQ(indexed.StreamOffsets[0], 16u);
    EXPECT_EQ(indexed.StreamStrides[0], 32u);
    EXPECT_EQ(indexed.BaseVertexIndex, 2);
    EXPECT_EQ(indexed.FVF, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    const auto& up = device->Draws()[1];
    ASSERT_EQ(up.UserVertices.size(), sizeof quad);
    EXPECT_EQ(std::memcmp(up.UserVertices.data(), quad, sizeof quad), 0);
    // A draw from user memory leaves stream 0 unset.
    IDirect3DVertexBuffer9* stream0 = nullptr;
    // stride starts at 1, so reading 0 shows GetStreamSource really wrote it.
    UINT offset = 1, stride = 1;
    device->GetStreamSource(0, &stream0, &offset, &stride);
    EXPECT_EQ(stream0, nullptr);
    EXPECT_EQ(stride, 0u);
    EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), 1u);
    // Calls() is a text log of device calls; the lock entry shows the buffer's id, offset 32, size
    // 0 and D3DLOCK_NOOVERWRITE as its value 4096.
    EXPECT_NE(std::find(device->Calls().begin(), device->Calls().end(),
                        "Lock(#" + std::to_string(RecordingDevice::IdOf(vb)) + ", 32, 0, 4096)"),
              device->Calls().end());
    // Stream 0 needs no unbinding here, because the DrawPrimitiveUP above already cleared it.
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(RecordingDeviceTest, ClearsTargetsAndReadsThemBack)
{
    IDirect3DTexture9* target = MakeTexture(8, 4, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* rt = nullptr;
    target->GetSurfaceLevel(0, &rt);
    IDirect3DSurface9* saved = nullptr;
    // The back buffer is saved for restoring at the end; this reference is released in the final
    // loop.
    device->GetRenderTarget(0, &saved);
    // The viewport starts at x 2, y 1 and is 4x2, so after the target change below its width shows
    // whether it was reset.
    D3DVIEWPORT9 vp = {2, 1, 4, 2, 0.f, 1.f};
    device->SetViewport(&vp);
    ASSERT_EQ(device->SetRenderTarget(0, rt), D3D_OK);
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 8u) << "a new target resets the viewport to its size";
    // Render target 0 can never be unset.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);

    // No depth surface: clearing depth fails, as in Direct3D.
    IDirect3DSurface9* depth = nullptr;
    // The depth surface is kept for SetDepthStencilSurface to put back later.
    device->GetDepthStencilSurface(&depth);
    device->SetDepthStencilSurface(nullptr);
    IDirect3DSurface9* none = nullptr;
    // With no depth surface bound, the getter fails and writes null.
    EXPECT_EQ(device->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3DERR_INVALIDCALL);

    // half covers columns 0..3 of every row of the 8x4 target.
    const D3DRECT half = {0, 0, 4, 4};
    // The whole target is cleared first and then the left half again, so pixel 0 (row 0, column 0)
    // gets the second colour and pixel 3 * 8 + 7 (row 3, column 7) keeps the first.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &half, D3DCLEAR_TARGET, 0x80FF0000, 1.f, 0), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    // Copies the render target into the system-memory surface of the same size and format so it
    // can be locked and read.
    ASSERT_EQ(device->GetRenderTargetData(rt, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* pixels = static_cast<const uint32_t*>(locked.pBits);
    EXPECT_EQ(pixels[0], 0x80FF0000u);
    EXPECT_EQ(pixels[3 * 8 + 7], 0xFF0000FFu);
    copy->UnlockRect();

    // The back buffer reaches the front buffer on Present.
    device->SetRenderTarget(0, saved);
    device->SetDepthStencilSurface(depth);
    // The clear colour has alpha 0, but the front buffer reads back 0xFF123456: read into an
    // A8R8G8B8 surface, the back buffer's unused X byte comes out as opaque.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00123456, 0.5f, 3);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* front = nullptr;
    device->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr);
    // The 64x32 surface matches the back buffer; pixel 100 is row 1, column 36.
    ASSERT_EQ(device->GetFrontBufferData(0, front), D3D_OK);
    front->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[100], 0xFF123456u);
    front->UnlockRect();
    EXPECT_EQ(device->PresentCount(), 1u);

    // Drops every reference this test took, through GetSurfaceLevel, GetRenderTarget,
    // GetDepthStencilSurface and the two creations, so nothing is left alive.
    for (IDirect3DSurface9* s : {rt, saved, depth, copy, front})
        s->Release();
    target->Release();
}

TEST_F(RecordingDeviceTest, ShadersKeepFunctionsAndConstants)
{
    // A version token, one body token and the end token; GetFunction with a null buffer reports
    // the size in bytes, 3 DWORDs = 12.
    const DWORD function[] = {D3DVS_VERSION(2, 0), 0x12345678, D3DSIO_END_TOKEN};
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(device->CreateVertexShader(function, &vs), D3D_OK);
    UINT size = 0;
    vs->GetFunction(nullptr, &size);
    EXPECT_EQ(size, sizeof function);
    const DWORD pixelFunction[] = {D3DPS_VERSION(2, 0), D3DSIO_END_TOKEN};
    IDirect3DPixelShader9* ps = nullptr;
    // The version token marks a vertex shader, so the same function is refused as a pixel shader.
    EXPECT_EQ(device->CreatePixelShader(function, &ps), D3DERR_INVALIDCALL) << "a vertex function is no pixel shader";
    ASSERT_EQ(device->CreatePixelShader(pixelFunction, &ps), D3D_OK);

    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Writing 2 constants at 254 ends at 255 and is accepted; at 255 it would reach 256 and is
    // refused.
    ASSERT_EQ(device->SetVertexShaderConstantF(254, constants, 2), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, constants, 2), D3DERR_INVALIDCALL);
    float back[8] = {};
    device->GetVertexShaderConstantF(254, back, 2);
    EXPECT_EQ(back[7], 8.f);
    // 223 and 224 are not both within the pixel shader constant range.
    EXPECT_EQ(device->SetPixelShaderConstantF(223, constants, 2), D3DERR_INVALIDCALL);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    // Binding holds a reference, so the caller's Release returns 1; unbinding next drops the last
    // one.
    EXPECT_EQ(vs->Release(), 1u);
    EXPECT_EQ(ps->Release(), 1u);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

TEST_F(RecordingDeviceTest, DeclarationsQueriesAndCaps)
{
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
                                          {2, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    UINT count = 0;
    // The element count includes the D3DDECL_END terminator: 3 elements + 1 = 4.
    decl->GetDeclaration(nullptr, &count);
    EXPECT_EQ(count, 4u);
    decl->Release();

    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    DWORD samples = 0;
    // Before the query has been issued, GetData returns S_FALSE.
    EXPECT_EQ(query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), S_FALSE);
    // The test sets the sample count that the query reports after its end is issued.
    device->SetOcclusionResult(42);
    query->Issue(D3DISSUE_BEGIN);
    query->Issue(D3DISSUE_END);
    ASSERT_EQ(query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), D3D_OK);
    EXPECT_EQ(samples, 42u);
    query->Release();

    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_GE(caps.MaxTextureWidth, 8192u);
    // No POW2 restriction, which matches the 5x3 texture made earlier.
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);

    IDirect3D9* owner = nullptr;
    // GetDirect3D adds a reference to the Direct3D object; without the Release below, TearDown's
    // check on it would fail.
    device->GetDirect3D(&owner);
    D3DDISPLAYMODE mode{};
    owner->GetAdapterDisplayMode(0, &mode);
    // DXT5 is offered as a texture format, A8R3G3B2 is not, and R16F is offered as a render target
    // texture.
    EXPECT_EQ(owner->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(owner->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R3G3B2),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(owner->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                       D3DFMT_R16F),
              D3D_OK);
    EXPECT_GT(owner->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    owner->Release();

    D3DGAMMARAMP ramp{};
    device->GetGammaRamp(0, &ramp);
    // The starting ramp ends at 0xFFFF in its last entry.
    EXPECT_EQ(ramp.red[255], 0xFFFF);
    ramp.green[10] = 7;
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    D3DGAMMARAMP back{};
    device->GetGammaRamp(0, &back);
    EXPECT_EQ(back.green[10], 7);
}

TEST(Backend, Direct3DCreate9UsesTheChosenBackend)
{
    using platform::d3d9::Backend;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // With the recording back end as default, Direct3DCreate9 yields a RecordingDirect3D.
    EXPECT_NE(dynamic_cast<RecordingDirect3D*>(d3d), nullptr);
    d3d->Release();
    // Before any factory is registered for OpenGL, creating one gives null.
    EXPECT_EQ(platform::d3d9::CreateDirect3D(Backend::OpenGL), nullptr) << "no OpenGL back end linked here";
    int made = 0;
    platform::d3d9::RegisterBackend(Backend::OpenGL, [&]() -> IDirect3D9* {
        ++made;
        return new RecordingDirect3D();
    });
    platform::d3d9::SetDefaultBackend(Backend::OpenGL);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The default and the registration are restored before the ASSERTs below, so a failure here
    // cannot leave the OpenGL factory in place for later tests.
    platform::d3d9::SetDefaultBackend(Backend::Recording);
    platform::d3d9::RegisterBackend(Backend::OpenGL, nullptr);
    ASSERT_NE(d3d, nullptr);
    // The factory ran exactly once, for the one Direct3DCreate9 call.
    EXPECT_EQ(made, 1);
    d3d->Release();
}

TEST(PixelFormat, ConvertsToAndFromArgb)
{
    using namespace platform::d3d9;
    struct Case {
        D3DFORMAT Format;
        uint32_t In;
        uint32_t Out;
    };
    // Each value is encoded and decoded again, so Out shows what the format keeps. R5G6B5 stores
    // green 0x80 as the 6-bit 0x20, which expands by bit replication to 0x82. A1R5G5B5 turns alpha
    // 0x7F into 0. A8 keeps only alpha, and R16F keeps red and reads green, blue and alpha as
    // 0xFF.
    const Case cases[] = {
        {D3DFMT_R5G6B5, 0xFFFF8000, 0xFFFF8200},   {D3DFMT_X1R5G5B5, 0x00FFFFFF, 0xFFFFFFFF},
        {D3DFMT_A1R5G5B5, 0x7F00FF00, 0x0000FF00}, {D3DFMT_A4R4G4B4, 0x88112233, 0x88112233},
        {D3DFMT_X4R4G4B4, 0x00FFFFFF, 0xFFFFFFFF}, {D3DFMT_A8R3G3B2, 0x40FF00FF, 0x40FF00FF},
        {D3DFMT_R8G8B8, 0x00102030, 0xFF102030},   {D3DFMT_A8, 0x7F102030, 0x7F000000},
        {D3DFMT_L8, 0xFF808080, 0xFF808080},       {D3DFMT_A8B8G8R8, 0x11223344, 0x11223344},
        {D3DFMT_R16F, 0xFF800000, 0xFF80FFFF},
    };
    for (const Case& c : cases) {
        uint8_t bytes[16] = {};
        EncodePixels(c.Format, &c.In, bytes, 1);
        uint32_t out = 0;
        DecodePixels(c.Format, bytes, &out, 1);
        EXPECT_EQ(out, c.Out) << GetFormatName(c.Format);
    }
    uint16_t packed = 0;
    const uint32_t red = 0xFFFF0000;
    EncodePixels(D3DFMT_R5G6B5, &red, &packed, 1);
    // Pure red fills the top 5 bits: 0xF800.
    EXPECT_EQ(packed, 0xF800);
    EXPECT_STREQ(GetFormatName(D3DFMT_X4R4G4B4), "D3DFMT_X4R4G4B4");
    // An unknown format has no name and gives null.
    EXPECT_EQ(GetFormatName(static_cast<D3DFORMAT>(12345)), nullptr);
    EXPECT_EQ(HalfToFloat(FloatToHalf(0.5f)), 0.5f);
    // 0x3C00 is the half-precision bit pattern of 1.0.
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
}

TEST(Direct3DValues, KeepThePublicNumbers)
{
    // Spot checks of values that caches, effect files and pack files store as numbers.
    EXPECT_EQ(D3DFMT_X4R4G4B4, 30u);
    EXPECT_EQ(D3DFMT_A8R3G3B2, 29u);
    EXPECT_EQ(D3DFMT_DXT1, 0x31545844u);
    EXPECT_EQ(D3DFMT_D24S8, 75u);
    EXPECT_EQ(D3DFMT_R16F, 111u);
    EXPECT_EQ(D3DRS_DEPTHBIAS, 195);
    EXPECT_EQ(D3DRS_POINTSIZE_MIN, 155);
    EXPECT_EQ(D3DRS_BLENDOPALPHA, 209);
    EXPECT_EQ(D3DTSS_RESULTARG, 28);
    EXPECT_EQ(D3DTS_WORLD1, 257);
    EXPECT_EQ(D3DDECLUSAGE_COLOR, 10);
    // These HRESULTs have the high bit set, so the expected values are cast from unsigned.
    EXPECT_EQ(D3DERR_DEVICELOST, static_cast<HRESULT>(0x88760868u));
    EXPECT_EQ(D3DERR_INVALIDCALL, static_cast<HRESULT>(0x8876086Cu));
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, static_cast<HRESULT>(0x8876017Cu));
    // A vertex shader version token has 0xFFFE in its high word, then the major and minor version
    // bytes.
    EXPECT_EQ(D3DVS_VERSION(3, 0), 0xFFFE0300u);
    EXPECT_EQ(D3DFVF_TEXCOORDSIZE4(1), 0x80000u);
}

}  // namespace
