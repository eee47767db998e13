// The renderer's "/SHOWEXCEPTION <report>" start: once a day, only with a mail server set up, one
// dialog at a time, and the date stamped only when the server took the mail.
#include "D3DApplication/StandInScene.h"
#include "Foundation/SysUtils.h"
#include "platform/desktop/dialogs/CrashReportDialog.h"
#include "platform/system/CrashHandler.h"
#include "platform/system/InstanceLock.h"
#include "ShellTestDirs.h"
#include "support/EndingApp.h"
#include "support/LoopbackSmtpServer.h"
#include "support/TestCertificates.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::system::RegistryRoot;

// Stands in for the renderer during the start. The start ends by throwing EndedProcess, which
// EndCode catches, and the send dialog is replaced by a counter that returns a fixed answer.
class ReportApp : public testing_support::EndsByThrowing<CStandInScene> {
public:
    ReportApp(const std::string& commandLine, int answer) : EndsByThrowing(commandLine), m_Answer(answer) {}

    // The code the start ended with, -1 when it went on.
    int EndCode()
    {
        try {
            // Runs the start with the command line given to the constructor. Each run in these
            // tests is expected to end by throwing, so the -1 return marks an unexpected case.
            Create(nullptr);
        } catch (const testing_support::EndedProcess& ended) {
            return ended.code;
        }
        return -1;
    }
    int AskToSendCrashReport() override
    {
        // Counts how often the dialog would have opened. The tests expect exactly 0 or 1 per run.
        ++m_Asked;
        return m_Answer;
    }
    int m_Answer;
    int m_Asked = 0;
};

class CrashReportStart : public testing::Test {
protected:
    ShellTestDirs isolated;
    std::string report;

    void SetUp() override
    {
        std::filesystem::create_directories(platform::system::CrashReportDir());
        // The report sits inside CrashReportDir. The last test points report elsewhere to check
        // that such a path is never attached.
        report = platform::system::CrashReportDir() + "/crash-42.txt";
        std::ofstream(report) << "Crash report\nSignal: 11 (SIGSEGV)\n";
    }

    static std::string Stamp()
    {
        std::string stamp;
        // The tests expect an empty string while nothing has been stamped.
        ReadRegistryString(RegistryRoot::LocalMachine, kProductKey, "LastErrorReportTime", stamp);
        return stamp;
    }

    static void SetMail(const std::string& server, const std::string& caFile = {})
    {
        // Writes all four mail values on each call, so a later call fully replaces the earlier
        // setup. caFile defaults to empty.
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"CrashReportServer", server},
                                          {"CrashReportRecipient", "support@example.invalid"},
                                          {"CrashReportDomain", "example.invalid"},
                                          {"CrashReportCAFile", caFile}})
            WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Mosswick", name, value);
    }

    // Runs the start; returns whether the dialog was asked and what was said on standard error.
    std::pair<int, std::string> Run(int answer, int* code = nullptr)
    {
        ReportApp app("/SHOWEXCEPTION " + report, answer);
        // Capture starts before the run, so every message the start prints lands in said.
        testing::internal::CaptureStderr();
        const int ended = app.EndCode();
        const std::string said = testing::internal::GetCapturedStderr();
        // Every start ends with code 1, whether it stopped early, was refused or sent the mail.
        // Only the dialog count, the messages, the stamp and the server tell the cases apart.
        EXPECT_EQ(ended, 1) << said;
        if (code)
            *code = ended;
        return {app.m_Asked, said};
    }
};

TEST_F(CrashReportStart, NoDialogWithoutMailAlreadySentTodayOrWhileAnotherIsOpen)
{
    // No mail values exist yet, so the start must stop before asking.
    auto [asked, said] = Run(platform::desktop::kIdCrashSend);
    EXPECT_EQ(asked, 0) << "no mail set up: no dialog";
    EXPECT_NE(said.find("No crash-report mail is set up"), std::string::npos) << said;

    SetMail("127.0.0.1:1");
    // Stamping today's date in the form CrashReportDate gives makes the day check stop the start,
    // even though mail is now set up.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "LastErrorReportTime", CScreensaverApp::CrashReportDate());
    std::tie(asked, said) = Run(platform::desktop::kIdCrashSend);
    EXPECT_EQ(asked, 0) << "sent today already";
    EXPECT_NE(said.find("sent today already"), std::string::npos) << said;

    // A stamp other than today's date lets the day check pass, so any stop in the next run can
    // only come from the lock.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "LastErrorReportTime", "010100");
    {
        platform::system::InstanceLock other;
        // Holding the lock the dialog uses. It is released when this scope ends, so the run after
        // it gets through.
        ASSERT_TRUE(other.TryAcquire("Mosswick crash report"));
        std::tie(asked, said) = Run(platform::desktop::kIdCrashSend);
        EXPECT_EQ(asked, 0) << "one dialog at a time";
    }
    // Answering don't-send still opens the dialog once but must leave the stamp as it was.
    std::tie(asked, said) = Run(platform::desktop::kIdCrashDontSend);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Stamp(), "010100") << "not sent: no stamp";
}

TEST_F(CrashReportStart, TheDateIsStampedOnlyWhenTheServerTookTheMail)
{
    if (!testing_support::ProgramExists("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    testing_support::TestCertificates certificates;
    ASSERT_TRUE(certificates.ok);
    // Refused: a port nothing listens on, then a server of another CA.
    SetMail("127.0.0.1:1", certificates.dir / "ca.pem");
    // The dialog is still asked, and the refusal shows up only on standard error.
    auto [asked, said] = Run(platform::desktop::kIdCrashSend);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(said.find("The crash report was not sent"), std::string::npos) << said;
    // Nothing has been stamped in this test yet, so a failed send must leave the stamp empty.
    EXPECT_EQ(Stamp(), "");
    {
        test::LoopbackSmtpServer server({true, certificates.dir / "server.pem", certificates.dir / "server.key", false});
        // wrongca.pem does not verify the server's certificate, so the mail must not reach the
        // server and no stamp is written.
        SetMail(server.Address(), certificates.dir / "wrongca.pem");
        Run(platform::desktop::kIdCrashSend);
        EXPECT_EQ(Stamp(), "");
        EXPECT_TRUE(server.Mails().empty());

        SetMail(server.Address(), certificates.dir / "ca.pem");
        std::tie(asked, said) = Run(platform::desktop::kIdCrashSend);
        // Only after the server took the mail does the stamp become today's date.
        EXPECT_EQ(Stamp(), CScreensaverApp::CrashReportDate()) << said;
        ASSERT_EQ(server.Mails().size(), 1u);
        // The attachment carries the report's file name.
        EXPECT_NE(server.Mails()[0].data.find("filename=\"crash-42.txt\""), std::string::npos);
    }
    // A report path from elsewhere is never attached.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "LastErrorReportTime", "010100");
    // The stamp was reset above so the day check passes. A fresh server starts with no mails.
    test::LoopbackSmtpServer server({true, certificates.dir / "server.pem", certificates.dir / "server.key", false});
    SetMail(server.Address(), certificates.dir / "ca.pem");
    // ca.key lies outside CrashReportDir.
    report = certificates.dir / "ca.key";
    std::tie(asked, said) = Run(platform::desktop::kIdCrashSend);
    // The mail is still sent once, but without that file attached.
    ASSERT_EQ(server.Mails().size(), 1u) << said;
    EXPECT_EQ(server.Mails()[0].data.find("ca.key"), std::string::npos);
}

}  // namespace
