#pragma once
// The listening half of the loopback test servers: a socket on 127.0.0.1 with an ephemeral port and
// a thread that hands each connection it accepts to the server's handler, until the listener stops.
// Connections a server holds open (a stalled server) are closed at the stop.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace test {

class LoopbackListener {
public:
    // Bound and listening at once; throws std::runtime_error when it cannot.
    LoopbackListener();
    ~LoopbackListener() { Stop(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    unsigned Port() const { return m_Port; }
    // Readable once the listener stops: a handler that waits on its peer watches it too.
    int StopSignal() const { return m_WakePipe[0]; }

    // Accepts on its own thread; each connection goes to the handler, which closes or holds it.
    void Start(std::function<void(int connection)> handler);
    // Joins the thread (a handler running is left to finish) and closes the held connections; a
    // server calls it first in its destructor, before what its handler uses goes away.
    void Stop();

    void Hold(int connection);
    // The held connections, now the caller's to close.
    std::vector<int> TakeHeld();

private:
    void Run();

    int m_Socket = -1;
    int m_WakePipe[2] = {-1, -1};
    unsigned m_Port = 0;
    std::function<void(int)> m_Handler;
    std::mutex m_Mutex;
    std::vector<int> m_Held;
    std::thread m_Thread;
};

// A loopback port that nothing listens on: connections to it are refused at once.
unsigned ClosedLoopbackPort();

}  // namespace test
