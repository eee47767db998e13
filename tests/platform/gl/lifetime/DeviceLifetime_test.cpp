// Devices made one after another: the first device's objects that the application still holds are
// refused by the next (their GL names belonged to the first context), and the next draws normally;
// a full-screen device holds its adapter at its own mode only while it lives.
#include "Foundation/Log.h"
#include "support/HeadlessGLPixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A pre-transformed vertex with only a diffuse colour: x, y, z and rhw are window coordinates, so
// the quad needs no matrices. kTLFvf must describe exactly this layout, and DrawQuad uses
// sizeof(TLVertex), 20 bytes, as the stream stride.
struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};
constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// Side in pixels of the square headless target, and the extent of every quad drawn here.
constexpr UINT kSize = 32;

// A quad over the whole target in an index and a vertex buffer of the device.
struct QuadBuffers {
    // Each object stays null when its creation fails; the constructor fills only the buffers that
    // exist and the destructor releases only non-null ones.
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;

    // Fills a quad from (0,0) to (kSize,kSize) in the given colour. The 1x1 texture is never
    // drawn; it exists only so a second device can be handed a texture made by the first.
    explicit QuadBuffers(IDirect3DDevice9* device, D3DCOLOR color)
    {
        EXPECT_EQ(device->CreateVertexBuffer(4 * sizeof(TLVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTLFvf,
                                             D3DPOOL_DEFAULT, &vertices, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                            &indices, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        const float s = static_cast<float>(kSize);
        const TLVertex quad[4] = {{0, 0, 0.5f, 1, color}, {s, 0, 0.5f, 1, color}, {s, s, 0.5f, 1, color},
                                  {0, s, 0.5f, 1, color}};
        // Two triangles, 0-1-2 and 2-3-0, that share the diagonal from vertex 0 to vertex 2.
        const WORD order[6] = {0, 1, 2, 2, 3, 0};
        void* data = nullptr;
        // Offsets 0 and size 0 lock the whole buffer; DISCARD fits the dynamic usage of the vertex
        // buffer.
        if (vertices && SUCCEEDED(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD))) {
            std::memcpy(data, quad, sizeof quad);
            vertices->Unlock();
        }
        if (indices && SUCCEEDED(indices->Lock(0, 0, &data, 0))) {
            std::memcpy(data, order, sizeof order);
            indices->Unlock();
        }
    }
    ~QuadBuffers()
    {
        // In the first test these objects outlive the device that made them: left is destroyed at
        // the end of the test, after both devices are released.
        for (IUnknown* o : std::initializer_list<IUnknown*>{vertices, indices, texture})
            if (o)
                o->Release();
    }
};

// Only DrawIndexedPrimitive's result is returned, so a refused SetStreamSource or SetIndices shows
// up through the draw that follows: 4 vertices, 2 triangles from index 0.
HRESULT DrawQuad(IDirect3DDevice9* device, IDirect3DVertexBuffer9* vertices, IDirect3DIndexBuffer9* indices)
{
    device->SetFVF(kTLFvf);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetStreamSource(0, vertices, 0, sizeof(TLVertex));
    device->SetIndices(indices);
    return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}

TEST(GLDeviceLifetime, TheNextDeviceRefusesTheReleasedOnesObjectsAndDrawsItsOwn)
{
    IDirect3D9* firstD3D = nullptr;
    IDirect3DDevice9* first = testing_support::CreateHeadlessGLDevice(kSize, false, &firstD3D);
    ASSERT_NE(first, nullptr);
    QuadBuffers left(first, 0xFFFF0000);
    ASSERT_EQ(first->BeginScene(), D3D_OK);
    EXPECT_EQ(DrawQuad(first, left.vertices, left.indices), D3D_OK);
    first->EndScene();
    // Unbinds left's buffers before the release, so the first device holds none of them as it
    // goes.
    first->SetStreamSource(0, nullptr, 0, 0);
    first->SetIndices(nullptr);
    first->Release();
    firstD3D->Release();

    IDirect3D9* secondD3D = nullptr;
    IDirect3DDevice9* second = testing_support::CreateHeadlessGLDevice(kSize, false, &secondD3D);
    ASSERT_NE(second, nullptr);
    // Every object of the first device is refused with D3DERR_INVALIDCALL, and the log records the
    // refused vertex buffer.
    EXPECT_EQ(second->SetStreamSource(0, left.vertices, 0, sizeof(TLVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(second->SetIndices(left.indices), D3DERR_INVALIDCALL);
    EXPECT_EQ(second->SetTexture(0, left.texture), D3DERR_INVALIDCALL);
    EXPECT_NE(g_Log.GetText().find("FAILED to bind a vertex buffer that another or a released device made"),
              std::string::npos);
    ASSERT_EQ(second->BeginScene(), D3D_OK);
    EXPECT_EQ(DrawQuad(second, left.vertices, left.indices), D3DERR_INVALIDCALL) << "nothing of the first is drawn";

    QuadBuffers own(second, 0xFF00FF00);
    // Clearing to black first means a green pixel can only come from own's quad.
    second->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(DrawQuad(second, own.vertices, own.indices), D3D_OK);
    second->EndScene();
    const std::vector<uint32_t> pixels = testing_support::ReadTargetPixels(second);
    ASSERT_FALSE(pixels.empty());
    // With 32 x 32 = 1024 pixels, index 512 + 16 = 528 is row 16, column 16, the centre of the
    // target; the mask drops alpha.
    EXPECT_EQ(pixels[pixels.size() / 2 + kSize / 2] & 0xFFFFFF, 0x00FF00u) << "the second device's own quad";
    second->SetStreamSource(0, nullptr, 0, 0);
    second->SetIndices(nullptr);
    second->Release();
    secondD3D->Release();
}

TEST(GLDeviceLifetime, AFullScreenDeviceHoldsItsAdapterAtItsModeSoTheFrontBufferCopyIsTheWholeFrame)
{
    // Full screen at 1280 x 720 on a desktop of another size (the offscreen desktop is 1024 x 768):
    // the adapter shows the device's mode, and a copy of the front buffer as large as that mode is
    // the frame, without a cut-off side or a black band.
    constexpr UINT kWidth = 1280, kHeight = 720;
    D3DPRESENT_PARAMETERS pp = testing_support::HeadlessGLParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, false);
    pp.Windowed = FALSE;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = testing_support::OpenHeadlessGLDevice(pp, D3DCREATE_HARDWARE_VERTEXPROCESSING, &d3d);
    ASSERT_NE(device, nullptr);
    D3DDISPLAYMODE mode{};
    // Read while the device lives, this must be the device's mode and not the desktop's.
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, kWidth);
    EXPECT_EQ(mode.Height, kHeight);

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    // The copy is as large as the adapter's mode, so any part of the mode the frame did not cover
    // would show up as other pixels.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &copy,
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetFrontBufferData(0, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    size_t other = 0;
    for (UINT y = 0; y < mode.Height; ++y) {
        // Rows are stepped by Pitch bytes, which may exceed Width * 4.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < mode.Width; ++x)
            other += row[x] != 0xFF336699u;
    }
    copy->UnlockRect();
    copy->Release();
    EXPECT_EQ(other, 0u) << "pixels of the copy that are not the frame's";

    // Windowed again, and once the device is gone, the adapter shows its desktop.
    pp.Windowed = TRUE;
    // The windowed reset must give the desktop mode back while the device still lives.
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_FALSE(mode.Width == kWidth && mode.Height == kHeight) << "a windowed device switches no mode";
    pp.Windowed = FALSE;
    // Going full screen again before the release makes the last check test that Release itself
    // gives the mode back, not the windowed reset.
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    device->Release();
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_FALSE(mode.Width == kWidth && mode.Height == kHeight) << "the released device still holds the mode";
    d3d->Release();
}

}  // namespace
