// The framework's description of the machine on the recording device: the system lines, the
// adapter, its video memory and its formats, with their exact texts and counts.
#include "D3DApplication/D3DApp.h"
#include "Foundation/Log.h"
#include "platform/d3d9/RecordingDevice.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using platform::d3d9::RecordingDirect3D;

// The log's lines written from `from` on, without their time stamps.
std::vector<std::string> LinesSince(size_t from)
{
    // Removes a leading "hh:mm:ss:ffff - " stamp. A line without one is kept as it is.
    static const std::regex stamp("^\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");
    std::istringstream in(g_Log.TextSince(from));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::regex_replace(line, stamp, ""));
    return lines;
}

// A framework over a recording Direct3D object, before any window or device.
class SystemLogTest : public ::testing::Test {
protected:
    CD3DApplication app{""};
    // Allocated bare because `SetUp` hands it to the application, which releases it.
    RecordingDirect3D* d3d = new RecordingDirect3D();  // released by the application
    size_t from = 0;

    void SetUp() override
    {
        g_Log.SetLineLimit(-1);
        app.SetUseRecordingDevice(true);
        app.m_pD3D = d3d;
        // The device list has to be built before the monitors are enumerated. `EnumerateMonitors`
        // fills `m_Monitors`, which the video memory test reads.
        ASSERT_EQ(app.BuildDeviceList(), S_OK);
        app.EnumerateMonitors();
        // Taken after the set-up, so the lines logged while building the device list do not count.
        from = g_Log.Position();
    }
};

TEST_F(SystemLogTest, SystemLinesSayWhatTheMachineToldAndWhatItDidNot)
{
    platform::system::MachineFacts facts;
    facts.cpuVendor = "AuthenticAMD";
    facts.cpuBrand = "AMD Ryzen 5 5600X 6-Core Processor";
    facts.cpuFlags = {"fpu", "mmx", "sse", "sse2", "pni", "ssse3", "ht", "mmxext", "3dnowprefetch"};
    // Each pair is one core's current and maximum frequency in MHz, printed as one line per core.
    facts.cores = {{3700, 4650}, {2200, 4650}};
    facts.distribution = "Debian GNU/Linux 12 (bookworm)";
    facts.kernelRelease = "6.1.0-18-amd64";
    facts.architecture = "x86_64";
    // 16 GiB and 3 GiB come out as 16384 MB and 3072 MB: bytes are shifted down by 20.
    facts.totalMemoryBytes = 16ull << 30;
    facts.freeMemoryBytes = 3ull << 30;
    facts.desktop = "KDE";
    facts.locale = "de_DE.UTF-8";
    facts.screenSaverActive = true;
    facts.screenSaverTimeoutSeconds = 600;
    app.LogSystemInfo(facts);
    std::vector<std::string> lines = LinesSince(from);
    ASSERT_FALSE(lines.empty());
    // The first line depends on the clock, so only its shape is checked before it is dropped.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Local date/time: \\d\\d\\.\\d\\d\\.\\d\\d 0\\d \\d\\d:\\d\\d:\\d\\d")))
        << lines[0];
    lines.erase(lines.begin());
    // The flags are printed under their own names, so "pni" appears as SSE3, "ht" as HTT and
    // "mmxext" as MmxExt, each followed by a space. "ssse3" and "3dnowprefetch" do not appear. The
    // administrative-rights line is written even though the facts do not carry it.
    const std::vector<std::string> told = {
        "CPU: AMD Ryzen 5 5600X 6-Core Processor (AuthenticAMD)",
        " features: FPU MMX SSE SSE2 SSE3 HTT MmxExt ",  // SSSE3 is named for Intel only
        " core 0 frequency: current 3700 Mhz, maximum 4650 Mhz",
        " core 1 frequency: current 2200 Mhz, maximum 4650 Mhz",
        "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64), x86_64",
        "Memory: 16384 MB total, 3072 MB free",
        "User has administrative rights: no",
        "Screensaver active: yes",
        "Screensaver timeout: 600",
        "Desktop: KDE",
        "Locale: de_DE.UTF-8",
    };
    EXPECT_EQ(lines, told);

    from = g_Log.Position();
    // Empty facts: each unknown fact gets a "not reported" line instead of an empty value. The
    // frequency prints as -1, and both screen saver lines are left out.
    app.LogSystemInfo(platform::system::MachineFacts{});
    lines = LinesSince(from);
    lines.erase(lines.begin());
    const std::vector<std::string> untold = {
        "CPU: not reported by the machine",
        "CPU frequency per core: not reported by the machine",
        "CPU ~ -1 Mhz.",
        "Unknown Linux distribution (kernel unknown)",
        "Memory: not reported by the machine",
        "User has administrative rights: no",
        "Desktop: not reported by the session",
        "Locale: not reported by the machine",
    };
    EXPECT_EQ(lines, untold);
}

TEST_F(SystemLogTest, AdapterLinesCarryTheIdsTheDriverVersionAndTheVideoMemory)
{
    D3DADAPTER_IDENTIFIER9 id{};
    std::snprintf(id.Description, sizeof id.Description, "%s", "AMD Radeon RX 6400 (navi24, LLVM 15.0.6)");
    std::snprintf(id.Driver, sizeof id.Driver, "%s", "AMD, OpenGL 4.6 (Core Profile) Mesa 22.3.6, x11");
    id.VendorId = 0x1002;
    id.DeviceId = 0x743F;
    id.SubSysId = 0xE4451DA2;
    id.Revision = 0xC7;
    id.DriverVersion.u.HighPart = 22;
    // The high word of the low part (3) and the high part (22) make "Version: 22.3". The low word
    // (6) is the build.
    id.DriverVersion.u.LowPart = 3u << 16 | 6u;
    // 2 GiB of adapter memory is printed as 2048MB on the "Free video memory" line.
    d3d->Adapters[0].VideoMemoryBytes = 2ull << 30;
    app.LogAdapterInfo(id);
    const std::vector<std::string> expected = {
        "Adapter description: AMD Radeon RX 6400 (navi24, LLVM 15.0.6)",
        "Free video memory: 2048MB",
        "Chipset VendorId: 4098(1002)",
        "Chipset DeviceId: 29759(743f)",
        "Chipset SubSysId: 3829734818(e4451da2)",
        "Chipset Revision: 199(c7)",
        "Driver description: AMD, OpenGL 4.6 (Core Profile) Mesa 22.3.6, x11",
        "Driver WHQLLevel: 0",
        "Product ID: 0",
        "Version: 22.3",
        "Build: 6",
    };
    // Each id is printed in decimal and then in lower-case hexadecimal in brackets. WHQL level and
    // product id print 0 because the identifier was zeroed.
    EXPECT_EQ(LinesSince(from), expected);
}

TEST_F(SystemLogTest, VideoMemoryIsTheMonitorsAdapterFigureAndZeroWhenThereIsNone)
{
    struct Case {
        std::uint64_t figure;
        HRESULT result;
    };
    // The 6 GiB figure does not fit in 32 bits. The zero figure stands for an adapter that reports
    // none.
    for (const Case& c : {Case{2ull << 30, S_OK}, Case{6ull << 30, S_OK}, Case{0, E_FAIL}}) {
        d3d->Adapters[0].VideoMemoryBytes = c.figure;
        // Seeded with a value none of the cases use, so the check shows the query overwrites it,
        // with 0 when it fails.
        std::uint64_t size = 12345;
        EXPECT_EQ(app.QueryVideoControllerInfo(app.m_Monitors.at(0).Monitor, &size), c.result);
        EXPECT_EQ(size, c.figure);
        // Stored as a signed 64-bit figure, and `GetVideoMemorySize` gives back 6 GiB unchanged.
        app.m_VideoMemorySize = static_cast<std::int64_t>(size);
        EXPECT_EQ(app.GetVideoMemorySize(), c.figure);  // beyond 4 GiB too
    }
    std::uint64_t size = 1;
    // A null monitor is one no adapter drives. The query fails and still zeroes the size.
    EXPECT_EQ(app.QueryVideoControllerInfo(nullptr, &size), E_FAIL) << "a monitor no adapter drives";
    EXPECT_EQ(size, 0u);
    // The device answers the same figure, capped to its UINT.
    d3d->Adapters[0].VideoMemoryBytes = 6ull << 30;
    // A small windowed device is enough to ask the device for its own figure.
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    // 6 GiB is over what a UINT holds, so the device answers the UINT's largest value.
    EXPECT_EQ(device->GetAvailableTextureMem(), 0xFFFFFFFFu);
    d3d->Adapters[0].VideoMemoryBytes = 2ull << 30;
    // Changing the adapter's figure after the device was made changes the device's answer. The
    // device reads it at each call, and 2 GiB fits exactly.
    EXPECT_EQ(device->GetAvailableTextureMem(), 2u << 30);
    device->Release();
}

TEST_F(SystemLogTest, FormatListsFollowTheDevicesAnswersInTheirOwnOrder)
{
    d3d->TextureFormats = {D3DFMT_DXT5, D3DFMT_A8R8G8B8, D3DFMT_L8, D3DFMT_R16F};  // R16F is not on the list
    d3d->RenderTargetFormats = {D3DFMT_X8R8G8B8};
    d3d->DepthFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24FS8, D3DFMT_D32F_LOCKABLE};
    // Three of the four texture formats are on the framework's list, so three are logged and
    // counted.
    EXPECT_EQ(app.LogSupportedFormats(0, D3DFMT_X8R8G8B8), 3u);
    EXPECT_EQ(app.LogSupportedFormats(D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8), 1u);
    EXPECT_EQ(app.LogDepthFormats(D3DFMT_X8R8G8B8), 4u);
    // A display format the adapter cannot show gives no depth formats and no lines.
    EXPECT_EQ(app.LogDepthFormats(D3DFMT_UNKNOWN), 0u) << "a display format the adapter cannot show";
    // Each list is logged in the framework's own order, not the order the device gave them in.
    const std::vector<std::string> expected = {
        "D3DFMT_A8R8G8B8", "D3DFMT_L8",          "D3DFMT_DXT5",          // textures
        "D3DFMT_X8R8G8B8",                                                // render targets
        "D3DFMT_D24S8",    "D3DFMT_D16",         "D3DFMT_D32F_LOCKABLE", "D3DFMT_D24FS8"};
    EXPECT_EQ(LinesSince(from), expected);
}

TEST_F(SystemLogTest, OneLinePerCapabilityWithTheShaderVersionsAsMajorMinor)
{
    D3DCAPS9 caps{};
    caps.MaxTextureWidth = 8192;
    caps.GuardBandLeft = -1.5f;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 1);
    caps.PS20Caps.NumTemps = -2;
    app.LogCapabilities(caps);
    const std::vector<std::string> lines = LinesSince(from);
    // One line per capability, including every field left at zero. Only the first and last lines
    // are pinned here.
    EXPECT_EQ(lines.size(), 68u);
    EXPECT_EQ(lines.front(), "Caps = 0");
    EXPECT_EQ(lines.back(), "MaxPixelShader30InstructionSlots = 0");
    // Each line appears exactly once. Negative numbers print as they are, and the shader versions
    // print as major.minor.
    for (const char* line : {"MaxTextureWidth = 8192", "GuardBand Left,Top,Right,Botton = -1.500000,0.000000,0.000000,0.000000",
                             "VertexShaderVersion = 3.0", "PixelShaderVersion = 2.1", "PS20Caps.NumTemps = -2",
                             "MaxVertexW = 0.000000"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
}

}  // namespace
