/*
 * Implements the device-API factory object on top of an OpenGL window system: it answers adapter,
 * display-mode, format and capability queries and creates GLDevice objects. The adapter count is
 * the window system's display count once video starts, or one if it cannot start, and nearly every
 * query rejects adapters at or above that count. Mode lists are built on the first Modes call and
 * cached per adapter, with the desktop mode first. HoldAdapterMode records a mode per adapter that
 * GetAdapterDisplayMode then reports instead of the desktop's. The free functions at the end
 * register the back end and reach GLDevice-only features through a plain device pointer, yielding
 * false or zero for any other device.
 */
#include "Foundation/Log.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/GLDevice.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/Displays.h"
#include "platform/desktop/GLWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::d3d9 {

using desktop::GLWindow;

namespace {

// Gives the adapter's desktop mode, always tagged X8R8G8B8. An unknown rate (zero or negative)
// becomes 60 Hz. If video cannot start, the query fails or the size is not positive, the result is
// 1024x768 at 60 Hz.
D3DDISPLAYMODE DesktopMode(UINT adapter)
{
    int w = 0, h = 0, hz = 0;
    if (GLWindow::StartVideo() && GLWindow::DesktopMode(static_cast<int>(adapter), &w, &h, &hz) && w > 0 && h > 0)
        return {static_cast<UINT>(w), static_cast<UINT>(h), static_cast<UINT>(hz > 0 ? hz : 60), D3DFMT_X8R8G8B8};
    return {1024, 768, 60, D3DFMT_X8R8G8B8};
}

}  // namespace

D3DCAPS9 GLDeviceCaps()
{
    // The device API's record, narrowed where this back end cannot follow; a test lists these
    // fields and checks that no other differs.
    D3DCAPS9 c = StandInCaps();
    c.Caps2 &= ~D3DCAPS2_FULLSCREENGAMMA;  // the monitor's gamma ramp is never changed
    c.CursorCaps = D3DCURSORCAPS_COLOR;    // the window system's pointer shows the picture
    c.RasterCaps &= ~(D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ANISOTROPY);
    // The cube filter caps are set to the 2D filter caps minus anisotropy, so both kinds of
    // texture report the same filters.
    c.TextureFilterCaps = c.CubeTextureFilterCaps =
        c.TextureFilterCaps & ~(D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC);
    c.MaxAnisotropy = 1;
    c.MaxVolumeExtent = 0;  // no volume textures
    // Every operation but the bump-mapping ones and PREMODULATE.
    c.TextureOpCaps &= ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_PREMODULATE);
    c.MaxVertexBlendMatrices = 0;  // no fixed-function vertex blending
    c.MaxPointSize = 64.f;
    return c;
}

GLDirect3D::GLDirect3D() = default;

ULONG GLDirect3D::Release()
{
    // The count after the decrement is returned; at zero the object has already deleted itself and
    // must not be touched.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

UINT GLDirect3D::GetAdapterCount()
{
    // With no video, one adapter is still reported, so DesktopMode's fallback mode serves it.
    return GLWindow::StartVideo() ? static_cast<UINT>(GLWindow::DisplayCount()) : 1;
}

HRESULT GLDirect3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id)
{
    if (!id || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *id = {};
    // The GL driver as the display survey describes it: its vendor and version texts, the renderer's
    // name and the PCI ids where the driver or the kernel give them.
    const desktop::GpuInfo& gpu = desktop::MachineGpu();
    // The driver text ends with the window system the device draws through.
    std::string driver = gpu.driver.empty() ? std::string("opengl") : gpu.driver;
    // For example, driver "mesa" with GL version "4.6" becomes "mesa, OpenGL 4.6", and the next
    // line appends the video driver, giving "mesa, OpenGL 4.6, x11"; snprintf truncates to the
    // fixed field size.
    if (!gpu.glVersion.empty())
        driver += ", OpenGL " + gpu.glVersion;
    std::snprintf(id->Driver, sizeof id->Driver, "%s, %s", driver.c_str(), GLWindow::VideoDriver().c_str());
    if (gpu.description.empty())
        std::snprintf(id->Description, sizeof id->Description, "OpenGL (%s)", GLWindow::VideoDriver().c_str());
    else
        std::snprintf(id->Description, sizeof id->Description, "%s", gpu.description.c_str());
    // Adapter 0 is named \\.\DISPLAY1, adapter 1 \\.\DISPLAY2, and so on.
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    id->VendorId = gpu.vendorId;
    id->DeviceId = gpu.deviceId;
    id->SubSysId = gpu.subSysId;
    id->Revision = gpu.revision;
    // Driver version a.b.c: product 0, version a.b, build c (Windows' four words, high to low).
    id->DriverVersion.u.HighPart = static_cast<LONG>(gpu.driverVersion[0] & 0xFFFF);
    // Tracing version {23, 1, 4}: HighPart is 0x00000017 (product 0 in its high word, 23 in its
    // low word) and LowPart is 0x00010004.
    id->DriverVersion.u.LowPart = (gpu.driverVersion[1] & 0xFFFF) << 16 | (gpu.driverVersion[2] & 0xFFFF);
    return D3D_OK;
}

// The desktop mode always comes first. An offered mode is kept only if it is X8R8G8B8 with a
// nonzero size and its width, height and rate match no mode already kept, so the first copy wins.
// Kept modes take the desktop's format.
std::vector<D3DDISPLAYMODE> AdapterModeList(const D3DDISPLAYMODE& desktop,
                                            const std::vector<desktop::DisplayMode>& offered)
{
    std::vector<D3DDISPLAYMODE> modes{desktop};
    for (const desktop::DisplayMode& m : offered) {
        if (m.format != desktop::kFormatX8R8G8B8 || m.width == 0 || m.height == 0)
            continue;
        const D3DDISPLAYMODE mode{m.width, m.height, m.refreshRate, desktop.Format};
        const bool known = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& k) {
            return k.Width == mode.Width && k.Height == mode.Height && k.RefreshRate == mode.RefreshRate;
        });
        if (!known)
            modes.push_back(mode);
    }
    return modes;
}

const std::vector<D3DDISPLAYMODE>& GLDirect3D::Modes(UINT adapter)
{
    // This function fills the cache only while it is empty, for every adapter at once, so later
    // changes in the adapter count or in monitors are not seen here.
    if (m_Modes.empty()) {
        const UINT count = GetAdapterCount();
        std::vector<desktop::MonitorOutput> monitors;
        // Only the x11 and offscreen drivers supply monitor modes; under any other driver each
        // adapter lists just its desktop mode.
        if (GLWindow::VideoDriver() == "x11") {
            if (auto x11 = desktop::CreateX11DisplayBackend())
                monitors = x11->Query().monitors;
        } else if (GLWindow::VideoDriver() == "offscreen") {
            // No monitor limits an offscreen surface.
            monitors.resize(count);
            for (desktop::MonitorOutput& m : monitors)
                m.modes = desktop::OffscreenModes();
        }
        // The monitor list is used only when its length equals the adapter count, so a list that
        // cannot be matched to adapters one-to-one is never indexed by position.
        for (UINT a = 0; a < count; ++a)
            m_Modes.push_back(AdapterModeList(DesktopMode(a), monitors.size() == count ? monitors[a].modes
                                                                                        : std::vector<desktop::DisplayMode>{}));
    }
    // A static empty list lets an out-of-range adapter get a reference that stays valid after the
    // call returns.
    static const std::vector<D3DDISPLAYMODE> none;
    return adapter < m_Modes.size() ? m_Modes[adapter] : none;
}

UINT GLDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    // Only the two 32-bit formats have modes, and both report the same list.
    if (adapter >= GetAdapterCount() || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8))
        return 0;
    return static_cast<UINT>(Modes(adapter).size());
}

HRESULT GLDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out)
{
    if (!out || mode >= GetAdapterModeCount(adapter, format))
        return D3DERR_INVALIDCALL;
    *out = Modes(adapter)[mode];
    // The requested format replaces the stored one, so an A8R8G8B8 enumeration returns A8R8G8B8
    // entries.
    out->Format = format;
    return D3D_OK;
}

HRESULT GLDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out)
{
    if (!out || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    // HoldAdapterMode keeps at most one entry per adapter, so the first match is the current hold.
    for (const auto& [held, mode] : m_HeldModes)
        if (held == adapter) {
            *out = mode;
            return D3D_OK;
        }
    *out = DesktopMode(adapter);
    return D3D_OK;
}

void GLDirect3D::HoldAdapterMode(UINT adapter, const D3DDISPLAYMODE* mode)
{
    // Any earlier hold for the adapter is dropped first; a null mode only releases the hold, and
    // GetAdapterDisplayMode falls back to the desktop mode.
    std::erase_if(m_HeldModes, [adapter](const auto& entry) { return entry.first == adapter; });
    if (!mode)
        return;
    D3DDISPLAYMODE held = *mode;
    if (held.RefreshRate == 0)
        held.RefreshRate = DesktopMode(adapter).RefreshRate;  // the default rate: the desktop's
    held.Format = D3DFMT_X8R8G8B8;  // a display shows no alpha, whatever the back buffer holds
    m_HeldModes.emplace_back(adapter, held);
}

HRESULT GLDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backFormat, BOOL)
{
    // The windowed flag is ignored, and D3DFMT_UNKNOWN is accepted as a back-buffer format.
    if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    if (adapterFormat != D3DFMT_X8R8G8B8 && adapterFormat != D3DFMT_A8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    if (backFormat != D3DFMT_UNKNOWN && backFormat != D3DFMT_X8R8G8B8 && backFormat != D3DFMT_A8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT GLDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE rtype,
                                      D3DFORMAT format)
{
    if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    const GLFormat g = GetGLFormat(format);
    if (!g.Valid)
        return D3DERR_NOTAVAILABLE;
    // Checks run in order: depth-stencil usage needs a depth format on a surface; depth formats
    // are refused for any other usage; render targets are refused for compressed or converted
    // formats; every other valid format passes.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return g.Depth && rtype == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (g.Depth)
        return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return g.Compressed || g.Convert ? D3DERR_NOTAVAILABLE : D3D_OK;
    return D3D_OK;
}

HRESULT GLDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE type,
                                               DWORD* quality)
{
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (quality)
        *quality = type == D3DMULTISAMPLE_NONE ? 1 : 0;
    return type == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT GLDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depth)
{
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    // Only the depth format is checked; the adapter and render-target formats are ignored.
    return GetGLFormat(depth).Depth ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT GLDirect3D::CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT source, D3DFORMAT target)
{
    const GLFormat s = GetGLFormat(source), t = GetGLFormat(target);
    // Conversion needs two valid formats, neither of them depth, and a target that is not
    // compressed.
    return s.Valid && t.Valid && !s.Depth && !t.Depth && !t.Compressed ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT GLDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (!caps || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *caps = GLDeviceCaps();
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    // Every monitor is one head of a single group led by adapter 0: the application draws them all
    // from one device, through an additional swap chain per head.
    caps->MasterAdapterOrdinal = 0;
    caps->AdapterOrdinalInGroup = adapter;
    // Only the group's master adapter reports the group size; the others report 0.
    caps->NumberOfAdaptersInGroup = adapter == 0 ? GetAdapterCount() : 0;
    return D3D_OK;
}

UINT GLDevice::GetAvailableTextureMem() { return VideoMemoryAsUint(desktop::MachineGpu().videoMemoryBytes); }

HMONITOR GLDirect3D::GetAdapterMonitor(UINT adapter)
{
    // Monitors are numbered from 1 so that no monitor is a null handle.
    return adapter < GetAdapterCount() ? reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(adapter + 1)) : nullptr;
}

HRESULT GLDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out)
{
    if (!out || !params || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The device receives this factory together with the caller's present parameters.
    GLDevice* device = GLDevice::Create(this, adapter, focus, behavior, *params);
    if (!device)
        return D3DERR_NOTAVAILABLE;
    *out = device;
    return D3D_OK;
}

IDirect3D9* CreateOpenGLDirect3D()
{
    if (!GLWindow::StartVideo()) {
        // Without video no factory is made; the window system's error text is logged and null is
        // returned.
        LogPrintf(g_Log, "FAILED to %s\n", GLWindow::LastError().c_str());
        return nullptr;
    }
    // The survey makes a GL context of its own for a moment: before the device's exists.
    desktop::MachineGpu();
    return new GLDirect3D();
}

// The registered factory creates a new GLDirect3D on each call, or null if video cannot start.
void RegisterOpenGLBackend() { RegisterBackend(Backend::OpenGL, [] { return CreateOpenGLDirect3D(); }); }

bool ReadPresentedFrame(IDirect3DDevice9* device, UINT* width, UINT* height, std::vector<uint32_t>* pixels)
{
    auto* gl = dynamic_cast<GLDevice*>(device);
    // Null pointers and devices that are not GLDevice give false without calling the device.
    return gl && width && height && pixels && gl->PresentedFrame(width, height, pixels);
}

bool ReadWindowPixels(IDirect3DDevice9* device, UINT* width, UINT* height, std::vector<uint32_t>* pixels)
{
    auto* gl = dynamic_cast<GLDevice*>(device);
    return gl && width && height && pixels && gl->WindowPixels(width, height, pixels);
}

bool LoseOpenGLDevice(IDirect3DDevice9* device)
{
    auto* gl = dynamic_cast<GLDevice*>(device);
    if (!gl)
        return false;
    // Only GLDevice objects are marked lost; any other device returns false.
    gl->Lose();
    return true;
}

unsigned long DeviceWindowId(IDirect3DDevice9* device)
{
    auto* gl = dynamic_cast<GLDevice*>(device);
    // Gives 0 for a device that is not a GLDevice or that has no main window.
    return gl && gl->MainWindow() ? gl->MainWindow()->NativeWindow() : 0;
}

size_t FixedFunctionProgramCount(IDirect3DDevice9* device)
{
    auto* gl = dynamic_cast<GLDevice*>(device);
    // Any other device reports zero fixed-function programs.
    return gl ? gl->FixedProgramCount() : 0;
}

unsigned long FramesShownFromPresentingThread(IDirect3DDevice9* device)
{
    auto* gl = dynamic_cast<GLDevice*>(device);
    // Any other device reports zero frames.
    return gl ? gl->FramesShownFromThread() : 0;
}

}  // namespace platform::d3d9
