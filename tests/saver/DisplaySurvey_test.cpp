/*
 * Tests the display survey, which turns a fake configuration of GPUs and monitor outputs into
 * adapter, device, mode and monitor tables. It also tests the selection lists that the settings
 * dialog fills from those tables and the stored settings. The fixture surveys into fresh tables
 * each time but keeps its settings node, so settings written before a survey steer it, as
 * CurMonitor does. Other cases go through CSettingsModel, whose LoadSettings reads the registry
 * values written by the test before SurveyDisplays runs.
 */
#include "saver/DisplaySurvey.h"
#include "saver/SelectionLists.h"
#include "saver/SettingsModel.h"

#include "Foundation/Node.h"
#include "Foundation/SysUtils.h"
#include "saver/ModuleNames.h"
#include "SaverFixture.h"

using namespace saver_test;
using platform::system::RegistryRoot;

namespace {

// Flattens a list to "text|data" strings, so a whole list can be compared in one expectation.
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
        // Reset first, so a second survey in the same test starts from empty tables rather than
        // adding to the last ones.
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
    // Modes that differ only in refresh rate collapse into one. 800x400 and 600x800 are narrower
    // or shorter than 640x480, and the single mode in the other format is dropped. That leaves
    // 1920x1080, 1280x1024 and 1280x720, sorted largest first.
    ASSERT_EQ(modes.size(), 3u);  // 16-bit modes are not listed beside 32-bit ones
    EXPECT_EQ(modes[0].Width, 1920u);
    EXPECT_EQ(modes[1].Height, 1024u);
    EXPECT_EQ(modes[2].Height, 720u);
    // This GPU gets hardware vertex processing; the GPU without vertex shaders in the next test
    // gets software vertex processing.
    EXPECT_EQ(modes[0].BehaviorFlags, kCreateHardwareVertexProcessing);
    EXPECT_EQ(modes[0].DepthStencilFormat, kFormatD24S8);
    // Each item's data is the mode's index in the table.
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
    // With no modes in the other format, these are kept. 320x200 is still dropped as smaller than
    // 640x480.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].Format, kFormatR5G6B5);
    EXPECT_EQ(modes[1].BehaviorFlags, kCreateSoftwareVertexProcessing);
}

TEST_F(DisplaySurveyTest, MonitorsWithoutUsableModesAreSkippedAndCurMonitorIsBroughtBack)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("tiny", 320, 200, 0, {{320, 200, 60, 22}}), Monitor("DP-2", 1280, 1024)};
    // CurMonitor 3 is past the monitors that survive, so the survey brings it back to 0.
    m_Settings.GetValue("CurMonitor") = Node::Value(3);
    ASSERT_TRUE(Survey(config));
    // tiny has no mode of at least 640x480, so it is left out of the monitor table entirely.
    ASSERT_EQ(m_Tables.Monitors.size(), 1u);
    EXPECT_EQ(m_Tables.Monitors[0].MonitorName, "DP-2");
    EXPECT_EQ(m_Settings.GetValue("CurMonitor").GetInt(), 0);

    config.monitors = {Monitor("tiny", 320, 200, 0, {{320, 200, 60, 22}})};
    // With no usable monitor, or no monitor at all, the survey fails.
    EXPECT_FALSE(Survey(config));
    EXPECT_FALSE(Survey(DisplayConfiguration()));
}

// The stored mode ("ModeWidth", "ModeHeight", "ModeFormat", read from the store) is looked up on
// the entry of the chosen monitor as the table stands when each adapter is added: an adapter
// added before that entry gets 0, the chosen one and those after it that entry's index.
TEST_F(DisplaySurveyTest, CurrentModeIsTheStoredModeOnTheChosenMonitorsEntry)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {
        Monitor("A", 1920, 1080, 0, {{1920, 1080, 60, 22}, {1024, 768, 60, 22}, {800, 600, 60, 22}}),
        Monitor("B", 1280, 1024, 0, {{1280, 1024, 60, 22}, {1024, 768, 60, 22}, {800, 600, 60, 22}}),
        Monitor("C", 1600, 1200, 0, {{1600, 1200, 60, 22}, {1280, 1024, 60, 22}, {1024, 768, 60, 22}, {800, 600, 60, 22}})};
    FakeDisplayBackend backend(config);
    // Analytics is disabled so that the model's survey sends no hits.
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kCompanyKey, "DisableAnalytics", "1"), 0);
    const std::pair<const char*, const char*> stored[] = {
        {"CurMonitor", "2: 1"},   {"ModeWidth", "2: 1024"},  {"ModeHeight", "2: 768"}, {"ModeFormat", "2: 22"},
        {"ModeWidth1", "2: 800"}, {"ModeHeight1", "2: 600"}};
    for (const auto& [name, data] : stored)
        ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, name, data), 0);

    saver::CSettingsModel model(backend);
    model.LoadSettings();
    // LoadSettings must run first so that the survey sees the CurMonitor and stored mode written
    // above.
    ASSERT_TRUE(model.SurveyDisplays());
    const saver::DisplayTables& tables = model.Tables();
    ASSERT_EQ(tables.Adapters.size(), 3u);
    EXPECT_EQ(tables.Adapters[0].Devices[0].CurrentMode, 0u);  // B not yet in the table
    EXPECT_EQ(tables.Adapters[1].Devices[0].CurrentMode, 1u);  // 1024x768 on B, not B's own 800x600
    EXPECT_EQ(tables.Adapters[2].Devices[0].CurrentMode, 1u);  // B's index, though C lists it third

    // Monitor 0 chosen: its own index.
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "CurMonitor", "2: 0"), 0);
    saver::CSettingsModel first(backend);
    first.LoadSettings();
    ASSERT_TRUE(first.SurveyDisplays());
    EXPECT_EQ(first.Tables().Adapters[0].Devices[0].CurrentMode, 1u);
    // FindModeIndex gives 0 for a mode that is listed nowhere, such as 640x480. It also gives 0
    // for the out-of-range first argument 12, even with the listed 800x600.
    EXPECT_EQ(saver::FindModeIndex(first.Tables(), 2, 640, 480, 22), 0u);
    EXPECT_EQ(saver::FindModeIndex(first.Tables(), 12, 800, 600, 22), 0u);
}

// One monitor per output, named as the survey names them, with the output's rectangle, until the
// table is full; the result says which of the two ended the walk.
TEST_F(DisplaySurveyTest, EnumerateMonitorsListsEachOutputUntilTheTableIsFull)
{
    // The table keeps the order of the input list; neither the primary flag nor the position
    // changes it.
    MonitorOutput left = Monitor("HDMI-1", 1280, 1024);
    MonitorOutput right = Monitor("DP-1", 1920, 1080);
    right.monitorName = "DELL U2412M";
    right.primary = true;
    right.x = 1280;
    right.y = 100;
    saver::DisplayTables tables;
    // false: the two outputs ran out before the nine slots were filled.
    EXPECT_FALSE(saver::EnumerateMonitors({right, left}, tables));
    ASSERT_EQ(tables.Monitors.size(), 2u);
    // An output's monitorName, when set, is used in place of the name passed to Monitor.
    EXPECT_EQ(tables.Monitors[0].MonitorName, "DELL U2412M");
    EXPECT_EQ(tables.Monitors[1].MonitorName, "HDMI-1");
    const saver::MonitorRect& r = tables.Monitors[0].rcMonitor;
    // right = x + width and bottom = y + height: 1280 + 1920 = 3200 and 100 + 1080 = 1180.
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({1280, 100, 3200, 1180}));
    const saver::MonitorRect& l = tables.Monitors[1].rcMonitor;
    EXPECT_EQ(std::vector<int>({l.left, l.top, l.right, l.bottom}), std::vector<int>({0, 0, 1280, 1024}));

    // Appended to what the table holds, never beyond nine.
    const std::vector<MonitorOutput> many(8, left);
    // 2 + 8 = 10 outputs exceed kMaxMonitors, so the walk stops with the table full and returns
    // true.
    EXPECT_TRUE(saver::EnumerateMonitors(many, tables));
    EXPECT_EQ(tables.Monitors.size(), saver::kMaxMonitors);
    // A full table takes nothing more, returns true at once and keeps its earlier entries.
    EXPECT_TRUE(saver::EnumerateMonitors({left}, tables));
    EXPECT_EQ(tables.Monitors.size(), saver::kMaxMonitors);
    EXPECT_EQ(tables.Monitors[2].MonitorName, "HDMI-1");
}

TEST_F(DisplaySurveyTest, FindAdapterByDeviceNameIgnoresCase)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x10DE, 3, 3, 512)};
    config.monitors = {Monitor("DP-1", 1920, 1080), Monitor("tiny", 320, 200, 0, {{320, 200, 60, 22}}),
                       Monitor("HDMI-1", 1280, 1024), Monitor("hdmi-1", 1024, 768)};
    ASSERT_TRUE(Survey(config));
    // Indexes count only monitors in the table, and tiny is skipped, so HDMI-1 is 1. The later
    // hdmi-1 also matches without regard to case, but the first match wins. A prefix, a longer
    // name or the empty name gives -1.
    const std::pair<const char*, int> cases[] = {{"DP-1", 0}, {"dp-1", 0}, {"HDMI-1", 1}, {"Hdmi-1", 1},
                                                 {"tiny", -1}, {"DP-", -1}, {"DP-12", -1}, {"", -1}};
    for (const auto& [name, index] : cases)
        EXPECT_EQ(saver::FindAdapterByDeviceName(m_Tables, name), index) << name;
}

TEST_F(DisplaySurveyTest, VideoMemoryComesFromTheGpuOfTheStoredMonitor)
{
    DisplayConfiguration config;
    config.gpus = {Gpu(0x8086, 3, 3, 256), Gpu(0x10DE, 4, 6, 8192)};
    config.monitors = {Monitor("A", 1920, 1080, 0), Monitor("tiny", 320, 200, 0, {{320, 200, 60, 22}}),
                       Monitor("B", 2560, 1440, 1)};
    const std::vector<DisplayAdapter> adapters = BuildAdapters(config);
    // 256 MB shifted left by 20 bits gives bytes.
    EXPECT_EQ(saver::GetVideoMemory(adapters), 256ull << 20);  // nothing stored: monitor 0
    // Monitor 1 is the third output (the second has no usable mode); 8 GB does not fit 32 bits.
    ASSERT_EQ(WriteRegistryString(RegistryRoot::LocalMachine, saver::kProductKey, "CurMonitor", "2: 1"), 0);
    EXPECT_EQ(saver::GetVideoMemory(adapters), 8192ull << 20);
    // An out-of-range, negative, prefix-less or non-numeric stored value falls back to monitor 0.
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
    // After the single monitors come the multi-monitor items, whose data is 1000 plus the master
    // monitor's index.
    EXPECT_EQ(Texts(state.list), (std::vector<std::string>{"DELL U2412M|0", "HDMI-1|1", "Multi-monitor: DELL U2412M master|1000",
                                                           "Multi-monitor: HDMI-1 master|1001"}));
    // With multi-monitor mode on, CurMonitor 1 selects the item whose master is monitor 1, at
    // position 3.
    EXPECT_EQ(state.list.selected, 3);
    EXPECT_TRUE(state.list.enabled);
    EXPECT_TRUE(state.blackScreensChecked);
    // The stored value shows as checked, but here the box is disabled; in the two-card case below
    // it is enabled.
    EXPECT_FALSE(state.blackScreensEnabled);

    // A translation with stray conversions cannot read arguments that are not there.
    state = saver::FillMonitorCombo(m_Settings, m_Tables, [](const std::string&) { return std::string("%d %s %s%%"); });
    // Only the %s for the master's name is filled. %d and the second %s stay literal, and %%
    // becomes %.
    EXPECT_EQ(state.list.items[2].text, "%d DELL U2412M %s%");

    // Two cards with one monitor each: no multi-monitor items.
    config.gpus.push_back(Gpu(0x1002, 3, 3, 512));
    config.monitors[1].gpu = 1;
    ASSERT_TRUE(Survey(config));
    state = saver::FillMonitorCombo(m_Settings, m_Tables, nullptr);
    // Multi-monitor items need one GPU driving several monitors. With one GPU per monitor, only
    // the two monitors are listed, and CurMonitor 1 selects the second.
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
    // A single monitor is listed and selected, but both the list and the black-screen box are
    // disabled.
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
    // For monitor 1, a suffixed setting such as UseDesktopRes1, when present, takes over from the
    // unsuffixed one, as the changes below show.
    m_Settings.GetValue("UseDesktopRes") = Node::Value(1);
    ASSERT_TRUE(Survey(config));
    saver::ModeListState state = saver::FillModeCombo(m_Settings, m_Tables);
    EXPECT_TRUE(state.useDesktopChecked);
    EXPECT_FALSE(state.list.enabled);
    EXPECT_EQ(state.list.selected, 1);  // the desktop mode of monitor 1
    // Monitor B's list starts with 1600x1200, so its desktop mode, 1280x1024, is item 1.
    EXPECT_EQ(state.list.items[1].text, "1280 x 1024");

    m_Settings.GetValue("UseDesktopRes1") = Node::Value(0);
    m_Settings.GetValue("ModeWidth1") = Node::Value(800);
    m_Settings.GetValue("ModeHeight1") = Node::Value(600);
    m_Settings.GetValue("ModeFormat1") = Node::Value(22);
    state = saver::FillModeCombo(m_Settings, m_Tables);
    EXPECT_TRUE(state.list.enabled);
    // The stored 800x600 is the third mode on monitor B.
    EXPECT_EQ(state.list.selected, 2);

    m_Settings.GetValue("CurMonitor") = Node::Value(5);  // no such monitor: an empty list
    EXPECT_TRUE(saver::FillModeCombo(m_Settings, m_Tables).list.items.empty());
}

TEST_F(DisplaySurveyTest, AspectListSelectsTheStoredRatio)
{
    // Pairs of stored MonitorAspectRatio and expected position. Positions follow item data rather
    // than the stored number: 4 and 5 swap places, and values outside 0..5 select item 0.
    const std::pair<int, int> cases[] = {{4, 5}, {5, 4}, {0, 0}, {3, 3}, {9, 0}, {-1, 0}};
    for (const auto& [stored, position] : cases) {
        m_Settings.GetValue("MonitorAspectRatio") = Node::Value(stored);
        const saver::ListState list = saver::FillAspectCombo(m_Settings, nullptr);
        ASSERT_EQ(list.items.size(), 6u);
        EXPECT_EQ(list.selected, position) << stored;
    }
    const saver::ListState list = saver::FillAspectCombo(m_Settings, nullptr);
    EXPECT_EQ(list.items[0].text, "5:4 (most LCDs 17-19\")");
    // Data 5 sits at position 4, which is why stored 5 selects 4.
    EXPECT_EQ(list.items[4].data, 5);
}

}  // namespace
