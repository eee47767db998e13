// The renderer as a program, headless on llvmpipe, each run with its own registry, state, runtime
// and working directories: the testing mode, the missing pack, a close while loading, and the
// single instance against a running, a stopped and an unrelated process.
#include "Foundation/SysUtils.h"
#include "platform/system/InstanceLock.h"
#include "platform/system/UserMessages.h"
#include "support/ScopedChild.h"
#include "support/ScopedTestDirs.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

namespace {

using platform::system::RegistryRoot;
using testing_support::ScopedChild;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
namespace fs = std::filesystem;

// Shared by every child wait and by WaitFor: three minutes, so a renderer that hangs fails its
// test instead of blocking the whole run.
constexpr int kRunLimitMs = 180000;

// Reads the file as raw bytes. A file that does not exist yet gives an empty string, not an error,
// so a poll on a log that has not been written simply finds nothing and tries again.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One isolated environment for renderer runs: its registry names a folder with an empty pack.
class RendererRun {
public:
    // The body runs after every member is built, so the ScopedEnv variables already name the
    // subfolders it creates here.
    RendererRun()
    {
        for (const char* d : {"registry", "state", "runtime", "work", "pack"})
            fs::create_directories(root / d);
        // Replaces whatever the umask left with owner-only access (0700), the mode the XDG base
        // directory rules ask of a runtime directory.
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        // The temporary stream creates an empty pack file and closes it at the end of the
        // statement; only the file's presence is set up, not any content.
        std::ofstream(root / "pack/vellmoor.sss");
        // The registry ScopedEnv is already in effect, so this value lands in this run's own
        // registry folder; AppPath points the renderer at the pack folder above.
        WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Mosswick\\Vellmoor 3D Screensaver", "AppPath",
                            root / "pack");
    }
    // The renderer's log under this run's XDG_STATE_HOME; an empty string while it has not been
    // written.
    std::string Log() const { return ReadFile(root / "state/Mosswick/Vellmoor.log"); }
    platform::system::SpawnRequest Request(std::vector<std::string> arguments) const
    {
        // The work folder becomes the child's working directory, which is where the screenshots
        // checked by the tests below appear.
        return {VELLMOOR_RENDERER_PATH, std::move(arguments), root / "work"};
    }
    // Waits (generous limit) until the condition holds; false when it timed out.
    static bool WaitFor(const std::function<bool()>& condition)
    {
        // steady_clock, so a change of the wall clock neither cuts the wait short nor stretches
        // it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // Conditions mostly read files, so a 20 ms pause between tries keeps the loop from
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Declared first: members are built in declaration order, so every path below derives from an
    // existing root, and destroyed in reverse, so the variables are restored before root goes.
    ScratchDir root;
    ScopedEnv registry{"VELLMOOR_REGISTRY_DIR", root / "registry"};
    ScopedEnv state{"XDG_STATE_HOME", root / "state"};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", root / "runtime"};
    // With the two display variables below given no value, the offscreen driver keeps the renderer
    // headless whatever session the test runs in.
    ScopedEnv driver{"SDL_VIDEODRIVER", "offscreen"};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST(EndToEnd, TestingModeWritesTheSameScreenshotsEveryRun)
{
    // Holds the first run's two pictures so the second run can be compared against them byte for
    // byte.
    std::string first[2];
    for (int run = 0; run < 2; ++run) {
        // A fresh RendererRun on each pass, so the second run sees no log, state or screenshot
        // left by the first.
        RendererRun r;
        ScopedChild child(r.Request({"/TESTINGMODE=2,1,1"}));
        ASSERT_TRUE(child.IsRunning());
        const auto result = child.Wait(kRunLimitMs);
        // ASSERT stops the test here, so exitCode is never read from a child that did not exit.
        ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
        EXPECT_EQ(result.exitCode, 0) << r.Log();
        const std::string log = r.Log();
        EXPECT_NE(log.find("Vellmoor 3D Screensaver 0."), std::string::npos) << log;
        EXPECT_NE(log.find("Build Hash: vellmoor_"), std::string::npos);
        EXPECT_NE(log.find("FinalCleanup"), std::string::npos);
        const std::string one = ReadFile(r.root / "work/Vellmoor01.jpg"), two = ReadFile(r.root / "work/Vellmoor02.jpg");
        // A missing screenshot reads as an empty string, so this catches both an absent file and a
        // truncated one.
        ASSERT_GT(one.size(), 100u);
        ASSERT_GT(two.size(), 100u);
        // FF D8 is the JPEG start-of-image marker.
        EXPECT_EQ(one.substr(0, 2), "\xFF\xD8");  // JPEG
        if (run == 0)
            first[0] = one, first[1] = two;
        else
            EXPECT_TRUE(one == first[0] && two == first[1]) << "the pictures differ between runs";
    }
}

// On a real X display (a private Xvfb) the window is full screen at the desktop mode: the testing
// mode's picture has the screen's size.
TEST(EndToEnd, OnAnXDisplayThePictureCoversTheWholeScreen)
{
    // A private X server with one 1024×768 screen at 24-bit depth. Display() is empty when the
    // server could not be started.
    testing_support::XvfbServer server("1024x768x24");
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    RendererRun r;
    // Built after r, these override r's DISPLAY and driver and are destroyed first, so r's values
    // come back before r restores the originals. Giving the driver no value leaves SDL to pick its
    // own, which the log check below expects to be x11.
    ScopedEnv display{"DISPLAY", server.Display()};
    ScopedEnv driver{"SDL_VIDEODRIVER", std::nullopt};
    ScopedChild child(r.Request({"/TESTINGMODE=1,0,0"}));
    const auto result = child.Wait(kRunLimitMs);
    ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(result.exitCode, 0) << r.Log();
    EXPECT_NE(r.Log().find("Using device: HAL (hw vp): "), std::string::npos) << r.Log();
    EXPECT_NE(r.Log().find(", x11\n"), std::string::npos) << "the driver description names the window system\n"
                                                         << r.Log();
    const std::string picture = ReadFile(r.root / "work/Vellmoor01.jpg");
    int width = 0, height = 0, channels = 0;
    // stbi_info_from_memory reads only the header to get the dimensions, without decoding. With
    // STBI_ONLY_JPEG defined above, anything that is not a JPEG returns 0.
    ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(picture.data()), static_cast<int>(picture.size()),
                                      &width, &height, &channels))
        << "no JPEG picture";
    // Only equality with the Xvfb screen's size shows that the window covered the whole screen.
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST(EndToEnd, WithoutThePackTheStartEndsWithCodeOne)
{
    RendererRun r;
    // Removes the key the constructor wrote, so the renderer has no AppPath even though the pack
    // file still exists.
    platform::system::DeleteRegistryKey(RegistryRoot::LocalMachine, "Software\\Mosswick\\Vellmoor 3D Screensaver");
    ScopedChild child(r.Request({"/TESTINGMODE=1,1,1"}));
    const auto result = child.Wait(kRunLimitMs);
    ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(r.Log().find("ERROR: Can't find external SSS file"), std::string::npos) << r.Log();
    // The start fails before any frame is captured, so no screenshot may exist.
    EXPECT_FALSE(fs::exists(r.root / "work/Vellmoor01.jpg"));
}

TEST(EndToEnd, AScreenshotThatCannotBeWrittenFailsTheRun)
{
    RendererRun r;
    // The run must still reach FinalCleanup and exit with 1 when the screenshot cannot be created.
    fs::create_directories(r.root / "work/Vellmoor01.jpg");  // a directory where the file must go
    ScopedChild child(r.Request({"/TESTINGMODE=1,0,0"}));
    const auto result = child.Wait(kRunLimitMs);
    ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(result.exitCode, 1);
    const std::string log = r.Log();
    EXPECT_NE(log.find("Screenshot failed: Function \"Screenshot\": The file \"Vellmoor01.jpg\" could not be created."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FinalCleanup"), std::string::npos);
}

TEST(EndToEnd, ACloseWhileLoadingEndsCleanly)
{
    RendererRun r;
    // Slows each loading step so that the close posted below arrives while loading is still under
    // way.
    ScopedEnv slow{"VELLMOOR_STANDIN_STEP_MS", "40"};  // 100 steps: four seconds of loading
    // No arguments: a normal start, which keeps running until it is told to close.
    ScopedChild child(r.Request({}));
    // RenderToTexture appearing in the log is taken as the sign that loading has begun; only then
    // is the close posted.
    ASSERT_TRUE(RendererRun::WaitFor([&] { return r.Log().find("RenderToTexture") != std::string::npos; }))
        << "timed out waiting for loading to start";
    // The same message ends the screen saver in the pause test below; here it arrives mid-load and
    // must still give exit code 0 and the cleanup line.
    ASSERT_TRUE(platform::system::PostUserMessage("Mosswick Screensaver event"));
    const auto result = child.Wait(kRunLimitMs);
    ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(result.exitCode, 0) << r.Log();
    const std::string log = r.Log();
    EXPECT_NE(log.find("Close requested while loading"), std::string::npos) << log;
    EXPECT_NE(log.find("FinalCleanup"), std::string::npos) << log;
}

TEST(EndToEnd, ASecondStartClosesTheFirstOrEndsAStoppedOneByItsId)
{
    // In the first pass the running first renderer closes itself (exit 0). In the second pass it
    // is stopped and cannot react, so the second start must end it by its process id; SIGKILL
    // shows as 128 + 9 = 137.
    for (bool stopFirst : {false, true}) {
        RendererRun r;
        // An unrelated program whose name holds " Screensaver.exe" must survive.
        const std::string other = r.root / "x Screensaver.exe";
        // A copy of sleep whose path contains " Screensaver.exe". It sleeps 120 s, so it is still
        // alive when checked at the end.
        fs::copy_file("/bin/sleep", other);
        ScopedChild bystander({other, {"120"}, {}});
        ScopedChild first(r.Request({}));
        // By its first frame the first renderer holds the instance lock, whose owner is read next.
        ASSERT_TRUE(RendererRun::WaitFor([&] { return r.Log().find("Total video memory used") != std::string::npos; }))
            << "timed out waiting for the first renderer's first frame";
        // The process id stored with the screen saver's lock: the one stopped below and the one
        // the second start has to end.
        const auto owner = platform::system::ReadInstanceLockOwner("Mosswick Screensaver mutex");
        ASSERT_TRUE(owner.has_value());
        if (stopFirst) {
            // SIGSTOP cannot be caught, so the stopped renderer cannot handle the second start's
            // close request.
            ASSERT_EQ(::kill(*owner, SIGSTOP), 0);
        }
        ScopedChild second(r.Request({"/TESTINGMODE=1,0,0"}));
        const auto firstResult = first.Wait(kRunLimitMs);
        ASSERT_EQ(firstResult.status, platform::system::WaitStatus::Exited) << "timed out";
        EXPECT_EQ(firstResult.exitCode, stopFirst ? 128 + SIGKILL : 0) << (stopFirst ? "stopped" : "running");
        const auto secondResult = second.Wait(kRunLimitMs);
        ASSERT_EQ(secondResult.status, platform::system::WaitStatus::Exited) << "timed out";
        EXPECT_EQ(secondResult.exitCode, 0);
        // Wait(0) returns at once; TimedOut means the bystander is still running.
        EXPECT_EQ(bystander.Wait(0).status, platform::system::WaitStatus::TimedOut) << "the bystander was ended";
    }
}

TEST(EndToEnd, ASecondWallpaperStartEndsTheFirstWhichGivesTheDesktopBack)
{
    RendererRun r;
    const std::string notes = r.root / "desktop-notes";
    ScopedEnv desktop{"VELLMOOR_STANDIN_DESKTOP", notes};
    // Keeps the wallpaper's configuration inside this run's scratch folder.
    ScopedEnv config{"XDG_CONFIG_HOME", r.root / "config"};
    ScopedChild first(r.Request({"/w"}));
    ASSERT_TRUE(RendererRun::WaitFor([&] { return r.Log().find("Total video memory used") != std::string::npos; }))
        << "timed out waiting for the first wallpaper's first frame\n" << r.Log();
    const auto owner = platform::system::ReadInstanceLockOwner("Mosswick Animated Wallpaper mutex");
    ASSERT_TRUE(owner.has_value()) << "the wallpaper holds its own lock";
    // The wallpaper takes its own lock and not the screen saver's, so a screen saver can still
    // start beside it, as the pause test below does.
    EXPECT_FALSE(platform::system::IsInstanceLockHeld("Mosswick Screensaver mutex"));
    // The second wallpaper also runs the testing mode, so it ends by itself and its shutdown line
    // follows.
    ScopedChild second(r.Request({"/w", "/TESTINGMODE=1,0,0"}));
    const auto firstResult = first.Wait(kRunLimitMs);
    ASSERT_EQ(firstResult.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(firstResult.exitCode, 0);
    const auto secondResult = second.Wait(kRunLimitMs);
    ASSERT_EQ(secondResult.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(secondResult.exitCode, 0);
    // Each gave the user's desktop back as it ended: the first, then the second.
    std::istringstream lines(ReadFile(notes));
    std::vector<std::string> requests;
    for (std::string line; std::getline(lines, line);)
        requests.push_back(line);
    // Exactly two lines: one from each process, with no duplicate and none missing.
    ASSERT_EQ(requests.size(), 2u) << ReadFile(notes);
    // The first line carries the first wallpaper's pid from its lock, so the first gave the
    // desktop back before the second did.
    EXPECT_EQ(requests[0], std::to_string(*owner) + " shutdown");
    EXPECT_NE(requests[1], requests[0]);
    EXPECT_NE(requests[1].find(" shutdown"), std::string::npos);
}

// A screen saver's start pauses a running wallpaper (no frames while it runs) and its end resumes
// it. The delays and the paused wallpaper's CPU use are printed: they are figures, not checks.
TEST(EndToEnd, AScreenSaverPausesTheWallpaperUntilItEnds)
{
    RendererRun r;
    ScopedEnv desktop{"VELLMOOR_STANDIN_DESKTOP", r.root / "desktop-notes"};
    ScopedEnv config{"XDG_CONFIG_HOME", r.root / "config"};
    const std::string framesPath = r.root / "frames";
    ScopedEnv frames{"VELLMOOR_STANDIN_FRAMES", framesPath};
    // The wallpaper writes its frame count to framesPath. While the file is absent or empty the
    // count is 0.
    const auto framesDrawn = [&] {
        const std::string text = ReadFile(framesPath);
        return text.empty() ? 0ul : std::stoul(text);
    };
    ScopedChild wallpaper(r.Request({"/w"}));
    // A first frame shows the wallpaper is drawing before its lock owner is read.
    ASSERT_TRUE(RendererRun::WaitFor([&] { return framesDrawn() > 0; }))
        << "timed out waiting for the wallpaper's first frame\n" << r.Log();
    const auto owner = platform::system::ReadInstanceLockOwner("Mosswick Animated Wallpaper mutex");
    ASSERT_TRUE(owner.has_value());

    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    const auto cpuSeconds = [&] {
        // utime and stime, fields 14 and 15 of /proc/<pid>/stat, in clock ticks.
        std::istringstream stat(ReadFile("/proc/" + std::to_string(*owner) + "/stat"));
        std::string field;
        double ticks = 0;
        // Splits on whitespace and counts fields from 1, adding only fields 14 and 15; it stops
        // early if the text runs out.
        for (int i = 1; i <= 15 && stat >> field; ++i)
            if (i >= 14)
                ticks += std::stod(field);
        // Clock ticks to seconds: for example, 300 ticks at 100 ticks per second give 3.0 s.
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    };
    const auto logHas = [&](const char* line) { return r.Log().find(line) != std::string::npos; };

    // optional, so the saver can be spawned inside the block below, under its overrides, yet
    // outlive that block.
    std::optional<ScopedChild> saver;
    {
        // The saver logs elsewhere: it would start the wallpaper's log afresh.
        ScopedEnv state{"XDG_STATE_HOME", r.root / "saver-state"};
        // Without a frames file for the saver, framesDrawn counts only the wallpaper's frames.
        ScopedEnv noFrames{"VELLMOOR_STANDIN_FRAMES", std::nullopt};
        // Spawned while the overrides are in effect, so the child inherits them; after the block
        // the test's own values are back.
        saver.emplace(r.Request({}));
    }
    // The saver holding its lock marks its start, the reference point for pauseDelay.
    ASSERT_TRUE(RendererRun::WaitFor([] { return platform::system::IsInstanceLockHeld("Mosswick Screensaver mutex"); }))
        << "timed out waiting for the screen saver to start";
    const auto saverStarted = now();
    ASSERT_TRUE(RendererRun::WaitFor([&] { return logHas("A screen saver starts: the wallpaper pauses"); }))
        << "timed out waiting for the wallpaper to pause\n" << r.Log();
    const double pauseDelay = seconds(now() - saverStarted);

    // This count must not move during the three seconds below.
    const unsigned long framesAtPause = framesDrawn();
    const double cpuBefore = cpuSeconds();
    const auto pausedFrom = now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // CPU seconds over wall seconds: 0.03 s of CPU in 3.0 s gives 0.01, printed as 1.00 %.
    const double pausedCpuShare = (cpuSeconds() - cpuBefore) / seconds(now() - pausedFrom);
    EXPECT_EQ(framesDrawn(), framesAtPause) << "a paused wallpaper draws no frames";
    // A paused wallpaper must still be alive; Wait(0) answers at once.
    EXPECT_EQ(wallpaper.Wait(0).status, platform::system::WaitStatus::TimedOut) << "the wallpaper ended";

    ASSERT_TRUE(platform::system::PostUserMessage("Mosswick Screensaver event"));
    const auto saverResult = saver->Wait(kRunLimitMs);
    ASSERT_EQ(saverResult.status, platform::system::WaitStatus::Exited) << "timed out waiting for the saver to end";
    const auto saverEnded = now();
    ASSERT_TRUE(RendererRun::WaitFor([&] { return logHas("The screen saver has ended: the wallpaper goes on"); }))
        << "timed out waiting for the wallpaper to resume\n" << r.Log();
    const double resumeDelay = seconds(now() - saverEnded);
    // The count has to grow past the paused value before resuming counts as drawing again.
    ASSERT_TRUE(RendererRun::WaitFor([&] { return framesDrawn() > framesAtPause; }))
        << "timed out waiting for frames after the resume";
    std::printf("pause %.3f s after the saver's start, resume %.3f s after its end, paused CPU %.2f %%\n",
                pauseDelay, resumeDelay, 100.0 * pausedCpuShare);

    // A clean exit code 0 after SIGTERM means the wallpaper handled the signal as a close rather
    // than dying from it, which would report 128 + 15.
    ASSERT_EQ(::kill(*owner, SIGTERM), 0);
    const auto wallpaperResult = wallpaper.Wait(kRunLimitMs);
    ASSERT_EQ(wallpaperResult.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(wallpaperResult.exitCode, 0) << r.Log();
}

}  // namespace
