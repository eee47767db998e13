// Wallpaper mode's application side: the tray icon and its menu, starting, stopping and restarting
// the animation, the autostart entry and the settings launch from the tray.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/FrameworkWallpaperHost.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "Foundation/Log.h"
#include "Utils/Timer.h"
#include "platform/desktop/Autostart.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Resources.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

constexpr const char* kAutostartEntry = "MosswickAnimatedWallpaper";
constexpr const char* kWallpaperStopped = "Wallpaper has been stopped.";

// The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string CommandText(const std::vector<std::string>& command)
{
    std::string text;
    for (const std::string& argument : command) {
        if (!text.empty())
            text += ' ';
        // An argument containing a space is wrapped in double quotes; for example, {"my app",
        // "/w"} becomes "my app" in quotes followed by /w.
        text += argument.find(' ') == std::string::npos ? argument : '"' + argument + '"';
    }
    return text;
}

std::string Clip(const std::string& text, std::size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

}  // namespace

bool CScreensaverApp::LaunchDetached(const std::vector<std::string>& command, int* error)
{
    if (command.empty()) {
        *error = EINVAL;
        return false;
    }
    const auto child = platform::system::SpawnProcess({command[0], {command.begin() + 1, command.end()}, {}});
    if (!child) {
        *error = errno ? errno : ENOENT;
        return false;
    }
    // Detaching lets the child run on independently of this process.
    platform::system::DetachProcess(*child);
    return true;
}

std::unique_ptr<IWallpaperHost> CScreensaverApp::CreateWallpaperHost()
{
    return std::make_unique<CFrameworkWallpaperHost>(*this);
}

std::unique_ptr<platform::desktop::ITrayIcon> CScreensaverApp::CreateTrayIcon()
{
    return platform::desktop::CreateTrayIcon();
}

std::vector<std::string> CScreensaverApp::GetAutostartCommand()
{
    // The written autostart entry, the comparison in ReadAutostartState and Restart all use this
    // executable with /w.
    return {platform::system::ExecutablePath(), "/w"};
}

void CScreensaverApp::ReadAutostartState()
{
    // A missing entry leaves the flag as it is; one that names another program counts as off.
    const auto entry = platform::desktop::ReadAutostartEntry(kAutostartEntry);
    if (!entry)
        return;
    std::vector<std::string> stored = *entry, own = GetAutostartCommand();
    // Both sides are lowercased element by element, so letter case never matters. A different
    // argument count, or any other difference, turns the flag off.
    std::transform(stored.begin(), stored.end(), stored.begin(), Lower);
    std::transform(own.begin(), own.end(), own.begin(), Lower);
    m_bAutostart = !stored.empty() && stored == own;
}

void CScreensaverApp::WriteAutostart()
{
    // Nothing is written or removed until the tray toggle has set m_bWriteAutostart, so teardown
    // alone leaves the stored entry as it was.
    if (!m_bWriteAutostart)
        return;
    if (!m_bAutostart) {
        if (!platform::desktop::RemoveAutostartEntry(kAutostartEntry))
            LogPrintf(g_Log, "The autostart entry could not be removed\n");
        return;
    }
    std::string error;
    // The wallpaper name is used as the entry's display name, with the screensaver name as the
    // fallback when it is empty.
    const std::string name = m_strWallpaperName.empty() ? m_strScreensaverName : m_strWallpaperName;
    if (!platform::desktop::WriteAutostartEntry(kAutostartEntry, name, GetAutostartCommand(), &error))
        LogPrintf(g_Log, "The autostart entry could not be written: %s\n", error.c_str());
}

void CScreensaverApp::SetUpWallpaper()
{
    // The flag is set before the tray icon is made, so TearDownWallpaper and PollWallpaperDesktop
    // still run when no tray icon exists.
    m_bWallpaperSetUp = true;
    ReadAutostartState();
    m_pTrayIcon = CreateTrayIcon();
    if (!m_pTrayIcon) {
        LogPrintf(g_Log, "No notification area: the wallpaper runs without its tray icon\n");
        return;
    }
    m_pTrayIcon->SetMenuItems([this] { return TrayMenuItems(); });
    // Only the menu's own choices reach the command handling, as messages to the main loop.
    m_pTrayIcon->SetCommandHandler([this](int id) {
        // WM_COMMAND carries the command id in the low word of wParam, so the id is masked to 16
        // bits. Posting makes the main loop handle the command, not the tray's callback.
        platform::desktop::PostWindowMessage(m_hWnd, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), 0);
    });
    std::string image;
    if (const auto* icon = platform::system::FindResource("ICON", "#100"))
        image.assign(reinterpret_cast<const char*>(icon->data), icon->size);
    const std::string tip = m_strWallpaperName.empty() ? m_strScreensaverName : m_strWallpaperName;
    // The tip is cut to 127 characters, and the tray icon is kept even when Show fails.
    if (!m_pTrayIcon->Show(Clip(tip, 127), image))
        LogPrintf(g_Log, "The tray icon could not be shown\n");
}

void CScreensaverApp::TearDownWallpaper()
{
    if (!m_bWallpaperSetUp)
        return;
    WriteAutostart();
    if (m_pTrayIcon) {
        m_pTrayIcon->Remove();
        m_pTrayIcon.reset();
    }
    if (m_pWallpaperHost)
        m_pWallpaperHost->Shutdown();
    m_bWallpaperSetUp = false;
}

std::vector<platform::desktop::TrayMenuItem> CScreensaverApp::TrayMenuItems()
{
    using Item = platform::desktop::TrayMenuItem;
    const Item separator{};
    std::vector<Item> items;
    // Start is enabled only while stopped and Stop only while running. m_bActive is a BOOL, hence
    // the comparison with FALSE.
    items.push_back({kTrayStart, Translate("Start"), !m_bActive});
    items.push_back({kTrayStop, Translate("Stop"), m_bActive != FALSE});
    items.push_back(separator);
    items.push_back({kTrayRestart, Translate("Restart")});
    items.push_back(separator);
    // The sounds and music items appear only when their flags are set, and they read the current
    // wallpaper setting each time the menu is built.
    if (m_bTraySoundsItem)
        items.push_back({kTraySounds, Translate("Enable sounds"), true, true, IsSoundsInWallpaperEnabled()});
    if (m_bTrayMusicItem)
        items.push_back({kTrayMusic, Translate("Enable music"), true, true, IsMusicInWallpaperEnabled()});
    items.push_back(separator);
    items.push_back({kTraySettings, Translate("Settings...")});
    items.push_back(separator);
    items.push_back({kTrayAutostart, Translate("Run at Windows startup"), true, true, m_bAutostart});
    items.push_back(separator);
    items.push_back({kTrayExit, Translate("Exit")});
    return items;
}

void CScreensaverApp::OnTrayCommand(int id)
{
    switch (id) {
    case kTrayExit: CloseWindow(); break;
    case kTrayStart: StartWallpaper(); break;
    case kTrayStop: StopWallpaper(); break;
    case kTraySettings: OpenSettingsDialog(); break;
    case kTrayAutostart:
        // Setting m_bWriteAutostart lets WriteAutostart act now and again at TearDownWallpaper.
        // Without it, the toggle would change only the in-memory flag.
        m_bWriteAutostart = true;
        m_bAutostart = !m_bAutostart;
        WriteAutostart();
        break;
    case kTrayRestart: Restart(); break;
    case kTraySounds: ToggleSoundsInWallpaper(); break;
    case kTrayMusic: ToggleMusicInWallpaper(); break;
    default: break;  // 0: the menu closed without a choice
    }
}

void CScreensaverApp::ShowTrayBalloon(const std::string& text)
{
    LogPrintf(g_Log, "%s\n", text.c_str());
    if (m_pTrayIcon)
        m_pTrayIcon->ShowBalloon(Clip(m_strWallpaperName, 63), Clip(Translate(text), 255), 3000);
}

bool CScreensaverApp::WatchDesktopRegistry()
{
    return m_pWallpaperHost && m_pWallpaperHost->TakeWallpaperChange();
}

void CScreensaverApp::PollWallpaperDesktop()
{
    if (!m_bWallpaperSetUp)
        return;
    if (m_pTrayIcon)
        m_pTrayIcon->Pump();
    // The user chose another wallpaper, or the compositing manager came or went: the animation
    // stops (and falls silent) until "Start".
    const bool compositionChanged = m_pWallpaperHost->TakeCompositionChange();
    if (compositionChanged)
        LogPrintf(g_Log, "The desktop's composition changed\n");
    const bool wallpaperChanged = WatchDesktopRegistry();
    // Both queries are made on every poll, even while stopped. Only a change reported while
    // running stops the animation.
    if ((compositionChanged || wallpaperChanged) && m_bActive) {
        StopWallpaper();
        ShowTrayBalloon(kWallpaperStopped);
    }
}

void CScreensaverApp::RestoreWallpaperSound()
{
    // Each half undoes only a mute recorded in its flag, by StopWallpaper or by a toggle while
    // stopped. A Start with no preceding Stop therefore toggles nothing.
    if (m_bUpdateSounds && IsSoundsInWallpaperEnabled() && m_bSoundsMutedByWallpaper) {
        SoundObject::ToggleMuteAll();
        m_bSoundsMutedByWallpaper = false;
    }
    if (m_pMusicPlayer && IsMusicInWallpaperEnabled() && m_bMusicPausedByWallpaper) {
        for (size_t i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
            m_pMusicPlayer->GetTrack(i)->ToggleMute();
        m_bMusicPausedByWallpaper = false;
    }
}

void CScreensaverApp::StopWallpaper()
{
    m_bActive = FALSE;
    if (m_pWallpaperHost)
        m_pWallpaperHost->Stop();
    // The flags pair each mute here with one unmute in RestoreWallpaperSound. A second
    // StopWallpaper finds the flag set and does not toggle the sounds back on.
    if (m_bUpdateSounds && IsSoundsInWallpaperEnabled() && !m_bSoundsMutedByWallpaper) {
        SoundObject::ToggleMuteAll();
        m_bSoundsMutedByWallpaper = true;
    }
    if (m_pMusicPlayer && IsMusicInWallpaperEnabled() && !m_bMusicPausedByWallpaper) {
        for (size_t i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
            m_pMusicPlayer->GetTrack(i)->ToggleMute();
        m_bMusicPausedByWallpaper = true;
    }
}

void CScreensaverApp::StartWallpaper()
{
    if (!m_pWallpaperHost)
        return;
    const bool composition = m_pWallpaperHost->IsCompositionEnabled();
    LogPrintf(g_Log, "Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");
    // A changed display mode, or a host drawing into the desktop window while composition is off,
    // takes a new instance. Otherwise the animation resumes in place.
    if (m_pWallpaperHost->DisplayModeChanged() || (m_pWallpaperHost->UsesDesktopWindow() && !composition)) {
        Restart();
    } else {
        m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
        m_bActive = TRUE;
        m_pWallpaperHost->Start();
    }
    // This also runs after Restart: if the launch failed, this instance stays and its wallpaper
    // sound is brought back.
    RestoreWallpaperSound();
}

void CScreensaverApp::Restart()
{
    const std::vector<std::string> command = GetAutostartCommand();
    LogPrintf(g_Log, "Restarting %s ... ", CommandText(command).c_str());
    int error = 0;
    if (!m_Launcher(command, &error)) {
        // Without a new instance this one stays: closing would leave no wallpaper at all.
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(error));
        return;
    }
    LogPrintf(g_Log, "succeeded\n");
    // The new instance writes the log from now on.
    g_Log.Close();
    CloseWindow();
}

void CScreensaverApp::OpenSettingsDialog()
{
    // The launch result is only logged; nothing waits for the settings window.
    const std::vector<std::string> command = {SettingsModulePath(), "/c"};
    LogPrintf(g_Log, "Opening settings window: %s ... ", CommandText(command).c_str());
    int error = 0;
    if (m_Launcher(command, &error))
        LogPrintf(g_Log, "succeeded\n");
    else
        LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(error));
}
