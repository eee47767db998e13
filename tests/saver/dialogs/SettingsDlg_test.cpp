/*
 * Tests the settings dialog over the fixture's fake display, which has two monitors (WIDE
 * 1920x1080 and SQUARE 1280x1024) on one GPU, and over its recording services. Each test stores
 * values and opens the dialog through OpenSettings, which builds a fresh CSettingsModel from the
 * backend. It then acts on the controls as a user would, with mouse clicks and picked drop-down
 * items. Finally it checks the controls, the model's settings tree (m_Model->Settings()) or the
 * store. Handlers change the tree at once; only OK writes the store and asks for one reload, while
 * the run-at-startup box writes its entry immediately. Translations and the website button's
 * statistics event are covered too.
 */
#include "DialogFixture.h"

#include "Foundation/GoogleAnalytics4.h"
#include "Foundation/Log.h"
#include "platform/desktop/Autostart.h"
#include "saver/PlaylistDlg.h"
#include "saver/Renderer.h"
#include "support/LoopbackHttpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>

using namespace saver_test;
using saver::CSettingsDlg;

namespace {

// qobject_cast returns null when the control has another type, and callers use the result
// directly, so each id must name a control of the cast type.
QCheckBox* CheckOf(CSettingsDlg& d, int id) { return qobject_cast<QCheckBox*>(d.Control(id)); }
QComboBox* ComboOf(CSettingsDlg& d, int id) { return qobject_cast<QComboBox*>(d.Control(id)); }
QSlider* SliderOf(CSettingsDlg& d, int id) { return qobject_cast<QSlider*>(d.Control(id)); }
// A label's text if the control is a label, otherwise the control is read as a button (check box
// or push button).
std::string TextOf(CSettingsDlg& d, int id)
{
    if (auto* label = qobject_cast<QLabel*>(d.Control(id)))
        return label->text().toStdString();
    return qobject_cast<QAbstractButton*>(d.Control(id))->text().toStdString();
}

// The enabled check comes first because a click on a greyed control does nothing, which would show
// up later as a wrong value instead of here. The ASSERT returns from Click only. The click lands 8
// px from the left at half height, near the start of a wide check box.
void Click(CSettingsDlg& d, int id)
{
    QWidget* control = d.Control(id);
    ASSERT_TRUE(control->isEnabled()) << id;
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, control->height() / 2));
}

// The user picks an item of a drop-down list.
void Choose(CSettingsDlg& d, int id, int index)
{
    QComboBox* combo = ComboOf(d, id);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Pairs each item's text with its data, which is not its position: 21:9 carries 5 at index 4, and
// the multi-monitor items carry 1000 and 1001.
std::vector<std::pair<std::string, int>> Items(CSettingsDlg& d, int id)
{
    std::vector<std::pair<std::string, int>> items;
    QComboBox* combo = ComboOf(d, id);
    for (int i = 0; i < combo->count(); ++i)
        items.emplace_back(combo->itemText(i).toStdString(), combo->itemData(i).toInt());
    return items;
}

TEST_F(DialogTest, FreshStoreShowsTheDefaults)
{
    auto dialog = OpenSettings();
    CSettingsDlg& d = *dialog;
    EXPECT_EQ(d.windowTitle().toStdString(), "Vellmoor 3D Screensaver 1.1 Configuration");
    EXPECT_FALSE(CheckOf(d, saver::kIdExitOnMouse)->isChecked());  // DisableOnMouseActivate 1
    EXPECT_EQ(SliderOf(d, saver::kIdGammaSlider)->value(), 50);
    // The gamma label shows 0.50 + position/100: the default 50 gives 1.00, 0 gives 0.50 and 100
    // gives 1.50.
    EXPECT_EQ(TextOf(d, saver::kIdGammaLabel), "Gamma control: 1.00");
    EXPECT_EQ(SliderOf(d, saver::kIdSoundsSlider)->value(), 80);
    EXPECT_EQ(TextOf(d, saver::kIdSoundsLabel), "Sounds volume: 80%");
    EXPECT_EQ(SliderOf(d, saver::kIdMusicSlider)->value(), 50);
    EXPECT_EQ(TextOf(d, saver::kIdMusicLabel), "Music volume: 50%");
    for (QSlider* slider : d.findChildren<QSlider*>()) {
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 100);
    }
    EXPECT_TRUE(CheckOf(d, saver::kIdEnableSounds)->isChecked());
    EXPECT_TRUE(CheckOf(d, saver::kIdEnableMusic)->isChecked());
    EXPECT_FALSE(CheckOf(d, saver::kIdPlayMyMusic)->isChecked());
    EXPECT_FALSE(d.Control(saver::kIdEditPlaylist)->isEnabled());
    EXPECT_TRUE(CheckOf(d, saver::kIdHighQuality)->isChecked());  // 512 MB on a shader-model-3 card
    EXPECT_FALSE(CheckOf(d, saver::kIdWidescreen)->isChecked());
    EXPECT_EQ(ComboOf(d, saver::kIdAspectCombo)->currentText().toStdString(), "Autodetect");
    // Each item's data is the stored "MonitorAspectRatio" value, so Autodetect (4) sits last,
    // after 21:9 (5).
    EXPECT_EQ(Items(d, saver::kIdAspectCombo),
              (std::vector<std::pair<std::string, int>>{{"5:4 (most LCDs 17-19\")", 0},
                                                        {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
                                                        {"16:9 (widescreen LCDs)", 2},
                                                        {"16:10 (most widescreen LCDs)", 3},
                                                        {"21:9 (ultra widescreen LCDs)", 5},
                                                        {"Autodetect", 4}}));
    // Multi-monitor mode is the default: its item for monitor 0 is chosen, blank screens greyed.
    EXPECT_EQ(Items(d, saver::kIdMonitorCombo),
              (std::vector<std::pair<std::string, int>>{{"WIDE", 0},
                                                        {"SQUARE", 1},
                                                        {"Multi-monitor: WIDE master", 1000},
                                                        {"Multi-monitor: SQUARE master", 1001}}));
    EXPECT_EQ(ComboOf(d, saver::kIdMonitorCombo)->currentIndex(), 2);
    EXPECT_TRUE(CheckOf(d, saver::kIdBlackScreens)->isChecked());
    EXPECT_FALSE(CheckOf(d, saver::kIdBlackScreens)->isEnabled());
    // The desktop's own mode, greyed because "Use desktop settings" is on.
    EXPECT_TRUE(CheckOf(d, saver::kIdUseDesktopRes)->isChecked());
    EXPECT_EQ(ComboOf(d, saver::kIdModeCombo)->currentText().toStdString(), "1920 x 1080");
    EXPECT_FALSE(ComboOf(d, saver::kIdModeCombo)->isEnabled());
    // No installation folder is known, so there is nothing to start at log-on.
    EXPECT_FALSE(CheckOf(d, saver::kIdRunAtStartup)->isChecked());
    EXPECT_FALSE(CheckOf(d, saver::kIdRunAtStartup)->isEnabled());
}

TEST_F(DialogTest, StoredValuesAreShown)
{
    // Single-monitor mode on monitor 1, with monitor 1's own numbered mode values (the "1" suffix)
    // set to 800x600 instead of the desktop's.
    Store({{"GammaControl", "2: 100"},
           {"SoundsVolumePercentage", "2: 7"},
           {"MusicVolumePercentage", "2: 0"},
           {"DisableOnMouseActivate", "2: 0"},
           {"GraphicsQuality", "2: 0"},
           {"WidescreenMode", "2: 1"},
           {"MonitorAspectRatio", "2: 5"},
           {"EnableMultiMonitorMode", "2: 0"},
           {"CurMonitor", "2: 1"},
           {"ShowBlackScreens", "2: 0"},
           {"UseDesktopRes1", "2: 0"},
           {"ModeWidth1", "2: 800"},
           {"ModeHeight1", "2: 600"},
           {"UsePlaylist", "2: 1"}});
    auto dialog = OpenSettings();
    CSettingsDlg& d = *dialog;
    EXPECT_EQ(TextOf(d, saver::kIdGammaLabel), "Gamma control: 1.50");
    EXPECT_EQ(TextOf(d, saver::kIdSoundsLabel), "Sounds volume: 7%");
    EXPECT_EQ(TextOf(d, saver::kIdMusicLabel), "Music volume: 0%");
    EXPECT_TRUE(CheckOf(d, saver::kIdExitOnMouse)->isChecked());
    EXPECT_FALSE(CheckOf(d, saver::kIdHighQuality)->isChecked());
    EXPECT_TRUE(CheckOf(d, saver::kIdWidescreen)->isChecked());
    // The combo is set by item data, not by position: the stored 5 lands on index 4.
    EXPECT_EQ(ComboOf(d, saver::kIdAspectCombo)->currentIndex(), 4);  // 21:9
    // Multi-monitor off with CurMonitor 1 selects the plain SQUARE item, and in single mode the
    // black-screens box can be changed.
    EXPECT_EQ(ComboOf(d, saver::kIdMonitorCombo)->currentText().toStdString(), "SQUARE");
    EXPECT_FALSE(CheckOf(d, saver::kIdBlackScreens)->isChecked());
    EXPECT_TRUE(CheckOf(d, saver::kIdBlackScreens)->isEnabled());
    EXPECT_FALSE(CheckOf(d, saver::kIdUseDesktopRes)->isChecked());
    EXPECT_EQ(ComboOf(d, saver::kIdModeCombo)->currentText().toStdString(), "800 x 600");
    EXPECT_TRUE(ComboOf(d, saver::kIdModeCombo)->isEnabled());
    EXPECT_TRUE(CheckOf(d, saver::kIdPlayMyMusic)->isChecked());
    EXPECT_TRUE(d.Control(saver::kIdEditPlaylist)->isEnabled());
}

TEST_F(DialogTest, SlidersWriteTheirSettingAndLabel)
{
    struct Case {
        int slider;
        int position;
        const char* setting;
        int label;
        const char* text;
    };
    const Case cases[] = {
        {saver::kIdGammaSlider, 0, "GammaControl", saver::kIdGammaLabel, "Gamma control: 0.50"},
        {saver::kIdGammaSlider, 100, "GammaControl", saver::kIdGammaLabel, "Gamma control: 1.50"},
        {saver::kIdSoundsSlider, 80, "SoundsVolumePercentage", saver::kIdSoundsLabel, "Sounds volume: 80%"},
        {saver::kIdMusicSlider, 3, "MusicVolumePercentage", saver::kIdMusicLabel, "Music volume: 3%"},
    };
    auto dialog = OpenSettings();
    CSettingsDlg& d = *dialog;
    for (const Case& c : cases) {
        // setValue emits valueChanged, whose handler writes the tree and relabels at once. The
        // cases share one dialog, so sounds set to 80 (its default) still checks the label text.
        SliderOf(d, c.slider)->setValue(c.position);
        EXPECT_EQ(m_Model->Settings().GetValue(c.setting).GetInt(), c.position) << c.setting;
        EXPECT_EQ(TextOf(d, c.label), c.text);
    }
}

// Each row: stored settings, what the user does, then the controls that must be enabled or greyed.
TEST_F(DialogTest, EnableRulesHoldInEveryState)
{
    using Action = std::function<void(CSettingsDlg&)>;
    // Rows with noGamma set every monitor's gammaRampSize to 0 before the dialog opens.
    struct Row {
        const char* name;
        std::map<std::string, std::string> stored;
        Action action;
        std::map<int, bool> enabled;
        bool noGamma = false;
    };
    const Action none = [](CSettingsDlg&) {};
    // Widescreen emulation can be changed only for 5:4 and 4:3. Under Autodetect it follows the
    // chosen monitor's shape: 1920x1080 is greyed and 1280x1024 is enabled. Music off greys the
    // playlist box, the Edit button and the music slider and label.
    const std::vector<Row> rows = {
        {"music off, playlist on", {{"DisableMusic", "2: 1"}, {"UsePlaylist", "2: 1"}}, none,
         {{saver::kIdEditPlaylist, false}, {saver::kIdPlayMyMusic, false}, {saver::kIdMusicSlider, false},
          {saver::kIdMusicLabel, false}}},
        {"music ticked on", {{"DisableMusic", "2: 1"}, {"UsePlaylist", "2: 1"}},
         [](CSettingsDlg& d) { Click(d, saver::kIdEnableMusic); },
         {{saver::kIdEditPlaylist, true}, {saver::kIdPlayMyMusic, true}, {saver::kIdMusicSlider, true},
          {saver::kIdMusicLabel, true}}},
        {"music on, playlist off", {}, none, {{saver::kIdEditPlaylist, false}, {saver::kIdPlayMyMusic, true}}},
        {"playlist ticked on", {}, [](CSettingsDlg& d) { Click(d, saver::kIdPlayMyMusic); },
         {{saver::kIdEditPlaylist, true}}},
        {"music ticked off", {{"UsePlaylist", "2: 1"}}, [](CSettingsDlg& d) { Click(d, saver::kIdEnableMusic); },
         {{saver::kIdEditPlaylist, false}, {saver::kIdPlayMyMusic, false}, {saver::kIdMusicSlider, false}}},
        {"sounds off", {{"DisableSound", "2: 1"}}, none,
         {{saver::kIdSoundsSlider, false}, {saver::kIdSoundsLabel, false}}},
        {"sounds ticked on", {{"DisableSound", "2: 1"}}, [](CSettingsDlg& d) { Click(d, saver::kIdEnableSounds); },
         {{saver::kIdSoundsSlider, true}, {saver::kIdSoundsLabel, true}}},
        {"gamma supported", {}, none, {{saver::kIdGammaSlider, true}, {saver::kIdGammaLabel, true}}},
        {"gamma unsupported", {}, none, {{saver::kIdGammaSlider, false}, {saver::kIdGammaLabel, false}}, true},
        {"aspect 5:4", {{"MonitorAspectRatio", "2: 0"}}, none, {{saver::kIdWidescreen, true}}},
        {"aspect 4:3", {{"MonitorAspectRatio", "2: 1"}}, none, {{saver::kIdWidescreen, true}}},
        {"aspect 16:9", {{"MonitorAspectRatio", "2: 2"}}, none, {{saver::kIdWidescreen, false}}},
        {"aspect 16:10", {{"MonitorAspectRatio", "2: 3"}}, none, {{saver::kIdWidescreen, false}}},
        {"aspect 21:9", {{"MonitorAspectRatio", "2: 5"}}, none, {{saver::kIdWidescreen, false}}},
        {"autodetect on 1920x1080", {{"MonitorAspectRatio", "2: 4"}}, none, {{saver::kIdWidescreen, false}}},
        {"autodetect on 1280x1024", {{"MonitorAspectRatio", "2: 4"}, {"CurMonitor", "2: 1"}}, none,
         {{saver::kIdWidescreen, true}}},
        {"16:9 chosen", {{"MonitorAspectRatio", "2: 0"}}, [](CSettingsDlg& d) { Choose(d, saver::kIdAspectCombo, 2); },
         {{saver::kIdWidescreen, false}}},
        {"single monitor chosen", {}, [](CSettingsDlg& d) { Choose(d, saver::kIdMonitorCombo, 0); },
         {{saver::kIdBlackScreens, true}, {saver::kIdMonitorCombo, true}}},
        {"multi-monitor chosen", {{"EnableMultiMonitorMode", "2: 0"}},
         [](CSettingsDlg& d) { Choose(d, saver::kIdMonitorCombo, 3); }, {{saver::kIdBlackScreens, false}}},
        {"desktop settings ticked off", {}, [](CSettingsDlg& d) { Click(d, saver::kIdUseDesktopRes); },
         {{saver::kIdModeCombo, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Deleting the product key gives each row an empty store plus its own values; the gamma
        // size is reset for every row because the rows share the backend.
        platform::system::DeleteRegistryKey(platform::system::RegistryRoot::LocalMachine, saver::kProductKey);
        Store(row.stored);
        for (MonitorOutput& monitor : m_Backend.Config().monitors)
            monitor.gammaRampSize = row.noGamma ? 0 : 256;
        auto dialog = OpenSettings();
        // Shown so that the mouse clicks of the row's action reach the controls.
        dialog->show();
        row.action(*dialog);
        for (const auto& [id, enabled] : row.enabled)
            EXPECT_EQ(dialog->Control(id)->isEnabled(), enabled) << "control " << id;
    }
}

TEST_F(DialogTest, HandlersWriteTheirSettingsIntoTheTree)
{
    // Starts in single-monitor mode on monitor 1 with its own 800x600 mode.
    Store({{"EnableMultiMonitorMode", "2: 0"}, {"CurMonitor", "2: 1"}, {"UseDesktopRes1", "2: 0"},
           {"ModeWidth1", "2: 800"}, {"ModeHeight1", "2: 600"}});
    auto dialog = OpenSettings();
    CSettingsDlg& d = *dialog;
    d.show();
    Node& settings = m_Model->Settings();
    // Desktop settings on monitor 1: its numbered value, the desktop mode shown, the mode kept.
    Click(d, saver::kIdUseDesktopRes);
    EXPECT_EQ(settings.GetValue("UseDesktopRes1").GetInt(), 1);
    // Monitor 1's desktop mode is 1280 x 1024; "ModeWidth1" is left at 800.
    EXPECT_EQ(ComboOf(d, saver::kIdModeCombo)->currentText().toStdString(), "1280 x 1024");
    EXPECT_FALSE(ComboOf(d, saver::kIdModeCombo)->isEnabled());
    EXPECT_EQ(settings.GetValue("ModeWidth1").GetInt(), 800);
    // Off again: the mode the survey recorded for the chosen monitor, found from the plain mode
    // settings (1024 x 768 by default, which monitor 1 does not offer: its first mode).
    Click(d, saver::kIdUseDesktopRes);
    EXPECT_EQ(settings.GetValue("UseDesktopRes1").GetInt(), 0);
    EXPECT_EQ(ComboOf(d, saver::kIdModeCombo)->currentText().toStdString(), "1280 x 1024");
    EXPECT_EQ(settings.GetValue("ModeWidth1").GetInt(), 800);
    Choose(d, saver::kIdModeCombo, 0);
    // Choosing index 0 writes that mode's width, height and format into monitor 1's numbered
    // values.
    EXPECT_EQ(settings.GetValue("ModeWidth1").GetInt(), 1280);
    EXPECT_EQ(settings.GetValue("ModeHeight1").GetInt(), 1024);
    EXPECT_EQ(settings.GetValue("ModeFormat1").GetInt(), 22);

    Choose(d, saver::kIdMonitorCombo, 3);  // "Multi-monitor: SQUARE master"
    EXPECT_EQ(settings.GetValue("EnableMultiMonitorMode").GetInt(), 1);
    // Item data 1001 stands for multi-monitor with monitor 1 as master, so it writes 1 into both
    // values.
    EXPECT_EQ(settings.GetValue("CurMonitor").GetInt(), 1);
    Choose(d, saver::kIdMonitorCombo, 0);
    EXPECT_EQ(settings.GetValue("EnableMultiMonitorMode").GetInt(), 0);
    EXPECT_EQ(settings.GetValue("CurMonitor").GetInt(), 0);
    // Switching to WIDE alone writes 0 into both values and shows monitor 0's desktop mode, 1920 x
    // 1080.
    EXPECT_EQ(ComboOf(d, saver::kIdModeCombo)->currentText().toStdString(), "1920 x 1080");

    // Each click must change its value in the tree. Several names say "Disable", so ticking the
    // box writes the opposite number.
    const std::pair<int, const char*> toggles[] = {
        {saver::kIdExitOnMouse, "DisableOnMouseActivate"}, {saver::kIdBlackScreens, "ShowBlackScreens"},
        {saver::kIdWidescreen, "WidescreenMode"},          {saver::kIdHighQuality, "GraphicsQuality"},
        {saver::kIdEnableSounds, "DisableSound"},          {saver::kIdPlayMyMusic, "UsePlaylist"},
        {saver::kIdEnableMusic, "DisableMusic"}};
    Choose(d, saver::kIdAspectCombo, 0);  // 5:4 lets "Widescreen emulation" be ticked
    EXPECT_EQ(settings.GetValue("MonitorAspectRatio").GetInt(), 0);
    // Click asserts that the control is enabled, so the 5:4 choice above must come before the
    // widescreen click.
    for (const auto& [id, name] : toggles) {
        const int before = settings.GetValue(name).GetInt();
        Click(d, id);
        EXPECT_NE(settings.GetValue(name).GetInt(), before) << name;
    }
    EXPECT_EQ(settings.GetValue("DisableOnMouseActivate").GetInt(), 0);  // ticked: exit on mouse move
    EXPECT_EQ(settings.GetValue("GraphicsQuality").GetInt(), 0);          // was 4
    // Unticking "Enable sounds" writes DisableSound 1.
    EXPECT_EQ(settings.GetValue("DisableSound").GetInt(), 1);
}

TEST_F(DialogTest, OkWritesTheWholeTreeAndCancelWritesNothing)
{
    {
        auto dialog = OpenSettings();
        dialog->show();
        // The same changes are made twice: first ended by Cancel, then by OK.
        Click(*dialog, saver::kIdPlayMyMusic);
        Choose(*dialog, saver::kIdAspectCombo, 2);
        SliderOf(*dialog, saver::kIdSoundsSlider)->setValue(33);
        // The dialog is destroyed at the end of this block, before the store is read.
        Click(*dialog, saver::kIdCancel);
        EXPECT_FALSE(dialog->isVisible());
    }
    EXPECT_TRUE(StoredValues().empty());
    EXPECT_EQ(m_Reloads, 0);

    auto dialog = OpenSettings();
    dialog->show();
    Click(*dialog, saver::kIdPlayMyMusic);
    Choose(*dialog, saver::kIdAspectCombo, 2);
    SliderOf(*dialog, saver::kIdSoundsSlider)->setValue(33);
    Click(*dialog, saver::kIdOk);
    EXPECT_FALSE(dialog->isVisible());
    // OK calls the postReload service once.
    EXPECT_EQ(m_Reloads, 1);
    // The whole tree: every default and every change; "CurMonitor" has no default and was not chosen.
    const std::map<std::string, std::string> expected = {
        {"DisableMusic", "2: 0"},
        {"DisableOnMouseActivate", "2: 1"}, {"DisableSound", "2: 0"},
        {"EnableMultiMonitorMode", "2: 1"}, {"GammaControl", "2: 50"},
        {"GraphicsQuality", "2: 4"},     {"ModeFormat", "2: 22"},
        {"ModeHeight", "2: 768"},        {"ModeWidth", "2: 1024"},
        {"MonitorAspectRatio", "2: 2"},  {"MusicVolumePercentage", "2: 50"},
        {"ShowBlackScreens", "2: 1"},    {"ShowFPS", "2: 0"},
        {"SoundsVolumePercentage", "2: 33"}, {"UseDesktopRes", "2: 1"},
        {"UsePlaylist", "2: 1"},         {"WidescreenMode", "2: 0"},
    };
    // The store receives the plain mode values (1024 x 768), not numbered ones, because no
    // monitor's mode was touched.
    EXPECT_EQ(StoredValues(), expected);
}

TEST_F(DialogTest, RunAtStartupWritesTheEntryAtOnce)
{
    const std::string folder = m_Dir / "install";
    PlaceRenderer(folder);
    // The checkbox is enabled only when the recorded folder holds a renderer.
    Store({{"AppPath", folder}});
    auto dialog = OpenSettings();
    dialog->show();
    ASSERT_TRUE(CheckOf(*dialog, saver::kIdRunAtStartup)->isEnabled());
    EXPECT_FALSE(CheckOf(*dialog, saver::kIdRunAtStartup)->isChecked());
    Click(*dialog, saver::kIdRunAtStartup);
    const auto entry = platform::desktop::ReadAutostartEntry(saver::kAutostartName);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, saver::BuildAutostartCommand(folder));
    Click(*dialog, saver::kIdCancel);  // Cancel does not undo it
    EXPECT_TRUE(platform::desktop::ReadAutostartEntry(saver::kAutostartName));
    // Destroyed before reopening, so the next dialog reads the entry from the autostart store
    // instead of keeping its own state.
    dialog.reset();

    auto again = OpenSettings();
    again->show();
    EXPECT_TRUE(CheckOf(*again, saver::kIdRunAtStartup)->isChecked());
    Click(*again, saver::kIdRunAtStartup);
    // Unticking removes the entry at once.
    EXPECT_FALSE(platform::desktop::ReadAutostartEntry(saver::kAutostartName));
}

// A program run from its build folder has no recorded folder: the renderer beside the module is
// what the entry starts. A recorded folder wins, and once its renderer is gone the box is greyed.
TEST_F(DialogTest, RunAtStartupStartsTheBuildFoldersRendererUntilAnInstallationIsRecorded)
{
    // Set before OpenSettings because Services() copies moduleDir when it builds the services.
    m_ModuleDir = m_Dir / "build";
    PlaceRenderer(m_ModuleDir);
    auto dialog = OpenSettings();
    dialog->show();
    ASSERT_TRUE(CheckOf(*dialog, saver::kIdRunAtStartup)->isEnabled());
    Click(*dialog, saver::kIdRunAtStartup);
    const auto entry = platform::desktop::ReadAutostartEntry(saver::kAutostartName);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, saver::BuildAutostartCommand(m_ModuleDir));
    // The entry's first element is the renderer's path in the build folder.
    EXPECT_EQ(entry->front(), m_ModuleDir + "/Vellmoor 3D Screensaver.exe");
    dialog.reset();

    // Installed and then removed: the recorded folder names a renderer that is not there.
    Store({{"AppPath", m_Dir / "removed"}});
    auto again = OpenSettings();
    again->show();
    EXPECT_FALSE(CheckOf(*again, saver::kIdRunAtStartup)->isEnabled());
    EXPECT_FALSE(CheckOf(*again, saver::kIdRunAtStartup)->isChecked()) << "the entry starts another folder's renderer";
    // Greying the box shows no error.
    EXPECT_TRUE(m_Errors.empty());
}

TEST_F(DialogTest, VisitOpensTheSiteOfTheLanguageAndSendsItsEvent)
{
    test::LoopbackHttpServer server;
    // The fixture turned statistics off; deleting that value lets this test's events go out.
    ASSERT_EQ(DeleteRegistryValue(platform::system::RegistryRoot::LocalMachine, saver::kCompanyKey, "DisableAnalytics"),
              0);
    struct Case {
        const char* language;
        const char* url;
    };
    const Case cases[] = {
        {"en", "https://www.mosswick.com/?source=vellmoor&url=settings_more"},
        {"ru", "https://www.mosswick.com/ru/?source=vellmoor&url=settings_more"},
        {"de", "https://www.mosswick.com/de/?source=vellmoor&url=settings_more"},
        {"fr", "https://www.mosswick.com/fr/?source=vellmoor&url=settings_more"},
    };
    std::size_t visits = 0;
    for (const Case& c : cases) {
        m_Language = c.language;
        m_Opened.clear();
        // The model is made by hand so that its statistics go to the loopback server before the
        // dialog is built; showing the dialog starts g_analytics.
        m_Model = std::make_unique<saver::CSettingsModel>(m_Backend);
        GoogleAnalytics4::Options options;
        options.collectorUrl = server.Url();
        m_Model->SetAnalyticsOptions(options);
        CSettingsDlg dialog(*m_Model, Services());
        dialog.show();
        ASSERT_TRUE(saver::g_analytics) << "the settings dialog starts the statistics";
        QTest::mouseClick(dialog.Control(saver::kIdVisit), Qt::LeftButton);
        // The URL depends on the language from the installerLanguage service, read through
        // m_Language.
        EXPECT_EQ(m_Opened, std::vector<std::string>{c.url});
        ASSERT_TRUE(saver::g_analytics->GetSender().WaitForPending(5000));
        std::size_t events = 0;
        for (const test::ReceivedRequest& request : server.Requests())
            events += request.target.find("en=VisitWebsiteClicked") != std::string::npos;
        // The server keeps every request from earlier cases, so the expected count grows by one
        // per case.
        EXPECT_EQ(events, ++visits) << "one event per click";
        // Reset so that the next case's dialog starts new statistics with its own options.
        saver::g_analytics.reset();
    }
}

TEST_F(DialogTest, GermanAndRussianDialogsShowTheirTexts)
{
    struct Case {
        const char* language;
        const char* caption;
        const char* exitOnMouse;
        const char* gamma;
        const char* sounds;
    };
    const Case cases[] = {
        {"de", "Vellmoor 3D Screensaver 1.1 Konfiguration", "Mit Mausbewegung beenden", "Gamma-Control: 1.00",
         "Lautstärke: 80%"},
        {"ru", "Настройки Vellmoor 3D Screensaver 1.1", "Выход по движению мыши", "Управление гаммой: 1.00",
         "Уровень звуков: 80%"},
    };
    // Controls whose text must differ from English once another language is chosen.
    const int others[] = {saver::kIdCancel, saver::kIdEnableMusic, saver::kIdVisit, saver::kIdProductsText};
    std::map<int, std::string> english;
    {
        // Made in the default "en" and destroyed at the end of the block, before the other
        // languages are opened.
        auto dialog = OpenSettings();
        for (int id : others)
            english[id] = TextOf(*dialog, id);
    }
    for (const Case& c : cases) {
        // The settings dialog takes its language from the installerLanguage service;
        // m_Localization is not switched here.
        m_Language = c.language;
        auto dialog = OpenSettings();
        EXPECT_EQ(dialog->windowTitle().toStdString(), c.caption);
        EXPECT_EQ(TextOf(*dialog, saver::kIdExitOnMouse), c.exitOnMouse);
        EXPECT_EQ(TextOf(*dialog, saver::kIdGammaLabel), c.gamma);
        EXPECT_EQ(TextOf(*dialog, saver::kIdSoundsLabel), c.sounds);
        // Every text of the window went through the table: none is left in English.
        for (int id : others)
            EXPECT_NE(TextOf(*dialog, id), english[id]) << id;
    }
}

}  // namespace

namespace {

// The texts of both dialogs (their windows and what their set-up translates) are keys of the
// shipped table: opening them in each language asks for nothing the table lacks.
TEST_F(DialogTest, BothDialogsFindEveryTextInTheShippedTable)
{
    for (const char* language : {"en", "ru", "de", "fr"}) {
        SCOPED_TRACE(language);
        m_Language = language;
        // Only log lines written after this mark are read, so earlier tests and languages do not
        // count.
        const std::size_t mark = g_Log.Position();
        auto settings = OpenSettings();
        settings->show();
        // Opening both dialogs is enough: their texts are looked up while they are built and
        // shown.
        saver::CPlaylistDlg playlist(Services());
        playlist.show();
        const std::string logged = g_Log.TextSince(mark);
        std::string missing;
        // Searching again from at + 1 moves past each match. Each line is cut at its newline, or
        // runs to the end of the log when none follows, so the failure lists every text the table
        // lacks.
        for (std::size_t at = logged.find("Can't translate string"); at != std::string::npos;
             at = logged.find("Can't translate string", at + 1))
            missing += logged.substr(at, logged.find('\n', at) - at) + "\n";
        EXPECT_EQ(missing, "");
    }
}

}  // namespace
