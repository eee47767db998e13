// The crash-report mail: base64, the mail's layouts, the reader with a short buffer, and delivery to
// a loopback SMTP server that requires STARTTLS with a certificate of a CA made for the test.
#include "D3DApplication/Crash/CrashReport.h"
#include "D3DApplication/Crash/CrashReportMail.h"
#include "Foundation/Log.h"
#include "platform/system/Process.h"
#include "support/LoopbackSmtpServer.h"
#include "support/ScopedTestDirs.h"
#include "support/TestCertificates.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

using testing_support::ScratchDir;
using testing_support::TestCertificates;

namespace {

// Mail lines already end in CR LF, so joining them gives the raw message.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The search restarts one character past each match, so overlapping matches count. For
    // example, "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Skips characters outside the alphabet, which drops line breaks and '='. Every 6 bits are
// appended and a byte is emitted once 8 are held. For "Zg==", Z=25 and g=32 give 25<<6|32 = 1632
// with 12 bits held, so 1632>>4 = 102 ('f') is emitted and 4 leftover bits are dropped.
std::string Base64Decode(const std::string& text)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int held = 0;
    for (char c : text) {
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string::npos)
            continue;  // line ends and padding
        // `bits` may shift past its width; unsigned wraparound keeps the low bits, which are the
        // only ones read.
        bits = bits << 6 | static_cast<unsigned>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>(bits >> held & 0xFF);
        }
    }
    return out;
}

std::string Bytes(std::size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    // 131 is odd, so any 256 consecutive bytes take every byte value, including zero, CR and LF.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 256);
    return bytes;
}

// The cases cover each padding length, the last two alphabet characters and a zero byte.
TEST(Base64, StandardAlphabetAndPadding)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},   {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string(1, '\0'), "AA=="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(c.in.data(), c.in.size()), c.out) << c.in;
}

class MailLayout : public testing::Test {
protected:
    ScratchDir dir;

    std::string File(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }

    // One attachment is added per path, each named by `CrashReportAttachmentName`, and the message
    // is built before it is returned.
    CrashReportMail Mail(const std::vector<std::string>& files)
    {
        CrashReportMail mail;
        mail.SetRecipient("support@example.invalid");
        mail.SetSender("Vellmoor 3D Screensaver", CrashReportSenderAddress("Vellmoor 3D Screensaver", "example.invalid"));
        mail.SetSubject("Crash report data");
        for (const std::string& file : files)
            mail.AddAttachment(file, CrashReportAttachmentName(file));
        mail.BuildMessage();
        return mail;
    }
};

TEST_F(MailLayout, HeadersAndPartsByAttachmentCount)
{
    const std::string log = File("Vellmoor.log", Bytes(100, 1));
    const std::string report = File("crash-12.txt", Bytes(10, 2));
    const struct {
        std::vector<std::string> files;
        std::size_t boundaries;
        std::size_t parts;
    } cases[] = {{{}, 0, 0}, {{log}, 0, 1}, {{log, report}, 3, 2}, {{log, dir / "missing", report}, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.size());
        const CrashReportMail mail = Mail(c.files);
        const std::string text = Joined(mail.Lines());
        EXPECT_EQ(text.rfind("To: <support@example.invalid>\r\n"
                             "From: Vellmoor 3D Screensaver <Vellmoor_3D_Screensaver@example.invalid>\r\n"
                             "Subject: Crash report data\r\nDate: ",
                             0),
                  0u)
            << text;
        EXPECT_EQ(Count(text, "\r\nMessage-ID: <"), 1u);
        EXPECT_EQ(Count(text, "@example.invalid>\r\nMIME-Version: 1.0\r\n"), 1u);
        EXPECT_EQ(Count(text, "--==cd42448edf10bca4640bc7d6365e1961=="), c.boundaries);
        EXPECT_EQ(Count(text, "Content-Type: multipart/mixed; boundary=\"==cd42448edf10bca4640bc7d6365e1961==\"\r\n"),
                  c.boundaries ? 1u : 0u);
        EXPECT_EQ(Count(text, "Content-Transfer-Encoding: base64\r\n"), c.parts);
        if (c.parts) {
            EXPECT_EQ(Count(text, "Content-Disposition: attachment; filename=\"Vellmoor.txt\"\r\n\r\n"), 1u)
                << "the log travels as text";
        }
        // Each line must end in CR LF and stay within 998 characters.
        for (const std::string& line : mail.Lines()) {
            EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
            EXPECT_LE(line.size(), 998u);
        }
    }
    // 100 bytes: 136 characters, a line of 72 and one of 64.
    const CrashReportMail one = Mail({log});
    const std::vector<std::string>& lines = one.Lines();
    // The first line of 74 bytes is the first full base64 line: 72 characters plus CR LF.
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.size() == 74; });
    ASSERT_NE(first, lines.end());
    ASSERT_NE(first + 1, lines.end());
    EXPECT_EQ((first + 1)->size(), 64u + 2);
    EXPECT_EQ(Base64Decode(*first + *(first + 1)), Bytes(100, 1));
}

TEST_F(MailLayout, AFileLongerThanTheBoundTravelsAsItsEnd)
{
    const std::size_t bound = CrashReportMail::kMaxAttachmentBytes;
    // At exactly the bound, the whole file is attached and nothing is logged. At bound + 1000,
    // only the last `bound` bytes are attached and the cut is logged.
    for (const std::size_t size : {bound, bound + 1000}) {
        SCOPED_TRACE(size);
        const std::string bytes = Bytes(size, 5);
        const std::size_t logStart = g_Log.Position();
        const CrashReportMail mail = Mail({File("Vellmoor.log", bytes)});
        std::string encoded;
        for (const std::string& line : mail.Lines())
            if (line.size() <= CrashReportMail::kBase64LineLength + 2 && line.find_first_of(":- ") == std::string::npos)
                encoded += line;
        EXPECT_TRUE(Base64Decode(encoded) == bytes.substr(size - bound)) << "the file's last bytes";
        const std::string cut =
            "Vellmoor.log is " + std::to_string(size) + " bytes; only its last " + std::to_string(bound) + " are attached";
        EXPECT_EQ(g_Log.TextSince(logStart).find(cut) != std::string::npos, size > bound) << g_Log.TextSince(logStart);
    }
}

TEST_F(MailLayout, AReadBufferShorterThanALineGetsItInPieces)
{
    CrashReportMail mail = Mail({File("a.log", Bytes(300, 3)), File("b.bin", Bytes(5, 4))});
    const std::string whole = Joined(mail.Lines());
    for (std::size_t size : {1u, 7u, 40u, 4096u}) {
        SCOPED_TRACE(size);
        // Each buffer size reads a freshly built mail.
        CrashReportMail again = Mail({dir / "a.log", dir / "b.bin"});
        std::string read;
        // The 8 bytes of '#' past `size` detect any write beyond the length passed to `Read`.
        std::vector<char> buffer(size + 8, '#');
        // The call limit bounds the loop if `Read` never returns 0.
        for (int calls = 0; calls < 100000; ++calls) {
            const std::size_t n = again.Read(buffer.data(), size);
            ASSERT_LE(n, size);
            ASSERT_EQ(buffer[size], '#') << "written past the buffer";
            if (n == 0)
                break;
            read.append(buffer.data(), n);
        }
        // Date and id differ between the two mails; the rest is the same bytes.
        const auto tail = [](const std::string& text) { return text.substr(text.find("MIME-Version")); };
        EXPECT_EQ(tail(read), tail(whole));
    }
}

TEST(CrashReportSettings, EmptyByDefaultAndNotConfiguredUntilAllThreeAreSet)
{
    EXPECT_FALSE(ReadCrashMailSettings().IsConfigured());
    // The fourth field, left empty, is not needed. Setting the domain alone makes the settings
    // configured.
    CrashMailSettings settings{"mx.example.invalid", "support@example.invalid", "", ""};
    EXPECT_FALSE(settings.IsConfigured());
    settings.domain = "example.invalid";
    EXPECT_TRUE(settings.IsConfigured());
}

class MailDelivery : public testing::Test {
protected:
    // The certificates are made once and shared by all tests in the suite.
    static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override
    {
        // The skip comes before the certificate check, so a machine without openssl skips instead
        // of failing.
        if (!testing_support::ProgramExists("openssl"))
            GTEST_SKIP() << "openssl is not installed";
        ASSERT_TRUE(certificates->ok) << "the test certificates could not be made";
        // The log mixes CR LF and LF line ends with arbitrary bytes, so the test checks that its
        // bytes arrive unchanged.
        std::ofstream(files / "Vellmoor.log", std::ios::binary) << "log line 1\r\nlog line 2\n" << Bytes(500, 5);
        std::ofstream(files / "crash-7.txt", std::ios::binary) << Bytes(1000, 6);
    }

    test::LoopbackSmtpServer::Options Server(bool startTls) const
    {
        // The last field is `stall`, which `AStalledServerTimesOut` sets to true.
        return {startTls, certificates->dir / "server.pem", certificates->dir / "server.key", false};
    }

    CrashMailSettings Settings(const test::LoopbackSmtpServer& server, const std::string& ca = "ca.pem") const
    {
        return {server.Address(), "support@example.invalid", "example.invalid", certificates->dir / ca};
    }

    std::vector<std::string> Files() const { return {files / "Vellmoor.log", files / "crash-7.txt"}; }

    static std::unique_ptr<TestCertificates> certificates;
    ScratchDir files;
};

std::unique_ptr<TestCertificates> MailDelivery::certificates;

// The parts of a multipart mail: each part's headers and its decoded body.
std::vector<std::pair<std::string, std::string>> Parts(const std::string& data)
{
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string boundary = "--==cd42448edf10bca4640bc7d6365e1961==";
    // Parsing starts at the first boundary followed by CR LF. A part's body begins after its first
    // blank line.
    std::size_t at = data.find(boundary + "\r\n");
    while (at != std::string::npos) {
        const std::size_t start = at + boundary.size() + 2;
        const std::size_t next = data.find(boundary, start);
        const std::string part = data.substr(start, next == std::string::npos ? std::string::npos : next - start);
        const std::size_t body = part.find("\r\n\r\n");
        parts.emplace_back(part.substr(0, body), Base64Decode(part.substr(body + 4)));
        // Stops at the closing boundary, which is followed by "--".
        at = next != std::string::npos && data.compare(next + boundary.size(), 2, "--") != 0 ? next : std::string::npos;
    }
    return parts;
}

TEST_F(MailDelivery, AttachmentsArriveOverTlsAndDecodeToTheFiles)
{
    test::LoopbackSmtpServer server(Server(true));
    const platform::net::SmtpOutcome outcome = SendCrashReport(Settings(server), "Vellmoor 3D Screensaver", Files());
    EXPECT_TRUE(outcome.accepted) << outcome.error;
    const std::vector<test::ReceivedMail> mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].overTls);
    EXPECT_EQ(mails[0].from, "Vellmoor_3D_Screensaver@example.invalid") << "the envelope sender is the From address";
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"support@example.invalid"});
    const auto parts = Parts(mails[0].data);
    ASSERT_EQ(parts.size(), 2u) << mails[0].data;
    std::ifstream log(Files()[0], std::ios::binary), report(Files()[1], std::ios::binary);
    std::stringstream logBytes, reportBytes;
    logBytes << log.rdbuf();
    reportBytes << report.rdbuf();
    // The parts must arrive in the order the files were given: log first, then the report.
    EXPECT_NE(parts[0].first.find("filename=\"Vellmoor.txt\""), std::string::npos) << parts[0].first;
    EXPECT_EQ(parts[0].second, logBytes.str());
    EXPECT_NE(parts[1].first.find("filename=\"crash-7.txt\""), std::string::npos) << parts[1].first;
    EXPECT_EQ(parts[1].second, reportBytes.str());
}

TEST_F(MailDelivery, NothingTravelsWithoutStartTlsOrToAServerOfAnotherCa)
{
    const struct {
        const char* what;
        bool startTls;
        const char* ca;
    } cases[] = {{"no STARTTLS", false, "ca.pem"}, {"another CA", true, "wrongca.pem"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LoopbackSmtpServer server(Server(c.startTls));
        const platform::net::SmtpOutcome outcome =
            SendCrashReport(Settings(server, c.ca), "Vellmoor 3D Screensaver", Files());
        EXPECT_FALSE(outcome.accepted);
        EXPECT_FALSE(outcome.error.empty());
        // Waits until the server has seen the connection end, so an empty `Mails()` is not read
        // before a mail could have been stored.
        EXPECT_TRUE(server.WaitForConnections(1, 60000)) << "timed out waiting for the connection's end";
        EXPECT_TRUE(server.Mails().empty());
    }
}

TEST_F(MailDelivery, AStalledServerTimesOut)
{
    auto options = Server(true);
    options.stall = true;
    test::LoopbackSmtpServer server(options);
    CrashReportMail mail;
    mail.SetRecipient("support@example.invalid");
    mail.SetSender("Vellmoor", "Vellmoor@example.invalid");
    platform::net::SmtpSettings settings{server.Address(), "example.invalid", certificates->dir / "ca.pem", 2000, 3000};
    const platform::net::SmtpOutcome outcome = mail.SendMailSmtp(settings);
    EXPECT_FALSE(outcome.accepted);
    // The outcome must be marked as timed out, not just as not accepted.
    EXPECT_TRUE(outcome.timedOut) << outcome.error;
}

}  // namespace
