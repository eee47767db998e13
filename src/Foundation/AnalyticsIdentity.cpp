/*
 * Keeps the installation's analytics state as values under one local-machine registry key: an
 * opt-out switch, a client id made once and then reused, and a session count raised on each call.
 * It also describes the machine from the kernel release and the locale environment.
 * SetMachineProperties passes each part of that description to a GoogleAnalytics4 client as a user
 * property and leaves out what cannot be found.
 */
#include "Foundation/AnalyticsIdentity.h"

#include "Foundation/SysUtils.h"
#include "platform/system/KernelRelease.h"

#include <cstdio>
#include <cstdlib>
#include <random>

using platform::system::RegistryRoot;

namespace {

constexpr const char* kCompanyKey = "Software\\Mosswick";

bool ReadCompanyValue(const char* name, std::string& text)
{
    return ReadRegistryString(RegistryRoot::LocalMachine, kCompanyKey, name, text) == 0;
}

bool IsPlainNumber(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

bool IsAnalyticsDisabled()
{
    // Runs from a source tree (scripts/run, benchmarks) set VELLMOOR_DISABLE_ANALYTICS so that a
    // developer's machine neither reports usage nor reaches the network.
    const char* fromEnvironment = std::getenv("VELLMOOR_DISABLE_ANALYTICS");
    // A variable set to the empty string does not disable analytics.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return true;
    std::string ignored;
    return ReadCompanyValue("DisableAnalytics", ignored);
}

std::string FormatGuid()
{
    std::random_device device;
    unsigned char bytes[16];
    // Each random_device draw is cut to its low byte, so sixteen draws make the 128 bits.
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(device());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[40];
    // Grouped as 4, 2, 2, 2 and 6 bytes, the 16 bytes give 8-4-4-4-12 hex digits, 36 characters,
    // which fit the 40-byte buffer with the terminator.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

ClientGuid GetClientGuid()
{
    ClientGuid guid;
    // A stored id is returned as it is, with created false, and its form is not checked.
    if (ReadCompanyValue("ClientGuid", guid.text))
        return guid;
    const std::string text = FormatGuid();
    // When the new id cannot be stored, the result is empty, so no id is handed out that a later
    // run could not read back.
    if (WriteRegistryString(RegistryRoot::LocalMachine, kCompanyKey, "ClientGuid", text) != 0)
        return {};
    return {text, true};
}

int IncrementSessionCount()
{
    std::string text;
    int count = 1;
    // At most ten digits keeps atoll inside long long. "2147483646" gives 2147483647, while
    // "2147483647" or "9999999999" start the count again at 1.
    if (ReadCompanyValue("SessionCount", text) && IsPlainNumber(text) && text.size() <= 10) {
        const long long stored = std::atoll(text.c_str());
        // Beyond the 32-bit range the count starts again.
        if (stored < 0x7FFFFFFF)
            count = static_cast<int>(stored) + 1;
    }
    // The write's result is ignored, so the count is returned even when it could not be stored.
    WriteRegistryString(RegistryRoot::LocalMachine, kCompanyKey, "SessionCount", std::to_string(count));
    return count;
}

bool ParseOsRelease(const std::string& release, OsVersion& version)
{
    int parts[3] = {};
    // sscanf stops at the first text that does not match: "5.15" reads two numbers and gives build
    // 0, while "6" reads one and fails.
    const int read = std::sscanf(release.c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    if (read < 2)
        return false;
    version = {parts[0], parts[1], read == 3 ? parts[2] : 0};
    return true;
}

bool GetOsVersion(OsVersion& version)
{
    return ParseOsRelease(platform::system::KernelRelease(), version);
}

namespace {

// "ll_TT.codeset@modifier" split into the language and the territory.
void SplitLocale(const std::string& locale, std::string& language, std::string& territory)
{
    // Everything from the first '.' or '@' is dropped. "pt_BR.UTF-8" becomes "pt_BR", which splits
    // at '_' into "pt" and "BR"; "C.UTF-8" becomes "C", which then fails the letter test.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    const std::size_t underscore = name.find('_');
    language = name.substr(0, underscore);
    territory = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
    const auto letters = [](const std::string& text, std::size_t min, std::size_t max) {
        if (text.size() < min || text.size() > max)
            return false;
        for (char c : text)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return false;
        return true;
    };
    // A language must be 2 or 3 ASCII letters and a territory exactly 2; anything else is cleared
    // to empty.
    if (!letters(language, 2, 3))
        language.clear();
    if (!letters(territory, 2, 2))
        territory.clear();
}

}  // namespace

std::string LocaleTerritory(const std::string& locale)
{
    std::string language, territory;
    SplitLocale(locale, language, territory);
    return territory;
}

std::string LocaleLanguage(const std::string& locale)
{
    std::string language, territory;
    SplitLocale(locale, language, territory);
    return language;
}

std::string UserMessagesLocale()
{
    // The first variable that is set and not empty wins, so LC_ALL overrides the other two.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return "C";
}

void SetMachineProperties(GoogleAnalytics4& client, const std::vector<std::pair<int, int>>& monitorSizes)
{
    OsVersion os;
    if (GetOsVersion(os))
        client.SetUserProperty("os_version", std::to_string(os.major) + "." + std::to_string(os.minor) + "." +
                                                 std::to_string(os.build));
    client.SetUserProperty("screen_count", std::to_string(monitorSizes.size()));
    // The first monitor's key has no number and later ones are numbered from 2: three monitors
    // give screen_size, screen_size2 and screen_size3.
    for (std::size_t i = 0; i < monitorSizes.size(); ++i)
        client.SetUserProperty(i == 0 ? std::string("screen_size") : "screen_size" + std::to_string(i + 1),
                               std::to_string(monitorSizes[i].first) + "x" + std::to_string(monitorSizes[i].second));
    const std::string locale = UserMessagesLocale();
    if (const std::string country = LocaleTerritory(locale); !country.empty())
        client.SetUserProperty("country", country);
    if (const std::string osLanguage = LocaleLanguage(locale); !osLanguage.empty())
        client.SetUserProperty("os_language", osLanguage);
}
