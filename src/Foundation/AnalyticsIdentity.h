#pragma once
// What both programs' usage statistics share: the switch that turns them off, the installation's
// client id and session count (under "Software\Mosswick", the values both programs read and
// write), and the machine's description as user properties.

#include "Foundation/GoogleAnalytics4.h"

#include <string>
#include <utility>
#include <vector>

// Whether the value "DisableAnalytics" exists, whatever it holds, or the environment variable
// VELLMOOR_DISABLE_ANALYTICS is set and not empty.
bool IsAnalyticsDisabled();

struct ClientGuid {
    std::string text;      // empty when none could be read or stored
    bool created = false;  // made and stored by this call
};
ClientGuid GetClientGuid();

// The stored session count plus one (1 when missing or not a plain number), stored back.
int IncrementSessionCount();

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

// The user properties that describe the machine: "os_version", "screen_count", "screen_size",
// "screen_size2"... (width x height of each monitor, the primary first), "country" and
// "os_language" (each left out when unknown).
void SetMachineProperties(GoogleAnalytics4& client, const std::vector<std::pair<int, int>>& monitorSizes);
