// Settings defaults of the city: the application's own, then those that depend on the hardware.
#include "scenery/Vellmoor.h"

void Vellmoor::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();

    // The first run comes before the framework has listed the adapters: their capabilities and
    // identifiers count as 0 until then. The video memory is the device's, 0 before it exists.
    HardwareInputs inputs;
    if (!m_Adapters.empty() && !m_Adapters[0].Devices.empty()) {
        const DWORD version = m_Adapters[0].Devices[0].Caps.PixelShaderVersion;
        inputs.pixelShaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(version) * 10 + D3DSHADER_VERSION_MINOR(version));
        inputs.vendorId = m_Adapters[0].Identifier.VendorId;
    }
    if (m_pd3dDevice)
        inputs.videoMemoryMiB = m_pd3dDevice->GetAvailableTextureMem() >> 20;

    const HardwareDefaults defaults = ChooseHardwareDefaults(inputs);
    const std::pair<const char*, int> values[] = {
        {"GraphicsQuality", defaults.graphicsQuality}, {"UseDesktopRes", defaults.useDesktopRes},
        {"ModeWidth", defaults.modeWidth},             {"ModeHeight", defaults.modeHeight},
        {"ModeFormat", defaults.modeFormat},           {"MusicVolumePercentage", 50},
        {"SoundsVolumePercentage", 80},                {"ShowPeople", 1}};
    for (const auto& [name, value] : values)
        m_Settings.GetValue(name) = Node::Value(value);
}
