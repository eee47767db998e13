// The crash handler in a program that really crashes (tests/platform/system/helpers/crash_helper):
// the report's content and modes, links planted in its way, the one relaunch, and the report
// instance that crashes in turn.
#include "platform/system/CrashHandler.h"
#include "platform/system/Process.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace platform::system;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string, which Lines turns into no
// lines at all.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits with getline, so a last line without a newline is still kept and an empty text gives an
// empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// lstat is used so that a symbolic link reports its own mode and not its target's; only the
// permission bits are kept, and 0 stands for a path that cannot be examined.
unsigned Mode(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Each test gets a scratch directory and points the helper's state, marker and log variables into
// it, so reports land under dir/state and the helper's relaunch records can be read back from
// dir/marker.
class CrashHandlerTest : public testing::Test {
protected:
    ScratchDir dir;
    ScopedEnv state{"XDG_STATE_HOME", dir / "state"};
    ScopedEnv marker{"CRASH_HELPER_MARKER", dir / "marker"};
    ScopedEnv log{"CRASH_HELPER_LOG", dir / "renderer.log"};
    // The address sanitizer gives threads alternate stacks of its own: off, so that the thread's
    // report rests on ours alone.
    ScopedEnv sanitizer{"ASAN_OPTIONS", std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                            ":use_sigaltstack=0"};
    // Built from the XDG_STATE_HOME value set just above plus the fixed sub-path the handler
    // writes into; the directory checks in the tests compare against it.
    std::string reports = dir / "state/Mosswick/crash";

    void SetUp() override
    {
        // Two known lines are written before each test, so the report's log tail can be searched
        // for the last one.
        std::ofstream(dir / "renderer.log") << "first line of the log\nthe line just before the crash\n";
    }

    // Runs the helper to its end (the relaunched report instance's end, when there is one).
    WaitResult Crash(const std::string& way)
    {
        // The crash kind is the helper's only argument; the empty third field leaves the working
        // directory unchanged.
        const auto child = SpawnProcess({CRASH_HELPER, {way}, {}});
        if (!child)
            return {};
        // Two minutes cover the crash, the report and the relaunched instance's run; after a
        // timeout the child is killed and waited for again, so no helper outlives the test.
        const WaitResult result = WaitProcess(*child, 120000);
        if (result.status == WaitStatus::TimedOut) {
            KillProcess(*child, true);
            WaitProcess(*child, -1);
            ADD_FAILURE() << "timed out waiting for the crashing helper (" << way << ")";
        }
        return result;
    }

    // The report paths the report instances were started with.
    std::vector<std::string> Relaunches()
    {
        std::vector<std::string> paths;
        // Each marker line reads "report <path>"; the fixed prefix is cut off by its length, so an
        // instance started without a report yields an empty path.
        for (const std::string& line : Lines(ReadFile(dir / "marker")))
            paths.push_back(line.substr(std::string("report ").size()));
        return paths;
    }
};

TEST_F(CrashHandlerTest, EachKindOfCrashWritesAPrivateReportAndRelaunchesOnce)
{
    // Each case pairs a crash kind with the signal line its report must contain and one more text;
    // an empty extra always matches, because find("") returns 0.
    const struct {
        const char* way;
        const char* signal;
        const char* extra;
    } cases[] = {
        {"null-write", "Signal: 11 (SIGSEGV)", "Address: 0x0000000000000010"},
        {"abort", "Signal: 6 (SIGABRT)", ""},
        {"stack-overflow", "Signal: 11 (SIGSEGV)", ""},
        {"thread-stack-overflow", "Signal: 11 (SIGSEGV)", ""},
        {"fpe", "Signal: 8 (SIGFPE)", ""},
        {"fatal-check", "Signal: 6 (SIGABRT)", "crash_helper.cpp, line 77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // Removing the marker before each case makes Relaunches count only this case's relaunch.
        std::filesystem::remove(dir / "marker");
        const WaitResult result = Crash(c.way);
        EXPECT_EQ(result.status, WaitStatus::Exited);
        EXPECT_EQ(result.exitCode, 1) << "the report instance's end";
        const std::vector<std::string> relaunches = Relaunches();
        ASSERT_EQ(relaunches.size(), 1u) << "one relaunch";
        const std::string& report = relaunches[0];
        // The report has to sit directly in the report directory, with the directory open only to
        // its owner (0700) and the file readable and writable only by its owner (0600).
        EXPECT_EQ(std::filesystem::path(report).parent_path().string(), reports);
        EXPECT_TRUE(IsCrashReportFile(report, reports));
        EXPECT_EQ(Mode(reports), 0700u);
        EXPECT_EQ(Mode(report), 0600u);
        const std::string text = ReadFile(report);
        for (const char* part : {c.signal, c.extra, "Registers:\n", "Backtrace:\n", "Memory map:\n", "Log tail ("}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << " missing in\n" << text;
        }
        // The memory map names the running program's file, so "crash_helper" followed by a newline
        // has to end one of the mapping lines.
        EXPECT_NE(text.find("crash_helper\n"), std::string::npos) << "the program's mapping in the memory map";
        EXPECT_NE(text.find("the line just before the crash\n"), std::string::npos) << "the log's tail";
#if defined(__x86_64__)
        // Register names are checked only on x86-64, where rip is the instruction pointer.
        EXPECT_NE(text.find("  rip = 0x"), std::string::npos);
#endif
    }
}

TEST_F(CrashHandlerTest, PlantedLinksAreNeverFollowed)
{
    // A link where the report would go: the report takes the next name, the target stays untouched.
    ScopedEnv victim{"CRASH_HELPER_VICTIM", dir / "victim"};
    EXPECT_EQ(Crash("symlink-then-null-write").exitCode, 1);
    std::vector<std::string> relaunches = Relaunches();
    ASSERT_EQ(relaunches.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "victim"));
    // The first report name is taken by the link, so the report falls back to the next name with
    // the "-1" suffix.
    EXPECT_NE(relaunches[0].find("-1.txt"), std::string::npos) << relaunches[0];
    EXPECT_NE(ReadFile(relaunches[0]).find("Signal: 11"), std::string::npos);

    // The report directory itself a link: no report at all, the relaunch still comes.
    std::filesystem::remove_all(reports);
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", reports);
    std::filesystem::remove(dir / "marker");
    EXPECT_EQ(Crash("null-write").exitCode, 1);
    relaunches = Relaunches();
    ASSERT_EQ(relaunches.size(), 1u);
    // The marker line is "report " with nothing after it, so the relaunch happened even though no
    // report could be written.
    EXPECT_EQ(relaunches[0], "") << "started without a report";
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST_F(CrashHandlerTest, ACrashingReportInstanceIsNotRelaunched)
{
    // Makes the relaunched report instance crash as well.
    ScopedEnv again{"CRASH_HELPER_CRASH_AGAIN", std::string("1")};
    const WaitResult result = Crash("abort");
    EXPECT_EQ(result.status, WaitStatus::Exited);
    // 128 + 11 is the exit code of a process ended by signal 11 (SIGSEGV), the same
    // 128-plus-signal rule the process tests use for killed children.
    EXPECT_EQ(result.exitCode, 128 + 11) << "the report instance dies by its own fault";
    EXPECT_EQ(Relaunches().size(), 1u) << "no second relaunch";
    std::size_t written = 0;
    // Only regular files are counted: one report for the abort and one for the report instance's
    // own crash.
    for (const auto& entry : std::filesystem::directory_iterator(reports))
        written += entry.is_regular_file();
    EXPECT_EQ(written, 2u) << "both crashes reported";
}

TEST_F(CrashHandlerTest, TheLastTenReportsAreKept)
{
    // Twelve old reports are planted a day back, each one minute newer than the one before, so
    // their ages sort them by index.
    std::filesystem::create_directories(reports);
    std::filesystem::permissions(reports, std::filesystem::perms::owner_all);
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < 12; ++i) {
        const std::string path = reports + "/crash-old-" + std::to_string(i) + ".txt";
        std::ofstream(path) << i;
        std::filesystem::last_write_time(path, old + std::chrono::minutes(i));
    }
    // With the new report there would be 13 files; keeping ten drops the three oldest, crash-old-0
    // to crash-old-2, and the new report must be among the survivors.
    EXPECT_EQ(Crash("abort").exitCode, 1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(reports))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 10u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::count(left.begin(), left.end(), "crash-old-" + std::to_string(i) + ".txt"), 0) << i;
    }
    ASSERT_EQ(Relaunches().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Relaunches()[0]));
}

// A path is accepted only once resolved (sub/.. leads back to crash) and only if it names a
// regular file directly inside the report directory; files in sub-directories, links, files
// outside the directory, missing files and the empty path are all refused.
TEST(CrashReportFile, OnlyRegularFilesDirectlyInTheReportDirectory)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir / "crash/sub");
    std::ofstream(dir / "crash/crash-1.txt") << "r";
    std::ofstream(dir / "crash/sub/crash-2.txt") << "r";
    std::ofstream(dir / "other.txt") << "r";
    std::filesystem::create_symlink(dir / "other.txt", dir / "crash/link.txt");
    const std::string reports = dir / "crash";
    EXPECT_TRUE(IsCrashReportFile(dir / "crash/crash-1.txt", reports));
    EXPECT_TRUE(IsCrashReportFile(dir / "crash/sub/../crash-1.txt", reports));
    EXPECT_FALSE(IsCrashReportFile(dir / "crash/sub/crash-2.txt", reports));
    EXPECT_FALSE(IsCrashReportFile(dir / "crash/link.txt", reports));
    EXPECT_FALSE(IsCrashReportFile(dir / "other.txt", reports));
    EXPECT_FALSE(IsCrashReportFile(dir / "crash/missing.txt", reports));
    EXPECT_FALSE(IsCrashReportFile("", reports));
}

}  // namespace
