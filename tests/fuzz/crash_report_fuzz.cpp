// The crash report that "/SHOWEXCEPTION" reads back: a file of the report directory, checked to be
// one, read whole and mailed as a base64 attachment beside the log.

#include "D3DApplication/Crash/CrashReportMail.h"
#include "platform/system/CrashHandler.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Built once per process: a scratch directory named with the process id, so parallel fuzz runs do
// not share it, holding a log file for the mail's first attachment.
const std::filesystem::path& ReportDir()
{
    static const std::filesystem::path dir = [] {
        const auto made = std::filesystem::temp_directory_path() / ("vellmoor-crash-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        std::ofstream((made / "Vellmoor.log").string()) << "Log line\n";
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ReportDir(), ignored);
        });
        return made;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = ReportDir();
    // Every input overwrites the same report file, truncating whatever the previous input left
    // there.
    const std::string report = (dir / "crash-20261216-101010.txt").string();
    std::ofstream(report, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
    // A report written directly into the report directory must always be accepted; any refusal
    // aborts, so the fuzzer records it as a finding.
    if (!platform::system::IsCrashReportFile(report, dir.string()))
        std::abort();
    CrashReportMail mail;
    mail.SetRecipient("support@example.invalid");
    mail.SetSender("Vellmoor 3D Screensaver", "Vellmoor_3D_Screensaver@example.invalid");
    mail.SetSubject("Crash report data");
    mail.AddAttachment((dir / "Vellmoor.log").string(), CrashReportAttachmentName((dir / "Vellmoor.log").string()));
    // Only the report's attachment has to succeed; the log attachment's result is not checked.
    if (!mail.AddAttachment(report, CrashReportAttachmentName(report)))
        std::abort();
    mail.BuildMessage();
    // Handed over in small pieces, the mail carries the report's bytes whole.
    std::string sent, piece(57, '\0');
    // Each Read call fills at most 57 bytes, and the loop ends when a call returns 0.
    while (const std::size_t count = mail.Read(piece.data(), piece.size()))
        sent.append(piece.data(), count);
    // Line breaks are stripped so that base64 wrapped across lines can be found as one unbroken
    // run of the input's encoding.
    std::string encoded;
    for (std::size_t at = 0; at < sent.size(); ++at)
        if (sent[at] != '\r' && sent[at] != '\n')
            encoded += sent[at];
    if (encoded.find(Base64Encode(data, size)) == std::string::npos)
        std::abort();
    return 0;
}
