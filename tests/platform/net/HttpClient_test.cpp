#include "platform/net/HttpClient.h"

#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

using platform::net::CHttpClient;
using platform::net::HttpOutcome;
using platform::net::HttpRequest;

// Counts how often each request (by URL) was released and how.
struct Releases {
    std::mutex mutex;
    std::map<std::string, int> count;
    std::vector<HttpOutcome> outcomes;

    static void Observe(void* context, const HttpRequest& request, const HttpOutcome& outcome)
    {
        auto* self = static_cast<Releases*>(context);
        std::lock_guard lock(self->mutex);
        ++self->count[request.url];
        self->outcomes.push_back(outcome);
    }
};

HttpRequest MakeRequest(const std::string& method, const std::string& url)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.userAgent = "Tester/2.0";
    request.referrer = "Application";
    request.headers = {"X-Probe: one", "Content-Type: text/plain; charset=utf-8"};
    return request;
}

TEST(HttpClient, DeliversEachMethodWithItsHeadersAndBody)
{
    test::LoopbackHttpServer server;
    CHttpClient client;
    Releases releases;
    client.SetObserver(&Releases::Observe, &releases);

    struct Case {
        std::string method;
        std::string body;
    };
    const Case cases[] = {{"POST", ""}, {"POST", "payload"}, {"GET", ""}, {"HEAD", ""}, {"PUT", "x=1"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HttpRequest request = MakeRequest(cases[i].method, server.Url() + "/p/" + std::to_string(i) + "?a=b%20c");
        request.body = cases[i].body;
        ASSERT_TRUE(client.Submit(request));
        ASSERT_TRUE(server.WaitForRequests(i + 1, 5000)) << cases[i].method;
        test::ReceivedRequest got = server.Requests()[i];
        EXPECT_EQ(got.method, cases[i].method);
        EXPECT_EQ(got.target, "/p/" + std::to_string(i) + "?a=b%20c");
        EXPECT_EQ(got.body, cases[i].body);
        EXPECT_EQ(got.headers["user-agent"], "Tester/2.0");
        EXPECT_EQ(got.headers["referer"], "Application");
        EXPECT_EQ(got.headers["x-probe"], "one");
        EXPECT_EQ(got.headers["content-type"], "text/plain; charset=utf-8");
    }
    ASSERT_TRUE(client.WaitIdle(5000));
    std::lock_guard lock(releases.mutex);
    ASSERT_EQ(releases.outcomes.size(), std::size(cases));
    for (const HttpOutcome& outcome : releases.outcomes) {
        EXPECT_TRUE(outcome.completed) << outcome.error;
        EXPECT_EQ(outcome.status, 204);
    }
}

TEST(HttpClient, RefusedConnectionIsReleasedOnceAsAFailure)
{
    CHttpClient client;
    Releases releases;
    client.SetObserver(&Releases::Observe, &releases);
    const std::string url = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/g/collect?v=2";
    ASSERT_TRUE(client.Submit(MakeRequest("POST", url)));
    ASSERT_TRUE(client.WaitIdle(5000));
    EXPECT_EQ(client.Pending(), 0u);
    std::lock_guard lock(releases.mutex);
    EXPECT_EQ(releases.count[url], 1);
    ASSERT_EQ(releases.outcomes.size(), 1u);
    EXPECT_FALSE(releases.outcomes[0].completed);
    EXPECT_FALSE(releases.outcomes[0].error.empty());
}

TEST(HttpClient, SubmitReturnsWhileTheServerHoldsItsAnswer)
{
    test::LoopbackHttpServer server;
    server.SetStalled(true);
    CHttpClient client;
    ASSERT_TRUE(client.Submit(MakeRequest("POST", server.Url() + "/slow")));
    // Submit came back although no answer can have been given yet.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(client.Pending(), 1u);
    server.SetStalled(false);
    EXPECT_TRUE(client.WaitIdle(5000));
}

TEST(HttpClient, EndingWithRequestsInFlightReleasesEachExactlyOnce)
{
    test::LoopbackHttpServer server;
    server.SetStalled(true);
    Releases releases;
    {
        CHttpClient::Limits limits;
        limits.shutdownGraceMs = 100;
        CHttpClient client(limits);
        client.SetObserver(&Releases::Observe, &releases);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(client.Submit(MakeRequest("POST", server.Url() + "/hit" + std::to_string(i))));
        ASSERT_TRUE(server.WaitForRequests(3, 5000));
    }
    std::lock_guard lock(releases.mutex);
    ASSERT_EQ(releases.count.size(), 3u);
    for (const auto& [url, count] : releases.count)
        EXPECT_EQ(count, 1) << url;
    for (const HttpOutcome& outcome : releases.outcomes)
        EXPECT_EQ(outcome.error, "aborted");
}

TEST(HttpClient, RefusesWhatItCannotSend)
{
    CHttpClient::Limits limits;
    limits.maxPending = 1;
    limits.shutdownGraceMs = 0;
    test::LoopbackHttpServer server;
    server.SetStalled(true);
    CHttpClient client(limits);
    EXPECT_FALSE(client.Submit(MakeRequest("GET", "file:///etc/passwd")));
    EXPECT_FALSE(client.Submit(MakeRequest("GET", "ftp://127.0.0.1/")));
    EXPECT_TRUE(client.Submit(MakeRequest("GET", server.Url() + "/one")));
    EXPECT_FALSE(client.Submit(MakeRequest("GET", server.Url() + "/two")));
}

}  // namespace
