// Start-up choices of the application on the recording device: the pointer over the full screen,
// the device's non-maskable multisampling and the wallpaper's wait at a start with the session.
// The device cursor's picture on the OpenGL back end is checked here too, through the cursor
// queries the window system would answer.
#include "D3DApplication/DesktopRenderer.h"
#include "D3DApplication/DeviceCursor.h"
#include "D3DApplication/StandInScene.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/desktop/InputQueries.h"
#include "platform/system/Registry.h"
#include "ShellTestDirs.h"
#include "support/EndingApp.h"
#include "support/HeadlessGLDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::desktop::CursorImage;
using platform::system::RegistryRoot;

// The window system's pointer as the application sets it.
class RecordedPointer : public platform::desktop::InputQueries {
public:
    // Registers itself as the application's source of input queries, so every pointer call the
    // application makes for the rest of this object's life lands in this recorder.
    RecordedPointer() { platform::desktop::SetInputQueries(this); }
    // Unregisters on destruction, so no later code reaches a recorder that no longer exists.
    ~RecordedPointer() override { platform::desktop::SetInputQueries(nullptr); }
    int16_t GetKeyState(int) override { return 0; }
    bool GetCursorPos(platform::desktop::CursorPoint*) override { return false; }
    bool SetCursorPos(int, int) override { return false; }
    // Answers with the display count the window system would give: 0 when showing and -1 when
    // hiding.
    int ShowCursor(bool show) override { return show ? 0 : -1; }
    // A null picture counts as hiding the pointer. A non-null picture is copied, so a later hide
    // keeps the last picture for inspection. Every call is counted, whichever it is, so a test can
    // tell "set once" from "never touched".
    void SetCursor(const CursorImage* image) override
    {
        hidden = image == nullptr;
        ++setCalls;
        if (image)
            picture = *image;
    }
    // Returns the picture `SetUp` stores as the window's own pointer. The full-screen case that
    // keeps the pointer is expected to hand this picture to the device cursor.
    CursorImage ClassCursor() override { return classCursor; }

    bool hidden = false;
    int setCalls = 0;
    CursorImage picture;
    CursorImage classCursor;
};

// A 3 x 2 picture: a transparent pixel with colour left in it, opaque ones, one half transparent.
CursorImage SmallArrow()
{
    CursorImage image;
    image.width = 3;
    image.height = 2;
    image.hotX = 1;
    image.hotY = 0;
    // Six values, row by row, for the 3 x 2 picture. The first has alpha 0 but colour bits, and
    // the last is fully zero. The OpenGL test below expects the first to come back as 0 while the
    // opaque and half-transparent pixels pass unchanged.
    image.argb = {0x00FF00FFu, 0xFF000000u, 0xFFFFFFFFu, 0x80404040u, 0xFF000000u, 0x00000000u};
    return image;
}

// A host that is always ready, reports no wallpaper, composition or display change and does
// nothing when asked. This lets "/w" start with no real desktop.
struct ReadyDesktop final : IWallpaperHost {
    bool IsReady() const override { return true; }
    bool IsCompositionEnabled() override { return true; }
    bool UsesDesktopWindow() override { return true; }
    bool DisplayModeChanged() override { return false; }
    void Start() override {}
    void Stop() override {}
    bool TakeWallpaperChange() override { return false; }
    bool TakeCompositionChange() override { return false; }
    void Shutdown() override {}
};

class StartUpApp : public testing_support::EndIsAFailure<CStandInScene> {
public:
    // Each start-up test needs a device without a window system: the recording device, a desktop
    // renderer that draws nowhere and a sleeper that only records.
    StartUpApp(const std::string& commandLine, std::string packDir) : EndIsAFailure(commandLine), m_PackDir(std::move(packDir))
    {
        SetUseRecordingDevice(true);
        SetDesktopRendererFactory([](UINT, UINT) { return std::make_unique<CNullDesktopRenderer>(); });
        // Each sleep is recorded with whether the device already existed. The session-start test
        // uses this to show its wait comes before the device is made.
        SetSleeper([this](unsigned ms) { waits.push_back({ms, m_pd3dDevice != nullptr}); });
        m_nLoadingSteps = 1;
    }
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }
    std::unique_ptr<IWallpaperHost> CreateWallpaperHost() override { return std::make_unique<ReadyDesktop>(); }
    std::unique_ptr<platform::desktop::ITrayIcon> CreateTrayIcon() override { return nullptr; }
    // Calls the base first and only then forces the windowed flag. Whatever the base decides about
    // the window, the forced value is what the device is then created with.
    HRESULT ApplyGraphicsQuality() override
    {
        const HRESULT hr = CStandInScene::ApplyGraphicsQuality();
        if (windowed)
            m_bWindowed = TRUE;
        return hr;
    }
    HRESULT OnBeforeCreateDevice() override
    {
        // The cast holds because the constructor chose the recording device. The quality levels
        // are set here, before the base creates the device, so the multisampling choice sees them.
        static_cast<platform::d3d9::RecordingDirect3D*>(m_pD3D)->MultiSampleQualityLevels = qualityLevels;
        return CStandInScene::OnBeforeCreateDevice();
    }
    size_t DeviceCalls(const std::string& name)
    {
        // Counts the named calls the recording device received. This is only meaningful after
        // `Create` has made the device.
        return static_cast<platform::d3d9::RecordingDevice*>(m_pd3dDevice)->CountCalls(name);
    }

    struct Wait {
        unsigned ms;
        bool deviceMade;
    };
    std::vector<Wait> waits;
    bool windowed = false;
    // One level is the default: every case offers multisampling unless a test sets otherwise.
    DWORD qualityLevels = 1;

private:
    std::string m_PackDir;
};

class StartUpChoices : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    // Declared after `isolated`, so the configuration folder points inside the isolated
    // directories before anything reads settings.
    testing_support::ScopedEnv config{"XDG_CONFIG_HOME", isolated.dirs / "config"};
    // Removes DISPLAY for the test, so no real window system is reached.
    testing_support::ScopedEnv display{"DISPLAY", std::nullopt};
    RecordedPointer pointer;

    void SetUp() override
    {
        // Empties the message queue, so messages posted by an earlier test cannot reach this one.
        platform::desktop::ClearPostedMessages();
        pointer.classCursor = SmallArrow();
    }
};

TEST_F(StartUpChoices, TheFullScreenSaverHidesThePointerUnlessWallpaperWindowedOrKept)
{
    const struct Case {
        const char* name;
        const char* commandLine;
        bool windowed;
        bool keepCursor;
        bool hidden;
    } cases[] = {
        {"full screen", "/s", false, false, true},
        {"wallpaper", "/w", false, false, false},
        {"windowed", "/s", true, false, false},
        {"full screen keeping the pointer", "/s", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by all cases, so its state is reset before each new application
        // starts.
        pointer.hidden = false;
        pointer.setCalls = 0;
        StartUpApp app(c.commandLine, isolated.dirs.Path());
        app.windowed = c.windowed;
        app.m_bShowCursorWhenFullscreen = c.keepCursor;
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_EQ(pointer.hidden, c.hidden) << "after the start";
        // Hiding is exactly one `SetCursor` call with no picture. The cases that keep the pointer
        // must not touch it at all.
        EXPECT_EQ(pointer.setCalls, c.hidden ? 1 : 0);
        // The device cursor is the window's picture, shown, only where the full screen keeps it.
        EXPECT_EQ(app.DeviceCalls("SetCursorProperties"), c.keepCursor ? 1u : 0u);
        // Only the full-screen case that keeps the pointer sets the device cursor's picture and
        // shows it, one call each. Every other case makes neither call.
        EXPECT_EQ(app.DeviceCalls("ShowCursor"), c.keepCursor ? 1u : 0u);

        // The pointer coming over the window again: hidden again where it was, left alone elsewhere.
        pointer.hidden = false;
        // Clears the recorder again, so what follows counts only what `WM_SETCURSOR` does.
        pointer.setCalls = 0;
        const LRESULT handled = app.MsgProc(app.m_hWnd, WM_SETCURSOR, 0, 0);
        // The message is reported handled (TRUE) only where the pointer is hidden. Elsewhere 0
        // leaves it to the default handling.
        EXPECT_EQ(handled, c.hidden ? TRUE : 0);
        EXPECT_EQ(pointer.hidden, c.hidden) << "after WM_SETCURSOR";
        // Each case builds its own application, so the device is released before the next case
        // makes another.
        app.Cleanup3DEnvironment();
    }
}

TEST_F(StartUpChoices, NonMaskableMultisamplingTakesTheDevicesBestQualityUpToTheLevel)
{
    const struct Case {
        DWORD qualityLevels;
        int level;
        D3DMULTISAMPLE_TYPE type;
        DWORD quality;
    } cases[] = {
        {4, 2, D3DMULTISAMPLE_NONMASKABLE, 2},
        {4, 9, D3DMULTISAMPLE_NONMASKABLE, 3},  // the device's highest quality
        {1, 3, D3DMULTISAMPLE_NONMASKABLE, 0},
        {0, 2, D3DMULTISAMPLE_NONE, 0},  // none offered: no multisampling rather than a refused device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qualityLevels << " quality levels, level " << c.level);
        // Written before each application is made, so `Create` reads this case's values from the
        // settings.
        WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "EnableAntialiasing", "2: 1");
        WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "AntialiasingQualityLevel",
                            "2: " + std::to_string(c.level));
        StartUpApp app("/s", isolated.dirs.Path());
        app.qualityLevels = c.qualityLevels;
        // Taken before `Create`, so the log check below sees only this case's lines.
        const size_t from = g_Log.Position();
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_EQ(app.m_nAntialiasingKind, 1);
        EXPECT_EQ(app.m_d3dpp.MultiSampleType, c.type);
        EXPECT_EQ(app.m_d3dpp.MultiSampleQuality, c.quality);
        // The fallback line is logged exactly when multisampling ends up off, and never when a
        // quality was found.
        EXPECT_EQ(g_Log.TextSince(from).find("no non-maskable multisampling") != std::string::npos,
                  c.type == D3DMULTISAMPLE_NONE);
        app.Cleanup3DEnvironment();
    }
}

TEST_F(StartUpChoices, AWallpaperStartedWithTheSessionWaitsForTheDesktopFirst)
{
    const struct Case {
        const char* commandLine;
        bool waits;
    } cases[] = {
        {"/w /AUTORUN", true},
        {"/w", false},
        {"/s /AUTORUN", false},  // only a wallpaper starts with the session
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        StartUpApp app(c.commandLine, isolated.dirs.Path());
        const size_t from = g_Log.Position();
        ASSERT_EQ(app.Create(nullptr), S_OK);
        // Other sleeps may be recorded too, so only the 5000 ms one counts as the session-start
        // wait.
        const auto wait = std::find_if(app.waits.begin(), app.waits.end(),
                                       [](const StartUpApp::Wait& w) { return w.ms == 5000; });
        EXPECT_EQ(wait != app.waits.end(), c.waits);
        if (wait != app.waits.end())
            EXPECT_FALSE(wait->deviceMade) << "the wait comes before the window and the device";
        // The "Autorun" line is logged exactly in the case that waits.
        EXPECT_EQ(g_Log.TextSince(from).find("Autorun\n") != std::string::npos, c.waits);
        app.Cleanup3DEnvironment();
    }
}

// On the OpenGL back end the device cursor becomes the window system's pointer while it is shown.
TEST(DeviceCursorOnGL, ThePictureBecomesThePointerWhileTheDeviceCursorIsShown)
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = testing_support::OpenHeadlessGLDevice(testing_support::HeadlessGLParameters(16, false),
                                                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &d3d);
    // Without an OpenGL device the test is skipped. The Direct3D object is released if opening
    // made it even though the device failed.
    if (!device) {
        if (d3d)
            d3d->Release();
        GTEST_SKIP() << "no OpenGL device";
    }
    // Registered only after the device exists, so the checks below count only what the cursor
    // calls do.
    RecordedPointer pointer;
    // An empty picture is refused with `E_FAIL` and no cursor is made.
    EXPECT_EQ(SetDeviceCursor(device, CursorImage{}), E_FAIL) << "no picture, no cursor";
    ASSERT_EQ(SetDeviceCursor(device, SmallArrow()), D3D_OK);
    // Setting the picture alone does not reach the window system. Only showing the cursor does.
    EXPECT_EQ(pointer.setCalls, 0) << "not shown yet";
    device->ShowCursor(TRUE);
    ASSERT_FALSE(pointer.hidden);
    EXPECT_EQ(pointer.picture.width, 3);
    EXPECT_EQ(pointer.picture.height, 2);
    EXPECT_EQ(pointer.picture.hotX, 1);
    EXPECT_EQ(pointer.picture.hotY, 0);
    // Identical to `SmallArrow` except the fully transparent pixels, whose colour bits are cleared
    // to 0.
    const std::vector<std::uint32_t> expected = {0, 0xFF000000u, 0xFFFFFFFFu, 0x80404040u, 0xFF000000u, 0};
    EXPECT_EQ(pointer.picture.argb, expected) << "transparent pixels carry no colour";
    device->ShowCursor(FALSE);
    // Hiding the device cursor is a `SetCursor` call with no picture, so no pointer is shown at
    // all.
    EXPECT_TRUE(pointer.hidden) << "a full-screen device without its cursor shows no pointer";
    device->Release();
    d3d->Release();
}

}  // namespace
