#include "D3DApplication/FrameworkWallpaperHost.h"

#include "D3DApplication/D3DApp.h"
#include "platform/desktop/X11Wallpaper.h"

#include <chrono>

CFrameworkWallpaperHost::CFrameworkWallpaperHost(CD3DApplication& app, CompositionQuery composition, Clock clock)
    : m_App(app), m_Composition(std::move(composition)), m_Clock(std::move(clock))
{
    if (!m_Composition)
        m_Composition = [] { return platform::desktop::IsCompositionEnabled(); };
    if (!m_Clock)
        m_Clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

bool CFrameworkWallpaperHost::IsReady() const
{
    return m_App.m_bDesktopChildWindow ? m_App.m_bWallpaperTargetReady : m_App.IsWallpaperRenderPath();
}

bool CFrameworkWallpaperHost::IsCompositionEnabled() { return m_Composition(); }

bool CFrameworkWallpaperHost::UsesDesktopWindow() { return m_App.m_bDesktopChildWindow; }

void CFrameworkWallpaperHost::Start() { m_App.StartWallpaper(); }

void CFrameworkWallpaperHost::Stop() { m_App.StopWallpaper(); }

bool CFrameworkWallpaperHost::TakeWallpaperChange()
{
    // The framework's answer stays true once another client took the background: report it once.
    const bool changed = m_App.WallpaperChangedByOthers();
    const bool news = changed && !m_bLastWallpaperChanged;
    m_bLastWallpaperChanged = changed;
    return news;
}

bool CFrameworkWallpaperHost::TakeCompositionChange()
{
    const double now = m_Clock();
    if (m_bCompositionKnown && now < m_NextCompositionPoll)
        return false;
    m_NextCompositionPoll = now + kCompositionPollSeconds;
    const bool composition = m_Composition();
    if (!m_bCompositionKnown) {
        // The path was chosen by the state at the start, so that is what a change is measured from.
        m_bCompositionKnown = true;
        m_bLastComposition = m_App.m_bDesktopChildWindow;
    }
    const bool changed = composition != m_bLastComposition;
    m_bLastComposition = composition;
    return changed;
}

void CFrameworkWallpaperHost::Shutdown() { m_App.StopWallpaper(); }
