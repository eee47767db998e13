#pragma once
// A small SMTP server on 127.0.0.1 with an ephemeral port, for tests that must never reach an
// outside address. It offers STARTTLS (OpenSSL, with the certificate and key files it is given) or
// not, records every mail it accepts, or stalls: takes the connection and never greets.

#include "support/LoopbackListener.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace test {

struct ReceivedMail {
    std::string from;                     // the envelope sender, without angle brackets
    std::vector<std::string> recipients;  // likewise
    std::string data;                     // the message, CRLF line ends, dot-stuffing undone
    bool overTls = false;
};

class LoopbackSmtpServer {
public:
    struct Options {
        bool offerStartTls = true;
        std::string certificateFile;  // PEM: the server's certificate (chain)
        std::string keyFile;          // PEM: its private key
        bool stall = false;
    };

    explicit LoopbackSmtpServer(const Options& options);
    ~LoopbackSmtpServer();

    unsigned Port() const { return m_Listener.Port(); }
    std::string Address() const { return "localhost:" + std::to_string(Port()); }

    // Waits until at least count connections were taken (and served, unless stalled); false on timeout.
    bool WaitForConnections(std::size_t count, int timeoutMs);
    std::vector<ReceivedMail> Mails();

private:
    void Take(int connection);
    void Serve(int connection);

    Options m_Options;
    void* m_pContext = nullptr;  // SSL_CTX*
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<ReceivedMail> m_Mails;
    std::size_t m_Connections = 0;
    LoopbackListener m_Listener;
};

}  // namespace test
