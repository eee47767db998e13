/*
 * Implements the root-background renderer and the holder that drives it. Init opens the X11 root
 * background at the frame size, and Render and Show pass frames and the show request to it.
 * RenderToDesktop saves, shows and restores the user's background through whichever renderer it
 * was given, and acts only while active, which SetRenderer decides from the renderer's initialized
 * state.
 */
#include "D3DApplication/DesktopRenderer.h"

#include "Foundation/Log.h"
#include "platform/system/Paths.h"

HRESULT OverlayRenderer::Init(UINT width, UINT height)
{
    LogPrintf(g_Log, "Initializing overlay desktop renderer.\n");
    m_Width = width;
    m_Height = height;
    // Cleared first, so a failed re-initialization leaves Render and Show refusing.
    m_bInitialized = false;
    std::string error;
    if (!m_Root.Open(static_cast<int>(width), static_cast<int>(height), m_DisplayName, &error)) {
        LogPrintf(g_Log, "Error: the desktop background cannot take the frames: %s\n", error.c_str());
        return E_FAIL;
    }
    LogPrintf(g_Log, "Overlay initialized correctly.\n");
    m_bInitialized = true;
    return S_OK;
}

HRESULT OverlayRenderer::Render(const BYTE* pixels, INT pitch)
{
    // Each row needs at least width*4 bytes of BGRX: width 1920 needs a pitch of 7680 or more.
    if (!m_bInitialized || !pixels || pitch < static_cast<INT>(m_Width * 4))
        return E_FAIL;
    return m_Root.PutFrame(pixels, pitch) ? S_OK : E_FAIL;
}

HRESULT OverlayRenderer::Show(DWORD colorKey)
{
    m_ColorKey = colorKey;
    return m_bInitialized && m_Root.Show() ? S_OK : E_FAIL;
}

std::string RenderToDesktop::StateFilePath() { return platform::system::StateDir() + "/Mosswick/wallpaper-background"; }

void RenderToDesktop::SetRenderer(std::unique_ptr<DesktopRenderer> renderer)
{
    m_pRenderer = std::move(renderer);
    m_bActive = m_pRenderer && m_pRenderer->IsInitialized();
}

HRESULT RenderToDesktop::SaveDesktopState()
{
    m_bSaved = false;
    if (!m_bActive)
        return E_FAIL;
    if (!m_pRenderer->SaveUserBackground(StateFilePath()))
        LogPrintf(g_Log, "Warning: the desktop background could not be remembered in %s\n", StateFilePath().c_str());
    // Writing the file is best effort: a failed write is only logged and the save still counts, so
    // RestoreDesktop can put the in-memory copy back.
    m_bSaved = true;  // in memory at least
    return S_OK;
}

HRESULT RenderToDesktop::ShowOverlay()
{
    if (!m_bActive)
        return E_FAIL;
    return m_pRenderer->Show(kColorKey);
}

HRESULT RenderToDesktop::RestoreDesktop()
{
    // Without a save there is nothing to restore; clearing the flag below makes a second call
    // return E_FAIL instead of restoring again.
    if (!m_bSaved)
        return E_FAIL;
    m_pRenderer->RestoreUserBackground();
    m_bSaved = false;
    m_bStarted = false;
    return S_OK;
}
