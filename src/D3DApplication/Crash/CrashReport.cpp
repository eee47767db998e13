/*
 * Reads the crash-mail settings from the local-machine registry, derives the sender address from a
 * display name, and mails the given files over SMTP. Values missing from the registry leave their
 * fields empty, which IsConfigured reports as unconfigured.
 */
#include "D3DApplication/Crash/CrashReport.h"

#include "D3DApplication/Crash/CrashReportMail.h"
#include "Foundation/SysUtils.h"

#include <algorithm>

using platform::system::RegistryRoot;

CrashMailSettings ReadCrashMailSettings()
{
    constexpr const char* kKey = "Software\\Mosswick";
    CrashMailSettings settings;
    // All four values are read from the same key under the local-machine root.
    ReadRegistryString(RegistryRoot::LocalMachine, kKey, "CrashReportServer", settings.server);
    ReadRegistryString(RegistryRoot::LocalMachine, kKey, "CrashReportRecipient", settings.recipient);
    ReadRegistryString(RegistryRoot::LocalMachine, kKey, "CrashReportDomain", settings.domain);
    ReadRegistryString(RegistryRoot::LocalMachine, kKey, "CrashReportCAFile", settings.caFile);
    return settings;
}

std::string CrashReportSenderAddress(const std::string& senderName, const std::string& domain)
{
    std::string local = senderName;
    // Only blanks are replaced; for example, "Test Machine" becomes "Test_Machine" before "@" and
    // the domain are appended.
    std::replace(local.begin(), local.end(), ' ', '_');
    return local + "@" + domain;
}

platform::net::SmtpOutcome SendCrashReport(const CrashMailSettings& settings, const std::string& senderName,
                                           const std::vector<std::string>& files)
{
    CrashReportMail mail;
    mail.SetRecipient(settings.recipient);
    mail.SetSender(senderName, CrashReportSenderAddress(senderName, settings.domain));
    mail.SetSubject("Crash report data");
    for (const std::string& file : files)
        mail.AddAttachment(file, CrashReportAttachmentName(file));
    platform::net::SmtpSettings smtp;
    smtp.server = settings.server;
    // One domain serves both as the HELO name and as the sender address's domain, so the two
    // agree.
    smtp.heloDomain = settings.domain;
    smtp.caFile = settings.caFile;
    // The outcome is returned as the client reports it; no retry is made here.
    return mail.SendMailSmtp(smtp);
}
