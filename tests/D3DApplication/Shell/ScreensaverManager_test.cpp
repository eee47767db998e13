// The link to the outside screen-saver manager over a private runtime directory: the manager is a
// lock held by the test and a listener on the per-user channel.
#include "D3DApplication/ScreensaverManager.h"
#include "platform/system/InstanceLock.h"
#include "platform/system/UserMessages.h"
#include "ShellTestDirs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Received(platform::system::UserMessageListener& manager)
{
    std::vector<std::string> names;
    while (auto name = manager.Poll())
        names.push_back(*name);
    return names;
}

class ManagerLinkTest : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    double now = 100.0;
    CScreensaverManagerLink link{[this] { return now; }};
    platform::system::UserMessageListener manager;
    platform::system::InstanceLock managerLock;

    void SetUp() override { ASSERT_TRUE(manager.Open()); }
};

TEST_F(ManagerLinkTest, WithoutTheManagerTheRendererCountsDownAlone)
{
    EXPECT_FALSE(link.Open());
    EXPECT_TRUE(link.OnChannelMessage(managernames::kMonitorPowerOff));
    EXPECT_EQ(link.ManagerPowerOffState(), -1);
    link.MonitorSwitchedOff();
    link.UserInput();
    EXPECT_TRUE(Received(manager).empty()) << "nothing is posted without the manager";

    // A manager that starts after the renderer is not seen by it.
    ASSERT_TRUE(managerLock.TryAcquire(managernames::kLock));
    now += 5.0;
    EXPECT_EQ(link.ManagerPowerOffState(), -1);
}

TEST_F(ManagerLinkTest, TheManagerHoldsTheCountdownUntilItAsksAndHearsTheTimerMessages)
{
    ASSERT_TRUE(managerLock.TryAcquire(managernames::kLock));
    ASSERT_TRUE(link.Open());
    EXPECT_EQ(link.ManagerPowerOffState(), 0);
    EXPECT_FALSE(link.OnChannelMessage("MosswickReloadRegInfoMessage"));
    EXPECT_EQ(link.ManagerPowerOffState(), 0);
    EXPECT_TRUE(link.OnChannelMessage(managernames::kMonitorPowerOff));
    EXPECT_EQ(link.ManagerPowerOffState(), 1);
    EXPECT_EQ(link.ManagerPowerOffState(), 0) << "a request is taken once";

    link.MonitorSwitchedOff();
    link.MonitorSwitchedOn();
    link.UserInput();
    EXPECT_EQ(Received(manager), (std::vector<std::string>{managernames::kStopTimer, managernames::kStartTimer,
                                                           managernames::kRestartTimer}));

    // Once the manager has let go of its lock (seen within a second), the renderer is on its own.
    EXPECT_TRUE(link.OnChannelMessage(managernames::kMonitorPowerOff));
    managerLock.Release();
    now += 0.5;
    EXPECT_EQ(link.ManagerPowerOffState(), 1) << "checked at most once a second";
    now += 1.0;
    EXPECT_EQ(link.ManagerPowerOffState(), -1);
    ASSERT_TRUE(managerLock.TryAcquire(managernames::kLock));
    now += 5.0;
    EXPECT_EQ(link.ManagerPowerOffState(), -1) << "gone stays gone";
    link.UserInput();
    EXPECT_TRUE(Received(manager).empty());
}

}  // namespace
