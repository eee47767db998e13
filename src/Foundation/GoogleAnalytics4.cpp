/*
 * Builds usage hits for a statistics collector and posts them through a CWinInetRequest sender.
 * The constructor takes the collector URL and measurement id from the settings, using built-in
 * defaults when they fail its checks, installs the clock and random source, and fixes the base
 * query and a random session id. The setters change the headers, the base query or the user
 * properties, which affect only hits sent later. Every Send method ends in SendEventWithParams,
 * which adds per-hit counters, parameters and user properties and posts the query; the destructor
 * sends a last "end" hit.
 */
#include "Foundation/GoogleAnalytics4.h"

#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "platform/system/CrtRand.h"

#include <chrono>
#include <random>

namespace {

bool IsAllDigits(const std::string& value)
{
    if (value.empty())
        return false;
    for (char c : value)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

// Only a plain host name or IPv4 address is taken, so a bad setting can never smuggle a path,
// credentials or another scheme into the request.
bool GoogleAnalytics4::ParseCollectorUrl(const std::string& url, Server& server)
{
    std::string rest;
    // rfind at position 0 can only match at the start, so this tests the scheme prefix; any other
    // scheme is rejected.
    if (url.rfind("https://", 0) == 0) {
        server.secure = true;
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        server.secure = false;
        rest = url.substr(7);
    } else {
        return false;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string::size_type colon = rest.find(':');
    server.host = rest.substr(0, colon);
    if (server.host.empty())
        return false;
    for (char c : server.host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    // The port stays 0 when the URL names none.
    server.port = 0;
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        // The length limit is checked before stoul, so stoul cannot throw; "99999" passes as
        // digits and is then rejected for being above 65535.
        if (!IsAllDigits(port) || port.size() > 5)
            return false;
        server.port = static_cast<unsigned>(std::stoul(port));
        if (server.port == 0 || server.port > 65535)
            return false;
    }
    return true;
}

GoogleAnalytics4::Options GoogleAnalytics4::ReadOptions()
{
    // A missing or unreadable value leaves the default in place.
    Options options;
    using platform::system::RegistryRoot;
    ReadRegistryString(RegistryRoot::LocalMachine, kSettingsKey, kCollectorUrlValue, options.collectorUrl, true);
    ReadRegistryString(RegistryRoot::LocalMachine, kSettingsKey, kMeasurementIdValue, options.measurementId, true);
    return options;
}

GoogleAnalytics4::GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit)
    : GoogleAnalytics4(clientId, sessionCount, firstVisit, ReadOptions())
{
}

GoogleAnalytics4::GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit, Options options)
    : m_ClientId(clientId),
      m_SessionCount(sessionCount),
      m_bFirstVisit(firstVisit),
      m_Clock(std::move(options.clock)),
      m_Random(std::move(options.random))
{
    if (!m_Clock) {
        m_Clock = [] {
            using namespace std::chrono;
            // Milliseconds of the monotonic clock cut to 32 bits; the engagement time is an
            // unsigned 32-bit difference, so it stays right across the wrap.
            return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        };
    }
    if (!m_Random)
        m_Random = [] { return platform::system::CrtRand(); };
    // Unseeded, every run and every user would share the same session ids and "_p" values.
    if (options.seedRandom)
        platform::system::CrtSrand(std::random_device{}());

    // The agent is computed before the name is set, as "/" (see GetUserAgent); the header block
    // installed by SetAppName and SetAppVersion then names the program.
    m_pSender = std::make_unique<CWinInetRequest>(GetUserAgent().c_str());
    Server server;
    if (!ParseCollectorUrl(options.collectorUrl, server)) {
        LogPrintf(g_Log, "FAILED to use the statistics collector \"%s\", using \"%s\"\n", options.collectorUrl.c_str(),
                  kDefaultCollectorUrl);
        ParseCollectorUrl(kDefaultCollectorUrl, server);
    }
    m_pSender->SetServer(server.host.c_str(), server.secure, server.port);

    // The base query is sent as it stands, so a measurement id from the settings must be plain.
    std::string measurementId = options.measurementId;
    // An empty id counts as not plain, so it too is replaced by the default.
    bool plainId = !measurementId.empty();
    for (char c : measurementId)
        plainId = plainId && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    if (!plainId) {
        LogPrintf(g_Log, "FAILED to use the statistics measurement id \"%s\", using \"%s\"\n", measurementId.c_str(),
                  kDefaultMeasurementId);
        measurementId = kDefaultMeasurementId;
    }
    m_BaseQuery = "v=2&tid=" + measurementId + "&cid=" + m_ClientId + "&seg=1";
    m_AppName = "undefined";
    // A session id from 0 to 1000000000, fixed for the client's lifetime.
    m_SessionId = m_Random() % 1000000001;
    m_HitNumber = 0;
    // The first hit's engagement time is counted from construction.
    m_LastHitTime = Now();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    // This runs before the members, the sender among them, are destroyed, so there is still a
    // sender to post through.
    SendEvent("end");
    // The sender goes with the client: it gives the last hit a short grace and releases every
    // request still in flight exactly once.
}

uint32_t GoogleAnalytics4::Now() const
{
    return m_Clock();
}

std::string GoogleAnalytics4::GetUserAgent() const
{
    // The program names itself rather than borrowing a browser's identity.
    return m_AppName + "/" + m_AppVersion;
}

void GoogleAnalytics4::RebuildHeaders()
{
    const std::string headers = "User-Agent: " + GetUserAgent() + "\n" +
                                "Content-Length: 0\n"
                                "Content-Type: text/plain; charset=utf-8\n"
                                "Origin: " + std::string(kOrigin) + "\n" +
                                "sec-fetch-site: cross-site\n"
                                "sec-fetch-mode: no-cors\n"
                                "sec-fetch-dest: empty\n"
                                "Connection: close\n";
    m_pSender->SetHeaders(headers.c_str());
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_AppName = name;
    m_UserProperties["app_name"] = name;
    RebuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_AppVersion = version;
    m_UserProperties["app_version"] = version;
    RebuildHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& text)
{
    m_ScreenResolution = text;
    m_BaseQuery += "&sr=" + text;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& text)
{
    m_UserLanguage = text;
    m_BaseQuery += "&ul=" + text;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    m_UserProperties[name] = value;
}

void GoogleAnalytics4::SendEvent(const std::string& name)
{
    // "supportSession" is sent under the name "page_view", with no parameters.
    SendEventWithParams(name == "supportSession" ? "page_view" : name, {});
}

void GoogleAnalytics4::SendScreenView(const std::string& screen)
{
    const std::map<std::string, std::string> parameters = {{"page_location", screen}, {"page_title", screen}};
    SendEventWithParams("page_view", parameters);
    // The same parameters go out as two hits, a page_view and a ScreenView, and each one raises
    // the hit number.
    SendEventWithParams("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(int value)
{
    SendEventWithParams("timing", {{"value", std::to_string(value)}});
}

std::string GoogleAnalytics4::UrlEncode(const std::string& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low, in upper-case hex: a space becomes "%20", and "é" (bytes C3
            // A9) becomes "%C3%A9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void GoogleAnalytics4::SendEventWithParams(const std::string& name, std::map<std::string, std::string> parameters)
{
    // Works on a copy, so per-hit keys never pile up in the base query.
    std::string query = m_BaseQuery;

    const uint32_t now = Now();
    parameters["session_id"] = std::to_string(m_SessionId);
    // With the last hit at 5000 ms and now at 6250 ms, engagement_time_msec is "1250".
    parameters["engagement_time_msec"] = std::to_string(static_cast<uint32_t>(now - m_LastHitTime));
    m_LastHitTime = now;

    // Keys live in a std::map, so they go out in sorted order and a later assignment to a key
    // replaces an earlier one.
    std::map<std::string, std::string> keys;
    // "_fv" goes only on the first hit of a client built with firstVisit true.
    if (m_bFirstVisit) {
        keys["_fv"] = "1";
        m_bFirstVisit = false;
    }
    // "_ss" marks the first hit, and "_s" numbers the hits 1, 2, 3 and on.
    if (m_HitNumber == 0) {
        keys["_ss"] = "1";
        m_HitNumber = 1;
    } else {
        ++m_HitNumber;
    }
    keys["sct"] = std::to_string(m_SessionCount);
    keys["_s"] = std::to_string(m_HitNumber);
    keys["_p"] = std::to_string(m_Random());
    keys["en"] = name;

    // A page_view's parameters other than page_location are not sent. The location is kept and
    // sent as "dl" and "dt" on this hit and every later one.
    if (name == "page_view") {
        auto location = parameters.find("page_location");
        if (location != parameters.end())
            m_PageLocation = location->second;
    } else {
        // The two per-hit values added above are always present, so every hit but a page_view
        // carries "_et" and "sid". All-digit values go under "epn." and others under "ep.": "42"
        // is sent as "epn.value", but "4.2" goes under "ep." because of the dot.
        for (const auto& [parameter, value] : parameters) {
            if (parameter == "engagement_time_msec")
                keys["_et"] = value;
            else if (parameter == "session_id")
                keys["sid"] = value;
            else if (parameter == "debug_mode")
                keys["_dbg"] = "1";
            else
                keys[(IsAllDigits(value) ? "epn." : "ep.") + parameter] = value;
        }
    }
    if (!m_PageLocation.empty()) {
        keys["dl"] = m_PageLocation;
        keys["dt"] = m_PageLocation;
    }
    // User properties go with every hit, the all-digit ones under "upn.".
    for (const auto& [property, value] : m_UserProperties)
        keys[(IsAllDigits(value) ? "upn." : "up.") + property] = value;

    // Values are URL-encoded, while keys and the base query are sent as they are.
    for (const auto& [key, value] : keys)
        query += "&" + key + "=" + UrlEncode(value);

    // Fire and forget: a hit that cannot be sent is lost, as the protocol allows.
    m_pSender->Post(("/g/collect?" + query).c_str());
}
