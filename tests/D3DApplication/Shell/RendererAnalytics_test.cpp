// The renderer's usage statistics at start-up and the main loop's keep-alive, sent to a loopback
// collector.
#include "D3DApplication/RendererAnalytics.h"
#include "D3DApplication/StandInScene.h"
#include "Foundation/GoogleAnalytics4.h"
#include "Foundation/SysUtils.h"
#include "ShellTestDirs.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::system::RegistryRoot;

TEST(RendererAnalytics, VersionAndScreenNames)
{
    // The text after the first underscore of the second argument becomes the third part:
    // "vellmoor_412" gives "412" and "a_b_c" keeps "b_c". A tag with no underscore, such as
    // "local", is appended whole.
    EXPECT_EQ(AnalyticsAppVersion("1.1", "vellmoor_412"), "1.1.412");
    EXPECT_EQ(AnalyticsAppVersion("1.1", "a_b_c"), "1.1.b_c");
    EXPECT_EQ(AnalyticsAppVersion("1.1", "local"), "1.1.local");
    // Spaces in the name become underscores, and the flag picks "/Wallpaper" over "/Screensaver".
    EXPECT_EQ(AnalyticsScreenName("Vellmoor 3D Screensaver", true), "Vellmoor_3D_Screensaver/Wallpaper");
    EXPECT_EQ(AnalyticsScreenName("Vellmoor", false), "Vellmoor/Screensaver");
}

class StatisticsApp : public CStandInScene {
public:
    explicit StatisticsApp(const std::string& packDir, const std::string& commandLine = "")
        : CStandInScene(commandLine), m_PackDir(packDir)
    {
        SetUseRecordingDevice(true);
        m_nLoadingSteps = 1;
    }
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }

private:
    std::string m_PackDir;
};

// An isolated registry whose statistics go to a loopback collector.
class LoopbackCollector : public testing::Test {
protected:
    void SetUp() override
    {
        // The collector address goes into the isolated registry before any application starts, so
        // every statistics request of the test reaches the loopback server.
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, GoogleAnalytics4::kSettingsKey,
                                      GoogleAnalytics4::kCollectorUrlValue, server.Url(), true),
                  0);
    }
    ShellTestDirs isolated;
    test::LoopbackHttpServer server;
};
using RendererAnalyticsStart = LoopbackCollector;
using StatisticsKeepAlive = LoopbackCollector;

TEST_F(RendererAnalyticsStart, DescribesTheProgramAndMarksOnlyTheFirstVisit)
{
    // The stored session count is 41 and each start raises it by one. That is why the first run
    // reports sct=42 and the second sct=43.
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Mosswick", "SessionCount", "41"), 0);
    std::vector<std::string> firstHits;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Requests from earlier runs stay on the server, so this run's hits are read from index
        // before on.
        const std::size_t before = server.Requests().size();
        StatisticsApp app(isolated.dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_FALSE(app.m_pAnalytics) << "the hosting test program never enabled statistics";
        app.InitAnalytics();
        ASSERT_TRUE(app.m_pAnalytics);
        EXPECT_EQ(app.m_strAnalyticsScreen, "Vellmoor/Screensaver");
        app.m_pAnalytics.reset();  // its end sends the closing event
        // Two requests are awaited: the start-up hit, read at index before, and the closing event
        // sent when the analytics object is destroyed.
        ASSERT_TRUE(server.WaitForRequests(before + 2, 60000)) << "timed out waiting for the start-up hits";
        const std::string hit = server.Requests().at(before).target;
        for (const std::string& part : {std::string("sct=") + (run == 0 ? "42" : "43"), std::string("up.is_wallpaper=False"),
                                       std::string("upn.screen_count="), std::string("up.screen_size="),
                                       std::string("up.language=en"), std::string("up.app_name=Vellmoor")}) {
            EXPECT_NE(hit.find("&" + part), std::string::npos) << part << " not in " << hit;
        }
        // The first-visit marker appears only on the first run. The second run shares the same
        // scratch directories and so is not a first visit.
        EXPECT_EQ(hit.find("&_fv=1") != std::string::npos, run == 0) << hit;
        app.Cleanup3DEnvironment();
    }
}

// The event names of the requests from index on, sorted (hits travel side by side).
std::vector<std::string> EventsFrom(test::LoopbackHttpServer& server, std::size_t from)
{
    std::vector<std::string> events;
    const auto requests = server.Requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const std::string& target = requests[i].target;
        // Requests without an en parameter are skipped. For "...&en=end&x=1" the name is "end";
        // when no '&' follows, find returns npos and substr takes the rest of the target.
        const std::size_t at = target.find("&en=");
        if (at != std::string::npos)
            events.push_back(target.substr(at + 4, target.find('&', at + 4) - at - 4));
    }
    std::sort(events.begin(), events.end());
    return events;
}

TEST_F(StatisticsKeepAlive, EveryFiveMinutesAnEventAfterHalfAnHourAScreenViewNeverInTheTestingMode)
{
    for (bool testing : {false, true}) {
        SCOPED_TRACE(testing);
        // The second pass switches the testing mode on through the command line.
        StatisticsApp app(isolated.dirs.Path(), testing ? "/TESTINGMODE=1,0,0" : "");
        ASSERT_EQ(app.Create(nullptr), S_OK);
        double now = 0.0;
        // The keep-alive reads the time through this clock, so the test sets each moment exactly
        // instead of waiting minutes.
        app.m_StatisticsClock = [&] { return now; };
        const std::size_t start = server.Requests().size();
        app.InitAnalytics();
        ASSERT_TRUE(app.m_pAnalytics);
        // The start-up's timing and screen view first, so that the later hits are counted alone.
        ASSERT_TRUE(server.WaitForRequests(start + 3, 60000)) << "timed out waiting for the start-up hits";
        const std::size_t before = server.Requests().size();
        for (double t : {299.0, 300.0, 300.5, 600.0, 2500.0}) {
            now = t;  // 300.5: past five minutes; 600: 299.5 s after that hit; 2500: past half an hour
            app.AnalyticsKeepAlive();
        }
        app.m_pAnalytics.reset();  // its end sends "end"
        // The lists are in sorted order. In normal mode the five keep-alive calls give two
        // page_view hits and one ScreenView, and destruction adds "end". In testing mode only
        // "end" arrives.
        const std::vector<std::string> expected =
            testing ? std::vector<std::string>{"end"}
                    : std::vector<std::string>{"ScreenView", "end", "page_view", "page_view"};
        ASSERT_TRUE(server.WaitForRequests(before + expected.size(), 60000)) << "timed out waiting for the hits";
        EXPECT_EQ(EventsFrom(server, before), expected);
        app.Cleanup3DEnvironment();
    }
}

}  // namespace
