/*
 * Creates, resets and tears down the Direct3D 9 device that runs on OpenGL, and answers its simple
 * queries. Create fills defaults into the presentation parameters and makes a window, then in
 * order loads and checks GL (InitContext), builds the back buffer, swap chain and optional
 * automatic depth surface, sets default states, claims the adapter mode and may start a presenting
 * thread. Reset releases the implicit surfaces and rebuilds them from new parameters, refusing
 * while the application holds default-pool resources. Resources listed in m_live are turned into
 * husks when the device is destroyed.
 */
#include "platform/d3d9/GLDevice.h"

#include "Foundation/Log.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/FrameProfile.h"
#include "platform/d3d9/GLConversions.h"
#include "platform/system/HeapTuning.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/GLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::d3d9 {

using gl::f;
using namespace glconv;

// The reference to the Direct3D object is held for the device's life and dropped in the
// destructor. The gamma ramp starts as identity: i * 257 spreads 0..255 over 0..65535, e.g. 255 *
// 257 = 65535.
GLDevice::GLDevice(GLDirect3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DPRESENT_PARAMETERS& params)
    : m_d3d(d3d), m_params(params)
{
    m_d3d->AddRef();
    m_creation = {adapter, D3DDEVTYPE_HAL, focus, behavior};
    for (int i = 0; i < 256; ++i)
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = static_cast<WORD>(i * 257);
}

GLDevice* GLDevice::Create(GLDirect3D* d3d, UINT adapter, HWND focus, DWORD behavior,
                           const D3DPRESENT_PARAMETERS& params)
{
    // Works on a copy, so the defaults chosen here are not written back to the caller, unlike
    // Reset. A zero size takes 640x480 when windowed, or the adapter mode's size in full screen.
    D3DPRESENT_PARAMETERS p = params;
    D3DDISPLAYMODE mode{};
    d3d->GetAdapterDisplayMode(adapter, &mode);
    if (p.BackBufferWidth == 0)
        p.BackBufferWidth = p.Windowed ? 640 : mode.Width;
    if (p.BackBufferHeight == 0)
        p.BackBufferHeight = p.Windowed ? 480 : mode.Height;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;

    desktop::GLWindowOptions options;
    options.Width = static_cast<int>(p.BackBufferWidth);
    options.Height = static_cast<int>(p.BackBufferHeight);
    options.FullScreen = !p.Windowed;
    options.Monitor = static_cast<int>(adapter);
    // The window is hidden on SDL's offscreen driver and when DeviceWindowsHidden asks for it.
    options.Visible = desktop::GLWindow::VideoDriver() != "offscreen" && !DeviceWindowsHidden();
    auto window = desktop::GLWindow::Create(options);
    if (!window) {
        LogPrintf(g_Log, "FAILED to %s\n", desktop::GLWindow::LastError().c_str());
        return nullptr;
    }

    auto* device = new GLDevice(d3d, adapter, focus, behavior, p);
    device->m_window = std::move(window);
    if (!device->InitContext() || !device->CreateImplicitSurfaces()) {
        device->Release();
        return nullptr;
    }
    // StartPresenter comes last because it needs the window and m_rendersOnCpu, which InitContext
    // sets.
    device->SetDefaultStates();
    device->HoldAdapterMode();
    device->StartPresenter(options.Visible);
    return device;
}

void GLDevice::StartPresenter(bool visible)
{
    // Only a renderer on the processor waits in the swap, and only an X window has a swap worth
    // moving (SDL's offscreen driver has no window to put frames into).
    const char* wanted = std::getenv("VELLMOOR_PRESENT_THREAD");
    // A presenting thread starts only when all hold: a CPU renderer, a visible window, the x11
    // video driver, and VELLMOOR_PRESENT_THREAD unset or anything but "0". If GLPresenter::Start
    // returns null, m_presenter stays empty and nothing is logged.
    if (!m_rendersOnCpu || !visible || desktop::GLWindow::VideoDriver() != "x11" ||
        (wanted && std::strcmp(wanted, "0") == 0))
        return;
    m_presenter = GLPresenter::Start(*m_window);
    if (m_presenter)
        LogPrintf(g_Log, "OpenGL: frames reach the window from a thread of their own\n");
}

void GLDevice::HoldAdapterMode()
{
    // Fields in D3DDISPLAYMODE order: width, height, refresh rate, format. A windowed device
    // passes null, as the destructor does when a full-screen device goes.
    const D3DDISPLAYMODE mode = {m_params.BackBufferWidth, m_params.BackBufferHeight,
                                 m_params.FullScreen_RefreshRateInHz, m_params.BackBufferFormat};
    m_d3d->HoldAdapterMode(m_creation.AdapterOrdinal, m_params.Windowed ? nullptr : &mode);
}

bool GLDevice::InitContext()
{
    const char* missing = nullptr;
    // missing names the entry point that failed to load, or "?" when none was named.
    if (!gl::Load(&desktop::GLWindow::GetProcAddress, &missing)) {
        LogPrintf(g_Log, "FAILED to load OpenGL entry point %s\n", missing ? missing : "?");
        return false;
    }
    // Runs after gl::Load, because profiling puts its wrappers into the entry-point table the load
    // has just filled.
    profile::Start();
    GLint major = 0, minor = 0;
    f.GetIntegerv(GL_MAJOR_VERSION, &major);
    f.GetIntegerv(GL_MINOR_VERSION, &minor);
    // Clip control and image copies are core from 4.5 and 4.3; otherwise the extension list is
    // scanned, stopping once both are found.
    bool clipControl = major > 4 || (major == 4 && minor >= 5);
    m_copiesImages = major > 4 || (major == 4 && minor >= 3);
    GLint extensions = 0;
    f.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions && !(clipControl && m_copiesImages); ++i) {
        const auto* name = reinterpret_cast<const char*>(f.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        clipControl = clipControl || (name && std::strcmp(name, "GL_ARB_clip_control") == 0);
        m_copiesImages = m_copiesImages || (name && std::strcmp(name, "GL_ARB_copy_image") == 0);
    }
    // major * 10 + minor compares versions: 3.2 gives 32 and fails, 4.0 gives 40 and passes.
    if (major * 10 + minor < 33 || !clipControl) {
        LogPrintf(g_Log, "FAILED to find OpenGL 3.3 with ARB_clip_control (have %d.%d)\n", major, minor);
        return false;
    }
    const auto* renderer = reinterpret_cast<const char*>(f.GetString(GL_RENDERER));
    // llvmpipe and softpipe are Mesa's software rasterizers; this flag drives the caps bit, heap
    // keeping and the presenting thread.
    m_rendersOnCpu = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
    // KeepFreedHeap is called only for a CPU renderer, and the line is logged only when it returns
    // true.
    if (m_rendersOnCpu && system::KeepFreedHeap())
        LogPrintf(g_Log, "OpenGL renders on the CPU (%s): freed heap memory is kept for the next frame\n", renderer);
    if (const char* thread = std::getenv("mesa_glthread"); thread && std::strcmp(thread, "true") == 0)
        LogPrintf(g_Log, "OpenGL: Mesa's GL thread asked for (mesa_glthread=true)\n");
    // Direct3D's depth range and winding; the framebuffer keeps Direct3D's row order.
    f.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // Counter-clockwise front faces and first-vertex provoking match Direct3D's flat shading,
    // which takes the first vertex's colour.
    f.FrontFace(GL_CCW);
    f.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    f.GenFramebuffers(1, &m_drawFbo);
    f.GenFramebuffers(1, &m_readFbo);
    f.GenFramebuffers(1, &m_frontFbo);
    f.GenVertexArrays(1, &m_vao);
    // One vertex array object stays bound for the device's life; a core context needs one bound to
    // draw.
    f.BindVertexArray(m_vao);
    f.GenBuffers(1, &m_upVertexRing);
    f.GenBuffers(1, &m_upIndexRing);
    f.BindBuffer(GL_ARRAY_BUFFER, m_upVertexRing);
    // The user-pointer rings are allocated at full size with no data; draws stream into them.
    f.BufferData(GL_ARRAY_BUFFER, kUserRingBytes, nullptr, GL_STREAM_DRAW);
    f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndexRing);
    f.BufferData(GL_ELEMENT_ARRAY_BUFFER, kUserRingBytes, nullptr, GL_STREAM_DRAW);
    // Binding the element buffer above attached it to the bound vertex array, so the shadow
    // records it and no rebind is sent.
    m_boundIndexBuffer = m_upIndexRing;
    // The register files live in two buffers bound once to their block bindings; uploads write
    // into them.
    f.GenBuffers(2, m_registerBuffers);
    // Zero-filled register files, one per shader stage, each bound to uniform block binding 0 or 1
    // for good.
    const std::vector<uint8_t> zeros(shadercompiler::kRegisterFileSize, 0);
    for (GLuint binding = 0; binding < 2; ++binding) {
        f.BindBuffer(GL_UNIFORM_BUFFER, m_registerBuffers[binding]);
        f.BufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(zeros.size()), zeros.data(), GL_DYNAMIC_DRAW);
        f.BindBufferBase(GL_UNIFORM_BUFFER, binding, m_registerBuffers[binding]);
    }
    // The calls above changed GL state behind the shadow, so it is forgotten and the next draw
    // sends every state afresh.
    m_gl.Forget();
    ForgetAttributeState();
    // IMMEDIATE turns vsync off; any other interval, the default included, gives a swap interval
    // of 1.
    m_window->SetSwapInterval(m_params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    // Any GL error raised during setup fails device creation.
    return f.GetError() == GL_NO_ERROR;
}

bool GLDevice::CreateImplicitSurfaces()
{
    // Fields in D3DSURFACE_DESC order: format, type, usage, pool, multisample type and quality,
    // width, height.
    const D3DSURFACE_DESC back = {m_params.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                  D3DMULTISAMPLE_NONE, 0, m_params.BackBufferWidth, m_params.BackBufferHeight};
    auto* backBuffer = new GLSurface(this, back, true);
    backBuffer->Implicit = true;
    if (!backBuffer->Create()) {
        LogPrintf(g_Log, "FAILED to create the back buffer (%ux%u %s)\n", back.Width, back.Height,
                  GetFormatName(back.Format) ? GetFormatName(back.Format) : "?");
        backBuffer->Release();
        return false;
    }
    m_swapChain = new GLSwapChain(this, backBuffer);
    if (m_params.EnableAutoDepthStencil) {
        const D3DSURFACE_DESC depth = {m_params.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                                       D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, m_params.BackBufferWidth,
                                       m_params.BackBufferHeight};
        m_autoDepth = new GLSurface(this, depth, false);
        m_autoDepth->Implicit = true;
        if (!m_autoDepth->Create()) {
            LogPrintf(g_Log, "FAILED to create the depth buffer\n");
            return false;
        }
    }
    // The render-target and depth bindings take references of their own; with no automatic depth
    // surface the depth binding is cleared.
    Replace<IDirect3DSurface9>(m_renderTargets[0], backBuffer);
    Replace<IDirect3DSurface9>(m_depthStencil, m_autoDepth);
    // Viewport and scissor cover the whole back buffer, and the dirty flags make the next draw
    // send targets and every state group.
    m_state.Viewport = {0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.f, 1.f};
    m_state.Scissor = {0, 0, static_cast<LONG>(m_params.BackBufferWidth), static_cast<LONG>(m_params.BackBufferHeight)};
    m_targetsDirty = true;
    // The new back buffer holds no presented frame, so a read-back fails until the first Present.
    m_backHoldsPresented = false;
    m_dirty = kDirtyAllGroups;
    TouchAllGroups();
    return true;
}

// Bindings are dropped first, then the swap chain and automatic depth surface the device holds.
void GLDevice::ReleaseImplicitSurfaces()
{
    for (auto& rt : m_renderTargets)
        Replace<IDirect3DSurface9>(rt, nullptr);
    Replace<IDirect3DSurface9>(m_depthStencil, nullptr);
    if (m_swapChain)
        m_swapChain->Release();
    m_swapChain = nullptr;
    if (m_autoDepth)
        m_autoDepth->Release();
    m_autoDepth = nullptr;
    // Waits for the presenting thread before the pending late frame is released.
    if (m_presenter)
        m_presenter->WaitIdle();
    if (m_lateFrame)
        m_lateFrame->Release();
    m_lateFrame = nullptr;
    m_lateFramePending = m_presentedLate = false;
}

void GLDevice::SetDefaultStates()
{
    // The default depth test depends on whether an automatic depth stencil exists, as in Direct3D.
    m_state.SetDefaults(m_params.EnableAutoDepthStencil != FALSE);
    m_fvf = 0;
    m_keyDirty = m_targetsDirty = true;
    m_completeTargets.clear();
    ForgetAttributeState();
    m_dirty = kDirtyAllGroups;
    // One bit per sampler: all 16 are marked for resending.
    m_samplerDirty = 0xFFFF;
    m_registerDirty[0] = m_registerDirty[1] = RegisterUpload{};
    TouchAllGroups();
}

// Drops every reference the device holds through its bindings; each stream is reset to {} after
// its buffer is released, clearing offset and stride.
void GLDevice::UnbindAll()
{
    for (auto& t : m_textures)
        Replace<IDirect3DBaseTexture9>(t, nullptr);
    for (auto& s : m_streams) {
        Replace<IDirect3DVertexBuffer9>(s.Buffer, nullptr);
        s = {};
    }
    Replace<IDirect3DIndexBuffer9>(m_indices, nullptr);
    Replace<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    Replace<IDirect3DVertexShader9>(m_vertexShader, nullptr);
    Replace<IDirect3DPixelShader9>(m_pixelShader, nullptr);
    for (auto& rt : m_renderTargets)
        Replace<IDirect3DSurface9>(rt, nullptr);
    Replace<IDirect3DSurface9>(m_depthStencil, nullptr);
    m_fvf = 0;
}

GLDevice::~GLDevice()
{
    // The presenting thread stops first, so nothing else uses the window while GL objects are
    // deleted.
    m_presenter.reset();
    UnbindAll();
    ReleaseImplicitSurfaces();
    // GL deletions act on the current context, so the window's context is made current before any
    // of them.
    m_window->MakeCurrent();
    for (auto& p : m_fixedPrograms)
        f.DeleteProgram(p.second.Name);
    for (auto& p : m_shaderPrograms)
        f.DeleteProgram(p.second.Name);
    for (auto& p : m_mixedPrograms)
        f.DeleteProgram(p.second.Name);
    // Objects the application still holds keep working as husks without GL names.
    const std::set<GLObject*> live = m_live;
    for (GLObject* o : live)
        o->DeviceGone();
    m_live.clear();
    f.DeleteFramebuffers(1, &m_drawFbo);
    f.DeleteFramebuffers(1, &m_readFbo);
    f.DeleteFramebuffers(1, &m_frontFbo);
    if (m_frontTexture)
        f.DeleteTextures(1, &m_frontTexture);
    ReleaseGammaObjects();
    f.DeleteVertexArrays(1, &m_vao);
    f.DeleteBuffers(1, &m_upVertexRing);
    f.DeleteBuffers(1, &m_upIndexRing);
    f.DeleteBuffers(2, m_registerBuffers);
    for (const auto& entry : m_samplerObjects)
        f.DeleteSamplers(1, &entry.second);
    m_window.reset();
    // A full-screen device lets go of the adapter mode it claimed.
    if (!m_params.Windowed)
        m_d3d->HoldAdapterMode(m_creation.AdapterOrdinal, nullptr);
    m_d3d->Release();
}

ULONG GLDevice::Release()
{
    // The caller must not touch the device after this returns 0.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT GLDevice::TestCooperativeLevel()
{
    // m_lost is set through LoseOpenGLDevice: the first call after a loss gives DEVICELOST, later
    // calls NOTRESET, until Reset clears both flags.
    if (!m_lost)
        return D3D_OK;
    if (!m_lostReported) {
        m_lostReported = true;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

HRESULT GLDevice::GetDirect3D(IDirect3D9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    m_d3d->AddRef();
    *out = m_d3d;
    return D3D_OK;
}

HRESULT GLDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    const HRESULT hr = m_d3d->GetDeviceCaps(m_creation.AdapterOrdinal, D3DDEVTYPE_HAL, caps);
    // A renderer on the processor rasterizes in software: callers that tune for it can tell.
    if (SUCCEEDED(hr) && m_rendersOnCpu)
        caps->DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    return hr;
}

HRESULT GLDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    // Only the implicit swap chain 0 has a display mode here.
    if (!mode || swapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_d3d->GetAdapterDisplayMode(m_creation.AdapterOrdinal, mode);
}

HRESULT GLDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_creation;
    return D3D_OK;
}

HRESULT GLDevice::SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* bitmap)
{
    D3DSURFACE_DESC desc{};
    // Needs an A8R8G8B8 bitmap with the hotspot inside it, e.g. hotX 0..31 for a 32-wide cursor.
    if (!bitmap || FAILED(bitmap->GetDesc(&desc)) || desc.Format != D3DFMT_A8R8G8B8 || hotX >= desc.Width ||
        hotY >= desc.Height)
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (FAILED(bitmap->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    platform::desktop::CursorImage image;
    image.width = static_cast<int>(desc.Width);
    image.height = static_cast<int>(desc.Height);
    image.hotX = static_cast<int>(hotX);
    image.hotY = static_cast<int>(hotY);
    image.argb.resize(static_cast<size_t>(desc.Width) * desc.Height);
    // Copies row by row because the locked pitch can exceed width * 4: a 32-wide cursor copies 128
    // bytes from rows Pitch bytes apart.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&image.argb[static_cast<size_t>(y) * desc.Width],
                    static_cast<const unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    desc.Width * 4u);
    bitmap->UnlockRect();
    // Kept so that ShowCursor can apply it later; it is applied now only while the cursor is
    // shown.
    m_cursorImage = std::move(image);
    if (m_cursorShown)
        platform::desktop::Input().SetCursor(&m_cursorImage);
    return D3D_OK;
}

BOOL GLDevice::ShowCursor(BOOL show)
{
    const BOOL old = m_cursorShown;
    m_cursorShown = show;
    // Without a picture there is no device cursor to show: the pointer stays as the window has it.
    if (show && !m_cursorImage.argb.empty())
        platform::desktop::Input().SetCursor(&m_cursorImage);
    else if (!show && old)
        platform::desktop::Input().SetCursor(nullptr);
    return old;
}

HRESULT GLDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** out)
{
    // Index 0 is the implicit chain and 1..n the extra chains, so index == size is valid: with two
    // extra chains, 0..2 are accepted. The returned chain carries a new reference.
    if (!out || !m_swapChain || index > m_extraChains.size())
        return D3DERR_INVALIDCALL;
    *out = index == 0 ? m_swapChain : m_extraChains[index - 1];
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    // As Direct3D: every default-pool resource of the application must be gone first.
    for (GLObject* o : m_live) {
        // Implicit surfaces are exempt: the device owns them and rebuilds them below.
        if (o->DefaultPool && !o->Implicit) {
            LogPrintf(g_Log, "FAILED to reset the device: default-pool resources are still alive\n");
            return D3DERR_INVALIDCALL;
        }
    }
    // The context must be current before surfaces backed by GL objects are released.
    m_window->MakeCurrent();
    UnbindAll();
    ReleaseImplicitSurfaces();
    D3DPRESENT_PARAMETERS p = *params;
    // A zero size takes the window's drawable size, at least 1 pixel; unlike Create, the chosen
    // values are written back to the caller.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        int w = 0, h = 0;
        m_window->GetDrawableSize(&w, &h);
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_params = p;
    *params = p;
    // m_params is assigned first because HoldAdapterMode reads it.
    HoldAdapterMode();
    m_window->Resize(static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
    m_window->SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    // On failure the device is left without implicit surfaces.
    if (!CreateImplicitSurfaces())
        return D3DERR_NOTAVAILABLE;
    // States return to their defaults, as Direct3D's Reset does, and the lost flags and scene are
    // cleared.
    SetDefaultStates();
    m_lost = false;
    m_lostReported = false;
    m_inScene = false;
    return D3D_OK;
}

}  // namespace platform::d3d9
