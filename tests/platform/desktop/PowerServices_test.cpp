// The desktop's power services on a private Xvfb and without any display or system bus. Nothing
// is ever switched off or suspended: only reading, switching the monitor on, and refusals.
#include "platform/desktop/PowerServices.h"

#include "support/ScopedTestDirs.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform::desktop;

namespace {

// Reads the idle time and the DPMS power-off time-out from a private Xvfb. It then changes the
// DPMS settings with xset and checks each time-out that is read back.
TEST(PowerServices, DpmsTimeoutsAndIdleTimeFromTheDisplay)
{
    if (!testing_support::ProgramExists("Xvfb") || !testing_support::ProgramExists("xset"))
        GTEST_SKIP() << "Xvfb or xset is not installed (packages xvfb, x11-xserver-utils)";
    testing_support::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";

    // Xvfb was just started, so the idle time is expected to lie between 0 and 600 seconds.
    const std::optional<double> idle = X11IdleSeconds(server.Display());
    ASSERT_TRUE(idle.has_value()) << "Xvfb has the screen-saver extension";
    EXPECT_GE(*idle, 0.0);
    EXPECT_LT(*idle, 600.0);

    // An unknown time-out stands for a server without DPMS. Forcing a monitor level must then fail
    // too, and the remaining cases cannot run.
    if (!DpmsPowerOffTimeout(server.Display()).has_value()) {
        // Debian's Xvfb is built without DPMS: the time-out is unknown and no level can be forced.
        EXPECT_FALSE(DpmsForceMonitor(true, server.Display()));
        return;
    }
    // The expected value is the smallest nonzero of the three xset values (standby, suspend, off):
    // 300 from 300/400/500, 450 from 0/0/450, 100 from 0/200/100. After -dpms it is 0, and -1
    // means the value is not checked.
    struct Case {
        std::vector<std::string> xset;
        int timeout;
    } cases[] = {
        {{"+dpms"}, -1},  // only switches DPMS on with the server's own time-outs
        {{"dpms", "300", "400", "500"}, 300},
        {{"dpms", "0", "0", "450"}, 450},
        {{"dpms", "0", "200", "100"}, 100},
        {{"-dpms"}, 0},
    };
    for (const Case& c : cases) {
        // Puts the program name first, so that the case's arguments form one xset command.
        std::vector<std::string> command{"xset"};
        command.insert(command.end(), c.xset.begin(), c.xset.end());
        ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), command), 0);
        const std::optional<int> timeout = DpmsPowerOffTimeout(server.Display());
        ASSERT_TRUE(timeout.has_value()) << "Xvfb offers DPMS";
        // The +dpms case keeps whatever time-outs the server already had, so it only checks that
        // some value can be read.
        if (c.timeout >= 0) {
            EXPECT_EQ(*timeout, c.timeout) << c.xset[0];
        }
    }
    // The last case left DPMS off, so forcing the monitor off is refused. Switching DPMS back on
    // lets forcing it on succeed.
    EXPECT_FALSE(DpmsForceMonitor(false, server.Display())) << "DPMS is off: a forced level is refused";
    ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), {"xset", "+dpms"}), 0);
    EXPECT_TRUE(DpmsForceMonitor(true, server.Display()));
}

// X11ScreenSaverSettings must report what xset set: active with the given time-out, or inactive
// with 0 after "s off".
TEST(PowerServices, ScreenSaverSettingsAreTheServersOwn)
{
    // A display number with no server behind it yields nullopt, checked before any Xvfb is needed.
    EXPECT_EQ(X11ScreenSaverSettings(":9999"), std::nullopt) << "no display, no answer";
    if (!testing_support::ProgramExists("Xvfb") || !testing_support::ProgramExists("xset"))
        GTEST_SKIP() << "Xvfb or xset is not installed (packages xvfb, x11-xserver-utils)";
    testing_support::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    const struct Case {
        std::vector<std::string> xset;
        bool active;
        int timeout;
    } cases[] = {
        {{"s", "600"}, true, 600},
        {{"s", "off"}, false, 0},
        {{"s", "45"}, true, 45},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command{"xset"};
        command.insert(command.end(), c.xset.begin(), c.xset.end());
        ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), command), 0);
        const std::optional<ScreenSaverSettings> settings = X11ScreenSaverSettings(server.Display());
        ASSERT_TRUE(settings.has_value()) << c.xset[1];
        EXPECT_EQ(settings->active, c.active) << c.xset[1];
        EXPECT_EQ(settings->timeoutSeconds, c.timeout) << c.xset[1];
    }
}

// Waits until the watch gives the wanted answer; false when that did not come in time.
template <typename Ask>
bool Eventually(Ask ask, bool wanted)
{
    // Polls every 20 ms for up to 20 s. An answer that turns up just as the deadline passes still
    // counts, because ask is checked before the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ask() != wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// DisplayPowerWatch must follow changes that another client (xset) makes while the watch is alive:
// the screen saver's activate and reset, then DPMS forced off and on.
TEST(PowerServices, TheWatchFollowsTheXScreenSaverAndTheDpmsLevel)
{
    if (!testing_support::ProgramExists("Xvfb") || !testing_support::ProgramExists("xset"))
        GTEST_SKIP() << "Xvfb or xset is not installed (packages xvfb, x11-xserver-utils)";
    testing_support::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    DisplayPowerWatch watch(server.Display());
    // A freshly started Xvfb has its screen saver off.
    EXPECT_FALSE(watch.SaverActive());
    ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), {"xset", "s", "activate"}), 0);
    EXPECT_TRUE(Eventually([&] { return watch.SaverActive(); }, true)) << "timed out waiting for the saver to show";
    ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), {"xset", "s", "reset"}), 0);
    EXPECT_TRUE(Eventually([&] { return watch.SaverActive(); }, false)) << "timed out waiting for the saver to end";

    // Without DPMS the watch reports the monitor's state as unknown, not as on.
    if (!DpmsPowerOffTimeout(server.Display()).has_value()) {
        EXPECT_FALSE(watch.MonitorOn().has_value()) << "no DPMS: the monitor's state is unknown";
        return;
    }
    // A virtual server's monitor can be switched off without harm.
    ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), {"xset", "+dpms"}), 0);
    // Checked at once rather than polled: right after +dpms the monitor is expected on.
    EXPECT_EQ(watch.MonitorOn(), std::optional<bool>(true));
    ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), {"xset", "dpms", "force", "off"}), 0);
    EXPECT_TRUE(Eventually([&] { return watch.MonitorOn() == std::optional<bool>(false); }, true))
        << "timed out waiting for the monitor to go off";
    ASSERT_EQ(testing_support::RunWithDisplay(server.Display(), {"xset", "dpms", "force", "on"}), 0);
    EXPECT_TRUE(Eventually([&] { return watch.MonitorOn() == std::optional<bool>(true); }, true))
        << "timed out waiting for the monitor to come back";
}

TEST(PowerServices, WithoutDisplayOrSystemBusEverythingIsUnknown)
{
    // The system bus points at a path that does not exist, and the display has no server, so every
    // X11 and logind query has nothing to reach.
    testing_support::ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", std::string("unix:path=/nonexistent/vellmoor-bus")};
    const std::string noDisplay = ":31999";
    EXPECT_FALSE(X11IdleSeconds(noDisplay).has_value());
    EXPECT_FALSE(DpmsPowerOffTimeout(noDisplay).has_value());
    EXPECT_FALSE(DpmsForceMonitor(false, noDisplay));
    DisplayPowerWatch watch(noDisplay);
    EXPECT_FALSE(watch.MonitorOn().has_value());
    EXPECT_FALSE(watch.SaverActive());
    // The logind calls fail without a system bus, and LogindSuspend must still fill in a reason
    // for the refusal.
    EXPECT_FALSE(LogindIdleSuspendTimeout().has_value());
    std::string reason;
    EXPECT_FALSE(LogindSuspend(&reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
