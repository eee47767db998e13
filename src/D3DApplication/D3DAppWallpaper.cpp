// The framework's wallpaper: the desktop window with a compositing manager, the read-back path into
// the root's background without one.
#include "D3DApplication/D3DApp.h"

#include "D3DApplication/DesktopRenderer.h"
#include "Foundation/Log.h"
#include "Graphics/ManagedTexture.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3dx9/DXErr.h"
#include "platform/desktop/X11Wallpaper.h"

#include <utility>

namespace {

// Surfaces taken during one wallpaper frame, released on every way out.
struct SurfaceRef {
    // The holder owns one reference, written into p by a Get call, and releases it when the frame
    // function leaves. Copying is deleted so that the reference is never released twice.
    IDirect3DSurface9* p = nullptr;
    SurfaceRef() = default;
    SurfaceRef(const SurfaceRef&) = delete;
    SurfaceRef& operator=(const SurfaceRef&) = delete;
    ~SurfaceRef()
    {
        if (p)
            p->Release();
    }
};

// This is the default renderer when no factory is set. It returns null when Init fails, which the
// caller treats as a failed setup.
std::unique_ptr<DesktopRenderer> CreateRootRenderer(UINT width, UINT height)
{
    auto renderer = std::make_unique<OverlayRenderer>();
    if (FAILED(renderer->Init(width, height)))
        return nullptr;
    return renderer;
}

}  // namespace

// On failure, m_hWallpaperParent is left unchanged.
bool CD3DApplication::FindWallpaperParent()
{
    platform::desktop::DesktopWindows windows;
    if (!platform::desktop::FindDesktopWindows(&windows, 0))
        return false;
    m_hWallpaperParent = windows.programManager;
    return true;
}

unsigned long CD3DApplication::WallpaperWindowId() const
{
    // Without a device, the id is 0, and callers take 0 to mean there is no window to show or
    // hide.
    return m_pd3dDevice ? platform::d3d9::DeviceWindowId(m_pd3dDevice) : 0;
}

void CD3DApplication::ShowWallpaperWindow()
{
    const unsigned long window = WallpaperWindowId();
    if (window == 0)
        return;  // no window system behind the device (headless): nothing to show
    std::string error;
    if (m_bDesktopChildWindow) {
        if (!platform::desktop::ShowAsDesktopWindow(window, m_rcWindowBounds.left, m_rcWindowBounds.top, {}, &error))
            LogPrintf(g_Log, "Error: the wallpaper window cannot be shown: %s\n", error.c_str());
        // The desktop shows our frames from now on: a wallpaper set later is another program's.
        if (!m_pBackgroundWatch) {
            // The watch is created on the first show and only rearmed on later shows. If Open
            // fails, no watch is kept, and WallpaperChangedByOthers then reports false in
            // child-window mode.
            m_pBackgroundWatch = std::make_unique<platform::desktop::CX11BackgroundWatch>();
            if (!m_pBackgroundWatch->Open())
                m_pBackgroundWatch.reset();
        } else {
            m_pBackgroundWatch->Rearm();
        }
    } else {
        // Unmapped, but the settings module finds the renderer by its class.
        platform::desktop::SetRendererWindowClass(window);
    }
}

bool CD3DApplication::IsWallpaperRenderPath() const
{
    // All three conditions are needed. Any setup or bind failure clears m_bWallpaperTargetReady,
    // so frames leave this path.
    return m_bWallpaperMode && m_bWallpaperTargetReady && m_pDesktop != nullptr;
}

void CD3DApplication::WallpaperError(const char* message)
{
    // Only the first message is logged. Nothing here clears the flag, so later errors of any kind
    // stay silent.
    if (m_bWallpaperErrorLogged)
        return;
    m_bWallpaperErrorLogged = true;
    LogPrintf(g_Log, "%s", message);
}

HRESULT CD3DApplication::SetupWallpaperRenderTarget()
{
    // The flag is set before the work starts and cleared again at each failure, so a failed setup
    // leaves it false.
    m_bWallpaperTargetReady = true;
    const UINT width = m_d3dsdBackBuffer.Width, height = m_d3dsdBackBuffer.Height;
    auto* target = new CManagedTexture(width, height, D3DFMT_X8R8G8B8);
    target->AddRef();
    // The previous scene target is released before the new one is stored, including when the new
    // texture then fails to be created.
    if (m_pWallpaperSceneTarget)
        m_pWallpaperSceneTarget->Release();
    m_pWallpaperSceneTarget = target;
    if (!target->GetTexture()) {
        m_bWallpaperTargetReady = false;
        LogPrintf(g_Log, "Failed to create render target texture: %s\n", DXGetErrorString(target->GetLastResult()));
        return E_FAIL;
    }
    if (m_pWallpaperLockable) {
        m_pWallpaperLockable->Release();
        m_pWallpaperLockable = nullptr;
    }
    // This is the read-back destination, matching the scene target's size and format.
    // GetRenderTargetData needs a system-memory surface as its destination.
    const HRESULT hr = m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &m_pWallpaperLockable, nullptr);
    if (FAILED(hr)) {
        m_bWallpaperTargetReady = false;
        LogPrintf(g_Log, "Failed to create wallpaper lockable texture: %s\n", DXGetErrorString(hr));
        return hr;
    }
    // The frames arrive in the root's own byte order: no overlay render target, no conversion shader.
    m_pDesktop = std::make_unique<RenderToDesktop>();
    std::unique_ptr<DesktopRenderer> renderer =
        m_DesktopRendererFactory ? m_DesktopRendererFactory(width, height) : CreateRootRenderer(width, height);
    // m_bSetUp is set before the renderer is checked. m_bReady is set only after a renderer is
    // installed, so a failed setup leaves a desktop object that is set up but not ready.
    m_pDesktop->m_bSetUp = true;
    if (!renderer) {
        m_bWallpaperTargetReady = false;
        LogPrintf(g_Log, "Failed to initialize RenderToDesktop object: %s\n", DXGetErrorString(E_FAIL));
        return E_FAIL;
    }
    m_pDesktop->SetRenderer(std::move(renderer));
    m_pDesktop->m_bReady = true;
    m_pDesktop->m_bManageBackgroundColor = true;
    m_pDesktop->SaveDesktopState();
    return hr;
}

void CD3DApplication::BindWallpaperTarget()
{
    // Level 0 of the scene texture becomes render target 0, and the current depth surface is set
    // again. Both holders release their references at return, while the device holds its own.
    SurfaceRef level, depth;
    IDirect3DTexture9* texture = m_pWallpaperSceneTarget->GetTexture();
    HRESULT hr = texture ? texture->GetSurfaceLevel(0, &level.p) : m_pWallpaperSceneTarget->GetLastResult();
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->SetRenderTarget(0, level.p);
    if (SUCCEEDED(hr) && SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&depth.p)))
        hr = m_pd3dDevice->SetDepthStencilSurface(depth.p);
    if (FAILED(hr)) {
        // Later frames go to the hidden window's back buffer.
        m_bWallpaperTargetReady = false;
        LogPrintf(g_Log, "Failed to set render target: %s\n", DXGetErrorString(hr));
    }
}

HRESULT CD3DApplication::PresentWallpaperFrame()
{
    // A lost or resetting device stops the frame here. The error is logged once and its code is
    // returned.
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(hr)) {
        WallpaperError("Wallpaper render error: failed to test cooperative level.\n");
        return hr;
    }
    if (!m_pDesktop->m_bReady) {
        WallpaperError("Wallpaper render error: render to desktop is not initialized.\n");
        return E_FAIL;
    }
    // A stopped wallpaper skips the read-back entirely and reports success.
    if (m_bWallpaperStopped)
        return S_OK;
    SurfaceRef lockable, target;
    hr = m_pWallpaperLockable->GetSurfaceLevel(0, &lockable.p);
    if (FAILED(hr)) {
        WallpaperError("Wallpaper render error: failed to lock wallpaper lockable texture.\n");
        return hr;
    }
    hr = m_pd3dDevice->GetRenderTarget(0, &target.p);
    if (FAILED(hr)) {
        WallpaperError("Wallpaper render error: failed to get render target.\n");
        return hr;
    }
    // The current render target, which is the scene texture after BindWallpaperTarget, is copied
    // into the system-memory texture so that the CPU can read it.
    hr = m_pd3dDevice->GetRenderTargetData(target.p, lockable.p);
    if (FAILED(hr)) {
        WallpaperError("Wallpaper render error: failed to get render target data.\n");
        return hr;
    }
    D3DLOCKED_RECT locked{};
    // Rows are locked.Pitch bytes apart, which can exceed width*4. For example, a 1920-wide
    // X8R8G8B8 frame has a pitch of at least 7680.
    hr = lockable.p->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        WallpaperError("Wallpaper render error: failed to lock rect.\n");
        return hr;
    }
    if (DesktopRenderer* renderer = m_pDesktop->GetRenderer(); renderer && m_pDesktop->m_bReady)
        hr = renderer->Render(static_cast<const BYTE*>(locked.pBits), locked.Pitch);
    // The unlock runs whatever Render returned, and Render's result becomes the frame's result.
    lockable.p->UnlockRect();
    // Shown from the second frame on: the first may still hold what the device had before.
    if (!m_pDesktop->m_bStarted && !m_bFirstWallpaperFrame)
        StartWallpaper();
    m_bFirstWallpaperFrame = false;
    return hr;
}

HRESULT CD3DApplication::StartWallpaper()
{
    m_bWallpaperStopped = false;
    // In child-window mode, starting only shows the window, and m_pDesktop->m_bStarted is left as
    // it was.
    if (m_bWallpaperMode && m_bDesktopChildWindow) {
        ShowWallpaperWindow();
        return S_OK;
    }
    if (!m_pDesktop || !m_pDesktop->IsActive())
        return S_OK;
    // The desktop state is saved at most once before the first background change, so that
    // RestoreDesktop has something to go back to.
    if (!m_pDesktop->IsSaved())
        m_pDesktop->SaveDesktopState();
    m_pDesktop->ApplyBackgroundWallpaper();
    const HRESULT hr = m_pDesktop->ShowOverlay();
    // m_bStarted follows ShowOverlay, so a failed show is tried again from the next presented
    // frame.
    m_pDesktop->m_bStarted = SUCCEEDED(hr);
    return hr;
}

HRESULT CD3DApplication::StopWallpaper()
{
    // std::exchange marks the wallpaper stopped and keeps the previous state. The window is hidden
    // only on the first stop, and a repeated stop returns S_OK.
    const bool wasStopped = std::exchange(m_bWallpaperStopped, true);
    if (m_bWallpaperMode && m_bDesktopChildWindow) {
        // The window would keep the last frame over the desktop's own background.
        const unsigned long window = WallpaperWindowId();
        if (window != 0 && !wasStopped && !platform::desktop::HideDesktopWindow(window)) {
            LogPrintf(g_Log, "Error: the wallpaper window cannot be hidden\n");
            return E_FAIL;
        }
        return S_OK;
    }
    if (!m_pDesktop || !m_pDesktop->IsActive())
        return S_OK;
    return m_pDesktop->RestoreDesktop();
}

bool CD3DApplication::WallpaperChangedByOthers()
{
    if (m_bDesktopChildWindow) {
        // Asked on every pass, stopped too, so that the server's news about the root never pile up.
        const bool changed = m_pBackgroundWatch && m_pBackgroundWatch->Changed();
        // A change seen while stopped is consumed by Changed() and never reported later.
        return changed && !m_bWallpaperStopped;
    }
    return m_pDesktop && m_pDesktop->WallpaperChangedByOthers();
}

void CD3DApplication::ReleaseWallpaperObjects()
{
    // StopWallpaper runs first, while the desktop object and the window still exist to be restored
    // or hidden. After that, each object is dropped, and the ready flag is cleared so that
    // IsWallpaperRenderPath becomes false.
    StopWallpaper();
    m_pDesktop.reset();
    m_pBackgroundWatch.reset();
    if (m_pWallpaperLockable) {
        m_pWallpaperLockable->Release();
        m_pWallpaperLockable = nullptr;
    }
    if (m_pWallpaperSceneTarget) {
        m_pWallpaperSceneTarget->Release();
        m_pWallpaperSceneTarget = nullptr;
    }
    m_bWallpaperTargetReady = false;
}
