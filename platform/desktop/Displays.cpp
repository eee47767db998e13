/*
 * Builds the adapter list that D3D9 enumeration sees from a survey of GPUs and monitors. A GPU's
 * figures come from its GL renderer, completed from sysfs and system memory by CompleteGpuInfo.
 * BuildAdapters makes one adapter per monitor, with caps taken from the GL core version, and then
 * groups the adapters that share a GPU under the first of them. Without an X11 back end,
 * DefaultDisplayBackend reports one offscreen monitor. MachineGpu queries once and keeps the first
 * GPU for the rest of the process.
 */
#include "platform/desktop/Displays.h"

#include "platform/system/MachineFacts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace platform::desktop {

AdapterCaps SynthesizeCaps(const GpuInfo& gpu, int gammaRampSize)
{
    AdapterCaps caps;
    // Example: GL 4.6 gives 46 and shader model 3.0; GL 2.1 gives 21 and 2.0. Below 2.0 the shader
    // versions keep their defaults.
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
    // A gamma ramp of any size lets full-screen gamma be reported.
    if (gammaRampSize > 0)
        caps.Caps2 |= kCaps2FullscreenGamma;
    return caps;
}

std::vector<DisplayAdapter> BuildAdapters(const DisplayConfiguration& config)
{
    std::vector<DisplayAdapter> adapters;
    // The ordered map visits groups in GPU index order. Within a group, the members stay in
    // monitor order.
    std::map<std::size_t, std::vector<std::size_t>> groups;  // GPU -> its adapters in order
    const GpuInfo unknownGpu;
    for (const MonitorOutput& monitor : config.monitors) {
        // A monitor that names no listed GPU still gets an adapter, with empty GPU figures, and is
        // grouped under its own GPU index.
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
        // A monitor without its own name is shown by its device name.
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
            // Example: GPU 0 drives monitors 0 and 2. Both adapters get master 0; adapter 0 is
            // number 0 in the group and carries the count of 2, while adapter 2 is number 1 with a
            // count of 0.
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
    // A first line that is empty counts as a failure.
    return in && std::getline(in, line) && !line.empty();
}

// A whole number in the base (hexadecimal may carry "0x"), blanks around allowed; false for
// anything else, so that a driver's odd text never becomes a figure.
bool ParseWhole(std::string text, int base, std::uint64_t& value)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    // Example: " 0x10de\n" is trimmed to "0x10de", stripped of its prefix and read as 0x10DE.
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = text.substr(2);
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    // At most 16 digits fit in 64 bits in either base, so stoull cannot throw for being out of
    // range.
    if (text.empty() || text.size() > 16 || text.find_first_not_of(digits) != std::string::npos)
        return false;
    value = std::stoull(text, nullptr, base);
    return true;
}

std::uint32_t ReadId(const std::filesystem::path& path)
{
    std::string line;
    std::uint64_t value = 0;
    // An id that is missing or not a number reads as 0, and values beyond 32 bits are truncated.
    return ReadFirstLine(path, line) && ParseWhole(line, 16, value) ? static_cast<std::uint32_t>(value) : 0;
}

bool HasConnectedMonitor(const std::filesystem::path& drmRoot, const std::string& card)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(drmRoot, error)) {
        const std::string name = entry.path().filename().string();
        std::string status;
        // Connectors are named after their card, as card0-HDMI-A-1, and each holds a status file.
        if (name.rfind(card + "-", 0) == 0 && ReadFirstLine(entry.path() / "status", status) && status == "connected")
            return true;
    }
    return false;
}

}  // namespace

GpuInfo ReadSysfsGpu(const std::string& drmRoot)
{
    GpuInfo gpu;
    std::error_code error;
    std::vector<std::filesystem::path> cards;
    // The error_code form makes a missing DRM root give no cards instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(drmRoot, error)) {
        const std::string name = entry.path().filename().string();
        // card0, card1, ...; the connectors (card0-HDMI-A-1) share the device.
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos)
            cards.push_back(entry.path());
    }
    // Sorting puts the cards in path order, and the stable partition below keeps that order within
    // each part.
    std::sort(cards.begin(), cards.end());
    // The card that drives a monitor first; machines with a second card (compute, passed-through)
    // keep their display card's figures.
    std::stable_partition(cards.begin(), cards.end(), [&](const std::filesystem::path& card) {
        return HasConnectedMonitor(drmRoot, card.filename().string());
    });
    // The first card with a nonzero vendor is used and the others are skipped. Its memory stays 0
    // when mem_info_vram_total is missing or not a number.
    for (const auto& card : cards) {
        const std::filesystem::path device = card / "device";
        gpu.vendorId = ReadId(device / "vendor");
        if (gpu.vendorId == 0)
            continue;
        gpu.deviceId = ReadId(device / "device");
        // The subsystem device goes in the high 16 bits and the subsystem vendor in the low 16
        // bits.
        gpu.subSysId = ReadId(device / "subsystem_device") << 16 | ReadId(device / "subsystem_vendor");
        gpu.revision = ReadId(device / "revision");
        std::string line;
        std::uint64_t bytes = 0;
        if (ReadFirstLine(device / "mem_info_vram_total", line) && ParseWhole(line, 10, bytes))
            gpu.videoMemoryBytes = bytes;
        break;
    }
    return gpu;
}

bool IsSoftwareRenderer(const std::string& description)
{
    // A match anywhere in the renderer's description counts.
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (description.find(name) != std::string::npos)
            return true;
    return false;
}

GpuInfo CompleteGpuInfo(GpuInfo renderer, const GpuInfo& sysfs, std::uint64_t systemMemoryBytes)
{
    const bool software = IsSoftwareRenderer(renderer.description);
    // A hardware renderer that reports no PCI identity takes the one from sysfs.
    if (!software && renderer.vendorId == 0 && sysfs.vendorId != 0) {
        renderer.vendorId = sysfs.vendorId;
        renderer.deviceId = sysfs.deviceId;
    }
    if (!software && renderer.vendorId == sysfs.vendorId && renderer.deviceId == sysfs.deviceId) {
        // Subsystem and revision are taken from sysfs only when both describe the same device.
        renderer.subSysId = sysfs.subSysId;
        renderer.revision = sysfs.revision;
    }
    // Memory the renderer reported is kept as it is.
    if (renderer.videoMemoryBytes != 0)
        return renderer;
    if (software) {
        // What Mesa's own query answers for a renderer on the processor.
        renderer.videoMemoryBytes =
            sizeof(void*) == 4 ? std::min<std::uint64_t>(systemMemoryBytes, 2048ull << 20) : systemMemoryBytes;
    } else if (renderer.vendorId == sysfs.vendorId) {
        // Memory comes from sysfs only for a GPU of the same vendor; otherwise it stays 0.
        renderer.videoMemoryBytes = sysfs.videoMemoryBytes;
    }
    return renderer;
}

void ParseDriverVersion(const std::string& glVersion, std::uint32_t version[3])
{
    version[0] = version[1] = version[2] = 0;
    // Past the GL version itself, the first word that starts with a digit and holds a dot.
    std::size_t i = glVersion.find(' ');
    while (i != std::string::npos && i < glVersion.size()) {
        const std::size_t start = glVersion.find_first_not_of(' ', i);
        if (start == std::string::npos)
            return;
        const std::size_t end = std::min(glVersion.find(' ', start), glVersion.size());
        const std::string word = glVersion.substr(start, end - start);
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) && word.find('.') != std::string::npos) {
            std::size_t at = 0;
            for (int part = 0; part < 3 && at < word.size(); ++part) {
                std::size_t used = 0;
                std::uint64_t value = 0;
                const std::size_t dot = std::min(word.find('.', at), word.size());
                const std::string digits = word.substr(at, dot - at);
                // A part that is not all digits ends the parse and keeps the parts read so far.
                // For example "12.3-rc" gives {12, 0, 0}.
                if (!ParseWhole(digits, 10, value))
                    break;
                used = dot;
                // Each part is clamped to 0xFFFF.
                version[part] = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFF));
                at = used + 1;
            }
            // Only the first word that qualifies is read, whether or not all its parts parsed.
            return;
        }
        i = end;
    }
}

const GpuInfo& MachineGpu()
{
    // The survey runs on the first call only; every later call returns that same GPU.
    static const GpuInfo gpu = [] {
        const DisplayConfiguration config = CreateDisplayBackend()->Query();
        return config.gpus.empty() ? GpuInfo{} : config.gpus.front();
    }();
    return gpu;
}

std::vector<DisplayMode> OffscreenModes()
{
    // No screen to ask, so the usual modes up to full HD: a saved 1280x720 must not silently render
    // at the desktop's 1024x768.
    return {{1024, 768, 60, kFormatX8R8G8B8}, {1920, 1080, 60, kFormatX8R8G8B8}, {1280, 720, 60, kFormatX8R8G8B8},
            {800, 600, 60, kFormatX8R8G8B8},  {640, 480, 60, kFormatX8R8G8B8}};
}

DisplayConfiguration DefaultDisplayBackend::Query()
{
    DisplayConfiguration config;
    // The renderer's answer is completed from the default sysfs root and from the machine's
    // memory.
    config.gpus.push_back(CompleteGpuInfo(QueryEglRenderer(), ReadSysfsGpu(), platform::system::SystemMemoryBytes()));
    MonitorOutput monitor;
    monitor.deviceName = "Default Monitor";
    monitor.width = 1024;
    monitor.height = 768;
    monitor.desktopMode = {1024, 768, 60, kFormatX8R8G8B8};
    monitor.modes = OffscreenModes();
    monitor.primary = true;
    config.monitors.push_back(monitor);
    return config;
}

std::unique_ptr<IDisplayBackend> CreateDisplayBackend()
{
    // The X11 back end is preferred; DefaultDisplayBackend is used when that one cannot be
    // created.
    if (auto x11 = CreateX11DisplayBackend())
        return x11;
    return std::make_unique<DefaultDisplayBackend>();
}

}  // namespace platform::desktop
