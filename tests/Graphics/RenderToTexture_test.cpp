/*
 * Exercises CRenderToTexture against a recording device: texture and depth sizes, a depth-surface
 * cache shared by targets of one size, the swap of render target, depth surface and viewport
 * around BeginScene and EndScene, cleanup after a failed Create, recreation after a lost device,
 * and the in-frame copy kept on software rasterizers. Each test builds its own
 * RecordingDeviceHolder, some adjusting the fake Direct3D caps or depth formats through a callback
 * before the device exists, so those capabilities decide the result. Log checks take g_Log's
 * position first and read only the text written after it.
 */
#include "Graphics/RenderToTexture.h"

#include "Foundation/Log.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string LogSince(size_t start) { return g_Log.TextSince(start); }

D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    // Level 0 holds the full size and format that the tests compare.
    texture->GetLevelDesc(0, &desc);
    return desc;
}

TEST(RenderToTextureTest, SizesFollowTheBackBufferAndPowerOfTwoRounding)
{
    // Rounds to the nearer power of two: 600 is 88 from 512 and 424 from 1024, so 512; 768 is 256
    // from each and gives 1024, so a tie rounds up; 800 gives 1024.
    EXPECT_EQ(CRenderToTexture::NearestPowerOfTwo(600), 512u);
    EXPECT_EQ(CRenderToTexture::NearestPowerOfTwo(768), 1024u);
    EXPECT_EQ(CRenderToTexture::NearestPowerOfTwo(800), 1024u);
    EXPECT_EQ(CRenderToTexture::GetD3DFormatName(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    // A format with no entry in the name lookup gives UNKNOWN FORMAT.
    EXPECT_EQ(CRenderToTexture::GetD3DFormatName(D3DFMT_D24FS8), "UNKNOWN FORMAT");

    // With the POW2 cap, 800x600 becomes 1024x512 by the rounding above; with both power-of-two
    // caps cleared the requested size is kept.
    struct Case {
        bool pow2;
        uint32_t width, height;
        uint32_t expectWidth, expectHeight;
    } cases[] = {
        {true, 800, 600, 1024, 512},
        {false, 800, 600, 800, 600},
        {true, 0, 0, 64, 32},  // the back buffer's size
    };
    for (const Case& c : cases) {
        // The callback edits the caps before the device is created, so Create sees them.
        RecordingDeviceHolder holder(64, 32, [&](platform::d3d9::RecordingDirect3D& d3d) {
            if (c.pow2)
                d3d.Caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
            else
                d3d.Caps.TextureCaps &= ~(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
        });
        CRenderToTexture target;
        ASSERT_EQ(target.Create(holder.device, false, c.width, c.height), D3D_OK);
        const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
        EXPECT_EQ(desc.Width, c.expectWidth);
        EXPECT_EQ(desc.Height, c.expectHeight);
        // No format was passed, and the texture comes out X8R8G8B8.
        EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(target.GetWidth(), c.expectWidth);
    }
}

TEST(RenderToTextureTest, TargetsOfOneSizeShareADepthSurfaceAndFallBackTo16Bits)
{
    RecordingDeviceHolder holder;
    {
        CRenderToTexture a, b;
        ASSERT_EQ(a.Create(holder.device, true, 32, 32), D3D_OK);
        const size_t logStart = g_Log.Position();
        ASSERT_EQ(b.Create(holder.device, true, 32, 32), D3D_OK);
        // The second target of the same size finds the first one's depth surface in the cache and
        // logs it, so both return one surface.
        EXPECT_NE(LogSince(logStart).find("found in cache"), std::string::npos);
        EXPECT_EQ(a.GetDepthSurface(), b.GetDepthSurface());
        EXPECT_TRUE(a.HasStencil());

        // An external surface of another size is ignored for a cached one.
        IDirect3DSurface9* external = nullptr;
        ASSERT_EQ(holder.device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                           &external, nullptr),
                  D3D_OK);
        CRenderToTexture c;
        ASSERT_EQ(c.Create(holder.device, true, 32, 32, D3DFMT_UNKNOWN, external), D3D_OK);
        // The cached 32x32 surface wins over the 16x16 external one.
        EXPECT_EQ(c.GetDepthSurface(), a.GetDepthSurface());
        external->Release();
    }
    EXPECT_EQ(CRenderToTexture::GetDepthCacheSize(), 0u) << "the last target empties the cache";

    // Without D24S8 among the fake's depth formats, Create falls back to D16, which has no
    // stencil.
    holder.d3d->DepthFormats.erase(D3DFMT_D24S8);
    CRenderToTexture d;
    ASSERT_EQ(d.Create(holder.device, true, 16, 16), D3D_OK);
    D3DSURFACE_DESC depth{};
    d.GetDepthSurface()->GetDesc(&depth);
    EXPECT_EQ(depth.Format, D3DFMT_D16);
    EXPECT_FALSE(d.HasStencil());
    holder.device->ClearCalls();
    ASSERT_EQ(d.BeginScene(true), D3D_OK);
    ASSERT_EQ(d.EndScene(), D3D_OK);
    EXPECT_EQ(holder.device->CountCalls("Clear"), 1u);
    bool clearWithoutStencil = false;
    // Only one Clear is expected, so the flag reflects that call; its flags argument is 3, without
    // the stencil bit, because the depth surface has none.
    for (const std::string& call : holder.device->Calls())
        if (call.rfind("Clear(", 0) == 0)
            clearWithoutStencil = call.find(", 3, ") != std::string::npos;  // TARGET | ZBUFFER
    EXPECT_TRUE(clearWithoutStencil) << ::testing::PrintToString(holder.device->Calls());
}

TEST(RenderToTextureTest, SceneRedirectsTheDeviceAndPutsEverythingBack)
{
    RecordingDeviceHolder holder;
    CRenderToTexture target;
    ASSERT_EQ(target.Create(holder.device, true, 16, 8), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* depth = nullptr;
    // These getters add a reference, hence the Release calls below.
    holder.device->GetRenderTarget(0, &backBuffer);
    holder.device->GetDepthStencilSurface(&depth);

    ASSERT_EQ(target.BeginScene(false), D3D_OK);
    IDirect3DSurface9* current = nullptr;
    IDirect3DSurface9* level = nullptr;
    holder.device->GetRenderTarget(0, &current);
    target.GetTexture()->GetSurfaceLevel(0, &level);
    // During the scene the device draws into level 0 of the target's texture, and the viewport
    // matches the 16-wide target.
    EXPECT_EQ(current, level);
    current->Release();
    level->Release();
    D3DVIEWPORT9 viewport{};
    holder.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 16u);
    ASSERT_EQ(target.EndScene(), D3D_OK);

    holder.device->GetRenderTarget(0, &current);
    // EndScene restores the back buffer, depth surface and 64-wide viewport captured before
    // BeginScene.
    EXPECT_EQ(current, backBuffer);
    current->Release();
    holder.device->GetDepthStencilSurface(&current);
    EXPECT_EQ(current, depth);
    current->Release();
    holder.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 64u);
    backBuffer->Release();
    depth->Release();
}

TEST(RenderToTextureTest, AFailedCreateRefusesTheSceneAndLeaksNothing)
{
    RecordingDeviceHolder holder;
    CRenderToTexture target;
    const size_t logStart = g_Log.Position();
    holder.d3d->DepthFormats.clear();  // neither the device's depth format nor the 16-bit fallback
    EXPECT_TRUE(FAILED(target.Create(holder.device, true, 16, 16)));
    EXPECT_EQ(holder.device->LiveDefaultPoolCount(), 0u) << "the texture made before the failure is released";
    // Since Create failed, both scene calls refuse with E_FAIL.
    EXPECT_EQ(target.BeginScene(true), E_FAIL);
    EXPECT_EQ(target.EndScene(), E_FAIL);
    // The error log carries the source location of the failure.
    EXPECT_NE(LogSince(logStart).find("Error in src/Graphics/RenderToTexture.cpp, line "), std::string::npos);
    // The holder checks at the end that the device was released by everyone.
}

TEST(RenderToTextureTest, AfterALostDeviceTheTargetComesBackAtItsSizeAndAnExternalDepthIsReplaced)
{
    RecordingDeviceHolder holder;
    IDirect3DSurface9* external = nullptr;
    ASSERT_EQ(holder.device->CreateDepthStencilSurface(32, 16, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, &external,
                                                       nullptr),
              D3D_OK);
    CRenderToTexture target;
    // The target is given an external depth surface; its size and format are what come back after
    // the reset.
    ASSERT_EQ(target.Create(holder.device, true, 32, 16, D3DFMT_A8R8G8B8, external), D3D_OK);
    external->Release();  // the owner's copy goes with the device, as it would before a reset
    ASSERT_EQ(target.BeginScene(true), D3D_OK);
    ASSERT_EQ(target.EndScene(), D3D_OK);
    IDirect3DTexture9* before = target.GetTexture();

    // Losing and resetting the device through CGraphicsDevice drops the target's depth surface, as
    // the null check shows.
    holder.device->LoseDevice(0);
    D3DPRESENT_PARAMETERS pp = holder.params;
    ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&pp));
    EXPECT_EQ(target.GetDepthSurface(), nullptr);

    // The next BeginScene rebuilds the depth surface at 32 wide with D24X8 instead of reusing the
    // released external one, and the texture at 32x16.
    ASSERT_EQ(target.BeginScene(true), D3D_OK);
    ASSERT_EQ(target.EndScene(), D3D_OK);
    ASSERT_NE(target.GetDepthSurface(), nullptr) << "the external surface's size and format were kept";
    D3DSURFACE_DESC depth{};
    target.GetDepthSurface()->GetDesc(&depth);
    EXPECT_EQ(depth.Width, 32u);
    EXPECT_EQ(depth.Format, D3DFMT_D24X8);
    const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    (void)before;
}

// A picture read later in the frame that draws it: on a device that rasterizes in software its
// readers get a copy, filled by one StretchRect per target drawn since the last CopyDrawnForSampling;
// on one that rasterizes in hardware, and for other targets, the readers get the target itself.
TEST(RenderToTextureTest, APictureReadInTheFrameDrawnIsReadFromACopyOnASoftwareRasterizer)
{
    // Each round builds a fresh device with the hardware-rasterization cap set or cleared.
    for (const bool software : {true, false}) {
        SCOPED_TRACE(software ? "software rasterizer" : "hardware rasterizer");
        RecordingDeviceHolder holder(64, 32, [&](platform::d3d9::RecordingDirect3D& d3d) {
            if (software)
                d3d.Caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
            else
                d3d.Caps.DevCaps |= D3DDEVCAPS_HWRASTERIZATION;
        });
        // Counts StretchRect calls since the last ClearCalls; each one fills the copy of a drawn
        // target.
        const auto stretches = [&] {
            size_t n = 0;
            for (const std::string& call : holder.device->Calls())
                n += call.rfind("StretchRect(", 0) == 0;
            return n;
        };
        CRenderToTexture read, other;
        read.SetReadInFrameDrawn(true);
        ASSERT_EQ(read.Create(holder.device, false, 16, 16), D3D_OK);
        ASSERT_EQ(other.Create(holder.device, false, 16, 16), D3D_OK);
        // Only a target marked for reading in its frame, on a software rasterizer, keeps a copy.
        EXPECT_EQ(read.KeepsCopy(), software);
        EXPECT_FALSE(other.KeepsCopy());
        // Draws one scene and reports whether the surface drawn into is level 0 of the texture
        // readers get; on a copy-keeping target the two differ.
        const auto drawnIsRead = [&](CRenderToTexture& target) {
            IDirect3DSurface9 *drawn = nullptr, *readSurface = nullptr;
            EXPECT_EQ(target.BeginScene(true), D3D_OK);
            holder.device->GetRenderTarget(0, &drawn);
            EXPECT_EQ(target.EndScene(), D3D_OK);
            target.GetTexture()->GetSurfaceLevel(0, &readSurface);
            const bool same = drawn == readSurface;
            drawn->Release();
            readSurface->Release();
            return same;
        };
        holder.device->ClearCalls();
        EXPECT_EQ(drawnIsRead(read), !software);
        EXPECT_TRUE(drawnIsRead(other));
        EXPECT_EQ(drawnIsRead(read), !software);  // drawn again before the copies are made: copied once
        EXPECT_EQ(stretches(), 0u);
        // One StretchRect for the read target though it was drawn twice; the other target has no
        // copy to fill.
        CRenderToTexture::CopyDrawnForSampling();
        EXPECT_EQ(stretches(), software ? 1u : 0u);
        CRenderToTexture::CopyDrawnForSampling();
        EXPECT_EQ(stretches(), software ? 1u : 0u) << "nothing was drawn since the copies";
        // A target that goes before its copy is made leaves the list.
        {
            CRenderToTexture gone;
            gone.SetReadInFrameDrawn(true);
            ASSERT_EQ(gone.Create(holder.device, false, 8, 8), D3D_OK);
            // Drawn, then destroyed before the next CopyDrawnForSampling, so no StretchRect is
            // made for it.
            drawnIsRead(gone);
        }
        CRenderToTexture::CopyDrawnForSampling();
        EXPECT_EQ(stretches(), software ? 1u : 0u);
        // After a lost device the copy comes back with the target.
        read.OnLostDevice();
        EXPECT_FALSE(read.KeepsCopy());
        ASSERT_NE(read.GetTexture(), nullptr);
        EXPECT_EQ(read.KeepsCopy(), software);
    }
}

}  // namespace
