// Frames of a steady loop on a processor renderer in an X window reach the window from the
// device's presenting thread: each frame shows whole and in order, while the next one is drawn into
// the back buffer; a gamma ramp, a reset to another size and a device without the thread show the
// same pictures.
#include "platform/d3d9/GLBackend.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::d3d9::FramesShownFromPresentingThread;
using platform::d3d9::ReadPresentedFrame;
using platform::d3d9::ReadWindowPixels;

struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

class PresentingThread : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Server = new testing_support::XvfbServer("320x240x24");
        if (s_Server->Display().empty())
            return;
        setenv("DISPLAY", s_Server->Display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "true", 1);
        s_D3D = platform::d3d9::CreateOpenGLDirect3D();
    }
    static void TearDownTestSuite()
    {
        if (s_D3D)
            s_D3D->Release();
        s_D3D = nullptr;
        delete s_Server;
        s_Server = nullptr;
    }
    void SetUp() override
    {
        if (s_Server->Display().empty()) {
            GTEST_SKIP() << "no Xvfb (install the package xvfb)";
        }
        ASSERT_NE(s_D3D, nullptr) << "no OpenGL on the private X server";
    }
    void TearDown() override
    {
        if (m_Device) {
            EXPECT_EQ(m_Device->Release(), 0u);
        }
        m_Device = nullptr;
        unsetenv("VELLMOOR_PRESENT_THREAD");
    }

    void Open(UINT width, UINT height)
    {
        D3DPRESENT_PARAMETERS pp = Parameters(width, height);
        ASSERT_EQ(s_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &m_Device),
                  D3D_OK);
    }
    static D3DPRESENT_PARAMETERS Parameters(UINT width, UINT height)
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }

    // A frame: the background and a rectangle at the top left corner.
    void Draw(D3DCOLOR background, D3DCOLOR rect)
    {
        ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.f, 0);
        const TLVertex quad[4] = {
            {0, 0, 0.5f, 1, rect}, {16, 0, 0.5f, 1, rect}, {0, 8, 0.5f, 1, rect}, {16, 8, 0.5f, 1, rect}};
        m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Device->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex));
        ASSERT_EQ(m_Device->EndScene(), D3D_OK);
    }
    void Present() { ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK); }

    // What the window shows at the rectangle and at the background, as 0xFFRRGGBB.
    void ExpectShown(D3DCOLOR background, D3DCOLOR rect)
    {
        UINT w = 0, h = 0;
        std::vector<uint32_t> shown;
        ASSERT_TRUE(ReadWindowPixels(m_Device, &w, &h, &shown));
        ASSERT_GE(w, 32u);
        ASSERT_GE(h, 16u);
        EXPECT_EQ(shown[2 * w + 2] | 0xFF000000u, rect);
        EXPECT_EQ(shown[12 * w + 24] | 0xFF000000u, background);
        EXPECT_EQ(shown[(h - 1) * w + (w - 1)] | 0xFF000000u, background) << "the frame fills the window";
    }

    // A steady loop: each frame is presented, the next drawn over the back buffer, then the window
    // and the read-back must show the presented one.
    void RunLoop(int frames)
    {
        const D3DCOLOR rects[] = {0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00};
        const D3DCOLOR backgrounds[] = {0xFF336699, 0xFF996633, 0xFF202020, 0xFFC0C0C0};
        Draw(backgrounds[0], rects[0]);
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            Present();
            const int now = i % 4, next = (i + 1) % 4;
            UINT w = 0, h = 0;
            std::vector<uint32_t> frame;
            ASSERT_TRUE(ReadPresentedFrame(m_Device, &w, &h, &frame));
            EXPECT_EQ(frame[2 * w + 2], rects[now]);
            Draw(backgrounds[next], rects[next]);
            ExpectShown(backgrounds[now], rects[now]);
        }
    }

    bool WindowTakesTheNewSize()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            Draw(0xFF102030, 0xFF405060);
            Present();
            UINT w = 0, h = 0;
            std::vector<uint32_t> shown;
            if (ReadWindowPixels(m_Device, &w, &h, &shown) && w >= 32 && h >= 16 &&
                (shown[2 * w + 2] | 0xFF000000u) == 0xFF405060u &&
                (shown[(h - 1) * w + (w - 1)] | 0xFF000000u) == 0xFF102030u)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static testing_support::XvfbServer* s_Server;
    static IDirect3D9* s_D3D;
    IDirect3DDevice9* m_Device = nullptr;
};
testing_support::XvfbServer* PresentingThread::s_Server = nullptr;
IDirect3D9* PresentingThread::s_D3D = nullptr;

TEST_F(PresentingThread, FramesOfASteadyLoopReachTheWindowWholeAndInOrder)
{
    Open(64, 48);
    RunLoop(12);
    EXPECT_GE(FramesShownFromPresentingThread(m_Device), 1u) << "the frames did not go through the thread";
}

TEST_F(PresentingThread, WithoutTheThreadTheWindowShowsTheSameFrames)
{
    setenv("VELLMOOR_PRESENT_THREAD", "0", 1);
    Open(64, 48);
    RunLoop(6);
    EXPECT_EQ(FramesShownFromPresentingThread(m_Device), 0u);
}

TEST_F(PresentingThread, AGammaRampAndAResetKeepTheWindowRight)
{
    Open(64, 48);
    RunLoop(3);
    // A ramp that changes colours: frames go through the ramp on the device's thread.
    D3DGAMMARAMP ramp{};
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>((255 - i) * 257);
    m_Device->SetGammaRamp(0, 0, &ramp);
    Draw(0xFF000000, 0xFFFFFFFF);
    Present();
    Draw(0xFF000000, 0xFFFFFFFF);
    Present();
    ExpectShown(0xFFFFFFFF, 0xFF000000);
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>(i * 257);
    m_Device->SetGammaRamp(0, 0, &ramp);
    // Another size while the thread may still hold a frame of the old one.
    D3DPRESENT_PARAMETERS pp = Parameters(96, 64);
    ASSERT_EQ(m_Device->Reset(&pp), D3D_OK);
    // The window's new size reaches the X server on its own time: frames presented right after the
    // resize may still go to the drawable of the old size, as on a device without the thread.
    ASSERT_TRUE(WindowTakesTheNewSize()) << "timed out waiting for the window to show frames of its new size";
    const unsigned long before = FramesShownFromPresentingThread(m_Device);
    RunLoop(5);
    EXPECT_GT(FramesShownFromPresentingThread(m_Device), before);
}

}  // namespace
