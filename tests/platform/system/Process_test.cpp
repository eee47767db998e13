/*
 * Checks SpawnProcess, WaitProcess, KillProcess and IsExecutableFile through a helper program and
 * sleep: arguments passed without any shell, the working directory, exit codes, a timed-out wait,
 * a child ended by a signal, and a program that cannot be started.
 */
#include "platform/system/Process.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace platform::system;

namespace {

TEST(Process, ArgumentsArriveVerbatimInTheGivenDirectory)
{
    testing_support::ScratchDir dir;
    const std::string out = dir / "args.txt";
    // Shell syntax in an argument stays text: nothing interprets it.
    const std::vector<std::string> arguments = {"args", out, "two words", "$(touch pwned); `x` | y > z", "\"q\"", ""};
    const auto child = SpawnProcess({PLATFORM_SYSTEM_HELPER, arguments, dir.Path()});
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitProcess(*child, 30000).status, WaitStatus::Exited);

    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    // The helper's first line is its working directory, followed by every argument after the
    // output path, one per line.
    EXPECT_EQ(text.str(), dir.Path() + "\ntwo words\n$(touch pwned); `x` | y > z\n\"q\"\n\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Process, ExitCodesTimeOutsAndFailures)
{
    const auto seven = SpawnProcess({PLATFORM_SYSTEM_HELPER, {"exit", "7"}, {}});
    ASSERT_TRUE(seven);
    const WaitResult done = WaitProcess(*seven, 30000);
    EXPECT_EQ(done.status, WaitStatus::Exited);
    EXPECT_EQ(done.exitCode, 7);

    const auto sleeper = SpawnProcess({"sleep", {"30"}, {}});  // found through $PATH
    ASSERT_TRUE(sleeper);
    // A 20 ms wait on a 30 s sleep must time out and leave the process running, so it can be
    // killed.
    EXPECT_EQ(WaitProcess(*sleeper, 20).status, WaitStatus::TimedOut);
    EXPECT_TRUE(KillProcess(*sleeper, false));
    // Ended by SIGTERM (15) after a kill without force, the exit code reads 128 plus the signal
    // number.
    EXPECT_EQ(WaitProcess(*sleeper, 30000).exitCode, 128 + 15);

    EXPECT_FALSE(SpawnProcess({"/nonexistent/program", {}, {}}));
    EXPECT_FALSE(IsExecutableFile("/nonexistent/program"));
    EXPECT_TRUE(IsExecutableFile(PLATFORM_SYSTEM_HELPER));
}

}  // namespace
