#pragma once
// Sending a crash report: where it goes (settings under "Software\Mosswick", empty by default, and
// then nothing is sent and no dialog asks) and the mail with the log and the report attached.

#include "platform/net/SmtpClient.h"

#include <string>
#include <vector>

struct CrashMailSettings {
    std::string server;     // "CrashReportServer": host or host:port of the receiving exchanger
    std::string recipient;  // "CrashReportRecipient": the support mailbox
    std::string domain;     // "CrashReportDomain": the domain of the sender address
    std::string caFile;     // "CrashReportCAFile": certificate authorities in place of the system's

    bool IsConfigured() const { return !server.empty() && !recipient.empty() && !domain.empty(); }
};

CrashMailSettings ReadCrashMailSettings();

// The sender address for a display name: its blanks become underscores, then "@" and the domain.
std::string CrashReportSenderAddress(const std::string& senderName, const std::string& domain);

// Mails the files that can be read (each under CrashReportAttachmentName) with the subject
// "Crash report data". accepted is true only when the server took the mail.
platform::net::SmtpOutcome SendCrashReport(const CrashMailSettings& settings, const std::string& senderName,
                                           const std::vector<std::string>& files);
