// Wallpaper mode's application side on the recording device, with a stand-in desktop and tray:
// the tray menu and its commands, the autostart entry, Restart, the desktop's changes and the
// instance's close event.
#include "D3DApplication/DesktopRenderer.h"
#include "D3DApplication/StandInScene.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "platform/desktop/Autostart.h"
#include "platform/system/Paths.h"
#include "platform/system/UserMessages.h"
#include "ShellTestDirs.h"
#include "support/EndingApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using platform::desktop::TrayMenuItem;
using platform::system::RegistryRoot;

struct FakeDesktop final : IWallpaperHost {
    // Every answer is a field a test can set between calls.
    bool ready = true, composition = true, desktopWindow = true, modeChanged = false;
    bool wallpaperChange = false, compositionChange = false;
    std::vector<std::string> calls;
    bool IsReady() const override { return ready; }
    bool IsCompositionEnabled() override { return composition; }
    bool UsesDesktopWindow() override { return desktopWindow; }
    bool DisplayModeChanged() override { return modeChanged; }
    void Start() override { calls.push_back("start"); }
    void Stop() override { calls.push_back("stop"); }
    // `std::exchange` returns the pending change and clears it, so one change is reported on one
    // poll only.
    bool TakeWallpaperChange() override { return std::exchange(wallpaperChange, false); }
    bool TakeCompositionChange() override { return std::exchange(compositionChange, false); }
    // `calls` keeps the order of start, stop and shutdown for the tests to check the last or whole
    // sequence.
    void Shutdown() override { calls.push_back("shutdown"); }
};

struct FakeTray final : platform::desktop::ITrayIcon {
    std::string tip;
    bool shown = false;
    std::vector<std::string> balloons;
    std::function<std::vector<TrayMenuItem>()> items;
    std::function<void(int)> handler;
    bool Show(const std::string& t, const std::string& image) override
    {
        tip = t;
        // The icon counts as shown only when an image was named.
        shown = !image.empty();
        return true;
    }
    void Remove() override { shown = false; }
    void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override
    {
        // Each balloon is kept as "title|text|timeout", so one string comparison checks all three.
        balloons.push_back(title + "|" + text + "|" + std::to_string(timeoutMs));
    }
    // The menu builder and the command handler are kept, so a test can build the menu and pick an
    // entry as the user would.
    void SetMenuItems(std::function<std::vector<TrayMenuItem>()> i) override { items = std::move(i); }
    void SetCommandHandler(std::function<void(int)> h) override { handler = std::move(h); }
    void Pump() override {}
};

using testing_support::EndedProcess;

class WallpaperModeApp : public testing_support::EndIsAFailure<CStandInScene> {
public:
    WallpaperModeApp(const std::string& commandLine, std::string packDir) : EndIsAFailure(commandLine), m_PackDir(std::move(packDir))
    {
        SetUseRecordingDevice(true);
        // The framework's desktop path draws nowhere: the fake desktop stands for it.
        SetDesktopRendererFactory([](UINT, UINT) { return std::make_unique<CNullDesktopRenderer>(); });
        m_nLoadingSteps = 1;
        // This name is what the tray tip, the balloon title and the autostart entry's Name line
        // are checked against.
        m_strWallpaperName = "Vellmoor 3D Animated Wallpaper";
        // Never starts a program. It records the command, reports `ENOENT` as the error and
        // succeeds as `launchWorks` says. The failure log's "(2)" is `ENOENT`'s value on Linux.
        m_Launcher = [this](const std::vector<std::string>& command, int* error) {
            launched.push_back(command);
            *error = ENOENT;
            return launchWorks;
        };
    }
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }
    std::unique_ptr<IWallpaperHost> CreateWallpaperHost() override
    {
        auto host = std::make_unique<FakeDesktop>();
        // The application owns the host. This pointer only lets the test set its answers and read
        // its calls.
        desktop = host.get();
        return host;
    }
    std::unique_ptr<platform::desktop::ITrayIcon> CreateTrayIcon() override
    {
        auto icon = std::make_unique<FakeTray>();
        tray = icon.get();
        return icon;
    }

    FakeDesktop* desktop = nullptr;
    FakeTray* tray = nullptr;
    std::vector<std::vector<std::string>> launched;
    bool launchWorks = true;

private:
    std::string m_PackDir;
};

class WallpaperTest : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    testing_support::ScopedEnv config{"XDG_CONFIG_HOME", isolated.dirs / "config"};
    testing_support::ScopedEnv display{"DISPLAY", std::nullopt};

    void SetUp() override { platform::desktop::ClearPostedMessages(); }

    // Runs the posted messages through the application; whether a WM_CLOSE was among them.
    static bool DispatchPosted(CScreensaverApp& app)
    {
        platform::desktop::WindowMessage msg;
        bool closed = false;
        // Drains the whole queue. `WM_CLOSE` is only noted, not dispatched, so the application
        // stays up for the checks that follow.
        while (platform::desktop::PeekWindowMessage(&msg)) {
            closed = closed || msg.message == WM_CLOSE;
            if (msg.message != WM_CLOSE)
                app.MsgProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        }
        return closed;
    }
    std::string EntryText()
    {
        // The reader is left empty when no entry exists, so the text is then empty.
        std::ifstream in(platform::desktop::AutostartEntryPath("MosswickAnimatedWallpaper"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The menu as the user sees it: text, enabled, checked, id.
std::string Describe(const std::vector<TrayMenuItem>& items)
{
    std::string text;
    for (const TrayMenuItem& item : items) {
        // An item with id 0 is a separator and is shown as "-".
        if (item.id == 0) {
            text += "-\n";
            continue;
        }
        // A disabled item gets "(off)". A checkable one gets "[x]" or "[ ]". The id ends the line.
        text += item.text + (item.enabled ? "" : " (off)") + (item.checkable ? (item.checked ? " [x]" : " [ ]") : "") +
                " " + std::to_string(item.id) + "\n";
    }
    return text;
}

TEST_F(WallpaperTest, TheTrayMenuShowsTheStatesOfTheMomentAndOnlyItsChoicesAreCommands)
{
    WallpaperModeApp app("/w", isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.m_bWallpaperSetUp);
    ASSERT_TRUE(app.tray && app.tray->items && app.tray->handler);
    EXPECT_EQ(app.tray->tip, "Vellmoor 3D Animated Wallpaper");
    EXPECT_TRUE(app.tray->shown) << "the program's icon 100";

    // The menu is rebuilt each time `items()` is called. Active means Start is off and Stop is on.
    app.m_bActive = TRUE;
    EXPECT_EQ(Describe(app.tray->items()),
              "Start (off) 1002\nStop 1003\n-\nRestart 1007\n-\nEnable sounds [ ] 1008\nEnable music [ ] 1009\n-\n"
              "Settings... 1004\n-\nRun at startup [ ] 1006\n-\nExit 1001\n");
    // Inactive flips Start and Stop. With the music item turned off its entry disappears, and the
    // sounds entry follows the stored setting.
    app.m_bActive = FALSE;
    app.m_bTrayMusicItem = false;
    app.m_Settings.GetValue("SoundsInWallpaper") = Node::Value(1);
    EXPECT_EQ(Describe(app.tray->items()),
              "Start 1002\nStop (off) 1003\n-\nRestart 1007\n-\nEnable sounds [x] 1008\n-\n"
              "Settings... 1004\n-\nRun at startup [ ] 1006\n-\nExit 1001\n");

    // A choice reaches the main loop as a command; closing the menu without one does nothing.
    app.tray->handler(0);
    // Id 0 is a menu closed without a choice, so nothing is posted.
    EXPECT_FALSE(DispatchPosted(app));
    // A command is only posted. It takes effect when the queue is dispatched, which starts the
    // animation and the desktop.
    app.tray->handler(CScreensaverApp::kTrayStart);
    EXPECT_FALSE(DispatchPosted(app));
    EXPECT_TRUE(app.m_bActive);
    EXPECT_EQ(app.desktop->calls.back(), "start");
    app.tray->handler(CScreensaverApp::kTrayStop);
    EXPECT_FALSE(DispatchPosted(app));
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(app.desktop->calls.back(), "stop");
    // Input never closes a wallpaper; "Exit" does.
    app.MsgProc(app.m_hWnd, WM_KEYDOWN, 'A', 0);
    // Neither a key nor losing activation posts a close.
    app.MsgProc(app.m_hWnd, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(DispatchPosted(app));
    // "Exit" posts `WM_CLOSE`, which `DispatchPosted` reports without passing it on.
    app.tray->handler(CScreensaverApp::kTrayExit);
    EXPECT_TRUE(DispatchPosted(app));

    const std::size_t logged = g_Log.Position();
    // "Settings..." launches the settings module with "/c" and logs the outcome.
    app.tray->handler(CScreensaverApp::kTraySettings);
    DispatchPosted(app);
    ASSERT_EQ(app.launched.size(), 1u);
    EXPECT_EQ(app.launched[0], (std::vector<std::string>{app.SettingsModulePath(), "/c"}));
    EXPECT_NE(g_Log.TextSince(logged).find(" /c ... succeeded\n"), std::string::npos);

    // A posted "Exit" still waiting in the queue makes `Run` end with 0. The desktop is shut down
    // after the loop, and the tray icon is released.
    app.tray->handler(CScreensaverApp::kTrayExit);
    EXPECT_EQ(app.Run(), 0);  // "Exit" ends the loop
    EXPECT_EQ(app.desktop->calls.back(), "shutdown") << "the user's desktop comes back after the loop";
    EXPECT_FALSE(app.m_pTrayIcon);
}

TEST_F(WallpaperTest, AutostartIsOurEntryWrittenOnlyWhenChangedAndRemovedWhenOff)
{
    const std::vector<std::string> command{platform::system::ExecutablePath(), "/w"};
    {
        // A run without "/a" neither writes nor removes the entry.
        WallpaperModeApp app("/w", isolated.dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_FALSE(app.m_bAutostart);
        app.Cleanup3DEnvironment();
        EXPECT_FALSE(std::filesystem::exists(platform::desktop::AutostartEntryPath("MosswickAnimatedWallpaper")))
            << "untouched by a run that did not change it";
    }
    // "/w /a" writes the entry as it starts.
    WallpaperModeApp app("/w /a", isolated.dirs.Path());
    // "/a" writes the entry during `Create`, with this executable and "/w" as its command.
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_EQ(platform::desktop::ReadAutostartEntry("MosswickAnimatedWallpaper"), command);
    EXPECT_NE(EntryText().find("\nName=Vellmoor 3D Animated Wallpaper\n"), std::string::npos) << EntryText();
    EXPECT_TRUE(app.m_bAutostart) << "read back from the entry";

    // Letter case aside the command is ours; another program's command is off; none leaves it.
    std::vector<std::string> upper = command;
    // Upper-cases the path: a command that differs from ours only in letter case still counts as
    // ours.
    for (char& c : upper[0])
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Traced: the upper-cased command turns false into true. Another program's command turns true
    // into false. With no entry the flag keeps whatever it was, true or false.
    const struct {
        std::optional<std::vector<std::string>> entry;
        bool before, after;
    } cases[] = {
        {upper, false, true},
        {std::vector<std::string>{"/usr/bin/other", "/w"}, true, false},
        {std::nullopt, true, true},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // Removed first, so each case starts without an entry whatever the last one wrote.
        platform::desktop::RemoveAutostartEntry("MosswickAnimatedWallpaper");
        if (c.entry) {
            ASSERT_TRUE(platform::desktop::WriteAutostartEntry("MosswickAnimatedWallpaper", "x", *c.entry));
        }
        app.m_bAutostart = c.before;
        app.ReadAutostartState();
        EXPECT_EQ(app.m_bAutostart, c.after);
    }

    // The tray item flips it at once; off removes the entry.
    app.m_bAutostart = false;
    // Each tray pick flips the flag at dispatch. On writes the entry and off removes the file.
    app.tray->handler(CScreensaverApp::kTrayAutostart);
    DispatchPosted(app);
    EXPECT_TRUE(app.m_bAutostart);
    EXPECT_EQ(platform::desktop::ReadAutostartEntry("MosswickAnimatedWallpaper"), command);
    app.tray->handler(CScreensaverApp::kTrayAutostart);
    DispatchPosted(app);
    EXPECT_FALSE(app.m_bAutostart);
    EXPECT_FALSE(std::filesystem::exists(platform::desktop::AutostartEntryPath("MosswickAnimatedWallpaper")));
    app.Cleanup3DEnvironment();
}

TEST_F(WallpaperTest, RestartStartsTheWallpaperAgainOrKeepsRunningWhenItCannot)
{
    WallpaperModeApp app("/w", isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    app.m_bActive = TRUE;
    const std::string command = platform::system::ExecutablePath();

    // A failed launch logs "failed" with the error. This instance neither closes nor stops.
    app.launchWorks = false;
    std::size_t logged = g_Log.Position();
    app.tray->handler(CScreensaverApp::kTrayRestart);
    EXPECT_FALSE(DispatchPosted(app)) << "no new instance: this one runs on";
    EXPECT_TRUE(app.m_bActive);
    EXPECT_NE(g_Log.TextSince(logged).find("Restarting "), std::string::npos);
    EXPECT_NE(g_Log.TextSince(logged).find(" /w ... failed (2)\n"), std::string::npos);

    // A successful launch closes this instance and stops its animation, so the new one takes over.
    app.launchWorks = true;
    logged = g_Log.Position();
    app.tray->handler(CScreensaverApp::kTrayRestart);
    EXPECT_TRUE(DispatchPosted(app));
    EXPECT_FALSE(app.m_bActive);
    EXPECT_NE(g_Log.TextSince(logged).find(" /w ... succeeded\n"), std::string::npos);
    ASSERT_EQ(app.launched.size(), 2u);
    for (const auto& launched : app.launched)
        EXPECT_EQ(launched, (std::vector<std::string>{command, "/w"}));

    // "Start" after the display's mode changed restarts instead of drawing at the old size.
    app.desktop->modeChanged = true;
    // With the display mode changed, `StartWallpaper` launches a new instance, a third launch,
    // instead of asking the desktop to start.
    app.StartWallpaper();
    EXPECT_EQ(app.launched.size(), 3u);
    // An empty call list is mapped to "" so the check does not read past it.
    EXPECT_NE(app.desktop->calls.empty() ? "" : app.desktop->calls.back(), "start");
    app.Cleanup3DEnvironment();
}

TEST_F(WallpaperTest, AnotherWallpaperOrACompositionChangeStopsTheAnimationWithTheBalloon)
{
    WallpaperModeApp app("/w", isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // Runs the same checks for a wallpaper change (false) and a composition change (true).
    for (bool composition : {false, true}) {
        SCOPED_TRACE(composition);
        app.m_bActive = TRUE;
        // Cleared each round, so the checks see only this round's calls and balloons.
        app.desktop->calls.clear();
        app.tray->balloons.clear();
        app.PollInstanceEvents();
        EXPECT_TRUE(app.m_bActive) << "nothing changed";
        (composition ? app.desktop->compositionChange : app.desktop->wallpaperChange) = true;
        // A change stops the animation once and shows one balloon, 3000 ms long, titled with the
        // wallpaper's name.
        app.PollInstanceEvents();
        EXPECT_FALSE(app.m_bActive);
        EXPECT_EQ(app.desktop->calls, std::vector<std::string>{"stop"});
        EXPECT_EQ(app.tray->balloons,
                  std::vector<std::string>{"Vellmoor 3D Animated Wallpaper|Wallpaper has been stopped.|3000"});
        // The flag was cleared by the poll that took it, so this poll shows no second balloon.
        app.PollInstanceEvents();
        EXPECT_EQ(app.tray->balloons.size(), 1u) << "one change, one balloon";
    }
    app.Cleanup3DEnvironment();
}

TEST_F(WallpaperTest, OnlyTheWallpapersOwnCloseEventClosesIt)
{
    WallpaperModeApp app("/w", isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    app.m_bActive = TRUE;
    // A name with one character too many, a name without its last word, another program's name and
    // 255 bytes of 0xff all leave the wallpaper running.
    for (const std::string& name : {std::string("Mosswick Screensaver event"), std::string("Mosswick Animated Wallpaper event!"),
                                    std::string("Mosswick Animated Wallpaper"), std::string(255, '\xff')}) {
        ASSERT_TRUE(platform::system::PostUserMessage(name));
        app.PollInstanceEvents();
        EXPECT_FALSE(DispatchPosted(app)) << name;
        EXPECT_TRUE(app.m_bActive) << name;
    }
    // What a second wallpaper start sends.
    ASSERT_TRUE(platform::system::PostUserMessage("Mosswick Animated Wallpaper event"));
    // Only the exact name posts a close, and it stops the animation before the close is
    // dispatched.
    app.PollInstanceEvents();
    EXPECT_TRUE(DispatchPosted(app));
    EXPECT_FALSE(app.m_bActive);
    app.Cleanup3DEnvironment();
}

// The monitor's power and screen savers as the system reports them, set by the test.
struct FakePower final : CNoPowerServices {
    // No value here means the system cannot tell the monitor's state.
    std::optional<bool> monitorOn = true;
    bool saver = false;
    std::optional<bool> MonitorPowerState() override { return monitorOn; }
    bool ScreenSaverRunning() override { return saver; }
};

TEST_F(WallpaperTest, NoFramesWhileTheMonitorIsOffOrAScreenSaverRuns)
{
    WallpaperModeApp app("/w", isolated.dirs.Path());
    auto owned = std::make_unique<FakePower>();
    FakePower& power = *owned;
    app.SetPowerServices(std::move(owned));
    double now = 0.0;
    // Each read moves the clock on a second, so every idle pass has a frame due.
    app.SetLimiterClock([&now] { return now += 1.0; });  // every pass has a frame due
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // With `FakePower` in place, `Create` logs that the monitor's state comes through DPMS.
    EXPECT_NE(g_Log.GetText().find("PM: the monitor's power state is read through DPMS\n"), std::string::npos);
    // Counts the frames drawn by a number of idle passes from the change in `m_nTotalFrames`.
    auto framesIn = [&app](int passes) {
        const unsigned before = app.m_nTotalFrames;
        for (int i = 0; i < passes; ++i)
            app.IdlePass();
        return app.m_nTotalFrames - before;
    };
    // At least 4 of 6, not 6, so a pass or two without a frame does not fail the test.
    ASSERT_GE(framesIn(6), 4u) << "the wallpaper runs";

    // A screen saver: the frame made before it is held back, no other follows.
    power.saver = true;
    // `CanRender` is false as soon as a screen saver runs. At most the one frame made before it
    // follows.
    EXPECT_FALSE(app.CanRender());
    EXPECT_LE(framesIn(6), 1u);
    EXPECT_TRUE(app.m_bActive) << "only the frames stop";
    power.saver = false;
    EXPECT_GE(framesIn(6), 4u);

    // The monitor goes off and comes back: the wallpaper stops and runs again, logged once each.
    power.monitorOn = false;
    // Monitor off: no frames, and the animation is stopped rather than only held.
    EXPECT_EQ(framesIn(5), 0u);
    EXPECT_FALSE(app.m_bActive);
    EXPECT_FALSE(app.CanRender());
    power.monitorOn = true;
    EXPECT_GE(framesIn(6), 4u);
    EXPECT_TRUE(app.m_bActive);
    const std::string log = g_Log.GetText();
    const auto count = [&log](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    // The state is checked on every pass, yet each change is logged once.
    EXPECT_EQ(count("GetDevicePowerState: Monitor Off\n"), 1u);
    EXPECT_EQ(count("GetDevicePowerState: Monitor On\n"), 1u);

    // A wallpaper the user stopped stays stopped when the monitor comes back.
    app.OnTrayCommand(CScreensaverApp::kTrayStop);
    // A user's Stop is kept: the monitor going off and on does not start the animation again.
    power.monitorOn = false;
    app.CheckMonitorPower();
    power.monitorOn = true;
    app.CheckMonitorPower();
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(framesIn(3), 0u);

    // A system that does not tell the monitor's state leaves it as it was.
    app.OnTrayCommand(CScreensaverApp::kTrayStart);
    // With no answer from the system, `m_bMonitorOn` and the animation stay as they were.
    power.monitorOn.reset();
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.m_bActive);
    app.Cleanup3DEnvironment();
}

TEST_F(WallpaperTest, AScreenSaverFollowsNeitherTheMonitorNorOtherSavers)
{
    // "/s" is a screen saver: neither a running saver nor an off monitor stops it or its frames.
    WallpaperModeApp app("/s", isolated.dirs.Path());
    auto owned = std::make_unique<FakePower>();
    FakePower& power = *owned;
    app.SetPowerServices(std::move(owned));
    ASSERT_EQ(app.Create(nullptr), S_OK);
    power.saver = true;
    power.monitorOn = false;
    app.m_bActive = TRUE;
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bActive);
    EXPECT_TRUE(app.CanRender());
    app.Cleanup3DEnvironment();
}

// The desktop's answer: the X screen saver (none here: no display) or our own saver's lock, asked
// only every so often.
TEST_F(WallpaperTest, OurScreenSaversLockCountsAsAScreenSaverRunning)
{
    double now = 0.0;
    // The clock is the test's variable, so the test decides when the next poll is due.
    CDesktopPowerServices desktop(shellnames::kScreensaverMutex, [&now] { return now; });
    EXPECT_FALSE(desktop.ScreenSaverRunning());
    EXPECT_FALSE(desktop.MonitorPowerState().has_value()) << "no display, no DPMS";
    platform::system::InstanceLock saver;
    // Takes the lock our screen saver would hold.
    ASSERT_TRUE(saver.TryAcquire(shellnames::kScreensaverMutex));
    // Half a poll period later the cached "no" is still the answer.
    now += CDesktopPowerServices::kSaverPollSeconds / 2;
    EXPECT_FALSE(desktop.ScreenSaverRunning()) << "the last answer until the next poll";
    // A full period later the poll sees the lock.
    now += CDesktopPowerServices::kSaverPollSeconds;
    EXPECT_TRUE(desktop.ScreenSaverRunning());
    // Once released, the next poll answers "no" again.
    saver.Release();
    now += CDesktopPowerServices::kSaverPollSeconds;
    EXPECT_FALSE(desktop.ScreenSaverRunning());
}

TEST_F(WallpaperTest, WithoutADesktopHostAWallpaperStartEnds)
{
    class NoDesktopApp : public WallpaperModeApp {
    public:
        using WallpaperModeApp::WallpaperModeApp;
        std::unique_ptr<IWallpaperHost> CreateWallpaperHost() override { return nullptr; }
        // Throws instead of ending the process, so the test can catch the code.
        [[noreturn]] void EndProcess(int code) override { throw EndedProcess{code}; }
    } app("/w", isolated.dirs.Path());
    const std::size_t logged = g_Log.Position();
    // `Create` must end the process with code 1 and log that there is no desktop to draw on.
    try {
        app.Create(nullptr);
        ADD_FAILURE() << "the start went on";
    } catch (const EndedProcess& ended) {
        EXPECT_EQ(ended.code, 1);
    }
    EXPECT_NE(g_Log.TextSince(logged).find("FAILED to start the wallpaper: no desktop to draw it on\n"), std::string::npos);
}

}  // namespace
