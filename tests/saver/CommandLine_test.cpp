/*
 * Tests how the saver's command line is parsed into a mode and a number. Switches may follow / or
 * -, in either case, with the number attached, after a colon or as the next word. The tests also
 * check how argv is joined back into one line. Finally, they run the module program itself through
 * env and check that each mode ends with its expected exit code when no display can be used.
 */
#include "saver/CommandLine.h"

#include "platform/system/Process.h"

#include <gtest/gtest.h>

using saver::ParseCommandLine;
using saver::ScreenSaverMode;

namespace {

// One parse case: the command-line text, the expected mode and the expected number.
struct Case {
    const char* text;
    ScreenSaverMode mode;
    int number;
};

// With no switch, the mode is Settings; an unknown letter or a bare / gives Run. Numbers are kept
// only for c, p and a. They are read as decimal digits and capped at 2147483647, so 99999999999
// gives that cap. A quoted program path is skipped whole, even when it contains " -".
const Case kCases[] = {
    {"\"C:\\x\\saver.scr\"", ScreenSaverMode::Settings, 0},
    {"saver.scr", ScreenSaverMode::Settings, 0},
    {"saver.scr foo", ScreenSaverMode::Settings, 0},
    {"saver.scr /c:1234", ScreenSaverMode::Settings, 1234},
    {"saver.scr /C 1234", ScreenSaverMode::Settings, 1234},
    {"saver.scr -c1234", ScreenSaverMode::Settings, 1234},
    {"saver.scr /c", ScreenSaverMode::Settings, 0},
    {"saver.scr /p 5678", ScreenSaverMode::Preview, 5678},
    {"saver.scr /P5678", ScreenSaverMode::Preview, 5678},
    {"saver.scr -p:0x2a", ScreenSaverMode::Preview, 0},  // decimal only: the run "0" is read
    {"saver.scr /p", ScreenSaverMode::Preview, 0},
    {"saver.scr /p 99999999999", ScreenSaverMode::Preview, 2147483647},
    {"\"/opt/my -dir/a b/saver.scr\" /p 99", ScreenSaverMode::Preview, 99},
    {"/opt/a b-x/saver.scr /p 99", ScreenSaverMode::Run, 0},  // unquoted: "-x" is taken as the switch
    {"\"unterminated /p 7", ScreenSaverMode::Settings, 0},
    {"saver.scr /t", ScreenSaverMode::Nothing, 0},
    {"saver.scr -T 55", ScreenSaverMode::Nothing, 0},
    {"saver.scr /s", ScreenSaverMode::Run, 0},
    {"saver.scr /S 12", ScreenSaverMode::Run, 0},
    {"saver.scr /x", ScreenSaverMode::Run, 0},
    {"saver.scr /", ScreenSaverMode::Run, 0},
    {"saver.scr /a 1234", ScreenSaverMode::ChangePassword, 1234},
    {"saver.scr -A", ScreenSaverMode::ChangePassword, 0},
};

TEST(CommandLine, EverySwitchInBothCasesAndNumberForms)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const saver::ParsedCommandLine parsed = ParseCommandLine(c.text);
        EXPECT_EQ(parsed.mode, c.mode);
        EXPECT_EQ(parsed.number, c.number);
    }
}

TEST(CommandLine, ArgvIsJoinedWithTheProgramNameQuoted)
{
    // The program name contains spaces and " -b". Unless JoinCommandLine quotes it, the parser
    // would take -b as the switch, as the unquoted "-x" case above shows.
    const char* argv[] = {"/opt/a -b/Vellmoor 3D Screensaver.scr", "/p", "42"};
    const saver::ParsedCommandLine parsed = ParseCommandLine(saver::JoinCommandLine(3, argv));
    EXPECT_EQ(parsed.mode, ScreenSaverMode::Preview);
    EXPECT_EQ(parsed.number, 42);
}

// The program itself: each mode ends promptly with its exit code.
int RunModule(std::vector<std::string> arguments, const std::string& display)
{
    // env sets or clears DISPLAY for the child only.
    platform::system::SpawnRequest request;
    request.program = "/usr/bin/env";
    // env either clears DISPLAY with -u or sets it, and then runs the module with the given
    // arguments.
    request.arguments = {display.empty() ? "-uDISPLAY" : "DISPLAY=" + display, SAVER_MODULE};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    const auto process = platform::system::SpawnProcess(request);
    if (!process)
        return -1;
    const platform::system::WaitResult result = platform::system::WaitProcess(*process, 20000);
    // A child that hangs is killed and waited for again before the function returns -2, so no
    // process outlives the test.
    if (result.status == platform::system::WaitStatus::TimedOut) {
        platform::system::KillProcess(*process, true);
        platform::system::WaitProcess(*process, -1);
        return -2;
    }
    return result.exitCode;
}

TEST(ModuleProgram, ModesEndWithTheirExitCodes)
{
    // /t and /a end with 0 even without a display.
    EXPECT_EQ(RunModule({"/t"}, ""), 0);
    EXPECT_EQ(RunModule({"/a", "1234"}, ""), 0);
    // Settings (also without arguments) with no display to show the dialog on: a clear error.
    EXPECT_EQ(RunModule({"/c:77"}, ""), 2);
    EXPECT_EQ(RunModule({}, ""), 2);
    // No X display, and a display that has no such window: a clear error, no hang.
    EXPECT_EQ(RunModule({"/p", "5678"}, ""), 2);
    EXPECT_EQ(RunModule({"/p"}, ""), 2);
    EXPECT_EQ(RunModule({"/p", "5678"}, ":65000"), 2);
}

}  // namespace
