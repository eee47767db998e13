/*
 * Checks the autostart entry code: turning a command into a desktop-entry Exec value and back,
 * writing, reading, hiding and removing the entry file, the session-start marker a written entry
 * carries, and writing through a temporary name without following a link placed there. Every file
 * test first points XDG_CONFIG_HOME at a scratch directory, so entries land under that directory's
 * config/autostart.
 */
#include "platform/desktop/Autostart.h"

#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

using namespace platform::desktop;

namespace {

TEST(Autostart, ExecValueQuotingFollowsTheDesktopEntryRules)
{
    // Each case is checked both ways, so encoding must be lossless. In real characters the third
    // value reads "/opt/x\\"y": the quote gets a backslash, then string-level escaping doubles
    // that backslash. '%' becomes '%%' so %f is not taken as a field code, and an empty argument
    // becomes "".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/usr/bin/prog", "/w"}, "/usr/bin/prog /w"},
        {{"/opt/a b/Vellmoor 3D Screensaver.exe", "/w"}, "\"/opt/a b/Vellmoor 3D Screensaver.exe\" /w"},
        {{"/opt/x\"y"}, "\"/opt/x\\\\\"y\""},
        {{"/opt/back\\slash"}, "\"/opt/back\\\\\\\\slash\""},
        {{"/opt/$HOME`id`"}, "\"/opt/\\\\$HOME\\\\`id\\\\`\""},
        {{"/opt/100%", "%f"}, "/opt/100%% %%f"},
        {{"/opt/a;b", ""}, "\"/opt/a;b\" \"\""},
    };
    for (const auto& [command, value] : cases) {
        EXPECT_EQ(EncodeExecValue(command), value);
        EXPECT_EQ(DecodeExecValue(value), command) << value;
    }
    // Failure shows as an empty string, unlike the "" that an empty argument encodes to.
    EXPECT_EQ(EncodeExecValue({"/opt/a\nb"}), "");  // no form for a line break
    EXPECT_EQ(DecodeExecValue("\"unclosed"), std::nullopt);
    // Unescaped field codes such as %f and %U are dropped when decoding, leaving only the program.
    EXPECT_EQ(DecodeExecValue("prog %f %U"), (std::vector<std::string>{"prog"}));
}

TEST(Autostart, EntryIsWrittenReadHiddenAndRemoved)
{
    testing_support::ScratchDir dir;
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    // A name that would leave the autostart directory gets no path and no write, and an entry
    // never written reads as nullopt.
    EXPECT_EQ(AutostartEntryPath("../evil"), "");
    EXPECT_FALSE(WriteAutostartEntry("../evil", "x", {"/bin/true"}));
    EXPECT_EQ(ReadAutostartEntry("Entry"), std::nullopt);

    const std::vector<std::string> command{"/opt/a b/prog", "/w"};
    std::string error;
    ASSERT_TRUE(WriteAutostartEntry("Entry", "My Program", command, &error)) << error;
    EXPECT_EQ(AutostartEntryPath("Entry"), dir / "config/autostart/Entry.desktop");
    EXPECT_EQ(ReadAutostartEntry("Entry"), command);
    EXPECT_FALSE(WriteAutostartEntry("Entry", "x", {}));

    // Appending Hidden=true makes the entry read as absent although the file is still there.
    std::ofstream(AutostartEntryPath("Entry"), std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(ReadAutostartEntry("Entry"), std::nullopt);

    EXPECT_TRUE(RemoveAutostartEntry("Entry"));
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath("Entry")));
    EXPECT_TRUE(RemoveAutostartEntry("Entry"));
}

TEST(Autostart, TheSessionStartsTheCommandWithItsMarker)
{
    testing_support::ScratchDir dir;
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    const std::vector<std::string> command{"/opt/a b/prog", "/w"};
    ASSERT_TRUE(WriteAutostartEntry("Entry", "x", command));
    // What the session runs: the Exec line's arguments, joined as the program's command line.
    std::ifstream in(AutostartEntryPath("Entry"));
    std::string line, exec;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0)
            exec = line.substr(5);
    const auto started = DecodeExecValue(exec);
    ASSERT_TRUE(started.has_value()) << exec;
    // The written Exec holds the two given arguments plus kSessionStartArgument last;
    // ReadAutostartEntry drops that marker again.
    ASSERT_EQ(started->size(), 3u);
    EXPECT_EQ(started->back(), kSessionStartArgument);
    EXPECT_TRUE(IsSessionStart((*started)[1] + " " + (*started)[2]));
    EXPECT_EQ(ReadAutostartEntry("Entry"), command) << "read back as written";

    const struct {
        const char* commandLine;
        bool sessionStart;
    } cases[] = {{"/w /AUTORUN", true}, {"/AUTORUN", true}, {"/w", false}, {"/w /AUTORUNS", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsSessionStart(c.commandLine), c.sessionStart) << c.commandLine;
}

TEST(Autostart, APlantedLinkAtTheTemporaryNameIsNotWrittenThrough)
{
    testing_support::ScratchDir dir;
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    std::filesystem::create_directories(dir / "config/autostart");
    std::ofstream(dir / "victim") << "kept\n";
    // The temporary name is the entry path plus ".<pid>.tmp", so the test can put a symlink to a
    // victim file there before writing.
    const std::string temp = AutostartEntryPath("Entry") + "." + std::to_string(::getpid()) + ".tmp";
    std::filesystem::create_symlink(dir / "victim", temp);
    ASSERT_TRUE(WriteAutostartEntry("Entry", "x", {"/bin/true"}));
    std::ifstream victim(dir / "victim");
    std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "kept\n");
    EXPECT_EQ(ReadAutostartEntry("Entry"), std::vector<std::string>{"/bin/true"});
    // std::filesystem::exists follows links, so this also fails if the link to the still-existing
    // victim were left behind.
    EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
