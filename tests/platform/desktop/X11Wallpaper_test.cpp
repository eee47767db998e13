/*
 * Tests the X11 wallpaper code against a private Xvfb on which the fixture plays the desktop. The
 * fixture creates windows with class, pid and window-type properties, sets a root wallpaper, and
 * reads back root pixels and pixmap properties. The tests cover finding the desktop and renderer
 * windows, spotting a compositor by who owns its selection, and where the renderer window goes in
 * the stacking order. They also run CX11RootBackground through Open, SaveUserBackground, PutFrame,
 * Show and RestoreUserBackground, including a state file left by a killed run. Each test gets its
 * own state path, removed before and after.
 */
#include "platform/desktop/X11Wallpaper.h"
#include "platform/system/DiskFiles.h"

#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib defines macros (None, Bool) that clash with GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "platform/desktop/X11Error.h"
#include "support/X11Desktop.h"

using namespace platform::desktop;

namespace {

// The test's own client on a private Xvfb: it plays the desktop (its windows, its wallpaper).
class X11Wallpaper : public ::testing::Test {
protected:
    // Every test starts on a 320x240 screen of depth 24, the size that the frames built by Frame
    // fill.
    void SetUp() override
    {
        if (!testing_support::ProgramExists("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
        StartServer("320x240x24");
        // The pid in the directory name keeps separate test processes apart. The directory is
        // cleared first, so a state file left from an earlier run cannot be read.
        m_StatePath = std::string(VELLMOOR_TEST_BINARY_DIR) + "/wallpaper-" + std::to_string(::getpid()) + "/root.txt";
        std::filesystem::remove_all(std::filesystem::path(m_StatePath).parent_path());
    }
    void TearDown() override
    {
        if (m_Display)
            XCloseDisplay(m_Display);
        std::filesystem::remove_all(std::filesystem::path(m_StatePath).parent_path());
    }

    // Closes the client connection before the old server is replaced. If the new server fails, the
    // ASSERTs return with m_Display still null, so TearDown closes nothing stale.
    void StartServer(const std::string& screen)
    {
        if (m_Display)
            XCloseDisplay(m_Display);
        m_Display = nullptr;
        m_Server = std::make_unique<testing_support::XvfbServer>(screen);
        ASSERT_FALSE(m_Server->Display().empty()) << "Xvfb did not start";
        m_Display = XOpenDisplay(m_Server->Display().c_str());
        ASSERT_TRUE(m_Display);
        m_Root = DefaultRootWindow(m_Display);
    }

    const std::string& Name() const { return m_Server->Display(); }
    Atom AtomOf(const char* name) { return XInternAtom(m_Display, name, False); }

    // Creates a 100x100 child of the root, setting the class hint, _NET_WM_PID and the desktop
    // window type only when asked, all before mapping. XSync makes the window and its properties
    // visible to the code under test, which is given only the display name.
    Window MakeWindow(bool mapped, const char* windowClass = nullptr, long pid = 0, bool desktopType = false)
    {
        const Window w = XCreateSimpleWindow(m_Display, m_Root, 0, 0, 100, 100, 0, 0, 0);
        if (windowClass) {
            char name[] = "test";
            XClassHint hint{name, const_cast<char*>(windowClass)};
            XSetClassHint(m_Display, w, &hint);
        }
        if (pid) {
            // Xlib passes format-32 property data as long-sized values, hence unsigned long rather
            // than a 32-bit type.
            const unsigned long value = static_cast<unsigned long>(pid);
            XChangeProperty(m_Display, w, AtomOf("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
        if (desktopType) {
            const Atom type = AtomOf("_NET_WM_WINDOW_TYPE_DESKTOP");
            XChangeProperty(m_Display, w, AtomOf("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&type), 1);
        }
        if (mapped)
            XMapWindow(m_Display, w);
        XSync(m_Display, False);
        return w;
    }

    Pixmap SetWallpaper(unsigned long rgb) { return testing_support::SetRootWallpaper(m_Display, rgb); }
    unsigned long RootProperty(const char* name) { return testing_support::RootPixmapProperty(m_Display, name); }
    unsigned long RootPixel(int x, int y) { return testing_support::WindowPixel(m_Display, m_Root, x, y); }

    // Asks for the pixmap's geometry inside an error trap. A freed pixmap shows up as a failed
    // status or as an error recorded by the trap.
    bool PixmapAlive(unsigned long pixmap)
    {
        X11ErrorTrap trap;
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        const Status ok = XGetGeometry(m_Display, pixmap, &root, &x, &y, &w, &h, &border, &depth);
        return ok && trap.LastError(m_Display) == 0;
    }

    // Fills a whole 320x240 frame with one 4-byte pixel copied in host byte order. On a
    // little-endian machine 0x00FF0000 gives the bytes 00 00 FF 00, which read as B G R X make
    // pure red.
    static std::vector<std::uint8_t> Frame(std::uint32_t bgrx)
    {
        std::vector<std::uint8_t> pixels(320 * 240 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::memcpy(&pixels[i], &bgrx, 4);
        return pixels;
    }

    std::unique_ptr<testing_support::XvfbServer> m_Server;
    Display* m_Display = nullptr;
    Window m_Root = 0;
    std::string m_StatePath;
};

TEST_F(X11Wallpaper, FindsTheDesktopWindowAndOnlyTheRendererOfTheGivenProcess)
{
    const Window desktop = MakeWindow(true, "Nautilus-desktop", 0, true);
    const Window stranger = MakeWindow(true, kRendererWindowClass, 1);  // another process's window of the class
    // Ours is unmapped and also carries the desktop type, yet it must be found as the renderer,
    // never as the desktop.
    const Window ours = MakeWindow(false, kRendererWindowClass, ::getpid(), true);
    MakeWindow(true, "Terminal", 0);

    DesktopWindows found;
    ASSERT_TRUE(FindDesktopWindows(&found, ::getpid(), Name()));
    EXPECT_EQ(found.programManager, desktop);
    EXPECT_EQ(found.shellView, desktop);
    EXPECT_EQ(found.iconList, desktop);
    EXPECT_EQ(found.renderer, ours);
    EXPECT_NE(found.renderer, stranger);

    // With pid 0 no renderer matches, but the desktop window is still found.
    ASSERT_TRUE(FindDesktopWindows(&found, 0, Name()));
    EXPECT_EQ(found.renderer, 0u);
    EXPECT_EQ(found.programManager, desktop);
}

TEST_F(X11Wallpaper, CompositionIsOnWhileAClientOwnsTheCompositingSelection)
{
    // A bare Xvfb runs no compositing manager, so nobody owns _NET_WM_CM_S0.
    EXPECT_FALSE(IsCompositionEnabled(Name()));
    const Window owner = MakeWindow(false);
    XSetSelectionOwner(m_Display, AtomOf("_NET_WM_CM_S0"), owner, CurrentTime);
    XSync(m_Display, False);
    EXPECT_TRUE(IsCompositionEnabled(Name()));
    XDestroyWindow(m_Display, owner);  // the selection goes with its window
    XSync(m_Display, False);
    EXPECT_FALSE(IsCompositionEnabled(Name()));
}

TEST_F(X11Wallpaper, RendererWindowLiesJustBelowTheDesktopsOwnAndTakesNoInput)
{
    const Window below = MakeWindow(true);
    const Window desktop = MakeWindow(true, "Nautilus-desktop", 0, true);
    const Window above = MakeWindow(true);
    const Window ours = MakeWindow(false);
    std::string error;
    // ShowAsDesktopWindow is expected to map ours and restack it directly below the desktop-type
    // window, leaving the other windows in place.
    ASSERT_TRUE(ShowAsDesktopWindow(ours, 0, 0, Name(), &error)) << error;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(m_Display, m_Root, &root, &parent, &children, &count));
    const std::vector<Window> order(children, children + count);  // bottom first
    XFree(children);
    EXPECT_EQ(order, (std::vector<Window>{below, ours, desktop, above}));

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_Display, ours, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    // The count starts at -1 so the check fails if the call never writes it; an empty input shape
    // gives zero rectangles.
    int rectangles = -1, ordering = 0;
    XRectangle* input = XShapeGetRectangles(m_Display, ours, ShapeInput, &rectangles, &ordering);
    EXPECT_EQ(rectangles, 0) << "clicks must pass through";
    if (input)
        XFree(input);
    DesktopWindows found;
    ASSERT_TRUE(FindDesktopWindows(&found, ::getpid(), Name()));
    EXPECT_EQ(found.renderer, ours);
    EXPECT_EQ(found.programManager, desktop) << "our own desktop-type window is never the desktop's";
}

TEST_F(X11Wallpaper, FramesShowInTheRootAndTheUsersBackgroundReturns)
{
    // The user's wallpaper before the run is a root pixmap of colour 0x336699, set through the
    // fixture's helper.
    const Pixmap user = SetWallpaper(0x336699);
    {
        CX11RootBackground background;
        std::string error;
        ASSERT_TRUE(background.Open(320, 240, Name(), &error)) << error;
        // Saving writes the state file; restoring later removes it.
        ASSERT_TRUE(background.SaveUserBackground(m_StatePath));
        EXPECT_TRUE(platform::system::PathExists(m_StatePath));
        EXPECT_EQ(RootPixel(5, 5), 0x336699u) << "nothing changes before the first frame";

        const auto red = Frame(0x00FF0000u);  // BGRX bytes of pure red
        ASSERT_TRUE(background.PutFrame(red.data(), 320 * 4));
        EXPECT_EQ(RootPixel(5, 5), 0x336699u) << "frames show once the root is given the pixmap";
        ASSERT_TRUE(background.Show());
        EXPECT_EQ(RootPixel(5, 5), 0xFF0000u);
        EXPECT_EQ(RootPixel(319, 239), 0xFF0000u);
        // After Show, both root pixmap properties name the frame pixmap, so ChangedByOthers has
        // nothing to report.
        EXPECT_EQ(RootProperty("_XROOTPMAP_ID"), background.FramePixmap());
        EXPECT_EQ(RootProperty("ESETROOT_PMAP_ID"), background.FramePixmap());
        EXPECT_FALSE(background.ChangedByOthers());

        background.RestoreUserBackground();
        EXPECT_EQ(RootPixel(5, 5), 0x336699u);
        EXPECT_EQ(RootProperty("_XROOTPMAP_ID"), user);
        EXPECT_FALSE(platform::system::PathExists(m_StatePath));
        background.RestoreUserBackground();  // twice is harmless
        EXPECT_EQ(RootPixel(5, 5), 0x336699u);
    }
    // Destroying the background after a restore leaves the user's pixmap in place.
    EXPECT_EQ(RootProperty("_XROOTPMAP_ID"), user);
}

TEST_F(X11Wallpaper, ANewerWallpaperOfAnotherClientStays)
{
    SetWallpaper(0x336699);
    CX11RootBackground background;
    ASSERT_TRUE(background.Open(320, 240, Name()));
    ASSERT_TRUE(background.SaveUserBackground(m_StatePath));
    const auto red = Frame(0x00FF0000u);
    ASSERT_TRUE(background.PutFrame(red.data(), 320 * 4) && background.Show());
    // Another client's wallpaper set after Show is spotted by ChangedByOthers. Restoring then
    // keeps it, rather than bringing back the older user wallpaper.
    const Pixmap newer = SetWallpaper(0x00AA00);
    EXPECT_TRUE(background.ChangedByOthers());
    background.RestoreUserBackground();
    EXPECT_EQ(RootProperty("_XROOTPMAP_ID"), newer);
    EXPECT_EQ(RootPixel(5, 5), 0x00AA00u);
}

// Two monitors side by side, the primary on the right: the frames show on the primary only; the
// other monitor keeps the user's background.
TEST_F(X11Wallpaper, OnSeveralMonitorsTheFramesShowOnThePrimaryOnly)
{
    if (!testing_support::ProgramExists("xrandr"))
        GTEST_SKIP() << "xrandr is not installed (package x11-xserver-utils)";
    // StartServer asserts inside a helper, which only returns from that helper;
    // ASSERT_NO_FATAL_FAILURE stops the test as well. This call replaces the fixture's server with
    // a 640x240 screen.
    ASSERT_NO_FATAL_FAILURE(StartServer("640x240x24"));
    ASSERT_EQ(testing_support::RunWithDisplay(Name(), {"xrandr", "--setmonitor", "LEFT", "320/85x240/64+0+0", "screen"}),
              0);
    // The leading * makes RIGHT the primary monitor. Its 320x240 area starts at x 320, so frames
    // must land on x 320 to 639, while x 0 to 319 keeps the user's colour.
    ASSERT_EQ(testing_support::RunWithDisplay(Name(), {"xrandr", "--setmonitor", "*RIGHT", "320/85x240/64+320+0", "none"}),
              0);
    const Pixmap user = SetWallpaper(0x336699);
    CX11RootBackground background;
    std::string error;
    ASSERT_TRUE(background.Open(320, 240, Name(), &error)) << error;
    ASSERT_TRUE(background.SaveUserBackground(m_StatePath));
    const auto red = Frame(0x00FF0000u);
    ASSERT_TRUE(background.PutFrame(red.data(), 320 * 4) && background.Show());
    EXPECT_EQ(RootPixel(320, 0), 0xFF0000u);
    EXPECT_EQ(RootPixel(639, 239), 0xFF0000u);
    EXPECT_EQ(RootPixel(0, 0), 0x336699u);
    EXPECT_EQ(RootPixel(319, 239), 0x336699u);
    const auto green = Frame(0x0000FF00u);
    // A later frame is drawn without another Show and still lands on the primary monitor only.
    ASSERT_TRUE(background.PutFrame(green.data(), 320 * 4));
    EXPECT_EQ(RootPixel(400, 100), 0x00FF00u);
    EXPECT_EQ(RootPixel(100, 100), 0x336699u);
    background.RestoreUserBackground();
    EXPECT_EQ(RootPixel(400, 100), 0x336699u);
    EXPECT_EQ(RootProperty("_XROOTPMAP_ID"), user);
}

// A run killed while its frames showed cannot put the background back; the next run does.
TEST_F(X11Wallpaper, ARunAfterAKilledOnePutsTheUsersBackgroundBack)
{
    const Pixmap user = SetWallpaper(0x336699);
    const std::string display = Name(), statePath = m_StatePath;
    // The child runs a whole session and leaves through _exit, so no destructors or atexit
    // handlers run, as after a kill. Its X connection closes when the process ends.
    const pid_t child = ::fork();
    if (child == 0) {
        CX11RootBackground* killed = new CX11RootBackground;  // never destroyed: the process just ends
        const auto red = Frame(0x00FF0000u);
        const bool ok = killed->Open(320, 240, display) && killed->SaveUserBackground(statePath) &&
                        killed->PutFrame(red.data(), 320 * 4) && killed->Show();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RootPixel(5, 5), 0xFF0000u) << "the server keeps showing the dead run's last frame";
    EXPECT_TRUE(platform::system::PathExists(m_StatePath));
    // The server frees the dead client's pixmap once it has seen the connection close.
    const unsigned long dead = RootProperty("_XROOTPMAP_ID");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PixmapAlive(dead) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(PixmapAlive(dead)) << "timed out waiting for the server to drop the killed run's pixmap";

    CX11RootBackground next;
    ASSERT_TRUE(next.Open(320, 240, Name()));
    // The next run's SaveUserBackground finds the state file and puts the user's pixmap back at
    // once, before any frame is shown.
    ASSERT_TRUE(next.SaveUserBackground(m_StatePath));
    EXPECT_EQ(RootPixel(5, 5), 0x336699u);
    EXPECT_EQ(RootProperty("_XROOTPMAP_ID"), user);
    const auto blue = Frame(0x000000FFu);
    // Here Show comes before the first PutFrame, and the frame still shows.
    ASSERT_TRUE(next.Show() && next.PutFrame(blue.data(), 320 * 4));
    EXPECT_EQ(RootPixel(5, 5), 0x0000FFu);
    next.RestoreUserBackground();
    EXPECT_EQ(RootPixel(5, 5), 0x336699u);
}

}  // namespace
