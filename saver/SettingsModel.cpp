/*
 * Builds, stores and surveys the settings tree. LoadSettings queries the display back end for
 * adapters, keeps adapter 0's capabilities and vendor, writes fixed and hardware-dependent
 * defaults, then lays the stored values from the product key over them. SaveSettings writes the
 * whole tree back and reports a failure through the installed reporter and translator, or to the
 * console when none is set. SurveyDisplays works on the adapters LoadSettings read, so
 * LoadSettings has to run first.
 */
#include "saver/SettingsModel.h"

#include "Foundation/Log.h"
#include "saver/Analytics.h"
#include "saver/ModuleNames.h"

#include <cstdio>

namespace saver {

using platform::system::RegistryRoot;

void ApplyHardwareDefaults(Node& settings, const HardwareFacts& facts)
{
    // The shader version becomes major times ten plus minor: 0x0300 gives 30 and 0x0104 gives 14.
    const int capability = static_cast<int>((facts.pixelShaderVersion >> 8) & 0xFF) * 10 +
                           static_cast<int>(facts.pixelShaderVersion & 0xFF);
    const std::uint64_t megabytes = facts.videoMemoryBytes >> 20;
    const bool knownVendor = facts.vendorId == 0x10DE || facts.vendorId == 0x1002;
    // Either of the two listed vendor ids reaches the high tier from 14 upwards; any other vendor
    // needs 30.
    const bool highTier = (knownVendor && capability >= 14) || capability >= 30;
    if (highTier) {
        settings.GetValue("ModeWidth") = Node::Value(1024);
        settings.GetValue("ModeHeight") = Node::Value(768);
        // The comparisons are strict: exactly 256 MB gives the desktop resolution but quality 0,
        // and quality 4 needs more than 256 MB.
        settings.GetValue("UseDesktopRes") = Node::Value(megabytes > 128 ? 1 : 0);
        settings.GetValue("GraphicsQuality") = Node::Value(megabytes > 256 ? 4 : 0);
    } else {
        settings.GetValue("ModeWidth") = Node::Value(800);
        settings.GetValue("ModeHeight") = Node::Value(600);
        settings.GetValue("UseDesktopRes") = Node::Value(0);
        settings.GetValue("GraphicsQuality") = Node::Value(0);
    }
    // Below 16 MB of video memory the mode uses the 16-bit R5G6B5 format; otherwise X8R8G8B8.
    settings.GetValue("ModeFormat") = Node::Value(megabytes < 16 ? platform::desktop::kFormatR5G6B5
                                                                 : platform::desktop::kFormatX8R8G8B8);
}

CSettingsModel::CSettingsModel(platform::desktop::IDisplayBackend& backend) : m_Backend(backend) {}

void CSettingsModel::LoadSettings()
{
    m_Adapters = platform::desktop::BuildAdapters(m_Backend.Query());
    // Reset first, so a reload that finds no adapter keeps no old values; capability 0 then
    // selects the low tier.
    m_Caps0 = {};
    m_VendorId0 = 0;
    if (!m_Adapters.empty()) {
        m_Caps0 = m_Adapters.front().caps;
        m_VendorId0 = m_Adapters.front().identifier.VendorId;
    }
    // Runs after the adapter 0 facts are taken, since the hardware defaults read them, and before
    // the load, so stored values replace the defaults.
    SetDefaults();
    // A missing key is no error: the defaults stand.
    m_Settings.LoadFromRegistry(RegistryRoot::LocalMachine, kProductKey);
}

void CSettingsModel::SetDefaults()
{
    static const std::pair<const char*, int> kFixed[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1}, {"ShowFPS", 0},         {"GammaControl", 50},
        {"DisableOnMouseActivate", 1}, {"DisableSound", 0},     {"DisableMusic", 0},    {"MonitorAspectRatio", 4},
        {"WidescreenMode", 0},
    };
    for (const auto& [name, value] : kFixed)
        m_Settings.GetValue(name) = Node::Value(value);
    HardwareFacts facts;
    facts.pixelShaderVersion = m_Caps0.PixelShaderVersion;
    facts.vendorId = m_VendorId0;
    facts.videoMemoryBytes = GetVideoMemory(m_Adapters);
    ApplyHardwareDefaults(m_Settings, facts);
    m_Settings.GetValue("MusicVolumePercentage") = Node::Value(50);
    m_Settings.GetValue("SoundsVolumePercentage") = Node::Value(80);
}

bool CSettingsModel::SaveSettings()
{
    if (m_Settings.SaveToRegistry(RegistryRoot::LocalMachine, kProductKey))
        return true;
    LogPrintf(g_Log, "FAILED to write the settings under %s\n", kProductKey);
    // Without a translator the English text is shown as it stands.
    const auto translate = [this](const char* text) { return m_Translate ? m_Translate(text) : std::string(text); };
    const std::string text = translate(
        "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run "
        "this program successfully.");
    const std::string caption = translate("Error!");
    if (m_ReportError)
        m_ReportError(text, caption);
    else
        ReportErrorToConsole(text, caption);
    return false;
}

bool CSettingsModel::SurveyDisplays()
{
    // Cleared first, so no entries from an earlier survey remain.
    m_Tables = DisplayTables();
    if (!saver::SurveyDisplays(m_Adapters, m_Settings, m_Tables))
        return false;
    // Statistics start only after a successful survey; options given through SetAnalyticsOptions
    // win over the stored ones.
    if (!IsAnalyticsDisabled())
        StartAnalytics(m_Tables, m_AnalyticsOptions ? *m_AnalyticsOptions : GoogleAnalytics4::ReadOptions());
    return true;
}

void ReportErrorToConsole(const std::string& text, const std::string& caption)
{
    // Sent to both the log and standard error.
    LogPrintf(g_Log, "%s %s\n", caption.c_str(), text.c_str());
    std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
}

}  // namespace saver
