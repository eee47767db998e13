/*
 * Starts the settings' usage statistics. It reads the client id and, when there is none, logs and
 * returns with the shared client left null. Otherwise it counts a session, builds the shared
 * client and describes the app, the primary monitor's resolution, the installer language and every
 * monitor's size. It then sends one screen view. GetInstallerLanguage turns the stored installer
 * language into a two-letter code.
 */
#include "saver/Analytics.h"

#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "saver/ModuleNames.h"


namespace saver {

using platform::system::RegistryRoot;

// Null until StartAnalytics gets past the client id check.
std::shared_ptr<GoogleAnalytics4> g_analytics;

std::string GetInstallerLanguage()
{
    std::string text;
    // Only these exact texts count. A failed read (nonzero result) or any other text falls through
    // to "en".
    if (ReadRegistryString(RegistryRoot::LocalMachine, kProductKey, "Language", text) == 0) {
        if (text == "3: de")
            return "de";
        if (text == "3: fr")
            return "fr";
        if (text == "3: ru")
            return "ru";
    }
    return "en";
}

void StartAnalytics(const DisplayTables& tables, const GoogleAnalytics4::Options& options)
{
    std::string appName = "Vellmoor";
    for (char& c : appName)
        if (c == ' ')
            c = '_';
    const ClientGuid guid = GetClientGuid();
    if (guid.text.empty()) {
        LogPrintf(g_Log, "No statistics client id: statistics stay off\n");
        return;
    }
    // Counted only after the id check, so a run without an id leaves the session count unchanged.
    const int sessions = IncrementSessionCount();
    g_analytics = std::make_shared<GoogleAnalytics4>(guid.text, sessions, guid.created, options);
    GoogleAnalytics4& client = *g_analytics;
    client.SetAppName(appName);
    client.SetAppVersion(kAppVersion);
    if (!tables.Monitors.empty()) {
        // The primary monitor comes first in the tables.
        const MonitorRect& r = tables.Monitors.front().rcMonitor;
        // A primary rectangle of (0,0)-(1920,1080) gives "1920x1080".
        client.SetScreenResolution(std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    }
    const std::string language = GetInstallerLanguage();
    client.SetUserLanguage(language);
    client.SetUserProperty("language", language);
    // One width and height pair per monitor, in table order, primary first.
    std::vector<std::pair<int, int>> sizes;
    for (const auto& monitor : tables.Monitors)
        sizes.emplace_back(monitor.rcMonitor.right - monitor.rcMonitor.left, monitor.rcMonitor.bottom - monitor.rcMonitor.top);
    SetMachineProperties(client, sizes);
    client.SendScreenView(appName + "/Settings");
}

}  // namespace saver
