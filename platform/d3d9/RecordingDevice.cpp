/*
 * Implements an IDirect3DDevice9 that draws nothing but checks calls much as Direct3D does, keeps
 * the bound state and records what happens so it can be inspected later. When m_recordCalls is
 * set, a call appends a text line such as "SetTexture(0, #3)" to m_calls, and each accepted draw
 * appends a DrawRecord that snapshots the current bindings and render states. Resources are
 * recording objects created with this device as owner, and the live ones are kept in m_live. Reset
 * uses that set to refuse while default-pool resources remain, and the destructor uses it to
 * notify any that survive. Surface contents are byte arrays in SurfaceStore, which copies,
 * stretches, fills and clears change through the PixelFormat conversions. Device loss is
 * simulated: LoseDevice sets it, TestCooperativeLevel and Present report it, and only a successful
 * Reset clears it.
 */
#include "platform/d3d9/RecordingDevice.h"

#include "platform/d3d9/Backend.h"

#include "platform/d3d9/PixelFormat.h"
#include "platform/d3d9/RecordingObjects.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace platform::d3d9 {
namespace {

// One argument of a recorded call.
struct Arg {
    // The rendered text of the value as it appears between the parentheses of a recorded call.
    std::string Text;
    // One constructor per integer width, so that a braced list of mixed int, UINT, DWORD and
    // 64-bit arguments picks an exact overload with no ambiguous conversion.
    Arg(int v) : Text(std::to_string(v)) {}
    Arg(unsigned v) : Text(std::to_string(v)) {}
    Arg(long v) : Text(std::to_string(v)) {}
    Arg(unsigned long v) : Text(std::to_string(v)) {}
    Arg(long long v) : Text(std::to_string(v)) {}
    Arg(unsigned long long v) : Text(std::to_string(v)) {}
    // Floats such as Clear's z or the viewport depths go through a stream, which prints 0.5 as
    // "0.5" instead of std::to_string's "0.500000".
    Arg(double v)
    {
        std::ostringstream s;
        s << v;
        Text = s.str();
    }
    // Objects print as "#" plus their recording id, so a log names resources the same way on every
    // run. An object that is no RecordingObject prints as "#0", because IdOf returns 0 for it.
    Arg(const IUnknown* object) : Text(object ? "#" + std::to_string(RecordingDevice::IdOf(object)) : "null") {}
    // Lets a literal nullptr be passed directly, which an IUnknown pointer overload alone would
    // make ambiguous.
    Arg(std::nullptr_t) : Text("null") {}
};

// Joins the name and the argument texts into one call line. For example, Format("SetRenderState",
// {7, 1}) gives "SetRenderState(7, 1)", and an empty list gives "Present()".
std::string Format(const char* name, std::initializer_list<Arg> args)
{
    std::string text = name;
    text += '(';
    // Tracks whether a separator is needed, so the list has ", " only between arguments and never
    // after the last one.
    bool first = true;
    for (const Arg& a : args) {
        if (!first)
            text += ", ";
        text += a.Text;
        first = false;
    }
    text += ')';
    return text;
}

// Rebinds a reference-counted slot. The new value is AddRef'd before the old one is released, so
// setting a slot to the object it already holds never drops that object's count to zero in
// between. A null value just unbinds.
template <class T>
void Replace(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Vertices a non-indexed draw consumes, or indices an indexed draw reads, for a primitive count.
// Lists multiply, and strips and fans share vertices: 3 triangles need 9 vertices as a list but 5
// as a strip. Any unknown type gives 0.
UINT VerticesOf(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// Relies on the Direct3D enumeration placing the six primitive types contiguously from point list
// to triangle fan.
bool ValidType(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

}  // namespace

// Recording id of an object, or 0 when it is null or not one of the recording classes. The
// dynamic_cast is what tells a foreign IUnknown apart.
uint32_t RecordingDevice::IdOf(const IUnknown* object)
{
    const auto* recorded = object ? dynamic_cast<const RecordingObject*>(object) : nullptr;
    if (recorded)
        return recorded->Id();
    return 0;
}

// The device keeps its own copy of the present parameters and holds a reference on the creating
// object for its whole life.
RecordingDevice::RecordingDevice(RecordingDirect3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                 const D3DPRESENT_PARAMETERS& params)
    : m_d3d(d3d), m_params(params)
{
    m_d3d->AddRef();
    m_creation = {adapter, type, focus, behavior};
    // Caps are read once here. Every later limit check (texture size, streams, shader versions,
    // render target count) uses this snapshot.
    m_d3d->GetDeviceCaps(adapter, type, &m_caps);
    for (UINT i = 0; i < 256; ++i) {
        // Builds an identity gamma ramp: multiplying by 257 spreads 0..255 over the full 16-bit
        // range, so 255 becomes 65535 and 128 becomes 32896.
        const WORD v = static_cast<WORD>(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = v;
    }
    // The implicit surfaces come first, because they bind the back buffer and the automatic depth
    // surface and size the viewport and scissor.
    CreateImplicitSurfaces();
    SetDefaultStates();
}

// Teardown runs in reference order. Bindings are dropped first, so the surfaces they pin lose
// those references. Then the device's own references to the swap chain and automatic depth surface
// go.
RecordingDevice::~RecordingDevice()
{
    UnbindAll();
    if (m_swapChain)
        m_swapChain->Release();
    if (m_autoDepth)
        m_autoDepth->Release();
    // Objects still alive after that are told the device is gone, and the set is emptied. The
    // Direct3D object is released last, because the constructor AddRef'd it.
    for (RecordingObject* object : m_live)
        object->DeviceGone();
    m_live.clear();
    m_d3d->Release();
}

// Creates the swap chain and, when requested, the automatic depth surface from m_params, binds
// them, and sizes the viewport and scissor to the back buffer. Callers must have released any
// previous ones first, because m_swapChain and m_autoDepth are overwritten.
HRESULT RecordingDevice::CreateImplicitSurfaces()
{
    D3DDISPLAYMODE mode{};
    // Windowed chains report the adapter's current desktop mode. A full-screen chain instead
    // reports the mode the parameters ask for.
    m_d3d->GetAdapterDisplayMode(m_creation.AdapterOrdinal, &mode);
    if (!m_params.Windowed)
        mode = {m_params.BackBufferWidth, m_params.BackBufferHeight, m_params.FullScreen_RefreshRateInHz,
                m_params.BackBufferFormat};
    auto* chain = new RecordingSwapChain(this, m_params, mode, true);
    m_swapChain = chain;
    // The automatic depth surface matches the back buffer's size and multisampling. It is never
    // lockable and is created in the default pool.
    if (m_params.EnableAutoDepthStencil) {
        const D3DSURFACE_DESC desc = {m_params.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                                      D3DPOOL_DEFAULT, m_params.MultiSampleType, m_params.MultiSampleQuality,
                                      m_params.BackBufferWidth, m_params.BackBufferHeight};
        auto* depth = new RecordingSurface(this, desc, false);
        // Marking it implicit keeps LiveDefaultPoolCount from counting it, so Reset does not
        // reject itself over a surface it recreates anyway.
        depth->Implicit = true;
        m_autoDepth = depth;
    }
    // Binding through Replace takes an extra reference on the back buffer. Reset depends on this
    // when it counts the back buffer's holders.
    Replace<IDirect3DSurface9>(m_renderTargets[0], chain->BackBuffer());
    Replace(m_depthStencil, m_autoDepth);
    m_state.Viewport = {0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.f, 1.f};
    m_state.Scissor = {0, 0, static_cast<LONG>(m_params.BackBufferWidth), static_cast<LONG>(m_params.BackBufferHeight)};
    return D3D_OK;
}

void RecordingDevice::SetDefaultStates()
{
    // Whether an automatic depth surface exists is passed on, so the default state can depend on
    // it. The FVF is cleared here because it is kept outside DeviceState.
    m_state.SetDefaults(m_params.EnableAutoDepthStencil != FALSE);
    m_fvf = 0;
}

// Releases every reference the device holds through a binding: textures, streams, indices,
// declaration, shaders, all render targets and the depth surface. Stream offsets and strides go
// back to 0 as well.
void RecordingDevice::UnbindAll()
{
    for (auto& t : m_textures)
        Replace<IDirect3DBaseTexture9>(t, nullptr);
    for (auto& s : m_streams) {
        Replace<IDirect3DVertexBuffer9>(s.Buffer, nullptr);
        s.Offset = s.Stride = 0;
    }
    Replace<IDirect3DIndexBuffer9>(m_indices, nullptr);
    Replace<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    Replace<IDirect3DVertexShader9>(m_vertexShader, nullptr);
    Replace<IDirect3DPixelShader9>(m_pixelShader, nullptr);
    for (auto& rt : m_renderTargets)
        Replace<IDirect3DSurface9>(rt, nullptr);
    Replace<IDirect3DSurface9>(m_depthStencil, nullptr);
}

// m_live holds each tracked object once. It is what the destructor notifies and what
// LiveDefaultPoolCount scans.
void RecordingDevice::Track(RecordingObject* object) { m_live.insert(object); }
void RecordingDevice::Untrack(RecordingObject* object) { m_live.erase(object); }

// Callers already test m_recordCalls before building the string, so formatting costs nothing while
// recording is off. The check here also covers direct callers.
void RecordingDevice::Record(const std::string& call)
{
    if (m_recordCalls)
        m_calls.push_back(call);
}

// Counts recorded calls of one method by matching the name plus "(", so "DrawPrimitive" does not
// also count "DrawPrimitiveUP(...)" lines.
size_t RecordingDevice::CountCalls(const std::string& name) const
{
    const std::string prefix = name + "(";
    return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(), [&](const std::string& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

// Default-pool objects a Reset would have to see released first. The implicit back buffer and
// automatic depth surface are left out.
size_t RecordingDevice::LiveDefaultPoolCount() const
{
    return static_cast<size_t>(std::count_if(m_live.begin(), m_live.end(), [](const RecordingObject* o) {
        return o->DefaultPool && !o->Implicit;
    }));
}

ULONG RecordingDevice::AddRef() { return ++m_refs; }

// The count is copied before the delete, and that copy is returned, so nothing touches members of
// a deleted device.
ULONG RecordingDevice::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// ---- Device management -------------------------------------------------------------------

void RecordingDevice::LoseDevice(unsigned lostReports)
{
    // A scene under way stays open: Direct3D lets EndScene finish it on a lost device.
    m_lost = true;
    // Number of TestCooperativeLevel calls that report the device as lost before it reports that
    // it can be reset. For example, LoseDevice(2) gives DEVICELOST, DEVICELOST, then
    // DEVICENOTRESET on every later call until Reset.
    m_lostReports = lostReports;
}

// Each call while lost uses up one lost report, so a loop polling this method moves from "lost" to
// "can reset", as an application expects.
HRESULT RecordingDevice::TestCooperativeLevel()
{
    if (m_recordCalls)
        Record(Format("TestCooperativeLevel", {}));
    if (!m_lost)
        return D3D_OK;
    if (m_lostReports > 0) {
        --m_lostReports;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

// Reports the adapter's video memory as converted by the backend helpers. It does not fall as
// resources are created.
UINT RecordingDevice::GetAvailableTextureMem()
{
    return VideoMemoryAsUint(AdapterVideoMemory(m_d3d, m_creation.AdapterOrdinal));
}
// Managed resources here have no video copy to drop, so there is nothing to evict.
HRESULT RecordingDevice::EvictManagedResources() { return D3D_OK; }

HRESULT RecordingDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    if (!ppD3D9)
        return D3DERR_INVALIDCALL;
    // The caller gets its own reference, as COM getters require.
    m_d3d->AddRef();
    *ppD3D9 = m_d3d;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    if (!pCaps)
        return D3DERR_INVALIDCALL;
    *pCaps = m_caps;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    // The device owns a single swap chain, so index 0 is the only valid index.
    if (iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetDisplayMode(pMode);
}

HRESULT RecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    if (!pParameters)
        return D3DERR_INVALIDCALL;
    *pParameters = m_creation;
    return D3D_OK;
}

// Only an A8R8G8B8 recording surface is accepted as a cursor image. The hotspot is recorded but
// not stored.
HRESULT RecordingDevice::SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap)
{
    if (m_recordCalls)
        Record(Format("SetCursorProperties", {x, y, bitmap}));
    RecordingSurface* s = AsRecordingSurface(bitmap);
    if (!s || s->Desc().Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

void RecordingDevice::SetCursorPosition(int x, int y, DWORD flags)
{
    if (m_recordCalls)
        Record(Format("SetCursorPosition", {x, y, flags}));
}

// Returns the previous visibility, as Direct3D does, and stores the new one as given.
BOOL RecordingDevice::ShowCursor(BOOL show)
{
    if (m_recordCalls)
        Record(Format("ShowCursor", {show}));
    const BOOL old = m_cursorShown;
    m_cursorShown = show;
    return old;
}

// The additional chain must be windowed and have a non-zero size. An unknown back buffer format
// inherits the device's, and the mode is copied from the implicit chain.
HRESULT RecordingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** ppSwapChain)
{
    if (!params || !ppSwapChain)
        return D3DERR_INVALIDCALL;
    *ppSwapChain = nullptr;
    if (!params->Windowed || params->BackBufferWidth == 0 || params->BackBufferHeight == 0)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *params;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = m_params.BackBufferFormat;
    D3DDISPLAYMODE mode{};
    m_swapChain->GetDisplayMode(&mode);
    *ppSwapChain = new RecordingSwapChain(this, p, mode, false);
    return D3D_OK;
}

HRESULT RecordingDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain)
{
    if (!ppSwapChain)
        return D3DERR_INVALIDCALL;
    *ppSwapChain = nullptr;
    if (iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    m_swapChain->AddRef();
    *ppSwapChain = m_swapChain;
    return D3D_OK;
}

UINT RecordingDevice::GetNumberOfSwapChains() { return 1; }

// Simulates Direct3D's Reset. The call is recorded before any check, so failed attempts show in
// the log too. The checks run in order: device still reporting loss, an injected failure in
// m_resetResult, live default-pool resources, then outside references to the implicit objects.
HRESULT RecordingDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (m_recordCalls)
        Record(Format("Reset", {params ? params->BackBufferWidth : 0u, params ? params->BackBufferHeight : 0u}));
    if (!params)
        return D3DERR_INVALIDCALL;
    if (m_lost && m_lostReports > 0)
        return D3DERR_DEVICELOST;
    if (FAILED(m_resetResult))
        return m_resetResult;
    // As Direct3D: every resource of the default pool must be gone before a reset, and nobody but
    // the device may still hold the back buffer, the automatic depth surface or the swap chain.
    if (LiveDefaultPoolCount() != 0)
        return D3DERR_INVALIDCALL;
    // The back buffer may be held only by the swap chain and by render target slots that point at
    // it. With it bound in slot 0 alone, the expected count is 2, and any extra count means the
    // application still holds it.
    auto* chain = static_cast<RecordingSwapChain*>(m_swapChain);
    const ULONG backBufferHolders = 1 + static_cast<ULONG>(std::count(m_renderTargets.begin(), m_renderTargets.end(),
                                                                      static_cast<IDirect3DSurface9*>(chain->BackBuffer())));
    if (chain->RefCount() != 1 || chain->BackBuffer()->RefCount() != backBufferHolders)
        return D3DERR_INVALIDCALL;
    // The automatic depth surface is allowed its own reference plus one more when it is the bound
    // depth surface.
    if (m_autoDepth && static_cast<RecordingSurface*>(m_autoDepth)->RefCount() != 1u + (m_depthStencil == m_autoDepth))
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *params;
    D3DDISPLAYMODE desktop{};
    m_d3d->GetAdapterDisplayMode(m_creation.AdapterOrdinal, &desktop);
    // Windowed resets fill a zero size or an unknown format from the desktop. Full-screen
    // parameters must give all three themselves.
    if (p.Windowed) {
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = desktop.Width;
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = desktop.Height;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN)
            p.BackBufferFormat = desktop.Format;
    }
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferFormat == D3DFMT_UNKNOWN)
        return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;
    *params = p;
    // Bindings must go before the implicit objects are released. Otherwise the references they
    // hold would keep the old back buffer and depth surface alive.
    UnbindAll();
    m_swapChain->Release();
    m_swapChain = nullptr;
    if (m_autoDepth)
        m_autoDepth->Release();
    m_autoDepth = nullptr;
    m_params = p;
    // The implicit objects are rebuilt and the state returns to defaults. Leaving the lost state
    // and any open scene ends both, and m_resetCount lets tests see the reset.
    CreateImplicitSurfaces();
    SetDefaultStates();
    m_lost = false;
    m_inScene = false;
    ++m_resetCount;
    return D3D_OK;
}

// A lost device refuses to present before anything else is checked. Presenting inside an open
// scene is invalid, and only a successful present swaps the buffers and increments m_presentCount.
HRESULT RecordingDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*)
{
    if (m_recordCalls)
        Record(Format("Present", {}));
    if (m_lost)
        return D3DERR_DEVICELOST;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    static_cast<RecordingSwapChain*>(m_swapChain)->SwapBuffers();
    ++m_presentCount;
    return D3D_OK;
}

HRESULT RecordingDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                                       IDirect3DSurface9** ppBackBuffer)
{
    // The out-pointer is nulled only for a bad chain index. Otherwise the swap chain's own
    // GetBackBuffer decides what it receives.
    if (iSwapChain != 0) {
        if (ppBackBuffer)
            *ppBackBuffer = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return m_swapChain->GetBackBuffer(iBackBuffer, type, ppBackBuffer);
}

HRESULT RecordingDevice::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* status)
{
    if (iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetRasterStatus(status);
}

// Only chain 0 has a ramp. A null ramp or another index leaves it unchanged, and the flags are
// recorded but otherwise unused.
void RecordingDevice::SetGammaRamp(UINT iSwapChain, DWORD flags, const D3DGAMMARAMP* pRamp)
{
    if (m_recordCalls)
        Record(Format("SetGammaRamp", {iSwapChain, flags}));
    if (iSwapChain == 0 && pRamp)
        m_gamma = *pRamp;
}

void RecordingDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    if (iSwapChain == 0 && pRamp)
        *pRamp = m_gamma;
}

// ---- Resources ----------------------------------------------------------------------------

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture9** ppTexture, void*)
{
    // The out-pointer is nulled before validation, so every failure below leaves the caller with
    // null.
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // A format GetFormatInfo does not know has 0 bits per pixel, so unknown formats fail here
    // before any size maths uses them.
    if (width == 0 || height == 0 || GetFormatInfo(format).BitsPerPixel == 0)
        return D3DERR_INVALIDCALL;
    if (width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // A non-zero m_textureEdgeLimit simulates running out of video memory: any texture edge above
    // it fails with OUTOFVIDEOMEMORY instead of INVALIDCALL.
    if (m_textureEdgeLimit && (width > m_textureEdgeLimit || height > m_textureEdgeLimit))
        return D3DERR_OUTOFVIDEOMEMORY;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    // When the caps require power-of-two sizes without the conditional exemption, x & (x - 1) is
    // non-zero for any other size. For example, 6 & 5 is 4, while 8 & 7 is 0.
    if ((m_caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(m_caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) &&
        ((width & (width - 1)) || (height & (height - 1))))
        return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE mode{};
    m_swapChain->GetDisplayMode(&mode);
    // Scratch and system-memory textures skip the adapter format check. Other pools check against
    // the current display mode's format, with only the render-target and depth usage bits.
    if (pool != D3DPOOL_SCRATCH && pool != D3DPOOL_SYSTEMMEM &&
        FAILED(m_d3d->CheckDeviceFormat(m_creation.AdapterOrdinal, m_creation.DeviceType, mode.Format,
                                        usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), D3DRTYPE_TEXTURE,
                                        format)))
        return D3DERR_INVALIDCALL;
    // For example, 256x64 gives a full chain of 9 levels down to 1x1. Automatic mipmaps keep just
    // the top level, and 0 or an oversized request means the full chain.
    const UINT full = GetFullMipCount(width, height);
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        levels = 1;
    else if (levels == 0 || levels > full)
        levels = full;
    auto* texture = new RecordingTexture(this, width, height, levels, usage, format, pool);
    *ppTexture = texture;
    // Recording happens only after creation, because the line includes the new object's id and the
    // clamped level count.
    if (m_recordCalls)
        Record(Format("CreateTexture", {width, height, levels, usage, static_cast<unsigned>(format),
                                        static_cast<int>(pool), static_cast<const IUnknown*>(texture)}));
    return D3D_OK;
}

HRESULT RecordingDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DCubeTexture9** ppCubeTexture, void*)
{
    if (!ppCubeTexture)
        return D3DERR_INVALIDCALL;
    *ppCubeTexture = nullptr;
    // Cube textures check their edge against the width cap only, and apply no power-of-two or
    // memory-limit rule.
    if (edge == 0 || edge > m_caps.MaxTextureWidth || GetFormatInfo(format).BitsPerPixel == 0)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE mode{};
    m_swapChain->GetDisplayMode(&mode);
    if (pool != D3DPOOL_SCRATCH && pool != D3DPOOL_SYSTEMMEM &&
        FAILED(m_d3d->CheckDeviceFormat(m_creation.AdapterOrdinal, m_creation.DeviceType, mode.Format,
                                        usage & D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, format)))
        return D3DERR_INVALIDCALL;
    const UINT full = GetFullMipCount(edge, edge);
    // Unlike CreateTexture, automatic mipmap usage does not limit cube textures to one level here.
    if (levels == 0 || levels > full)
        levels = full;
    auto* cube = new RecordingCubeTexture(this, edge, levels, usage, format, pool);
    *ppCubeTexture = cube;
    if (m_recordCalls)
        Record(Format("CreateCubeTexture", {edge, levels, usage, static_cast<unsigned>(format), static_cast<int>(pool),
                                            static_cast<const IUnknown*>(cube)}));
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer9** ppVertexBuffer, void*)
{
    if (!ppVertexBuffer)
        return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    // Scratch vertex buffers are refused. The description uses the vertex-data format, as Direct3D
    // reports for vertex buffers.
    if (length == 0 || pool == D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    const D3DVERTEXBUFFER_DESC desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    auto* buffer = new RecordingVertexBuffer(this, desc);
    *ppVertexBuffer = buffer;
    if (m_recordCalls)
        Record(Format("CreateVertexBuffer", {length, usage, fvf, static_cast<int>(pool), static_cast<const IUnknown*>(buffer)}));
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** ppIndexBuffer, void*)
{
    if (!ppIndexBuffer)
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    // Index buffers take only 16- or 32-bit index formats. DrawIndexedPrimitive later reads the
    // format back to size its bounds check.
    if (length == 0 || pool == D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    const D3DINDEXBUFFER_DESC desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    auto* buffer = new RecordingIndexBuffer(this, desc);
    *ppIndexBuffer = buffer;
    if (m_recordCalls)
        Record(Format("CreateIndexBuffer", {length, usage, static_cast<unsigned>(format), static_cast<int>(pool),
                                            static_cast<const IUnknown*>(buffer)}));
    return D3D_OK;
}

HRESULT RecordingDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                            DWORD quality, BOOL lockable, IDirect3DSurface9** ppSurface, void*)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    // Render targets must use a format listed in the Direct3D object's RenderTargetFormats. They
    // are always placed in the default pool and are lockable only when the caller asks.
    if (width == 0 || height == 0 || !m_d3d->RenderTargetFormats.count(format))
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, ms, quality,
                                  width, height};
    auto* surface = new RecordingSurface(this, desc, lockable != FALSE);
    *ppSurface = surface;
    if (m_recordCalls)
        Record(Format("CreateRenderTarget", {width, height, static_cast<unsigned>(format), static_cast<const IUnknown*>(surface)}));
    return D3D_OK;
}

HRESULT RecordingDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                                   DWORD quality, BOOL, IDirect3DSurface9** ppSurface, void*)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    // Depth surfaces must use a format from the Direct3D object's DepthFormats set. The caller's
    // discard flag is ignored.
    if (width == 0 || height == 0 || !m_d3d->DepthFormats.count(format))
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, quality,
                                  width, height};
    // Lockability follows the format, not an argument: only the *_LOCKABLE depth and stencil
    // formats can be locked.
    const bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE ||
                          format == D3DFMT_D32_LOCKABLE || format == D3DFMT_S8_LOCKABLE;
    auto* surface = new RecordingSurface(this, desc, lockable);
    *ppSurface = surface;
    if (m_recordCalls)
        Record(Format("CreateDepthStencilSurface",
                      {width, height, static_cast<unsigned>(format), static_cast<const IUnknown*>(surface)}));
    return D3D_OK;
}

HRESULT RecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                     IDirect3DSurface9** ppSurface, void*)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    // Plain offscreen surfaces may not be managed, always carry usage 0 and no multisampling, and
    // are always lockable.
    if (width == 0 || height == 0 || pool == D3DPOOL_MANAGED || GetFormatInfo(format).BitsPerPixel == 0)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    auto* surface = new RecordingSurface(this, desc, true);
    *ppSurface = surface;
    if (m_recordCalls)
        Record(Format("CreateOffscreenPlainSurface",
                      {width, height, static_cast<unsigned>(format), static_cast<int>(pool), static_cast<const IUnknown*>(surface)}));
    return D3D_OK;
}

namespace {

// Copies a rectangle between two stores of one format, whole pixels or whole blocks.
HRESULT CopyRect(SurfaceStore& src, const RECT& s, SurfaceStore& dst, LONG dx, LONG dy)
{
    // Both stores must be unlocked and share one format, because bytes are copied as they are.
    if (src.Format != dst.Format || src.Locked || dst.Locked)
        return D3DERR_INVALIDCALL;
    // The source rectangle must be non-empty and inside the source. The destination point must be
    // non-negative, with the copied size still inside the destination.
    if (s.left < 0 || s.top < 0 || s.right > static_cast<LONG>(src.Width) || s.bottom > static_cast<LONG>(src.Height) ||
        s.right <= s.left || s.bottom <= s.top || dx < 0 || dy < 0 ||
        dx + (s.right - s.left) > static_cast<LONG>(dst.Width) || dy + (s.bottom - s.top) > static_cast<LONG>(dst.Height))
        return D3DERR_INVALIDCALL;
    const FormatInfo info = GetFormatInfo(src.Format);
    // Block-compressed formats are copied in whole 4x4 blocks, so the rectangle's origin and the
    // destination point must sit on 4-pixel boundaries.
    const UINT unit = info.BlockBytes ? 4 : 1;
    if (unit > 1 && ((s.left | s.top | dx | dy) % 4))
        return D3DERR_INVALIDCALL;
    const size_t bytesPerUnit = info.BlockBytes ? info.BlockBytes : info.BitsPerPixel / 8;
    // Partial blocks round up. For a DXT format with 8-byte blocks, a 6x4 rectangle is one row of
    // 2 blocks, or 16 bytes. A 32-bit format copies 4 bytes per pixel, one row per pixel row.
    const UINT rows = (static_cast<UINT>(s.bottom - s.top) + unit - 1) / unit;
    const size_t rowBytes = (static_cast<UINT>(s.right - s.left) + unit - 1) / unit * bytesPerUnit;
    for (UINT r = 0; r < rows; ++r) {
        // Offsets count whole rows of the store's pitch, plus whole pixels or blocks within the
        // row, so source and destination may have different widths.
        const size_t so = (s.top / unit + r) * static_cast<size_t>(src.Pitch()) + s.left / unit * bytesPerUnit;
        const size_t d = (dy / unit + r) * static_cast<size_t>(dst.Pitch()) + dx / unit * bytesPerUnit;
        std::memcpy(dst.Bytes.data() + d, src.Bytes.data() + so, rowBytes);
    }
    return D3D_OK;
}

// The whole surface as a rectangle, used when a caller passes no rectangle.
RECT WholeOf(const SurfaceStore& s) { return {0, 0, static_cast<LONG>(s.Width), static_cast<LONG>(s.Height)}; }

}  // namespace

// Direct3D's upload path: the source must be in system memory and the destination in the default
// pool. A null destination point means the top-left corner.
HRESULT RecordingDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                       const POINT* destPoint)
{
    RecordingSurface* s = AsRecordingSurface(source);
    RecordingSurface* d = AsRecordingSurface(dest);
    if (!s || !d || s->Desc().Pool != D3DPOOL_SYSTEMMEM || d->Desc().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    const RECT r = sourceRect ? *sourceRect : WholeOf(s->Store());
    return CopyRect(s->Store(), r, d->Store(), destPoint ? destPoint->x : 0, destPoint ? destPoint->y : 0);
}

// Only 2D recording textures are accepted, from system memory into the default pool. The source
// needs at least as many levels as the destination.
HRESULT RecordingDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)
{
    auto* s = source ? dynamic_cast<RecordingTexture*>(source) : nullptr;
    auto* d = dest ? dynamic_cast<RecordingTexture*>(dest) : nullptr;
    if (!s || !d || s->Pool() != D3DPOOL_SYSTEMMEM || d->Pool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (s->GetLevelCount() < d->GetLevelCount())
        return D3DERR_INVALIDCALL;
    // Extra source levels are skipped from the top, so the smallest levels line up. A 9-level
    // source into a 7-level destination copies source levels 2..8 into destination levels 0..6,
    // and each pair must match in size.
    const UINT skip = s->GetLevelCount() - d->GetLevelCount();
    for (UINT i = 0; i < d->GetLevelCount(); ++i) {
        SurfaceStore& from = s->Level(i + skip);
        SurfaceStore& to = d->Level(i);
        if (from.Width != to.Width || from.Height != to.Height)
            return D3DERR_INVALIDCALL;
        if (FAILED(CopyRect(from, WholeOf(from), to, 0, 0)))
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Copies a render target into a system-memory surface of the same size. The arguments are checked
// before device loss, so bad arguments fail as invalid even while lost.
HRESULT RecordingDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface)
{
    if (m_recordCalls)
        Record(Format("GetRenderTargetData", {renderTarget, destSurface}));
    RecordingSurface* s = AsRecordingSurface(renderTarget);
    RecordingSurface* d = AsRecordingSurface(destSurface);
    if (!s || !d || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET) || d->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        s->Desc().Width != d->Desc().Width || s->Desc().Height != d->Desc().Height)
        return D3DERR_INVALIDCALL;
    if (m_lost)
        return D3DERR_DEVICELOST;
    return CopyRect(s->Store(), WholeOf(s->Store()), d->Store(), 0, 0);
}

HRESULT RecordingDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* destSurface)
{
    if (m_recordCalls)
        Record(Format("GetFrontBufferData", {iSwapChain, destSurface}));
    if (iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetFrontBufferData(destSurface);
}

// Both surfaces must be in the default pool, and a surface may not stretch onto itself. Rectangles
// default to the whole surface and must be non-empty and inside it.
HRESULT RecordingDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                     const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    if (m_recordCalls)
        Record(Format("StretchRect", {source, dest, static_cast<int>(filter)}));
    RecordingSurface* s = AsRecordingSurface(source);
    RecordingSurface* d = AsRecordingSurface(dest);
    if (!s || !d || s == d || d->Desc().Pool != D3DPOOL_DEFAULT || s->Desc().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    SurfaceStore& from = s->Store();
    SurfaceStore& to = d->Store();
    const RECT sr = sourceRect ? *sourceRect : WholeOf(from);
    const RECT dr = destRect ? *destRect : WholeOf(to);
    if (sr.left < 0 || sr.top < 0 || sr.right > static_cast<LONG>(from.Width) || sr.bottom > static_cast<LONG>(from.Height) ||
        dr.left < 0 || dr.top < 0 || dr.right > static_cast<LONG>(to.Width) || dr.bottom > static_cast<LONG>(to.Height) ||
        sr.right <= sr.left || sr.bottom <= sr.top || dr.right <= dr.left || dr.bottom <= dr.top)
        return D3DERR_INVALIDCALL;
    if (IsDepthFormat(from.Format) || IsDepthFormat(to.Format)) {
        // Depth copies are whole-surface and same-format only, as Direct3D allows them.
        if (from.Format != to.Format || from.Width != to.Width || from.Height != to.Height)
            return D3DERR_INVALIDCALL;
        to.Bytes = from.Bytes;
        return D3D_OK;
    }
    // A format the converters cannot handle, such as a compressed one, only allows a
    // whole-surface, same-format, same-size copy with both rectangles null. Anything else is
    // refused.
    if (!CanConvertPixels(from.Format) || !CanConvertPixels(to.Format))
        return from.Format == to.Format && sourceRect == nullptr && destRect == nullptr && from.Width == to.Width &&
                       from.Height == to.Height
                   ? (to.Bytes = from.Bytes, D3D_OK)
                   : D3DERR_INVALIDCALL;
    const UINT sw = static_cast<UINT>(sr.right - sr.left), sh = static_cast<UINT>(sr.bottom - sr.top);
    const UINT dw = static_cast<UINT>(dr.right - dr.left), dh = static_cast<UINT>(dr.bottom - dr.top);
    const UINT sbpp = GetFormatInfo(from.Format).BitsPerPixel / 8, dbpp = GetFormatInfo(to.Format).BitsPerPixel / 8;
    for (UINT y = 0; y < dh; ++y) {
        // Nearest-pixel sampling at pixel centres. Shrinking 4 rows to 2 gives (0*4+2)/2 = 1 and
        // (1*4+2)/2 = 3, so rows 1 and 3 are read. The modulo keeps the index below the source
        // height.
        const UINT sy = sr.top + static_cast<UINT>((static_cast<uint64_t>(y) * sh + sh / 2) / dh) % sh;
        for (UINT x = 0; x < dw; ++x) {
            const UINT sx = sr.left + static_cast<UINT>((static_cast<uint64_t>(x) * sw + sw / 2) / dw) % sw;
            uint32_t argb;
            // Each pixel goes through 32-bit ARGB, so the copy converts between formats. Channels
            // missing from one format follow the PixelFormat decode rules.
            DecodePixels(from.Format, from.Bytes.data() + static_cast<size_t>(sy) * from.Pitch() + sx * sbpp, &argb, 1);
            EncodePixels(to.Format, &argb,
                         to.Bytes.data() + static_cast<size_t>(dr.top + y) * to.Pitch() + (dr.left + x) * dbpp, 1);
        }
    }
    return D3D_OK;
}

// Fills a default-pool surface of a convertible format with one colour, encoded pixel by pixel. A
// null rectangle means the whole surface, and one outside the surface is refused.
HRESULT RecordingDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    if (m_recordCalls)
        Record(Format("ColorFill", {surface, color}));
    RecordingSurface* s = AsRecordingSurface(surface);
    if (!s || s->Desc().Pool != D3DPOOL_DEFAULT || !CanConvertPixels(s->Desc().Format))
        return D3DERR_INVALIDCALL;
    SurfaceStore& store = s->Store();
    const RECT r = rect ? *rect : WholeOf(store);
    if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(store.Width) || r.bottom > static_cast<LONG>(store.Height))
        return D3DERR_INVALIDCALL;
    const UINT bpp = GetFormatInfo(store.Format).BitsPerPixel / 8;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            EncodePixels(store.Format, &color, store.Bytes.data() + static_cast<size_t>(y) * store.Pitch() + x * bpp, 1);
    return D3D_OK;
}

// ---- Targets and frame --------------------------------------------------------------------

HRESULT RecordingDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget)
{
    if (m_recordCalls)
        Record(Format("SetRenderTarget", {index, renderTarget}));
    // The index must fit both the device's slot array and the simultaneous-target count in the
    // caps. Slot 0 can never be empty, while other slots are cleared by passing null.
    if (index >= kRenderTargets || index >= m_caps.NumSimultaneousRTs)
        return D3DERR_INVALIDCALL;
    if (index == 0 && !renderTarget)
        return D3DERR_INVALIDCALL;
    RecordingSurface* s = AsRecordingSurface(renderTarget);
    if (renderTarget && (!s || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    Replace(m_renderTargets[index], renderTarget);
    // The earlier checks ensure s is non-null here, because slot 0 cannot be set to null.
    if (index == 0) {
        // A new first target resets the viewport to the whole target, as Direct3D does.
        m_state.Viewport = {0, 0, s->Desc().Width, s->Desc().Height, 0.f, 1.f};
        m_state.Scissor = {0, 0, static_cast<LONG>(s->Desc().Width), static_cast<LONG>(s->Desc().Height)};
    }
    return D3D_OK;
}

// An empty slot gives NOTFOUND with a null out-pointer. A filled slot gets a reference for the
// caller.
HRESULT RecordingDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** ppRenderTarget)
{
    if (!ppRenderTarget || index >= kRenderTargets)
        return D3DERR_INVALIDCALL;
    *ppRenderTarget = m_renderTargets[index];
    if (!*ppRenderTarget)
        return D3DERR_NOTFOUND;
    (*ppRenderTarget)->AddRef();
    return D3D_OK;
}

// Passing null unbinds the depth surface. Anything else must be a recording surface created with
// depth-stencil usage.
HRESULT RecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* depth)
{
    if (m_recordCalls)
        Record(Format("SetDepthStencilSurface", {depth}));
    RecordingSurface* s = AsRecordingSurface(depth);
    if (depth && (!s || !(s->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    Replace(m_depthStencil, depth);
    return D3D_OK;
}

// Reports NOTFOUND with null when no depth surface is bound. Otherwise the caller receives a new
// reference.
HRESULT RecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    if (!ppZStencilSurface)
        return D3DERR_INVALIDCALL;
    *ppZStencilSurface = m_depthStencil;
    if (!m_depthStencil)
        return D3DERR_NOTFOUND;
    m_depthStencil->AddRef();
    return D3D_OK;
}

// Scenes do not nest. Draw calls work only between BeginScene and EndScene, and Present refuses
// while a scene is open.
HRESULT RecordingDevice::BeginScene()
{
    if (m_recordCalls)
        Record(Format("BeginScene", {}));
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT RecordingDevice::EndScene()
{
    if (m_recordCalls)
        Record(Format("EndScene", {}));
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    // m_sceneCount counts completed scenes only, so a scene still open at Present or Reset is not
    // counted.
    ++m_sceneCount;
    return D3D_OK;
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (m_recordCalls)
        Record(Format("Clear", {count, flags, color, static_cast<double>(z), stencil}));
    // A rectangle count needs a rectangle array, and flags are limited to target, depth and
    // stencil.
    if ((count && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depthStencil)
        return D3DERR_INVALIDCALL;
    // Clearing stencil needs a bound depth format that has stencil bits, and a depth value must
    // lie in [0, 1].
    if ((flags & D3DCLEAR_STENCIL) && !HasStencil(AsRecordingSurface(m_depthStencil)->Desc().Format))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_ZBUFFER) && (z < 0.f || z > 1.f))
        return D3DERR_INVALIDCALL;

    std::vector<RECT> areas;
    const D3DVIEWPORT9& vp = m_state.Viewport;
    const RECT view = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                       static_cast<LONG>(vp.Y + vp.Height)};
    // With no rectangles the whole viewport is cleared. Given rectangles are cut to the viewport,
    // so nothing outside it changes.
    if (count == 0)
        areas.push_back(view);
    for (DWORD i = 0; i < count; ++i)
        areas.push_back({std::max(rects[i].x1, view.left), std::max(rects[i].y1, view.top),
                         std::min(rects[i].x2, view.right), std::min(rects[i].y2, view.bottom)});

    // Writes one pixel at a time over every area, clamped to the store's size. Areas that are
    // empty after clipping, or lie off the surface, write nothing.
    auto fill = [&](SurfaceStore& store, auto&& write) {
        const UINT bpp = GetFormatInfo(store.Format).BitsPerPixel / 8;
        for (const RECT& r : areas)
            for (LONG y = std::max(0L, static_cast<long>(r.top)); y < std::min<LONG>(r.bottom, store.Height); ++y)
                for (LONG x = std::max(0L, static_cast<long>(r.left)); x < std::min<LONG>(r.right, store.Width); ++x)
                    write(store.Bytes.data() + static_cast<size_t>(y) * store.Pitch() + static_cast<size_t>(x) * bpp);
    };
    // Only render target 0 is cleared. A target whose format cannot be encoded is skipped without
    // an error.
    if (flags & D3DCLEAR_TARGET) {
        RecordingSurface* rt = AsRecordingSurface(m_renderTargets[0]);
        if (rt && CanConvertPixels(rt->Desc().Format))
            fill(rt->Store(), [&](uint8_t* p) { EncodePixels(rt->Desc().Format, &color, p, 1); });
    }
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
        RecordingSurface* ds = AsRecordingSurface(m_depthStencil);
        const D3DFORMAT f = ds->Desc().Format;
        const bool setZ = flags & D3DCLEAR_ZBUFFER, setS = flags & D3DCLEAR_STENCIL;
        fill(ds->Store(), [&](uint8_t* p) {
            // 16-bit depth formats hold depth alone: z = 0.5 is stored as 0.5 * 65535 + 0.5 =
            // 32768. The stencil flag cannot change them.
            if (GetFormatInfo(f).BitsPerPixel == 16) {
                if (setZ) {
                    const uint16_t v = static_cast<uint16_t>(z * 65535.f + 0.5f);
                    std::memcpy(p, &v, 2);
                }
                return;
            }
            uint32_t v;
            // The current value is read first, so a clear of depth only or stencil only keeps the
            // other part.
            std::memcpy(&v, p, 4);
            if (f == D3DFMT_D32 || f == D3DFMT_D32_LOCKABLE) {
                if (setZ)
                    v = static_cast<uint32_t>(static_cast<double>(z) * 4294967295.0 + 0.5);
            } else if (f == D3DFMT_D32F_LOCKABLE) {
                if (setZ)
                    std::memcpy(&v, &z, 4);
            } else {
                // The remaining 32-bit formats are treated as 24 depth bits above 8 stencil bits.
                // z = 1 with stencil 3 gives (16777215 << 8) | 3, and the part not being cleared
                // is taken from the old value.
                const uint32_t depth = setZ ? static_cast<uint32_t>(z * 16777215.f + 0.5f) : v >> 8;
                const uint32_t st = setS ? (stencil & 0xFF) : (v & 0xFF);
                v = (depth << 8) | st;
            }
            std::memcpy(p, &v, 4);
        });
    }
    return D3D_OK;
}

// The call is recorded only after the null check, so a null viewport leaves no line. The viewport
// is checked against the size of render target 0, or 0x0 when none is bound, and the result goes
// through ResultOf.
HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    if (m_recordCalls)
        Record(Format("SetViewport", {viewport->X, viewport->Y, viewport->Width, viewport->Height,
                                      static_cast<double>(viewport->MinZ), static_cast<double>(viewport->MaxZ)}));
    RecordingSurface* rt = AsRecordingSurface(m_renderTargets[0]);
    return ResultOf(m_state.SetViewport(viewport, rt ? rt->Desc().Width : 0, rt ? rt->Desc().Height : 0));
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* viewport) { return m_state.GetViewport(viewport); }
HRESULT RecordingDevice::SetScissorRect(const RECT* rect) { return ResultOf(m_state.SetScissorRect(rect)); }
HRESULT RecordingDevice::GetScissorRect(RECT* rect) { return m_state.GetScissorRect(rect); }

// ---- Fixed-function state -----------------------------------------------------------------

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // Only the transform type is recorded, not the matrix. DeviceState keeps the value and checks
    // it.
    if (m_recordCalls)
        Record(Format("SetTransform", {static_cast<int>(state)}));
    return ResultOf(m_state.SetTransform(state, matrix));
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    return m_state.GetTransform(state, matrix);
}

HRESULT RecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (m_recordCalls)
        Record(Format("MultiplyTransform", {static_cast<int>(state)}));
    return ResultOf(m_state.MultiplyTransform(state, matrix));
}

// Fixed-function setters from here on record their call, then hand the value to DeviceState and
// map its outcome through ResultOf. The getters read DeviceState directly, without recording.
HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* material)
{
    if (m_recordCalls)
        Record(Format("SetMaterial", {}));
    return ResultOf(m_state.SetMaterial(material));
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL9* material) { return m_state.GetMaterial(material); }

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (m_recordCalls)
        Record(Format("SetLight", {index}));
    return ResultOf(m_state.SetLight(index, light));
}

HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT9* light) { return m_state.GetLight(index, light); }

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable)
{
    if (m_recordCalls)
        Record(Format("LightEnable", {index, enable}));
    return ResultOf(m_state.LightEnable(index, enable));
}

HRESULT RecordingDevice::GetLightEnable(DWORD index, BOOL* enable) { return m_state.GetLightEnable(index, enable); }

HRESULT RecordingDevice::SetClipPlane(DWORD index, const float* plane)
{
    if (m_recordCalls)
        Record(Format("SetClipPlane", {index}));
    return ResultOf(m_state.SetClipPlane(index, plane));
}

HRESULT RecordingDevice::GetClipPlane(DWORD index, float* plane) { return m_state.GetClipPlane(index, plane); }

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (m_recordCalls)
        Record(Format("SetRenderState", {static_cast<int>(state), value}));
    return ResultOf(m_state.SetRenderState(state, value));
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    return m_state.GetRenderState(state, value);
}

// SamplerSlot turns a stage number into an index into m_textures, and a negative index marks a
// stage that does not exist. The out-pointer is set to null before that check and before any
// texture is returned with a new reference.
HRESULT RecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture)
{
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    const int slot = DeviceState::SamplerSlot(stage);
    *ppTexture = nullptr;
    if (slot < 0)
        return D3DERR_INVALIDCALL;
    *ppTexture = m_textures[slot];
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

// Null unbinds the stage. The texture's type is not checked here, so any base texture can be
// bound.
HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (m_recordCalls)
        Record(Format("SetTexture", {stage, texture}));
    const int slot = DeviceState::SamplerSlot(stage);
    if (slot < 0)
        return D3DERR_INVALIDCALL;
    Replace(m_textures[slot], texture);
    return D3D_OK;
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    return m_state.GetTextureStageState(stage, type, value);
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (m_recordCalls)
        Record(Format("SetTextureStageState", {stage, static_cast<int>(type), value}));
    return ResultOf(m_state.SetTextureStageState(stage, type, value));
}

HRESULT RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    return m_state.GetSamplerState(sampler, type, value);
}

HRESULT RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (m_recordCalls)
        Record(Format("SetSamplerState", {sampler, static_cast<int>(type), value}));
    return ResultOf(m_state.SetSamplerState(sampler, type, value));
}

// A set m_validateObserver decides the result. Without one, the stored m_validateResult is used.
// The pass count is reported only when the result is a success.
HRESULT RecordingDevice::ValidateDevice(DWORD* passes)
{
    if (m_recordCalls)
        Record(Format("ValidateDevice", {}));
    const HRESULT hr = m_validateObserver ? m_validateObserver() : m_validateResult;
    if (passes)
        *passes = SUCCEEDED(hr) ? m_validatePasses : 0;
    return hr;
}

// The flag is stored and returned as given, without checking the device's behaviour flags.
HRESULT RecordingDevice::SetSoftwareVertexProcessing(BOOL software)
{
    m_softwareVP = software;
    return D3D_OK;
}

BOOL RecordingDevice::GetSoftwareVertexProcessing() { return m_softwareVP; }

// ---- Geometry -----------------------------------------------------------------------------

HRESULT RecordingDevice::CheckDraw() const
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Fills in the common part of a draw record: vertex format, declaration, shaders, textures,
// streams, indices, render target 0 and every render state. The caller adds the draw's own fields
// afterwards.
DrawRecord& RecordingDevice::Snapshot(std::string_view call)
{
    // Filled in place: a record is some 1 KB, and the scene tests draw thousands per frame.
    DrawRecord& r = m_draws.emplace_back();
    r.Call = call;
    r.FVF = m_fvf;
    r.Declaration = m_declaration;
    r.VertexShader = m_vertexShader;
    r.PixelShader = m_pixelShader;
    for (UINT i = 0; i < r.Textures.size(); ++i)
        r.Textures[i] = m_textures[i];
    for (UINT i = 0; i < r.Streams.size(); ++i) {
        r.Streams[i] = m_streams[i].Buffer;
        r.StreamOffsets[i] = m_streams[i].Offset;
        r.StreamStrides[i] = m_streams[i].Stride;
    }
    r.Indices = m_indices;
    r.RenderTarget = m_renderTargets[0];
    std::copy(m_state.RenderStates.begin(), m_state.RenderStates.end(), r.RenderStates.begin());
    // The observer runs before the caller has set the primitive type and counts, so it sees the
    // bindings of the draw but not its ranges.
    if (m_drawObserver)
        m_drawObserver();
    return r;
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    if (m_recordCalls)
        Record(Format("DrawPrimitive", {static_cast<int>(type), startVertex, primitiveCount}));
    // A non-indexed draw needs either a vertex buffer on stream 0 or a declaration, which may draw
    // from other streams.
    if (FAILED(CheckDraw()) || !ValidType(type) || (!m_streams[0].Buffer && !m_declaration))
        return D3DERR_INVALIDCALL;
    DrawRecord& r = Snapshot("DrawPrimitive");
    r.Type = type;
    r.StartIndex = startVertex;
    r.PrimitiveCount = primitiveCount;
    // The vertex count is derived from the primitive count, for example 4 triangles as a list read
    // 12 vertices. Buffer sizes are not checked.
    r.NumVertices = VerticesOf(type, primitiveCount);
    return D3D_OK;
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                              UINT startIndex, UINT primCount)
{
    if (m_recordCalls)
        Record(Format("DrawIndexedPrimitive", {static_cast<int>(type), baseVertex, minIndex, numVertices, startIndex, primCount}));
    if (FAILED(CheckDraw()) || !ValidType(type) || !m_indices)
        return D3DERR_INVALIDCALL;
    D3DINDEXBUFFER_DESC desc{};
    m_indices->GetDesc(&desc);
    // Checks that the indices read fit in the bound buffer. Starting at index 10, 4 triangles read
    // 12 indices, and with 16-bit indices that takes (10 + 12) * 2 = 44 bytes, which must not
    // exceed the buffer size.
    const uint64_t indexBytes = desc.Format == D3DFMT_INDEX32 ? 4 : 2;
    if ((static_cast<uint64_t>(startIndex) + VerticesOf(type, primCount)) * indexBytes > desc.Size)
        return D3DERR_INVALIDCALL;
    DrawRecord& r = Snapshot("DrawIndexedPrimitive");
    r.Type = type;
    r.BaseVertexIndex = baseVertex;
    r.MinVertexIndex = minIndex;
    r.NumVertices = numVertices;
    r.StartIndex = startIndex;
    r.PrimitiveCount = primCount;
    return D3D_OK;
}

// Draws from user memory copy the vertices into the record, so the caller's pointer is no longer
// needed after the call. Two list triangles with a 24-byte stride copy 6 * 24 = 144 bytes.
HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    if (m_recordCalls)
        Record(Format("DrawPrimitiveUP", {static_cast<int>(type), primitiveCount, stride}));
    if (FAILED(CheckDraw()) || !ValidType(type) || !vertices || stride == 0)
        return D3DERR_INVALIDCALL;
    DrawRecord& r = Snapshot("DrawPrimitiveUP");
    r.Type = type;
    r.PrimitiveCount = primitiveCount;
    r.NumVertices = VerticesOf(type, primitiveCount);
    r.UserStride = stride;
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    r.UserVertices.assign(bytes, bytes + static_cast<size_t>(r.NumVertices) * stride);
    // Direct3D leaves stream 0 unset after a draw from user memory.
    Replace<IDirect3DVertexBuffer9>(m_streams[0].Buffer, nullptr);
    m_streams[0].Offset = m_streams[0].Stride = 0;
    return D3D_OK;
}

// Copies vertices up to minIndex + numVertices, which covers every index in the stated range, and
// as many indices as the primitive count reads at 2 or 4 bytes each.
HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                                UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                                const void* vertices, UINT stride)
{
    if (m_recordCalls)
        Record(Format("DrawIndexedPrimitiveUP", {static_cast<int>(type), minIndex, numVertices, primitiveCount,
                                                 static_cast<unsigned>(indexFormat), stride}));
    if (FAILED(CheckDraw()) || !ValidType(type) || !vertices || !indices || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    DrawRecord& r = Snapshot("DrawIndexedPrimitiveUP");
    r.Type = type;
    r.MinVertexIndex = minIndex;
    r.NumVertices = numVertices;
    r.PrimitiveCount = primitiveCount;
    r.UserStride = stride;
    r.UserIndexFormat = indexFormat;
    const auto* vb = static_cast<const uint8_t*>(vertices);
    r.UserVertices.assign(vb, vb + static_cast<size_t>(minIndex + numVertices) * stride);
    const auto* ib = static_cast<const uint8_t*>(indices);
    r.UserIndices.assign(ib, ib + static_cast<size_t>(VerticesOf(type, primitiveCount)) *
                                      (indexFormat == D3DFMT_INDEX32 ? 4 : 2));
    // Like DrawPrimitiveUP, this leaves stream 0 empty, and it unbinds the index buffer too, as
    // Direct3D does after a draw from user memory.
    Replace<IDirect3DVertexBuffer9>(m_streams[0].Buffer, nullptr);
    m_streams[0].Offset = m_streams[0].Stride = 0;
    Replace<IDirect3DIndexBuffer9>(m_indices, nullptr);
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** ppDecl)
{
    if (!ppDecl)
        return D3DERR_INVALIDCALL;
    *ppDecl = nullptr;
    if (!elements)
        return D3DERR_INVALIDCALL;
    // Elements are read up to and including the end marker, whose stream field is 0xFF. The stored
    // list keeps that terminator. A declaration with more than MAXD3DDECLLENGTH elements before
    // the marker is refused.
    std::vector<D3DVERTEXELEMENT9> list;
    for (UINT i = 0;; ++i) {
        if (i > MAXD3DDECLLENGTH)
            return D3DERR_INVALIDCALL;
        list.push_back(elements[i]);
        if (elements[i].Stream == 0xFF)
            break;
        // Each element except the terminator is checked: the type must be a real declaration type,
        // the usage within the known range, the stream inside the device's stream array, and the
        // offset a multiple of 4.
        if (elements[i].Type >= D3DDECLTYPE_UNUSED || elements[i].Usage > D3DDECLUSAGE_SAMPLE ||
            elements[i].Stream >= kStreams || elements[i].Offset % 4)
            return D3DERR_INVALIDCALL;
    }
    auto* decl = new RecordingVertexDeclaration(this, std::move(list));
    *ppDecl = decl;
    if (m_recordCalls)
        Record(Format("CreateVertexDeclaration", {static_cast<const IUnknown*>(decl)}));
    return D3D_OK;
}

// A declaration and an FVF exclude each other: binding a declaration clears the FVF, and SetFVF
// with a non-zero value unbinds the declaration. Setting either to null or 0 leaves the other
// alone.
HRESULT RecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    if (m_recordCalls)
        Record(Format("SetVertexDeclaration", {decl}));
    Replace(m_declaration, decl);
    if (decl)
        m_fvf = 0;
    return D3D_OK;
}

HRESULT RecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    if (!ppDecl)
        return D3DERR_INVALIDCALL;
    *ppDecl = m_declaration;
    if (m_declaration)
        m_declaration->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetFVF(DWORD fvf)
{
    if (m_recordCalls)
        Record(Format("SetFVF", {fvf}));
    m_fvf = fvf;
    if (fvf)
        Replace<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    return D3D_OK;
}

HRESULT RecordingDevice::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    if (m_recordCalls)
        Record(Format("SetStreamSource", {stream, buffer, offset, stride}));
    // The stream index must fit both the device's array and the caps. A non-zero offset needs the
    // stream-offset capability, and the stride may not exceed the caps maximum.
    if (stream >= kStreams || stream >= m_caps.MaxStreams)
        return D3DERR_INVALIDCALL;
    if (offset && !(m_caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        return D3DERR_INVALIDCALL;
    if (stride > m_caps.MaxStreamStride)
        return D3DERR_INVALIDCALL;
    Replace(m_streams[stream].Buffer, buffer);
    m_streams[stream].Offset = offset;
    m_streams[stream].Stride = stride;
    return D3D_OK;
}

// All three out-pointers are required. The buffer comes back with a new reference, or null for an
// empty stream, whose offset and stride are then 0.
HRESULT RecordingDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** ppBuffer, UINT* offset, UINT* stride)
{
    if (stream >= kStreams || !ppBuffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    *ppBuffer = m_streams[stream].Buffer;
    if (*ppBuffer)
        (*ppBuffer)->AddRef();
    *offset = m_streams[stream].Offset;
    *stride = m_streams[stream].Stride;
    return D3D_OK;
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer9* indices)
{
    if (m_recordCalls)
        Record(Format("SetIndices", {indices}));
    Replace(m_indices, indices);
    return D3D_OK;
}

// The getters for indices, declaration and shaders succeed even when nothing is bound, and then
// hand back null.
HRESULT RecordingDevice::GetIndices(IDirect3DIndexBuffer9** ppIndices)
{
    if (!ppIndices)
        return D3DERR_INVALIDCALL;
    *ppIndices = m_indices;
    if (m_indices)
        m_indices->AddRef();
    return D3D_OK;
}

// ---- Shaders ------------------------------------------------------------------------------

namespace {

// A shader function ends with its end token; the caller gives no size, so the scan is bounded.
bool ReadFunction(const DWORD* function, DWORD versionMask, std::vector<DWORD>& tokens)
{
    // The upper half of the version token marks the shader kind: 0xFFFE for vertex shaders and
    // 0xFFFF for pixel shaders. A null function or the wrong kind fails.
    if (!function || (function[0] & 0xFFFF0000u) != versionMask)
        return false;
    // Copies tokens up to and including the end token, scanning at most 2^20 tokens. A function
    // with no end token inside that limit is refused.
    for (size_t i = 0; i < (1u << 20); ++i) {
        tokens.push_back(function[i]);
        if (function[i] == D3DSIO_END_TOKEN)
            return true;
    }
    return false;
}

}  // namespace

HRESULT RecordingDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** ppShader)
{
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = nullptr;
    std::vector<DWORD> tokens;
    // The whole version token is compared with the caps. Both carry the same upper half, so the
    // comparison orders by the major and minor version in the lower half.
    if (!ReadFunction(function, 0xFFFE0000u, tokens) || function[0] > m_caps.VertexShaderVersion)
        return D3DERR_INVALIDCALL;
    auto* shader = new RecordingShader<IDirect3DVertexShader9>(this, std::move(tokens));
    *ppShader = shader;
    if (m_recordCalls)
        Record(Format("CreateVertexShader", {static_cast<const IUnknown*>(shader)}));
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    if (m_recordCalls)
        Record(Format("SetVertexShader", {shader}));
    Replace(m_vertexShader, shader);
    return D3D_OK;
}

HRESULT RecordingDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = m_vertexShader;
    if (m_vertexShader)
        m_vertexShader->AddRef();
    return D3D_OK;
}

// The shader-constant methods share one DeviceState store per kind. The first argument picks the
// bank: false for vertex constants, true for pixel constants. Ranges are checked there.
HRESULT RecordingDevice::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    if (m_recordCalls)
        Record(Format("SetVertexShaderConstantF", {start, count}));
    return ResultOf(m_state.SetConstantsF(false, start, data, count));
}
HRESULT RecordingDevice::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    return m_state.GetConstantsF(false, start, data, count);
}
HRESULT RecordingDevice::SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    if (m_recordCalls)
        Record(Format("SetVertexShaderConstantI", {start, count}));
    return ResultOf(m_state.SetConstantsI(false, start, data, count));
}
HRESULT RecordingDevice::GetVertexShaderConstantI(UINT start, int* data, UINT count)
{
    return m_state.GetConstantsI(false, start, data, count);
}
HRESULT RecordingDevice::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    if (m_recordCalls)
        Record(Format("SetVertexShaderConstantB", {start, count}));
    return ResultOf(m_state.SetConstantsB(false, start, data, count));
}
HRESULT RecordingDevice::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count)
{
    return m_state.GetConstantsB(false, start, data, count);
}

HRESULT RecordingDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** ppShader)
{
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = nullptr;
    std::vector<DWORD> tokens;
    // Pixel shaders go through the same path as vertex shaders, with the pixel version marker and
    // the caps' pixel shader version.
    if (!ReadFunction(function, 0xFFFF0000u, tokens) || function[0] > m_caps.PixelShaderVersion)
        return D3DERR_INVALIDCALL;
    auto* shader = new RecordingShader<IDirect3DPixelShader9>(this, std::move(tokens));
    *ppShader = shader;
    if (m_recordCalls)
        Record(Format("CreatePixelShader", {static_cast<const IUnknown*>(shader)}));
    return D3D_OK;
}

HRESULT RecordingDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    if (m_recordCalls)
        Record(Format("SetPixelShader", {shader}));
    Replace(m_pixelShader, shader);
    return D3D_OK;
}

HRESULT RecordingDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = m_pixelShader;
    if (m_pixelShader)
        m_pixelShader->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    if (m_recordCalls)
        Record(Format("SetPixelShaderConstantF", {start, count}));
    return ResultOf(m_state.SetConstantsF(true, start, data, count));
}
HRESULT RecordingDevice::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    return m_state.GetConstantsF(true, start, data, count);
}
HRESULT RecordingDevice::SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    if (m_recordCalls)
        Record(Format("SetPixelShaderConstantI", {start, count}));
    return ResultOf(m_state.SetConstantsI(true, start, data, count));
}
HRESULT RecordingDevice::GetPixelShaderConstantI(UINT start, int* data, UINT count)
{
    return m_state.GetConstantsI(true, start, data, count);
}
HRESULT RecordingDevice::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    if (m_recordCalls)
        Record(Format("SetPixelShaderConstantB", {start, count}));
    return ResultOf(m_state.SetConstantsB(true, start, data, count));
}
HRESULT RecordingDevice::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count)
{
    return m_state.GetConstantsB(true, start, data, count);
}

// Only occlusion, event and the three timestamp query types are available. Every other type
// reports NOTAVAILABLE, even when the caller only asks whether the type is supported.
HRESULT RecordingDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery)
{
    switch (type) {
    case D3DQUERYTYPE_OCCLUSION:
    case D3DQUERYTYPE_EVENT:
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPDISJOINT:
    case D3DQUERYTYPE_TIMESTAMPFREQ: break;
    default: return D3DERR_NOTAVAILABLE;
    }
    // A null out-pointer asks only whether the type is supported.
    if (!ppQuery)
        return D3D_OK;
    // Queries are recorded only when created, not when probed with a null out-pointer.
    auto* query = new RecordingQuery(this, type);
    *ppQuery = query;
    if (m_recordCalls)
        Record(Format("CreateQuery", {static_cast<int>(type), static_cast<const IUnknown*>(query)}));
    return D3D_OK;
}

}  // namespace platform::d3d9
