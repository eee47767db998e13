#pragma once
// One-way HTTP requests that the caller never waits for: the sender of the usage statistics.
// It keeps its historical name and interface, but runs on the platform's HTTP client (libcurl):
// the "internet handle" is that client with its worker thread, the connection is the chosen
// server, and each Send queues one request that the client releases exactly once, when it
// completes or fails, or when the sender is closed or destroyed with the request in flight.
// A request that completes or fails writes "Status: Request complete: <body>" to the standard
// output, after one "Cookie Rejected" line per cookie its response set.

#include <cstdint>
#include <memory>
#include <string>

namespace platform::net {
class CHttpClient;
}

class CWinInetRequest {
public:
    // Last-error values this sender reports.
    static constexpr uint32_t kErrorIoPending = 997;           // the request is in flight
    static constexpr uint32_t kErrorInternalError = 12004;     // the HTTP client could not start
    static constexpr uint32_t kErrorRequestRefused = 12007;    // queue full or malformed request

    // The standard collection host of the usage statistics.
    static constexpr const char* kDefaultHost = "www.google-analytics.com";
    static constexpr const char* kDefaultHeaders =
        "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

    explicit CWinInetRequest(const char* agent);
    ~CWinInetRequest();

    CWinInetRequest(const CWinInetRequest&) = delete;
    CWinInetRequest& operator=(const CWinInetRequest&) = delete;

    bool Open();
    bool Connect();
    // Queues one request. As with an asynchronous WinINet session the normal outcome is false with
    // the last error kErrorIoPending: the request is on its way. Any other last error means it was
    // dropped.
    bool Send(const char* verb, const char* path, const char* body, const char* referrer);
    bool Post(const char* path);
    bool Get(const char* path, const char* referrer);
    bool Head(const char* path, const char* referrer);

    // Header lines, each ending in "\n"; null leaves none. Affects later requests only.
    void SetHeaders(const char* text);

    // The server: host (null means "localhost"), https or http, and a port (0: 443 or 80).
    // Changing it drops the connection, so the next Send connects anew.
    void SetServer(const char* host, bool secure, unsigned port = 0);

    void CloseRequest();
    void CloseConnection();
    // Also ends the HTTP client: requests still in flight get a short grace, then are aborted.
    void CloseAll();

    uint32_t GetLastError() const { return m_LastError; }
    bool IsSecure() const { return m_bSecure; }
    const std::string& GetHost() const { return m_Host; }
    const std::string& GetAgent() const { return m_Agent; }
    // Requests queued or in flight (0 before the first Send).
    std::size_t GetPendingCount() const;
    // Waits until no request is pending or the time is up; true when none is. For orderly ends and tests.
    bool WaitForPending(long timeoutMs);

private:
    std::unique_ptr<platform::net::CHttpClient> m_pInternet;
    bool m_bConnected = false;
    uint64_t m_Request = 0;  // number of the last request sent, 0 when none
    uint64_t m_RequestCount = 0;
    uint32_t m_LastError = 0;
    bool m_bSecure = true;
    unsigned m_Port = 0;
    std::string m_Host = kDefaultHost;
    std::string m_Headers = kDefaultHeaders;
    std::string m_Agent;
};
