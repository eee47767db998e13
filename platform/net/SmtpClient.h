#pragma once
// One mail delivered over SMTP on libcurl.
// Implemented: STARTTLS required (a server that does not offer it gets nothing), the server's
//   certificate and host name verified, connect and total time limits, one envelope recipient,
//   the message streamed from a reader.
// Not implemented, on purpose: login and password (the mail goes to the recipient's own exchanger),
//   plain-text delivery, libcurl's verbose trace.

#include <cstddef>
#include <functional>
#include <string>

namespace platform::net {

struct SmtpSettings {
    // "host" or "host:port" (port 25 when none is given).
    std::string server;
    // The domain this side names in its greeting; empty: "localhost".
    std::string heloDomain;
    // PEM file of the certificate authorities to trust in place of the system's store; empty: the
    // system's store.
    std::string caFile;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 120000;
};

struct SmtpOutcome {
    bool accepted = false;  // the server took the message for delivery
    bool timedOut = false;  // the server did not answer in time
    std::string error;      // why not, otherwise
};

// Fills the buffer with the next bytes of the message (at most size) and returns how many; 0 ends it.
using SmtpReader = std::function<std::size_t(char* buffer, std::size_t size)>;

// Sends the message read from reader, envelope sender from, to the one recipient. Waits for the
// transfer to end (at most the total time limit).
SmtpOutcome SendSmtpMail(const SmtpSettings& settings, const std::string& from, const std::string& recipient,
                         const SmtpReader& reader);

}  // namespace platform::net
