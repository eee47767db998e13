#pragma once
// Usage statistics over the Google Analytics 4 Measurement Protocol: every hit is one POST to
// "/g/collect?" with the whole hit in the query string and an empty body, sent and forgotten.

#include "Foundation/WinInetRequest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class GoogleAnalytics4 {
public:
    static constexpr const char* kDefaultCollectorUrl = "https://www.google-analytics.com";
    static constexpr const char* kDefaultMeasurementId = "G-VELLMOOR3D";
    // The publisher's site, named in the Origin header of every hit.
    static constexpr const char* kOrigin = "https://www.mosswick.com";

    struct Options {
        // Where hits go: "http[s]://host[:port]"; anything else falls back to the default.
        std::string collectorUrl = kDefaultCollectorUrl;
        std::string measurementId = kDefaultMeasurementId;
        // Seeds the thread's C runtime generator from a non-deterministic source, so that runs do not
        // share session ids. A program that seeds on its own for reproducible runs passes false.
        bool seedRandom = true;
        // Milliseconds of a monotonic clock, and the C runtime's rand; replaceable for tests.
        std::function<uint32_t()> clock;
        std::function<int()> random;
    };

    // Registry values under HKEY_LOCAL_MACHINE "Software\Mosswick", beside "DisableAnalytics", that
    // point the statistics elsewhere (a private collector, a test server).
    static constexpr const char* kSettingsKey = "Software\\Mosswick";
    static constexpr const char* kCollectorUrlValue = "AnalyticsCollectorUrl";
    static constexpr const char* kMeasurementIdValue = "AnalyticsMeasurementId";
    // The options with the collector and the measurement id from those values, or their defaults.
    static Options ReadOptions();

    // Takes its options from ReadOptions.
    GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit);
    GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit, Options options);
    virtual ~GoogleAnalytics4();

    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    void SetScreenResolution(const std::string& text);
    void SetUserLanguage(const std::string& text);
    void SetUserProperty(const std::string& name, const std::string& value);

    void SendEvent(const std::string& name);
    void SendScreenView(const std::string& screen);
    void SendTiming(int value);
    void SendEventWithParams(const std::string& name, std::map<std::string, std::string> parameters);

    int GetSessionId() const { return m_SessionId; }
    const std::string& GetBaseQuery() const { return m_BaseQuery; }
    CWinInetRequest& GetSender() { return *m_pSender; }

    struct Server {
        std::string host;
        bool secure = true;
        unsigned port = 0;  // 0: the scheme's port
    };
    // "http[s]://host[:port]" with an optional final "/"; false for anything else.
    static bool ParseCollectorUrl(const std::string& url, Server& server);

    // "%XX" for every byte but ASCII letters, digits and "-._~".
    static std::string UrlEncode(const std::string& value);

private:
    std::string GetUserAgent() const;
    void RebuildHeaders();
    uint32_t Now() const;

    std::unique_ptr<CWinInetRequest> m_pSender;
    std::string m_ClientId;
    std::string m_BaseQuery;
    std::string m_ScreenResolution;
    std::string m_UserLanguage;
    std::string m_AppVersion;
    std::string m_AppName;
    uint32_t m_LastHitTime = 0;
    std::string m_PageLocation;
    int m_SessionCount = 0;
    int m_SessionId = 0;
    int m_HitNumber = 0;
    bool m_bFirstVisit = false;
    std::map<std::string, std::string> m_UserProperties;
    std::function<uint32_t()> m_Clock;
    std::function<int()> m_Random;
};
