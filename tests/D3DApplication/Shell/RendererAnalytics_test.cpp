// The renderer's usage statistics at start-up, sent to a loopback collector.
#include "D3DApplication/RendererAnalytics.h"
#include "D3DApplication/StandInScene.h"
#include "Foundation/GoogleAnalytics4.h"
#include "Foundation/SysUtils.h"
#include "ShellTestDirs.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

namespace {

using platform::system::RegistryRoot;

TEST(RendererAnalytics, VersionAndScreenNames)
{
    EXPECT_EQ(AnalyticsAppVersion("1.1", "vellmoor_412"), "1.1.412");
    EXPECT_EQ(AnalyticsAppVersion("1.1", "a_b_c"), "1.1.b_c");
    EXPECT_EQ(AnalyticsAppVersion("1.1", "local"), "1.1.local");
    EXPECT_EQ(AnalyticsScreenName("Vellmoor 3D Screensaver", true), "Vellmoor_3D_Screensaver/Wallpaper");
    EXPECT_EQ(AnalyticsScreenName("Vellmoor", false), "Vellmoor/Screensaver");
}

class StatisticsApp : public CStandInScene {
public:
    explicit StatisticsApp(const std::string& packDir) : CStandInScene(""), m_PackDir(packDir)
    {
        SetUseRecordingDevice(true);
        m_nLoadingSteps = 1;
    }
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }

private:
    std::string m_PackDir;
};

TEST(RendererAnalytics, StartUpDescribesTheProgramAndMarksOnlyTheFirstVisit)
{
    ShellTestDirs isolated;
    test::LoopbackHttpServer server;
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, GoogleAnalytics4::kSettingsKey,
                                  GoogleAnalytics4::kCollectorUrlValue, server.Url(), true),
              0);
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Mosswick", "SessionCount", "41"), 0);
    std::vector<std::string> firstHits;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::size_t before = server.Requests().size();
        StatisticsApp app(isolated.dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_FALSE(app.m_pAnalytics) << "the hosting test program never enabled statistics";
        app.InitAnalytics();
        ASSERT_TRUE(app.m_pAnalytics);
        EXPECT_EQ(app.m_strAnalyticsScreen, "Vellmoor/Screensaver");
        app.m_pAnalytics.reset();  // its end sends the closing event
        ASSERT_TRUE(server.WaitForRequests(before + 2, 60000)) << "timed out waiting for the start-up hits";
        const std::string hit = server.Requests().at(before).target;
        for (const std::string& part : {std::string("sct=") + (run == 0 ? "42" : "43"), std::string("up.is_wallpaper=False"),
                                       std::string("upn.screen_count="), std::string("up.screen_size="),
                                       std::string("up.language=en"), std::string("up.app_name=Vellmoor")}) {
            EXPECT_NE(hit.find("&" + part), std::string::npos) << part << " not in " << hit;
        }
        EXPECT_EQ(hit.find("&_fv=1") != std::string::npos, run == 0) << hit;
        app.Cleanup3DEnvironment();
    }
}

}  // namespace
