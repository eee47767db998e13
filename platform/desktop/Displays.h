#pragma once
// The machine's displays as the screen-saver module sees them: monitors with their modes, the GPUs
// that drive them, and per monitor an adapter record shaped like Direct3D 9's (identifier,
// capabilities, desktop mode), which the settings use to choose their defaults. The renderer reads
// the same GPU facts (MachineGpu), so both programs choose from the same figures.
// Implemented: an X11 back end (XRandR 1.5 monitors, output modes, EDID monitor names, gamma ramp
//   size; the GL renderer's vendor, device, core version, driver version and video memory through
//   GLX_MESA_query_renderer), a default back end (one 1024x768 monitor; the renderer through
//   surfaceless EGL, video memory through GL_NVX_gpu_memory_info where the driver has it) for
//   machines without an X display, PCI ids and video memory from sysfs where the kernel driver
//   publishes them, a CPU renderer's share of system memory, a fake for tests.
// Not implemented: several X screens (only the default screen is asked), per-provider GPU split
//   (every monitor of the screen belongs to GPU 0), refresh rates beyond the current mode's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

// Direct3D 9's numbers, kept so the settings store the same codes the renderer reads.
inline constexpr int kFormatX8R8G8B8 = 22;
inline constexpr int kFormatR5G6B5 = 23;
inline constexpr int kFormatD24S8 = 75;
inline constexpr std::uint32_t kCreateHardwareVertexProcessing = 0x40;
inline constexpr std::uint32_t kCreateSoftwareVertexProcessing = 0x20;
inline constexpr std::uint32_t kCaps2FullscreenGamma = 0x20000;
inline constexpr std::uint32_t kDevCapsHwTransformAndLight = 0x10000;
inline constexpr int kDeviceTypeHal = 1;

constexpr std::uint32_t PixelShaderVersion(unsigned major, unsigned minor)
{
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr std::uint32_t VertexShaderVersion(unsigned major, unsigned minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshRate = 0;  // Hz, 0 when unknown
    int format = kFormatX8R8G8B8;
};

struct GpuInfo {
    std::uint32_t vendorId = 0;  // PCI vendor, 0 when unknown (software renderers)
    std::uint32_t deviceId = 0;
    std::string description;     // renderer string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string driver;          // vendor string of the GL driver
    std::uint64_t videoMemoryBytes = 0;  // 0 when unknown
    int glCoreMajor = 0;         // highest core profile version, 0.0 when unknown
    int glCoreMinor = 0;
    std::uint32_t subSysId = 0;  // PCI subsystem device << 16 | subsystem vendor, 0 when unknown
    std::uint32_t revision = 0;
    std::string glVersion;       // e.g. "4.5 (Core Profile) Mesa 22.3.6"; empty when unknown
    std::uint32_t driverVersion[3] = {0, 0, 0};  // the driver's own version, e.g. 22.3.6
};

struct MonitorOutput {
    std::string deviceName;   // the connector or RandR monitor name, e.g. "HDMI-1"
    std::string monitorName;  // from the monitor's EDID; empty when it has none
    int x = 0;                // rectangle in desktop coordinates
    int y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    DisplayMode desktopMode;
    std::vector<DisplayMode> modes;  // as offered: refresh variants and duplicates included
    std::size_t gpu = 0;             // index into DisplayConfiguration::gpus
    bool primary = false;
    int gammaRampSize = 0;           // 0: the gamma cannot be set
};

struct DisplayConfiguration {
    std::vector<GpuInfo> gpus;
    std::vector<MonitorOutput> monitors;  // the primary first
};

// The subset of D3DCAPS9 the module reads, synthesised from the GL renderer.
struct AdapterCaps {
    int DeviceType = kDeviceTypeHal;
    std::uint32_t AdapterOrdinal = 0;
    std::uint32_t Caps2 = 0;
    std::uint32_t DevCaps = 0;
    std::uint32_t VertexShaderVersion = 0;
    std::uint32_t PixelShaderVersion = 0;
    std::uint32_t MasterAdapterOrdinal = 0;
    std::uint32_t AdapterOrdinalInGroup = 0;
    std::uint32_t NumberOfAdaptersInGroup = 0;
};

struct AdapterIdentifier {
    std::string Driver;
    std::string Description;
    std::string DeviceName;
    std::uint32_t VendorId = 0;
    std::uint32_t DeviceId = 0;
};

// One monitor seen as a Direct3D adapter. All monitors of one GPU form one adapter group, so a
// multi-head card offers the multi-monitor mode.
struct DisplayAdapter {
    AdapterIdentifier identifier;
    AdapterCaps caps;
    DisplayMode desktopMode;
    std::vector<DisplayMode> modes;
    std::string monitorName;  // EDID name, else the device name
    int x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::uint64_t videoMemoryBytes = 0;  // of the GPU driving this monitor
};

// GL 3.3 core runs every shader the renderer has, so it counts as shader model 3.0; GL 2.x as 2.0.
AdapterCaps SynthesizeCaps(const GpuInfo& gpu, int gammaRampSize);

// The adapters in monitor order, with their group fields filled per GPU.
std::vector<DisplayAdapter> BuildAdapters(const DisplayConfiguration& config);

class IDisplayBackend {
public:
    virtual ~IDisplayBackend() = default;
    virtual DisplayConfiguration Query() = 0;
};

// The machine without an X display: one monitor of 1024x768; the GPU from EGL and sysfs.
// The modes of a screen-less (offscreen) output: its surface takes any size.
std::vector<DisplayMode> OffscreenModes();

class DefaultDisplayBackend : public IDisplayBackend {
public:
    DisplayConfiguration Query() override;
};

// A back end that returns what the test gave it.
class FakeDisplayBackend : public IDisplayBackend {
public:
    explicit FakeDisplayBackend(DisplayConfiguration config) : m_Config(std::move(config)) {}
    DisplayConfiguration Query() override { return m_Config; }
    DisplayConfiguration& Config() { return m_Config; }

private:
    DisplayConfiguration m_Config;
};

// The X11 back end on the display named (empty: $DISPLAY). Null when no display can be opened.
std::unique_ptr<IDisplayBackend> CreateX11DisplayBackend(const std::string& displayName = {});

// Only the monitors of the display named (empty: $DISPLAY), the primary first, as the X11 back end
// lists them, without asking for the GPU: for checks of the monitors' modes while running.
// Nullopt when no display opens.
std::optional<std::vector<MonitorOutput>> ListX11Monitors(const std::string& displayName = {});

// X11 when a display opens, else the default back end.
std::unique_ptr<IDisplayBackend> CreateDisplayBackend();

// The GL renderer through a surfaceless EGL context (no display needed): its name and core
// version. An empty GpuInfo when EGL has no such context.
GpuInfo QueryEglRenderer();

// GPU facts published by the kernel driver under sysfs (/sys/class/drm/card*/device) for the card
// that drives a connected monitor (else the first card with a PCI vendor): the PCI vendor, device,
// subsystem and revision, and the video memory where the driver gives it (amdgpu's
// mem_info_vram_total). A value that is not a whole number counts as absent. The root is
// replaceable for tests. An empty GpuInfo when nothing is found.
GpuInfo ReadSysfsGpu(const std::string& drmRoot = "/sys/class/drm");

// Whether the GL renderer draws on the processor (Mesa's llvmpipe, softpipe, swrast).
bool IsSoftwareRenderer(const std::string& description);

// The GPU as both programs describe it, from what the GL driver said (renderer) and what the
// kernel says of the card (sysfs). Video memory: the driver's own figure when it gives one, else
// the card's from sysfs, else for a renderer on the processor the share of system memory that
// Mesa grants such a renderer (all of it in a 64-bit process), else 0. PCI ids the driver did not
// give come from the card, unless the renderer runs on the processor.
GpuInfo CompleteGpuInfo(GpuInfo renderer, const GpuInfo& sysfs, std::uint64_t systemMemoryBytes);

// The driver version inside a GL_VERSION text: the first dotted number after the GL version
// ("4.5 (Core Profile) Mesa 22.3.6" gives 22.3.6); zeros when there is none.
void ParseDriverVersion(const std::string& glVersion, std::uint32_t version[3]);

// The GPU of this machine through the display survey (X11 when a display opens, else surfaceless
// EGL) with CompleteGpuInfo applied; asked once per process. The renderer's adapter identifier
// and video memory read it, as the screen-saver module's settings do.
const GpuInfo& MachineGpu();

}  // namespace platform::desktop
