/*
 * The recording Direct3D object answers adapter, mode and format queries from its public fields
 * and creates recording devices. The constructor fills those fields with one adapter (a 1920x1080
 * desktop, twelve display modes) and fixed format sets; tests may edit them before any query.
 * Every adapter query checks the index against Adapters first and answers D3DERR_INVALIDCALL when
 * it is out of range. CreateDevice takes a queued or fixed result, completes the caller's present
 * parameters and passes them to the new RecordingDevice.
 */
#include "platform/d3d9/RecordingDevice.h"

#include <cstdio>
#include <cstring>

namespace platform::d3d9 {

RecordingDirect3D::RecordingDirect3D()
{
    RecordingAdapter adapter;
    std::snprintf(adapter.Identifier.Driver, sizeof adapter.Identifier.Driver, "%s", "vellmoor-recording");
    std::snprintf(adapter.Identifier.Description, sizeof adapter.Identifier.Description, "%s",
                  "Vellmoor recording device");
    std::snprintf(adapter.Identifier.DeviceName, sizeof adapter.Identifier.DeviceName, "%s", "\\\\.\\DISPLAY1");
    adapter.DesktopMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    // Two formats times six sizes gives twelve modes, all at 60 Hz: the six X8R8G8B8 modes come
    // first, then the six R5G6B5 ones in the same size order.
    const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (const auto& s : sizes)
            adapter.Modes.push_back({s[0], s[1], 60, format});
    Adapters.push_back(adapter);
    // Tests may replace these caps; GetDeviceCaps copies them and overwrites only the device type
    // and adapter ordinals.
    Caps = StandInCaps();
    TextureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,      D3DFMT_A1R5G5B5,
                      D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_A8,       D3DFMT_L8,            D3DFMT_A8L8,
                      D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_DXT1,     D3DFMT_DXT2,          D3DFMT_DXT3,
                      D3DFMT_DXT4,     D3DFMT_DXT5,     D3DFMT_R16F,     D3DFMT_G16R16F,       D3DFMT_A16B16G16R16F,
                      D3DFMT_R32F,     D3DFMT_G32R32F,  D3DFMT_A32B32G32R32F, D3DFMT_A2R10G10B10};
    RenderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,       D3DFMT_X1R5G5B5,
                           D3DFMT_A1R5G5B5, D3DFMT_R16F,     D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F,
                           D3DFMT_R32F,     D3DFMT_G32R32F,  D3DFMT_A32B32G32R32F};
    DepthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8};
    DisplayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
}

ULONG RecordingDirect3D::AddRef() { return ++m_refs; }

// The destructor is private, so Release reaching zero is the only way this object is destroyed;
// the count starts at 1.
ULONG RecordingDirect3D::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

UINT RecordingDirect3D::GetAdapterCount() { return static_cast<UINT>(Adapters.size()); }

HRESULT RecordingDirect3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier)
{
    if (adapter >= Adapters.size() || !pIdentifier)
        return D3DERR_INVALIDCALL;
    *pIdentifier = Adapters[adapter].Identifier;
    return D3D_OK;
}

// Only modes of the asked format count: with the default list, X8R8G8B8 gives 6 and A8R8G8B8 gives
// 0.
UINT RecordingDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter >= Adapters.size())
        return 0;
    UINT count = 0;
    for (const D3DDISPLAYMODE& m : Adapters[adapter].Modes)
        count += m.Format == format;
    return count;
}

HRESULT RecordingDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* pMode)
{
    if (adapter >= Adapters.size() || !pMode)
        return D3DERR_INVALIDCALL;
    for (const D3DDISPLAYMODE& m : Adapters[adapter].Modes) {
        if (m.Format != format)
            continue;
        // Mode indexes only the modes of the given format, so other formats are skipped without
        // using up the index: R5G6B5 mode 1 passes the six X8R8G8B8 entries and 640x480, then
        // returns 800x600.
        if (mode-- == 0) {
            *pMode = m;
            return D3D_OK;
        }
    }
    // An index past the last matching mode fails like a bad adapter.
    return D3DERR_INVALIDCALL;
}

HRESULT RecordingDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode)
{
    if (adapter >= Adapters.size() || !pMode)
        return D3DERR_INVALIDCALL;
    *pMode = Adapters[adapter].DesktopMode;
    return D3D_OK;
}

HRESULT RecordingDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat,
                                           D3DFORMAT backBufferFormat, BOOL windowed)
{
    if (adapter >= Adapters.size())
        return D3DERR_INVALIDCALL;
    if (!DisplayFormats.count(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // An unknown back-buffer format is accepted only for a windowed device.
    if (backBufferFormat == D3DFMT_UNKNOWN)
        return windowed ? D3D_OK : D3DERR_INVALIDCALL;
    // The back buffer must have the adapter's format, except that A8R8G8B8 is also accepted on an
    // X8R8G8B8 adapter.
    const bool alphaOfSame = adapterFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8;
    return backBufferFormat == adapterFormat || alphaOfSame ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, DWORD usage,
                                             D3DRESOURCETYPE type, D3DFORMAT format)
{
    if (adapter >= Adapters.size() || !DisplayFormats.count(adapterFormat))
        return D3DERR_INVALIDCALL;
    const std::set<D3DFORMAT>* set = &TextureFormats;
    // Depth-stencil usage is checked before render-target usage, so a usage with both flags is
    // judged against DepthFormats. Vertex and index buffers pass without a format check; every
    // other resource type uses TextureFormats.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        set = &DepthFormats;
    else if (usage & D3DUSAGE_RENDERTARGET)
        set = &RenderTargetFormats;
    else if (type == D3DRTYPE_VERTEXBUFFER || type == D3DRTYPE_INDEXBUFFER)
        return D3D_OK;
    return set->count(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                                      D3DMULTISAMPLE_TYPE type, DWORD* pQualityLevels)
{
    if (adapter >= Adapters.size())
        return D3DERR_INVALIDCALL;
    const bool ok = type == D3DMULTISAMPLE_NONE || type == D3DMULTISAMPLE_NONMASKABLE ||
                    type == D3DMULTISAMPLE_2_SAMPLES || type == D3DMULTISAMPLE_4_SAMPLES;
    // Quality levels are written only when the type is supported; otherwise the caller gets 0.
    if (pQualityLevels)
        *pQualityLevels = ok ? MultiSampleQualityLevels : 0;
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                                  D3DFORMAT depthFormat)
{
    if (adapter >= Adapters.size())
        return D3DERR_INVALIDCALL;
    // The render-target format is ignored; only membership of the depth format decides.
    return DepthFormats.count(depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target)
{
    if (adapter >= Adapters.size())
        return D3DERR_INVALIDCALL;
    return DisplayFormats.count(target) || target == D3DFMT_A8R8G8B8 ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* pCaps)
{
    if (adapter >= Adapters.size() || !pCaps)
        return D3DERR_INVALIDCALL;
    *pCaps = Caps;
    // Overwritten after the copy so the caps report the device type and adapter that were asked
    // for.
    pCaps->DeviceType = type;
    pCaps->AdapterOrdinal = adapter;
    pCaps->MasterAdapterOrdinal = adapter;
    return D3D_OK;
}

HMONITOR RecordingDirect3D::GetAdapterMonitor(UINT adapter)
{
    return adapter < Adapters.size() ? Adapters[adapter].Monitor : nullptr;
}

HRESULT RecordingDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                        D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    *ppDevice = nullptr;
    if (adapter >= Adapters.size() || !params)
        return D3DERR_INVALIDCALL;
    // Queued results are used first, one per call, successes included; the fixed result applies
    // once the queue is empty. Nothing is taken from the queue when the argument checks fail.
    HRESULT result = CreateDeviceResult;
    if (!CreateDeviceResults.empty()) {
        result = CreateDeviceResults.front();
        CreateDeviceResults.pop_front();
    }
    if (FAILED(result))
        return result;
    const D3DDISPLAYMODE& desktop = Adapters[adapter].DesktopMode;
    D3DPRESENT_PARAMETERS p = *params;
    if (p.Windowed) {
        // A window of this layer has no client area to measure: the desktop size stands in.
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = desktop.Width;
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = desktop.Height;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN)
            p.BackBufferFormat = desktop.Format;
    }
    // Full-screen parameters get no defaults, so a zero size or an unknown format fails here.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferFormat == D3DFMT_UNKNOWN)
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !DepthFormats.count(p.AutoDepthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    // A count of 0 means one back buffer; like the windowed defaults, it is written back so the
    // caller sees the values the device was made with.
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;
    *params = p;
    *ppDevice = new RecordingDevice(this, adapter, type, focus, behavior, p);
    return D3D_OK;
}

}  // namespace platform::d3d9
