/*
 * Tests the desktop display layer on synthetic inputs: a monitor name from an EDID block, adapter
 * caps from the GL core version, adapters grouped by GPU, GPU ids and video memory from a sysfs
 * DRM tree, the renderer's answer merged with sysfs and a fallback figure, and the driver version
 * from GL version text. The Edid and FakeDrm helpers build inputs, each sysfs test in its own
 * scratch directory. The last test queries the default backend for real and skips its GL checks
 * without surfaceless EGL.
 */
#include "platform/desktop/Displays.h"
#include "platform/desktop/Edid.h"

#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace platform::desktop;

namespace {

// Builds a 128-byte block: the fixed header, a non-zero byte at 54 so descriptor 1 reads as
// timing, and descriptor 2 at offset 72 with the tag at byte 3 and the name from byte 5. A name
// under 13 bytes gets 0x0A then 0x20 padding, so "DELL U2412M" (11 bytes) fills 77 to 87, 0x0A
// sits at 88 and a space at 89; longer names are cut at 13 with no 0x0A.
std::vector<unsigned char> Edid(const std::string& name, unsigned char tag = 0xFC)
{
    std::vector<unsigned char> edid(128, 0);
    const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, edid.begin());
    // Descriptor 1 is a timing (non-zero first bytes); the name sits in descriptor 2.
    edid[54] = 0x01;
    edid[72 + 3] = tag;
    std::size_t i = 0;
    for (; i < name.size() && i < 13; ++i)
        edid[72 + 5 + i] = static_cast<unsigned char>(name[i]);
    if (i < 13)
        edid[72 + 5 + i++] = 0x0A;
    for (; i < 13; ++i)
        edid[72 + 5 + i] = 0x20;
    return edid;
}

TEST(Edid, MonitorNameFromTheNameDescriptor)
{
    const std::vector<unsigned char> good = Edid("DELL U2412M");
    EXPECT_EQ(EdidMonitorName(good.data(), good.size()), "DELL U2412M");
    const std::vector<unsigned char> full = Edid("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(EdidMonitorName(full.data(), full.size()), "ABCDEFGHIJKLM");
    const std::vector<unsigned char> serialOnly = Edid("12345", 0xFF);
    // With tag 0xFF the descriptor is not taken as a name, so the result is empty.
    EXPECT_EQ(EdidMonitorName(serialOnly.data(), serialOnly.size()), "");
    std::vector<unsigned char> control = Edid("A\x1b[2JB");
    // The escape byte is dropped and the printable rest kept.
    EXPECT_EQ(EdidMonitorName(control.data(), control.size()), "A[2JB");
    // Fewer bytes than the 128 the helper builds give an empty name, as do a changed header byte
    // and a null pointer.
    EXPECT_EQ(EdidMonitorName(good.data(), 100), "");  // cut short
    std::vector<unsigned char> badHeader = good;
    badHeader[1] = 0;
    EXPECT_EQ(EdidMonitorName(badHeader.data(), badHeader.size()), "");
    EXPECT_EQ(EdidMonitorName(nullptr, 0), "");
}

TEST(Displays, CapsFollowTheGlVersionAndGroupsFollowTheGpu)
{
    // GL 3.3 and 4.6 give pixel shader 3.0, 2.1 and 3.1 give 2.0, and below 2.1 there is neither a
    // shader version nor the hardware transform-and-light flag. Caps2 is kCaps2FullscreenGamma
    // with 256 as the second argument and 0 with 0.
    const std::tuple<int, int, std::uint32_t, bool> cases[] = {
        {4, 6, PixelShaderVersion(3, 0), true}, {3, 3, PixelShaderVersion(3, 0), true},
        {3, 1, PixelShaderVersion(2, 0), true}, {2, 1, PixelShaderVersion(2, 0), true},
        {1, 5, 0, false},                       {0, 0, 0, false},
    };
    for (const auto& [major, minor, shader, hw] : cases) {
        GpuInfo gpu;
        gpu.glCoreMajor = major;
        gpu.glCoreMinor = minor;
        const AdapterCaps caps = SynthesizeCaps(gpu, 256);
        EXPECT_EQ(caps.PixelShaderVersion, shader) << major << "." << minor;
        EXPECT_EQ((caps.DevCaps & kDevCapsHwTransformAndLight) != 0, hw);
        EXPECT_EQ(caps.Caps2, kCaps2FullscreenGamma);
    }
    EXPECT_EQ(SynthesizeCaps(GpuInfo(), 0).Caps2, 0u);

    DisplayConfiguration config;
    config.gpus.resize(2);
    config.gpus[1].videoMemoryBytes = 6ull << 30;
    // Monitors out0 to out2 sit on GPUs 0, 1, 0 and become adapters in that order: adapters 0 and
    // 2 form a group of two with master 0, adapter 2 at ordinal 1, while adapter 1 stands alone
    // with GPU 1's video memory. A set monitorName is used over the device name.
    for (std::size_t gpu : {0, 1, 0}) {
        MonitorOutput m;
        m.deviceName = "out" + std::to_string(config.monitors.size());
        m.gpu = gpu;
        config.monitors.push_back(m);
    }
    config.monitors[1].monitorName = "Named";
    const std::vector<DisplayAdapter> adapters = BuildAdapters(config);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].caps.NumberOfAdaptersInGroup, 2u);
    EXPECT_EQ(adapters[2].caps.MasterAdapterOrdinal, 0u);
    EXPECT_EQ(adapters[2].caps.AdapterOrdinalInGroup, 1u);
    EXPECT_EQ(adapters[1].caps.NumberOfAdaptersInGroup, 1u);
    EXPECT_EQ(adapters[1].videoMemoryBytes, 6ull << 30);
    EXPECT_EQ(adapters[1].monitorName, "Named");
    EXPECT_EQ(adapters[2].monitorName, "out2");
}

TEST(Displays, SysfsGivesVendorAndVideoMemory)
{
    testing_support::ScratchDir dir;
    EXPECT_EQ(ReadSysfsGpu(dir / "missing").vendorId, 0u);
    // The connector has no status file, so no card counts as driving a monitor and the first card,
    // card0, supplies vendor, device and memory.
    std::filesystem::create_directories(dir / "card0-HDMI-A-1");
    std::filesystem::create_directories(dir / "card1/device");
    std::filesystem::create_directories(dir / "card0/device");
    std::ofstream(dir / "card0/device/vendor") << "0x1002\n";
    std::ofstream(dir / "card0/device/device") << "0x73bf\n";
    std::ofstream(dir / "card0/device/mem_info_vram_total") << "17163091968\n";
    std::ofstream(dir / "card1/device/vendor") << "0x8086\n";
    const GpuInfo gpu = ReadSysfsGpu(dir.Path());
    EXPECT_EQ(gpu.vendorId, 0x1002u);
    EXPECT_EQ(gpu.deviceId, 0x73BFu);
    EXPECT_EQ(gpu.videoMemoryBytes, 17163091968ull);
}

// A fake /sys/class/drm: card0 (0x1002, 0x73bf) with a connector; its video memory file holds
// the text given, none when absent.
void FakeDrm(const std::filesystem::path& root, const std::optional<std::string>& vram, bool connected)
{
    std::filesystem::create_directories(root / "card0/device");
    std::filesystem::create_directories(root / "card0-HDMI-A-1");
    std::ofstream(root / "card0-HDMI-A-1/status") << (connected ? "connected\n" : "disconnected\n");
    std::ofstream(root / "card0/device/vendor") << "0x1002\n";
    std::ofstream(root / "card0/device/device") << "0x73bf\n";
    std::ofstream(root / "card0/device/subsystem_vendor") << "0x1da2\n";
    std::ofstream(root / "card0/device/subsystem_device") << "0xe445\n";
    std::ofstream(root / "card0/device/revision") << "0xc7\n";
    if (vram)
        std::ofstream(root / "card0/device/mem_info_vram_total") << *vram;
}

TEST(Displays, VideoMemoryComesFromTheDriverThenTheCardThenTheProcessorsShare)
{
    constexpr std::uint64_t kGiB = 1ull << 30;
    const auto renderer = [](std::uint32_t vendor, const char* description) {
        GpuInfo gpu;
        gpu.vendorId = vendor;
        gpu.deviceId = vendor ? 0x73BF : 0;
        gpu.description = description;
        return gpu;
    };
    const GpuInfo radeon = renderer(0x1002, "AMD Radeon RX 6400");
    const GpuInfo noQuery = renderer(0, "AMD Radeon RX 6400");  // a driver without the renderer query
    const GpuInfo llvmpipe = renderer(0, "llvmpipe (LLVM 15.0.6, 256 bits)");
    struct Case {
        const char* name;
        GpuInfo renderer;
        std::uint64_t rendererAnswer;       // what the driver's query said, 0 for nothing
        bool card;                          // whether sysfs has the card at all
        std::optional<std::string> vram;    // its mem_info_vram_total
        std::uint64_t expected;
        std::uint32_t expectedVendor;
    };
    // Per these rows, a non-zero renderer answer wins; otherwise the card's mem_info_vram_total
    // counts only when its whole text, newline aside, is a non-negative number, else 0. A renderer
    // vendor of 0 is filled from sysfs, but the llvmpipe rows keep vendor 0 and, without their own
    // answer, get the third argument, 24 GiB, over the card's 2 GiB.
    const Case cases[] = {
        {"no answer anywhere", radeon, 0, false, std::nullopt, 0, 0x1002},
        {"driver says 2 GiB", radeon, 2 * kGiB, true, "4294967296\n", 2 * kGiB, 0x1002},
        {"driver says 0, card 2 GiB", radeon, 0, true, "2147483648\n", 2 * kGiB, 0x1002},
        {"no driver query, card 2 GiB", noQuery, 0, true, "2147483648\n", 2 * kGiB, 0x1002},
        {"card says 0", radeon, 0, true, "0\n", 0, 0x1002},
        {"card has no figure", radeon, 0, true, std::nullopt, 0, 0x1002},
        {"card text not a number", radeon, 0, true, "plenty\n", 0, 0x1002},
        {"card text half a number", radeon, 0, true, "2147483648 bytes\n", 0, 0x1002},
        {"card text negative", radeon, 0, true, "-1\n", 0, 0x1002},
        {"CPU renderer, no query", llvmpipe, 0, true, "2147483648\n", 24 * kGiB, 0},
        {"CPU renderer's own answer", llvmpipe, 24103ull << 20, false, std::nullopt, 24103ull << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        // Without the card the scratch directory stays empty, so ReadSysfsGpu has nothing to
        // report.
        if (c.card)
            FakeDrm(dir.Path(), c.vram, true);
        GpuInfo answered = c.renderer;
        answered.videoMemoryBytes = c.rendererAnswer;
        const GpuInfo gpu = CompleteGpuInfo(answered, ReadSysfsGpu(dir.Path()), 24 * kGiB);
        EXPECT_EQ(gpu.videoMemoryBytes, c.expected);
        EXPECT_EQ(gpu.vendorId, c.expectedVendor);
    }
}

TEST(Displays, SysfsNamesTheCardThatDrivesAMonitor)
{
    testing_support::ScratchDir dir;
    // card0 sorts first but drives nothing; card1 has the connected monitor.
    std::filesystem::create_directories(dir / "card0/device");
    std::ofstream(dir / "card0/device/vendor") << "0x10de\n";
    std::ofstream(dir / "card0/device/mem_info_vram_total") << "17179869184\n";
    // FakeDrm builds card0 under other/, and the renames make it card1 with its connector, beside
    // the monitorless card0.
    FakeDrm(dir / "other", "2147483648\n", true);
    std::filesystem::rename(dir / "other/card0", dir / "card1");
    std::filesystem::rename(dir / "other/card0-HDMI-A-1", dir / "card1-HDMI-A-1");
    GpuInfo gpu = ReadSysfsGpu(dir.Path());
    EXPECT_EQ(gpu.vendorId, 0x1002u);
    EXPECT_EQ(gpu.deviceId, 0x73BFu);
    // subSysId puts subsystem_device above subsystem_vendor: 0xe445 and 0x1da2 give 0xE4451DA2.
    EXPECT_EQ(gpu.subSysId, 0xE4451DA2u);
    EXPECT_EQ(gpu.revision, 0xC7u);
    EXPECT_EQ(gpu.videoMemoryBytes, 2ull << 30);
    // Once the connector reads disconnected no card drives a monitor, so the choice falls back to
    // card0.
    std::ofstream(dir / "card1-HDMI-A-1/status") << "disconnected\n";
    gpu = ReadSysfsGpu(dir.Path());
    EXPECT_EQ(gpu.vendorId, 0x10DEu) << "without a monitor the first card counts";
}

TEST(Displays, DriverVersionFromTheGlVersionText)
{
    struct Case {
        const char* text;
        std::uint32_t version[3];
    };
    // The version is the three numbers after the vendor word: NVIDIA's 05 becomes 5 and Mesa's
    // -devel suffix is ignored; text with no such part gives zeros.
    const Case cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", {22, 3, 6}},
        {"4.6.0 NVIDIA 535.104.05", {535, 104, 5}},
        {"4.6 (Compatibility Profile) Mesa 23.1.0-devel (git-1234)", {23, 1, 0}},
        {"3.3", {0, 0, 0}},
        {"", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Prefilled with 9s so the zero cases show that ParseDriverVersion writes zeros rather
        // than leaving the array.
        std::uint32_t version[3] = {9, 9, 9};
        ParseDriverVersion(c.text, version);
        EXPECT_EQ(std::vector<std::uint32_t>(version, version + 3), std::vector<std::uint32_t>(c.version, c.version + 3))
            << c.text;
    }
}

TEST(Displays, WithoutAnXDisplayOneDefaultMonitor)
{
    // The test expects no X display here, so the default backend reports one default monitor, 1024
    // pixels wide.
    const DisplayConfiguration config = DefaultDisplayBackend().Query();
    ASSERT_EQ(config.monitors.size(), 1u);
    EXPECT_EQ(config.monitors[0].width, 1024u);
    // The offscreen surface takes any size: the usual wide modes must be there, or a saved 1280x720
    // falls back to another mode.
    for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1920u, 1080u}, std::pair{1024u, 768u}}) {
        const auto& modes = config.monitors[0].modes;
        EXPECT_TRUE(std::any_of(modes.begin(), modes.end(), [&](const auto& m) { return m.width == w && m.height == h; }))
            << w << "x" << h;
    }
    // A display that cannot be opened yields no backend.
    EXPECT_EQ(CreateX11DisplayBackend(":65000"), nullptr);
    // Mesa's surfaceless EGL names the renderer without any display.
    if (config.gpus.at(0).glCoreMajor == 0)
        GTEST_SKIP() << "no surfaceless EGL context here (packages libegl-mesa0, libgl1-mesa-dri)";
    // Folding the version into major * 10 + minor makes 3.3 be 33 and 4.5 be 45, so anything below
    // 3.3 fails.
    EXPECT_GE(config.gpus[0].glCoreMajor * 10 + config.gpus[0].glCoreMinor, 33);
    EXPECT_FALSE(config.gpus[0].description.empty());
}

}  // namespace
