#pragma once
// Fire-and-forget HTTP requests on libcurl, standing in for WinINet's asynchronous mode.
// Implemented: GET/HEAD/POST and any other verb, extra header lines, referrer, user agent, request
//   body, http and https with certificate and host-name verification, time limits.
// Not implemented: responses (the callers never read them; only the status and the number of
//   cookies set are reported), a cookie store (every cookie a response sets is refused), proxies
//   beyond libcurl's environment defaults.
//
// Every request runs on one worker thread per client (curl multi interface), so Submit never waits
// for the network. A request is released exactly once: when it completes, fails or times out, or
// when the client is destroyed with the request still in flight.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::net {

struct HttpRequest {
    std::string method = "GET";
    std::string url;                   // scheme "http" or "https" only
    std::vector<std::string> headers;  // "Name: value" lines, without line ends
    std::string body;                  // sent only by methods that carry a body
    std::string userAgent;
    std::string referrer;
};

// What happened to one request; handed to the optional completion observer on the worker thread.
struct HttpOutcome {
    bool completed = false;  // a response arrived (any status)
    bool aborted = false;    // the client ended before the request did
    long status = 0;         // HTTP status when completed
    std::string error;       // libcurl's message otherwise ("aborted" when the client ended first)
    int cookiesRefused = 0;  // "Set-Cookie" lines of the response, none of them kept
};

class CHttpClient {
public:
    struct Options {
        long connectTimeoutMs = 10000;
        long totalTimeoutMs = 30000;
        // Destruction waits at most this long for requests in flight before aborting them.
        long shutdownGraceMs = 1000;
        std::size_t maxPending = 64;  // further requests are refused while this many are pending
        // PEM file of the certificate authorities to trust in place of the system's store (a private
        // collector, tests); empty: the system's store.
        std::string caFile;
    };

    CHttpClient();
    explicit CHttpClient(const Options& options);
    ~CHttpClient();

    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Queues the request and returns at once; false when it was refused (client not usable, too many
    // pending, unsupported scheme).
    bool Submit(HttpRequest request);

    // Requests queued or in flight.
    std::size_t Pending() const;

    // Waits until nothing is pending or the time is up; true when idle. For tests and orderly ends.
    bool WaitIdle(long timeoutMs);

    // Called on the worker thread once per request, after it was released. Set before submitting.
    using Observer = void (*)(void* context, const HttpRequest& request, const HttpOutcome& outcome);
    void SetObserver(Observer observer, void* context);

private:
    struct Transfer;
    void Run();
    void StartQueued();
    void Finish(Transfer* transfer, const HttpOutcome& outcome);

    Options m_Options;
    void* m_pMulti = nullptr;  // CURLM*, kept opaque so that only this file's .cpp sees libcurl
    Observer m_Observer = nullptr;
    void* m_ObserverContext = nullptr;

    mutable std::mutex m_Mutex;
    std::condition_variable m_IdleCondition;
    std::deque<HttpRequest> m_Queue;
    std::size_t m_InFlight = 0;  // transfers added to the multi handle, guarded by m_Mutex
    bool m_bStopping = false;
    std::vector<std::unique_ptr<Transfer>> m_Transfers;  // worker thread only
    std::thread m_Worker;
};

}  // namespace platform::net
