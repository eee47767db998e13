// What the shell draws, read back from llvmpipe (headless): the loading screen at 50 % and a frame
// with the FPS line.
#include "D3DApplication/StandInScene.h"
#include "Foundation/Log.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "ShellTestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class GLApp : public CStandInScene {
public:
    // Reads its pack from the test's scratch folder and uses 4 loading steps in place of its
    // default.
    explicit GLApp(std::string packDir) : CStandInScene(""), m_PackDir(std::move(packDir)) { m_nLoadingSteps = 4; }
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }

private:
    std::string m_PackDir;
};

struct Frame {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Pixels are stored row by row, width to a row. The mask drops the top byte and leaves
    // 0xRRGGBB.
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
    // Whether some pixel of the box matches.
    template <class Test>
    bool Any(int left, int top, int right, int bottom, Test test) const
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (test(At(x, y)))
                    return true;
        return false;
    }
};

// Channel extractors for the 0xRRGGBB values At returns.
int R(uint32_t c) { return (c >> 16) & 0xFF; }
int G(uint32_t c) { return (c >> 8) & 0xFF; }
int B(uint32_t c) { return c & 0xFF; }

class ShellPixels : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    const testing_support::ScratchDir& dirs = isolated.dirs;
    testing_support::ScopedEnv driver{"SDL_VIDEODRIVER", "offscreen"};
    testing_support::ScopedEnv display{"DISPLAY", std::nullopt};
    // A well-known Mesa variable; it turns off Mesa's on-disk shader cache for these runs.
    testing_support::ScopedEnv cache{"MESA_SHADER_CACHE_DISABLE", "true"};

    void SetUp() override
    {
        // Each test draws through OpenGL. TearDown puts the recording backend back as the default
        // for later tests in the binary.
        platform::d3d9::RegisterOpenGLBackend();
        platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    }
    void TearDown() override { platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording); }

    static Frame Read(IDirect3DDevice9* device)
    {
        Frame f;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(platform::d3d9::ReadPresentedFrame(device, &f.width, &f.height, &f.pixels));
        return f;
    }
};

TEST_F(ShellPixels, LoadingScreenAtHalfAndAFrameWithTheFpsLine)
{
    GLApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const RECT& w = app.m_rcWindowBounds;
    // sxw turns the x positions below into pixels. For a window 1024 pixels wide, sxw is 1.28, and
    // 365 becomes 467.
    const float sxw = (w.right - w.left) * 0.00125f, hw = static_cast<float>(w.bottom - w.top);

    // The loading screen at 50 %: a fresh count, drawn once the 50 ms throttle has passed.
    app.m_nLoadingDone = 0;
    app.m_nLoadingTotal = 100;
    app.m_nLastLoadingPercent = 255;  // nothing drawn yet: Create's own loading ended at 100 %
    // 60 ms is longer than the 50 ms throttle, so the next call draws instead of being skipped.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    app.DrawLoadingScreen(50);
    const Frame loading = Read(app.m_pd3dDevice);
    ASSERT_EQ(loading.width, app.m_d3dsdBackBuffer.Width);
    // Samples one row below the scaled position.
    const int barY = static_cast<int>(0.8316667f * hw) + 1;
    EXPECT_EQ(loading.At(static_cast<int>(365 * sxw), barY), 0xF21906u) << "the filled half";
    EXPECT_EQ(loading.At(static_cast<int>(435 * sxw), barY), 0x0B2A49u) << "the empty half";
    EXPECT_EQ(loading.At(static_cast<int>(475 * sxw), barY), 0x000000u) << "beyond the bar";
    const int textY = static_cast<int>(0.78333336f * hw);
    // Searches a band 15 rows above and below the text line for any pixel where red clearly
    // dominates green and blue.
    EXPECT_TRUE(loading.Any(static_cast<int>(340 * sxw), textY - 15, static_cast<int>(460 * sxw), textY + 15,
                            [](uint32_t c) { return R(c) > 60 && G(c) < R(c) / 2 && B(c) < R(c) / 2; }))
        << "the loading text in its dark red";

    // A frame of the empty scene with the FPS line in the highlight colour at the top left.
    app.m_bShowFPS = 1;
    app.m_fFPS = 25.0f;
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    app.PresentFrame();
    const Frame frame = Read(app.m_pd3dDevice);
    // The FPS line is searched in a 120×40 box at the top left, scaled to the back buffer.
    const int sx = static_cast<int>(app.m_fBackBufferScaleX * 120), sy = static_cast<int>(app.m_fBackBufferScaleY * 40);
    EXPECT_TRUE(frame.Any(0, 0, sx, sy, [](uint32_t c) { return R(c) > 150 && G(c) > 60 && G(c) < 150 && B(c) < 120; }))
        << "the FPS text";
    // The centre of an empty scene shows only the clear colour, black here.
    EXPECT_EQ(frame.At(frame.width / 2, frame.height / 2), 0u) << "the clear colour";
    app.Cleanup3DEnvironment();
}

TEST_F(ShellPixels, MultiMonitorModeCopiesTheFrameLetterboxedIntoASecondSwapChain)
{
    GLApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // A square second head: the 4:3 picture fills its width and leaves bars above and below.
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 320;
    params.BackBufferHeight = 320;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(app.m_pd3dDevice->CreateAdditionalSwapChain(&params, &chain), D3D_OK);
    app.m_AdditionalSwapChains.push_back(chain);
    app.m_bMultiMonitorMode = TRUE;
    // A distinctive clear colour. The alpha byte FF is masked away when reading, hence the
    // comparisons with 0x3050A0.
    app.m_dwClearColor = 0xFF3050A0;
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    app.PresentFrame();

    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(app.m_pd3dDevice->CreateOffscreenPlainSurface(320, 320, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    // Copies the back buffer into the system-memory surface, which, unlike the back buffer, can be
    // locked for reading.
    ASSERT_EQ(app.m_pd3dDevice->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) {
        // A row starts at y × Pitch, and Pitch may exceed 320 × 4. Each X8R8G8B8 pixel takes 4
        // bytes.
        return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4) &
               0xFFFFFF;
    };
    // The rectangle the main picture should fill inside the 320×320 head.
    const RECT dest = LetterboxRect(app.m_d3dsdBackBuffer.Width, app.m_d3dsdBackBuffer.Height, 320, 320);
    // With a gap above the picture, the sample at dest.top / 2 lies in the bar and not in the
    // picture.
    ASSERT_GT(dest.top, 2) << "the main picture is wider than the head";
    EXPECT_EQ(at(160, (dest.top + dest.bottom) / 2), 0x3050A0u) << "the picture";
    EXPECT_EQ(at(dest.left + 1, dest.top + 1), 0x3050A0u) << "the picture's corner";
    EXPECT_EQ(at(160, dest.top / 2), 0u) << "the bar above";
    EXPECT_EQ(at(160, (dest.bottom + 320) / 2), 0u) << "the bar below";
    // Unlocked before release, and each surface obtained above is released before the device is
    // cleaned up.
    copy->UnlockRect();
    copy->Release();
    back->Release();
    app.Cleanup3DEnvironment();
}

TEST_F(ShellPixels, ASecondApplicationAfterTheFirstDrawsItsTextToo)
{
    // The text's pooled buffers and everything else kept for the whole process must not outlive
    // the first device: the second one draws the FPS line as the first did.
    for (int run = 0; run < 2; ++run) {
        // Each pass builds and destroys a whole application, so the second device starts after the
        // first is gone.
        GLApp app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK) << "run " << run;
        app.m_bShowFPS = 1;
        app.m_fFPS = 25.0f;
        ASSERT_EQ(app.Render3DEnvironment(), S_OK) << "run " << run;
        app.PresentFrame();
        const Frame frame = Read(app.m_pd3dDevice);
        const int sx = static_cast<int>(app.m_fBackBufferScaleX * 120), sy = static_cast<int>(app.m_fBackBufferScaleY * 40);
        EXPECT_TRUE(frame.Any(0, 0, sx, sy, [](uint32_t c) { return R(c) > 150 && G(c) > 60 && B(c) < 120; }))
            << "the FPS text of run " << run;
        app.Cleanup3DEnvironment();
    }
    // Checked once after both runs, so a bind failure logged by either device fails the test.
    EXPECT_EQ(g_Log.GetText().find("FAILED to bind"), std::string::npos) << "an object of the first device was kept";
}

}  // namespace
