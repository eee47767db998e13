#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace test {
namespace {

int BindLoopback(unsigned& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

LoopbackListener::LoopbackListener()
{
    m_Socket = BindLoopback(m_Port);
    // If pipe2 fails, its ends stay -1 and only the socket needs closing.
    if (::listen(m_Socket, 16) != 0 || ::pipe2(m_WakePipe, O_CLOEXEC) != 0) {
        ::close(m_Socket);
        throw std::runtime_error("listen");
    }
}

void LoopbackListener::Start(std::function<void(int connection)> handler)
{
    m_Handler = std::move(handler);
    m_Thread = std::thread([this] { Run(); });
}

void LoopbackListener::Stop()
{
    // A socket of -1 marks a stopped listener, so the destructor after a server's own Stop does
    // nothing.
    if (m_Socket < 0)
        return;
    (void)!::write(m_WakePipe[1], "x", 1);
    if (m_Thread.joinable())
        m_Thread.join();
    for (int fd : TakeHeld())
        ::close(fd);
    ::close(m_Socket);
    ::close(m_WakePipe[0]);
    ::close(m_WakePipe[1]);
    m_Socket = -1;
}

void LoopbackListener::Hold(int connection)
{
    std::lock_guard lock(m_Mutex);
    m_Held.push_back(connection);
}

std::vector<int> LoopbackListener::TakeHeld()
{
    std::lock_guard lock(m_Mutex);
    return std::exchange(m_Held, {});
}

void LoopbackListener::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_Socket, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The stop pipe is checked first, so a stop wins over pending connections.
        if (fds[1].revents)
            return;
        const int connection = ::accept4(m_Socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            m_Handler(connection);
    }
}

unsigned ClosedLoopbackPort()
{
    // The socket is bound but never listens and is closed at once, so nothing accepts on the port.
    unsigned port = 0;
    ::close(BindLoopback(port));
    return port;
}

}  // namespace test
