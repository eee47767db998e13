#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace test {
namespace {

int BindLoopback(unsigned& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    m_Listener = BindLoopback(m_Port);
    if (::listen(m_Listener, 16) != 0 || ::pipe2(m_WakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("listen");
    m_Thread = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard lock(m_Mutex);
        m_bStopping = true;
    }
    (void)!::write(m_WakePipe[1], "x", 1);
    m_Thread.join();
    for (int fd : m_HeldConnections)
        ::close(fd);
    ::close(m_Listener);
    ::close(m_WakePipe[0]);
    ::close(m_WakePipe[1]);
}

void LoopbackHttpServer::SetStalled(bool stalled)
{
    std::vector<int> release;
    {
        std::lock_guard lock(m_Mutex);
        m_bStalled = stalled;
        if (!stalled)
            release.swap(m_HeldConnections);
    }
    static const char kReply[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    for (int fd : release) {
        (void)!::write(fd, kReply, sizeof kReply - 1);
        ::close(fd);
    }
}

bool LoopbackHttpServer::WaitForRequests(std::size_t count, int timeoutMs)
{
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Requests.size() >= count; });
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests()
{
    std::lock_guard lock(m_Mutex);
    return m_Requests;
}

void LoopbackHttpServer::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_Listener, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        int connection = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            Serve(connection);
    }
}

void LoopbackHttpServer::Serve(int connection)
{
    std::string data;
    char buffer[4096];
    std::string::size_type headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    for (;;) {
        pollfd fd{connection, POLLIN, 0};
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
                const auto at = lower.find("\r\ncontent-length:");
                if (at != std::string::npos)
                    contentLength = std::stoul(lower.substr(at + 17));
            }
        }
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength)
            break;
    }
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
    request.body = data.substr(headerEnd + 4, contentLength);

    bool hold;
    {
        std::lock_guard lock(m_Mutex);
        m_Requests.push_back(std::move(request));
        hold = m_bStalled;
        if (hold)
            m_HeldConnections.push_back(connection);
    }
    m_Changed.notify_all();
    if (!hold) {
        static const char kReply[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(connection, kReply, sizeof kReply - 1);
        ::close(connection);
    }
}

unsigned ClosedLoopbackPort()
{
    unsigned port = 0;
    ::close(BindLoopback(port));
    return port;
}

}  // namespace test
