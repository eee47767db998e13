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

#include <chrono>
#include <filesystem>
#include <fstream>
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

constexpr int kRunLimitMs = 180000;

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
    RendererRun()
    {
        for (const char* d : {"registry", "state", "runtime", "work", "pack"})
            fs::create_directories(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(root / "pack/vellmoor.sss");
        WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Mosswick\\Vellmoor 3D Screensaver", "AppPath",
                            root / "pack");
    }
    std::string Log() const { return ReadFile(root / "state/Mosswick/Vellmoor.log"); }
    platform::system::SpawnRequest Request(std::vector<std::string> arguments) const
    {
        return {VELLMOOR_RENDERER_PATH, std::move(arguments), root / "work"};
    }
    // Waits (generous limit) until the condition holds; false when it timed out.
    static bool WaitFor(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    ScratchDir root;
    ScopedEnv registry{"VELLMOOR_REGISTRY_DIR", root / "registry"};
    ScopedEnv state{"XDG_STATE_HOME", root / "state"};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", root / "runtime"};
    ScopedEnv driver{"SDL_VIDEODRIVER", "offscreen"};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST(EndToEnd, TestingModeWritesTheSameScreenshotsEveryRun)
{
    std::string first[2];
    for (int run = 0; run < 2; ++run) {
        RendererRun r;
        ScopedChild child(r.Request({"/TESTINGMODE=2,1,1"}));
        ASSERT_TRUE(child.IsRunning());
        const auto result = child.Wait(kRunLimitMs);
        ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
        EXPECT_EQ(result.exitCode, 0) << r.Log();
        const std::string log = r.Log();
        EXPECT_NE(log.find("Vellmoor 3D Screensaver 0."), std::string::npos) << log;
        EXPECT_NE(log.find("Build Hash: vellmoor_"), std::string::npos);
        EXPECT_NE(log.find("FinalCleanup"), std::string::npos);
        const std::string one = ReadFile(r.root / "work/Vellmoor01.jpg"), two = ReadFile(r.root / "work/Vellmoor02.jpg");
        ASSERT_GT(one.size(), 100u);
        ASSERT_GT(two.size(), 100u);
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
    testing_support::XvfbServer server("1024x768x24");
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    RendererRun r;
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
    ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(picture.data()), static_cast<int>(picture.size()),
                                      &width, &height, &channels))
        << "no JPEG picture";
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST(EndToEnd, WithoutThePackTheStartEndsWithCodeOne)
{
    RendererRun r;
    platform::system::DeleteRegistryKey(RegistryRoot::LocalMachine, "Software\\Mosswick\\Vellmoor 3D Screensaver");
    ScopedChild child(r.Request({"/TESTINGMODE=1,1,1"}));
    const auto result = child.Wait(kRunLimitMs);
    ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(r.Log().find("ERROR: Can't find external SSS file"), std::string::npos) << r.Log();
    EXPECT_FALSE(fs::exists(r.root / "work/Vellmoor01.jpg"));
}

TEST(EndToEnd, AScreenshotThatCannotBeWrittenFailsTheRun)
{
    RendererRun r;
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
    ScopedEnv slow{"VELLMOOR_STANDIN_STEP_MS", "40"};  // 100 steps: four seconds of loading
    ScopedChild child(r.Request({}));
    ASSERT_TRUE(RendererRun::WaitFor([&] { return r.Log().find("RenderToTexture") != std::string::npos; }))
        << "timed out waiting for loading to start";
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
    for (bool stopFirst : {false, true}) {
        RendererRun r;
        // An unrelated program whose name holds " Screensaver.exe" must survive.
        const std::string other = r.root / "x Screensaver.exe";
        fs::copy_file("/bin/sleep", other);
        ScopedChild bystander({other, {"120"}, {}});
        ScopedChild first(r.Request({}));
        ASSERT_TRUE(RendererRun::WaitFor([&] { return r.Log().find("Total video memory used") != std::string::npos; }))
            << "timed out waiting for the first renderer's first frame";
        const auto owner = platform::system::ReadInstanceLockOwner("Mosswick Screensaver mutex");
        ASSERT_TRUE(owner.has_value());
        if (stopFirst) {
            ASSERT_EQ(::kill(*owner, SIGSTOP), 0);
        }
        ScopedChild second(r.Request({"/TESTINGMODE=1,0,0"}));
        const auto firstResult = first.Wait(kRunLimitMs);
        ASSERT_EQ(firstResult.status, platform::system::WaitStatus::Exited) << "timed out";
        EXPECT_EQ(firstResult.exitCode, stopFirst ? 128 + SIGKILL : 0) << (stopFirst ? "stopped" : "running");
        const auto secondResult = second.Wait(kRunLimitMs);
        ASSERT_EQ(secondResult.status, platform::system::WaitStatus::Exited) << "timed out";
        EXPECT_EQ(secondResult.exitCode, 0);
        EXPECT_EQ(bystander.Wait(0).status, platform::system::WaitStatus::TimedOut) << "the bystander was ended";
    }
}

TEST(EndToEnd, ASecondWallpaperStartEndsTheFirstWhichGivesTheDesktopBack)
{
    RendererRun r;
    const std::string notes = r.root / "desktop-notes";
    ScopedEnv desktop{"VELLMOOR_STANDIN_DESKTOP", notes};
    ScopedEnv config{"XDG_CONFIG_HOME", r.root / "config"};
    ScopedChild first(r.Request({"/w"}));
    ASSERT_TRUE(RendererRun::WaitFor([&] { return r.Log().find("Total video memory used") != std::string::npos; }))
        << "timed out waiting for the first wallpaper's first frame\n" << r.Log();
    const auto owner = platform::system::ReadInstanceLockOwner("Mosswick Animated Wallpaper mutex");
    ASSERT_TRUE(owner.has_value()) << "the wallpaper holds its own lock";
    EXPECT_FALSE(platform::system::IsInstanceLockHeld("Mosswick Screensaver mutex"));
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
    ASSERT_EQ(requests.size(), 2u) << ReadFile(notes);
    EXPECT_EQ(requests[0], std::to_string(*owner) + " shutdown");
    EXPECT_NE(requests[1], requests[0]);
    EXPECT_NE(requests[1].find(" shutdown"), std::string::npos);
}

}  // namespace
