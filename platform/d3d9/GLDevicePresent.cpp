// Presentation of the OpenGL device: scenes, Present, swap chains and the kept frame.
#include "platform/d3d9/GLDevice.h"

#include "Foundation/Log.h"
#include "platform/d3d9/FrameProfile.h"
#include "platform/d3d9/GLConversions.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/GLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::d3d9 {

using gl::f;
using namespace glconv;

// A zero width or height takes the device's back buffer size, and an unknown format becomes
// X8R8G8B8. These adjusted parameters are written back to the caller. Each chain gets its own
// window and back buffer surface and stays in m_extraChains until ChainGone removes it.
HRESULT GLDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** out)
{
    if (!params || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    D3DPRESENT_PARAMETERS p = *params;
    if (p.BackBufferWidth == 0)
        p.BackBufferWidth = m_params.BackBufferWidth;
    if (p.BackBufferHeight == 0)
        p.BackBufferHeight = m_params.BackBufferHeight;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    desktop::GLWindowOptions options;
    options.Width = static_cast<int>(p.BackBufferWidth);
    options.Height = static_cast<int>(p.BackBufferHeight);
    // The n-th additional chain covers the n-th other monitor (borderless, full screen), as the
    // heads of a multi-monitor device do; on a single monitor it is a window of its own.
    const int displays = desktop::GLWindow::DisplayCount();
    // The window is full screen when the application asks for it, or whenever there is more than
    // one display.
    options.FullScreen = !p.Windowed || displays > 1;
    // For example, with adapter 0 and two displays, the first chain gets (0+1+0)%2 = 1 and the
    // second gets (0+1+1)%2 = 0. std::max keeps the divisor at least 1 when no display is counted.
    options.Monitor = static_cast<int>((m_creation.AdapterOrdinal + 1 + m_extraChains.size()) %
                                       static_cast<size_t>(std::max(displays, 1)));
    // Under the offscreen video driver the window is created hidden.
    options.Visible = desktop::GLWindow::VideoDriver() != "offscreen";
    auto window = desktop::GLWindow::Create(options);
    // The device's own window is made current again before the result is checked, so later GL
    // calls go to it whether or not creation succeeded.
    m_window->MakeCurrent();
    if (!window) {
        LogPrintf(g_Log, "FAILED to %s\n", desktop::GLWindow::LastError().c_str());
        return D3DERR_NOTAVAILABLE;
    }
    // The chain's back buffer is a single-sample render target in the default pool.
    const D3DSURFACE_DESC back = {p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                  D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
    auto* backBuffer = new GLSurface(this, back, true);
    backBuffer->Implicit = true;
    if (!backBuffer->Create()) {
        backBuffer->Release();
        return D3DERR_INVALIDCALL;
    }
    auto* chain = new GLSwapChain(this, backBuffer, std::move(window), p);
    // The number of chains recorded here picks the monitor for the next chain.
    m_extraChains.push_back(chain);
    *params = p;
    *out = chain;
    return D3D_OK;
}

// Every entry for the chain is removed, and the device's window is made current again, since the
// chain's window may have been current.
void GLDevice::ChainGone(GLSwapChain* chain)
{
    m_extraChains.erase(std::remove(m_extraChains.begin(), m_extraChains.end(), chain), m_extraChains.end());
    if (m_window)
        m_window->MakeCurrent();
}

// The destination y runs from wh down to 0, so the blit flips the top-down rows and stretches them
// over the drawable with linear filtering. For example, a 640×480 back buffer shown in a 1280×960
// drawable maps source row 0 to the bottom of GL's range, which is the top of the window.
HRESULT GLDevice::PresentChain(GLSwapChain* chain)
{
    if (m_lost)
        return D3DERR_DEVICELOST;
    GLSurface* back = chain->BackBuffer();
    const GLint w = static_cast<GLint>(back->Desc().Width), h = static_cast<GLint>(back->Desc().Height);
    // Same context, the other window's drawable: framebuffer objects stay valid.
    chain->Window()->MakeCurrent();
    // A blit obeys the scissor test, so scissor is switched off here. kDirtyScissor then makes the
    // device restore its own setting.
    m_gl.Enable(GL_SCISSOR_TEST, false);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    back->Attach(GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int ww = 0, wh = 0;
    chain->Window()->GetDrawableSize(&ww, &wh);
    f.BlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    chain->Window()->Swap();
    // The shared context is returned to the device's window for the next draws.
    m_window->MakeCurrent();
    m_targetsDirty = true;
    m_dirty |= kDirtyScissor;
    return D3D_OK;
}

namespace {

// Presents closer together than this come from a frame loop: its next frame draws soon after, and
// the window gets the frame then. Slower ones (a loading screen between steps of work) go at once.
constexpr double kSteadyFrameSeconds = 0.1;

}  // namespace

HRESULT GLDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*)
{
    if (m_lost)
        return D3DERR_DEVICELOST;
    const double start = profile::WallSeconds();
    HandOverLateFrame();
    // The frame in the presenting thread's hands keeps its texture until it is in the window.
    if (m_presenter)
        m_presenter->WaitIdle();
    GLSurface* back = m_swapChain->BackBuffer();
    const D3DSURFACE_DESC& d = back->Desc();
    // Presented again with nothing written since: the late frame's surface holds the picture.
    if (m_presentedLate && !m_wroteSincePresent)
        back->ExchangeTexture(*m_lateFrame);
    // The first present is never steady. Otherwise, a present 0.05 s after the previous one is
    // steady, and one 0.2 s after it is not. Presenting late also needs a draw since the last
    // present, the DISCARD swap effect and a successful PresentLate. Because of the && chain,
    // PresentLate's texture exchange happens only when all the other conditions hold.
    const bool steady = m_lastPresentSeconds >= 0.0 && start - m_lastPresentSeconds < kSteadyFrameSeconds;
    // A frame that only cleared (a black screen before the monitor goes off) is shown at once.
    m_presentedLate = steady && m_drewSincePresent && m_params.SwapEffect == D3DSWAPEFFECT_DISCARD &&
                      PresentLate(*back);
    // A frame not presented late is shown now. A late frame is handed to the presenter at once
    // when there is a presenter and the ramp is the identity; otherwise it stays pending.
    if (!m_presentedLate)
        ShowInWindow(*back);
    else if (m_presenter && !GammaChangesColours())
        HandOverLateFrameNow();
    m_lastPresentSeconds = start;
    m_drewSincePresent = m_wroteSincePresent = false;
    // The back buffer holds the presented frame until something draws into it; only then is it
    // copied, and only once a read-back asked for presented frames. A frame presented late stays
    // in the late frame's surface instead.
    m_hasPresented = true;
    // A late frame's picture has moved to m_lateFrame's surface, so the back buffer no longer
    // holds it.
    m_backHoldsPresented = !m_presentedLate;
    m_frontKept = false;
    // The presented size is recorded for PresentedFrame and KeepPresentedFrameNow, which read from
    // this frame later.
    m_presentedWidth = d.Width;
    m_presentedHeight = d.Height;
    m_targetsDirty = true;
    if (profile::g_Enabled) {
        profile::g_Frame.presentSeconds += profile::WallSeconds() - start;
        profile::EndFrame();
    }
    return D3D_OK;
}

// The presenting thread must finish before this thread draws into the window. The frame is flipped
// and stretched as in PresentChain. The ramp pass runs only when the ramp changes colours, and if
// that pass fails the plain blit is used instead.
void GLDevice::ShowInWindow(const GLSurface& frame)
{
    if (m_presenter)
        m_presenter->WaitIdle();
    const D3DSURFACE_DESC& d = frame.Desc();
    m_gl.Enable(GL_SCISSOR_TEST, false);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    frame.Attach(GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    const GLint w = static_cast<GLint>(d.Width), h = static_cast<GLint>(d.Height);
    // The window's framebuffer has GL's bottom-up rows.
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int ww = 0, wh = 0;
    m_window->GetDrawableSize(&ww, &wh);
    if (!GammaChangesColours() || !PresentThroughGamma(w, h, ww, wh))
        f.BlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    m_window->Swap();
    m_targetsDirty = true;
    m_dirty |= kDirtyScissor;
}

// The late-frame surface is made again whenever its size or format differs from the back buffer's.
// ExchangeTexture then trades textures between the two, so the presented picture lives in
// m_lateFrame. The function returns false only when the surface cannot be created; Present then
// shows the frame at once.
bool GLDevice::PresentLate(GLSurface& back)
{
    const D3DSURFACE_DESC& d = back.Desc();
    if (m_lateFrame && (m_lateFrame->Desc().Width != d.Width || m_lateFrame->Desc().Height != d.Height ||
                        m_lateFrame->Desc().Format != d.Format)) {
        m_lateFrame->Release();
        m_lateFrame = nullptr;
    }
    if (!m_lateFrame) {
        auto* surface = new GLSurface(this, d, true);
        surface->Implicit = true;
        if (!surface->Create()) {
            surface->Release();
            return false;
        }
        m_lateFrame = surface;
    }
    back.ExchangeTexture(*m_lateFrame);
    m_lateFramePending = true;
    return true;
}

// The pending flag is cleared first. With a presenter and an identity ramp, the late frame's
// texture goes to the presenter together with the frame size and drawable size. Otherwise the
// frame is drawn on this thread by ShowInWindow, which is the path that applies the ramp.
void GLDevice::HandOverLateFrameNow()
{
    m_lateFramePending = false;
    const double start = profile::g_Enabled ? profile::WallSeconds() : 0.0;
    if (m_presenter && !GammaChangesColours()) {
        int ww = 0, wh = 0;
        m_window->GetDrawableSize(&ww, &wh);
        const D3DSURFACE_DESC& d = m_lateFrame->Desc();
        m_presenter->Show(m_lateFrame->OwnTexture(), static_cast<GLint>(d.Width), static_cast<GLint>(d.Height), ww, wh);
    } else {
        ShowInWindow(*m_lateFrame);
    }
    if (profile::g_Enabled)
        profile::g_Frame.presentSeconds += profile::WallSeconds() - start;
}

// m_backHoldsPresented is cleared even when no copy is made. After that, PresentedFrame can read
// only a kept copy. The copy is made only after a read-back has set m_frontWanted. The texture is
// allocated again when the presented size changes.
void GLDevice::KeepPresentedFrameNow()
{
    m_backHoldsPresented = false;
    if (!m_frontWanted || !m_swapChain)
        return;
    GLSurface* back = m_swapChain->BackBuffer();
    const GLint w = static_cast<GLint>(m_presentedWidth), h = static_cast<GLint>(m_presentedHeight);
    if (!m_frontTexture || m_frontWidth != m_presentedWidth || m_frontHeight != m_presentedHeight) {
        if (!m_frontTexture)
            f.GenTextures(1, &m_frontTexture);
        BindForUpload(GL_TEXTURE_2D, m_frontTexture);
        f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        m_frontWidth = m_presentedWidth;
        m_frontHeight = m_presentedHeight;
    }
    m_gl.Enable(GL_SCISSOR_TEST, false);
    m_dirty |= kDirtyScissor;
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    back->Attach(GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_frontFbo);
    f.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frontTexture, 0);
    // The 1:1 blit with no flip keeps the back buffer's top-down rows in the kept frame.
    f.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    m_frontKept = true;
    m_targetsDirty = true;
}

// The source is chosen in this order: the late frame's surface, then the untouched back buffer,
// then the kept copy. Setting m_frontWanted on the first call means frames are kept only from then
// on. A frame drawn over before any read-back has been requested therefore cannot be returned.
bool GLDevice::PresentedFrame(UINT* width, UINT* height, std::vector<uint32_t>* pixels)
{
    m_frontWanted = true;  // from now on a frame drawn over is copied first
    if (!m_hasPresented || !m_swapChain)
        return false;
    if (m_presentedLate || m_backHoldsPresented) {
        f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        const GLSurface* frame = m_presentedLate ? m_lateFrame : m_swapChain->BackBuffer();
        frame->Attach(GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    } else if (m_frontKept) {
        f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_frontFbo);
    } else {
        LogPrintf(g_Log, "FAILED to read the presented frame: it was drawn over before the first read-back\n");
        return false;
    }
    *width = m_presentedWidth;
    *height = m_presentedHeight;
    // The surfaces already hold top-down rows, so the read needs no flip.
    pixels->resize(static_cast<size_t>(m_presentedWidth) * m_presentedHeight);
    f.ReadBuffer(GL_COLOR_ATTACHMENT0);
    f.PixelStorei(GL_PACK_ALIGNMENT, 4);
    f.ReadPixels(0, 0, static_cast<GLsizei>(m_presentedWidth), static_cast<GLsizei>(m_presentedHeight), GL_BGRA,
                 GL_UNSIGNED_BYTE, pixels->data());
    // The back buffer's format decides whether the frame has alpha.
    if (m_swapChain->BackBuffer()->Desc().Format != D3DFMT_A8R8G8B8)
        for (uint32_t& p : *pixels)
            p |= 0xFF000000u;
    return true;
}

// Only the implicit swap chain 0 is reachable through the device.
HRESULT GLDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out)
{
    if (swapChain != 0 || !m_swapChain)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetBackBuffer(index, type, out);
}

// Chain 0 is reported as being in vertical blank at scanline 0.
HRESULT GLDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status)
{
    if (!status || swapChain != 0)
        return D3DERR_INVALIDCALL;
    *status = {TRUE, 0};
    return D3D_OK;
}

// The flags argument is ignored, and a null ramp or a chain other than 0 changes nothing. Marking
// the ramp dirty makes the next gamma pass rebuild the ramp texture.
void GLDevice::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp)
{
    if (swapChain == 0 && ramp) {
        m_gamma = *ramp;
        m_gammaRampDirty = true;
    }
}

void GLDevice::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    if (swapChain == 0 && ramp)
        *ramp = m_gamma;
}

// The destination must be a CPU-side A8R8G8B8 surface. It is zeroed first, so when no frame can be
// read the call still returns D3D_OK with zero pixels. Only the overlapping rectangle is copied.
// For example, an 800×600 frame into a 640×480 surface copies 640 pixels per row for 480 rows, at
// a stride of Width*4 bytes.
HRESULT GLDevice::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface)
{
    GLSurface* dst = AsGLSurface(destSurface);
    if (swapChain != 0 || !dst || !dst->Cpu() || dst->Desc().Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    UINT w = 0, h = 0;
    std::vector<uint32_t> pixels;
    GLLevel* to = dst->Cpu();
    std::fill(to->Bytes.begin(), to->Bytes.end(), 0);
    if (!PresentedFrame(&w, &h, &pixels))
        return D3D_OK;
    const UINT cw = std::min(w, dst->Desc().Width), ch = std::min(h, dst->Desc().Height);
    for (UINT y = 0; y < ch; ++y)
        std::memcpy(to->Bytes.data() + static_cast<size_t>(y) * dst->Desc().Width * 4, pixels.data() + static_cast<size_t>(y) * w, cw * 4);
    return D3D_OK;
}

HRESULT GLDevice::BeginScene()
{
    // Nested BeginScene calls are rejected.
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT GLDevice::EndScene()
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    // Ending a scene flushes the queued GL commands to the driver.
    f.Flush();
    return D3D_OK;
}

}  // namespace platform::d3d9
