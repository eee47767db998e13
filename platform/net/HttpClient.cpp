/*
 * Runs HTTP requests on one background thread with libcurl's multi interface. Submit adds a
 * request to a mutex-guarded queue and wakes the worker. Each round of Run turns queued requests
 * into Transfer records with configured easy handles, drives them, and passes each finished one to
 * Finish. Finish releases its libcurl resources, tells the observer and lowers the in-flight
 * count. The destructor sets m_bStopping, wakes and joins the worker; Run then gives pending
 * requests shutdownGraceMs before aborting the rest.
 */
#include "platform/net/HttpClient.h"

#include "platform/system/CrashHandler.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <strings.h>

namespace platform::net {

// One record per started request, owned by m_Transfers; it holds everything the easy handle points
// into (URL and body strings, header list, error buffer, cookie counter), so it must outlive that
// handle.
struct CHttpClient::Transfer {
    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    int cookies = 0;  // "Set-Cookie" header lines received
};

namespace {

void InitCurlOnce()
{
    // curl_global_init is not safe to run on two threads at once; the library is kept until exit.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning the full byte count tells libcurl the body was taken; any other count would abort the
// transfer.
size_t DiscardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Counts the cookies a response sets; nothing keeps them.
size_t CountCookies(char* line, size_t size, size_t count, void* data)
{
    const size_t length = size * count;
    constexpr char kName[] = "set-cookie:";
    // Header data is not NUL-terminated, hence the length check before comparing the 11-character
    // prefix in any case; "SET-COOKIE: a=1" counts, "Set-Cookie2: x" does not.
    if (length >= sizeof kName - 1 && ::strncasecmp(line, kName, sizeof kName - 1) == 0)
        ++*static_cast<int*>(data);
    return length;
}

bool HasSupportedScheme(const std::string& url)
{
    return ::strncasecmp(url.c_str(), "http://", 7) == 0 || ::strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Sets up the easy handle of one transfer; false when libcurl refuses an option.
bool Configure(CHttpClient::Options const& options, CURL* easy, HttpRequest& request, curl_slist* headers,
               char* errorBuffer, int* cookies, void* privateData)
{
    bool ok = true;
    // After the first refused option ok stays false and later options are skipped; values pass
    // through libcurl's variadic setter, so numbers must already be long, hence 1L.
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    // Certificates and host names are always verified: a statistics hit is not worth trusting an
    // unknown peer.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty())
        set(CURLOPT_CAINFO, options.caFile.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    set(CURLOPT_WRITEFUNCTION, &DiscardBody);
    set(CURLOPT_HEADERFUNCTION, &CountCookies);
    set(CURLOPT_HEADERDATA, cookies);
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_PRIVATE, privateData);
    if (!request.userAgent.empty())
        set(CURLOPT_USERAGENT, request.userAgent.c_str());
    if (!request.referrer.empty())
        set(CURLOPT_REFERER, request.referrer.c_str());
    if (headers)
        set(CURLOPT_HTTPHEADER, headers);

    if (request.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (request.method == "POST")
            set(CURLOPT_POST, 1L);
        else
            set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // GET and HEAD never send a body; POST always sets a size, so an empty POST goes out with
        // length 0, while another verb such as "DELETE" sends the body only when it is non-empty.
        // POSTFIELDS is not copied by libcurl, so request.body must live until the Transfer is
        // released.
        if (request.method == "POST" || !request.body.empty()) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            set(CURLOPT_POSTFIELDS, request.body.c_str());
        }
    }
    return ok;
}

}  // namespace

CHttpClient::CHttpClient() : CHttpClient(Options{}) {}

CHttpClient::CHttpClient(const Options& options) : m_Options(options)
{
    InitCurlOnce();
    // Without a multi handle no worker starts: Submit refuses every request and the destructor has
    // nothing to join.
    m_pMulti = curl_multi_init();
    if (m_pMulti)
        m_Worker = std::thread([this] {
            platform::system::PrepareThreadForCrashes();
            Run();
        });
}

CHttpClient::~CHttpClient()
{
    {
        std::lock_guard lock(m_Mutex);
        m_bStopping = true;
    }
    if (m_pMulti) {
        // Wakes curl_multi_poll at once rather than after its 1000 ms wait, so Run sees
        // m_bStopping promptly.
        curl_multi_wakeup(static_cast<CURLM*>(m_pMulti));
        m_Worker.join();
        curl_multi_cleanup(static_cast<CURLM*>(m_pMulti));
    }
}

void CHttpClient::SetObserver(Observer observer, void* context)
{
    std::lock_guard lock(m_Mutex);
    m_Observer = observer;
    m_ObserverContext = context;
}

bool CHttpClient::Submit(HttpRequest request)
{
    if (!m_pMulti || !HasSupportedScheme(request.url))
        return false;
    {
        std::lock_guard lock(m_Mutex);
        // Queued and in-flight requests count together: with maxPending 64, 60 queued plus 4 in
        // flight refuses the next one.
        if (m_bStopping || m_Queue.size() + m_InFlight >= m_Options.maxPending)
            return false;
        m_Queue.push_back(std::move(request));
    }
    curl_multi_wakeup(static_cast<CURLM*>(m_pMulti));
    return true;
}

std::size_t CHttpClient::Pending() const
{
    std::lock_guard lock(m_Mutex);
    return m_Queue.size() + m_InFlight;
}

bool CHttpClient::WaitIdle(long timeoutMs)
{
    std::unique_lock lock(m_Mutex);
    return m_IdleCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return m_Queue.empty() && m_InFlight == 0; });
}

void CHttpClient::StartQueued()
{
    std::deque<HttpRequest> queued;
    {
        std::lock_guard lock(m_Mutex);
        queued.swap(m_Queue);
        // Counted as in flight before their handles exist, so Pending() never drops to 0 between
        // dequeue and start and WaitIdle cannot return early.
        m_InFlight += queued.size();
    }
    for (HttpRequest& request : queued) {
        auto transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        Transfer* raw = transfer.get();
        // Owned by the vector before setup, so a failed setup can still go through Finish, which
        // looks it up there; raw stays valid because the Transfer never moves.
        m_Transfers.push_back(std::move(transfer));

        raw->easy = curl_easy_init();
        bool ok = raw->easy != nullptr;
        for (const std::string& line : raw->request.headers) {
            // A failed append returns null and leaves the old list in raw->headers for Finish to
            // free; no further appends are tried.
            curl_slist* grown = ok ? curl_slist_append(raw->headers, line.c_str()) : nullptr;
            ok = grown != nullptr;
            if (ok)
                raw->headers = grown;
        }
        ok = ok && Configure(m_Options, raw->easy, raw->request, raw->headers, raw->error, &raw->cookies, raw);
        ok = ok && curl_multi_add_handle(static_cast<CURLM*>(m_pMulti), raw->easy) == CURLM_OK;
        if (!ok) {
            // Not added to the multi handle: released here, once, like any other failure.
            curl_easy_cleanup(raw->easy);
            raw->easy = nullptr;
            Finish(raw, HttpOutcome{.error = "request could not be set up"});
        }
    }
}

void CHttpClient::Finish(Transfer* transfer, const HttpOutcome& outcome)
{
    if (transfer->easy) {
        // The handle is detached before cleanup and the header list freed only afterwards, since
        // libcurl may use both while attached.
        curl_multi_remove_handle(static_cast<CURLM*>(m_pMulti), transfer->easy);
        curl_easy_cleanup(transfer->easy);
        transfer->easy = nullptr;
    }
    curl_slist_free_all(transfer->headers);
    transfer->headers = nullptr;

    // Observer copied under the lock but called outside it, so a callback that calls Submit or
    // Pending cannot deadlock on m_Mutex.
    Observer observer;
    void* context;
    {
        std::lock_guard lock(m_Mutex);
        observer = m_Observer;
        context = m_ObserverContext;
    }
    if (observer)
        observer(context, transfer->request, outcome);

    auto found = std::find_if(m_Transfers.begin(), m_Transfers.end(),
                              [transfer](const std::unique_ptr<Transfer>& t) { return t.get() == transfer; });
    if (found != m_Transfers.end())
        m_Transfers.erase(found);
    {
        std::lock_guard lock(m_Mutex);
        --m_InFlight;
        if (m_Queue.empty() && m_InFlight == 0)
            m_IdleCondition.notify_all();
    }
}

void CHttpClient::Run()
{
    CURLM* multi = static_cast<CURLM*>(m_pMulti);
    auto pump = [&](int waitMs) {
        StartQueued();
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            void* data = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &data);
            auto* transfer = static_cast<Transfer*>(data);
            HttpOutcome outcome;
            outcome.cookiesRefused = transfer->cookies;
            // Any HTTP status counts as completed, e.g. a 404 reply; only transport failures take
            // the error branch.
            if (message->data.result == CURLE_OK) {
                outcome.completed = true;
                curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &outcome.status);
            } else {
                outcome.error = transfer->error[0] ? transfer->error : curl_easy_strerror(message->data.result);
            }
            Finish(transfer, outcome);
        }
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    };

    for (;;) {
        {
            std::lock_guard lock(m_Mutex);
            if (m_bStopping)
                break;
        }
        pump(1000);
    }

    // Requests submitted before the end still get a short chance to go out (the last statistics hit
    // is sent from a destructor); whatever is left then is aborted and released.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Options.shutdownGraceMs);
    // With shutdownGraceMs 1000, rounds of at most 50 ms each run for up to one second, stopping
    // early once nothing is pending.
    while (Pending() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pump(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    // Still-queued requests are started so that each one goes through Finish and reaches the
    // observer as aborted.
    StartQueued();
    while (!m_Transfers.empty())
        Finish(m_Transfers.front().get(), HttpOutcome{.aborted = true, .error = "aborted"});
}

}  // namespace platform::net
