#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests that must never reach an
// outside address. It records every request and answers 204, or holds the answer back while stalled.

#include "support/LoopbackListener.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace test {

struct ReceivedRequest {
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    unsigned Port() const { return m_Listener.Port(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port()); }

    // While stalled, requests are recorded but not answered (the connection stays open).
    void SetStalled(bool stalled);
    // Header lines added to every later answer, each ending in "\r\n" ("Set-Cookie: a=1\r\n").
    void SetReplyHeaders(const std::string& lines);

    // Waits until at least count requests arrived; false on timeout.
    bool WaitForRequests(std::size_t count, int timeoutMs);
    std::vector<ReceivedRequest> Requests();

private:
    void Serve(int connection);
    std::string Reply();

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<ReceivedRequest> m_Requests;
    bool m_bStalled = false;
    std::string m_ReplyHeaders;
    LoopbackListener m_Listener;
};

}  // namespace test
