// The desktop host the wallpaper mode runs on: it reports each change of the desktop once, asks
// the display for its compositing manager only now and then, and measures a change from the state
// the wallpaper's path was chosen by.
#include "D3DApplication/D3DApp.h"
#include "D3DApplication/FrameworkWallpaperHost.h"

#include <gtest/gtest.h>

namespace {

class IdleApp : public CD3DApplication {
public:
    IdleApp() : CD3DApplication("") {}
    HRESULT RenderFrame() override { return S_OK; }
};

struct FakeDisplay {
    bool composition = false;
    int asked = 0;
    double now = 100.0;
};

CFrameworkWallpaperHost MakeHost(IdleApp& app, FakeDisplay& display)
{
    return CFrameworkWallpaperHost(
        app, [&display] { ++display.asked; return display.composition; }, [&display] { return display.now; });
}

TEST(FrameworkWallpaperHost, CompositionChangesAreMeasuredFromThePathsStartAndReportedOnce)
{
    struct Case {
        bool startedWithCompositor;
        bool compositorNow;
        bool changed;
    };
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
    EXPECT_EQ(display.asked, 1);
    display.composition = true;
    for (int frame = 0; frame < 100; ++frame) {
        display.now += 0.01;
        EXPECT_FALSE(host.TakeCompositionChange()) << "asked again before the poll's time, frame " << frame;
    }
    EXPECT_EQ(display.asked, 1);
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
    app.m_bWallpaperTargetReady = true;
    EXPECT_TRUE(host.IsReady());
    host.Stop();  // nothing on the desktop to give back: harmless
    host.Shutdown();
}

}  // namespace
