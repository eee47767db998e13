// Adapters, their modes and depth formats, and the monitors.
#include "D3DApplication/D3DApp.h"

#include "Foundation/Log.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/Displays.h"

#include <algorithm>
#include <cstring>

// Any format that the platform table cannot name prints as a fixed text, so callers always get a
// printable string.
const char* D3DFormatName(D3DFORMAT format)
{
    const char* name = platform::d3d9::GetFormatName(format);
    return name ? name : "UNKNOWN FORMAT";
}

// Modes are ordered by width ascending, then height ascending, then by the larger D3DFORMAT value
// first. For example, 800x600 precedes 1024x768, and at equal size X8R8G8B8 precedes R5G6B5
// because its enum value is larger.
int CompareModes(const D3DModeInfo& a, const D3DModeInfo& b)
{
    if (a.Width != b.Width)
        return a.Width < b.Width ? -1 : 1;
    if (a.Height != b.Height)
        return a.Height < b.Height ? -1 : 1;
    if (a.Format != b.Format)
        return a.Format > b.Format ? -1 : 1;
    return 0;
}

bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, D3DFORMAT* depthStencil)
{
    struct Candidate {
        D3DFORMAT format;
        UINT depth, stencil;
    };
    // Candidates are tried in this order, with the deepest depth first. The first one that meets
    // both minimums and that the device accepts is chosen.
    static const Candidate candidates[] = {{D3DFMT_D32, 32, 0},  {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
                                           {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0}, {D3DFMT_D15S1, 15, 1}};
    for (const Candidate& c : candidates) {
        // A candidate without stencil bits fits only when no stencil is wanted. For example, with
        // minimums of 24 depth and 1 stencil bit, D32 and D24X8 are skipped and D24S8 is tried
        // next.
        const bool fits = m_dwMinDepthBits <= c.depth &&
                          (c.stencil == 0 ? m_dwMinStencilBits == 0 : m_dwMinStencilBits <= c.stencil);
        if (!fits)
            continue;
        // The depth format must be creatable as a depth-stencil surface and must also match the
        // render target. Here the display format serves as both the adapter format and the target
        // format.
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapter, type, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, c.format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapter, type, format, format, c.format))) {
            *depthStencil = c.format;
            return true;
        }
    }
    // When this returns false, *depthStencil is left as the caller passed it.
    return false;
}

HRESULT CD3DApplication::BuildDeviceList()
{
    m_Adapters.clear();
    // Adapters past kMaxAdapters are never looked at.
    const UINT adapterCount = std::min<UINT>(m_pD3D->GetAdapterCount(), kMaxAdapters);
    for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal) {
        D3DAdapterInfo adapter;
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.Identifier);
        m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.DesktopMode);
        // The desktop format is always formats[0]. The windowed check after the loop relies on
        // that position.
        std::vector<D3DFORMAT> formats{adapter.DesktopMode.Format};
        std::vector<D3DModeInfo> modes;
        for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
            const UINT count = m_pD3D->GetAdapterModeCount(ordinal, format);
            // kMaxModeList limits the two formats together, so the 16-bit modes, which are
            // enumerated first, can fill the list. Modes below 640x480 are dropped. Entries that
            // differ only in refresh rate count as duplicates and are dropped too.
            for (UINT i = 0; i < count && modes.size() < kMaxModeList; ++i) {
                D3DDISPLAYMODE mode{};
                if (FAILED(m_pD3D->EnumAdapterModes(ordinal, format, i, &mode)))
                    continue;
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                const bool listed = std::any_of(modes.begin(), modes.end(), [&](const D3DModeInfo& m) {
                    return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
                });
                if (listed)
                    continue;
                // Vertex processing and depth format stay blank here. They are filled from the
                // confirmed format when the device's mode list is built.
                modes.push_back({mode.Width, mode.Height, mode.Format, 0, D3DFMT_UNKNOWN});
                if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                    formats.push_back(mode.Format);
            }
        }
        std::stable_sort(modes.begin(), modes.end(),
                         [](const D3DModeInfo& a, const D3DModeInfo& b) { return CompareModes(a, b) < 0; });

        D3DDeviceInfo device;
        m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.Caps);
        // The major version sits in bits 8-15 and the minor version in the low byte, and they are
        // combined as major*10+minor. For example, 2.0 gives 20 and 1.4 gives 14. An adapter below
        // m_nMinPixelShaderVersion is dropped entirely.
        const int psVersion = static_cast<int>(((device.Caps.PixelShaderVersion >> 8) & 0xFF) * 10 +
                                               (device.Caps.PixelShaderVersion & 0xFF));
        if (psVersion < m_nMinPixelShaderVersion)
            continue;
        struct Confirmed {
            bool ok = false;
            DWORD vertexProcessing = 0;
            D3DFORMAT depth = D3DFMT_UNKNOWN;
        };
        // The entries run parallel to formats, and each one starts out not ok.
        std::vector<Confirmed> confirmed(formats.size());
        for (size_t f = 0; f < formats.size(); ++f) {
            const D3DFORMAT format = formats[f];
            if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE)))
                continue;
            Confirmed& c = confirmed[f];
            const bool hwTL = (device.Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
            // Hardware vertex processing is tried only when the device has hardware T&L and, if
            // m_bHwVertexProcessingNeedsShaders asks for it, a vertex shader major version above
            // 0. If that is not tried, or ConfirmDevice rejects it, software vertex processing is
            // tried instead.
            const bool vsOk = !m_bHwVertexProcessingNeedsShaders || ((device.Caps.VertexShaderVersion >> 8) & 0xFF) > 0;
            if (hwTL && vsOk) {
                c.vertexProcessing = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                c.ok = SUCCEEDED(ConfirmDevice(device.Caps, c.vertexProcessing, format));
            }
            if (!c.ok) {
                c.vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                c.ok = SUCCEEDED(ConfirmDevice(device.Caps, c.vertexProcessing, format));
            }
            // When a depth buffer is wanted, a format without a fitting depth-stencil format is
            // rejected even though ConfirmDevice accepted it.
            if (c.ok && m_bUseDepthBuffer)
                c.ok = FindDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, format, &c.depth);
        }
        for (const D3DModeInfo& mode : modes) {
            const size_t f = std::find(formats.begin(), formats.end(), mode.Format) - formats.begin();
            // Each mode format was added to formats during enumeration, so f is found. Modes whose
            // format was rejected are dropped, and the list stops at kMaxModesPerDevice.
            if (f < formats.size() && confirmed[f].ok && device.Modes.size() < kMaxModesPerDevice)
                device.Modes.push_back({mode.Width, mode.Height, mode.Format, confirmed[f].vertexProcessing, confirmed[f].depth});
        }
        // Windowed use requires that the desktop format itself was confirmed.
        if (confirmed[0].ok)
            device.CanDoWindowed = device.Windowed = TRUE;
        // An adapter without a usable mode is skipped. Because of this, m_Adapters indices can
        // differ from adapter ordinals.
        if (device.Modes.empty())
            continue;
        adapter.Devices.push_back(std::move(device));
        m_Adapters.push_back(std::move(adapter));
    }
    if (m_Adapters.empty())
        return APPERR_NO_COMPATIBLE_DEVICES;
    // Entry 0 of m_Adapters is selected, and its current mode becomes the one matching the desktop
    // of adapter ordinal 0, or mode 0 when none matches.
    D3DDISPLAYMODE desktop{};
    m_pD3D->GetAdapterDisplayMode(0, &desktop);
    m_Adapters[0].CurrentDevice = 0;
    D3DDeviceInfo& first = m_Adapters[0].Devices[0];
    const UINT index = FindModeIndex(0, desktop);
    first.CurrentMode = index < first.Modes.size() ? index : 0;
    m_bWindowed = TRUE;
    return S_OK;
}

// Every device on the adapter is searched by width, height and format, ignoring refresh rate. The
// result is the index within the first device that matches. An adapter out of range and a miss
// both return 0, which looks the same as a match at index 0.
UINT CD3DApplication::FindModeIndex(UINT adapter, const D3DDISPLAYMODE& wanted) const
{
    if (adapter >= m_Adapters.size())
        return 0;
    for (const D3DDeviceInfo& device : m_Adapters[adapter].Devices)
        for (UINT i = 0; i < device.Modes.size(); ++i)
            if (device.Modes[i].Width == wanted.Width && device.Modes[i].Height == wanted.Height &&
                device.Modes[i].Format == wanted.Format)
                return i;
    return 0;
}

void CD3DApplication::EnumerateMonitors()
{
    // One monitor per adapter of the Direct3D object; positions and names from the display survey
    // when it sees the same number of monitors, the primary always at 0, 0.
    m_Monitors.clear();
    std::vector<platform::desktop::MonitorOutput> outputs;
    // With the recording device, no display survey is made, so the monitors are laid out side by
    // side below.
    if (!m_bUseRecordingDevice) {
        std::unique_ptr<platform::desktop::IDisplayBackend> backend = platform::desktop::CreateX11DisplayBackend();
        if (backend)
            outputs = backend->Query().monitors;
    }
    const UINT count = std::min<UINT>(m_pD3D->GetAdapterCount(), kMaxMonitors);
    // The primary output's position becomes the origin, so its rectangle starts at 0,0. If no
    // output is flagged primary, the origin stays at 0,0. If several are flagged, the last one
    // wins.
    int originX = 0, originY = 0;
    for (const auto& o : outputs)
        if (o.primary) {
            originX = o.x;
            originY = o.y;
        }
    int nextLeft = 0;
    for (UINT i = 0; i < count; ++i) {
        MonitorInfo monitor;
        D3DDISPLAYMODE mode{};
        m_pD3D->GetAdapterDisplayMode(i, &mode);
        D3DADAPTER_IDENTIFIER9 id{};
        m_pD3D->GetAdapterIdentifier(i, 0, &id);
        monitor.AdapterDescription = id.Description;
        // Survey entries are paired with adapters by index only when the counts agree. Otherwise
        // monitors are placed left to right from x=0. For example, a 1920x1080 and a 1280x1024
        // adapter give (0,0,1920,1080) and (1920,0,3200,1024).
        if (outputs.size() == count) {
            const auto& o = outputs[i];
            monitor.MonitorName = o.monitorName.empty() ? o.deviceName : o.monitorName;
            // The position comes from the survey, but the size comes from the adapter's current
            // display mode.
            monitor.Rect = RECT{o.x - originX, o.y - originY, o.x - originX + static_cast<LONG>(mode.Width),
                                o.y - originY + static_cast<LONG>(mode.Height)};
        } else {
            monitor.MonitorName = id.DeviceName;
            monitor.Rect = RECT{nextLeft, 0, nextLeft + static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};
        }
        nextLeft = monitor.Rect.right;
        // Every adapter here is one monitor; a back end without monitor handles gets numbered ones.
        monitor.Monitor = m_pD3D->GetAdapterMonitor(i);
        if (!monitor.Monitor)
            monitor.Monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(i + 1));
        monitor.RefreshRate = mode.RefreshRate;
        // The monitor is linked to m_Adapters by device name, because skipped adapters shift the
        // indices. The link needs BuildDeviceList to have run first. Without a match, AdapterIndex
        // keeps its default.
        for (size_t a = 0; a < m_Adapters.size(); ++a)
            if (std::strcmp(m_Adapters[a].Identifier.DeviceName, id.DeviceName) == 0) {
                monitor.AdapterIndex = static_cast<int>(a);
                break;
            }
        LogPrintf(g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", i, monitor.Rect.left, monitor.Rect.right,
                  monitor.Rect.top, monitor.Rect.bottom, monitor.RefreshRate);
        m_Monitors.push_back(monitor);
    }
}
