// Settings, display mode, texture states, the external scene pack and the interface language.
#include "D3DApplication/ScreensaverApp.h"

#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "Graphics/TextureLoading.h"
#include "Utils/GraphicsDevice.h"
#include "platform/system/DiskFiles.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <filesystem>

#ifndef VELLMOOR_INSTALL_DATA_DIR
// This is the last place searched for the scene pack. A build can override it by defining the
// macro.
#define VELLMOOR_INSTALL_DATA_DIR "/usr/local/lib/vellmoor"
#endif

using platform::system::RegistryRoot;

namespace {

// An empty path, or any filesystem error, counts as no file. Directories do not count.
bool FileExists(const std::string& path)
{
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}


}  // namespace

// Every registry read and write of this program's settings goes through this key.
std::string SettingsKeyFor(const std::string& screensaverName)
{
    return std::string(shellnames::kMakerKey) + "\\" + screensaverName;
}

// Defaults are set first and the registry values are loaded over them. A failed load keeps the
// defaults and still returns S_OK.
HRESULT CScreensaverApp::ReadSettings()
{
    LogPrintf(g_Log, "Reading m_Settings\n");
    SetDefaultSettings();
    if (m_Settings.GetValue("GraphicsQuality").GetType() == Node::kTypeInt)
        LogPrintf(g_Log, "Autodetected graphics quality: %i\n", SettingInt("GraphicsQuality"));
    if (!m_Settings.LoadFromRegistry(RegistryRoot::LocalMachine, SettingsKeyFor(m_strScreensaverName)))
        LogPrintf(g_Log, "Warning: Can't load m_Settings!\n");
    return S_OK;
}

void CScreensaverApp::SetDefaultSettings()
{
    // MonitorAspectRatio 4 selects the desktop mode's own ratio in GetMonitorAspectRatio.
    static const std::pair<const char*, int> defaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},          {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},         {"HighQualityTextures", 1}};
    for (const auto& [name, value] : defaults)
        m_Settings.GetValue(name) = Node::Value(value);
}

HRESULT CScreensaverApp::PrepareDisplaySettings()
{
    ReadSettings();
    if (m_Settings.GetValue("GraphicsQuality").GetType() == Node::kTypeInt)
        LogPrintf(g_Log, "Setting graphics quality: %i\n", SettingInt("GraphicsQuality"));
    // Wallpaper mode always runs windowed, whatever the tuning value says.
    m_bWindowed = static_cast<int>(m_TuningControl.Get("Windowed", 0.0f)) != 0;
    if (m_bWallpaperMode) {
        m_bWindowed = TRUE;
        LogPrintf(g_Log, "Switching to windowed mode\n");
    }
    SetupVideoMode(static_cast<int>(m_nCurrentMonitor));
    return S_OK;
}

void CScreensaverApp::SetupVideoMode(int n)
{
    // An index outside the adapter list, or an adapter without devices, leaves everything
    // unchanged.
    if (n < 0 || static_cast<size_t>(n) >= m_Adapters.size() || m_Adapters[n].Devices.empty())
        return;
    D3DAdapterInfo& adapter = m_Adapters[n];
    adapter.CurrentDevice = 0;
    // For n = 1 this reads ModeWidth1, with the plain name ModeWidth given to GetValueOr as the
    // alternative.
    auto read = [&](const char* name) {
        const std::string own = std::string(name) + std::to_string(n);
        return m_Settings.GetValueOr(own, name).GetInt();
    };
    const int useDesktop = read("UseDesktopRes");
    D3DDISPLAYMODE wanted{static_cast<UINT>(read("ModeWidth")), static_cast<UINT>(read("ModeHeight")), 0,
                          static_cast<D3DFORMAT>(read("ModeFormat"))};
    // With the desktop-resolution setting or wallpaper mode, the stored mode is replaced by the
    // adapter's current display mode.
    if ((useDesktop || m_bWallpaperMode) && m_pD3D)
        m_pD3D->GetAdapterDisplayMode(static_cast<UINT>(n), &wanted);
    adapter.Devices[0].CurrentMode = FindModeIndex(static_cast<UINT>(n), wanted);
    const std::string monitorName = static_cast<size_t>(n) < m_Monitors.size() ? m_Monitors[n].MonitorName : std::string("?");
    LogPrintf(g_Log, "Monitor %s:\n", monitorName.c_str());
    const char* formatName = D3DFormatName(wanted.Format);
    LogPrintf(g_Log, useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n", wanted.Width,
              wanted.Height, formatName);
    LogPrintf(g_Log, "Supported texture formats for %s:\n", formatName);
    LogSupportedFormats(0, wanted.Format);
    LogPrintf(g_Log, "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogDepthFormats(wanted.Format);
    LogPrintf(g_Log, "Supported render target texture formats for %s:\n", formatName);
    LogSupportedFormats(D3DUSAGE_RENDERTARGET, wanted.Format);
    LogPrintf(g_Log, "\n");
}

void CScreensaverApp::ApplyTextureSettings()
{
    CGraphicsDevice* gd = CGraphicsDevice::Instance();
    const DWORD filterCaps = m_d3dCaps.TextureFilterCaps;
    const bool anisotropic = SettingInt("DisableAnisotropicFiltering") == 0;
    // Anisotropic filtering is used only when allowed by the setting and supported, then linear,
    // then point. With none of the three, the sampler state is not set.
    auto choose = [&](DWORD aniso, DWORD linear, DWORD point, DWORD* out) {
        if (anisotropic && (filterCaps & aniso))
            *out = D3DTEXF_ANISOTROPIC;
        else if (filterCaps & linear)
            *out = D3DTEXF_LINEAR;
        else if (filterCaps & point)
            *out = D3DTEXF_POINT;
        else
            return false;
        return true;
    };
    // An out-of-range monitor gives id 0, which is not in the list below.
    const DWORD deviceId = m_nCurrentMonitor < m_Adapters.size() ? m_Adapters[m_nCurrentMonitor].Identifier.DeviceId : 0;
    const bool rivaTnt = deviceId == 0x20 || deviceId == 0x28 || deviceId == 0x29 || deviceId == 0x2C ||
                         deviceId == 0x2D || deviceId == 0xA0;
    for (DWORD s = 0; s < 8; ++s) {
        DWORD filter = 0;
        if (choose(D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT, &filter))
            gd->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
        if (choose(D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT, &filter))
            gd->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
        if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
            // Adapters whose id is in the rivaTnt list get point mip filtering even when linear is
            // supported.
            if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !rivaTnt)
                gd->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
                gd->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        }
    }
    static const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},     {D3DRS_DITHERENABLE, FALSE},       {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},        {D3DRS_LIGHTING, TRUE},            {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},     {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},           {D3DRS_CLIPPING, TRUE},            {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},      {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0}};
    for (const auto& [state, value] : states)
        gd->SetRenderState(state, value);
    // The MipMapNumber tuning value, 10 by default, is applied to all four kinds of texture map.
    const int mips = static_cast<int>(m_TuningControl.Get("MipMapNumber", 10.0f));
    TextureLoadSettings& loading = GetTextureLoadSettings();
    loading.diffuseMipLevels = loading.lightMipLevels = loading.alphaMipLevels = loading.diffuseAlphaMipLevels = mips;
}

void CScreensaverApp::ModifyTextureSize(const std::string&, uint32_t& width, uint32_t& height)
{
    // Without high-quality textures every texture loads at half size: 1024 × 512 becomes 512 ×
    // 256.
    if (!m_bHighQualityTextures) {
        width >>= 1;
        height >>= 1;
    }
}

std::string CScreensaverApp::FindExternalScenePath(const std::string& name)
{
    // Only places the program was installed to: its own folder, the recorded installation folders
    // and the install prefix. Never the current directory, so files in whatever directory the
    // program starts in cannot stand in for the scene.
    std::vector<std::string> candidates;
    candidates.push_back(platform::system::ExecutableDir() + "/" + name);
    std::string folder;
    // A return of 0 means the value was read. The uninstall entries are consulted only when
    // AppPath is missing or empty.
    if (ReadRegistryString(RegistryRoot::LocalMachine, SettingsKeyFor(m_strScreensaverName), "AppPath", folder) == 0 &&
        !folder.empty()) {
        candidates.push_back(folder + "/" + name);
    } else {
        const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_strScreensaverName;
        for (const std::string& key : {uninstall + "_is1", uninstall + " and Animated Wallpaper_is1"}) {
            std::string location;
            if (ReadRegistryString(RegistryRoot::LocalMachine, key, "InstallLocation", location) == 0 && !location.empty())
                candidates.push_back(location + "/" + name);
        }
    }
    candidates.push_back(std::string(VELLMOOR_INSTALL_DATA_DIR) + "/" + name);
    // The first existing regular file in search order wins. An empty result means none was found.
    for (const std::string& candidate : candidates)
        if (FileExists(candidate))
            return candidate;
    return {};
}

std::string CScreensaverApp::GetDiskStoragePath()
{
    const std::string path = FindExternalScenePath(m_strProductKey + ".sss");
    // Returns the pack's directory with its trailing slash: /opt/x/abc.sss gives /opt/x/.
    if (!path.empty())
        return path.substr(0, path.rfind('/') + 1);
    LogPrintf(g_Log, "ERROR: Can't find external SSS file\n");
    // The log is closed before a fresh copy is started with /SHOWNORES and detached, and this
    // process then ends. If that start fails, an empty path is returned.
    g_Log.Close();
    const std::string self = platform::system::ExecutablePath();
    if (auto child = platform::system::SpawnProcess({self, {"/SHOWNORES"}, {}})) {
        platform::system::DetachProcess(*child);
        EndProcess(1);
    }
    return {};
}

std::string CScreensaverApp::GetLanguage()
{
    std::string value;
    ReadRegistryString(RegistryRoot::LocalMachine, SettingsKeyFor(m_strScreensaverName), "Language", value, true);
    // Only the exact values "3: de", "3: fr" and "3: ru" select a language. Anything else,
    // including nothing, gives English.
    if (value == "3: de")
        return "de";
    if (value == "3: fr")
        return "fr";
    if (value == "3: ru")
        return "ru";
    return "en";
}

std::string CScreensaverApp::Translate(const std::string& text)
{
    // The localization object is shared by every instance. The language is chosen on this object's
    // first call, so later registry changes are not seen.
    static CLocalization localization("", 111);
    if (!m_bLanguageSelected) {
        m_bLanguageSelected = true;
        localization.SelectLanguage(GetLanguage());
        localization.SelectTextBlock("Screensaver");
    }
    return localization.Translate(text);
}

float CScreensaverApp::GetMonitorAspectRatio()
{
    // The codes map to 5:4, 4:3, 16:9, 16:10 and 7:3. Code 4 measures the desktop mode, falling
    // back to the stored ratio when the query fails or the height is 0, as do unknown codes.
    switch (SettingInt("MonitorAspectRatio")) {
    case 0: return 1.25f;
    case 1: return 4.0f / 3.0f;
    case 2: return 16.0f / 9.0f;
    case 3: return 1.6f;
    case 4: {
        D3DDISPLAYMODE mode{};
        if (m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_nCurrentMonitor, &mode)) && mode.Height)
            return static_cast<float>(mode.Width) / static_cast<float>(mode.Height);
        return m_fMonitorAspectRatio;
    }
    case 5: return 2.3333333f;
    default: return m_fMonitorAspectRatio;
    }
}
