/*
 * Runs the display survey against a real X server started with Xvfb: two virtual monitors are
 * defined with xrandr on one screen, and the settings model surveys them through the X11 back end.
 * The test checks the monitor and adapter tables, the multi-monitor choice in the monitor list,
 * and the screen count in the statistics sent to a loopback HTTP collector. It is skipped when
 * Xvfb or xrandr is missing.
 */
#include "saver/SelectionLists.h"
#include "saver/SettingsModel.h"

#include "SaverFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/XvfbServer.h"
#include "saver/Analytics.h"
#include "Foundation/SysUtils.h"

using namespace saver_test;

namespace {

TEST_F(SaverTest, SurveyUnderXvfbListsTwoVirtualMonitorsWithTheirModes)
{
    if (!testing_support::ProgramExists("Xvfb") || !testing_support::ProgramExists("xrandr"))
        GTEST_SKIP() << "Xvfb or xrandr is not installed (packages xvfb, x11-xserver-utils)";
    testing_support::XvfbServer server("1600x1200x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    ASSERT_EQ(testing_support::RunWithDisplay(
                  server.Display(), {"xrandr", "--setmonitor", "MAIN", "800/211x1200/317+0+0", "screen"}), 0);
    ASSERT_EQ(testing_support::RunWithDisplay(
                  server.Display(), {"xrandr", "--setmonitor", "SIDE", "800/211x600/159+800+0", "none"}), 0);
    std::unique_ptr<IDisplayBackend> backend = CreateX11DisplayBackend(server.Display());
    ASSERT_TRUE(backend);
    saver::CSettingsModel model(*backend);
    // The statistics go where the store says: to a loopback collector.
    test::LoopbackHttpServer statistics;
    // The collector address is written before LoadSettings, so the statistics go to the loopback
    // server.
    ASSERT_EQ(WriteRegistryString(platform::system::RegistryRoot::LocalMachine, GoogleAnalytics4::kSettingsKey,
                                  GoogleAnalytics4::kCollectorUrlValue, statistics.Url()), 0);
    model.LoadSettings();
    ASSERT_TRUE(model.SurveyDisplays());
    const saver::DisplayTables& tables = model.Tables();
    ASSERT_EQ(tables.Monitors.size(), 2u);
    for (const saver::AdapterInfo& adapter : tables.Adapters)
        EXPECT_FALSE(adapter.Devices.at(0).Modes.empty()) << adapter.Identifier.DeviceName;
    // One GPU drives both, so the multi-monitor choice is offered.
    const saver::MonitorListState list = saver::FillMonitorCombo(model.Settings(), model.Tables(), nullptr);
    EXPECT_EQ(list.list.items.size(), 4u);
    EXPECT_TRUE(list.list.enabled);
    // Waits up to 20000 ms for the first request; its query must report two screens.
    ASSERT_TRUE(statistics.WaitForRequests(1, 20000));
    EXPECT_NE(statistics.Requests()[0].target.find("&upn.screen_count=2"), std::string::npos);
    // The global analytics object still points at this test's server, so it is reset before any
    // later test runs.
    saver::g_analytics.reset();
}

}  // namespace
