// The framework's wallpaper: frames into the root's background without a compositing manager, a
// desktop window below the desktop's own with one, and the read-back path's bookkeeping.
#include "D3DApplication/D3DApp.h"
#include "D3DApplication/DesktopRenderer.h"
#include "D3DApplication/FrameworkWallpaperHost.h"
#include "ShellTestDirs.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "platform/desktop/X11Wallpaper.h"

#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

// Last: Xlib defines macros (None, Bool) that clash with GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "support/X11Desktop.h"

namespace {

// Every pixel check compares against 0x112233, the low 24 bits of this colour, because the alpha
// byte does not appear in the 24-bit screen that is read back.
constexpr D3DCOLOR kSceneColor = 0xFF112233;

// A framework whose scene is one clear colour.
class WallpaperApp : public CD3DApplication {
public:
    // The device choice and the wallpaper and windowed flags are set here, before the tests call
    // Create, so that Create sees them.
    explicit WallpaperApp(bool recording) : CD3DApplication("")
    {
        SetUseRecordingDevice(recording);
        m_bWallpaperMode = true;
        m_bWindowed = TRUE;
    }
    // Tearing down here is what the tests rely on when they leave a scope and expect the user's
    // background and the root pixmap property to be back.
    ~WallpaperApp() override { Cleanup3DEnvironment(); }
    // The whole frame is cleared to one colour, so any single pixel read back shows whether a
    // frame arrived.
    HRESULT RenderFrame() override
    {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSceneColor, 1.0f, 0);
        m_pd3dDevice->EndScene();
        return S_OK;
    }
    // Each iteration renders and presents one frame; a fatal ASSERT_EQ returns only from Frames,
    // so a failing render leaves the remaining frames undone while the test continues.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(Render3DEnvironment(), S_OK);
            PresentFrame();
        }
    }
};

// The test's own client: it plays the desktop and its user.
class WallpaperOnX : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    // These ScopedEnv members hold their environment settings for the lifetime of each test and
    // are built before SetUp runs.
    testing_support::ScopedEnv driver{"SDL_VIDEODRIVER", std::nullopt};
    testing_support::ScopedEnv power{"VELLMOOR_POWER_SERVICES", "none"};
    testing_support::ScopedEnv sound{"ALSOFT_DRIVERS", "null"};
    std::unique_ptr<testing_support::XvfbServer> server;
    // This is optional because the DISPLAY value is known only after the Xvfb server has started;
    // SetUp fills it in.
    std::optional<testing_support::ScopedEnv> display;
    Display* x = nullptr;
    Window root = 0;

    void SetUp() override
    {
        if (!testing_support::ProgramExists("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
        // The 640x480 screen is what the width check (640) and the corner pixel (639, 479) in the
        // tests depend on.
        server = std::make_unique<testing_support::XvfbServer>("640x480x24");
        ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
        display.emplace("DISPLAY", server->Display());
        // This is the test's own connection, separate from the framework's, used to read pixels
        // and properties the way another client would.
        x = XOpenDisplay(server->Display().c_str());
        ASSERT_TRUE(x);
        root = DefaultRootWindow(x);
        platform::d3d9::RegisterOpenGLBackend();
        platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    }
    void TearDown() override
    {
        // The default goes back to Recording so that tests run later in the same process do not
        // inherit the OpenGL backend chosen in SetUp.
        platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording);
        // x stays null when SetUp skipped or the display did not open.
        if (x)
            XCloseDisplay(x);
    }

    // Passing False creates the atom when the server does not know it yet.
    Atom AtomOf(const char* name) { return XInternAtom(x, name, False); }

    Pixmap SetUserWallpaper(unsigned long rgb) { return testing_support::SetRootWallpaper(x, rgb); }
    // The test owns the compositing selection and shows a small desktop window of its own, in the
    // colour given, in the screen's lower right corner.
    Window RunCompositorAndDesktop(unsigned long rgb)
    {
        // The 1x1 window is never mapped; it exists only to own _NET_WM_CM_S0, the selection whose
        // owner marks a running compositing manager on screen 0.
        const Window owner = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(x, AtomOf("_NET_WM_CM_S0"), owner, CurrentTime);
        // The 20x20 window at (600, 440) covers x 600..619 and y 440..459, so the pixel (610, 450)
        // that later tests read lies inside it.
        const Window desktop = XCreateSimpleWindow(x, root, 600, 440, 20, 20, 0, 0, rgb);
        const Atom desktopType = AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP");
        XChangeProperty(x, desktop, AtomOf("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktopType), 1);
        XMapWindow(x, desktop);
        // The sync makes the selection and the desktop window exist on the server before the app
        // is created and looks for them.
        XSync(x, False);
        return desktop;
    }
    unsigned long RootPixmapProperty() { return testing_support::RootPixmapProperty(x, "_XROOTPMAP_ID"); }
    unsigned long Pixel(Window w, int px, int py) { return testing_support::WindowPixel(x, w, px, py); }
};

TEST_F(WallpaperOnX, WithoutACompositorFramesBecomeTheRootBackgroundAndTheUsersComesBack)
{
    // The returned pixmap is later compared with _XROOTPMAP_ID to prove that the user's wallpaper
    // is back.
    const Pixmap user = SetUserWallpaper(0x336699);
    {
        WallpaperApp app(false);
        ASSERT_EQ(app.Create(nullptr), S_OK);
        // With no owner of the compositing selection, the app takes the root-background path and
        // not the desktop child window.
        EXPECT_FALSE(app.m_bDesktopChildWindow);
        ASSERT_TRUE(app.IsWallpaperRenderPath());
        EXPECT_EQ(app.m_d3dsdBackBuffer.Width, 640u);

        app.Frames(1);
        EXPECT_EQ(Pixel(root, 10, 10), 0x336699u) << "the first frame is not shown yet";
        app.Frames(1);
        EXPECT_EQ(Pixel(root, 10, 10), 0x112233u);
        EXPECT_EQ(Pixel(root, 639, 479), 0x112233u);
        // While frames show, the root pixmap property names the app's pixmap and no longer the
        // user's.
        EXPECT_NE(RootPixmapProperty(), user);
        // The app's own changes to the root background must not count as a change made by another
        // program.
        EXPECT_FALSE(app.WallpaperChangedByOthers());

        // Stopped, the user's background shows; started again, the frames do.
        app.StopWallpaper();
        EXPECT_EQ(Pixel(root, 10, 10), 0x336699u);
        // A frame rendered while stopped must not reach the root.
        app.Frames(1);
        EXPECT_EQ(Pixel(root, 10, 10), 0x336699u);
        app.StartWallpaper();
        app.Frames(1);
        EXPECT_EQ(Pixel(root, 10, 10), 0x112233u);

        // The renderer window stays unmapped but carries the renderer's class.
        platform::desktop::DesktopWindows windows;
        // The renderer window is found by this process's id, independently of the app's own
        // handles.
        ASSERT_TRUE(platform::desktop::FindDesktopWindows(&windows, ::getpid()));
        ASSERT_NE(windows.renderer, 0u);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(x, windows.renderer, &attributes));
        EXPECT_EQ(attributes.map_state, IsUnmapped);
    }
    // The app's destructor has run here, so these checks show that teardown restored both the
    // pixels and the property.
    EXPECT_EQ(Pixel(root, 10, 10), 0x336699u);
    EXPECT_EQ(RootPixmapProperty(), user);
}

// SIGTERM (a session ending, kill) arrives as a close message: the teardown puts the background back.
TEST_F(WallpaperOnX, TerminationPutsTheUsersBackgroundBack)
{
    const Pixmap user = SetUserWallpaper(0x336699);
    WallpaperApp app(false);
    ASSERT_EQ(app.Create(nullptr), S_OK);
    app.Frames(2);
    ASSERT_EQ(Pixel(root, 10, 10), 0x112233u);
    // The process signals itself; the loop then pumps messages until PumpMessages returns false,
    // polling every 5 ms for at most 20 s.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    bool quit = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!quit && std::chrono::steady_clock::now() < deadline) {
        quit = !app.PumpMessages(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(quit) << "timed out waiting for the close that SIGTERM brings";
    // The app is still alive here, so the restore must have happened while the close was handled,
    // not in the destructor.
    EXPECT_EQ(Pixel(root, 10, 10), 0x336699u);
    EXPECT_EQ(RootPixmapProperty(), user);
}

TEST_F(WallpaperOnX, WithACompositorTheWindowLiesBelowTheDesktopsOwnAndShowsTheFrames)
{
    const Window desktop = RunCompositorAndDesktop(0);

    WallpaperApp app(false);
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_TRUE(app.m_bDesktopChildWindow);
    EXPECT_FALSE(app.IsWallpaperRenderPath());
    // The parent is the window carrying the desktop type made by RunCompositorAndDesktop.
    EXPECT_EQ(app.m_hWallpaperParent, desktop);

    platform::desktop::DesktopWindows windows;
    ASSERT_TRUE(platform::desktop::FindDesktopWindows(&windows, ::getpid()));
    const Window ours = windows.renderer;
    ASSERT_NE(ours, 0u);
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the root's children in stacking order from bottom to top, so the entry just
    // before the desktop window is the one directly below it.
    ASSERT_TRUE(XQueryTree(x, root, &r, &parent, &children, &count));
    const std::vector<Window> order(children, children + count);
    XFree(children);
    const auto at = std::find(order.begin(), order.end(), desktop);
    // Checking that the desktop window is not first keeps at - 1 inside the vector.
    ASSERT_NE(at, order.begin());
    EXPECT_EQ(*(at - 1), ours) << "just below the desktop's own window";
    int rectangles = -1, ordering = 0;
    // An input shape with zero rectangles means the window takes no pointer input, so clicks reach
    // what lies beneath it.
    XRectangle* input = XShapeGetRectangles(x, ours, ShapeInput, &rectangles, &ordering);
    EXPECT_EQ(rectangles, 0);
    if (input)
        XFree(input);

    app.Frames(2);
    // The sync lets the presented frames reach the server before our window's pixel is read.
    XSync(x, False);
    EXPECT_EQ(Pixel(ours, 10, 10), 0x112233u);
}

// Waits for what the test's own client sees; false when it did not come within the limit.
template <class Condition>
bool WaitFor(Display* x, Condition condition)
{
    // The condition is tested before the deadline, so one that already holds returns at once; each
    // retry syncs the test's connection and sleeps 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// With a compositing manager, each way the animation stops (the tray's "Stop", another program's
// wallpaper, the compositing manager going away) takes our window off the desktop: no frozen frame
// stays over it, and the desktop's own window and background show.
TEST_F(WallpaperOnX, WithACompositorStoppingWithdrawsTheWindowAndTheDesktopShows)
{
    SetUserWallpaper(0x336699);
    RunCompositorAndDesktop(0x00FF00);

    WallpaperApp app(false);
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.m_bDesktopChildWindow);
    double now = 0.0;
    // The host gets a live probe of composition on the Xvfb display and a fake clock that the test
    // advances by hand through now.
    CFrameworkWallpaperHost host(app, [this] { return platform::desktop::IsCompositionEnabled(server->Display()); },
                                 [&now] { return now; });
    platform::desktop::DesktopWindows windows;
    ASSERT_TRUE(platform::desktop::FindDesktopWindows(&windows, ::getpid()));
    const Window ours = windows.renderer;
    ASSERT_NE(ours, 0u);
    auto mapState = [&] {
        XWindowAttributes attributes{};
        // The value -1 stands for a window whose attributes could not be read, which matches
        // neither IsUnmapped nor IsViewable.
        return XGetWindowAttributes(x, ours, &attributes) ? attributes.map_state : -1;
    };
    // Each poll renders a frame, so waiting on this condition also drives the animation.
    auto showsFrames = [&] {
        app.Frames(1);
        return Pixel(root, 10, 10) == 0x112233u;
    };
    auto showsDesktop = [&] {
        // The desktop shows when our window is unmapped, the root is the user's 0x336699 and the
        // desktop's own green window is visible at (610, 450).
        return mapState() == IsUnmapped && Pixel(root, 10, 10) == 0x336699u && Pixel(root, 610, 450) == 0x00FF00u;
    };
    ASSERT_TRUE(WaitFor(x, showsFrames)) << "timed out waiting for the frames on the desktop";

    // Each way pairs a label for SCOPED_TRACE with an action that stops the animation.
    struct Way {
        const char* what;
        std::function<void()> stop;
    } ways[] = {
        {"Stop", [&] { host.Stop(); }},
        {"another program's wallpaper",
         [&] {
             SetUserWallpaper(0x336699);
             ASSERT_TRUE(WaitFor(x, [&] { return host.TakeWallpaperChange(); }))
                 << "timed out waiting for the wallpaper change to be noticed";
             // The first successful TakeWallpaperChange consumes the change, so a second call
             // right after must report nothing.
             EXPECT_FALSE(host.TakeWallpaperChange()) << "a change is reported once";
             host.Stop();
         }},
        {"the compositing manager going away",
         [&] {
             // Giving the selection to no window ends the compositing manager as far as clients
             // can see.
             XSetSelectionOwner(x, AtomOf("_NET_WM_CM_S0"), 0, CurrentTime);
             XSync(x, False);
             // Advancing the fake clock by one poll interval makes the host's next composition
             // check due.
             now += CFrameworkWallpaperHost::kCompositionPollSeconds;
             ASSERT_TRUE(host.TakeCompositionChange());
             host.Stop();
         }},
    };
    // All ways run on the same app and host, so each one starts from the state that the previous
    // Start restored.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        way.stop();
        EXPECT_TRUE(WaitFor(x, showsDesktop)) << "timed out waiting for the desktop to show; map state " << mapState()
                                              << ", pixel " << std::hex << Pixel(root, 10, 10);
        EXPECT_FALSE(host.TakeWallpaperChange());
        // Started again, the window is back just below the desktop's own and shows the frames.
        host.Start();
        EXPECT_EQ(mapState(), IsViewable);
        ASSERT_TRUE(WaitFor(x, showsFrames)) << "timed out waiting for the frames after the start";
        // The desktop's own window still shows at (610, 450), proving ours went back below it and
        // not above it.
        EXPECT_EQ(Pixel(root, 610, 450), 0x00FF00u);
        EXPECT_FALSE(host.TakeWallpaperChange()) << "the wallpaper of the start is the new reference";
    }
}

// The read-back path on the recording device with a stand-in desktop renderer.
struct CountingRenderer : DesktopRenderer {
    // The counters live in the test, so they remain readable after the app has destroyed the
    // renderer.
    int* frames;
    int* shows;
    CountingRenderer(int* f, int* s) : frames(f), shows(s) {}
    HRESULT Render(const BYTE* pixels, INT pitch) override
    {
        ++*frames;
        // A frame without pixels or with a non-positive pitch counts as a call but fails.
        return pixels && pitch > 0 ? S_OK : E_FAIL;
    }
    HRESULT Show(DWORD) override
    {
        ++*shows;
        return S_OK;
    }
    bool IsInitialized() override { return true; }
};

TEST(WallpaperReadBack, StartsAtTheSecondFrameAndAFailingFrameKeepsNoSurface)
{
    ShellTestDirs isolated;
    // Clearing DISPLAY keeps this test off any X server; the recording device and the renderer
    // factory stand in for one.
    testing_support::ScopedEnv displayOff{"DISPLAY", std::nullopt};
    testing_support::ScopedEnv power{"VELLMOOR_POWER_SERVICES", "none"};
    int frames = 0, shows = 0;
    WallpaperApp app(true);
    // The factory ignores the requested size and gives each renderer pointers to the test's
    // counters.
    app.SetDesktopRendererFactory([&](UINT, UINT) { return std::make_unique<CountingRenderer>(&frames, &shows); });
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.IsWallpaperRenderPath());
    app.Frames(1);
    // One frame is rendered into the renderer but nothing is shown; after two more, three renders
    // have produced one show.
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(shows, 0);
    app.Frames(2);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(shows, 1);

    // A render target of another size: the read-back fails. Nothing taken may stay referenced.
    IDirect3DDevice9* device = app.m_pd3dDevice;
    IDirect3DSurface9* small = nullptr;
    // This 16x16 target differs in size from the back buffer, which is what makes the read-back
    // fail.
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr), S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, small), S_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(app.m_pWallpaperLockable->GetSurfaceLevel(0, &level), S_OK);
    // AddRef followed by Release and minus one reads the current reference count and leaves it
    // unchanged.
    const ULONG levelRefs = level->AddRef() - 1;
    level->Release();
    const ULONG smallRefs = small->AddRef() - 1;
    small->Release();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(FAILED(app.PresentWallpaperFrame()));
    // Equal counts before and after three failing presents mean that no failed attempt kept a
    // reference to either surface.
    EXPECT_EQ(level->AddRef() - 1, levelRefs);
    level->Release();
    EXPECT_EQ(small->AddRef() - 1, smallRefs);
    small->Release();
    // The count staying at 3 shows that a failed read-back never reaches the renderer's Render.
    EXPECT_EQ(frames, 3);
    // These last releases drop the references taken by GetSurfaceLevel and CreateRenderTarget.
    level->Release();
    small->Release();
}

}  // namespace
