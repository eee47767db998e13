/*
 * Tests of CSettingsModel on a fake display back end with one monitor and one GPU. They cover
 * defaults derived from the GPU's vendor, GL core version and video memory, stored values
 * overriding those defaults, saving in the registry encoding that another process reads back, and
 * a failed save. Stored values are strings such as "2: 1024". LoadSettings is always called before
 * any setting is read.
 */
#include "saver/SettingsModel.h"

#include "Foundation/SysUtils.h"
#include "platform/system/Process.h"
#include "saver/ModuleNames.h"
#include "SaverFixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace saver_test;
using platform::system::RegistryRoot;

namespace {

class SettingsModelTest : public SaverTest {
protected:
    // One 1920x1080 monitor on GPU 0, so only the GPU figures vary between cases.
    DisplayConfiguration OneMonitor(const GpuInfo& gpu)
    {
        DisplayConfiguration config;
        config.gpus = {gpu};
        config.monitors = {Monitor("DP-1", 1920, 1080)};
        return config;
    }
};

struct TierCase {
    std::uint32_t vendor;
    int glMajor, glMinor;  // 3.3 core counts as shader model 3.0, 2.x as 2.0
    std::uint64_t megabytes;
    // The defaults expected for the hardware in the first four fields.
    int quality, useDesktop, width, height, format;
};

TEST_F(SettingsModelTest, HardwareTierDefaults)
{
    const TierCase cases[] = {
        {0x10DE, 2, 1, 512, 4, 1, 1024, 768, 22},   // known vendor, shader 2.0: high tier
        {0x10DE, 2, 1, 256, 0, 1, 1024, 768, 22},
        {0x10DE, 2, 1, 128, 0, 0, 1024, 768, 22},
        {0x1002, 2, 0, 64, 0, 0, 1024, 768, 22},
        {0x8086, 2, 1, 1024, 0, 0, 800, 600, 22},   // other vendor below 3.0: low tier
        {0x8086, 3, 3, 300, 4, 1, 1024, 768, 22},   // any vendor with 3.0
        {0, 4, 5, 24103, 4, 1, 1024, 768, 22},      // llvmpipe: no PCI vendor, GL 4.5
        {0x1002, 4, 6, 2048, 4, 1, 1024, 768, 22},  // a driver that reports 2 GiB
        {0x10DE, 4, 5, 192, 0, 1, 1024, 768, 22},   // the renderer's table (tests/scenery) has these too
        {0, 4, 5, 0, 0, 0, 1024, 768, 23},          // GL 3.3 or more, no figure
        {0x8086, 3, 3, 15, 0, 0, 1024, 768, 23},    // below 16 MB: 16-bit format
        {0x8086, 3, 3, 16, 0, 0, 1024, 768, 22},
        {0x10DE, 3, 3, 8192, 4, 1, 1024, 768, 22},  // 8 GB: counted in 64 bits
        {0, 0, 0, 0, 0, 0, 800, 600, 23},           // nothing known
    };
    for (const TierCase& c : cases) {
        // The trace prints the vendor in hex and the GL version, so a failing row can be
        // identified.
        SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << std::dec << " GL " << c.glMajor << "." << c.glMinor
                                          << " " << c.megabytes << " MB");
        FakeDisplayBackend backend(OneMonitor(Gpu(c.vendor, c.glMajor, c.glMinor, c.megabytes)));
        saver::CSettingsModel model(backend);
        model.LoadSettings();
        Node& s = model.Settings();
        EXPECT_EQ(s.GetValue("GraphicsQuality").GetInt(), c.quality);
        EXPECT_EQ(s.GetValue("UseDesktopRes").GetInt(), c.useDesktop);
        EXPECT_EQ(s.GetValue("ModeWidth").GetInt(), c.width);
        EXPECT_EQ(s.GetValue("ModeHeight").GetInt(), c.height);
        EXPECT_EQ(s.GetValue("ModeFormat").GetInt(), c.format);
        // These defaults are the same in every row and do not depend on the hardware.
        EXPECT_EQ(s.GetValue("EnableMultiMonitorMode").GetInt(), 1);
        EXPECT_EQ(s.GetValue("MonitorAspectRatio").GetInt(), 4);
        EXPECT_EQ(s.GetValue("SoundsVolumePercentage").GetInt(), 80);
        EXPECT_EQ(s.GetValue("MusicVolumePercentage").GetInt(), 50);
    }
}

TEST_F(SettingsModelTest, StoredValuesWinOverDefaults)
{
    // The stored strings use the "2: value" form that LoadSettings parses.
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "GraphicsQuality", "2: 4"), 0);
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "ModeWidth", "2: 1280"), 0);
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "GammaControl", "garbage"), 0);
    FakeDisplayBackend backend(OneMonitor(Gpu(0x8086, 2, 0, 64)));  // low tier
    saver::CSettingsModel model(backend);
    model.LoadSettings();
    EXPECT_EQ(model.Settings().GetValue("GraphicsQuality").GetInt(), 4);
    EXPECT_EQ(model.Settings().GetValue("ModeWidth").GetInt(), 1280);
    // The height is still the low-tier default, so stored and derived values mix setting by
    // setting.
    EXPECT_EQ(model.Settings().GetValue("ModeHeight").GetInt(), 600);
    EXPECT_EQ(model.Settings().GetValue("GammaControl").GetInt(), 50);  // not a setting: default stays
}

std::string ReadSettingsInAnotherProcess(const std::string& outputFile)
{
    platform::system::SpawnRequest request;
    request.program = SAVER_TEST_HELPER;
    request.arguments = {"settings", saver::kProductKey, outputFile};
    const auto process = platform::system::SpawnProcess(request);
    // A failed start or a non-zero exit within 20000 ms returns text that none of the later
    // searches can match, so the failure shows in the messages.
    if (!process || platform::system::WaitProcess(*process, 20000).exitCode != 0)
        return "helper failed";
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SettingsModelTest, SavedSettingsReadBackByAnotherProcessInTheRenderersEncoding)
{
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "PlayList", "/music/a.ogg\n"), 0);
    FakeDisplayBackend backend(OneMonitor(Gpu(0x10DE, 3, 3, 512)));
    saver::CSettingsModel model(backend);
    model.LoadSettings();
    // Reading a missing setting must not add it to what is saved.
    model.Settings().GetValue("ShowClock");  // read but missing: must not be written
    model.Settings().GetValue("UsePlaylist") = Node::Value(1);
    model.Settings().GetValue("ModeWidth2") = Node::Value(1280);
    ASSERT_TRUE(model.SaveSettings());

    std::string raw;
    ASSERT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "ModeWidth", raw), 0);
    // The store keeps the "2: " form with a space, while the other process prints the same value
    // as "2:1024".
    EXPECT_EQ(raw, "2: 1024");
    ASSERT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "PlayList", raw), 0);
    EXPECT_EQ(raw, "/music/a.ogg\n");

    const std::string seen = ReadSettingsInAnotherProcess(m_Dir / "settings.txt");
    // Defaults that were never set in this test, such as GammaControl, are written too.
    for (const char* line : {"ShowFPS=2:0", "GraphicsQuality=2:4", "UseDesktopRes=2:1", "ModeFormat=2:22",
                             "UsePlaylist=2:1", "ModeWidth2=2:1280", "DisableOnMouseActivate=2:1", "GammaControl=2:50"})
        EXPECT_NE(seen.find(std::string(line) + "\n"), std::string::npos) << line << " missing from\n" << seen;
    EXPECT_EQ(seen.find("ShowClock"), std::string::npos);
    EXPECT_EQ(seen.find("PlayList"), std::string::npos);  // a plain string, not a setting
}

TEST_F(SettingsModelTest, FailedSaveIsReportedAndKeepsTheValuesInMemory)
{
    // The store's directory cannot be made: a file stands in its way.
    std::ofstream(m_Dir / "blocker") << "x";
    // Overrides the fixture's store location for this test, under a path that cannot be created
    // because a file sits there.
    testing_support::ScopedEnv registry("VELLMOOR_REGISTRY_DIR", m_Dir / "blocker/registry");
    FakeDisplayBackend backend(OneMonitor(Gpu(0x10DE, 3, 3, 512)));
    saver::CSettingsModel model(backend);
    std::vector<std::string> messages;
    // The reporter is set before any save so the failure is delivered here.
    model.SetErrorReporter([&](const std::string& text, const std::string& caption) { messages.push_back(caption + " " + text); });
    model.LoadSettings();
    model.Settings().GetValue("GammaControl") = Node::Value(70);
    EXPECT_FALSE(model.SaveSettings());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Error! Error writing to the system registry."), std::string::npos);
    // The failed save leaves the changed value in memory.
    EXPECT_EQ(model.Settings().GetValue("GammaControl").GetInt(), 70);
}

}  // namespace
