/*
 * Puts the application's own desktop-wallpaper path behind the wallpaper host interface: start,
 * stop and readiness go to the application, and the host adds polled checks of its own.
 * Composition, a clock and the monitor sizes come in as functions, defaulting to the X display's
 * answers and the steady clock. The monitor sizes are read once in the constructor and later
 * checks compare against them. The two Take methods report edges: each keeps its previous answer
 * and returns true only on a change since the last call.
 */
#include "D3DApplication/FrameworkWallpaperHost.h"

#include "D3DApplication/D3DApp.h"
#include "Foundation/Log.h"
#include "platform/desktop/Displays.h"
#include "platform/desktop/X11Wallpaper.h"

#include <chrono>

CFrameworkWallpaperHost::CFrameworkWallpaperHost(CD3DApplication& app, CompositionQuery composition, Clock clock,
                                                 ModeQuery modes)
    : m_App(app), m_Composition(std::move(composition)), m_Clock(std::move(clock)), m_Modes(std::move(modes))
{
    // The mode query gets its default before m_StartModes is read below, so the start sizes always
    // come from a query.
    if (!m_Modes)
        m_Modes = []() -> std::optional<MonitorSizes> {
            const auto monitors = platform::desktop::ListX11Monitors();
            if (!monitors)
                return std::nullopt;
            MonitorSizes sizes;
            for (const platform::desktop::MonitorOutput& monitor : *monitors)
                sizes.emplace_back(monitor.width, monitor.height);
            return sizes;
        };
    // Recorded at construction, so a mode change is measured from when the host was built, not
    // from when the wallpaper started.
    m_StartModes = m_Modes();
    if (!m_Composition)
        m_Composition = [] { return platform::desktop::IsCompositionEnabled(); };
    if (!m_Clock)
        m_Clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

bool CFrameworkWallpaperHost::IsReady() const
{
    // With a desktop child window readiness is the application's target flag; without one it is
    // whether the wallpaper render path is in use.
    return m_App.m_bDesktopChildWindow ? m_App.m_bWallpaperTargetReady : m_App.IsWallpaperRenderPath();
}

bool CFrameworkWallpaperHost::IsCompositionEnabled() { return m_Composition(); }

bool CFrameworkWallpaperHost::UsesDesktopWindow() { return m_App.m_bDesktopChildWindow; }

bool CFrameworkWallpaperHost::DisplayModeChanged()
{
    const std::size_t monitor = m_App.m_nCurrentMonitor;
    // No start record, or a monitor index beyond it, leaves nothing to compare and counts as
    // unchanged.
    if (!m_StartModes || monitor >= m_StartModes->size())
        return false;
    const std::optional<MonitorSizes> now = m_Modes();
    if (!now)
        return false;
    const auto [startWidth, startHeight] = (*m_StartModes)[monitor];
    // Fewer monitors now than the index needs, such as monitor 1 with only one monitor listed,
    // means the current monitor was unplugged.
    if (monitor >= now->size()) {
        LogPrintf(g_Log, "Display mode changed: monitor %zu is gone\n", monitor);
        return true;
    }
    const auto [width, height] = (*now)[monitor];
    if (width == startWidth && height == startHeight)
        return false;
    LogPrintf(g_Log, "Display mode changed: %ux%u, %ux%u at the start\n", width, height, startWidth, startHeight);
    return true;
}

void CFrameworkWallpaperHost::Start() { m_App.StartWallpaper(); }

void CFrameworkWallpaperHost::Stop() { m_App.StopWallpaper(); }

bool CFrameworkWallpaperHost::TakeWallpaperChange()
{
    // The framework's answer stays true once another client took the background: report it once.
    const bool changed = m_App.WallpaperChangedByOthers();
    // Answers false, true, true give true only on the second call; a later false followed by true
    // is reported again.
    const bool news = changed && !m_bLastWallpaperChanged;
    m_bLastWallpaperChanged = changed;
    return news;
}

bool CFrameworkWallpaperHost::TakeCompositionChange()
{
    const double now = m_Clock();
    // The first call always polls; later calls within kCompositionPollSeconds return false without
    // asking the display.
    if (m_bCompositionKnown && now < m_NextCompositionPoll)
        return false;
    m_NextCompositionPoll = now + kCompositionPollSeconds;
    const bool composition = m_Composition();
    if (!m_bCompositionKnown) {
        // The path was chosen by the state at the start, so that is what a change is measured from.
        m_bCompositionKnown = true;
        m_bLastComposition = m_App.m_bDesktopChildWindow;
    }
    // Started with a child window (true) and composition now off gives a change on the very first
    // poll.
    const bool changed = composition != m_bLastComposition;
    m_bLastComposition = composition;
    return changed;
}

void CFrameworkWallpaperHost::Shutdown() { m_App.StopWallpaper(); }
