/*
 * Tests the system helpers: registry reads and deletes through a registry pointed at a scratch
 * directory by an environment variable, angle wrapping, file sizes, locale rules for units and the
 * clock, Windows-style command-line splitting, process launching and the CPU clock estimate. The
 * fixture gives each registry test a fresh directory.
 */
#include "Foundation/SysUtils.h"
#include "platform/system/Registry.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using platform::system::RegistryKey;
using platform::system::RegistryRoot;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

namespace {

class SysUtilsTest : public ::testing::Test {
protected:
    ScratchDir m_Dir;
    // Declared after m_Dir so the directory exists before the variable names it. Destruction runs
    // in reverse, so the variable is restored before the directory is removed.
    ScopedEnv m_Env{"VELLMOOR_REGISTRY_DIR", m_Dir.Path()};
};

TEST_F(SysUtilsTest, RegistryValuesAreReadOnlyWithTheirType)
{
    const auto root = RegistryRoot::LocalMachine;
    const std::string key = "Software\\Mosswick";
    ASSERT_EQ(WriteRegistryString(root, key, "InstallLocation", "/opt/vellmoor", true), 0);
    RegistryKey raw;
    ASSERT_TRUE(raw.Open(root, key));
    EXPECT_EQ(raw.QueryValue("installlocation")->data, "/opt/vellmoor");  // no zero byte stored
    // The 4 bytes, read little-endian, give 0x110 (0x10 + 0x01 * 256), as checked further down.
    ASSERT_TRUE(raw.SetValue("SessionCount", platform::system::kRegDword, std::string("\x10\x01\0\0", 4)));
    // Only 2 bytes are stored under the DWORD type, so the DWORD read below fails.
    ASSERT_TRUE(raw.SetValue("ShortDword", platform::system::kRegDword, "ab"));
    ASSERT_TRUE(raw.SetValue("Empty", platform::system::kRegSz, ""));
    ASSERT_TRUE(raw.SetValue("Zero", platform::system::kRegSz, std::string("cut\0off", 7)));
    ASSERT_TRUE(raw.SetValue("Guid", platform::system::kRegBinary, std::string(16, 'g')));

    std::string text = "unchanged";
    std::uint32_t number = 77;
    // Values of another type, missing values and missing keys all fail and leave the outputs
    // untouched.
    EXPECT_EQ(ReadRegistryString(root, key, "SessionCount", text), kRegistryFailure);
    EXPECT_EQ(ReadRegistryString(root, key, "Guid", text), kRegistryFailure);
    EXPECT_EQ(ReadRegistryString(root, key, "Missing", text), kRegistryFailure);
    EXPECT_EQ(ReadRegistryString(root, "Software\\Missing", "InstallLocation", text), kRegistryFailure);
    // An empty string reports success but leaves the output unchanged.
    EXPECT_EQ(ReadRegistryString(root, key, "Empty", text), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(ReadRegistryDword(root, key, "InstallLocation", number), kRegistryFailure);
    EXPECT_EQ(ReadRegistryDword(root, key, "ShortDword", number), kRegistryFailure);
    EXPECT_EQ(number, 77u);

    // A string read stops at the first zero byte.
    EXPECT_EQ(ReadRegistryString(root, key, "Zero", text), 0);
    EXPECT_EQ(text, "cut");
    // Value names are looked up ignoring case.
    EXPECT_EQ(ReadRegistryString(root, key, "INSTALLLOCATION", text), 0);
    EXPECT_EQ(text, "/opt/vellmoor");
    EXPECT_EQ(ReadRegistryDword(root, key, "SessionCount", number), 0);
    EXPECT_EQ(number, 0x110u);

    EXPECT_EQ(DeleteRegistryValue(root, key, "InstallLocation"), 0);
    EXPECT_EQ(DeleteRegistryValue(root, key, "InstallLocation"), kRegistryFailure);
    EXPECT_EQ(DeleteRegistryValue(root, "Software\\Missing", "x"), kRegistryFailure);
    EXPECT_FALSE(IsWow64());
}

TEST(SysUtils, WrapAngleFileSizeAndLocaleRules)
{
    constexpr float kPi = 3.14159265f;
    // Results fall in the range 0 to 2π: -π/2 becomes 3π/2, 2π becomes 0 and 5π becomes π.
    EXPECT_NEAR(WrapAngle(-kPi / 2), 3 * kPi / 2, 1e-6);
    EXPECT_EQ(WrapAngle(6.2831855f), 0.0f);
    EXPECT_NEAR(WrapAngle(5 * kPi), kPi, 1e-5);
    EXPECT_EQ(WrapAngle(1.0f), 1.0f);

    ScratchDir dir;
    std::ofstream(dir / "five.bin", std::ios::binary) << "12345";
    bool exists = false;
    EXPECT_EQ(GetFileSizeByName(dir / "five.bin", &exists), 5);
    EXPECT_TRUE(exists);
    EXPECT_EQ(GetFileSizeByName(dir / "none.bin", &exists), 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(GetFileSizeByName(dir / "five.bin", nullptr), 5);
    exists = true;
    EXPECT_EQ(GetFileSizeByName(dir.Path(), &exists), 0);  // a directory is no file
    EXPECT_FALSE(exists);

    // The United States locales, and en_BZ even with a modifier, use Fahrenheit. Every other name
    // tried here, including "C", "POSIX" and the empty name, uses Celsius.
    for (const char* fahrenheit : {"en_US.UTF-8", "es_US", "en_BZ@euro"})
        EXPECT_FALSE(LocaleUsesCelsius(fahrenheit)) << fahrenheit;
    for (const char* celsius : {"de_DE.UTF-8", "C", "POSIX", "en_GB", "C.UTF-8", ""})
        EXPECT_TRUE(LocaleUsesCelsius(celsius)) << celsius;
    {
        // With LC_ALL unset, LC_MEASUREMENT decides; setting LC_ALL to "C" below overrides it.
        ScopedEnv all("LC_ALL", std::nullopt);
        ScopedEnv measurement("LC_MEASUREMENT", std::string("en_US.UTF-8"));
        EXPECT_FALSE(UsesCelsius());
    }
    ScopedEnv all("LC_ALL", std::string("C"));
    EXPECT_TRUE(UsesCelsius());
    EXPECT_TRUE(Uses24HourClock());
}

TEST(SysUtils, ParametersSplitAsTheWindowsCommandLine)
{
    struct Case {
        const char* parameters;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"", {}},
        {"  /s  /w ", {"/s", "/w"}},
        {"\"C:\\Program Files\\x.exe\" /p 123", {"C:\\Program Files\\x.exe", "/p", "123"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"\\\\server\\share", {"\\\\server\\share"}},
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"$(rm -rf x); `y`", {"$(rm", "-rf", "x);", "`y`"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.parameters), c.arguments) << c.parameters;
}

// Waits for a file the launched program writes.
std::string AwaitFile(const std::string& path)
{
    // At most 3000 tries of 5 ms, about 15 seconds. Only text ending in a newline is taken, so a
    // file caught half written is read again. An empty string means the wait ran out.
    for (int tries = 0; tries < 3000; ++tries) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        if (!text.str().empty() && text.str().back() == '\n')
            return text.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

TEST_F(SysUtilsTest, LaunchStartsProgramsDirectlyAndDocumentsThroughTheOpener)
{
    // A secure screen saver: no secure launcher exists here, so the ordinary launch is used.
    ASSERT_EQ(WriteRegistryString(RegistryRoot::CurrentUser, "Control Panel\\Desktop", "ScreenSaverIsSecure", "1"), 0);

    // The helper answers to the name of the desktop opener; put it first in $PATH.
    ScratchDir bin;
    // The helper records its arguments in the file named by VELLMOOR_OPENER_LOG, one per line.
    std::filesystem::create_symlink(FOUNDATION_HELPER, bin / "xdg-open");
    ScopedEnv path("PATH", bin.Path());
    ScopedEnv log("VELLMOOR_OPENER_LOG", bin / "opened.txt");

    // A return of 1 means the program started. "$HOME" arrives unexpanded, so no shell interprets
    // the parameters.
    EXPECT_EQ(LaunchProcess(bin / "xdg-open", "\"two words\" $HOME", false), 1);
    EXPECT_EQ(AwaitFile(bin / "opened.txt"), "two words\n$HOME\n");

    std::filesystem::remove(bin / "opened.txt");
    std::ofstream(bin / "notes.txt") << "a document";
    // A document is handed to the opener, which receives its path as the only argument.
    EXPECT_EQ(LaunchProcess(bin / "notes.txt", "", true), 1);
    EXPECT_EQ(AwaitFile(bin / "opened.txt"), bin / "notes.txt\n");

    std::filesystem::remove(bin / "opened.txt");
    EXPECT_EQ(LaunchProcess("", "xdg-open first", false), 1);  // no program: the first parameter names it
    EXPECT_EQ(AwaitFile(bin / "opened.txt"), "first\n");

    // A missing program, or no program and no parameters, starts nothing and returns 0.
    EXPECT_EQ(LaunchProcess(bin / "missing", "", false), 0);
    EXPECT_EQ(LaunchProcess("", "", false), 0);
}

TEST(SysUtils, CpuClockEstimateIsPlausible)
{
#if defined(__x86_64__) || defined(__i386__)
    // The bounds are loose, 100 to 20000 MHz, because the value is an estimate.
    const int mhz = EstimateCpuMhz();
    EXPECT_GT(mhz, 100);
    EXPECT_LT(mhz, 20000);
#else
    GTEST_SKIP() << "no time-stamp counter";
#endif
}

}  // namespace
