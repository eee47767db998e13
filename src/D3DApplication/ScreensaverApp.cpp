/*
 * The renderer's application class on top of CD3DApplication. Create handles the missing-resource
 * and crash-report starts, then takes the single-instance lock, opens the per-user channel, and
 * sets up the log, storage and settings before handing over to the framework. InitDeviceObjects
 * loads the scene and sounds behind the loading screen; DeleteResources releases them and the
 * process-wide pools. While the framework runs, MsgProc routes window messages to the key, mouse
 * and monitor-power handlers, and PollInstanceEvents drains channel messages; in wallpaper mode it
 * also runs the once-a-second pause check. The "S" hot key only sets flags, which Run acts on
 * after the main loop ends.
 */
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/ScreenMessages.h"
#include "D3DApplication/Screenshot.h"
#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/TextureLoading.h"
#include "Foundation/SysUtils.h"
#include "Utils/BufferManager.h"
#include "Utils/DXUtil.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/InputQueries.h"
#include "platform/desktop/dialogs/MessageBox.h"
#include "platform/system/CrashHandler.h"
#include "platform/system/CrtRand.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Resources.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>

#ifndef VELLMOOR_VERSION_TEXT
// Fallback version text when the build defines none; it becomes m_strVersion and appears in the
// log's first line.
#define VELLMOOR_VERSION_TEXT "0.0"
#endif

using platform::system::RegistryRoot;

namespace {

// Executable name that EndOwnProgram must match before a lock owner that did not answer is ended,
// so no other program is ever ended.
constexpr const char* kRendererFileName = "Vellmoor 3D Screensaver.exe";
// The settings module, looked up next to the executable by SettingsModulePath.
constexpr const char* kModuleFileName = "Vellmoor 3D Screensaver.scr";

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Truncates rather than rounds: 2 of 3 gives 66.67, returned as 66. Dividing in float keeps large
// counts from overflowing a multiplication by 100, and a done count above total is clamped to 100.
unsigned LoadingPercent(unsigned done, unsigned total)
{
    if (total == 0)
        return 100;  // nothing to load is all loaded (no infinite percentage)
    const float pct = static_cast<float>(done) / static_cast<float>(total) * 100.0f;
    return pct >= 100.0f ? 100u : static_cast<unsigned>(pct);
}

// A redraw at 100 is always due, so the final picture is never skipped. Below 100 it needs both
// more than 50 ms and a changed percentage: 41 after 0.03 s gives false, 41 after 0.06 s gives
// true, and 40 again after 0.2 s gives false. The initial lastPct of 255 never matches a real
// percentage.
bool IsLoadingScreenDue(unsigned pct, int lastPct, double secondsSinceLastDraw)
{
    return pct == 100 || (secondsSinceLastDraw > 0.05 && static_cast<int>(pct) != lastPct);
}

// Both flags come from a substring search, so "/w" or "/a" anywhere in the line counts, even
// inside another argument. A line shorter than two characters leaves both at their defaults.
CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine), m_strCommandLine(commandLine)
{
    if (commandLine.size() >= 2) {
        m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
        m_bAutostartRequested = commandLine.find("/a") != std::string::npos;
    }
    // Seconds of the steady clock; PollScreensaverPause only compares differences of its values,
    // so the epoch does not matter.
    m_PauseClock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Wallpaper mode caps rendering at 25 frames per second; InitDeviceObjects replaces the limit
    // only outside wallpaper mode.
    if (m_bWallpaperMode)
        m_fFPSLimit = 25.0f;
    m_strScreenSaverLock = shellnames::kScreensaverMutex;
    // The FPS counter is allowed only outside wallpaper mode, and only when the machine-wide
    // "EnableShowFPS" value reads exactly "1". A missing value or any other text keeps it
    // disabled.
    if (m_bWallpaperMode) {
        m_bDisableShowFPS = true;
    } else {
        std::string value;
        m_bDisableShowFPS = !(ReadRegistryString(RegistryRoot::LocalMachine, shellnames::kMakerKey, "EnableShowFPS", value) == 0 &&
                              value == "1");
    }
    // VSync changes only when the value exists; then any text other than "1" turns it off.
    std::string vsync;
    if (ReadRegistryString(RegistryRoot::LocalMachine, shellnames::kMakerKey, "EnableVSync", vsync) == 0)
        m_bVSync = vsync == "1";
    m_strVersion = VELLMOOR_VERSION_TEXT;
}

CScreensaverApp::~CScreensaverApp()
{
    // The qualified call runs this class's DeleteSounds; a derived override is already destroyed
    // by the time this destructor runs.
    CScreensaverApp::DeleteSounds();
    // Only a registration that still points at this object is cleared, so a later instance's
    // registration stays in place.
    if (GetTextureLoadSettings().sizeModifier == this)
        GetTextureLoadSettings().sizeModifier = nullptr;
    if (m_pLogoTexture)
        m_pLogoTexture->Release();
}

std::string CScreensaverApp::GetBuildHash()
{
    // Read once from the "BUILDHASH" resource and cached. strnlen stops at the first NUL or at the
    // block's size, so an unterminated block is not read past its end. Without the resource the
    // hash stays empty and the lookup is repeated on each call.
    if (m_strBuildHash.empty()) {
        if (const auto* block = platform::system::FindResource("RCDATA", "BUILDHASH"))
            m_strBuildHash.assign(reinterpret_cast<const char*>(block->data),
                                  strnlen(reinterpret_cast<const char*>(block->data), block->size));
    }
    return m_strBuildHash;
}

int CScreensaverApp::SettingInt(const std::string& name)
{
    return m_Settings.GetValue(name).GetInt();
}

// Three stages. First a direct try. Then the running instance of the same mode is asked to close,
// with 20 tries 50 ms apart (about one second). Last, the lock's recorded owner is ended when it
// runs our renderer, followed by 10 tries 500 ms apart (about five seconds). Screen saver and
// wallpaper use separate locks, so neither mode blocks the other.
bool CScreensaverApp::AcquireSingleInstance()
{
    const std::string mutex = m_bWallpaperMode ? shellnames::kWallpaperMutex : shellnames::kScreensaverMutex;
    const std::string event = m_bWallpaperMode ? shellnames::kWallpaperEvent : shellnames::kScreensaverEvent;
    if (m_InstanceLock.TryAcquire(mutex))
        return true;
    // Another instance of this mode runs: ask it to close and give it a second.
    platform::system::PostUserMessage(event);
    for (int i = 0; i < 20 && !m_InstanceLock.TryAcquire(mutex); ++i)
        SleepMs(50);
    // The loop may end on a successful last try, so the held state is checked rather than the loop
    // count.
    if (m_InstanceLock.IsHeld())
        return true;
    // It does not answer: end it by the id in its lock file, when that is our renderer of this user.
    if (const auto owner = platform::system::ReadInstanceLockOwner(mutex)) {
        if (platform::system::EndOwnProgram(*owner, kRendererFileName))
            LogPrintf(g_Log, "Ended the instance %d that did not answer\n", *owner);
        else
            LogPrintf(g_Log, "The lock's owner %d is not our renderer; it is left alone\n", *owner);
    }
    // Without a readable owner id this stage still runs its ten tries.
    for (int i = 0; i < 10; ++i) {
        if (m_InstanceLock.TryAcquire(mutex))
            return true;
        SleepMs(500);
    }
    return false;
}

std::string CScreensaverApp::LogFilePath()
{
    std::string disable;
    // Only the exact text "1" disables logging; the empty path tells OpenLogFile to open no file.
    if (ReadRegistryString(RegistryRoot::LocalMachine, shellnames::kMakerKey, "DisableLogging", disable) == 0 && disable == "1")
        return {};
    std::string dir;
    ReadRegistryString(RegistryRoot::LocalMachine, shellnames::kMakerKey, "LogsRootDir", dir);
    if (dir.empty())
        dir = platform::system::StateDir() + "/Mosswick";
    // Trailing slashes and backslashes are stripped but one character is always kept, so a root
    // "/" survives. For example, "C:\logs\" with the default name gives "C:\logs/Simple.log".
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    return dir + "/" + m_strAppName + ".log";
}

void CScreensaverApp::OpenLogFile()
{
    const std::string path = LogFilePath();
    if (path.empty())
        return;
    // The parent folder is created first because it may not exist yet. If Open fails, the log
    // stays in memory and the notice goes to stderr.
    platform::system::CreateDirectories(std::filesystem::path(path).parent_path().string());
    if (!g_Log.Open(path, "w+"))
        std::fprintf(stderr, "The log file %s cannot be written; the log stays in memory\n", path.c_str());
}

// Order matters here. The error hook is set before anything can fail. The "/SHOWNORES" and
// "/SHOWEXCEPTION" starts are handled before the instance lock, so they never wait on a running
// renderer. The lock comes before the channel and the wallpaper host. Because "w+" truncates,
// opening the log only after the lock keeps a waiting instance from clearing the running one's
// log.
HRESULT CScreensaverApp::Create(HMODULE instance)
{
    SetErrorReportHook([this](const char* file, unsigned line) { OnCrash(file, line); });
    // Reports the missing resource file to the log, stderr and a message box, then ends the
    // process with code 0.
    if (m_strCommandLine.find("/SHOWNORES") != std::string::npos) {
        const std::string text = Translate("Can't find the resource file! Please reinstall screensaver.");
        LogPrintf(g_Log, "%s %s\n", Translate("Error!").c_str(), text.c_str());
        std::fprintf(stderr, "%s\n", text.c_str());
        platform::desktop::ShowMessageBox(Translate("Error!"), text);
        EndProcess(0);
    }
    // Per its declaration, RunCrashReport ends the process, so the rest of Create does not run for
    // this start.
    if (m_strCommandLine.find("/SHOWEXCEPTION") != std::string::npos)
        RunCrashReport();
    // Failing here returns before the channel, the log file and the storage are touched.
    if (!AcquireSingleInstance()) {
        LogPrintf(g_Log, "Another instance does not give way\n");
        return E_FAIL;
    }
    OpenInstanceChannel();
    // Made once this instance is the only one, so that it never sees a wallpaper of ours as the user's.
    if (m_bWallpaperMode) {
        m_pWallpaperHost = CreateWallpaperHost();
        // Without a host there is nothing to draw on, so the process ends with code 1 instead of
        // returning a failure code.
        if (!m_pWallpaperHost) {
            std::fprintf(stderr, "FAILED to start the wallpaper: no desktop to draw it on\n");
            LogPrintf(g_Log, "FAILED to start the wallpaper: no desktop to draw it on\n");
            EndProcess(1);
        }
        // WriteAutostart writes only while m_bWriteAutostart is set, so both flags are raised for
        // this one call and lowered after. ReadAutostartState later sets the true state.
        if (m_bAutostartRequested) {
            // Written at the start (the entry's name is the scene's by now); the true state is
            // read back once the wallpaper is set up.
            m_bAutostart = m_bWriteAutostart = true;
            WriteAutostart();
            m_bAutostart = m_bWriteAutostart = false;
        }
    }
    // Testing runs leave the CRT generator unseeded here; other runs seed it with the current time
    // in seconds.
    if (!m_Testing.Enabled)
        platform::system::CrtSrand(static_cast<std::uint32_t>(std::time(nullptr)));
    {
        // The notice carries the current UTC year. snprintf truncates rather than overflows the
        // 64-byte buffer.
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char notice[64];
        std::snprintf(notice, sizeof notice, " (c) %d Mosswick", utc.tm_year + 1900);
        m_strWindowTitle = (m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName) + notice;
    }
    OpenLogFile();
    LogPrintf(g_Log, "%s %s (%s %s)\n", (m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName).c_str(),
              m_strVersion.c_str(), __DATE__, __TIME__);
    LogPrintf(g_Log, "Architecture: x64\n");
    LogPrintf(g_Log, "Build Hash: %s\n", GetBuildHash().c_str());
    // Installed only when the program entry enabled crash handling, and only after the log opened,
    // so the handler gets the log's file name.
    if (s_bCrashHandling) {
        platform::system::CrashHandlerSettings crash;
        crash.logPath = g_Log.GetFileName();
        if (!platform::system::InstallCrashHandler(crash))
            LogPrintf(g_Log, "The crash handler could not be installed\n");
    }
    m_TuningControl.LoadFromResource();
    std::string appPath;
    ReadRegistryString(RegistryRoot::LocalMachine, std::string(shellnames::kMakerKey) + "\\" + m_strScreensaverName,
                       "AppPath", appPath);
    LogPrintf(g_Log, "Installation directory: %s\n", appPath.c_str());
    m_TuningControl.SetChangeHandler(nullptr);

    const std::string storagePath = GetDiskStoragePath();
    // The disk storage is made and registered once per process. A later Create in the same process
    // only moves its root, so the main storage never gets a second disk entry.
    static Storage::CDiskStorage* diskStorage = nullptr;
    if (!diskStorage) {
        diskStorage = new Storage::CDiskStorage(storagePath);  // kept for the life of the process
        Storage::CMainStorage::Get()->AddStorage(diskStorage, true);
    } else {
        diskStorage->SetRoot(storagePath);
    }
    LogPrintf(g_Log, "Adding disk storage: %s\n", storagePath.c_str());

    // Settings are read before any of the values below are taken from them.
    ReadSettings();
    // A negative stored monitor is clamped to 0, the first monitor.
    m_nCurrentMonitor = static_cast<UINT>(std::max(0, SettingInt("CurMonitor")));
    m_bMultiMonitorMode = SettingInt("EnableMultiMonitorMode");
    m_bShowBlackScreens = SettingInt("ShowBlackScreens");
    // An integer "AntialisingLevel" selects kind 2 with that level. Otherwise the kind becomes 1
    // only when "EnableAntialiasing" is nonzero, and the level comes from
    // "AntialiasingQualityLevel" either way.
    if (m_Settings.GetValue("AntialisingLevel").GetType() == Node::kTypeInt) {
        m_nAntialiasingKind = 2;
        m_nAntialiasingLevel = SettingInt("AntialisingLevel");
    } else {
        if (SettingInt("EnableAntialiasing"))
            m_nAntialiasingKind = 1;
        m_nAntialiasingLevel = SettingInt("AntialiasingQualityLevel");
    }
    m_nDisableMonitorSleep = SettingInt("DisableMonitorSleep");
    if (m_bWallpaperMode && platform::desktop::IsSessionStart(m_strCommandLine)) {
        // Started with the session: the desktop is given time to be ready for a wallpaper.
        LogPrintf(g_Log, "Autorun\n");
        // Five seconds, and only for a wallpaper started with the session.
        PreciseSleep(5000);
    }
    const HRESULT hr = CD3DApplication::Create(instance);
    // Any success code from the framework is folded into S_OK; failures pass through unchanged.
    return FAILED(hr) ? hr : S_OK;
}

void CScreensaverApp::RegisterHotKeys()
{
    // Each entry carries its own key code in the data pointer and shares one action that hands it
    // to HandleHotKey.
    auto action = [this](void* data) { return HandleHotKey(data); };
    auto add = [&](int key, const char* text, const char* help) {
        AddHotKey(key, WM_KEYDOWN, text, Translate(help), action, reinterpret_cast<void*>(static_cast<intptr_t>(key)));
    };
    add(VK_F1, "F1", "- Help");
    // "F" is offered only when FPS display is allowed, and "S" only outside wallpaper mode. F9
    // needs "EnableVideoRecording" set to exactly "1".
    if (!m_bDisableShowFPS)
        add('F', "F", "- Show FPS");
    add('M', "M", "- Mute");
    add('P', "P", "- Take a screenshot to My Pictures");
    if (!m_bWallpaperMode)
        add('S', "S", "- Open settings");
    std::string recording;
    if (ReadRegistryString(RegistryRoot::LocalMachine, shellnames::kMakerKey, "EnableVideoRecording", recording) == 0 &&
        recording == "1")
        add(VK_F9, "F9", "- Start/stop video recording");
}

HRESULT CScreensaverApp::InitDeviceObjects()
{
    CDebugInfo::Instance();
    LinkShellTuning();
    // Screens up to twice as wide as 16:9 keep the cameras' vertical field of view.
    g_CameraAspectLimit = 32.0f / 9.0f;
    m_fMonitorAspectRatio = GetMonitorAspectRatio();
    InitFont();
    m_pGraphicsDevice = CGraphicsDevice::Instance();
    // The setting maps linearly to gamma: 50 gives 1.0 and no ramp is applied, 0 gives 0.5, and
    // 100 gives 1.5. Values at or below 1.0 use the scale ramp; values above it use the power
    // ramp.
    const int gammaControl = SettingInt("GammaControl");
    m_fGamma = gammaControl * 0.01f + 0.5f;
    if (gammaControl != 50)
        DXUtil::ApplyGammaRamp(m_pd3dDevice, m_fGamma, m_fGamma <= 1.0f ? DXUtil::GammaScale : DXUtil::GammaPower);
    // An integer "GraphicsQuality" decides when present, with 2 or more meaning high-quality
    // textures; otherwise the "HighQualityTextures" switch decides.
    if (m_Settings.GetValue("GraphicsQuality").GetType() == Node::kTypeInt)
        m_bHighQualityTextures = SettingInt("GraphicsQuality") >= 2;
    else
        m_bHighQualityTextures = SettingInt("HighQualityTextures");
    if (!KeepsCursor())
        platform::desktop::Input().SetCursor(nullptr);
    ApplyTextureSettings();
    RegisterHotKeys();
    // Outside wallpaper mode "CustomFPSLimit" overrides the limit. A positive number is the limit,
    // and zero or a negative number means the refresh rate. strtol reads a leading number, so
    // "60fps" gives 60, while "abc" leaves the limit unchanged.
    if (!m_bWallpaperMode) {
        std::string limit;
        if (ReadRegistryString(RegistryRoot::LocalMachine, shellnames::kMakerKey, "CustomFPSLimit", limit) == 0) {
            char* end = nullptr;
            const long n = std::strtol(limit.c_str(), &end, 10);
            if (end != limit.c_str())  // text that is no number counts as missing
                m_fFPSLimit = n > 0 ? static_cast<float>(n) : m_fRefreshRate;
        }
    }
    // Set up here only when the host already reports itself ready.
    if (m_bWallpaperMode && m_pWallpaperHost && m_pWallpaperHost->IsReady())
        SetUpWallpaper();
    // A splash target the size of the back buffer; if it cannot be created, loading goes on with a
    // null pointer.
    if (m_bUseSplashTarget) {
        m_pSplashTarget = new CRenderToTexture();
        if (FAILED(m_pSplashTarget->Create(m_pd3dDevice, false, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height))) {
            delete m_pSplashTarget;
            m_pSplashTarget = nullptr;
        }
    }
    // m_bLoading brackets the scene and sound loading. The size modifier is registered first, so
    // every texture the scene loads passes through ModifyTextureSize.
    m_bLoading = true;
    GetTextureLoadSettings().sizeModifier = this;
    InitScene();
    if (m_bSoundInitPending || m_bMusicInitPending) {
        LogPrintf(g_Log, "Sound initialization...\n");
        InitSound();
        LogPrintf(g_Log, "Sound initialization completed\n");
    }
    if (m_bWallpaperMode) {
        // The wallpaper starts silent unless the user enabled its sounds or music. The music's
        // tracks are muted, not paused: "Enable music" unmutes them.
        if (m_bUpdateSounds && !IsSoundsInWallpaperEnabled())
            SoundObject::ToggleMuteAll();
        if (m_bMusicReady && m_pMusicPlayer && !IsMusicInWallpaperEnabled())
            for (size_t i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
                m_pMusicPlayer->GetTrack(i)->ToggleMute();
    }
    m_bLoading = false;
    m_bShowFPS = !m_bDisableShowFPS && SettingInt("ShowFPS") != 0;
    // A mismatch is only logged. For example, 98 of 100 units logs a difference of -2, since the
    // unsigned difference is cast back to int.
    if (m_nLoadingDone != m_nLoadingTotal)
        LogPrintf(g_Log, "Loading index: %u of %u (diff. %i)\n", m_nLoadingDone, m_nLoadingTotal,
                  static_cast<int>(m_nLoadingDone - m_nLoadingTotal));
    DrawLoadingScreen(100000);
    return S_OK;
}

HRESULT CScreensaverApp::RestoreDevice()
{
    // The global timer resumes only when the reset succeeded; texture settings are applied again
    // either way.
    if (CGraphicsDevice::Instance()->ResetDevice(&m_d3dpp))
        m_pGlobalTimer->Resume();
    ApplyTextureSettings();
    return S_OK;
}

int CScreensaverApp::OnLoadingProgress()
{
    DrawLoadingScreen(1);
    PollInstanceEvents();
    platform::desktop::WindowMessage msg;
    while (platform::desktop::PeekWindowMessage(&msg)) {
        // Close and quit are not dispatched during loading but remembered, and Run closes the
        // window once loading is over. Every other message reaches MsgProc, so input keeps being
        // handled while the scene loads.
        if (msg.message == WM_CLOSE || msg.message == WM_QUIT) {
            // Remembered: the close runs normally once loading is over.
            if (!m_bCloseWhileLoading)
                LogPrintf(g_Log, "Close requested while loading\n");
            m_bCloseWhileLoading = true;
            continue;
        }
        MsgProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
    return 0;
}

void CScreensaverApp::OpenInstanceChannel()
{
    m_Channel.Open();
    // A running wallpaper pauses while the screen saver runs (it resumes once our lock is gone).
    if (!m_bWallpaperMode)
        platform::system::PostUserMessage(shellnames::kWallpaperPauseEvent);
}

void CScreensaverApp::PollInstanceEvents()
{
    // Every queued message is drained before the wallpaper checks. The close request is matched
    // against this mode's own event name, so the other mode's close name falls through to
    // m_Manager like any unknown name.
    while (m_Channel.IsOpen()) {
        const auto name = m_Channel.Poll();
        if (!name)
            break;
        const char* closeEvent = m_bWallpaperMode ? shellnames::kWallpaperEvent : shellnames::kScreensaverEvent;
        if (*name == closeEvent) {
            LogPrintf(g_Log, "Another instance asks this one to close\n");
            CloseWindow();
        } else if (*name == shellnames::kReloadMessage) {
            // A reload rereads the settings; wallpaper mode also rereads its autostart state.
            ReadSettings();
            if (m_bWallpaperMode)
                ReadAutostartState();
        } else if (*name == shellnames::kWallpaperPauseEvent) {
            // Kept until the next check, as a set event is until it is waited on.
            m_bPauseRequested = m_bWallpaperMode;
        } else {
            m_Manager.OnChannelMessage(*name);
        }
    }
    if (m_bWallpaperMode) {
        PollScreensaverPause();
        PollWallpaperDesktop();
    }
}

void CScreensaverApp::PollScreensaverPause()
{
    const double now = m_PauseClock();
    // The first call only starts the interval; a check runs when more than one second has passed
    // since the last one.
    if (m_LastPauseCheck < 0.0)
        m_LastPauseCheck = now;
    if (now - m_LastPauseCheck <= 1.0)
        return;
    // Resume is checked before pause, so a pause request that arrives together with the screen
    // saver's end pauses again in the same check.
    if (m_bPausedByScreensaver && !m_bActive &&
        !platform::system::IsInstanceLockHeld(shellnames::kScreensaverMutex)) {
        m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
        m_bActive = TRUE;
        // Each toggle here undoes exactly one toggle made by the pause, tracked by its flag, so
        // mute and pause flip only in pairs.
        if (m_bUpdateSounds && IsSoundsInWallpaperEnabled() && m_bSoundsMutedByWallpaper) {
            SoundObject::ToggleMuteAll();
            m_bSoundsMutedByWallpaper = false;
        }
        if (m_pMusicPlayer && IsMusicInWallpaperEnabled() && m_bMusicPausedByWallpaper) {
            m_pMusicPlayer->TogglePause();
            m_bMusicPausedByWallpaper = false;
        }
        m_bPausedByScreensaver = false;
        LogPrintf(g_Log, "The screen saver has ended: the wallpaper goes on\n");
    }
    if (m_bPauseRequested && m_bActive) {
        m_bActive = FALSE;
        if (m_bUpdateSounds && IsSoundsInWallpaperEnabled()) {
            SoundObject::ToggleMuteAll();
            m_bSoundsMutedByWallpaper = true;
        }
        if (m_pMusicPlayer && IsMusicInWallpaperEnabled()) {
            m_pMusicPlayer->TogglePause();
            m_bMusicPausedByWallpaper = true;
        }
        m_bPausedByScreensaver = true;
        LogPrintf(g_Log, "A screen saver starts: the wallpaper pauses\n");
    }
    // Cleared after every check that ran, so a request is acted on at most once; requests between
    // checks wait for the next one.
    m_bPauseRequested = false;
    m_LastPauseCheck = now;
}

int CScreensaverApp::Run()
{
    // A close remembered during loading is carried out just before the framework's loop starts.
    if (m_bCloseWhileLoading)
        CloseWindow();
    const int code = CD3DApplication::Run();
    // The wallpaper is torn down before any settings module starts; the loop's exit code is
    // returned unchanged.
    TearDownWallpaper();
    if (m_bOpenSettingsOnExit)
        OpenSettingsAfterRun();
    return code;
}

std::string CScreensaverApp::SettingsModulePath()
{
    return platform::system::ExecutableDir() + "/" + kModuleFileName;
}

std::string CScreensaverApp::HelpPagePath()
{
    return platform::system::ExecutableDir() + "/" + m_strScreensaverName + ".html";
}

void CScreensaverApp::OpenHelpPage(const std::string& path)
{
    // The page opener is detached and not waited for; a failed start is silent.
    if (auto opener = platform::system::SpawnProcess({"xdg-open", {path}, {}}))
        platform::system::DetachProcess(*opener);
}

void CScreensaverApp::OpenSettingsAfterRun()
{
    const std::string module = SettingsModulePath();
    LogPrintf(g_Log, "Opening settings window: %s ... ", module.c_str());
    // No arguments: the module opens its settings dialog.
    std::optional<platform::system::ProcessId> child;
    // ENOENT stands for a module that is not an executable file. errno is read straight after the
    // spawn so that it reflects that call.
    int error = ENOENT;
    if (platform::system::IsExecutableFile(module)) {
        child = platform::system::SpawnProcess({module, {}, {}});
        error = errno;
    }
    if (!child) {
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(error));
        OpenHelpPage(HelpPagePath());
        return;
    }
    LogPrintf(g_Log, "succeeded\n");
    // A dialog left open longer no longer holds the renderer; the module lives on by itself.
    if (platform::system::WaitProcess(*child, m_nSettingsWaitMs).status == platform::system::WaitStatus::TimedOut)
        platform::system::DetachProcess(*child);
}

HRESULT CScreensaverApp::DeleteResources()
{
    // Music is shut down before the frame statistics and all deletions.
    if (m_pMusicPlayer)
        m_pMusicPlayer->Shutdown();
    // The average runs over frames since the first frame. For example, 3000 frames in 100 s logs
    // 30.0; nothing is logged with zero frames or zero elapsed time.
    const double elapsed = m_AppTimer.GetTime() - m_fFirstFrameTime;
    if (m_dwFrameCount > 0 && elapsed > 0) {
        LogPrintf(g_Log, "\n");
        LogPrintf(g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", m_dwFrameCount / elapsed, m_fLowestFPS,
                  m_fHighestFPS);
        LogPrintf(g_Log, "\n");
    }
    // Only a toggle of this run is stored, so a value the settings dialog changed meanwhile stays.
    if (m_bShowFPSChanged)
        StoreSwitchSetting("ShowFPS", m_bShowFPS ? 1 : 0);
    LogPrintf(g_Log, "Deleting resources...\n");
    // The scene goes first, then the sounds and DirectSound, then the shared pools, and the
    // channel closes last.
    DeleteScene();
    LogPrintf(g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    LogPrintf(g_Log, "Delete sounds\n");
    DeleteSounds();
    LogPrintf(g_Log, "Releasing DirectSound\n");
    ShutdownDirectSound();
    if (m_pLogoTexture) {
        m_pLogoTexture->Release();
        m_pLogoTexture = nullptr;
    }
    // Cached text is cleared before the font's shared buffers are released.
    m_Text.ClearBatch();
    // The pools and the effects live for the whole process but hold this device's objects: they
    // go with it, so that a later device (tools, tests) starts from empty pools.
    LogPrintf(g_Log, "Releasing managers\n");
    DXUtil::ReleaseDrawRectBuffers();
    Font::ReleaseSharedBuffers();
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    EffectManager::DestroyInstance();
    CGraphicsDevice::Instance()->LoseDeviceObjects();
    LogPrintf(g_Log, "Deleting resources completed\n");
    m_Channel.Close();
    return S_OK;
}

void CScreensaverApp::AddHotKey(int key, int message, const std::string& keyText, const std::string& helpText,
                                std::function<bool(void*)> action, void* data)
{
    // No duplicate check: OnKeyDown tries entries in order, and the first whose callback returns
    // true consumes the key.
    m_HotKeys.push_back(HotKey{key, message, std::move(action), keyText, helpText, data});
}

// The return value says whether the key was consumed. True stops OnKeyDown; false lets it go on
// and close the window. "S" returns false so that one key both schedules the settings and closes
// the saver. F9 is consumed with no action here, and unknown keys return false.
bool CScreensaverApp::HandleHotKey(void* data)
{
    const int key = static_cast<int>(reinterpret_cast<intptr_t>(data));
    switch (key) {
    case VK_F1:
        ShowHotKeyHelp();
        return true;
    case 'F':
        m_bShowFPS = !m_bShowFPS;
        m_bShowFPSChanged = true;
        return true;
    case 'M':
        SoundObject::ToggleMuteAll();
        if (m_pMusicPlayer)
            m_pMusicPlayer->TogglePause();
        return true;
    case 'P':
        // The shot waits for the next presented frame in OnFramePresented; outside debug mode the
        // global timer pauses until then, so the animation holds still for the capture.
        m_bScreenshotPending = true;
        if (!m_bDebugMode)
            m_pGlobalTimer->Pause();
        return true;
    case 'S':
        m_bOpenSettingsOnExit = true;
        m_bResetBeforeRelease = true;
        return false;
    case VK_F9:
        return true;
    default:
        return false;
    }
}

void CScreensaverApp::OnFramePresented()
{
    if (!m_bScreenshotPending)
        return;
    m_bScreenshotPending = false;
    // Any exception from TakeScreenshot is logged and swallowed; the timer resumes either way,
    // matching the pause in HandleHotKey.
    try {
        TakeScreenshot(m_nCurrentMonitor, m_bMultiMonitorMode != 0, m_pd3dDevice, m_strAppName, {});
    } catch (const std::exception& e) {
        LogPrintf(g_Log, "Screenshot failed: %s\n", e.what());
    }
    if (!m_bDebugMode)
        m_pGlobalTimer->Resume();
}

bool CScreensaverApp::OnKeyDown(HWND window, UINT message, WPARAM key, LPARAM)
{
    // The "S" flags are saved before the hot keys run, so they can be restored if the tuning
    // editor takes the key.
    const bool openSettings = m_bOpenSettingsOnExit, resetBeforeRelease = m_bResetBeforeRelease;
    // With Control held no hot key runs.
    if (!platform::desktop::IsControlKeyDown()) {
        for (HotKey& hotKey : m_HotKeys)
            if (hotKey.key == static_cast<int>(key) && hotKey.message == static_cast<int>(message) && hotKey.callback &&
                hotKey.callback(hotKey.data))
                return true;
    }
    // Before the first frame every key is consumed, so nothing closes the saver early.
    if (!m_bFirstFrameDrawn)
        return true;
    if (OnTuningEditorKey(window, message, key)) {
        // A key the editor took closes nothing, so the "S" hot key's settings after the run do not stand.
        m_bOpenSettingsOnExit = openSettings;
        m_bResetBeforeRelease = resetBeforeRelease;
        return true;
    }
    // Print Screen never closes the window; any other key does.
    if (key == static_cast<WPARAM>(VK_SNAPSHOT))
        return false;
    CloseWindow();
    return false;
}

// The first position reported after the first frame becomes the reference, and only a move away
// from it closes. For example, (100,200) is stored, a later (100,200) does nothing, and (101,200)
// closes. A nonzero "DisableOnMouseActivate" ignores movement entirely.
bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM lParam)
{
    if (!m_bFirstFrameDrawn)
        return true;
    if (SettingInt("DisableOnMouseActivate") != 0)
        return false;
    const int x = LParamX(lParam), y = LParamY(lParam);
    if (m_ptFirstMouseX == -1)
        m_ptFirstMouseX = x;
    if (m_ptFirstMouseY == -1)
        m_ptFirstMouseY = y;
    if (x == m_ptFirstMouseX && y == m_ptFirstMouseY)
        return false;
    CloseWindow();
    return false;
}

bool CScreensaverApp::OnMonitorPowerMessage(HWND, UINT, WPARAM wParam, LPARAM)
{
    // The monitor going off silences sounds and music; coming back restores the user's volumes.
    const bool monitorOn = wParam == 0;
    SetSoundsVolume(monitorOn ? 100 : 0, false);
    if (m_pMusicPlayer) {
        m_pMusicPlayer->m_nTargetVolume = monitorOn ? SettingInt("MusicVolumePercentage") : 0;
        if (CMusicTrack* track = m_pMusicPlayer->GetTrack(static_cast<size_t>(m_pMusicPlayer->GetCurrentIndex())))
            track->SetVolume(m_pMusicPlayer->m_nTargetVolume);
    }
    return false;
}

LRESULT CScreensaverApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // After wallpaper setup, a WM_COMMAND whose high word is 0 is a tray menu command; it is
    // handled here and does not reach the framework.
    if (m_bWallpaperSetUp && message == WM_COMMAND && (wParam >> 16 & 0xFFFF) == 0) {
        OnTrayCommand(static_cast<int>(wParam & 0xFFFF));
        return 0;
    }
    // The wallpaper takes no input: nothing but a destroyed window closes it.
    const bool input = !m_bWallpaperMode;
    switch (message) {
    case WM_DESTROY:
        CloseWindow();
        break;
    case WM_ACTIVATEAPP:
        // Losing activation (wParam 0) closes the window, except once a wallpaper is set up.
        if (wParam == 0 && !m_bWallpaperSetUp) {
            LogPrintf(g_Log, "WM_ACTIVATE received. New foreground window: %s\n", "(another program)");
            CloseWindow();
        }
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (input)
            OnKeyDown(window, message, wParam, lParam);
        break;
    case WM_SYSCOMMAND:
        // Returning 0 without the framework keeps the system from closing this window or starting
        // another screen saver over it.
        if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
            return 0;
        break;
    case WM_SETCURSOR:
        // When the pointer is hidden, TRUE stops the default handler from setting a cursor again.
        if (!KeepsCursor()) {
            platform::desktop::Input().SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE:
        if (input)
            OnMouseMove(window, message, wParam, lParam);
        break;
    // WM_USER carries the monitor power state in wParam.
    case WM_USER:
        OnMonitorPowerMessage(window, message, wParam, lParam);
        break;
    default:
        break;
    }
    return CD3DApplication::MsgProc(window, message, wParam, lParam);
}
