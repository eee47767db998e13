/*
 * Serves one request per loopback connection on the listener's thread. Serve reads until the
 * headers and the Content-Length body have arrived, parses them into a ReceivedRequest, records it
 * under the mutex and wakes the waiters. It then writes the 204 from Reply and closes the
 * connection, or, while stalled, hands the connection to the listener to hold. SetStalled(false)
 * later takes those held connections, answers them and closes them. The mutex guards the request
 * list, the stall flag and the reply headers, and Reply locks it itself.
 */
#include "support/LoopbackHttpServer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace test {
namespace {

std::string Lower(std::string text)
{
    // The unsigned char parameter keeps std::tolower defined for bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}


}  // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    m_Listener.Start([this](int connection) { Serve(connection); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_Listener.Stop();
}

void LoopbackHttpServer::SetStalled(bool stalled)
{
    // The held descriptors are taken under the lock, but they are answered only after it is
    // released.
    std::vector<int> release;
    {
        std::lock_guard lock(m_Mutex);
        m_bStalled = stalled;
        if (!stalled)
            release = m_Listener.TakeHeld();
    }
    // Reply locks m_Mutex, which is not recursive, so it must run outside the scope above.
    const std::string reply = Reply();
    for (int fd : release) {
        (void)!::write(fd, reply.data(), reply.size());
        ::close(fd);
    }
}

void LoopbackHttpServer::SetReplyHeaders(const std::string& lines)
{
    std::lock_guard lock(m_Mutex);
    m_ReplyHeaders = lines;
}

std::string LoopbackHttpServer::Reply()
{
    std::lock_guard lock(m_Mutex);
    return "HTTP/1.1 204 No Content\r\n" + m_ReplyHeaders + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

bool LoopbackHttpServer::WaitForRequests(std::size_t count, int timeoutMs)
{
    std::unique_lock lock(m_Mutex);
    // The predicate is checked before waiting and on every wake, so a count already reached
    // returns true at once.
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Requests.size() >= count; });
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests()
{
    std::lock_guard lock(m_Mutex);
    return m_Requests;
}

void LoopbackHttpServer::Serve(int connection)
{
    std::string data;
    char buffer[4096];
    std::string::size_type headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    for (;;) {
        pollfd fd{connection, POLLIN, 0};
        // If the peer is silent for 2 seconds, reading ends; the request is still used if its
        // header is complete.
        if (::poll(&fd, 1, 2000) <= 0)
            break;
        ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const std::string lower = Lower(data.substr(0, headerEnd));
                // Searching from "\r\n" skips the request line; 17 is the length of
                // "\r\ncontent-length:", and stoul skips the spaces after it.
                const auto at = lower.find("\r\ncontent-length:");
                if (at != std::string::npos)
                    contentLength = std::stoul(lower.substr(at + 17));
            }
        }
        // For example, headerEnd 100 and Content-Length 5 need 100 + 4 + 5 = 109 bytes.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength)
            break;
    }
    // Without a complete header nothing is recorded and no reply is sent.
    if (headerEnd == std::string::npos) {
        ::close(connection);
        return;
    }

    ReceivedRequest request;
    const std::string head = data.substr(0, headerEnd);
    std::string::size_type lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Each pass reads the line after lineEnd. Lines without a colon are skipped, and a repeated
    // header name keeps its last value.
    while (lineEnd != std::string::npos) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[Lower(line.substr(0, colon))] = value;
    }
    // Bytes past Content-Length are dropped; the body is shorter if the peer stopped sending
    // early.
    request.body = data.substr(headerEnd + 4, contentLength);

    bool hold;
    {
        std::lock_guard lock(m_Mutex);
        m_Requests.push_back(std::move(request));
        // The flag is read and the connection held under the same lock that SetStalled uses to
        // clear the flag and take the held list, so a connection cannot be held after the release.
        hold = m_bStalled;
        if (hold)
            m_Listener.Hold(connection);
    }
    // Notifying after the lock is released lets woken waiters take it at once.
    m_Changed.notify_all();
    if (!hold) {
        const std::string reply = Reply();
        (void)!::write(connection, reply.data(), reply.size());
        ::close(connection);
    }
}

}  // namespace test
