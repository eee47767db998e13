#include "platform/desktop/Displays.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace platform::desktop {

AdapterCaps SynthesizeCaps(const GpuInfo& gpu, int gammaRampSize)
{
    AdapterCaps caps;
    const int version = gpu.glCoreMajor * 10 + gpu.glCoreMinor;
    if (version >= 33) {
        caps.PixelShaderVersion = PixelShaderVersion(3, 0);
        caps.VertexShaderVersion = VertexShaderVersion(3, 0);
    } else if (version >= 20) {
        caps.PixelShaderVersion = PixelShaderVersion(2, 0);
        caps.VertexShaderVersion = VertexShaderVersion(2, 0);
    }
    // Any GL with vertex shaders transforms on the GPU (or in the driver's own pipeline).
    if (version >= 20)
        caps.DevCaps |= kDevCapsHwTransformAndLight;
    if (gammaRampSize > 0)
        caps.Caps2 |= kCaps2FullscreenGamma;
    return caps;
}

std::vector<DisplayAdapter> BuildAdapters(const DisplayConfiguration& config)
{
    std::vector<DisplayAdapter> adapters;
    std::map<std::size_t, std::vector<std::size_t>> groups;  // GPU -> its adapters in order
    const GpuInfo unknownGpu;
    for (const MonitorOutput& monitor : config.monitors) {
        const GpuInfo& gpu = monitor.gpu < config.gpus.size() ? config.gpus[monitor.gpu] : unknownGpu;
        DisplayAdapter adapter;
        adapter.identifier.Driver = gpu.driver;
        adapter.identifier.Description = gpu.description;
        adapter.identifier.DeviceName = monitor.deviceName;
        adapter.identifier.VendorId = gpu.vendorId;
        adapter.identifier.DeviceId = gpu.deviceId;
        adapter.caps = SynthesizeCaps(gpu, monitor.gammaRampSize);
        adapter.caps.AdapterOrdinal = static_cast<std::uint32_t>(adapters.size());
        adapter.desktopMode = monitor.desktopMode;
        adapter.modes = monitor.modes;
        adapter.monitorName = monitor.monitorName.empty() ? monitor.deviceName : monitor.monitorName;
        adapter.x = monitor.x;
        adapter.y = monitor.y;
        adapter.width = monitor.width;
        adapter.height = monitor.height;
        adapter.videoMemoryBytes = gpu.videoMemoryBytes;
        groups[monitor.gpu].push_back(adapters.size());
        adapters.push_back(std::move(adapter));
    }
    for (const auto& [gpu, members] : groups) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            AdapterCaps& caps = adapters[members[i]].caps;
            caps.MasterAdapterOrdinal = static_cast<std::uint32_t>(members.front());
            caps.AdapterOrdinalInGroup = static_cast<std::uint32_t>(i);
            caps.NumberOfAdaptersInGroup = i == 0 ? static_cast<std::uint32_t>(members.size()) : 0;
        }
    }
    return adapters;
}

namespace {

bool ReadFirstLine(const std::filesystem::path& path, std::string& line)
{
    std::ifstream in(path);
    return in && std::getline(in, line) && !line.empty();
}

std::uint64_t ParseNumber(const std::string& text, int base)
{
    try {
        return std::stoull(text, nullptr, base);
    } catch (...) {
        return 0;
    }
}

}  // namespace

GpuInfo ReadSysfsGpu(const std::string& drmRoot)
{
    GpuInfo gpu;
    std::error_code error;
    std::vector<std::filesystem::path> cards;
    for (const auto& entry : std::filesystem::directory_iterator(drmRoot, error)) {
        const std::string name = entry.path().filename().string();
        // card0, card1, ...; the connectors (card0-HDMI-A-1) share the device.
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos)
            cards.push_back(entry.path());
    }
    std::sort(cards.begin(), cards.end());
    for (const auto& card : cards) {
        std::string line;
        if (!ReadFirstLine(card / "device" / "vendor", line))
            continue;
        gpu.vendorId = static_cast<std::uint32_t>(ParseNumber(line, 16));
        if (ReadFirstLine(card / "device" / "device", line))
            gpu.deviceId = static_cast<std::uint32_t>(ParseNumber(line, 16));
        if (ReadFirstLine(card / "device" / "mem_info_vram_total", line))
            gpu.videoMemoryBytes = ParseNumber(line, 10);
        break;
    }
    return gpu;
}

DisplayConfiguration DefaultDisplayBackend::Query()
{
    DisplayConfiguration config;
    GpuInfo gpu = QueryEglRenderer();
    const GpuInfo sysfs = ReadSysfsGpu();
    gpu.vendorId = sysfs.vendorId;
    gpu.deviceId = sysfs.deviceId;
    gpu.videoMemoryBytes = sysfs.videoMemoryBytes;
    config.gpus.push_back(gpu);
    MonitorOutput monitor;
    monitor.deviceName = "Default Monitor";
    monitor.width = 1024;
    monitor.height = 768;
    monitor.desktopMode = {1024, 768, 60, kFormatX8R8G8B8};
    monitor.modes = {{1024, 768, 60, kFormatX8R8G8B8}, {800, 600, 60, kFormatX8R8G8B8}, {640, 480, 60, kFormatX8R8G8B8}};
    monitor.primary = true;
    config.monitors.push_back(monitor);
    return config;
}

std::unique_ptr<IDisplayBackend> CreateDisplayBackend()
{
    if (auto x11 = CreateX11DisplayBackend())
        return x11;
    return std::make_unique<DefaultDisplayBackend>();
}

}  // namespace platform::desktop
