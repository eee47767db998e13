#pragma once
// The module's usage statistics at the opening of the settings: the installation's client id and
// session count in the store, a description of the machine as user properties, one screen view.
// Off when the value "DisableAnalytics" exists under the company key.

#include "Foundation/AnalyticsIdentity.h"
#include "Foundation/GoogleAnalytics4.h"
#include "saver/DisplaySurvey.h"

#include <memory>
#include <string>

namespace saver {

// The module's client; empty until StartAnalytics made one. Test before each use.
extern std::shared_ptr<GoogleAnalytics4> g_analytics;

inline constexpr const char* kAppVersion = "1.1.5";

// The parts shared with the renderer, under their old names here.
using ::ClientGuid;
using ::FormatGuid;
using ::GetClientGuid;
using ::GetOsVersion;
using ::IncrementSessionCount;
using ::IsAnalyticsDisabled;
using ::LocaleLanguage;
using ::LocaleTerritory;
using ::OsVersion;
using ::ParseOsRelease;
using ::UserMessagesLocale;

// "de", "fr" or "ru" when the installer stored exactly that language, else "en".
std::string GetInstallerLanguage();

// Builds the client (unless there is no client id), sets the machine's description and sends the
// screen view "<app>/Settings". The options say where hits go.
void StartAnalytics(const DisplayTables& tables, const GoogleAnalytics4::Options& options);

}  // namespace saver
