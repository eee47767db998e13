#include "platform/net/SmtpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace platform::net {

namespace {

std::size_t ReadCallback(char* buffer, std::size_t size, std::size_t count, void* context)
{
    // libcurl may take at most size * count bytes; returning 0 ends the message, and a zero-sized
    // request returns 0 without calling the reader.
    if (size == 0 || count == 0)
        return 0;
    return (*static_cast<const SmtpReader*>(context))(buffer, size * count);
}

}  // namespace

SmtpOutcome SendSmtpMail(const SmtpSettings& settings, const std::string& from, const std::string& recipient,
                         const SmtpReader& reader)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    SmtpOutcome outcome;
    if (settings.server.empty() || from.empty() || recipient.empty()) {
        outcome.error = "no mail server, sender or recipient";
        return outcome;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        outcome.error = "libcurl cannot start a transfer";
        return outcome;
    }
    std::string server = settings.server;
    // A server with no colon gets the standard port: "mx" becomes "mx:25", "mx:587" is kept.
    if (server.find(':') == std::string::npos)
        server += ":25";
    const std::string url = "smtp://" + server + "/" + (settings.heloDomain.empty() ? "localhost" : settings.heloDomain);
    const std::string envelopeFrom = "<" + from + ">";
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // The report holds the user's log: it never travels in the clear, and only to a server that
    // proves its name.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, const_cast<SmtpReader*>(&reader));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    const CURLcode result = curl_easy_perform(curl);
    outcome.accepted = result == CURLE_OK;
    outcome.timedOut = result == CURLE_OPERATION_TIMEDOUT;
    if (!outcome.accepted)
        outcome.error = message[0] ? message : curl_easy_strerror(result);
    // Freed only after perform, because libcurl reads the recipient list during the transfer.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return outcome;
}

}  // namespace platform::net
