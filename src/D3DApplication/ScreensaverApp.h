#pragma once
// The renderer's application class: names, command line, single instance, log, settings, language,
// font, hot keys, input rules, loading screen and overlay on top of the framework. The scene class
// derives from it and fills InitScene, UpdateFrame, RenderScene and DeleteScene.

#include "D3DApplication/D3DApp.h"
#include "D3DApplication/Sound/SoundObject.h"
#include "D3DApplication/WallpaperHost.h"
#include "Graphics/TextureMap.h"
#include "Scene/Scene.h"
#include "Foundation/Node.h"
#include "Utils/Font.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningShell.h"
#include "platform/desktop/dialogs/TrayIcon.h"
#include "platform/system/InstanceLock.h"
#include "platform/system/UserMessages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGraphicsDevice;
class CMusicPlayer;

// Names of the instance locks and the per-user channel's messages.
namespace shellnames {
inline constexpr const char* kScreensaverMutex = "Mosswick Screensaver mutex";
inline constexpr const char* kWallpaperMutex = "Mosswick Animated Wallpaper mutex";
inline constexpr const char* kScreensaverEvent = "Mosswick Screensaver event";
inline constexpr const char* kWallpaperEvent = "Mosswick Animated Wallpaper event";
inline constexpr const char* kWallpaperPauseEvent = "Mosswick Animated Wallpaper pause event";
inline constexpr const char* kReloadMessage = "MosswickReloadRegInfoMessage";
inline constexpr const char* kMakerKey = "Software\\Mosswick";
}  // namespace shellnames

// The loading percentage: done / total x 100 truncated; a total of 0 counts as complete.
unsigned LoadingPercent(unsigned done, unsigned total);
// Whether the loading screen is drawn again: always at 100 %, else only for a new percentage and
// no sooner than 50 ms after the last picture (loading must not wait on the screen).
bool IsLoadingScreenDue(unsigned pct, int lastPct, double secondsSinceLastDraw);

struct HotKey {
    int key = 0;
    int message = WM_KEYDOWN;
    std::function<bool(void*)> callback;
    std::string keyText;
    std::string helpText;
    void* data = nullptr;
};

// The settings key of a screen saver: the maker key followed by its name.
std::string SettingsKeyFor(const std::string& screensaverName);

// The scene class implements the scene's and the sounds' loading-progress handlers and the tuning
// change handler itself (each routed to OnLoadingProgress / its own reaction).
class CScreensaverApp : public CD3DApplication, public Map::CTextureSizeModifier {
public:
    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

    // ---- Framework slots ----
    HRESULT ApplyGraphicsQuality() override { return PrepareDisplaySettings(); }
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDevice() override;
    HRESULT UpdateFrame() override = 0;
    HRESULT RenderFrame() override;
    HRESULT DeleteResources() override;
    void PollInstanceEvents() override;
    void SetupVideoMode(int adapter) override;
    HRESULT Create(HMODULE instance) override;
    int Run() override;
    LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::string Translate(const std::string& text) override;
    std::string GetAppName() override { return m_strAppName; }
    virtual std::string GetProductKey() { return m_strProductKey; }
    std::string GetVersionString() override { return m_strVersion; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // ---- Added slots ----
    virtual void UpdateAmbientSounds() {}
    virtual void DrawLoadingScreen(unsigned units);
    virtual void DrawHotKeyList(D3DCOLOR color, unsigned x, unsigned y, unsigned step);
    virtual void OnDrawLoadingScreen() {}
    virtual int GetMessageAlpha();
    virtual void ShowHotKeyHelp();
    virtual std::string FindExternalScenePath(const std::string& fileName);
    virtual std::string GetDiskStoragePath();
    virtual bool OnKeyDown(HWND window, UINT message, WPARAM key, LPARAM lParam);
    // While "EnableControl" is above 0 the tuning editor takes every key and button (true); Esc
    // saves "values.txt" in the working directory when something changed and closes the window.
    bool OnTuningEditorKey(HWND window, UINT message, WPARAM key);
    virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMonitorPowerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual HRESULT InitScene() = 0;
    virtual void InitSound();
    virtual HRESULT ReadSettings();
    virtual void SetDefaultSettings();
    virtual void SetSoundsVolume(int percent, bool only3D);
    virtual void DeleteSounds();
    virtual HRESULT DeleteScene() = 0;
    virtual void UpdateSounds();
    virtual HRESULT RenderScene() = 0;
    virtual void ApplyTextureSettings();
    virtual bool HandleHotKey(void* data);
    virtual void AddHotKey(int key, int message, const std::string& keyText, const std::string& helpText,
                           std::function<bool(void*)> action, void* data);

    // The loaders' progress callback: one unit of progress, then the waiting messages.
    int OnLoadingProgress();
    // Without high-quality textures every texture is loaded at half its width and height.
    void ModifyTextureSize(const std::string& name, uint32_t& width, uint32_t& height) override;

    // ---- Sound (the scene class loads its sounds and music through these) ----
    // A sound object, never null, appended to m_Sounds; without sound it has no buffer.
    SoundObject* LoadSound(const char* name, bool frequencyControl);
    SoundObject* LoadSoundByName(const std::string& name) { return LoadSound(name.c_str(), false); }
    bool IsSoundsInWallpaperEnabled() { return SettingInt("SoundsInWallpaper") > 0; }
    bool IsMusicInWallpaperEnabled() { return SettingInt("MusicInWallpaper") > 0; }
    // The tray menu's "Enable sounds" and "Enable music": flip, apply, store at once.
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    HRESULT PrepareDisplaySettings();
    float GetMonitorAspectRatio();
    void InitFont();
    // Integer setting (0 when missing or not an integer).
    int SettingInt(const std::string& name);
    // The pointer stays visible in wallpaper mode, in a window, or when the framework keeps it
    // over the full screen; otherwise the full-screen saver hides it.
    bool KeepsCursor() const { return m_bWallpaperMode || m_bWindowed || m_bShowCursorWhenFullscreen; }

    // ---- The "S" hot key's settings after the run ----
    // Starts the module's settings dialog and waits for it up to m_nSettingsWaitMs; when the module
    // cannot be started the help page opens instead.
    void OpenSettingsAfterRun();
    virtual std::string SettingsModulePath();
    virtual std::string HelpPagePath();
    virtual void OpenHelpPage(const std::string& path);
    int m_nSettingsWaitMs = 60000;

    // ---- Wallpaper mode ----
    // The tray menu's command ids.
    static constexpr int kTrayExit = 1001, kTrayStart = 1002, kTrayStop = 1003, kTraySettings = 1004,
                         kTrayAutostart = 1006, kTrayRestart = 1007, kTraySounds = 1008, kTrayMusic = 1009;
    // The desktop the wallpaper draws on; null when this build has none (a wallpaper start then ends).
    virtual std::unique_ptr<IWallpaperHost> CreateWallpaperHost();
    virtual std::unique_ptr<platform::desktop::ITrayIcon> CreateTrayIcon();
    // The program and "/w": the autostart entry's command and what a restart runs.
    virtual std::vector<std::string> GetAutostartCommand();
    // m_bAutostart from the autostart entry: on when it runs our command (letter case aside), off
    // when it runs another; unchanged without an entry.
    void ReadAutostartState();
    // Only once the user changed it (m_bWriteAutostart): writes our entry, or removes it for off.
    void WriteAutostart();
    void StartWallpaper();
    void StopWallpaper();
    // Starts a new wallpaper instance and closes this one; when the start fails this one runs on.
    void Restart();
    // Whether another client set the desktop's wallpaper since the last call.
    bool WatchDesktopRegistry();
    void ShowTrayBalloon(const std::string& text);
    // The tray menu as it opens now: items, states and ids.
    std::vector<platform::desktop::TrayMenuItem> TrayMenuItems();
    void OnTrayCommand(int id);
    // Tray "Settings...": the module with "/c"; the renderer does not wait for it.
    void OpenSettingsDialog();
    // Starts a program and forgets it; false with the error code. Tests put a fake in m_Launcher.
    static bool LaunchDetached(const std::vector<std::string>& command, int* error);
    std::function<bool(const std::vector<std::string>&, int*)> m_Launcher = LaunchDetached;
    bool m_bAutostart = false;
    bool m_bWriteAutostart = false;
    bool m_bTraySoundsItem = true;
    bool m_bTrayMusicItem = true;
    bool m_bWallpaperSetUp = false;
    std::unique_ptr<IWallpaperHost> m_pWallpaperHost;
    std::unique_ptr<platform::desktop::ITrayIcon> m_pTrayIcon;

    // ---- Crash reports ----
    // The program entry of a real renderer turns crash handling on before Create; test programs
    // that host the application in-process leave it off.
    static void EnableCrashHandling() { s_bCrashHandling = true; }
    // The "/SHOWEXCEPTION <report>" start: offers the report once a day when a mail server is set
    // up, one dialog at a time, and ends the process with code 1.
    void RunCrashReport();
    // The dialog's answer (platform::desktop::kIdCrashSend or another); 0 without a desktop.
    virtual int AskToSendCrashReport();
    // Stamps today ("ddMMyy") as "LastErrorReportTime": a report was accepted by the mail server.
    void OnCrashReportSent();
    // Today's local date as "ddMMyy".
    static std::string CrashReportDate();
    // The hook of the framework's error report, installed by Create: the crash callback, which
    // writes the crash report and starts the program again with "/SHOWEXCEPTION" (so this process
    // ends there). Without crash handling (programs that host the application in-process) there is
    // no report to write and the caller goes on as its step says.
    void OnCrash(const char* file, unsigned line);
    // The crash callback; empty: the crash handler's (tests put an observer here).
    std::function<void(const char* file, unsigned line)> m_CrashCallback;
    // The log file's path by the rule OpenLogFile follows (empty with logging disabled).
    std::string LogFilePath();

    // ---- State ----
    std::string m_strAppName = "Simple";
    std::string m_strScreensaverName = "Simple 3D Screensaver";
    std::string m_strWallpaperName;
    std::string m_strProductKey = "simple";
    std::string m_strVersion = "0";
    std::string m_strBuildHash;
    std::string m_strCommandLine;
    bool m_bAutostartRequested = false;

    Font m_Font;
    bool m_bFontLoaded = false;
    CachedText m_Text;
    float m_fFontScale = 1.0f;
    bool m_bUseSplashTarget = true;
    bool m_bUpdateSounds = false;
    bool m_bSoundInitPending = true;
    bool m_bMusicInitPending = true;
    bool m_bMusicReady = false;
    bool m_bSoundsMutedByWallpaper = false;
    bool m_bMusicPausedByWallpaper = false;
    std::vector<SoundObject*> m_Sounds;      // owned; null after DeleteSounds
    CMusicPlayer* m_pMusicPlayer = nullptr;  // owned
    Scene* m_pMainScene = nullptr;           // the scene class's loaded scene
    Node m_Settings;
    float m_fGamma = 1.0f;
    int m_bShowFPS = 0;
    bool m_bShowFPSChanged = false;
    CGraphicsDevice* m_pGraphicsDevice = nullptr;
    CLocalTimer m_AppTimer;
    bool m_bDisableShowFPS = true;
    unsigned m_nLoadingDone = 0;
    unsigned m_nLoadingTotal = 0;
    int m_nLastLoadingPercent = 255;  // 255: nothing drawn yet
    float m_fMonitorAspectRatio = 4.0f / 3.0f;
    int m_nHelpOffsetY = 0;
    float m_TextScaleSteps[4] = {1.5f, 1.35f, 1.2f, 1.1f};
    D3DCOLOR m_dwClearColor = 0xff000000;
    int m_bDebugMode = 0;
    bool m_bFirstFrameDrawn = false;
    int m_bHighQualityTextures = 1;
    bool m_bOpenSettingsOnExit = false;
    bool m_bTuningEditorVisible = true;
    TuningControl m_TuningControl;
    int m_ptFirstMouseX = -1, m_ptFirstMouseY = -1;
    std::vector<HotKey> m_HotKeys;
    unsigned m_dwFrameCount = 0;
    float m_fLowestFPS = 0.0f, m_fHighestFPS = 0.0f, m_fFirstFrameTime = 0.0f;
    bool m_bLoading = false;
    bool m_bCloseWhileLoading = false;
    bool m_bScreenshotPending = false;
    // Wallpaper mode: paused while a screen saver of ours runs.
    bool m_bPausedByScreensaver = false;
    // Seconds of a steady clock for the once-a-second pause check (tests may set another).
    std::function<double()> m_PauseClock;

protected:
    // The screenshot hot key's shot is taken right after the next Present: the GL back end keeps the
    // presented picture only when asked straight after presenting.
    void OnFramePresented() override;
    // Opens this instance's end of the per-user channel (after the instance lock is taken); a
    // screen-saver start also asks a running wallpaper to pause.
    void OpenInstanceChannel();
    // The tuning parameters the shell itself follows: the debug console's layout, the debug vectors'
    // length, the debug timer speed and the multipass depth bias.
    void LinkShellTuning();

private:
    static inline bool s_bCrashHandling = false;
    bool AcquireSingleInstance();
    // The tray icon, autostart state and desktop watch once the host has a place for our frames.
    void SetUpWallpaper();
    // After the main loop: the autostart entry, the tray icon and the user's desktop back.
    void TearDownWallpaper();
    // Each idle pass: the tray's events; the animation stops when the desktop's wallpaper or
    // composition changed.
    void PollWallpaperDesktop();
    // Sounds and music back on when the wallpaper silenced them.
    void RestoreWallpaperSound();
    // Wallpaper mode, at most once a second: resume once the screen saver's lock is gone, pause
    // when a screen saver's start asked for it.
    void PollScreensaverPause();
    void OpenLogFile();
    void RegisterHotKeys();
    float TextScaleFactor() const;
    // Draws the tuning editor when m_bTuningEditorVisible and the tuning file's two switches are on.
    void DrawTuningEditor();
    // Stores an integer setting at once in the settings key, as the REG_SZ "2: %u".
    void StoreSwitchSetting(const char* name, unsigned value);
    // Flips an integer switch in m_Settings; the new value.
    unsigned FlipSwitchSetting(const char* name);

    platform::system::InstanceLock m_InstanceLock;
    platform::system::UserMessageListener m_Channel;
    bool m_bPauseRequested = false;
    double m_LastPauseCheck = -1.0;
    IDirect3DTexture9* m_pLogoTexture = nullptr;
    bool m_bLogoPrepared = false;
    RECT m_rcLogo{};
    float m_fLogoBottomLimit = 0.0f;
    double m_LastLoadingDraw = -1.0;
    bool m_bLanguageSelected = false;
    bool m_bFrameSwitchesRead = false;
    float m_ShadowX = 1.0f, m_ShadowY = 1.0f;
    FontColor m_HighlightColor{};
    bool m_bHighlightRead = false;
    CTuningOverlay m_TuningOverlay;
    bool m_bFirstRenderFrame = true;
    bool m_bFirstFpsSample = true;
    std::unique_ptr<CLocalTimer> m_pHelpTimer;
    bool m_bHelpNeverShown = true;
    float m_fHelpDelay = 0.0f, m_fHelpDuration = 7.0f;
};
