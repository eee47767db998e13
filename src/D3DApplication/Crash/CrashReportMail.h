#pragma once
// The crash report as an Internet mail: RFC 5322 headers and, for two or more files, a MIME
// multipart body with base64 attachments, handed to the SMTP transfer piece by piece.
//
// Besides To, From and Subject the mail carries Date, Message-ID and MIME-Version (without them
// many readers leave a multipart mail unparsed), and the envelope sender is the From address, not
// the recipient's.

#include "platform/net/SmtpClient.h"

#include <cstddef>
#include <string>
#include <vector>

// Standard base64 (RFC 4648 alphabet, "=" padding), one string without line breaks.
std::string Base64Encode(const void* bytes, std::size_t count);

class CrashReportMail {
public:
    static constexpr const char* kBoundary = "cd42448edf10bca4640bc7d6365e1961";
    static constexpr std::size_t kBase64LineLength = 72;

    void SetRecipient(const std::string& address);
    void SetSender(const std::string& name, const std::string& address);
    void SetSubject(const std::string& text);
    // The most of one file a mail carries.
    static constexpr std::size_t kMaxAttachmentBytes = std::size_t(4) << 20;

    // Reads the file; false (nothing added) when it cannot be read. A file past kMaxAttachmentBytes
    // is cut to its last kMaxAttachmentBytes (a log's end is where the crash is; its first ones when
    // its size is unknown) and the cut is logged. An empty name takes the path's file name.
    bool AddAttachment(const std::string& path, const std::string& name = {});
    // Appends the date, id, MIME and attachment lines; once, before the first read.
    void BuildMessage();

    // The transfer's reader: the next line, or as much of it as fits; a line cut short continues at
    // the next call. 0 once everything was handed over.
    std::size_t Read(char* buffer, std::size_t size);

    // Sends the mail to the recipient, envelope sender the From address.
    platform::net::SmtpOutcome SendMailSmtp(const platform::net::SmtpSettings& settings);

    const std::vector<std::string>& Lines() const { return m_Lines; }

private:
    struct Attachment {
        std::string name;
        std::vector<std::string> lines;  // base64, kBase64LineLength characters + CRLF each
    };

    std::string m_Recipient;
    std::string m_SenderAddress;
    std::vector<std::string> m_Lines;
    std::vector<Attachment> m_Attachments;
    std::size_t m_NextLine = 0;
    std::size_t m_LineOffset = 0;
    bool m_bBuilt = false;
};

// The name a file travels under: its file name, a ".log" extension (exactly) becoming ".txt".
std::string CrashReportAttachmentName(const std::string& path);
