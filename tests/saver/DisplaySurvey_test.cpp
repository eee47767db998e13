#include "saver/DisplaySurvey.h"
#include "saver/SelectionLists.h"

#include "Foundation/Node.h"
#include "Foundation/SysUtils.h"
#include "saver/ModuleNames.h"
#include "SaverFixture.h"

using namespace saver_test;
using platform::system::RegistryRoot;

namespace {

std::vector<std::string> Texts(const saver::ListState& list)
{
    std::vector<std::string> texts;
    for (const saver::ListItem& item : list.items)
        texts.push_back(item.text + "|" + std::to_string(item.data));
    return texts;
}

class DisplaySurveyTest : public SaverTest {
protected:
    bool Survey(const DisplayConfiguration& config)
    {
        m_Tables = saver::DisplayTables();
        return saver::SurveyDisplays(BuildAdapters(config), m_Settings, m_Tables);
    }
    Node m_Settings;
    saver::DisplayTables m_Tables;
};

TEST_F(DisplaySurveyTest, ModesAreDistinctSortedAndAtLeast640x480)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("DP-1", 1920, 1080, 0,
                               {{1280, 720, 60, 22}, {1920, 1080, 60, 22}, {1280, 1024, 75, 22}, {1920, 1080, 75, 22},
                                {1280, 1024, 60, 22}, {1280, 720, 75, 22}, {800, 400, 60, 22}, {600, 800, 60, 22},
                                {1024, 768, 60, 23}})};
    ASSERT_TRUE(Survey(config));
    const auto& modes = m_Tables.Adapters.at(0).Devices.at(0).Modes;
    ASSERT_EQ(modes.size(), 3u);  // 16-bit modes are not listed beside 32-bit ones
    EXPECT_EQ(modes[0].Width, 1920u);
    EXPECT_EQ(modes[1].Height, 1024u);
    EXPECT_EQ(modes[2].Height, 720u);
    EXPECT_EQ(modes[0].BehaviorFlags, kCreateHardwareVertexProcessing);
    EXPECT_EQ(modes[0].DepthStencilFormat, kFormatD24S8);
    EXPECT_EQ(Texts(saver::FillModeCombo(m_Settings, m_Tables).list),
              (std::vector<std::string>{"1920 x 1080|0", "1280 x 1024|1", "1280 x 720|2"}));
}

TEST_F(DisplaySurveyTest, SixteenBitModesOnlyWithoutThirtyTwoBitOnesAndSoftwareVertexProcessing)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x8086, 1, 5, 32)};  // no vertex shaders
    config.monitors = {Monitor("VGA-1", 1024, 768, 0, {{1024, 768, 60, 23}, {640, 480, 60, 23}, {320, 200, 60, 22}})};
    ASSERT_TRUE(Survey(config));
    const auto& modes = m_Tables.Adapters.at(0).Devices.at(0).Modes;
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].Format, kFormatR5G6B5);
    EXPECT_EQ(modes[1].BehaviorFlags, kCreateSoftwareVertexProcessing);
}

TEST_F(DisplaySurveyTest, MonitorsWithoutUsableModesAreSkippedAndCurMonitorIsBroughtBack)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("tiny", 320, 200, 0, {{320, 200, 60, 22}}), Monitor("DP-2", 1280, 1024)};
    m_Settings.GetValue("CurMonitor") = Node::Value(3);
    ASSERT_TRUE(Survey(config));
    ASSERT_EQ(m_Tables.Monitors.size(), 1u);
    EXPECT_EQ(m_Tables.Monitors[0].MonitorName, "DP-2");
    EXPECT_EQ(m_Settings.GetValue("CurMonitor").GetInt(), 0);

    config.monitors = {Monitor("tiny", 320, 200, 0, {{320, 200, 60, 22}})};
    EXPECT_FALSE(Survey(config));
    EXPECT_FALSE(Survey(DisplayConfiguration()));
}

TEST_F(DisplaySurveyTest, CurrentModeUsesEachMonitorsOwnSettings)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("A", 1920, 1080, 0, {{1920, 1080, 60, 22}, {1280, 1024, 60, 22}, {800, 600, 60, 22}}),
                       Monitor("B", 1280, 1024, 0, {{1280, 1024, 60, 22}, {1024, 768, 60, 22}, {800, 600, 60, 22}})};
    m_Settings.GetValue("CurMonitor") = Node::Value(1);
    m_Settings.GetValue("ModeWidth") = Node::Value(1280);
    m_Settings.GetValue("ModeHeight") = Node::Value(1024);
    m_Settings.GetValue("ModeFormat") = Node::Value(22);
    m_Settings.GetValue("ModeWidth1") = Node::Value(800);
    m_Settings.GetValue("ModeHeight1") = Node::Value(600);
    ASSERT_TRUE(Survey(config));
    EXPECT_EQ(m_Tables.Adapters[0].Devices[0].CurrentMode, 1u);  // 1280x1024 on monitor 0
    EXPECT_EQ(m_Tables.Adapters[1].Devices[0].CurrentMode, 2u);  // 800x600 (format from the plain name)
    EXPECT_EQ(saver::FindModeIndex(m_Tables, 1, 640, 480, 22), 0u);
    EXPECT_EQ(saver::FindModeIndex(m_Tables, 12, 800, 600, 22), 0u);
}

TEST_F(DisplaySurveyTest, VideoMemoryComesFromTheGpuOfTheStoredMonitor)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x8086, 3, 3, 256), Gpu(0x10DE, 4, 6, 8192)};
    config.monitors = {Monitor("A", 1920, 1080, 0), Monitor("tiny", 320, 200, 0, {{320, 200, 60, 22}}),
                       Monitor("B", 2560, 1440, 1)};
    const std::vector<DisplayAdapter> adapters = BuildAdapters(config);
    EXPECT_EQ(saver::GetVideoMemory(adapters), 256ull << 20);  // nothing stored: monitor 0
    // Monitor 1 is the third output (the second has no usable mode); 8 GB does not fit 32 bits.
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "CurMonitor", "2: 1"), 0);
    EXPECT_EQ(saver::GetVideoMemory(adapters), 8192ull << 20);
    for (const char* stored : {"2: 7", "2: -1", "2", "x"}) {
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "CurMonitor", stored), 0);
        EXPECT_EQ(saver::GetVideoMemory(adapters), 256ull << 20) << stored;
    }
}

TEST_F(DisplaySurveyTest, MonitorListOffersMultiMonitorItemsWhenOneGpuDrivesSeveral)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("DP-1", 1920, 1080), Monitor("HDMI-1", 1280, 1024)};
    config.monitors[0].monitorName = "DELL U2412M";
    m_Settings.GetValue("EnableMultiMonitorMode") = Node::Value(1);
    m_Settings.GetValue("CurMonitor") = Node::Value(1);
    m_Settings.GetValue("ShowBlackScreens") = Node::Value(1);
    ASSERT_TRUE(Survey(config));
    saver::MonitorListState state = saver::FillMonitorCombo(m_Settings, m_Tables, nullptr);
    EXPECT_EQ(Texts(state.list), (std::vector<std::string>{"DELL U2412M|0", "HDMI-1|1", "Multi-monitor: DELL U2412M master|1000",
                                                           "Multi-monitor: HDMI-1 master|1001"}));
    EXPECT_EQ(state.list.selected, 3);
    EXPECT_TRUE(state.list.enabled);
    EXPECT_TRUE(state.blackScreensChecked);
    EXPECT_FALSE(state.blackScreensEnabled);

    // A translation with stray conversions cannot read arguments that are not there.
    state = saver::FillMonitorCombo(m_Settings, m_Tables, [](const std::string&) { return std::string("%d %s %s%%"); });
    EXPECT_EQ(state.list.items[2].text, "%d DELL U2412M %s%");

    // Two cards with one monitor each: no multi-monitor items.
    config.gpus.push_back(Gpu(0x1002, 3, 3, 512));
    config.monitors[1].gpu = 1;
    ASSERT_TRUE(Survey(config));
    state = saver::FillMonitorCombo(m_Settings, m_Tables, nullptr);
    EXPECT_EQ(state.list.items.size(), 2u);
    EXPECT_EQ(state.list.selected, 1);
    EXPECT_TRUE(state.blackScreensEnabled);
}

TEST_F(DisplaySurveyTest, OneMonitorListIsDisabledAndSelected)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("DP-1", 1920, 1080)};
    ASSERT_TRUE(Survey(config));
    const saver::MonitorListState state = saver::FillMonitorCombo(m_Settings, m_Tables, nullptr);
    EXPECT_EQ(state.list.items.size(), 1u);
    EXPECT_EQ(state.list.selected, 0);
    EXPECT_FALSE(state.list.enabled);
    EXPECT_FALSE(state.blackScreensEnabled);
}

TEST_F(DisplaySurveyTest, ModeListFollowsTheCurrentMonitorsDesktopSetting)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("A", 1920, 1080, 0, {{1920, 1080, 60, 22}, {800, 600, 60, 22}}),
                       Monitor("B", 1280, 1024, 0, {{1600, 1200, 60, 22}, {1280, 1024, 60, 22}, {800, 600, 60, 22}})};
    m_Settings.GetValue("CurMonitor") = Node::Value(1);
    m_Settings.GetValue("UseDesktopRes") = Node::Value(1);
    ASSERT_TRUE(Survey(config));
    saver::ModeListState state = saver::FillModeCombo(m_Settings, m_Tables);
    EXPECT_TRUE(state.useDesktopChecked);
    EXPECT_FALSE(state.list.enabled);
    EXPECT_EQ(state.list.selected, 1);  // the desktop mode of monitor 1
    EXPECT_EQ(state.list.items[1].text, "1280 x 1024");

    m_Settings.GetValue("UseDesktopRes1") = Node::Value(0);
    m_Settings.GetValue("ModeWidth1") = Node::Value(800);
    m_Settings.GetValue("ModeHeight1") = Node::Value(600);
    m_Settings.GetValue("ModeFormat1") = Node::Value(22);
    state = saver::FillModeCombo(m_Settings, m_Tables);
    EXPECT_TRUE(state.list.enabled);
    EXPECT_EQ(state.list.selected, 2);

    m_Settings.GetValue("CurMonitor") = Node::Value(5);  // no such monitor: an empty list
    EXPECT_TRUE(saver::FillModeCombo(m_Settings, m_Tables).list.items.empty());
}

TEST_F(DisplaySurveyTest, AspectListSelectsTheStoredRatio)
{
    const std::pair<int, int> cases[] = {{4, 5}, {5, 4}, {0, 0}, {3, 3}, {9, 0}, {-1, 0}};
    for (const auto& [stored, position] : cases) {
        m_Settings.GetValue("MonitorAspectRatio") = Node::Value(stored);
        const saver::ListState list = saver::FillAspectCombo(m_Settings, nullptr);
        ASSERT_EQ(list.items.size(), 6u);
        EXPECT_EQ(list.selected, position) << stored;
    }
    const saver::ListState list = saver::FillAspectCombo(m_Settings, nullptr);
    EXPECT_EQ(list.items[0].text, "5:4 (most LCDs 17-19\")");
    EXPECT_EQ(list.items[4].data, 5);
}

}  // namespace
