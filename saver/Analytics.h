#pragma once
// The module's usage statistics at the opening of the settings: the installation's client id and
// session count in the store, a description of the machine as user properties, one screen view.
// Off when the value "DisableAnalytics" exists under the company key.

#include "Foundation/GoogleAnalytics4.h"
#include "saver/DisplaySurvey.h"

#include <memory>
#include <string>

namespace saver {

// The module's client; empty until StartAnalytics made one. Test before each use.
extern std::shared_ptr<GoogleAnalytics4> g_analytics;

inline constexpr const char* kAppVersion = "1.1.5";

bool IsAnalyticsDisabled();

struct ClientGuid {
    std::string text;      // empty when none could be read or stored
    bool created = false;  // made and stored by this call
};
ClientGuid GetClientGuid();

// The stored session count plus one (1 when missing or not a plain number), stored back.
int IncrementSessionCount();

// "de", "fr" or "ru" when the installer stored exactly that language, else "en".
std::string GetInstallerLanguage();

// A new random (version 4) id, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string FormatGuid();

struct OsVersion {
    int major = 0, minor = 0, build = 0;
};
// The kernel release's first three numbers ("6.1.0-18-amd64" gives 6.1.0).
bool GetOsVersion(OsVersion& version);
bool ParseOsRelease(const std::string& release, OsVersion& version);

// From a locale name such as "de_AT.UTF-8@euro": the territory "AT" and the language "de"; empty
// when the name has none (as "C" and "POSIX").
std::string LocaleTerritory(const std::string& locale);
std::string LocaleLanguage(const std::string& locale);
// The user's message locale: LC_ALL, LC_MESSAGES, then LANG.
std::string UserMessagesLocale();

// Builds the client (unless there is no client id), sets the machine's description and sends the
// screen view "<app>/Settings". The options say where hits go.
void StartAnalytics(const DisplayTables& tables, const GoogleAnalytics4::Options& options);

}  // namespace saver
