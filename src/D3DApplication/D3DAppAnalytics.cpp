// The renderer's usage statistics at start-up: the installation's client, the program, machine
// and monitors as user properties, a start-up timing and the first screen view.
#include "D3DApplication/D3DApp.h"
#include "D3DApplication/RendererAnalytics.h"
#include "Foundation/AnalyticsIdentity.h"
#include "Foundation/GoogleAnalytics4.h"
#include "Foundation/Log.h"
#include "Utils/Timer.h"

#include <algorithm>
#include <chrono>

// The version is joined to whatever follows the first underscore in the build hash. For example,
// "2.5" with hash "ab_1f3e" gives "2.5.1f3e". A hash with no underscore is appended whole, so
// "2.5" with "1f3e" also gives "2.5.1f3e".
std::string AnalyticsAppVersion(const std::string& version, const std::string& buildHash)
{
    const std::size_t underscore = buildHash.find('_');
    return version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1));
}

// Every space becomes an underscore and the mode is appended, so "My Saver" in wallpaper mode
// gives "My_Saver/Wallpaper" and otherwise "My_Saver/Screensaver".
std::string AnalyticsScreenName(const std::string& appName, bool wallpaper)
{
    std::string name = appName;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name + "/" + (wallpaper ? "Wallpaper" : "Screensaver");
}

void CD3DApplication::InitAnalytics()
{
    std::string appName = GetAppName();
    std::replace(appName.begin(), appName.end(), ' ', '_');
    const ClientGuid guid = GetClientGuid();
    // Without a client id, m_pAnalytics stays empty, no session is counted, and AnalyticsKeepAlive
    // returns at once on every call.
    if (guid.text.empty()) {
        LogPrintf(g_Log, "No statistics client id: statistics stay off\n");
        return;
    }
    m_pAnalytics = std::make_shared<GoogleAnalytics4>(guid.text, IncrementSessionCount(), guid.created);
    GoogleAnalytics4& client = *m_pAnalytics;
    client.SetAppName(appName);
    client.SetAppVersion(AnalyticsAppVersion(GetVersionString(), GetBuildHash()));
    // The resolution is taken from the back buffer as it stands when this runs, for example
    // "1920x1080".
    client.SetScreenResolution(std::to_string(m_d3dsdBackBuffer.Width) + "x" + std::to_string(m_d3dsdBackBuffer.Height));
    const std::string language = GetLanguage();
    client.SetUserLanguage(language);
    client.SetUserProperty("language", language);
    client.SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
    std::vector<std::pair<int, int>> sizes;
    // Each monitor rectangle becomes a width and height pair. For example, a monitor at
    // (1920,0)-(3200,1024) gives 1280 by 1024.
    for (const MonitorInfo& monitor : m_Monitors)
        sizes.emplace_back(monitor.Rect.right - monitor.Rect.left, monitor.Rect.bottom - monitor.Rect.top);
    SetMachineProperties(client, sizes);
    m_strAnalyticsScreen = AnalyticsScreenName(GetAppName(), m_bWallpaperMode);
    // The start-up time is sent in whole milliseconds, truncated. For example, 2.3456 s on the
    // global timer gives 2345. Without a timer, 0 is sent.
    const double now = m_pGlobalTimer ? m_pGlobalTimer->GetTime() : 0.0;
    client.SendTiming(static_cast<int>(now * 1000.0));
    client.SendScreenView(m_strAnalyticsScreen);
    // A clock that is already set is kept. The default clock counts seconds on steady_clock from
    // this call, so its first reading, stored below, is close to 0.
    if (!m_StatisticsClock) {
        const auto start = std::chrono::steady_clock::now();
        m_StatisticsClock = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    }
    m_fLastAnalyticsTime = static_cast<float>(m_StatisticsClock());
}

void CD3DApplication::AnalyticsKeepAlive()
{
    // Nothing is sent before InitAnalytics has made a client and a clock, or while testing is
    // enabled.
    if (!m_pAnalytics || !m_StatisticsClock || m_Testing.Enabled)
        return;
    const double now = m_StatisticsClock();
    const double quiet = now - m_fLastAnalyticsTime;
    // The quiet time picks what is sent. Up to 300 s, nothing is sent. Above 300 s and up to 1800
    // s, a "supportSession" event is sent. Above 1800 s, a fresh screen view is sent. For example,
    // 400 s sends the event and 2000 s sends the screen view, and either one restarts the count.
    if (quiet <= 300.0)
        return;
    if (quiet > 1800.0)
        m_pAnalytics->SendScreenView(m_strAnalyticsScreen);
    else
        m_pAnalytics->SendEvent("supportSession");
    m_fLastAnalyticsTime = static_cast<float>(now);
}
