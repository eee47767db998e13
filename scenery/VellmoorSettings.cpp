// Settings defaults of the city: the application's own, then those that depend on the hardware.
#include "scenery/Vellmoor.h"

#include <algorithm>

void Vellmoor::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();

    // The first run comes before the framework has listed the adapters: their capabilities and
    // identifiers count as 0 until then, and no video memory is known before the Direct3D object.
    HardwareInputs inputs;
    if (!m_Adapters.empty() && !m_Adapters[0].Devices.empty()) {
        const DWORD version = m_Adapters[0].Devices[0].Caps.PixelShaderVersion;
        inputs.pixelShaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(version) * 10 + D3DSHADER_VERSION_MINOR(version));
        inputs.vendorId = m_Adapters[0].Identifier.VendorId;
    }
    inputs.videoMemoryMiB = static_cast<unsigned>(std::min<std::uint64_t>(GetVideoMemorySize() >> 20, ~0u));

    const HardwareDefaults defaults = ChooseHardwareDefaults(inputs);
    const std::pair<const char*, int> values[] = {
        {"GraphicsQuality", defaults.graphicsQuality}, {"UseDesktopRes", defaults.useDesktopRes},
        {"ModeWidth", defaults.modeWidth},             {"ModeHeight", defaults.modeHeight},
        {"ModeFormat", defaults.modeFormat},           {"MusicVolumePercentage", 50},
        {"SoundsVolumePercentage", 80},                {"ShowPeople", 1}};
    for (const auto& [name, value] : values)
        m_Settings.GetValue(name) = Node::Value(value);
}
