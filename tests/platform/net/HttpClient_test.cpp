/*
 * Tests an asynchronous HTTP client against local servers. Each test sets an observer, submits
 * requests and waits, either for a loopback server to record them or for the client to go idle. It
 * then checks what the server received and what the observer was told. Releases gathers every
 * observer call under a mutex, keyed by URL, so a test can prove each request was reported exactly
 * once and with which outcome. TlsServer runs an openssl s_server child with a freshly made
 * self-signed certificate, so HTTPS cases can either trust the server or not. SetObserver comes
 * before Submit, and Releases is read only after WaitIdle or after the client is destroyed.
 */
#include "platform/net/HttpClient.h"

#include "support/LoopbackHttpServer.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

using platform::net::CHttpClient;
using platform::net::HttpOutcome;
using platform::net::HttpRequest;

// Counts how often each request (by URL) was released and how.
struct Releases {
    // Guards both containers: Observe takes it on every call and each test takes it before
    // reading, so no read races a late release.
    std::mutex mutex;
    // Keyed by URL, so tests give each request a distinct URL; a value above 1 means one request
    // was reported more than once.
    std::map<std::string, int> count;
    // Outcomes in the order the observer received them.
    std::vector<HttpOutcome> outcomes;

    // Matches the callback SetObserver takes; context is the Releases object registered with it.
    static void Observe(void* context, const HttpRequest& request, const HttpOutcome& outcome)
    {
        auto* self = static_cast<Releases*>(context);
        std::lock_guard lock(self->mutex);
        ++self->count[request.url];
        self->outcomes.push_back(outcome);
    }
};

// The user agent, referrer and both header lines are what DeliversEachMethodWithItsHeadersAndBody
// expects the server to see; body stays empty unless the caller sets it.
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

// Cases go one at a time: the test waits until the server holds i+1 requests, so Requests()[i] is
// always the case just sent.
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
    // Covers an empty and a non-empty POST body, GET and HEAD without a body, and PUT with a
    // form-like body.
    const Case cases[] = {{"POST", ""}, {"POST", "payload"}, {"GET", ""}, {"HEAD", ""}, {"PUT", "x=1"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The percent escape in the query must reach the server unchanged, as the target check on
        // got.target requires.
        HttpRequest request = MakeRequest(cases[i].method, server.Url() + "/p/" + std::to_string(i) + "?a=b%20c");
        request.body = cases[i].body;
        ASSERT_TRUE(client.Submit(request));
        // The server's list grows across iterations, so the count waited for is cumulative rather
        // than 1.
        ASSERT_TRUE(server.WaitForRequests(i + 1, 5000)) << cases[i].method;
        test::ReceivedRequest got = server.Requests()[i];
        EXPECT_EQ(got.method, cases[i].method);
        EXPECT_EQ(got.target, "/p/" + std::to_string(i) + "?a=b%20c");
        EXPECT_EQ(got.body, cases[i].body);
        // Header names are looked up in lower case; the request's referrer field must go out as
        // the "referer" header.
        EXPECT_EQ(got.headers["user-agent"], "Tester/2.0");
        EXPECT_EQ(got.headers["referer"], "Application");
        EXPECT_EQ(got.headers["x-probe"], "one");
        EXPECT_EQ(got.headers["content-type"], "text/plain; charset=utf-8");
    }
    // Going idle first guarantees all five releases have happened before the lock is taken and the
    // outcomes are counted.
    ASSERT_TRUE(client.WaitIdle(5000));
    std::lock_guard lock(releases.mutex);
    ASSERT_EQ(releases.outcomes.size(), std::size(cases));
    for (const HttpOutcome& outcome : releases.outcomes) {
        EXPECT_TRUE(outcome.completed) << outcome.error;
        // Each loopback answer is expected to come back as status 204 with the request marked
        // completed.
        EXPECT_EQ(outcome.status, 204);
    }
}

// Submit still accepts the request; the failure shows up only through the observer, once, with
// completed false and an error text.
TEST(HttpClient, RefusedConnectionIsReleasedOnceAsAFailure)
{
    CHttpClient client;
    Releases releases;
    client.SetObserver(&Releases::Observe, &releases);
    // Nothing is expected to accept connections on this port, so the connect is refused.
    const std::string url = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/g/collect?v=2";
    ASSERT_TRUE(client.Submit(MakeRequest("POST", url)));
    ASSERT_TRUE(client.WaitIdle(5000));
    // A released failure no longer counts as pending.
    EXPECT_EQ(client.Pending(), 0u);
    std::lock_guard lock(releases.mutex);
    EXPECT_EQ(releases.count[url], 1);
    ASSERT_EQ(releases.outcomes.size(), 1u);
    EXPECT_FALSE(releases.outcomes[0].completed);
    EXPECT_FALSE(releases.outcomes[0].error.empty());
}

// With the server stalled, a Submit that blocked until the answer came would never return, so
// reaching the next line shows it is asynchronous.
TEST(HttpClient, SubmitReturnsWhileTheServerHoldsItsAnswer)
{
    test::LoopbackHttpServer server;
    server.SetStalled(true);
    CHttpClient client;
    ASSERT_TRUE(client.Submit(MakeRequest("POST", server.Url() + "/slow")));
    // Submit came back although no answer can have been given yet.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    // A request that has been sent but not answered still counts as pending.
    EXPECT_EQ(client.Pending(), 1u);
    server.SetStalled(false);
    // Unstalling lets the held answer go, and the client can then drain.
    EXPECT_TRUE(client.WaitIdle(5000));
}

// The client is destroyed at the closing brace while all three requests are still waiting on the
// stalled server.
TEST(HttpClient, EndingWithRequestsInFlightReleasesEachExactlyOnce)
{
    test::LoopbackHttpServer server;
    server.SetStalled(true);
    Releases releases;
    {
        CHttpClient::Options options;
        // With a short grace and a server that never answers, the test expects the destructor to
        // end every request with the error "aborted".
        options.shutdownGraceMs = 100;
        CHttpClient client(options);
        client.SetObserver(&Releases::Observe, &releases);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(client.Submit(MakeRequest("POST", server.Url() + "/hit" + std::to_string(i))));
        ASSERT_TRUE(server.WaitForRequests(3, 5000));
    }
    // The client is gone by here, so every release it will ever make has already happened.
    std::lock_guard lock(releases.mutex);
    // Three distinct URLs give three keys, each of which must have been released exactly once.
    ASSERT_EQ(releases.count.size(), 3u);
    for (const auto& [url, count] : releases.count)
        EXPECT_EQ(count, 1) << url;
    for (const HttpOutcome& outcome : releases.outcomes)
        EXPECT_EQ(outcome.error, "aborted");
}

TEST(HttpClient, RefusesWhatItCannotSend)
{
    CHttpClient::Options options;
    // One pending slot: the first valid request fills it, because the stalled server never
    // answers, and the second is refused.
    options.maxPending = 1;
    // No grace, so destroying the client does not wait on the stalled request.
    options.shutdownGraceMs = 0;
    test::LoopbackHttpServer server;
    server.SetStalled(true);
    CHttpClient client(options);
    // URLs whose scheme is neither http nor https are refused at Submit and take no slot.
    EXPECT_FALSE(client.Submit(MakeRequest("GET", "file:///etc/passwd")));
    EXPECT_FALSE(client.Submit(MakeRequest("GET", "ftp://127.0.0.1/")));
    EXPECT_TRUE(client.Submit(MakeRequest("GET", server.Url() + "/one")));
    // Refused only because the single slot is taken by the request for "/one".
    EXPECT_FALSE(client.Submit(MakeRequest("GET", server.Url() + "/two")));
}

}  // namespace

namespace {

// An "openssl s_server" on 127.0.0.1 with a fresh certificate for the name "localhost".
struct TlsServer {
    // Holds the generated key and certificate files.
    testing_support::ScratchDir dir;
    // -1 means there is no child, so the destructor skips kill and waitpid.
    pid_t pid = -1;
    unsigned port = 0;
    // Read end of the pipe on the server's standard output.
    int m_Output = -1;

    // Returns false whenever openssl is missing or fails or no port can be read; the test then
    // skips.
    bool Start()
    {
        const std::string key = dir / "key.pem", cert = dir / "cert.pem";
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                 "-subj /CN=localhost -addext subjectAltName=DNS:localhost -days 2 -keyout " +
                                 key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return false;
        int out[2];
        // The pipe captures the child's stdout, which is the only place it reports its port.
        if (::pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stdout becomes the write end and the read end is closed, so only the
        // parent reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Port 0 lets the system pick a free port; -www makes s_server answer each HTTP request
        // with a status page.
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert,
                                         "-key", key, "-www"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawnp searches PATH for openssl; it returns an error number rather than setting
        // errno.
        const int spawned = ::posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // pid is reset so the destructor does not signal a process that was never started.
        if (spawned != 0) {
            ::close(out[0]);
            pid = -1;
            return false;
        }
        // The server names its port in a line "ACCEPT 127.0.0.1:<port>", after a line about its
        // DH parameters in some versions.
        std::string line;
        char c;
        pollfd readable{out[0], POLLIN, 0};
        // Reads a byte at a time until a newline, each read waiting at most 10 s; a timeout, end
        // of file or read error stops it with a partial line.
        while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1)
            line += c;
        // Stored before the checks below, so the destructor closes it even when Start fails.
        m_Output = out[0];  // kept open: the server reports each connection there
        // If the first line was not the ACCEPT line, exactly one more line is read.
        if (line.rfind("ACCEPT", 0) != 0) {
            line.clear();
            while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) == 1 &&
                   ::read(out[0], &c, 1) == 1)
                line += c;
        }
        const auto colon = line.rfind(':');
        if (line.rfind("ACCEPT", 0) != 0 || colon == std::string::npos)
            return false;
        port = static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
        return true;
    }

    std::string CertFile() const { return dir / "cert.pem"; }

    // SIGTERM, then waitpid reaps the child before the pipe is closed.
    ~TlsServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (m_Output >= 0)
            ::close(m_Output);
    }
};

TEST(HttpClient, HttpsVerifiesTheCertificateAndTheHostName)
{
    TlsServer server;
    if (!server.Start())
        GTEST_SKIP() << "no openssl command to run a TLS test server";
    const std::string port = std::to_string(server.port);

    struct Case {
        std::string url;
        bool trustServer;
        bool completes;
    };
    // Only the first case should complete: the second lacks trust, and the third has trust but a
    // host name the certificate does not cover.
    const Case cases[] = {
        {"https://localhost:" + port + "/", true, true},     // trusted and the name matches
        {"https://localhost:" + port + "/", false, false},   // unknown issuer
        {"https://127.0.0.1:" + port + "/", true, false},    // trusted, but issued for another name
    };
    for (const Case& c : cases) {
        CHttpClient::Options options;
        // Trust is given only by naming the generated certificate as caFile.
        options.caFile = c.trustServer ? server.CertFile() : "";
        // A fresh client per case keeps trust settings and connections from carrying over between
        // cases.
        CHttpClient client(options);
        Releases releases;
        client.SetObserver(&Releases::Observe, &releases);
        ASSERT_TRUE(client.Submit(MakeRequest("GET", c.url)));
        // The longer wait leaves room for the TLS handshake.
        ASSERT_TRUE(client.WaitIdle(10000));
        std::lock_guard lock(releases.mutex);
        ASSERT_EQ(releases.outcomes.size(), 1u);
        EXPECT_EQ(releases.outcomes[0].completed, c.completes) << c.url << " " << releases.outcomes[0].error;
    }
}

}  // namespace
