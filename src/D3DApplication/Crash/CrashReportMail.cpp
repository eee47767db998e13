/*
 * Builds a crash-report mail as a list of CRLF-terminated lines and streams it to an SMTP sender.
 * The three setters append To, From and Subject lines at once, in call order, and keep the
 * envelope addresses. AddAttachment reads a file, capped at kMaxAttachmentBytes, base64-encodes it
 * and splits it into lines. BuildMessage runs once, at the first Read, and appends Date,
 * Message-ID, MIME-Version and the attachment parts. Read then hands out m_Lines a line or part of
 * a line at a time, with m_NextLine and m_LineOffset as the cursor, so every setter and attachment
 * must come before that first Read.
 */
#include "D3DApplication/Crash/CrashReportMail.h"

#include "Foundation/Log.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace {

// Every header and body line ends in CRLF, as mail transport requires.
constexpr const char* kCrlf = "\r\n";

// A header value never carries a line break or a quote of its own: a file or installation name
// cannot add headers or end a quoted name early.
std::string HeaderSafe(const std::string& text)
{
    std::string safe;
    // Backslash is dropped as well, because inside a quoted name it would escape the character
    // after it; a"b\c comes out as abc.
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '"' && c != '\\')
            safe += c;
    return safe;
}

// Splits at the last slash or backslash, so both path styles work: "C:\logs/app.log" gives
// "app.log". A path without a separator comes back whole, and one ending in a separator gives an
// empty name.
std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Formats the current time in UTC with fixed English day and month names, so the header does not
// depend on the locale. The % 7 and % 12 keep the indexes inside the tables.
std::string DateHeader()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000\r\n", kDays[utc.tm_wday % 7],
                  utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string MessageIdHeader(const std::string& senderAddress)
{
    std::random_device random;
    char id[40];
    // Worst case is 8 + 8 + 1 + up to 20 digits + NUL = 38 characters, within the 40-byte buffer.
    std::snprintf(id, sizeof id, "%08x%08x.%lld", random(), random(), static_cast<long long>(std::time(nullptr)));
    const std::size_t at = senderAddress.find('@');
    const std::string domain = at == std::string::npos ? "localhost" : senderAddress.substr(at + 1);
    return "Message-ID: <" + std::string(id) + "@" + domain + ">\r\n";
}

}  // namespace

// Packs three bytes into a 24-bit value and emits four 6-bit alphabet indexes. Missing bytes of
// the last group read as zero, and the characters they would produce become '='. Four input bytes
// give 8 characters ending in "==", and an empty input gives an empty string.
std::string Base64Encode(const void* bytes, std::size_t count)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    // (count + 2) / 3 * 4 is the exact output length, so the string never reallocates.
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const unsigned b0 = in[i], b1 = i + 1 < count ? in[i + 1] : 0, b2 = i + 2 < count ? in[i + 2] : 0;
        const unsigned triple = b0 << 16 | b1 << 8 | b2;
        out += kAlphabet[triple >> 18 & 63];
        out += kAlphabet[triple >> 12 & 63];
        out += i + 1 < count ? kAlphabet[triple >> 6 & 63] : '=';
        out += i + 2 < count ? kAlphabet[triple & 63] : '=';
    }
    return out;
}

// The whole extension from the last dot must equal ".log": "crash.log" becomes "crash.txt", while
// "crash.log.1" and "crash.LOG" stay as they are.
std::string CrashReportAttachmentName(const std::string& path)
{
    std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
        name.replace(dot, std::string::npos, ".txt");
    return name;
}

// Each call appends one more To line. The stored address, the last one given, becomes the SMTP
// envelope recipient.
void CrashReportMail::SetRecipient(const std::string& address)
{
    m_Recipient = HeaderSafe(address);
    m_Lines.push_back("To: <" + m_Recipient + ">" + kCrlf);
}

void CrashReportMail::SetSender(const std::string& name, const std::string& address)
{
    m_SenderAddress = HeaderSafe(address);
    m_Lines.push_back("From: " + HeaderSafe(name) + " <" + m_SenderAddress + ">" + kCrlf);
}

void CrashReportMail::SetSubject(const std::string& text) { m_Lines.push_back("Subject: " + HeaderSafe(text) + kCrlf); }

bool CrashReportMail::AddAttachment(const std::string& path, const std::string& name)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // A log of a long run may have grown to any size: only its end travels.
    std::error_code error;
    // If the size cannot be read, cutFront stays false and the file is read from its start, up to
    // the limit.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    const bool cutFront = !error && size > kMaxAttachmentBytes;
    // Starts at size minus the limit, so only the last kMaxAttachmentBytes are read; a 5 MiB file
    // with the 4 MiB limit starts at 1 MiB.
    if (cutFront && !in.seekg(static_cast<std::streamoff>(size - kMaxAttachmentBytes)))
        return false;
    std::string bytes;
    std::vector<char> chunk(std::size_t(64) << 10);
    while (bytes.size() < kMaxAttachmentBytes) {
        // Each read asks for no more than what is left of the limit, so bytes never grows past
        // kMaxAttachmentBytes.
        in.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), kMaxAttachmentBytes - bytes.size())));
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        // A short read at end of file sets failbit; whatever was read is already appended.
        if (!in)
            break;
    }
    // Only badbit counts as failure; eof and failbit after a short last read are the normal end.
    if (in.bad())
        return false;
    if (cutFront)
        LogPrintf(g_Log, "Crash report: %s is %ju bytes; only its last %zu are attached\n", path.c_str(),
                  static_cast<std::uintmax_t>(size), kMaxAttachmentBytes);
    else if (bytes.size() == kMaxAttachmentBytes && in.peek() != std::ifstream::traits_type::eof())
        LogPrintf(g_Log, "Crash report: %s is longer than %zu bytes; only its first %zu are attached\n", path.c_str(),
                  kMaxAttachmentBytes, kMaxAttachmentBytes);
    const std::string text = Base64Encode(bytes.data(), bytes.size());
    Attachment attachment;
    attachment.name = HeaderSafe(name.empty() ? FileNameOf(path) : name);
    // Splits the base64 text into kBase64LineLength-character lines, each with CRLF; the last line
    // may be shorter.
    for (std::size_t i = 0; i < text.size(); i += kBase64LineLength)
        attachment.lines.push_back(text.substr(i, kBase64LineLength) + kCrlf);
    m_Attachments.push_back(std::move(attachment));
    return true;
}

// m_bBuilt turns every call after the first into a no-op, which lets Read call it on every pass.
// With one attachment, its Content-Type lines serve as the message's own headers, without a
// multipart wrapper.
void CrashReportMail::BuildMessage()
{
    if (m_bBuilt)
        return;
    m_bBuilt = true;
    m_Lines.push_back(DateHeader());
    m_Lines.push_back(MessageIdHeader(m_SenderAddress));
    m_Lines.push_back(std::string("MIME-Version: 1.0") + kCrlf);
    const bool multipart = m_Attachments.size() >= 2;
    // Base64 lines never contain '-', so a body line can never match the "--" boundary line.
    const std::string boundary = std::string("==") + kBoundary + "==";
    if (multipart)
        m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrlf);
    for (const Attachment& attachment : m_Attachments) {
        if (multipart)
            m_Lines.push_back("--" + boundary + kCrlf);
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name + "\"" + kCrlf);
        m_Lines.push_back(std::string("Content-Transfer-Encoding: base64") + kCrlf);
        // The doubled CRLF leaves the empty line that separates a part's headers from its body.
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name + "\"" + kCrlf + kCrlf);
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        m_Lines.push_back(std::string(kCrlf) + kCrlf);
    }
    if (multipart)
        m_Lines.push_back("--" + boundary + "--" + kCrlf);
}

// Returns at most one line per call, even when the buffer has room for more. With size 50 and a
// 74-character line, one call returns 50 characters and the next returns 24, then moves to the
// next line. A size of 0 returns 0 without building the message.
std::size_t CrashReportMail::Read(char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    BuildMessage();
    if (m_NextLine >= m_Lines.size())
        return 0;
    const std::string& line = m_Lines[m_NextLine];
    const std::size_t count = std::min(size, line.size() - m_LineOffset);
    line.copy(buffer, count, m_LineOffset);
    m_LineOffset += count;
    if (m_LineOffset == line.size()) {
        ++m_NextLine;
        m_LineOffset = 0;
    }
    return count;
}

// The reader lambda captures this, so the mail must outlive the send. The envelope uses the
// filtered sender and recipient addresses last set.
platform::net::SmtpOutcome CrashReportMail::SendMailSmtp(const platform::net::SmtpSettings& settings)
{
    return platform::net::SendSmtpMail(settings, m_SenderAddress, m_Recipient,
                                       [this](char* buffer, std::size_t size) { return Read(buffer, size); });
}
