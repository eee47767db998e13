#include "Foundation/WinInetRequest.h"

#include "platform/net/HttpClient.h"

#include <cstdio>
#include <new>

namespace {

// The status report of a finished request, on the HTTP client's thread, to the standard output
// (which a renderer started by the desktop does not show): first the fate of each cookie the
// response set (the requests keep no cookies, so each is refused), then the completion with the
// request's body. A request cut off by the sender's end is not complete and says nothing.
void ReportRequestStatus(void*, const platform::net::HttpRequest& request, const platform::net::HttpOutcome& outcome)
{
    if (outcome.aborted)
        return;
    for (int i = 0; i < outcome.cookiesRefused; ++i)
        std::fputs("Cookie Rejected\n", stdout);
    std::printf("Status: Request complete: %s\n", request.body.c_str());
    std::fflush(stdout);
}

}  // namespace

CWinInetRequest::CWinInetRequest(const char* agent) : m_Agent(agent ? agent : "") {}

CWinInetRequest::~CWinInetRequest()
{
    // The sender releases what it opened: requests still in flight are released once by the
    // client's shutdown, never twice and never leaked.
    CloseAll();
}

bool CWinInetRequest::Open()
{
    if (!m_pInternet) {
        m_pInternet.reset(new (std::nothrow) platform::net::CHttpClient());
        if (!m_pInternet)
            m_LastError = kErrorInternalError;
        else
            m_pInternet->SetObserver(&ReportRequestStatus, nullptr);
    }
    return m_pInternet != nullptr;
}

bool CWinInetRequest::Connect()
{
    if (Open())
        m_bConnected = true;
    return m_bConnected;
}

bool CWinInetRequest::Send(const char* verb, const char* path, const char* body, const char* referrer)
{
    if (!Connect())
        return false;

    platform::net::HttpRequest request;
    request.method = verb ? verb : "GET";
    const std::string host = m_Host.empty() ? "localhost" : m_Host;
    request.url = std::string(m_bSecure ? "https://" : "http://") + host;
    if (m_Port != 0) {
        request.url += ':';
        request.url += std::to_string(m_Port);
    }
    request.url += path ? path : "/";
    request.body = body ? body : "";
    request.referrer = referrer ? referrer : "";
    request.userAgent = m_Agent;
    std::string::size_type start = 0;
    while (start < m_Headers.size()) {
        std::string::size_type end = m_Headers.find('\n', start);
        if (end == std::string::npos)
            end = m_Headers.size();
        std::string line = m_Headers.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            request.headers.push_back(std::move(line));
        start = end + 1;
    }

    if (!m_pInternet->Submit(std::move(request))) {
        m_Request = 0;
        m_LastError = kErrorRequestRefused;
        return false;
    }
    m_Request = ++m_RequestCount;
    m_LastError = kErrorIoPending;
    return false;
}

bool CWinInetRequest::Post(const char* path)
{
    return Send("POST", path, "", "Application");
}

bool CWinInetRequest::Get(const char* path, const char* referrer)
{
    return Send("GET", path, nullptr, referrer);
}

bool CWinInetRequest::Head(const char* path, const char* referrer)
{
    return Send("HEAD", path, nullptr, referrer);
}

void CWinInetRequest::SetHeaders(const char* text)
{
    m_Headers = text ? text : "";
}

void CWinInetRequest::SetServer(const char* host, bool secure, unsigned port)
{
    m_Host = host ? host : "";
    m_bSecure = secure;
    m_Port = port;
    CloseConnection();
}

void CWinInetRequest::CloseRequest()
{
    // The request itself belongs to the HTTP client until it ends; only our reference goes.
    m_Request = 0;
}

void CWinInetRequest::CloseConnection()
{
    CloseRequest();
    m_bConnected = false;
}

void CWinInetRequest::CloseAll()
{
    CloseConnection();
    m_pInternet.reset();
}

std::size_t CWinInetRequest::GetPendingCount() const
{
    return m_pInternet ? m_pInternet->Pending() : 0;
}

bool CWinInetRequest::WaitForPending(long timeoutMs)
{
    return !m_pInternet || m_pInternet->WaitIdle(timeoutMs);
}
