/*
 * Tests the analytics client end to end against a loopback HTTP server. The fixture injects the
 * clock and the random numbers, so every query string can be compared exactly. A hit's target is
 * the fixed base query followed by the hit's parameters, which in every expected target here
 * appear sorted by name: _p takes the next random number, _s counts the hits, and _et is the
 * milliseconds since the previous hit. Other tests cover URL encoding, collector URL parsing, the
 * final "end" hit, dropping hits to a dead collector, seeding of the random generator, and
 * settings read from the registry.
 */
#include "Foundation/GoogleAnalytics4.h"

#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "platform/system/CrtRand.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>

namespace {

// The base query every Fixture hit starts with: client id CID-1 under the default measurement id.
const std::string kBase = "/g/collect?v=2&tid=G-VELLMOOR3D&cid=CID-1&seg=1";

// A client aimed at a loopback server, with a clock and random numbers the test controls.
struct Fixture {
    test::LoopbackHttpServer server;
    // The time the client's clock reports; tests move it forward by assigning to it.
    uint32_t now = 1000;
    // Values the client's random function hands out in order.
    std::deque<int> randoms;
    std::unique_ptr<GoogleAnalytics4> client;

    // The lambdas capture this, so a Fixture must not be copied or moved once the client exists.
    explicit Fixture(bool firstVisit = false, int sessionCount = 3)
    {
        GoogleAnalytics4::Options options;
        options.collectorUrl = server.Url();
        // With seeding off, the injected random function decides every value.
        options.seedRandom = false;
        options.clock = [this] { return now; };
        options.random = [this] {
            // Gives 0 once the queue is empty; that is why hits in later tests show _p=0.
            int value = randoms.empty() ? 0 : randoms.front();
            if (!randoms.empty())
                randoms.pop_front();
            return value;
        };
        // The first value drawn becomes the session id, which appears as sid=7.
        randoms = {7};  // the session id
        client = std::make_unique<GoogleAnalytics4>("CID-1", sessionCount, firstVisit, options);
    }

    // The targets of all hits so far, waiting for count of them.
    std::vector<std::string> Targets(std::size_t count)
    {
        // EXPECT rather than ASSERT, so on timeout the caller still gets whatever arrived and its
        // own size check reports the shortfall.
        EXPECT_TRUE(server.WaitForRequests(count, 5000));
        std::vector<std::string> targets;
        for (const test::ReceivedRequest& request : server.Requests())
            targets.push_back(request.target);
        return targets;
    }
};

TEST(GoogleAnalytics4, ScreenViewSendsPageViewThenScreenViewWithExactQueries)
{
    Fixture f(true, 3);
    f.client->SetAppName("A");
    f.client->SetAppVersion("1.1.5");
    f.client->SetScreenResolution("800x600");
    f.client->SetUserLanguage("en");
    // One value per hit: 11 for the page view and 12 for the screen view.
    f.randoms = {11, 12};
    f.now = 1500;
    f.client->SendScreenView("X");

    // Resolution and language are appended to the base query in the order they were set.
    const std::string base = kBase + "&sr=800x600&ul=en";
    const std::vector<std::string> targets = f.Targets(2);
    ASSERT_EQ(targets.size(), 2u);
    // firstVisit adds _fv=1, and the session's first hit carries _ss=1. sct is the session count
    // from the constructor. This page view has no sid and no _et.
    EXPECT_EQ(targets[0], base + "&_fv=1&_p=11&_s=1&_ss=1&dl=X&dt=X&en=page_view&sct=3"
                                 "&up.app_name=A&up.app_version=1.1.5");
    // Both hits are sent at 1500, so the screen view's _et is 1500 − 1500 = 0.
    EXPECT_EQ(targets[1], base + "&_et=0&_p=12&_s=2&dl=X&dt=X&en=ScreenView&ep.page_location=X"
                                 "&ep.page_title=X&sct=3&sid=7&up.app_name=A&up.app_version=1.1.5");

    // Every hit is a POST with an empty body and the program's own header block.
    test::ReceivedRequest hit = f.server.Requests()[0];
    EXPECT_EQ(hit.method, "POST");
    EXPECT_EQ(hit.body, "");
    // The user agent is app name, a slash, then version.
    EXPECT_EQ(hit.headers["user-agent"], "A/1.1.5");
    EXPECT_EQ(hit.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(hit.headers["origin"], GoogleAnalytics4::kOrigin);
    EXPECT_EQ(hit.headers["sec-fetch-mode"], "no-cors");
    EXPECT_EQ(hit.headers["connection"], "close");
    EXPECT_EQ(hit.headers["referer"], "Application");
}

TEST(GoogleAnalytics4, EventsAndTheirParameters)
{
    Fixture f;
    // Both hits are sent at the starting time 1000.
    f.client->SendScreenView("Vellmoor/Settings");  // hits 1-2
    f.now = 1250;
    f.client->SendEvent("supportSession");            // 3
    f.now = 1300;
    f.client->SendTiming(250);                        // 4
    f.client->SendTiming(-1);                         // 5
    f.client->SendEventWithParams("probe", {{"debug_mode", "0"}, {"session_id", "99"}});  // 6
    f.client->SetUserProperty("screen_count", "2");
    f.client->SetUserProperty("os", "Linux 6.1/x86_64 ~ü");
    f.client->SendEvent("VisitWebsiteClicked");       // 7

    const std::vector<std::string> t = f.Targets(7);
    ASSERT_EQ(t.size(), 7u);
    // The slash in the page name is percent-encoded in dl and dt.
    const std::string page = "&dl=Vellmoor%2FSettings&dt=Vellmoor%2FSettings";
    // "supportSession" goes out as a page view: no session id, no engagement time, the last page.
    EXPECT_EQ(t[2], kBase + "&_p=0&_s=3" + page + "&en=page_view&sct=3");
    // The timing at 1300 follows the page view at 1250, so _et = 50. A value of 250 goes out as
    // the numeric epn.value.
    EXPECT_EQ(t[3], kBase + "&_et=50&_p=0&_s=4" + page + "&en=timing&epn.value=250&sct=3&sid=7");
    // The timing of −1 goes out as the text parameter ep.value rather than epn.value.
    EXPECT_EQ(t[4], kBase + "&_et=0&_p=0&_s=5" + page + "&en=timing&ep.value=-1&sct=3&sid=7");
    // The caller's session_id is replaced; debug_mode with any value turns debugging on.
    EXPECT_EQ(t[5], kBase + "&_dbg=1&_et=0&_p=0&_s=6" + page + "&en=probe&sct=3&sid=7");
    // The numeric-looking property "2" goes out as upn.screen_count. The os text goes out as
    // up.os, with spaces, the slash and the UTF-8 bytes percent-encoded.
    EXPECT_EQ(t[6], kBase + "&_et=0&_p=0&_s=7" + page +
                        "&en=VisitWebsiteClicked&sct=3&sid=7&up.os=Linux%206.1%2Fx86_64%20~%C3%BC&upn.screen_count=2");
}

TEST(GoogleAnalytics4, BaseQueryIsNeverEncodedAndGrowsWithEachSetter)
{
    Fixture f;
    f.client->SetScreenResolution("800x600");
    f.client->SetScreenResolution("1920x1080");
    f.client->SetUserLanguage("de");
    // Each setter appends, so sr appears twice. The base query has no path and no encoding.
    EXPECT_EQ(f.client->GetBaseQuery(), "v=2&tid=G-VELLMOOR3D&cid=CID-1&seg=1&sr=800x600&sr=1920x1080&ul=de");
    f.client->SendEvent("e");
    // rfind with position 0 is a prefix test: it yields 0 only if the target starts with the
    // string.
    EXPECT_EQ(f.Targets(1)[0].rfind("/g/collect?v=2&tid=G-VELLMOOR3D&cid=CID-1&seg=1&sr=800x600&sr=1920x1080&ul=de&", 0), 0u);
}

TEST(GoogleAnalytics4, UrlEncodingOfValues)
{
    // Letters, digits and "-._~" pass through unchanged.
    EXPECT_EQ(GoogleAnalytics4::UrlEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(GoogleAnalytics4::UrlEncode("a b/c%&=+"), "a%20b%2Fc%25%26%3D%2B");
    // Non-ASCII text is encoded byte by byte from its UTF-8 form, in uppercase hex.
    EXPECT_EQ(GoogleAnalytics4::UrlEncode("Français"), "Fran%C3%A7ais");
}

TEST(GoogleAnalytics4, CollectorUrlSettingIsCheckedBeforeUse)
{
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        bool secure;
        unsigned port;
    };
    // Port 0 in an accepted case means the URL named no port, while an explicit :443 is kept.
    // Refused are other schemes, user info, a path or query, port 0 or above 65535, and an empty
    // host.
    const Case cases[] = {
        {"https://www.google-analytics.com", true, "www.google-analytics.com", true, 0},
        {"http://127.0.0.1:8080/", true, "127.0.0.1", false, 8080},
        {"https://collector.example:443", true, "collector.example", true, 443},
        {"ftp://host", false, "", true, 0},
        {"https://user@host", false, "", true, 0},
        {"https://host/path?x", false, "", true, 0},
        {"https://host:0", false, "", true, 0},
        {"https://host:99999", false, "", true, 0},
        {"https://", false, "", true, 0},
    };
    for (const Case& c : cases) {
        GoogleAnalytics4::Server server;
        ASSERT_EQ(GoogleAnalytics4::ParseCollectorUrl(c.url, server), c.ok) << c.url;
        // host, secure and port are only checked for accepted URLs.
        if (c.ok) {
            EXPECT_EQ(server.host, c.host);
            EXPECT_EQ(server.secure, c.secure);
            EXPECT_EQ(server.port, c.port);
        }
    }
}

TEST(GoogleAnalytics4, DestructionSendsEndAndReleasesTheSender)
{
    Fixture f;
    f.client->SendEvent("start");
    // Destroying the client sends one more hit, named "end", as the second request.
    f.client.reset();
    const std::vector<std::string> t = f.Targets(2);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(t[1].find("&en=end&"), std::string::npos);
}

TEST(GoogleAnalytics4, UnreachableCollectorDropsHitsWithoutWaiting)
{
    GoogleAnalytics4::Options options;
    // The test relies on nothing accepting connections on this loopback port, so every send fails.
    options.collectorUrl = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort());
    options.seedRandom = false;
    auto client = std::make_unique<GoogleAnalytics4>("CID-2", 1, true, options);
    client->SetAppName("A");
    for (int i = 0; i < 5; ++i)
        client->SendScreenView("X");
    // The queue must drain within 5 s although no hit can be delivered, and nothing is left
    // pending or retried.
    EXPECT_TRUE(client->GetSender().WaitForPending(5000));
    EXPECT_EQ(client->GetSender().GetPendingCount(), 0u);
    client.reset();  // the "end" hit is dropped the same way
}

TEST(GoogleAnalytics4, SeedsTheGeneratorSoRunsDoNotShareSessionIds)
{
    platform::system::CrtSrand(1);
    // The first number after seed 1, reduced to the range 0 to 1000000000, is the session id a
    // client that never seeds would pick.
    const int unseeded = platform::system::CrtRand() % 1000000001;
    test::LoopbackHttpServer server;
    int sameAsUnseeded = 0;
    for (int run = 0; run < 3; ++run) {
        // Default options seed the generator, so the clients' ids should differ from that unseeded
        // value.
        platform::system::CrtSrand(1);  // a fresh process starts from seed 1
        GoogleAnalytics4::Options options;
        options.collectorUrl = server.Url();
        GoogleAnalytics4 client("CID-3", 1, false, options);
        sameAsUnseeded += client.GetSessionId() == unseeded;
    }
    // Allows up to two chance matches out of three runs.
    EXPECT_LT(sameAsUnseeded, 3);
}

TEST(GoogleAnalytics4, CollectorAndMeasurementIdComeFromTheSettings)
{
    testing_support::ScratchDir registry;
    // Points registry storage at the scratch directory for this test.
    testing_support::ScopedEnv env("VELLMOOR_REGISTRY_DIR", registry.Path());
    using platform::system::RegistryRoot;

    // With nothing stored, the built-in collector and measurement id are used.
    const GoogleAnalytics4::Options defaults = GoogleAnalytics4::ReadOptions();
    EXPECT_EQ(defaults.collectorUrl, "https://www.google-analytics.com");
    EXPECT_EQ(defaults.measurementId, "G-VELLMOOR3D");

    test::LoopbackHttpServer server;
    const auto write = [](const char* name, const std::string& value) {
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, GoogleAnalytics4::kSettingsKey, name, value, true), 0);
    };
    write(GoogleAnalytics4::kCollectorUrlValue, server.Url());
    write(GoogleAnalytics4::kMeasurementIdValue, "G-TEST42");
    // Without an options argument, the constructor reads the settings. The temporary sends
    // "probe", then "end" when it is destroyed, so two hits.
    GoogleAnalytics4("CID-4", 1, false).SendEvent("probe");
    // An id that would change the query is refused for the default, with a log line.
    write(GoogleAnalytics4::kMeasurementIdValue, "X&cid=forged");
    // Hits 3 and 4 come from this client, which is why index 2 is its probe.
    GoogleAnalytics4("CID-5", 1, false).SendEvent("probe");

    ASSERT_TRUE(server.WaitForRequests(4, 5000));
    const std::vector<test::ReceivedRequest> hits = server.Requests();
    EXPECT_EQ(hits[0].target.rfind("/g/collect?v=2&tid=G-TEST42&cid=CID-4&seg=1&", 0), 0u) << hits[0].target;
    // The stored id contains "&cid=", which would add a parameter, so the default id is used
    // instead.
    EXPECT_EQ(hits[2].target.rfind("/g/collect?v=2&tid=G-VELLMOOR3D&cid=CID-5&seg=1&", 0), 0u) << hits[2].target;
    EXPECT_NE(g_Log.GetText().find("FAILED to use the statistics measurement id \"X&cid=forged\""), std::string::npos);
}

}  // namespace
