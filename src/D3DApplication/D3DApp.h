#pragma once
// The renderer's application framework: the Direct3D object and device, the window, the adapter,
// mode and monitor lists, the message loop with its frame limiter, the testing mode, the monitor
// power logic and the orderly teardown. Everything particular to the product is reached through
// the virtual operations below (kept in their slot order); CScreensaverApp fills them.

#include "D3DApplication/FrameLimiter.h"
#include "D3DApplication/HeapKeeper.h"
#include "D3DApplication/Power.h"
#include "D3DApplication/ScreensaverManager.h"
#include "platform/d3d9/D3D9.h"
#include "platform/desktop/WindowMessages.h"
#include "platform/system/MachineFacts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTimer;
class GoogleAnalytics4;
class CRenderToTexture;
class CManagedTexture;
class DesktopRenderer;
class RenderToDesktop;
namespace platform::desktop {
class CX11BackgroundWatch;
}

constexpr HRESULT APPERR_NO_DIRECT3D = static_cast<HRESULT>(0x82000001u);
constexpr HRESULT APPERR_NO_COMPATIBLE_DEVICES = static_cast<HRESULT>(0x82000003u);
constexpr HRESULT APPERR_NO_HARDWARE_DEVICE = static_cast<HRESULT>(0x82000005u);
constexpr HRESULT APPERR_NO_WALLPAPER_HOST = static_cast<HRESULT>(0x8200000Du);

struct D3DModeInfo {
    UINT Width = 0;
    UINT Height = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    DWORD VertexProcessing = 0;
    D3DFORMAT DepthStencilFormat = D3DFMT_UNKNOWN;
};

struct D3DDeviceInfo {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    D3DCAPS9 Caps{};
    std::string Description = "HAL";
    BOOL CanDoWindowed = FALSE;
    BOOL Windowed = FALSE;
    std::vector<D3DModeInfo> Modes;  // at most kMaxModesPerDevice
    UINT CurrentMode = 0;
};

struct D3DAdapterInfo {
    D3DADAPTER_IDENTIFIER9 Identifier{};
    D3DDISPLAYMODE DesktopMode{};
    std::vector<D3DDeviceInfo> Devices;
    UINT CurrentDevice = 0;
};

struct MonitorInfo {
    std::string AdapterDescription;
    std::string MonitorName;
    HMONITOR Monitor = nullptr;
    RECT Rect{};
    int AdapterIndex = -1;
    HWND Window = nullptr;
    UINT RefreshRate = 0;
};

// Parsed "/TESTINGMODE=n,a,b"; Enabled false when the switch is absent or a number does not fit.
struct TestingModeSwitch {
    bool Enabled = false;
    int Screenshots = 0;
    int FirstSeconds = 0;
    int StepSeconds = 0;
};
TestingModeSwitch ParseTestingMode(const std::string& commandLine);
// The program's arguments after its name joined by single spaces: the command line the framework reads.
std::string JoinCommandLine(int argc, char** argv);

// Where a main image of mainW x mainH lands on a head of w x h, centred with its aspect kept.
RECT LetterboxRect(UINT mainW, UINT mainH, UINT w, UINT h);
// Frame-rate limit that suits a refresh rate: 25 for multiples of 25 Hz, else 30.
float FrameLimitForRefresh(UINT hz);
// "D3DFMT_X8R8G8B8" and so on; "UNKNOWN FORMAT" for other values.
const char* D3DFormatName(D3DFORMAT format);
// Width ascending, height ascending, format descending.
int CompareModes(const D3DModeInfo& a, const D3DModeInfo& b);
// The system description after its date line: processor, features and clocks, distribution and
// kernel, memory, the user's rights, the display's screen saver (only what it answered), desktop
// and locale; a fact the machine did not give is said to be unknown. Each text ends with its line
// break.
std::vector<std::string> SystemInfoLines(const platform::system::MachineFacts& facts);

class CD3DApplication {
public:
    static constexpr size_t kMaxAdapters = 10;
    static constexpr size_t kMaxDevicesPerAdapter = 5;
    static constexpr size_t kMaxModesPerDevice = 150;
    static constexpr size_t kMaxModeList = 100;
    static constexpr size_t kMaxMonitors = 9;

    explicit CD3DApplication(const std::string& commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // ---- The virtual contract, in slot order ----
    virtual HRESULT OnBeforeCreateDevice() { return S_OK; }
    virtual HRESULT ConfirmDevice(const D3DCAPS9& caps, DWORD vertexProcessing, D3DFORMAT format) { return S_OK; }
    virtual HRESULT ApplyGraphicsQuality() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    virtual HRESULT RestoreDevice() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT RenderFrame() { return S_OK; }
    virtual HRESULT PreCleanup() { return S_OK; }
    virtual HRESULT DeleteResources() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    virtual bool IsFrameDue();
    virtual bool CanRender();
    virtual void CheckMonitorPower();
    virtual void ReservedSlot1() {}
    virtual void PollInstanceEvents() {}
    virtual void SetupVideoMode(int adapter) {}
    virtual HRESULT Create(HMODULE instance);
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void ReservedSlot2() {}
    virtual ~CD3DApplication();
    virtual std::string Translate(const std::string& text) { return text; }
    virtual void OnMonitorPowerChanged(bool monitorOn) {}
    virtual void OnPowerBroadcast(HWND window, UINT message, WPARAM wParam) {}
    virtual std::string GetAppName() { return "Undefined"; }
    virtual std::string GetAppTitle() { return "Undefined"; }
    virtual std::string GetVersionString() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return {}; }
    // Called right after every Present of PresentFrame (screenshots are read then).
    virtual void OnFramePresented() {}

    // ---- Usage statistics ----
    // The renderer program turns statistics on before Create; programs that host the framework in
    // tests leave them off, and a testing-mode run never sends any.
    static void EnableAnalytics() { s_bAnalytics = true; }
    // Starts the statistics client; Create calls it after the device exists unless "DisableAnalytics"
    // is set.
    void InitAnalytics();
    // The loop's keep-alive: after more than 300 s without a hit, the event "supportSession", or a
    // new screen view once more than 1800 s have passed; never in the testing mode.
    void AnalyticsKeepAlive();
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    std::string m_strAnalyticsScreen;
    float m_fLastAnalyticsTime = 0.0f;  // the statistics clock's seconds at the last hit
    // Seconds of the statistics clock (a steady clock from InitAnalytics on unless a test sets one).
    std::function<double()> m_StatisticsClock;

    // ---- Operations ----
    HRESULT BuildDeviceList();
    bool FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, D3DFORMAT* depthStencil);
    void EnumerateMonitors();
    UINT FindModeIndex(UINT adapter, const D3DDISPLAYMODE& wanted) const;
    // Bytes of video memory: the stored figure of the monitor's adapter, else the first adapter's
    // as the machine reports it; 0 when none is known. Not capped at 4 GiB.
    std::uint64_t GetVideoMemorySize();
    // The video memory of the adapter that drives the monitor: S_OK with the size, else E_FAIL and 0.
    HRESULT QueryVideoControllerInfo(HMONITOR monitor, std::uint64_t* size);
    void LogSystemInfo();
    void LogSystemInfo(const platform::system::MachineFacts& facts);
    void LogAdapterInfo(const D3DADAPTER_IDENTIFIER9& identifier);
    // The texture formats (usage 0 or D3DUSAGE_RENDERTARGET) and depth-stencil formats adapter 0
    // supports for the display format, one name a line; the number logged.
    UINT LogSupportedFormats(DWORD usage, D3DFORMAT adapterFormat);
    UINT LogDepthFormats(D3DFORMAT adapterFormat);
    // One line per member of the capability record.
    void LogCapabilities(const D3DCAPS9& caps);
    HRESULT Initialize3DEnvironment();
    HRESULT Render3DEnvironment();
    HRESULT PresentFrame();
    HRESULT CopyToSecondaryMonitors();
    // The other monitors after the device exists: in multi-monitor mode an additional swap chain per
    // head at that head's mode (the frame is copied into them), else, with black screens on, a
    // small chain per head that only ever shows black. The GL back end puts the n-th chain full
    // screen on the n-th other monitor.
    void CreateOtherHeads();
    void PresentBlackScreens();
    HRESULT Cleanup3DEnvironment();
    HRESULT DisplayErrorMsg(HRESULT code);
    // The error report of a failed step: "Error in <file>, line <line>" in the log, then the hook
    // the application installs (its crash report), when there is one. The caller goes on as the
    // step says once the hook returns.
    void ErrorReport(const char* file, unsigned line);
    using ErrorReportHook = std::function<void(const char* file, unsigned line)>;
    void SetErrorReportHook(ErrorReportHook hook) { m_ErrorReportHook = std::move(hook); }
    void DrawFadeQuad(UINT width, UINT height, const float color[4]);
    // Runs one idle pass of the loop (public for tests that drive the loop by hand).
    void IdlePass();
    // Takes and dispatches waiting messages; false once WM_QUIT was taken (its code in exitCode).
    bool PumpMessages(int* exitCode);
    // The screenshot writer of the testing mode and the hot key, called right after a Present.
    virtual bool SaveScreenshot(const std::string& fileName);

    // ---- Wallpaper ----
    // With a compositing manager the device's window is a desktop window below the desktop's own
    // and frames are presented into it. Without one the window stays unmapped and every frame goes
    // through the scene render target and a read-back into the root's background.
    // Finds the desktop window that the wallpaper lies below (none: the bottom of the stack); false
    // when there is no display to put a wallpaper on.
    bool FindWallpaperParent();
    HRESULT SetupWallpaperRenderTarget();
    HRESULT PresentWallpaperFrame();
    // The read-back path is on: wallpaper mode, the target ready and the desktop object there.
    bool IsWallpaperRenderPath() const;
    // Shows the frames on the desktop again: our desktop window mapped below the desktop's own, or
    // the frames as the root's background on the read-back path.
    HRESULT StartWallpaper();
    // Takes the frames off the desktop until StartWallpaper: our desktop window withdrawn, or the
    // user's background put back on the read-back path. Called by the teardown too; harmless twice.
    HRESULT StopWallpaper();
    // True once another client has put up a wallpaper of its own while ours shows.
    bool WallpaperChangedByOthers();
    // Tests: the desktop renderer the read-back path creates for a width and height (null: it failed).
    using DesktopRendererFactory = std::function<std::unique_ptr<DesktopRenderer>(UINT width, UINT height)>;
    void SetDesktopRendererFactory(DesktopRendererFactory factory) { m_DesktopRendererFactory = std::move(factory); }

    bool m_bDesktopChildWindow = false;  // a compositing manager shows our desktop window
    bool m_bWallpaperTargetReady = false;
    unsigned long m_hWallpaperParent = 0;  // the desktop's own window; 0 for the root
    CManagedTexture* m_pWallpaperSceneTarget = nullptr;
    IDirect3DTexture9* m_pWallpaperLockable = nullptr;
    std::unique_ptr<RenderToDesktop> m_pDesktop;

    // Injection for tests and for the platform: the power services and the limiter's clock.
    void SetPowerServices(std::unique_ptr<IPowerServices> power)
    {
        m_pPower = std::move(power);
        m_bPowerServicesGiven = true;
    }
    void SetLimiterClock(std::function<double()> clock) { m_LimiterClock = std::move(clock); }
    // The framework's waits (the loop's pauses, the wait at a start with the session): the steady
    // clock's sleep unless a test puts another wait in place.
    void PreciseSleep(unsigned milliseconds);
    void SetSleeper(std::function<void(unsigned milliseconds)> sleeper) { m_Sleeper = std::move(sleeper); }
    // Which back end Create asks for the Direct3D object (the recording one in engine tests).
    void SetUseRecordingDevice(bool recording) { m_bUseRecordingDevice = recording; }

    // ---- State (public for the scene class and tests, as the framework's fields are) ----
    bool m_bWallpaperMode = false;
    BOOL m_bWindowed = FALSE;
    BOOL m_bActive = FALSE;
    BOOL m_bReady = FALSE;
    BOOL m_bFrameMoving = TRUE;
    BOOL m_bSingleStep = FALSE;
    bool m_bVSync = true;
    float m_fFPSLimit = 100000.0f;
    UINT m_uMinTimerPeriod = 0;  // ms, the monotonic clock's resolution rounded up; 0 when unknown
    std::int64_t m_VideoMemorySize = -1;  // bytes; -1 not asked yet, 0 the machine gave no figure
    float m_fRefreshRate = 30.0f;
    int m_nMinPixelShaderVersion = 0;
    int m_nAntialiasingKind = 0;
    int m_nAntialiasingLevel = 0;
    UINT m_nCurrentMonitor = 0;
    BOOL m_bShowBlackScreens = TRUE;
    BOOL m_bMultiMonitorMode = FALSE;
    BOOL m_bUseDepthBuffer = TRUE;
    UINT m_dwMinDepthBits = 16;
    UINT m_dwMinStencilBits = 0;
    BOOL m_bShowCursorWhenFullscreen = FALSE;
    BOOL m_bHwVertexProcessingNeedsShaders = TRUE;
    UINT m_dwCreationWidth = 400;
    UINT m_dwCreationHeight = 300;
    std::string m_strWindowTitle = "D3D9 Application";
    TestingModeSwitch m_Testing;
    bool m_bResetBeforeRelease = false;
    int m_nDisableMonitorSleep = 0;

    float m_fFadeLevel = 1.0f;
    float m_FadeColor[4] = {0, 0, 0, 0};
    CRenderToTexture* m_pSplashTarget = nullptr;

    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DPRESENT_PARAMETERS m_d3dpp{};
    D3DCAPS9 m_d3dCaps{};
    D3DSURFACE_DESC m_d3dsdBackBuffer{};
    DWORD m_dwCreateFlags = 0;
    std::vector<IDirect3DSwapChain9*> m_AdditionalSwapChains;
    std::vector<IDirect3DSwapChain9*> m_BlackScreens;
    static constexpr size_t kMaxAdditionalSwapChains = 10;
    float m_fFPS = 0.0f;
    std::string m_strDeviceStats;
    float m_fBackBufferScaleX = 1.0f;
    float m_fBackBufferScaleY = 1.0f;
    unsigned m_nTotalFrames = 0;

    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    RECT m_rcWindowBounds{};
    RECT m_rcWindowClient{};

    std::vector<D3DAdapterInfo> m_Adapters;
    std::vector<MonitorInfo> m_Monitors;

    CTimer* m_pGlobalTimer = nullptr;
    PowerCountdowns m_Power;
    // Wallpaper mode follows the monitor's power as the system reports it: while it is off no
    // frames are made.
    bool m_bMonitorOn = true;
    // The lock our own screen saver holds while it runs (set by the application): a wallpaper
    // shows no frames meanwhile.
    std::string m_strScreenSaverLock;
    // The outside screen-saver manager (looked for by Create in screen-saver mode); the subclass
    // hands it the channel's messages.
    CScreensaverManagerLink m_Manager;
    // The scene notes its camera cuts here; the loop gives freed heap back at them.
    HeapKeeper m_HeapKeeper;

protected:
    // Ends the process after a fatal failure: the cause is logged, the log closed, the code is never 0.
    [[noreturn]] virtual void EndProcess(int exitCode);
    void CloseWindow();  // active off, WM_CLOSE posted to the main window
    // CreateDevice with m_d3dpp; on failure windowed, then 640x480x16; a lost device stops the chain.
    HRESULT CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE type, DWORD flags);

private:
    static inline bool s_bAnalytics = false;
    bool CreateMainWindow();
    void RenderFadeAndSplash();
    void CountFrame();
    void PowerOffStep();
    void SuspendStep();
    void UserActivity();

    std::unique_ptr<IPowerServices> m_pPower;
    std::function<double()> m_LimiterClock;
    std::function<void(unsigned)> m_Sleeper;
    ErrorReportHook m_ErrorReportHook;
    FrameLimiter m_Limiter;
    bool m_bLimiterStarted = false;
    bool m_bUseRecordingDevice = false;
    bool m_bPowerServicesGiven = false;
    bool m_bPresentedLastPass = true;
    bool m_bFirstFrame = true;
    double m_FrameClockStart = -1.0;
    double m_LastFpsUpdate = 0.0;
    unsigned m_FramesSinceUpdate = 0;
    bool m_bHaveMousePosition = false;
    int m_MouseX = 0, m_MouseY = 0;
    double m_IdleAtStart = 0.0;
    bool m_bCleanedUp = false;
    bool m_bActiveBeforeMonitorOff = false;
    DesktopRendererFactory m_DesktopRendererFactory;
    bool m_bWallpaperErrorLogged = false;
    bool m_bFirstWallpaperFrame = true;
    bool m_bWallpaperStopped = false;
    // Our desktop window's path: another client's wallpaper, noticed from the window's first showing.
    std::unique_ptr<platform::desktop::CX11BackgroundWatch> m_pBackgroundWatch;
    void WallpaperError(const char* message);
    // Gives the device's window its part on the desktop: shown below the desktop's own with a
    // compositing manager, kept unmapped (with the renderer's class) without one.
    void ShowWallpaperWindow();
    // The X window behind the device; 0 without a device or a window system.
    unsigned long WallpaperWindowId() const;
    // Makes the scene render target render target 0 for the frame (the read-back path).
    void BindWallpaperTarget();
    void ReleaseWallpaperObjects();
};

// The process-wide application, read by the window procedure.
CD3DApplication* GetD3DApplication();
