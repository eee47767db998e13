/*
 * Runs the application's Direct3D 9 lifecycle. The constructor reads a testing switch from the
 * command line. Create picks power services, lists adapters and monitors, sets up the main window
 * handle and calls Initialize3DEnvironment, which creates the device with fallbacks plus extra
 * swap chains. Run then alternates message dispatch with IdlePass, which polls timers and monitor
 * power, limits the frame rate, renders through Render3DEnvironment and presents to every head;
 * testing mode instead renders fixed frame counts and saves screenshots. Power steps switch the
 * monitor off or suspend the machine, user input in MsgProc wakes them, and Cleanup3DEnvironment
 * releases everything once.
 */
#include "D3DApplication/D3DApp.h"

#include "D3DApplication/DesktopRenderer.h"
#include "D3DApplication/DeviceCursor.h"
#include "D3DApplication/Screenshot.h"
#include "Foundation/AnalyticsIdentity.h"
#include "Foundation/DXUtilSystem.h"
#include "Foundation/Log.h"
#include "Graphics/RenderToTexture.h"
#include "Utils/DXUtil.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Noise.h"
#include "Utils/Timer.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3dx9/DXErr.h"
#include "platform/desktop/InputQueries.h"
#include "platform/desktop/X11Wallpaper.h"
#include "platform/desktop/dialogs/MessageBox.h"
#include "platform/system/ThreadTimers.h"
#include "platform/system/Regex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using platform::system::MakeRegex;
using platform::system::RegexSearch;

namespace {

// Set by the constructor. The destructor clears it only while it still points at that instance.
CD3DApplication* g_pD3DApp = nullptr;

// The main window's handle: the window itself is the device's (the GL back end owns it); the
// handle names it for messages.
char g_MainWindowToken;

// The steady clock ignores wall-clock changes. This is the frame limiter's default clock.
double MonotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Nulling the pointer makes a second call do nothing; the destructor and Cleanup3DEnvironment both
// rely on that.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

CD3DApplication* GetD3DApplication() { return g_pD3DApp; }

// Skips argv[0] and joins the rest with single spaces, so shell quoting is lost: {prog, "/a", "b
// c"} gives "/a b c".
std::string JoinCommandLine(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return commandLine;
}

// Finds "/TESTINGMODE=S,F,T" anywhere in the line. "/TESTINGMODE=3,10,5" means 3 screenshots, the
// first after 10 seconds and each next one 5 seconds later. If any number does not fit an int, the
// whole switch stays off rather than partly set.
TestingModeSwitch ParseTestingMode(const std::string& commandLine)
{
    TestingModeSwitch result;
    static const std::regex pattern = MakeRegex("/TESTINGMODE=(\\d+),(\\d+),(\\d+)");
    std::smatch match;
    if (!RegexSearch(commandLine, match, pattern))
        return result;
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string text = match[i + 1].str();
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // \d+ allows no sign, so v is never negative. errno catches values too large even for long
        // long, and the second test catches those above INT_MAX.
        if (errno != 0 || v > 0x7FFFFFFF) {
            LogPrintf(g_Log, "The testing switch's number %s does not fit; testing mode stays off\n", text.c_str());
            return result;
        }
        values[i] = static_cast<int>(v);
    }
    result.Enabled = true;
    result.Screenshots = values[0];
    result.FirstSeconds = values[1];
    result.StepSeconds = values[2];
    return result;
}

// Fits a mainW×mainH picture into w×h, keeping its aspect and centring it between bars. e is the
// width the picture would have at full height. Fitting 1920×1080 into 1280×1024 gives e ≈ 1820,
// which exceeds w, so d = 720, top = 152, bottom = 872. A zero main size returns the whole target.
RECT LetterboxRect(UINT mainW, UINT mainH, UINT w, UINT h)
{
    RECT r{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    if (mainW == 0 || mainH == 0)
        return r;
    const float e = static_cast<float>(h) / mainH * mainW;
    if (static_cast<float>(w) > e) {
        r.left = static_cast<LONG>((w - e) / 2);
        r.right = static_cast<LONG>(r.left + e);
    } else {
        const float d = static_cast<float>(w) / mainW * mainH;
        r.top = static_cast<LONG>((h - d) / 2);
        r.bottom = static_cast<LONG>(r.top + d);
    }
    return r;
}

// Rates divisible by 25 get a 25 fps limit: 50, 75 and 100 Hz give 25. Other rates, including 0
// for an unknown rate, give 30; 60 Hz gives 30.
float FrameLimitForRefresh(UINT hz) { return hz != 0 && hz % 25 == 0 ? 25.0f : 30.0f; }

CD3DApplication::CD3DApplication(const std::string& commandLine)
{
    g_pD3DApp = this;
    m_Testing = ParseTestingMode(commandLine);
    if (m_Testing.Enabled) {
        SetTimerMode(1);  // before anything reads the global timer
        UseFixedRandomSeeds();
    }
    m_pGlobalTimer = GetGlobalTimer();
    // Starts with CNoPowerServices so that m_pPower is never null; Create may replace it.
    m_pPower = std::make_unique<CNoPowerServices>();
    m_LimiterClock = MonotonicSeconds;
}

CD3DApplication::~CD3DApplication()
{
    // Cleanup normally released both; this only catches a failed start.
    SafeRelease(m_pd3dDevice);
    SafeRelease(m_pD3D);
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// std::_Exit runs no destructors or atexit handlers. The log is closed and every C stream flushed
// first, or their last lines would be lost. This call never returns.
void CD3DApplication::EndProcess(int exitCode)
{
    LogPrintf(g_Log, "Exiting with code %d\n", exitCode);
    g_Log.Close();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

// When m_Sleeper is set, it takes over all waiting in the loop.
void CD3DApplication::PreciseSleep(unsigned milliseconds)
{
    if (m_Sleeper)
        m_Sleeper(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CD3DApplication::CloseWindow()
{
    // Clearing m_bActive at once stops IdlePass rendering before the posted WM_CLOSE arrives and
    // runs Cleanup3DEnvironment.
    m_bActive = FALSE;
    platform::desktop::PostWindowMessage(m_hWnd, WM_CLOSE, 0, 0);
}

HRESULT CD3DApplication::DisplayErrorMsg(HRESULT code)
{
    std::string text;
    switch (code) {
    case APPERR_NO_DIRECT3D:
        text = "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
               "installed on your\nsystem";
        break;
    case APPERR_NO_HARDWARE_DEVICE:
        text = Translate("No hardware-accelerated Direct3D devices were found.\nPlease refer to ") +
               "https://vellmoor.example/help";
        break;
    case APPERR_NO_WALLPAPER_HOST:
        text = Translate("Could not initialize wallpaper mode. Please write us at ") + "support@vellmoor.example";
        break;
    case E_OUTOFMEMORY: text = Translate("Not enough memory."); break;
    case D3DERR_OUTOFVIDEOMEMORY: text = Translate("Not enough video memory for selected mode."); break;
    default: text = "Generic application error. Enable\ndebug output for detailed information.";
    }
    text += "\n\n" + Translate("This screensaver will now exit.");
    // Always in the log and on stderr; in a box too where there is a desktop to show it on and
    // nobody runs the program unattended.
    LogPrintf(g_Log, "%s: %s\n", m_strWindowTitle.c_str(), text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!m_Testing.Enabled)
        platform::desktop::ShowMessageBox(m_strWindowTitle, text);
    // Early in Create there is no window yet, so there is nothing to close.
    if (m_hWnd)
        CloseWindow();
    // Returns the code unchanged.
    return code;
}

void CD3DApplication::ErrorReport(const char* file, unsigned line)
{
    LogPrintf(g_Log, "Error in %s, line %u\n", file, line);
    // After the log line, an installed hook gets the same file and line.
    if (m_ErrorReportHook)
        m_ErrorReportHook(file, line);
}

// Uses only a monitor that has a handle and whose adapter index equals m_nCurrentMonitor; if none
// matches, m_hWnd stays null and false returns. A windowed, non-wallpaper run on adapter 0 takes
// the creation size at the monitor's origin, and any other run takes the whole monitor rectangle.
bool CD3DApplication::CreateMainWindow()
{
    for (auto& monitor : m_Monitors) {
        if (!monitor.Monitor || monitor.AdapterIndex != static_cast<int>(m_nCurrentMonitor))
            continue;
        m_fFPSLimit = FrameLimitForRefresh(monitor.RefreshRate);
        m_fRefreshRate = static_cast<float>(monitor.RefreshRate);
        RECT r = monitor.Rect;
        if (monitor.AdapterIndex == 0 && m_bWindowed && !m_bWallpaperMode) {
            r.right = r.left + static_cast<LONG>(m_dwCreationWidth);
            r.bottom = r.top + static_cast<LONG>(m_dwCreationHeight);
        }
        // Only the token's address is used, as a unique non-null handle.
        monitor.Window = reinterpret_cast<HWND>(&g_MainWindowToken);
        m_hWnd = monitor.Window;
        m_rcWindowBounds = r;
        // The client rectangle is the bounds moved to the origin, so its right and bottom are the
        // width and height.
        m_rcWindowClient = RECT{0, 0, r.right - r.left, r.bottom - r.top};
        std::uint64_t videoMemory = 0;
        QueryVideoControllerInfo(monitor.Monitor, &videoMemory);
        m_VideoMemorySize = static_cast<std::int64_t>(videoMemory);
    }
    platform::desktop::SetMessageWindow(m_hWnd);
    return m_hWnd != nullptr;
}

// Order matters here. Power services are chosen before the idle time is read, and the Direct3D
// object exists before the device list. Monitors are listed, and the wallpaper and multi-monitor
// flags settled, before the window is made, and the device comes last. Some failures return
// E_FAIL; others end the process with code 2 or 3.
HRESULT CD3DApplication::Create(HMODULE)
{
    // The desktop's power services act on the real machine: never in the testing mode, on the
    // recording device, or where the environment says the machine's power is not ours to touch.
    const char* powerSwitch = std::getenv("VELLMOOR_POWER_SERVICES");
    if (!m_bPowerServicesGiven && !m_Testing.Enabled && !m_bUseRecordingDevice &&
        !(powerSwitch && std::string(powerSwitch) == "none"))
        m_pPower = std::make_unique<CDesktopPowerServices>(m_strScreenSaverLock);
    // Read once at start; the power timers below count on from this value.
    m_IdleAtStart = m_pPower->IdleSeconds();
    // The monotonic clock stands in for the multimedia timer: its resolution in whole milliseconds.
    if (const std::int64_t resolution = platform::system::MonotonicClockResolutionNs(); resolution > 0) {
        // Rounds nanoseconds up to whole milliseconds: 1 ns gives 1, and 1,000,001 ns gives 2.
        m_uMinTimerPeriod = static_cast<UINT>((resolution + 999999) / 1000000);
        LogPrintf(g_Log, "Multimedia timer resolution: %u\n", m_uMinTimerPeriod);
    }
    // For long-run measurements: the heap's figures in the log every so many scene seconds.
    m_HeapKeeper.SetReportInterval(HeapKeeper::ReportIntervalFrom(std::getenv("VELLMOOR_HEAP_REPORT")));
    LogSystemInfo();

    using platform::d3d9::Backend;
    m_pD3D = platform::d3d9::CreateDirect3D(m_bUseRecordingDevice ? Backend::Recording
                                                                  : platform::d3d9::GetDefaultBackend());
    if (!m_pD3D) {
        DisplayErrorMsg(APPERR_NO_DIRECT3D);
        return E_FAIL;
    }
    const HRESULT listed = BuildDeviceList();
    if (listed == APPERR_NO_COMPATIBLE_DEVICES) {
        LogPrintf(g_Log, "\nNo hardware-accelerated Direct3D devices");
        for (UINT i = 0; i < m_pD3D->GetAdapterCount(); ++i) {
            D3DADAPTER_IDENTIFIER9 id{};
            m_pD3D->GetAdapterIdentifier(i, 0, &id);
            LogPrintf(g_Log, "\n");
            LogPrintf(g_Log, "\nDevice %u:", i);
            LogPrintf(g_Log, "\n");
            LogAdapterInfo(id);
        }
        SafeRelease(m_pD3D);
        DisplayErrorMsg(APPERR_NO_HARDWARE_DEVICE);
        // Does not return, so the lines after the if never see this failure.
        EndProcess(2);
    } else if (FAILED(listed)) {
        ErrorReport(__FILE__, __LINE__);  // creation goes on with what was listed
    }
    EnumerateMonitors();
    // Before any device exists, the caps of adapter 0's first device decide multi-monitor mode.
    // They are replaced by the real device's caps once it is created.
    if (!m_Adapters.empty() && !m_Adapters[0].Devices.empty())
        m_d3dCaps = m_Adapters[0].Devices[0].Caps;
    if (m_bWallpaperMode) {
        // A compositing manager shows our desktop window; without one the frames go to the root.
        m_bDesktopChildWindow = platform::desktop::IsCompositionEnabled();
        if (!m_bDesktopChildWindow)
            m_nCurrentMonitor = 0;
        m_bShowBlackScreens = FALSE;
        m_bMultiMonitorMode = FALSE;
    }
    // A single adapter in the group leaves no other head to drive.
    if (m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        m_bMultiMonitorMode = FALSE;
    // Pulls a monitor index from the settings back to 0 when it lies beyond the listed monitors or
    // adapters.
    if (m_nCurrentMonitor >= m_Monitors.size() || m_nCurrentMonitor >= m_Adapters.size())
        m_nCurrentMonitor = 0;
    if (m_bWallpaperMode && m_bDesktopChildWindow && !FindWallpaperParent()) {
        DisplayErrorMsg(APPERR_NO_WALLPAPER_HOST);
        return E_FAIL;
    }
    if (!m_hWnd)
        CreateMainWindow();
    if (m_pD3D) {
        D3DADAPTER_IDENTIFIER9 first{};
        if (!m_Adapters.empty())
            first = m_Adapters[0].Identifier;
        else
            m_pD3D->GetAdapterIdentifier(0, 0, &first);
        LogPrintf(g_Log, "\n");
        LogAdapterInfo(first);
        LogPrintf(g_Log, "\n");
        LogCapabilities(m_d3dCaps);
        LogPrintf(g_Log, "\n");
    }
    m_hWndFocus = m_hWnd;
    if (!m_hWnd) {
        LogPrintf(g_Log, "Failed to create window.\n");
        EndProcess(2);
    }
    // On failure, only the Direct3D object is released; no device exists yet.
    HRESULT hr = ApplyGraphicsQuality();
    if (FAILED(hr)) {
        SafeRelease(m_pD3D);
        ErrorReport(__FILE__, __LINE__);
        return hr;
    }
    hr = Initialize3DEnvironment();
    if (SUCCEEDED(hr)) {
        // A wallpaper follows the monitor; it never switches it off or suspends the machine itself.
        if (m_bWallpaperMode)
            m_Power.Start(0, 0, m_IdleAtStart, true);
        else
            m_Power.Start(m_pPower->MonitorPowerOffTimeout(), m_pPower->SuspendTimeout(), m_IdleAtStart,
                          m_nDisableMonitorSleep != 0);
        LogPrintf(g_Log, "PM: current idle timeout: %f\n", m_IdleAtStart);
        LogPrintf(g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_Power.PowerOffTimeout);
        if (!m_bWallpaperMode && m_Manager.Open()) {
            // The manager's four events come and go with it: all are there while it runs.
            LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
            LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
            LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
            LogPrintf(g_Log, "PM: Found m_hMonitorPowerOffEvent\n");
        }
        if (m_nDisableMonitorSleep)
            LogPrintf(g_Log, "PM: Disabling monitor sleep mode\n");
        if (m_bWallpaperMode) {
            // X has no power notifications for a client: the loop reads the DPMS level.
            if (m_pPower->MonitorPowerState())
                LogPrintf(g_Log, "PM: the monitor's power state is read through DPMS\n");
            else
                LogPrintf(g_Log, "PM: the display has no DPMS: the monitor counts as on\n");
        }
        DXUtil::Timer(DXUtil::TIMER_START);
        if (s_bAnalytics && !m_Testing.Enabled && !IsAnalyticsDisabled())
            InitAnalytics();
        m_bReady = TRUE;
        return S_OK;
    }
    // A device left by the failed init is reset to windowed before the process ends.
    if (m_pd3dDevice) {
        m_d3dpp.Windowed = TRUE;
        m_pd3dDevice->Reset(&m_d3dpp);
    }
    if (hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY) {
        DisplayErrorMsg(hr);
        EndProcess(3);
    }
    LogPrintf(g_Log, "Device creation failed: %s\n", DXGetErrorString(hr));
    // A lost device is the machine's state, not a fault of ours: no report for it.
    if (hr != D3DERR_DEVICELOST)
        ErrorReport(__FILE__, __LINE__);
    EndProcess(3);
    // Not reached: EndProcess ends the process. Said here because a call through the virtual does
    // not tell the compiler so.
    return hr;
}

// Tries up to three creations. First as asked; then, if fullscreen was asked, windowed; last at
// 640×480 in 16-bit R5G6B5 with a copy swap. A lost device stops the attempts at once, since no
// retry can succeed while it stays lost. Each fallback edits m_d3dpp and m_bWindowed, so
// afterwards they describe the device actually made.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE type, DWORD flags)
{
    HRESULT hr = m_pD3D->CreateDevice(adapter, type, m_hWndFocus, flags, &m_d3dpp, &m_pd3dDevice);
    if (SUCCEEDED(hr))
        return hr;
    if (hr == D3DERR_DEVICELOST) {
        LogPrintf(g_Log, "Can't CreateDevice: %s!\n", DXGetErrorString(hr));
        return hr;
    }
    if (!m_d3dpp.Windowed) {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n       Trying to create device in windowed mode\n",
                  DXGetErrorString(hr));
        m_d3dpp.Windowed = TRUE;
        m_bWindowed = TRUE;
        hr = m_pD3D->CreateDevice(adapter, type, m_hWndFocus, flags, &m_d3dpp, &m_pd3dDevice);
        if (SUCCEEDED(hr))
            return hr;
        if (hr == D3DERR_DEVICELOST) {
            LogPrintf(g_Log, "Can't CreateDevice: %s!\n", DXGetErrorString(hr));
            return hr;
        }
    }
    LogPrintf(g_Log, "ERROR: Failed to create device %s\n       Trying to create device in 640x480x16 mode\n",
              DXGetErrorString(hr));
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    hr = m_pD3D->CreateDevice(adapter, type, m_hWndFocus, flags, &m_d3dpp, &m_pd3dDevice);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "Can't CreateDevice: %s!\n", DXGetErrorString(hr));
        return hr;
    }
    // After the last fallback, the first device entry of the adapter records the 640×480 mode as
    // its current one.
    auto& info = m_Adapters[adapter];
    if (!info.Devices.empty()) {
        info.Devices[0].CurrentMode = FindModeIndex(adapter, D3DDISPLAYMODE{640, 480, 0, D3DFMT_R5G6B5});
    }
    return hr;
}

HRESULT CD3DApplication::Initialize3DEnvironment()
{
    // Fails unless the current monitor has an adapter entry with at least one device and one mode.
    if (m_nCurrentMonitor >= m_Adapters.size() || m_Adapters[m_nCurrentMonitor].Devices.empty())
        return E_FAIL;
    D3DAdapterInfo& adapter = m_Adapters[m_nCurrentMonitor];
    D3DDeviceInfo& device = adapter.Devices[adapter.CurrentDevice];
    if (device.Modes.empty())
        return E_FAIL;
    // Clamps the stored mode index to the last listed mode.
    const D3DModeInfo& mode = device.Modes[std::min<size_t>(device.CurrentMode, device.Modes.size() - 1)];
    OnBeforeCreateDevice();
    if (m_bMultiMonitorMode)
        m_bVSync = false;

    m_d3dpp = D3DPRESENT_PARAMETERS{};
    m_d3dpp.Windowed = m_bWindowed;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // One device with additional swap chains serves every head, so the main chain keeps its own
    // depth buffer also in multi-monitor mode.
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
    m_d3dpp.hDeviceWindow = m_hWnd;
    // Kind 1 asks for a non-maskable quality level; kind 2 asks for a sample count. Level 1 gives
    // 2 samples, 2 gives 4, 3 or more gives 8, and 0 leaves multisampling off.
    if (m_nAntialiasingKind == 1) {
        // The level is a quality of the device's own non-maskable kind. A device that offers no
        // quality of it gets no multisampling rather than a request it would refuse.
        DWORD qualities = 0;
        if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(m_nCurrentMonitor, device.DeviceType, adapter.DesktopMode.Format,
                                                         m_bWindowed, D3DMULTISAMPLE_NONMASKABLE, &qualities)) &&
            qualities > 0) {
            m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            // Clamps the level into [0, qualities − 1]: level 5 with 3 qualities gives 2.
            m_d3dpp.MultiSampleQuality = std::min(static_cast<DWORD>(std::max(m_nAntialiasingLevel, 0)), qualities - 1);
        } else {
            LogPrintf(g_Log, "The device has no non-maskable multisampling: antialiasing stays off\n");
        }
    } else if (m_nAntialiasingKind == 2 && m_nAntialiasingLevel > 0) {
        m_d3dpp.MultiSampleType = m_nAntialiasingLevel == 1   ? D3DMULTISAMPLE_2_SAMPLES
                                  : m_nAntialiasingLevel == 2 ? D3DMULTISAMPLE_4_SAMPLES
                                                              : D3DMULTISAMPLE_8_SAMPLES;
    }
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // A windowed back buffer matches the client rectangle and the desktop format; a fullscreen one
    // takes the chosen mode.
    if (m_bWindowed) {
        m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_d3dpp.BackBufferFormat = adapter.DesktopMode.Format;
    } else {
        m_d3dpp.BackBufferWidth = mode.Width;
        m_d3dpp.BackBufferHeight = mode.Height;
        m_d3dpp.BackBufferFormat = mode.Format;
    }
    const DWORD flags = mode.VertexProcessing | D3DCREATE_FPU_PRESERVE;
    // The wallpaper's window is shown by the desktop's rules, or never.
    platform::d3d9::SetDeviceWindowsHidden(m_bWallpaperMode);
    HRESULT hr = CreateDeviceWithFallbacks(m_nCurrentMonitor, device.DeviceType, flags);
    // Windows are hidden only during this one creation; later ones are shown again.
    platform::d3d9::SetDeviceWindowsHidden(false);
    if (FAILED(hr))
        return hr;

    // Needs the device and the final m_d3dpp, since the extra chains copy those parameters.
    CreateOtherHeads();
    CGraphicsDevice::Instance()->SetDevice(m_pd3dDevice);
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    m_dwCreateFlags = mode.VertexProcessing;
    m_strDeviceStats = std::string("HAL") +
                       ((mode.VertexProcessing & D3DCREATE_HARDWARE_VERTEXPROCESSING) ? " (hw vp)" : " (sw vp)") +
                       ": " + adapter.Identifier.Description;
    if (m_strDeviceStats.size() > 89)
        m_strDeviceStats.resize(89);
    LogPrintf(g_Log, "Using device: %s\n", m_strDeviceStats.c_str());
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n\n",
              m_pd3dDevice->GetAvailableTextureMem() / static_cast<double>(1 << 20));

    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
        backBuffer->Release();
    }
    // Scale against a 1024×768 reference: 1920×1080 gives 1.875 and 1.40625.
    m_fBackBufferScaleX = m_d3dsdBackBuffer.Width / 1024.0f;
    m_fBackBufferScaleY = m_d3dsdBackBuffer.Height / 768.0f;

    if (m_bWallpaperMode) {
        ShowWallpaperWindow();
        if (m_bDesktopChildWindow) {
            m_bWallpaperTargetReady = true;
        } else if (FAILED(SetupWallpaperRenderTarget())) {
            LogPrintf(g_Log, "Failed to setup wallpaper\n");
            if (!m_Testing.Enabled)
                platform::desktop::ShowMessageBox("Error", "Failed to setup wallpaper");
            EndProcess(3);
        }
    }

    if (!m_bWindowed && m_bShowCursorWhenFullscreen) {
        // The pointer stays over the full screen as the device's cursor, with the window's picture.
        SetDeviceCursor(m_pd3dDevice, platform::desktop::Input().ClassCursor());
        m_pd3dDevice->ShowCursor(TRUE);
    }

    hr = InitDeviceObjects();
    // The scene clock starts at 0 and paused; Render3DEnvironment resumes it after the first
    // frame, so loading time is not scene time.
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n",
              m_pd3dDevice->GetAvailableTextureMem() / static_cast<double>(1 << 20));
    // On failure, the device and its resources are released here, so Cleanup3DEnvironment later
    // finds no device.
    if (FAILED(hr)) {
        LogPrintf(g_Log, "Error: InitDeviceObjects FAILED!\n");
        PreCleanup();
        DeleteResources();
        SafeRelease(m_pd3dDevice);  // cleared, so no later step releases it again
        return hr;
    }
    m_bActive = TRUE;
    return S_OK;
}

// The limiter starts on the first call, so time before the first frame does not count against it.
bool CD3DApplication::IsFrameDue()
{
    const double now = m_LimiterClock();
    if (!m_bLimiterStarted) {
        m_bLimiterStarted = true;
        m_Limiter.Reset(now);
    }
    return m_Limiter.IsDue(now, m_fFPSLimit);
}

bool CD3DApplication::CanRender()
{
    if (!m_bWallpaperMode)
        return true;
    // A wallpaper draws only while the monitor is on and no screen saver runs.
    return m_bMonitorOn && !m_pPower->ScreenSaverRunning();
}

// A state that cannot be read (nullopt) changes nothing. Only an actual change from on to off, or
// back, acts, so repeated equal readings do nothing.
void CD3DApplication::CheckMonitorPower()
{
    if (!m_bWallpaperMode)
        return;
    const std::optional<bool> on = m_pPower->MonitorPowerState();
    if (!on)
        return;
    if (!*on && m_bMonitorOn) {
        m_bMonitorOn = false;
        DXUtil::Timer(DXUtil::TIMER_STOP);
        m_pGlobalTimer->Pause();
        // A wallpaper the user stopped, or one a screen saver paused, stays so when the monitor
        // comes back: only a running one runs again.
        m_bActiveBeforeMonitorOff = m_bActive != FALSE;
        m_bActive = FALSE;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor Off\n");
    } else if (*on && !m_bMonitorOn) {
        m_bMonitorOn = true;
        DXUtil::Timer(DXUtil::TIMER_START);
        m_pGlobalTimer->Resume();
        if (m_bActiveBeforeMonitorOff)
            m_bActive = TRUE;
        LogPrintf(g_Log, "GetDevicePowerState: Monitor On\n");
    }
}

// Drains every pending message. WM_QUIT stops the drain and reports its wParam as the exit code.
bool CD3DApplication::PumpMessages(int* exitCode)
{
    platform::desktop::WindowMessage msg;
    while (platform::desktop::PeekWindowMessage(&msg)) {
        if (msg.message == WM_QUIT) {
            if (exitCode)
                *exitCode = static_cast<int>(msg.wParam);
            return false;
        }
        MsgProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
    return true;
}

// Handles one message per pass and goes idle only when the queue is empty, so input comes before
// drawing. The loop leaves only through WM_QUIT.
int CD3DApplication::Run()
{
    if (m_Testing.Enabled)
        return RunTestingMode();
    for (;;) {
        platform::desktop::WindowMessage msg;
        if (platform::desktop::PeekWindowMessage(&msg)) {
            if (msg.message == WM_QUIT)
                return static_cast<int>(msg.wParam);
            MsgProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        } else {
            IdlePass();
        }
        // While the monitor is switched off, half-second sleeps keep the loop nearly idle.
        if (m_Power.SwitchedOff)
            PreciseSleep(500);
    }
}

void CD3DApplication::IdlePass()
{
    platform::system::RunDueThreadTimers();
    PollInstanceEvents();
    CheckMonitorPower();
    AnalyticsKeepAlive();
    if (m_bActive && m_bReady) {
        // A frame is drawn only after a pass that presented. The drawn frame then waits in the
        // back buffer until the limiter lets it go out, and passes that only wait draw nothing.
        if (m_bPresentedLastPass && FAILED(Render3DEnvironment())) {
            CloseWindow();
            return;
        }
        // If vsync is wanted but the device does not present at interval one, frames go out as
        // soon as they can render, without the limiter.
        const bool vsyncOverride = m_bVSync && m_d3dpp.PresentationInterval != D3DPRESENT_INTERVAL_ONE;
        if ((vsyncOverride || IsFrameDue()) && CanRender()) {
            PresentFrame();
            m_bPresentedLastPass = true;
        } else {
            PreciseSleep(1);
            m_bPresentedLastPass = false;
        }
        if (m_Power.PowerOffTimeout != 0)
            PowerOffStep();
    } else {
        PreciseSleep(100);
    }
    // The suspend countdown runs even while the application is inactive.
    if (m_Power.SuspendTimeout != 0)
        SuspendStep();
}

// A lost device pauses the scene clock and waits 100 ms, returning S_OK so the window stays open.
// A device that needs a reset is restored. Any other failure goes back to IdlePass, which closes
// the window.
HRESULT CD3DApplication::Render3DEnvironment()
{
    const HRESULT level = m_pd3dDevice->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST) {
        m_pGlobalTimer->Pause();
        PreciseSleep(100);
        return S_OK;
    }
    if (level == D3DERR_DEVICENOTRESET) {
        RestoreDevice();
        return S_OK;
    }
    if (FAILED(level)) {
        LogPrintf(g_Log, "TestCooperativeLevel FAILED: %s\n", DXGetErrorString(level));
        return level;
    }
    m_pGlobalTimer->Update();
    if (m_bFirstFrame)
        m_HeapKeeper.NoteQuietMoment();  // the loading screen ends
    // m_bSingleStep advances one frame even while frame moving is off, then clears.
    if (m_bFrameMoving || m_bSingleStep) {
        const HRESULT hr = UpdateFrame();
        if (FAILED(hr))
            return hr;
        m_bSingleStep = FALSE;
    }
    if (IsWallpaperRenderPath())
        BindWallpaperTarget();
    m_HeapKeeper.BeforeDrawing();
    const HRESULT hr = RenderFrame();
    if (FAILED(hr))
        return hr;
    RenderFadeAndSplash();
    CountFrame();
    m_HeapKeeper.AfterFrame(m_pGlobalTimer->GetTime(), m_nTotalFrames);
    if (m_bFirstFrame) {
        m_bFirstFrame = false;
        m_pGlobalTimer->Resume();
    }
    return S_OK;
}

void CD3DApplication::RenderFadeAndSplash()
{
    // A level of 254/255 or above counts as fully faded in; the splash target is freed then and
    // never drawn again.
    if (m_fFadeLevel >= 254.0f / 255.0f) {
        if (m_pSplashTarget) {
            LogPrintf(g_Log, "Deleting splash screen\n");
            delete m_pSplashTarget;
            m_pSplashTarget = nullptr;
        }
        return;
    }
    // Opacity is the inverse of the level: at 0.25 the overlay is 75% opaque, and the splash alpha
    // byte is 191.
    m_FadeColor[3] = 1.0f - m_fFadeLevel;
    if (m_pSplashTarget && m_pSplashTarget->IsValid()) {
        D3DVIEWPORT9 vp{};
        m_pd3dDevice->GetViewport(&vp);
        if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
            const RECT r{0, 0, static_cast<LONG>(vp.Width - vp.X), static_cast<LONG>(vp.Height - vp.Y)};
            DXUtil::DrawTexturedRect(m_pd3dDevice, r, m_pSplashTarget->GetTexture(),
                                     static_cast<BYTE>((1.0f - m_fFadeLevel) * 255.0f), D3DBLEND_SRCALPHA,
                                     D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        }
    } else {
        DrawFadeQuad(m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, m_FadeColor);
    }
}

// A negative m_FrameClockStart means the clock has not started. The FPS is recomputed over each
// window longer than one second: 61 frames in 1.02 s gives about 59.8.
void CD3DApplication::CountFrame()
{
    const double now = MonotonicSeconds();
    if (m_FrameClockStart < 0.0)
        m_FrameClockStart = now;
    ++m_FramesSinceUpdate;
    ++m_nTotalFrames;
    const double t = now - m_FrameClockStart;
    if (t - m_LastFpsUpdate > 1.0) {
        m_fFPS = static_cast<float>(m_FramesSinceUpdate / (t - m_LastFpsUpdate));
        m_LastFpsUpdate = t;
        m_FramesSinceUpdate = 0;
    }
}

void CD3DApplication::DrawFadeQuad(UINT width, UINT height, const float color[4])
{
    // Clamps a channel to [0, 1] and rounds to a byte: 0.5 gives 128.
    auto channel = [](float c) -> DWORD { return c >= 1.0f ? 255u : c <= 0.0f ? 0u : static_cast<DWORD>(c * 255.0f + 0.5f); };
    const DWORD argb = (channel(color[3]) << 24) | (channel(color[0]) << 16) | (channel(color[1]) << 8) | channel(color[2]);
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
    };
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Pre-transformed XYZRHW vertices cover the pixel rectangle without any matrices; two
    // triangles, 0-1-2 and 0-2-3, fill it.
    const Vertex quad[4] = {{0, 0, 0, 1, argb}, {w, 0, 0, 1, argb}, {w, h, 0, 1, argb}, {0, h, 0, 1, argb}};
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    CGraphicsDevice* gd = CGraphicsDevice::Instance();
    // The states are pushed first and popped after drawing, so the scene's own settings come back.
    gd->PushStates();
    gd->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    gd->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    gd->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    gd->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    gd->SetRenderState(D3DRS_ZENABLE, FALSE);
    gd->SetRenderState(D3DRS_FOGENABLE, FALSE);
    gd->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m_pd3dDevice->SetTexture(0, nullptr);
    gd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gd->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    gd->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    gd->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    gd->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    gd->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    gd->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    gd->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    D3DVIEWPORT9 vp{0, 0, width, height, 0.0f, 1.0f};
    m_pd3dDevice->SetViewport(&vp);
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        m_pd3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad, sizeof(Vertex));
        m_pd3dDevice->EndScene();
    }
    gd->PopStates();
}

// In multi-monitor mode it fills m_AdditionalSwapChains with one chain per other head, at that
// head's chosen or current mode. Otherwise it fills m_BlackScreens with 16×16 chains. One failed
// creation releases every chain made so far and leaves the list empty.
void CD3DApplication::CreateOtherHeads()
{
    if (!m_pD3D || !m_pd3dDevice || (!m_bMultiMonitorMode && !m_bShowBlackScreens))
        return;
    std::vector<IDirect3DSwapChain9*>& chains = m_bMultiMonitorMode ? m_AdditionalSwapChains : m_BlackScreens;
    const UINT heads = m_pD3D->GetAdapterCount();
    for (UINT head = 0; head < heads && chains.size() < kMaxAdditionalSwapChains; ++head) {
        if (head == m_nCurrentMonitor)
            continue;
        // Additional chains are windowed; each one's window covers its monitor.
        D3DPRESENT_PARAMETERS params = m_d3dpp;
        params.Windowed = TRUE;
        params.EnableAutoDepthStencil = FALSE;
        params.MultiSampleType = D3DMULTISAMPLE_NONE;
        params.hDeviceWindow = nullptr;
        params.BackBufferWidth = params.BackBufferHeight = 16;  // black needs no more
        if (m_bMultiMonitorMode) {
            D3DDISPLAYMODE mode{};
            m_pD3D->GetAdapterDisplayMode(head, &mode);
            if (head < m_Adapters.size() && !m_Adapters[head].Devices.empty()) {
                SetupVideoMode(static_cast<int>(head));
                const D3DDeviceInfo& device = m_Adapters[head].Devices[m_Adapters[head].CurrentDevice];
                if (!device.Modes.empty()) {
                    const D3DModeInfo& chosen = device.Modes[std::min<size_t>(device.CurrentMode, device.Modes.size() - 1)];
                    mode.Width = chosen.Width;
                    mode.Height = chosen.Height;
                    mode.Format = chosen.Format;
                }
            }
            params.BackBufferWidth = mode.Width;
            params.BackBufferHeight = mode.Height;
            params.BackBufferFormat = mode.Format;
        }
        IDirect3DSwapChain9* chain = nullptr;
        // All-or-nothing: a partial set of heads is never kept.
        if (FAILED(m_pd3dDevice->CreateAdditionalSwapChain(&params, &chain)) || !chain) {
            LogPrintf(g_Log, "ERROR: Failed to create additional swap chain\n");
            for (IDirect3DSwapChain9* made : chains)
                made->Release();
            chains.clear();
            return;
        }
        chains.push_back(chain);
    }
    PresentBlackScreens();
}

// Fills each black screen's back buffer with black and presents it; a chain whose buffer cannot be
// got is skipped.
void CD3DApplication::PresentBlackScreens()
{
    for (IDirect3DSwapChain9* chain : m_BlackScreens) {
        IDirect3DSurface9* buffer = nullptr;
        if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer)))
            continue;
        m_pd3dDevice->ColorFill(buffer, nullptr, D3DCOLOR_XRGB(0, 0, 0));
        buffer->Release();
        chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    }
}

HRESULT CD3DApplication::PresentFrame()
{
    if (IsWallpaperRenderPath()) {
        PresentWallpaperFrame();
        return S_OK;
    }
    if (m_bMultiMonitorMode)
        CopyToSecondaryMonitors();
    // Window systems may ask a window to redraw at any time: the black screens are shown again.
    PresentBlackScreens();
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    OnFramePresented();
    return S_OK;
}

HRESULT CD3DApplication::CopyToSecondaryMonitors()
{
    IDirect3DSwapChain9* mainChain = nullptr;
    // Chain 0 when additional chains exist; otherwise the current monitor's index.
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_AdditionalSwapChains.empty() ? m_nCurrentMonitor : 0, &mainChain);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    IDirect3DSurface9* mainBuffer = nullptr;
    hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mainBuffer);
    // Releasing the chain here is fine; the back buffer holds its own reference.
    mainChain->Release();
    if (FAILED(hr)) {
        LogPrintf(g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
        return hr;
    }
    D3DSURFACE_DESC mainDesc{};
    mainBuffer->GetDesc(&mainDesc);
    // Linear stretching only where the device's StretchRect filter caps allow it; otherwise point
    // sampling.
    const bool linear = (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) != 0;
    for (IDirect3DSwapChain9* chain : m_AdditionalSwapChains) {
        IDirect3DSurface9* buffer = nullptr;
        if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer))) {
            LogPrintf(g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
            continue;
        }
        D3DSURFACE_DESC desc{};
        buffer->GetDesc(&desc);
        const RECT dest = LetterboxRect(mainDesc.Width, mainDesc.Height, desc.Width, desc.Height);
        hr = m_pd3dDevice->StretchRect(mainBuffer, nullptr, buffer, &dest, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        if (FAILED(hr))
            LogPrintf(g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
        else
            chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        buffer->Release();
    }
    mainBuffer->Release();
    // Returns the result of the last stretch attempted, or the back-buffer lookup's result when
    // there are no chains.
    return hr;
}

// Any std::exception from the screenshot is logged and turned into false.
bool CD3DApplication::SaveScreenshot(const std::string& fileName)
{
    try {
        TakeScreenshot(m_nCurrentMonitor, m_bMultiMonitorMode != 0, m_pd3dDevice, GetAppName(), fileName);
        return true;
    } catch (const std::exception& e) {
        LogPrintf(g_Log, "Screenshot failed: %s\n", e.what());
        return false;
    }
}

int CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(0.04f);
    // At 25 frames per scene second, FirstSeconds 10 means 250 frames before the first shot. Later
    // shots use StepSeconds × 25.
    int frames = m_Testing.FirstSeconds * 25;
    for (int shot = 1; shot <= m_Testing.Screenshots; ++shot) {
        for (int i = 0; i < frames; ++i) {
            if (!PumpMessages(nullptr)) {
                return 1;
            }
            if (!m_pd3dDevice)
                return 1;  // closed while running: the close sequence has cleaned up
            if (FAILED(Render3DEnvironment())) {
                LogPrintf(g_Log, "Testing mode: a frame failed\n");
                Cleanup3DEnvironment();
                return 1;
            }
            PresentFrame();
        }
        PresentFrame();
        PresentFrame();
        char name[256];
        // The shot number takes at least two digits: shot 3 of an application named App is
        // "App03.jpg".
        std::snprintf(name, sizeof name, "%s%.2i.jpg", GetAppName().c_str(), shot);
        if (!SaveScreenshot(name)) {
            // A run that cannot write its pictures has failed; CI must see that.
            Cleanup3DEnvironment();
            return 1;
        }
        frames = m_Testing.StepSeconds * 25;
    }
    Cleanup3DEnvironment();
    // Exit code 0 only after every screenshot was saved; any failure returns 1.
    return 0;
}

// last is a function-level static. Its first value is the first call's time, so the first step
// sees zero elapsed time. When m_Power decides the monitor goes off, the screen is cleared black
// and presented, the timers stop, the monitor is switched off and the application turns inactive.
void CD3DApplication::PowerOffStep()
{
    const double t = DXUtil::Timer(DXUtil::TIMER_GETAPPTIME);
    static double last = t;
    const int manager = m_Manager.ManagerPowerOffState();
    if (manager == 1)
        LogPrintf(g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
    const bool off = m_Power.PowerOffStep(t - last, manager);
    last = t;
    if (!off)
        return;
    LogPrintf(g_Log, "PM: sending SC_MONITORPOWER\n");
    m_Power.SwitchedOff = 1;
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    // wParam 1 tells MsgProc the monitor is going off; UserActivity sends 0 when it comes back.
    MsgProc(m_hWnd, WM_USER, 1, 0);
    DXUtil::Timer(DXUtil::TIMER_STOP);
    m_pGlobalTimer->Pause();
    m_pPower->MonitorOff();
    m_bActive = FALSE;
    m_Manager.MonitorSwitchedOff();
    OnMonitorPowerChanged(false);
}

// Elapsed time comes from the steady clock, through a static holding the previous call's time. The
// window closes before the suspend request.
void CD3DApplication::SuspendStep()
{
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    static double last = now;
    const bool suspend = m_Power.SuspendStep(now - last);
    last = now;
    if (!suspend)
        return;
    CloseWindow();
    LogPrintf(g_Log, "PM: executing SetSuspendState\n");
    if (!m_pPower->Suspend()) {
        LogPrintf(g_Log, "PM: SetSuspendState call failed! Error code: %u\n", 0u);
        // A zero timeout stops IdlePass from calling SuspendStep again, so a failed suspend is not
        // retried.
        m_Power.SuspendTimeout = 0;
    }
}

void CD3DApplication::UserActivity()
{
    // When m_Power reports that the monitor had been switched off, activity wakes everything;
    // otherwise it only tells the manager about the input.
    if (m_Power.UserActivity()) {
        LogPrintf(g_Log, "PM: monitor power on\n");
        m_bActive = TRUE;
        MsgProc(m_hWnd, WM_USER, 0, 0);
        m_pPower->MonitorOn();
        DXUtil::Timer(DXUtil::TIMER_START);
        m_pGlobalTimer->Resume();
        m_Manager.MonitorSwitchedOn();
    } else {
        m_Manager.UserInput();
    }
}

LRESULT CD3DApplication::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        if (wParam == SC_MONITORPOWER) {
            LogPrintf(g_Log, "SC_MONITORPOWER received.\n");
            // A monitor-power command from the system sets the countdown to −1.
            m_Power.PowerOffCountdown = -1.0f;
        }
        return 0;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        UserActivity();
        return 0;
    case WM_MOUSEMOVE: {
        const int x = LParamX(lParam), y = LParamY(lParam);
        // The first move only records the position. Later moves count as activity only when the
        // position changed, so an event at the same spot does not wake the monitor.
        if (!m_bHaveMousePosition) {
            m_bHaveMousePosition = true;
        } else if (x != m_MouseX || y != m_MouseY) {
            UserActivity();
        }
        m_MouseX = x;
        m_MouseY = y;
        return 0;
    }
    case WM_CLOSE:
        // Cleanup runs before the quit is posted, so everything is released by the time Run
        // returns.
        Cleanup3DEnvironment();
        platform::desktop::PostQuitMessage(0);
        return 0;
    default:
        return 0;
    }
}

// m_bCleanedUp makes every call after the first return S_OK at once. Resources are deleted before
// the optional reset, and the swap chains before the device. CGraphicsDevice drops the device
// before its release, so it never holds a released pointer.
HRESULT CD3DApplication::Cleanup3DEnvironment()
{
    if (m_bCleanedUp)
        return S_OK;
    m_bCleanedUp = true;
    // Lifts the log's line limit, so the shutdown lines are never cut.
    g_Log.SetLineLimit(-1);
    m_bActive = FALSE;
    m_bReady = FALSE;
    if (m_pd3dDevice) {
        PreCleanup();
        DeleteResources();
        if (m_bResetBeforeRelease)
            m_pd3dDevice->Reset(&m_d3dpp);
        delete m_pSplashTarget;
        m_pSplashTarget = nullptr;
        ReleaseWallpaperObjects();
        for (auto* chain : m_AdditionalSwapChains)
            chain->Release();
        m_AdditionalSwapChains.clear();
        for (auto* chain : m_BlackScreens)
            chain->Release();
        m_BlackScreens.clear();
        LogPrintf(g_Log, "Release m_pd3dDevice\n");
        CGraphicsDevice::Instance()->SetDevice(nullptr);
        SafeRelease(m_pd3dDevice);
    }
    if (m_pD3D) {
        LogPrintf(g_Log, "Release m_pD3D\n");
        SafeRelease(m_pD3D);
    }
    LogPrintf(g_Log, "FinalCleanup\n");
    return FinalCleanup();
}
