// The renderer's crash-report start: the crashed process only wrote its report and started this
// program again with "/SHOWEXCEPTION <report>"; every decision is made here, in a sound process.
#include "D3DApplication/Crash/CrashReport.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "platform/desktop/dialogs/CrashReportDialog.h"
#include "platform/system/CalendarClock.h"
#include "platform/system/CrashHandler.h"
#include "platform/system/InstanceLock.h"

#include <cstdio>

using platform::system::RegistryRoot;

namespace {

constexpr const char* kCrashDialogLock = "Mosswick crash report";

// The report's path: what follows the switch, without surrounding blanks or quotes.
std::string ReportArgument(const std::string& commandLine)
{
    const std::string kSwitch = "/SHOWEXCEPTION";
    const std::size_t at = commandLine.find(kSwitch);
    // The text after the switch is taken as is: for ` /SHOWEXCEPTION "crash.txt" ` the steps below
    // strip the leading blanks and quote, then the trailing ones, giving crash.txt.
    std::string rest = commandLine.substr(at + kSwitch.size());
    const std::size_t first = rest.find_first_not_of(" \t\"");
    // A switch followed only by blanks or quotes yields an empty path, which later means that only
    // the log is offered.
    if (first == std::string::npos)
        return {};
    rest.erase(0, first);
    const std::size_t last = rest.find_last_not_of(" \t\"");
    return rest.substr(0, last + 1);
}

}  // namespace

// Builds the day stamp as zero-padded day, month and two-digit year: day 7 of month 3 gives "0703"
// followed by the year modulo 100, six characters in all. RunCrashReport compares this text with
// the stored one, so only the calendar day counts.
std::string CScreensaverApp::CrashReportDate()
{
    const platform::system::CalendarTime now = platform::system::LocalCalendarTime();
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", now.day, now.month, now.year % 100);
    return text;
}

// Stores today's stamp under the same value that RunCrashReport reads, which limits sending to one
// report per day.
void CScreensaverApp::OnCrashReportSent()
{
    WriteRegistryString(RegistryRoot::LocalMachine, SettingsKeyFor(m_strScreensaverName), "LastErrorReportTime",
                        CrashReportDate());
}

// An installed callback takes precedence. Without one, FatalCheckFailed is reached only while
// s_bCrashHandling is set. Otherwise the call does nothing.
void CScreensaverApp::OnCrash(const char* file, unsigned line)
{
    if (m_CrashCallback)
        m_CrashCallback(file, line);
    else if (s_bCrashHandling)
        platform::system::FatalCheckFailed(file, line);
}

int CScreensaverApp::AskToSendCrashReport()
{
    platform::desktop::CrashReportTexts texts;
    // Each dialog text is used as its own translation key, so whatever CrashReportTexts holds is
    // replaced by the text in the chosen language.
    for (std::string* text : {&texts.title, &texts.problem, &texts.report, &texts.dontSend, &texts.send})
        *text = Translate(*text);
    return platform::desktop::ShowCrashReportDialog(texts);
}

void CScreensaverApp::RunCrashReport()
{
    std::string report = ReportArgument(m_strCommandLine);
    // A path that IsCrashReportFile rejects is dropped. The log file can still be offered without
    // it.
    if (!report.empty() && !platform::system::IsCrashReportFile(report)) {
        std::fprintf(stderr, "%s is no crash report of ours; it is not sent\n", report.c_str());
        report.clear();
    }
    std::string lastSent;
    ReadRegistryString(RegistryRoot::LocalMachine, SettingsKeyFor(m_strScreensaverName), "LastErrorReportTime",
                       lastSent);
    // The cheap checks come before the lock and the dialog: an already-used day, missing mail
    // settings or a dialog already on screen each end the process with 1 and leave the report file
    // in the crash-report directory.
    if (lastSent == CrashReportDate()) {
        std::fprintf(stderr, "A crash report was sent today already; this one stays in %s\n",
                     platform::system::CrashReportDir().c_str());
        EndProcess(1);
    }
    const CrashMailSettings mail = ReadCrashMailSettings();
    if (!mail.IsConfigured()) {
        std::fprintf(stderr, "No crash-report mail is set up; the report stays in %s\n",
                     platform::system::CrashReportDir().c_str());
        EndProcess(1);
    }
    // The lock lives until the function returns. A second crash process asking for the same name
    // fails TryAcquire and does not open another dialog.
    platform::system::InstanceLock dialogLock;
    if (!dialogLock.TryAcquire(kCrashDialogLock)) {
        std::fprintf(stderr, "Another crash report is being offered; this one stays in %s\n",
                     platform::system::CrashReportDir().c_str());
        EndProcess(1);
    }
    ReadSettings();  // the language of the dialog
    std::vector<std::string> files;
    // The log goes first and the report second. An empty log path is skipped, so the list can hold
    // zero, one or two files.
    if (const std::string log = LogFilePath(); !log.empty())
        files.push_back(log);
    if (!report.empty())
        files.push_back(report);
    if (AskToSendCrashReport() == platform::desktop::kIdCrashSend) {
        const platform::net::SmtpOutcome outcome = SendCrashReport(mail, m_strScreensaverName, files);
        // Only an accepted send records the day. After a failure the day stays unmarked, so a
        // later crash the same day may try again.
        if (outcome.accepted)
            OnCrashReportSent();
        else
            std::fprintf(stderr, "The crash report was not sent: %s\n", outcome.error.c_str());
    }
    // Every path through this start ends with exit code 1.
    EndProcess(1);
}
