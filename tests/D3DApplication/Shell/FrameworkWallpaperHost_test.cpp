// The desktop host the wallpaper mode runs on: it reports each change of the desktop once, asks
// the display for its compositing manager only now and then, and measures a change from the state
// the wallpaper's path was chosen by.
#include "D3DApplication/D3DApp.h"
#include "D3DApplication/FrameworkWallpaperHost.h"

#include "support/ScopedTestDirs.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A do-nothing application for the host to read fields such as m_bDesktopChildWindow and
// m_nCurrentMonitor; RenderFrame succeeds without drawing.
class IdleApp : public CD3DApplication {
public:
    IdleApp() : CD3DApplication("") {}
    HRESULT RenderFrame() override { return S_OK; }
};

// Stands in for the display: composition is the compositor query's answer, asked counts the
// queries, and now is the clock in seconds.
struct FakeDisplay {
    bool composition = false;
    int asked = 0;
    double now = 100.0;
};

CFrameworkWallpaperHost MakeHost(IdleApp& app, FakeDisplay& display)
{
    // The lambdas capture display by reference, so the FakeDisplay must outlive the host. The
    // monitor query always answers with an empty size list.
    return CFrameworkWallpaperHost(
        app, [&display] { ++display.asked; return display.composition; }, [&display] { return display.now; },
        [] { return CFrameworkWallpaperHost::MonitorSizes{}; });
}

TEST(FrameworkWallpaperHost, CompositionChangesAreMeasuredFromThePathsStartAndReportedOnce)
{
    struct Case {
        bool startedWithCompositor;
        bool compositorNow;
        bool changed;
    };
    // m_bDesktopChildWindow stands for the state the path started with. A change is reported only
    // when the compositor's current answer differs from it.
    for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, true, false},
                          Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "started " << c.startedWithCompositor << " now " << c.compositorNow);
        IdleApp app;
        app.m_bDesktopChildWindow = c.startedWithCompositor;
        FakeDisplay display;
        display.composition = c.compositorNow;
        CFrameworkWallpaperHost host = MakeHost(app, display);
        EXPECT_EQ(host.UsesDesktopWindow(), c.startedWithCompositor);
        EXPECT_EQ(host.TakeCompositionChange(), c.changed);
        // A full poll period later the host asks again, gets the same answer, and reports nothing,
        // since the first call already took the change.
        display.now += CFrameworkWallpaperHost::kCompositionPollSeconds;
        EXPECT_FALSE(host.TakeCompositionChange()) << "a change is reported once";
    }
}

TEST(FrameworkWallpaperHost, TheLoopsPollsAskTheDisplayOnlyEverySoOften)
{
    IdleApp app;
    FakeDisplay display;
    CFrameworkWallpaperHost host = MakeHost(app, display);
    EXPECT_FALSE(host.TakeCompositionChange());
    // The first call asks the display at once.
    EXPECT_EQ(display.asked, 1);
    display.composition = true;
    // One hundred 0.01 s frames add up to about one second without a query, so this holds only
    // while kCompositionPollSeconds exceeds that second.
    for (int frame = 0; frame < 100; ++frame) {
        display.now += 0.01;
        EXPECT_FALSE(host.TakeCompositionChange()) << "asked again before the poll's time, frame " << frame;
    }
    EXPECT_EQ(display.asked, 1);
    // Once a full period has passed, the next call asks again and finds the compositor switched
    // on.
    display.now += CFrameworkWallpaperHost::kCompositionPollSeconds;
    EXPECT_TRUE(host.TakeCompositionChange());
    EXPECT_EQ(display.asked, 2);
}

TEST(FrameworkWallpaperHost, WithoutADesktopPathItIsNotReady)
{
    IdleApp app;
    FakeDisplay display;
    CFrameworkWallpaperHost host = MakeHost(app, display);
    EXPECT_FALSE(host.IsReady());
    EXPECT_FALSE(host.TakeWallpaperChange());
    app.m_bDesktopChildWindow = true;
    // Readiness needs both flags: the desktop path and the wallpaper target.
    app.m_bWallpaperTargetReady = true;
    EXPECT_TRUE(host.IsReady());
    host.Stop();  // nothing on the desktop to give back: harmless
    host.Shutdown();
}

TEST(FrameworkWallpaperHost, TheCurrentMonitorsModeIsComparedWithTheOneAtTheStart)
{
    using Sizes = CFrameworkWallpaperHost::MonitorSizes;
    // Monitor 0 at 1920×1080 and monitor 1 at 1280×1024 when the host starts.
    const Sizes start{{1920, 1080}, {1280, 1024}};
    struct Case {
        const char* what;
        unsigned monitor;
        std::optional<Sizes> now;
        bool changed;
    } cases[] = {
        {"the same", 0, start, false},
        {"another width", 0, Sizes{{1600, 1080}, {1280, 1024}}, true},
        {"another height", 0, Sizes{{1920, 1200}, {1280, 1024}}, true},
        {"only another monitor", 0, Sizes{{1920, 1080}, {1024, 768}}, false},
        {"the second monitor's own", 1, Sizes{{1920, 1080}, {1024, 768}}, true},
        {"the monitor is gone", 1, Sizes{{1920, 1080}}, true},
        {"the display cannot tell", 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdleApp app;
        // Selects which entry of the size list is compared; changes on other monitors are ignored.
        app.m_nCurrentMonitor = c.monitor;
        bool started = false;
        CFrameworkWallpaperHost host(
            app, [] { return false; }, [] { return 0.0; },
            [&]() -> std::optional<Sizes> {
                // The first query answers with start, which becomes the mode at the start; every
                // later query answers with the case's sizes.
                if (!started) {
                    started = true;
                    return start;
                }
                return c.now;
            });
        EXPECT_EQ(host.DisplayModeChanged(), c.changed);
    }
    IdleApp app;
    // The sizes are never known, so there is no start to compare against.
    CFrameworkWallpaperHost unknown(app, [] { return false; }, [] { return 0.0; }, [] { return std::nullopt; });
    EXPECT_FALSE(unknown.DisplayModeChanged()) << "nothing recorded at the start, nothing to compare";
}

TEST(FrameworkWallpaperHost, AModeSetWithXRandRIsAChange)
{
    if (!testing_support::ProgramExists("Xvfb") || !testing_support::ProgramExists("xrandr"))
        GTEST_SKIP() << "Xvfb or xrandr is not installed (packages xvfb, x11-xserver-utils)";
    testing_support::XvfbServer server("1024x768x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    testing_support::ScopedEnv display{"DISPLAY", server.Display()};
    IdleApp app;
    // Built with its default callbacks, so it queries the real X display named in DISPLAY.
    CFrameworkWallpaperHost host(app);
    EXPECT_FALSE(host.DisplayModeChanged());
    const std::string& x = server.Display();
    // Defines a new mode, adds it to the output named screen and switches to it; RunWithDisplay
    // returning 0 means each xrandr call succeeded.
    ASSERT_EQ(testing_support::RunWithDisplay(
                  x, {"xrandr", "--newmode", "640x480_test", "25.175", "640", "656", "752", "800", "480", "490", "492", "525"}),
              0);
    ASSERT_EQ(testing_support::RunWithDisplay(x, {"xrandr", "--addmode", "screen", "640x480_test"}), 0);
    ASSERT_EQ(testing_support::RunWithDisplay(x, {"xrandr", "--output", "screen", "--mode", "640x480_test"}), 0);
    EXPECT_TRUE(host.DisplayModeChanged());
    ASSERT_EQ(testing_support::RunWithDisplay(x, {"xrandr", "--output", "screen", "--mode", "1024x768"}), 0);
    // Each comparison is made against the mode at the start, not the previous one, so returning to
    // 1024×768 is no change.
    EXPECT_FALSE(host.DisplayModeChanged()) << "back at the mode of the start";
}

}  // namespace
