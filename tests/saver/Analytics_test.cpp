/*
 * Tests the saver's usage analytics: the client GUID stored under the company key, the session
 * counter, the installer language and the ways to disable analytics. It also checks the parsing of
 * kernel release and locale strings, and the start-up hit sent when the settings model surveys the
 * displays. Hits go to a loopback HTTP server. The fixture resets the global analytics client
 * after each test, so a client started in one test never carries over into the next.
 */
#include "saver/Analytics.h"

#include "Foundation/SysUtils.h"
#include "saver/ModuleNames.h"
#include "saver/SettingsModel.h"
#include "SaverFixture.h"
#include "support/LoopbackHttpServer.h"
#include "platform/system/Regex.h"

#include <cstdlib>
#include <fstream>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

using namespace saver_test;
using platform::system::RegistryRoot;

namespace {

class AnalyticsTest : public SaverTest {
protected:
    ~AnalyticsTest() override { saver::g_analytics.reset(); }
    void SetCompanyValue(const char* name, const std::string& text)
    {
        // gtest's ASSERT macros work only in functions that return void, which is why this helper
        // returns nothing.
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kCompanyKey, name, text), 0);
    }
    std::string CompanyValue(const char* name)
    {
        // The preset lets tests tell an unreadable value, which compares as <missing>, apart from
        // an empty one.
        std::string text = "<missing>";
        ReadRegistryString(RegistryRoot::LocalMachine, saver::kCompanyKey, name, text);
        return text;
    }
};

TEST_F(AnalyticsTest, ClientIdIsMadeOnceAndThenOnlyRead)
{
    // The first call creates and stores the GUID. The second only reads it back, with created
    // false and the same text.
    const saver::ClientGuid first = saver::GetClientGuid();
    EXPECT_TRUE(first.created);
    EXPECT_TRUE(RegexMatch(first.text, MakeRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first.text;
    const saver::ClientGuid second = saver::GetClientGuid();
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.text, first.text);
    // FormatGuid makes a fresh value on each call, so two calls differ.
    EXPECT_NE(saver::FormatGuid(), saver::FormatGuid());
}

TEST_F(AnalyticsTest, NoClientIdWhenItCannotBeStored)
{
    // A regular file where a directory must go makes the registry path impossible to create, so
    // the GUID cannot be stored.
    std::ofstream(m_Dir / "blocker") << "x";
    testing_support::ScopedEnv registry("VELLMOOR_REGISTRY_DIR", m_Dir / "blocker/registry");
    const saver::ClientGuid guid = saver::GetClientGuid();
    EXPECT_EQ(guid.text, "");
    EXPECT_FALSE(guid.created);
    test::LoopbackHttpServer server;
    GoogleAnalytics4::Options options;
    options.collectorUrl = server.Url();
    saver::StartAnalytics(saver::DisplayTables(), options);
    // With no stored GUID, StartAnalytics creates no client and sends no request.
    EXPECT_FALSE(saver::g_analytics);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AnalyticsTest, SessionCountLanguageAndSwitch)
{
    EXPECT_EQ(saver::IncrementSessionCount(), 1);
    EXPECT_EQ(CompanyValue("SessionCount"), "1");
    // Pairs of stored text and the expected result. 41 becomes 42. Non-digits, an empty value or a
    // negative value restart at 1, as does 99999999999, which exceeds int, and 2147483647, whose
    // increment would overflow.
    const std::pair<const char*, int> counts[] = {{"41", 42}, {"4a", 1}, {"", 1}, {"-3", 1}, {"99999999999", 1}, {"2147483647", 1}};
    for (const auto& [stored, next] : counts) {
        SetCompanyValue("SessionCount", stored);
        EXPECT_EQ(saver::IncrementSessionCount(), next) << stored;
    }

    EXPECT_EQ(saver::GetInstallerLanguage(), "en");
    const std::pair<const char*, const char*> languages[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: DE", "en"}, {"2: 1", "en"}, {"3: de ", "en"}};
    for (const auto& [stored, language] : languages) {
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "Language", stored), 0);
        EXPECT_EQ(saver::GetInstallerLanguage(), language) << stored;
    }

    EXPECT_FALSE(saver::IsAnalyticsDisabled());
    // Any non-empty value of the disabling environment variable turns analytics off; an empty
    // value does not.
    ASSERT_EQ(setenv("VELLMOOR_DISABLE_ANALYTICS", "1", 1), 0);
    EXPECT_TRUE(saver::IsAnalyticsDisabled());
    ASSERT_EQ(setenv("VELLMOOR_DISABLE_ANALYTICS", "", 1), 0);
    EXPECT_FALSE(saver::IsAnalyticsDisabled());
    ASSERT_EQ(unsetenv("VELLMOOR_DISABLE_ANALYTICS"), 0);
    // Once the environment variable is gone, the stored DisableAnalytics value disables analytics.
    // It does so even though it reads 0, and a later test shows that an empty value does the same.
    SetCompanyValue("DisableAnalytics", "0");
    EXPECT_TRUE(saver::IsAnalyticsDisabled());
}

TEST_F(AnalyticsTest, OsVersionAndLocaleParts)
{
    saver::OsVersion v;
    // The leading numbers become major, minor and build, and any text after the third number is
    // ignored. A string that starts with no number fails.
    ASSERT_TRUE(saver::ParseOsRelease("6.1.0-18-amd64", v));
    EXPECT_EQ(std::tie(v.major, v.minor, v.build), std::make_tuple(6, 1, 0));
    ASSERT_TRUE(saver::ParseOsRelease("10.0.19045", v));
    EXPECT_EQ(v.build, 19045);
    EXPECT_FALSE(saver::ParseOsRelease("unknown", v));

    // The language is the part before _, and the territory is the part between _ and either . or
    // @. C, POSIX and C.UTF-8 yield neither part.
    const std::tuple<const char*, const char*, const char*> locales[] = {
        {"de_AT.UTF-8@euro", "de", "AT"}, {"en_US", "en", "US"}, {"fr", "fr", ""},
        {"C", "", ""},                    {"POSIX", "", ""},     {"C.UTF-8", "", ""},
    };
    for (const auto& [locale, language, territory] : locales) {
        EXPECT_EQ(saver::LocaleLanguage(locale), language) << locale;
        EXPECT_EQ(saver::LocaleTerritory(locale), territory) << locale;
    }
}

TEST_F(AnalyticsTest, StartUpHitsCarryTheMachinesDescription)
{
    test::LoopbackHttpServer server;
    // LC_ALL and LC_MESSAGES are cleared so that LANG decides the OS language and country, pt and
    // BR. The installer language, de, is set separately.
    testing_support::ScopedEnv all("LC_ALL", std::nullopt);
    testing_support::ScopedEnv messages("LC_MESSAGES", std::nullopt);
    testing_support::ScopedEnv lang("LANG", "pt_BR.UTF-8");
    SetCompanyValue("SessionCount", "41");
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "Language", "3: de"), 0);

    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("DP-1", 1920, 1080), Monitor("HDMI-1", 1280, 1024)};
    FakeDisplayBackend backend(config);
    saver::CSettingsModel model(backend);
    GoogleAnalytics4::Options options;
    options.collectorUrl = server.Url();
    options.seedRandom = false;
    model.SetAnalyticsOptions(options);
    model.LoadSettings();
    ASSERT_TRUE(model.SurveyDisplays());
    ASSERT_TRUE(saver::g_analytics);
    // Up to 20 s for two requests; only the first is checked below.
    ASSERT_TRUE(server.WaitForRequests(2, 20000));

    const std::string guid = CompanyValue("ClientGuid");
    const std::string hit = server.Requests().at(0).target;
    // Each part must follow an &, so it matches a whole query parameter. sct is the incremented
    // count 42, and the screen sizes follow the monitor order. For up.os_version= only the key is
    // checked, because the kernel release varies from machine to machine.
    for (const std::string& part : {"cid=" + guid, std::string("sct=42"), std::string("_fv=1"), std::string("sr=1920x1080"),
                                    std::string("ul=de"), std::string("up.language=de"), std::string("upn.screen_count=2"),
                                    std::string("up.screen_size=1920x1080"), std::string("up.screen_size2=1280x1024"),
                                    std::string("up.country=BR"), std::string("up.os_language=pt"),
                                    std::string("up.os_version="), std::string("dl=Vellmoor%2FSettings"),
                                    std::string("up.app_version=1.1.5")})
        EXPECT_NE(hit.find("&" + part), std::string::npos) << part << " not in " << hit;
    EXPECT_EQ(CompanyValue("SessionCount"), "42");
}

TEST_F(AnalyticsTest, DisabledOrFailedSurveyLeavesEverythingUntouched)
{
    test::LoopbackHttpServer server;
    GoogleAnalytics4::Options options;
    options.collectorUrl = server.Url();
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("DP-1", 1920, 1080)};

    // An empty DisableAnalytics value still disables analytics. No client is started and
    // SessionCount is never written.
    SetCompanyValue("DisableAnalytics", "");
    FakeDisplayBackend backend(config);
    saver::CSettingsModel model(backend);
    model.SetAnalyticsOptions(options);
    model.LoadSettings();
    ASSERT_TRUE(model.SurveyDisplays());
    EXPECT_FALSE(saver::g_analytics);
    EXPECT_EQ(CompanyValue("SessionCount"), "<missing>");

    ASSERT_EQ(DeleteRegistryValue(RegistryRoot::LocalMachine, saver::kCompanyKey, "DisableAnalytics"), 0);
    // With analytics enabled again, a survey that finds no displays fails and still starts nothing
    // and sends nothing.
    FakeDisplayBackend empty{DisplayConfiguration()};
    saver::CSettingsModel none(empty);
    none.SetAnalyticsOptions(options);
    none.LoadSettings();
    EXPECT_FALSE(none.SurveyDisplays());
    EXPECT_FALSE(saver::g_analytics);
    EXPECT_EQ(CompanyValue("SessionCount"), "<missing>");
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
