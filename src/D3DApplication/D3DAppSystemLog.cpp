// What the framework learns and logs about the machine before the device exists: the system
// description, the adapter, its video memory, its formats and its capabilities.
#include "D3DApplication/D3DApp.h"

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Timer.h"
#include "platform/d3d9/Backend.h"
#include "platform/desktop/PowerServices.h"


namespace {

// The flag name is compared exactly and case-sensitively against each of the kernel's flags in
// turn.
bool HasFlag(const platform::system::MachineFacts& facts, const char* flag)
{
    for (const std::string& f : facts.cpuFlags)
        if (f == flag)
            return true;
    return false;
}

// The processor features by the kernel's flag names ("pni" is SSE3), in the order and with the
// vendor conditions of the CPUID reading they stand in for.
std::string FeatureText(const platform::system::MachineFacts& facts)
{
    struct Feature {
        const char* flag;
        const char* text;
        const char* vendor;  // only for this vendor; null for all
    };
    // The table order sets the order of the text. A vendor-bound entry counts only when cpuVendor
    // equals its vendor exactly. For example, vendor "AuthenticAMD" with flags fpu, sse, ssse3 and
    // 3dnow gives "FPU SSE 3DNow! ", with a trailing space. ssse3 is left out because its entry is
    // bound to GenuineIntel.
    static const Feature features[] = {
        {"fpu", "FPU ", nullptr},         {"mmx", "MMX ", nullptr},
        {"sse", "SSE ", nullptr},         {"sse2", "SSE2 ", nullptr},
        {"pni", "SSE3 ", nullptr},        {"ssse3", "SSSE3 ", "GenuineIntel"},
        {"est", "EST ", "GenuineIntel"},  {"ht", "HTT ", nullptr},
        {"3dnow", "3DNow! ", "AuthenticAMD"}, {"3dnowext", "Ex3DNow! ", "AuthenticAMD"},
        {"mmxext", "MmxExt ", "AuthenticAMD"},
    };
    std::string text;
    for (const Feature& f : features)
        if ((!f.vendor || facts.cpuVendor == f.vendor) && HasFlag(facts, f.flag))
            text += f.text;
    return text;
}

}  // namespace

// Each line ends in a newline. A fact that is not reported still gets a line with a fallback text.
// The lines that are left out instead are the feature line when the text is empty and the two
// screen-saver lines when they hold no value.
std::vector<std::string> SystemInfoLines(const platform::system::MachineFacts& facts)
{
    constexpr const char* kNotReported = "not reported by the machine";
    std::vector<std::string> lines;
    // The CPU line shows "brand (vendor)" when both are known, whichever one is known when only
    // one is, and the not-reported text when neither is.
    if (!facts.cpuVendor.empty() && !facts.cpuBrand.empty())
        lines.push_back(FormatString("CPU: %s (%s)\n", facts.cpuBrand.c_str(), facts.cpuVendor.c_str()));
    else if (!facts.cpuVendor.empty() || !facts.cpuBrand.empty())
        lines.push_back(FormatString("CPU: %s\n", (facts.cpuVendor.empty() ? facts.cpuBrand : facts.cpuVendor).c_str()));
    else
        lines.push_back(FormatString("CPU: %s\n", kNotReported));
    const std::string features = FeatureText(facts);
    if (!features.empty())
        lines.push_back(FormatString(" features: %s\n", features.c_str()));
    for (size_t i = 0; i < facts.cores.size(); ++i)
        lines.push_back(FormatString(" core %i frequency: current %u Mhz, maximum %u Mhz\n", static_cast<int>(i),
                               facts.cores[i].currentMHz, facts.cores[i].maximumMHz));
    // Without per-core figures, a note is logged along with the single cpuMHz value, which may
    // itself be 0.
    if (facts.cores.empty()) {
        lines.push_back(FormatString("CPU frequency per core: %s\n", kNotReported));
        lines.push_back(FormatString("CPU ~ %i Mhz.\n", facts.cpuMHz));
    }
    const std::string distribution = facts.distribution.empty() ? "Unknown Linux distribution" : facts.distribution;
    const std::string kernel = facts.kernelRelease.empty() ? "unknown" : facts.kernelRelease;
    // The architecture is appended after ", " only when it was reported. For example, distribution
    // D, kernel K and architecture x86_64 give "D (kernel K), x86_64".
    lines.push_back(FormatString("%s (kernel %s)%s%s\n", distribution.c_str(), kernel.c_str(),
                           facts.architecture.empty() ? "" : ", ", facts.architecture.c_str()));
    // Bytes are shifted right by 20 to give MB, truncated. For example, 8589934592 bytes gives
    // 8192 MB. A total of 0 is taken as not reported, and the free figure is not checked on its
    // own.
    if (facts.totalMemoryBytes != 0)
        lines.push_back(FormatString("Memory: %llu MB total, %llu MB free\n",
                               static_cast<unsigned long long>(facts.totalMemoryBytes >> 20),
                               static_cast<unsigned long long>(facts.freeMemoryBytes >> 20)));
    else
        lines.push_back(FormatString("Memory: %s\n", kNotReported));
    lines.push_back(FormatString("User has administrative rights: %s\n", facts.superUser ? "yes" : "no"));
    // Each optional produces a line only when it holds a value. For the active flag, it is the
    // value inside, not the optional's presence, that picks "yes" or "no".
    if (facts.screenSaverActive)
        lines.push_back(FormatString("Screensaver active: %s\n", *facts.screenSaverActive ? "yes" : "no"));
    if (facts.screenSaverTimeoutSeconds)
        lines.push_back(FormatString("Screensaver timeout: %i\n", *facts.screenSaverTimeoutSeconds));
    lines.push_back(FormatString("Desktop: %s\n", facts.desktop.empty() ? "not reported by the session" : facts.desktop.c_str()));
    lines.push_back(FormatString("Locale: %s\n", facts.locale.empty() ? kNotReported : facts.locale.c_str()));
    return lines;
}

void CD3DApplication::LogSystemInfo()
{
    platform::system::MachineFacts facts = platform::system::ReadMachineFacts();
    // When the X11 query answers, its values replace whatever ReadMachineFacts put in both
    // screen-saver fields, including an empty timeout.
    if (const auto saver = platform::desktop::X11ScreenSaverSettings()) {
        facts.screenSaverActive = saver->active;
        facts.screenSaverTimeoutSeconds = saver->timeoutSeconds;
    }
    LogSystemInfo(facts);
}

void CD3DApplication::LogSystemInfo(const platform::system::MachineFacts& facts)
{
    SystemTime now;
    TimerGetLocalTime(&now);
    // The date prints as day, month and two-digit year separated by dots, then the day-of-week
    // number, then the time. Each field is zero-padded to two digits.
    LogPrintf(g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear % 100u,
              now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);
    for (const std::string& line : SystemInfoLines(facts))
        LogPrintf(g_Log, "%s", line.c_str());
}

// A positive m_VideoMemorySize is returned as it is. Otherwise adapter 0 is queried again on every
// call.
std::uint64_t CD3DApplication::GetVideoMemorySize()
{
    if (m_VideoMemorySize > 0)
        return static_cast<std::uint64_t>(m_VideoMemorySize);
    // Without the monitor's figure: the first adapter's, as the machine reports it. Before the
    // Direct3D object exists nothing is known yet.
    return platform::d3d9::AdapterVideoMemory(m_pD3D, 0);
}

// *size is zeroed first, so a failure always leaves 0. A null monitor never matches. E_FAIL is
// returned both when nothing matches and when the matching adapter reports 0 bytes.
HRESULT CD3DApplication::QueryVideoControllerInfo(HMONITOR monitor, std::uint64_t* size)
{
    *size = 0;
    // The monitor records follow the adapter ordinals one to one.
    for (size_t i = 0; i < m_Monitors.size(); ++i) {
        if (!monitor || m_Monitors[i].Monitor != monitor)
            continue;
        *size = platform::d3d9::AdapterVideoMemory(m_pD3D, static_cast<UINT>(i));
        break;
    }
    return *size != 0 ? S_OK : E_FAIL;
}

void CD3DApplication::LogAdapterInfo(const D3DADAPTER_IDENTIFIER9& id)
{
    // The high DWORD holds the product in its upper 16 bits and the major version in its lower 16.
    // The low DWORD holds the minor version above the build. For example, high 0x00060014 and low
    // 0x000A0BB8 log Product 6, Version 20.10 and Build 3000.
    const DWORD high = static_cast<DWORD>(id.DriverVersion.u.HighPart);
    const DWORD low = id.DriverVersion.u.LowPart;
    LogPrintf(g_Log, "Adapter description: %s\n", id.Description);
    // The figure is GetVideoMemorySize() truncated to MB, so a size below 1 MB prints 0.
    LogPrintf(g_Log, "Free video memory: %uMB\n", static_cast<unsigned>(GetVideoMemorySize() >> 20));
    LogPrintf(g_Log, "Chipset VendorId: %u(%x)\n", id.VendorId, id.VendorId);
    LogPrintf(g_Log, "Chipset DeviceId: %u(%x)\n", id.DeviceId, id.DeviceId);
    LogPrintf(g_Log, "Chipset SubSysId: %u(%x)\n", id.SubSysId, id.SubSysId);
    LogPrintf(g_Log, "Chipset Revision: %u(%x)\n", id.Revision, id.Revision);
    LogPrintf(g_Log, "Driver description: %s\n", id.Driver);
    LogPrintf(g_Log, "Driver WHQLLevel: %u\n", id.WHQLLevel);
    LogPrintf(g_Log, "Product ID: %u\n", high >> 16);
    LogPrintf(g_Log, "Version: %u.%u\n", high & 0xFFFF, low >> 16);
    LogPrintf(g_Log, "Build: %u\n", low & 0xFFFF);
}

// Each listed format is checked as a texture on adapter 0's HAL device against the given usage and
// adapter format. The supported ones are logged, and the return value counts them. With no
// Direct3D object, nothing is logged and 0 is returned.
UINT CD3DApplication::LogSupportedFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    static const D3DFORMAT formats[] = {
        D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
        D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,
        D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,   D3DFMT_V8U8,     D3DFMT_L6V5U5,
        D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,   D3DFMT_YUY2,     D3DFMT_DXT1,
        D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    UINT count = 0;
    for (D3DFORMAT format : formats) {
        if (!m_pD3D ||
            FAILED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, format)))
            continue;
        LogPrintf(g_Log, "%s\n", D3DFormatName(format));
        ++count;
    }
    return count;
}

UINT CD3DApplication::LogDepthFormats(D3DFORMAT adapterFormat)
{
    // Named here: two of them have no name in D3DFormatName's list.
    static const std::pair<D3DFORMAT, const char*> formats[] = {
        {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"}, {D3DFMT_D32, "D3DFMT_D32"},
        {D3DFMT_D15S1, "D3DFMT_D15S1"},               {D3DFMT_D24S8, "D3DFMT_D24S8"},
        {D3DFMT_D16, "D3DFMT_D16"},                   {D3DFMT_D24X8, "D3DFMT_D24X8"},
        {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},           {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE"},
        {D3DFMT_D24FS8, "D3DFMT_D24FS8"}};
    UINT count = 0;
    // This works like LogSupportedFormats, but each entry is checked as a depth-stencil surface
    // and logged under its own name from the table.
    for (const auto& [format, name] : formats) {
        if (!m_pD3D || FAILED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                        D3DRTYPE_SURFACE, format)))
            continue;
        LogPrintf(g_Log, "%s\n", name);
        ++count;
    }
    return count;
}

void CD3DApplication::LogCapabilities(const D3DCAPS9& c)
{
    // Each helper prints with the conversion that fits the field's type. The INT fields of the
    // shader 2.0 caps go through i so that negative values print correctly.
    const auto u = [](const char* name, DWORD value) { LogPrintf(g_Log, "%s = %u\n", name, value); };
    const auto f = [](const char* name, float value) { LogPrintf(g_Log, "%s = %f\n", name, value); };
    const auto i = [](const char* name, INT value) { LogPrintf(g_Log, "%s = %i\n", name, value); };
    // The major version sits in bits 8-15 and the minor in the low byte. For example, 0xFFFE0300
    // prints 3.0.
    const auto version = [](const char* name, DWORD value) {
        LogPrintf(g_Log, "%s = %u.%u\n", name, (value >> 8) & 0xFF, value & 0xFF);
    };
    u("Caps", c.Caps);
    u("Caps2", c.Caps2);
    u("Caps3", c.Caps3);
    u("CursorCaps", c.CursorCaps);
    u("DevCaps", c.DevCaps);
    u("PrimitiveMiscCaps", c.PrimitiveMiscCaps);
    u("RasterCaps", c.RasterCaps);
    u("ZCmpCaps", c.ZCmpCaps);
    u("SrcBlendCaps", c.SrcBlendCaps);
    u("DestBlendCaps", c.DestBlendCaps);
    u("AlphaCmpCaps", c.AlphaCmpCaps);
    u("ShadeCaps", c.ShadeCaps);
    u("TextureCaps", c.TextureCaps);
    u("TextureFilterCaps", c.TextureFilterCaps);
    u("CubeTextureFilterCaps", c.CubeTextureFilterCaps);
    u("VolumeTextureFilterCaps", c.VolumeTextureFilterCaps);
    u("TextureAddressCaps", c.TextureAddressCaps);
    u("VolumeTextureAddressCaps", c.VolumeTextureAddressCaps);
    u("LineCaps", c.LineCaps);
    u("MaxTextureWidth", c.MaxTextureWidth);
    u("MaxTextureHeight", c.MaxTextureHeight);
    u("MaxVolumeExtent", c.MaxVolumeExtent);
    u("MaxTextureRepeat", c.MaxTextureRepeat);
    u("MaxTextureAspectRatio", c.MaxTextureAspectRatio);
    u("MaxAnisotropy", c.MaxAnisotropy);
    f("MaxVertexW", c.MaxVertexW);
    LogPrintf(g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", c.GuardBandLeft, c.GuardBandTop,
              c.GuardBandRight, c.GuardBandBottom);
    f("ExtentsAdjust", c.ExtentsAdjust);
    u("StencilCaps", c.StencilCaps);
    u("FVFCaps", c.FVFCaps);
    u("TextureOpCaps", c.TextureOpCaps);
    u("MaxTextureBlendStages", c.MaxTextureBlendStages);
    u("MaxSimultaneousTextures", c.MaxSimultaneousTextures);
    u("VertexProcessingCaps", c.VertexProcessingCaps);
    u("MaxActiveLights", c.MaxActiveLights);
    u("MaxUserClipPlanes", c.MaxUserClipPlanes);
    u("MaxVertexBlendMatrices", c.MaxVertexBlendMatrices);
    u("MaxVertexBlendMatrixIndex", c.MaxVertexBlendMatrixIndex);
    f("MaxPointSize", c.MaxPointSize);
    u("MaxPrimitiveCount", c.MaxPrimitiveCount);
    u("MaxVertexIndex", c.MaxVertexIndex);
    u("MaxStreams", c.MaxStreams);
    u("MaxStreamStride", c.MaxStreamStride);
    version("VertexShaderVersion", c.VertexShaderVersion);
    u("MaxVertexShaderConst", c.MaxVertexShaderConst);
    version("PixelShaderVersion", c.PixelShaderVersion);
    f("PixelShader1xMaxValue", c.PixelShader1xMaxValue);
    u("DevCaps2", c.DevCaps2);
    u("MasterAdapterOrdinal", c.MasterAdapterOrdinal);
    u("AdapterOrdinalInGroup", c.AdapterOrdinalInGroup);
    u("NumberOfAdaptersInGroup", c.NumberOfAdaptersInGroup);
    u("DeclTypes", c.DeclTypes);
    u("NumSimultaneousRTs", c.NumSimultaneousRTs);
    u("StretchRectFilterCaps", c.StretchRectFilterCaps);
    u("VS20Caps.Caps", c.VS20Caps.Caps);
    i("VS20Caps.DynamicFlowControlDepth", c.VS20Caps.DynamicFlowControlDepth);
    i("VS20Caps.NumTemps", c.VS20Caps.NumTemps);
    i("VS20Caps.StaticFlowControlDepth", c.VS20Caps.StaticFlowControlDepth);
    u("PS20Caps.Caps", c.PS20Caps.Caps);
    i("PS20Caps.DynamicFlowControlDepth", c.PS20Caps.DynamicFlowControlDepth);
    i("PS20Caps.NumTemps", c.PS20Caps.NumTemps);
    i("PS20Caps.StaticFlowControlDepth", c.PS20Caps.StaticFlowControlDepth);
    i("PS20Caps.NumInstructionSlots", c.PS20Caps.NumInstructionSlots);
    u("VertexTextureFilterCaps", c.VertexTextureFilterCaps);
    u("MaxVShaderInstructionsExecuted", c.MaxVShaderInstructionsExecuted);
    u("MaxPShaderInstructionsExecuted", c.MaxPShaderInstructionsExecuted);
    u("MaxVertexShader30InstructionSlots", c.MaxVertexShader30InstructionSlots);
    u("MaxPixelShader30InstructionSlots", c.MaxPixelShader30InstructionSlots);
}
