#include "Foundation/WinInetRequest.h"

#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

namespace {

TEST(WinInetRequest, PostsWithTheAgentReferrerAndHeadersOfTheMoment)
{
    test::LoopbackHttpServer server;
    CWinInetRequest sender("Agent/1");
    EXPECT_TRUE(sender.IsSecure());
    EXPECT_EQ(sender.GetHost(), CWinInetRequest::kDefaultHost);
    sender.SetServer("127.0.0.1", false, server.Port());

    // Queued, not finished: the asynchronous answer.
    EXPECT_FALSE(sender.Post("/first?a=1"));
    EXPECT_EQ(sender.GetLastError(), CWinInetRequest::kErrorIoPending);
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    sender.SetHeaders("X-Later: yes\nContent-Type: text/plain\n");
    sender.Post("/second");
    sender.Get("/third", "Ref");
    ASSERT_TRUE(server.WaitForRequests(3, 5000));

    std::vector<test::ReceivedRequest> got = server.Requests();
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/first?a=1");
    EXPECT_EQ(got[0].body, "");
    EXPECT_EQ(got[0].headers["content-length"], "0");
    EXPECT_EQ(got[0].headers["user-agent"], "Agent/1");
    EXPECT_EQ(got[0].headers["referer"], "Application");
    EXPECT_EQ(got[0].headers["accept-encoding"], "gzip, deflate");
    EXPECT_EQ(got[0].headers["content-type"], "text/plain; charset=UTF-8");
    EXPECT_EQ(got[0].headers.count("x-later"), 0u);
    EXPECT_EQ(got[1].headers["x-later"], "yes");
    EXPECT_EQ(got[1].headers["content-type"], "text/plain");
    EXPECT_EQ(got[2].method, "GET");
    EXPECT_EQ(got[2].headers["referer"], "Ref");
}

TEST(WinInetRequest, ClosingWithRequestsInFlightReleasesThem)
{
    test::LoopbackHttpServer server;
    server.SetStalled(true);
    CWinInetRequest sender("Agent/1");
    sender.SetServer(nullptr, false, server.Port());  // null host: "localhost"
    sender.Post("/a");
    sender.Post("/b");
    ASSERT_TRUE(server.WaitForRequests(2, 5000));
    EXPECT_EQ(sender.GetPendingCount(), 2u);
    sender.CloseRequest();
    sender.CloseConnection();
    EXPECT_EQ(sender.GetPendingCount(), 2u);  // closing our references does not cut requests off
    sender.CloseAll();                        // ends the client: released once, after a short grace
    EXPECT_EQ(sender.GetPendingCount(), 0u);
    // The sender is usable again afterwards.
    server.SetStalled(false);
    sender.Post("/c");
    EXPECT_TRUE(sender.WaitForPending(5000));
    EXPECT_EQ(server.Requests().back().target, "/c");
}

// Each finished request reports on the standard output: a line per cookie its response set (none
// is kept), then its completion with the body it carried. A request cut off by closing says nothing.
TEST(WinInetRequest, FinishedRequestsReportCookiesAndCompletion)
{
    test::LoopbackHttpServer server;
    CWinInetRequest sender("Agent/1");
    sender.SetServer("127.0.0.1", false, server.Port());
    testing::internal::CaptureStdout();
    server.SetReplyHeaders("Set-Cookie: a=1\r\nSet-Cookie: b=2; Path=/\r\n");
    sender.Send("POST", "/hit", "v=2&en=start", nullptr);
    ASSERT_TRUE(sender.WaitForPending(5000)) << "timed out waiting for the first request";
    server.SetReplyHeaders("");
    sender.Post("/plain");
    ASSERT_TRUE(sender.WaitForPending(5000)) << "timed out waiting for the second request";
    server.SetStalled(true);
    sender.Post("/cut");
    ASSERT_TRUE(server.WaitForRequests(3, 5000));
    sender.CloseAll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cookie Rejected\nCookie Rejected\nStatus: Request complete: v=2&en=start\n"
              "Status: Request complete: \n");
    server.SetStalled(false);
}

}  // namespace
