/*
 * Serves SMTP on the listener's thread. Take either holds a connection ungreeted or runs Serve and
 * closes it, then counts it and wakes WaitForConnections. Serve greets and reads commands through
 * a Session, which buffers bytes from the socket, or from TLS after STARTTLS. Every wait in a
 * Session also polls the listener's stop pipe, so Stop can end a session blocked on a silent
 * client. Each mail finished by DATA is copied into the list under the mutex. The SSL context is
 * made in the constructor and freed in the destructor after the listener thread is joined.
 */
#include "support/LoopbackSmtpServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace test {
namespace {

// One connection's line-oriented I/O, plain or over TLS; every wait also watches the stop pipe.
class Session {
public:
    // The descriptor is not closed here; Take closes it after Serve returns.
    Session(int fd, int wake) : m_Fd(fd), m_Wake(wake) {}
    ~Session()
    {
        if (m_Ssl) {
            SSL_shutdown(m_Ssl);
            SSL_free(m_Ssl);
        }
    }

    bool StartTls(SSL_CTX* context)
    {
        m_Ssl = SSL_new(context);
        SSL_set_fd(m_Ssl, m_Fd);
        // On a failed handshake the thread's OpenSSL error queue is cleared, so later calls do not
        // find stale errors.
        if (SSL_accept(m_Ssl) != 1) {
            ERR_clear_error();
            return false;
        }
        m_Buffer.clear();  // nothing sent before the handshake counts afterwards
        return true;
    }
    bool OverTls() const { return m_Ssl != nullptr; }

    bool Send(const std::string& text)
    {
        // A send counts as successful only when the whole text goes out in one call.
        if (m_Ssl)
            return SSL_write(m_Ssl, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
        // MSG_NOSIGNAL makes a closed peer an error result instead of a SIGPIPE.
        return ::send(m_Fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    // The next line without its CRLF; nullopt when the peer left or the server stops.
    std::optional<std::string> Line()
    {
        for (;;) {
            const std::size_t end = m_Buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_Buffer.substr(0, end);
                m_Buffer.erase(0, end + 2);
                return line;
            }
            // Bytes OpenSSL has already decrypted do not make the socket readable, so polling then
            // could block; they are read directly.
            if (!(m_Ssl && SSL_pending(m_Ssl) > 0)) {
                pollfd fds[2] = {{m_Fd, POLLIN, 0}, {m_Wake, POLLIN, 0}};
                if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
                    return std::nullopt;
            }
            char chunk[4096];
            const int n = m_Ssl ? SSL_read(m_Ssl, chunk, sizeof chunk)
                                : static_cast<int>(::recv(m_Fd, chunk, sizeof chunk, 0));
            if (n <= 0)
                return std::nullopt;
            m_Buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_Fd;
    int m_Wake;
    SSL* m_Ssl = nullptr;
    std::string m_Buffer;
};

std::string Bracketed(const std::string& argument)
{
    const std::size_t open = argument.find('<'), close = argument.rfind('>');
    return open == std::string::npos || close == std::string::npos || close < open
               ? argument
               : argument.substr(open + 1, close - open - 1);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

LoopbackSmtpServer::LoopbackSmtpServer(const Options& options) : m_Options(options)
{
    if (m_Options.offerStartTls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context || SSL_CTX_use_certificate_chain_file(context, options.certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the test server's certificate or key cannot be loaded");
        m_pContext = context;
    }
    // Start comes after the context is set, so the handler never sees a null context while
    // STARTTLS is offered.
    m_Listener.Start([this](int connection) { Take(connection); });
}

LoopbackSmtpServer::~LoopbackSmtpServer()
{
    // Stop joins the thread first, because a running Serve may still use the context.
    m_Listener.Stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(m_pContext));
}

bool LoopbackSmtpServer::WaitForConnections(std::size_t count, int timeoutMs)
{
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Connections >= count; });
}

std::vector<ReceivedMail> LoopbackSmtpServer::Mails()
{
    std::lock_guard lock(m_Mutex);
    return m_Mails;
}

void LoopbackSmtpServer::Take(int connection)
{
    // A stalled connection is counted at once, although it is never greeted.
    if (m_Options.stall) {
        m_Listener.Hold(connection);
    } else {
        Serve(connection);
        ::close(connection);
    }
    // The count rises only after Serve returns, so a successful wait means those sessions' mails
    // are recorded.
    std::lock_guard lock(m_Mutex);
    ++m_Connections;
    m_Changed.notify_all();
}

void LoopbackSmtpServer::Serve(int connection)
{
    Session session(connection, m_Listener.StopSignal());
    ReceivedMail mail;
    if (!session.Send("220 localhost ESMTP loopback test server\r\n"))
        return;
    while (auto line = session.Line()) {
        const std::string& command = *line;
        // Each continuation line of a multi-line reply uses "250-", and the last uses "250 ".
        // STARTTLS is offered only before TLS is active.
        if (StartsWith(command, "EHLO")) {
            std::string reply = "250-localhost\r\n";
            if (m_Options.offerStartTls && !session.OverTls())
                reply += "250-STARTTLS\r\n";
            session.Send(reply + "250 8BITMIME\r\n");
        } else if (StartsWith(command, "HELO")) {
            session.Send("250 localhost\r\n");
        } else if (StartsWith(command, "STARTTLS") && m_Options.offerStartTls && !session.OverTls()) {
            session.Send("220 go ahead\r\n");
            if (!session.StartTls(static_cast<SSL_CTX*>(m_pContext)))
                return;
            // Anything given before the handshake is dropped, so the envelope must be sent again
            // over TLS.
            mail = {};
        } else if (StartsWith(command, "MAIL FROM:")) {
            // For example, "MAIL FROM:<a@x>" leaves "<a@x>" after the 10-character prefix, and
            // Bracketed returns "a@x".
            mail.from = Bracketed(command.substr(10));
            session.Send("250 sender ok\r\n");
        } else if (StartsWith(command, "RCPT TO:")) {
            mail.recipients.push_back(Bracketed(command.substr(8)));
            session.Send("250 recipient ok\r\n");
        } else if (command == "DATA") {
            session.Send("354 end with a dot\r\n");
            std::string data;
            for (;;) {
                auto body = session.Line();
                if (!body)
                    return;
                if (*body == ".")
                    break;
                // Dot-stuffing is undone: "..x" becomes ".x". A peer that leaves before the lone
                // "." loses the mail.
                data += (StartsWith(*body, ".") ? body->substr(1) : *body) + "\r\n";
            }
            mail.data = std::move(data);
            mail.overTls = session.OverTls();
            {
                std::lock_guard lock(m_Mutex);
                m_Mails.push_back(mail);
            }
            session.Send("250 queued\r\n");
        } else if (command == "QUIT") {
            session.Send("221 bye\r\n");
            return;
        } else if (command == "RSET" || command == "NOOP") {
            session.Send("250 ok\r\n");
        } else {
            // Unknown commands, and STARTTLS when it is not offered or TLS is already active, get
            // 502.
            session.Send("502 not implemented\r\n");
        }
    }
}

}  // namespace test
