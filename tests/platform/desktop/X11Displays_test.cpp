/*
 * Runs the X11 display backend and the window check against a private Xvfb. The first test splits
 * the screen into two RandR monitors with xrandr and queries the backend. It checks monitor
 * geometry and modes, the single GPU's GL core version, and the adapters built from that
 * configuration. The second test asks CheckX11Window about a real window, about ids with no
 * window, and about a display with no server.
 */
#include "platform/desktop/Displays.h"
#include "platform/desktop/X11Windows.h"

#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>

// Last: Xlib defines macros (None, Bool) that clash with GoogleTest.
#include <X11/Xlib.h>

using namespace platform::desktop;

namespace {

TEST(X11Displays, XvfbWithTwoVirtualMonitorsListsBothWithTheirModes)
{
    if (!testing_support::ProgramExists("Xvfb") || !testing_support::ProgramExists("xrandr"))
        GTEST_SKIP() << "Xvfb or xrandr is not installed (packages xvfb, x11-xserver-utils)";
    testing_support::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    // The screen's own monitor gives way to two monitors: the left half on the output, the right
    // half virtual.
    ASSERT_EQ(testing_support::RunWithDisplay(
                  server.Display(), {"xrandr", "--setmonitor", "LEFT", "640/169x1024/271+0+0", "screen"}), 0);
    // The geometry reads width/mm x height/mm + x + y. Each monitor is 640 by 1024 pixels, RIGHT
    // starts at x 640, and "none" ties it to no output.
    ASSERT_EQ(testing_support::RunWithDisplay(
                  server.Display(), {"xrandr", "--setmonitor", "RIGHT", "640/169x1024/271+640+0", "none"}), 0);

    std::unique_ptr<IDisplayBackend> backend = CreateX11DisplayBackend(server.Display());
    ASSERT_TRUE(backend);
    const DisplayConfiguration config = backend->Query();
    ASSERT_EQ(config.monitors.size(), 2u);
    std::vector<std::string> names;
    for (const MonitorOutput& m : config.monitors) {
        names.push_back(m.deviceName);
        EXPECT_EQ(m.width, 640u);
        EXPECT_EQ(m.height, 1024u);
        EXPECT_EQ(m.desktopMode.format, kFormatX8R8G8B8);
        EXPECT_FALSE(m.modes.empty()) << m.deviceName;
        EXPECT_EQ(m.gpu, 0u);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LEFT", "RIGHT"}));
    const auto right = std::find_if(config.monitors.begin(), config.monitors.end(),
                                    [](const MonitorOutput& m) { return m.deviceName == "RIGHT"; });
    EXPECT_EQ(right->x, 640);
    // The output's mode list (the whole screen) belongs to the monitor laid on it.
    const auto left = std::find_if(config.monitors.begin(), config.monitors.end(),
                                   [](const MonitorOutput& m) { return m.deviceName == "LEFT"; });
    EXPECT_TRUE(std::any_of(left->modes.begin(), left->modes.end(),
                            [](const DisplayMode& mode) { return mode.width == 1280 && mode.height == 1024; }));

    // Mesa's renderer answers through GLX: llvmpipe offers a core profile of 3.3 or more.
    ASSERT_EQ(config.gpus.size(), 1u);
    // Folds major and minor into one number, so that 3.3 gives 33 and 4.5 gives 45; one comparison
    // then checks for at least 3.3.
    const int version = config.gpus[0].glCoreMajor * 10 + config.gpus[0].glCoreMinor;
    EXPECT_GE(version, 33);
    const std::vector<DisplayAdapter> adapters = BuildAdapters(config);
    EXPECT_EQ(adapters[0].caps.PixelShaderVersion, PixelShaderVersion(3, 0));
    // Both monitors sit on GPU 0, so its adapter's group counts two.
    EXPECT_EQ(adapters[0].caps.NumberOfAdaptersInGroup, 2u);
}

TEST(X11Displays, WindowCheckTellsExistingMissingAndNoDisplay)
{
    // A display number with no server gives NoDisplay, checked before Xvfb is started.
    EXPECT_EQ(CheckX11Window(1, ":65000"), WindowCheck::NoDisplay);
    testing_support::XvfbServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(CheckX11Window(DefaultRootWindow(display), server.Display()), WindowCheck::Exists);
    XCloseDisplay(display);
    // Id 0 and 0x1FFFFFFF, the largest 29-bit id, name no window on the fresh server, so both must
    // be reported Missing.
    EXPECT_EQ(CheckX11Window(0, server.Display()), WindowCheck::Missing);
    EXPECT_EQ(CheckX11Window(0x1FFFFFFF, server.Display()), WindowCheck::Missing);
}

}  // namespace
