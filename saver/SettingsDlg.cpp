/*
 * Builds the settings dialog on top of CSettingsModel. Controls are placed in template units and
 * registered by id; then OnInitDialog loads the settings and the display survey, translates the
 * window and fills every control. Handlers write each user change straight into the model's
 * settings node, and only OnOK saves it and asks running renderers to reload. The playlist is
 * stored by its own dialog, and the autostart entry is written at once on the click. Localization,
 * the file chooser, error boxes, URL opening and reload all go through DialogServices, which
 * DefaultDialogServices wires to Qt and the system.
 */
#include "saver/SettingsDlg.h"

#include "Foundation/GoogleAnalytics4.h"
#include "saver/Analytics.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "platform/desktop/X11Windows.h"
#include "platform/system/Resources.h"
#include "saver/DialogText.h"
#include "saver/ModuleNames.h"
#include "saver/PlaylistDlg.h"
#include "saver/Renderer.h"
#include "saver/SelectionLists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QWindow>

#include <cstdlib>

namespace saver {
namespace {

// Controls added with this id are laid out but get no object name and no entry in m_Controls, so
// Control cannot find them.
constexpr int kNoId = -1;

// The combo is cleared first, so a refill replaces the old items. A selection of -1, or one at or
// past the item count, leaves nothing selected.
void ApplyList(QComboBox* combo, const ListState& state)
{
    combo->clear();
    for (const ListItem& item : state.items)
        combo->addItem(QString::fromStdString(item.text), item.data);
    combo->setCurrentIndex(state.selected < combo->count() ? state.selected : -1);
    combo->setEnabled(state.enabled);
}

QCheckBox* MakeCheck(QWidget* parent, const char* text)
{
    return new QCheckBox(QString::fromUtf8(text), parent);
}

QLabel* MakeLabel(QWidget* parent, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// The 0 to 100 range is the stored percentage; for gamma, SliderText maps it to 0.50 through 1.50.
QSlider* MakeSlider(QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setRange(0, 100);
    return slider;
}

QComboBox* MakeCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    return combo;
}

}  // namespace

CSettingsDlg::CSettingsDlg(CSettingsModel& model, DialogServices services, QWidget* parent)
    : QDialog(parent), m_Model(model), m_Services(std::move(services))
{
    setWindowTitle(QStringLiteral("Vellmoor 3D Screensaver 1.0 Configuration"));
    // In the order of the dialog template, which is also the tab order.
    AddControl(kIdUseDesktopRes, MakeCheck(this, "Use desktop settings"), 10, 16, 114, 10);
    AddControl(kIdVideoModeGroup, new QGroupBox(QStringLiteral("Video mode selection"), this), 7, 7, 119, 39);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    AddControl(kIdOk, ok, 296, 11, 53, 14);
    AddControl(kIdCancel, new QPushButton(QStringLiteral("Cancel"), this), 296, 30, 53, 14);
    AddControl(kIdModeCombo, MakeCombo(this), 10, 28, 114, 100);
    AddControl(kNoId, new QGroupBox(QStringLiteral("Products"), this), 7, 198, 342, 22);
    AddControl(kIdProductsText, MakeLabel(this, "Please take a look at our web site for more great 3D screensavers"), 12,
               208, 240, 10);
    AddControl(kNoId, new QGroupBox(QStringLiteral("Options"), this), 7, 45, 342, 42);
    AddControl(kIdExitOnMouse, MakeCheck(this, "Exit on mouse move"), 10, 56, 110, 10);
    AddControl(kIdVisit, new QPushButton(QStringLiteral("Visit..."), this), 268, 204, 77, 14);
    AddControl(kIdGammaLabel, MakeLabel(this, "Gamma control: 1.0"), 125, 57, 87, 9);
    AddControl(kIdGammaSlider, MakeSlider(this), 216, 56, 131, 12);
    AddControl(kIdBlackScreens, MakeCheck(this, "Show a blank screen on all monitors"), 132, 16, 154, 10);
    AddControl(kIdMonitorCombo, MakeCombo(this), 132, 28, 156, 60);
    AddControl(kIdMonitorGroup, new QGroupBox(QStringLiteral("Monitor selection"), this), 129, 7, 162, 39);
    AddControl(kIdAspectCombo, MakeCombo(this), 220, 68, 123, 30);
    AddControl(kNoId, MakeLabel(this, "Monitor aspect ratio:"), 125, 70, 88, 8);
    AddControl(kIdWidescreen, MakeCheck(this, "Widescreen emulation"), 10, 70, 104, 8);
    AddControl(kNoId, new QGroupBox(QStringLiteral("Sound options"), this), 7, 142, 342, 55);
    AddControl(kIdMusicLabel, MakeLabel(this, "Music volume: 100%"), 125, 168, 90, 8);
    AddControl(kIdEnableMusic, MakeCheck(this, "Enable music"), 10, 167, 87, 9);
    AddControl(kIdMusicSlider, MakeSlider(this), 216, 167, 131, 12);
    AddControl(kNoId, new QGroupBox(QStringLiteral("Video options"), this), 7, 88, 341, 28);
    AddControl(kIdEditPlaylist, new QPushButton(QStringLiteral("Edit Playlist..."), this), 125, 180, 116, 14);
    AddControl(kIdPlayMyMusic, MakeCheck(this, "Play my music"), 10, 182, 102, 10);
    AddControl(kIdEnableSounds, MakeCheck(this, "Enable sounds"), 10, 153, 85, 10);
    AddControl(kIdSoundsLabel, MakeLabel(this, "Sounds volume: 100%"), 125, 154, 90, 8);
    AddControl(kIdSoundsSlider, MakeSlider(this), 216, 153, 131, 12);
    AddControl(kIdHighQuality, MakeCheck(this, "High quality graphics"), 10, 99, 134, 10);
    AddControl(kNoId, new QGroupBox(QStringLiteral("Animated Wallpaper options"), this), 7, 117, 341, 24);
    AddControl(kIdRunAtStartup, MakeCheck(this, "Run at Windows startup"), 10, 127, 160, 10);
    Relayout();

    // Group boxes only frame the controls: clicks go through them and they stay at the bottom.
    for (QGroupBox* group : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->lower();
    }

    // Check boxes react to clicked and combos to activated, which fire only on user action, so the
    // setChecked and setCurrentIndex calls in OnInitDialog and FillModeCombo write no settings.
    // Sliders use valueChanged instead, which is why their initial values are set under a signal
    // blocker.
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(static_cast<QPushButton*>(Control(kIdCancel)), &QPushButton::clicked, this, [this] { reject(); });
    connect(Check(kIdUseDesktopRes), &QCheckBox::clicked, this, [this] { OnUseDesktopRes(); });
    connect(Combo(kIdModeCombo), &QComboBox::activated, this, [this] { OnVideoModeChange(); });
    connect(Combo(kIdMonitorCombo), &QComboBox::activated, this, [this] { OnMonitorChange(); });
    connect(Check(kIdBlackScreens), &QCheckBox::clicked, this, [this](bool on) { SetInt("ShowBlackScreens", on); });
    // The box shows the opposite of the stored flag: checked stores 0.
    connect(Check(kIdExitOnMouse), &QCheckBox::clicked, this,
            [this](bool on) { SetInt("DisableOnMouseActivate", on ? 0 : 1); });
    connect(Combo(kIdAspectCombo), &QComboBox::activated, this, [this] { OnAspectChange(); });
    connect(Check(kIdWidescreen), &QCheckBox::clicked, this, [this](bool on) { SetInt("WidescreenMode", on); });
    // High quality stores 4, otherwise 0; OnInitDialog checks the box only for exactly 4.
    connect(Check(kIdHighQuality), &QCheckBox::clicked, this, [this](bool on) { SetInt("GraphicsQuality", on ? 4 : 0); });
    connect(Check(kIdRunAtStartup), &QCheckBox::clicked, this, [this] { OnRunAtStartup(); });
    connect(Check(kIdEnableSounds), &QCheckBox::clicked, this, [this] { OnEnableSounds(); });
    connect(Check(kIdEnableMusic), &QCheckBox::clicked, this, [this] { OnEnableMusic(); });
    connect(Check(kIdPlayMyMusic), &QCheckBox::clicked, this, [this] { OnPlayMyMusic(); });
    connect(static_cast<QPushButton*>(Control(kIdEditPlaylist)), &QPushButton::clicked, this, [this] { OnEditPlaylist(); });
    connect(static_cast<QPushButton*>(Control(kIdVisit)), &QPushButton::clicked, this, [this] { OnVisitWebsite(); });
    // Each lambda captures its own id, so one handler serves all three sliders.
    for (int id : {kIdGammaSlider, kIdSoundsSlider, kIdMusicSlider})
        connect(Slider(id), &QSlider::valueChanged, this, [this, id] { OnSlider(id); });

    // Runs last, once every control exists and is connected.
    OnInitDialog();
}

CSettingsDlg::~CSettingsDlg() = default;

// Every widget is remembered for Relayout in template units; a repeated id replaces the earlier
// widget in the lookup map.
void CSettingsDlg::AddControl(int id, QWidget* widget, int x, int y, int w, int h)
{
    m_Layout.push_back({widget, x, y, w, h});
    if (id != kNoId) {
        widget->setObjectName(QStringLiteral("control%1").arg(id));
        m_Controls[id] = widget;
    }
}

// Also runs after translation, because translated texts change the size hints that widen the
// horizontal unit.
void CSettingsDlg::Relayout()
{
    // Dialog units: a quarter of the average character width, an eighth of the line height.
    const QFontMetrics metrics(font());
    double unitX = std::max(1.5, metrics.averageCharWidth() / 4.0);
    const double unitY = std::max(1.625, metrics.height() / 8.0);
    // The horizontal unit grows until each button's and label's size hint fits its template width,
    // up to a cap of 3.0. Example: a label 87 units wide whose text needs 200 px raises the unit
    // to about 2.30.
    for (const Placement& p : m_Layout)
        if (qobject_cast<QAbstractButton*>(p.widget) || qobject_cast<QLabel*>(p.widget))
            unitX = std::max(unitX, p.widget->sizeHint().width() / static_cast<double>(p.w));
    m_UnitX = std::min(unitX, 3.0);
    m_UnitY = unitY;
    for (const Placement& p : m_Layout) {
        int height = static_cast<int>(p.h * m_UnitY);
        // A drop-down list's template height includes its open list; closed it is one line high.
        if (qobject_cast<QComboBox*>(p.widget))
            height = p.widget->sizeHint().height();
        p.widget->setGeometry(static_cast<int>(p.x * m_UnitX), static_cast<int>(p.y * m_UnitY),
                              static_cast<int>(p.w * m_UnitX), height);
    }
    // The whole dialog is 356 by 255 template units and cannot be resized.
    setFixedSize(static_cast<int>(356 * m_UnitX), static_cast<int>(255 * m_UnitY));
}

QWidget* CSettingsDlg::Control(int id) const
{
    const auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

// These are unchecked casts: the id must name a widget of that kind, and an unregistered id gives
// null.
QCheckBox* CSettingsDlg::Check(int id) const { return static_cast<QCheckBox*>(Control(id)); }
QComboBox* CSettingsDlg::Combo(int id) const { return static_cast<QComboBox*>(Control(id)); }
QSlider* CSettingsDlg::Slider(int id) const { return static_cast<QSlider*>(Control(id)); }
QLabel* CSettingsDlg::Label(int id) const { return static_cast<QLabel*>(Control(id)); }

// Writes only the in-memory settings node; nothing is stored until OnOK calls SaveSettings.
void CSettingsDlg::SetInt(const std::string& name, int value)
{
    m_Model.Settings().GetValue(name) = Node::Value(value);
}

int CSettingsDlg::GetInt(const std::string& name)
{
    return m_Model.Settings().GetValue(name).GetInt();
}

std::string CSettingsDlg::Translate(const char* text) const
{
    return m_Services.localization ? m_Services.localization->Translate(text) : std::string(text);
}

void CSettingsDlg::ReportError(const std::string& text, const std::string& caption)
{
    if (m_Services.showError)
        m_Services.showError(this, text, caption);
    else
        ReportErrorToConsole(text, caption);
}

// Gamma shows position / 100 + 0.5 with two decimals, so 0 gives 0.50, 50 gives 1.00 and 100 gives
// 1.50. Any id other than gamma and sounds gets the music text.
std::string CSettingsDlg::SliderText(int id, int position) const
{
    switch (id) {
    case kIdGammaSlider:
        return TranslateFormat(m_Services.localization, "Gamma control: %.2f",
                               static_cast<double>(static_cast<float>(position) / 100.0f + 0.5f));
    case kIdSoundsSlider:
        return TranslateFormat(m_Services.localization, "Sounds volume: %.01i%%", position);
    default:
        return TranslateFormat(m_Services.localization, "Music volume: %.01i%%", position);
    }
}

void CSettingsDlg::OnInitDialog()
{
    if (CLocalization* localization = m_Services.localization) {
        // The language is selected before the text block and the window translation; without the
        // installer-language service, English is used.
        localization->SelectLanguage(m_Services.installerLanguage ? m_Services.installerLanguage() : "en");
        localization->SelectTextBlock(kDialogTextBlock);
        CQtTranslatableWindow window(*this);
        localization->TranslateWindow(window);
        Relayout();
        // The model gets the translator and the error reporter before LoadSettings and
        // SurveyDisplays run, so their messages arrive translated and over this dialog.
        m_Model.SetTranslator([localization](const std::string& text) { return localization->Translate(text); });
    }
    m_Model.SetErrorReporter([this](const std::string& text, const std::string& caption) { ReportError(text, caption); });

    m_Model.LoadSettings();
    // The lists filled below read the display tables, so the survey must come first.
    m_Model.SurveyDisplays();  // starts the usage statistics too, unless they are switched off

    Check(kIdExitOnMouse)->setChecked(GetInt("DisableOnMouseActivate") == 0);

    // Gamma can be changed only when Caps0 reports full-screen gamma; otherwise the slider and
    // label stay disabled but still show the stored value.
    const bool gamma = (m_Model.Tables().Caps0.Caps2 & platform::desktop::kCaps2FullscreenGamma) != 0;
    // The stored values are shown even where they cannot be changed; setting them is not a change.
    for (int id : {kIdGammaSlider, kIdSoundsSlider, kIdMusicSlider}) {
        const char* name = id == kIdGammaSlider ? "GammaControl"
                           : id == kIdSoundsSlider ? "SoundsVolumePercentage"
                                                   : "MusicVolumePercentage";
        const int value = GetInt(name);
        const QSignalBlocker block(Slider(id));
        Slider(id)->setValue(value);
        Label(id == kIdGammaSlider ? kIdGammaLabel : id == kIdSoundsSlider ? kIdSoundsLabel : kIdMusicLabel)
            ->setText(QString::fromStdString(SliderText(id, value)));
    }
    Slider(kIdGammaSlider)->setEnabled(gamma);
    Label(kIdGammaLabel)->setEnabled(gamma);

    Check(kIdWidescreen)->setChecked(GetInt("WidescreenMode") != 0);
    // Sets the widescreen box's availability from the stored aspect ratio, which the aspect list
    // below then selects.
    UpdateWidescreenCheck(GetInt("MonitorAspectRatio"));
    const Translator translate = [this](const std::string& text) { return Translate(text.c_str()); };
    ApplyList(Combo(kIdAspectCombo), FillAspectCombo(m_Model.Settings(), translate));

    const bool sounds = GetInt("DisableSound") == 0;
    Check(kIdEnableSounds)->setChecked(sounds);
    Slider(kIdSoundsSlider)->setEnabled(sounds);
    Label(kIdSoundsLabel)->setEnabled(sounds);

    const AutostartState autostart = GetAutostartState(m_Services.moduleDir);
    Check(kIdRunAtStartup)->setChecked(autostart.checked);
    Check(kIdRunAtStartup)->setEnabled(autostart.available);

    const bool music = GetInt("DisableMusic") == 0;
    const bool playlist = GetInt("UsePlaylist") != 0;
    Check(kIdEnableMusic)->setChecked(music);
    Check(kIdPlayMyMusic)->setChecked(playlist);
    // Edit Playlist needs both music and Play my music, while the music slider, its label and the
    // Play my music box follow the music flag alone.
    Control(kIdEditPlaylist)->setEnabled(music && playlist);
    for (int id : {kIdMusicSlider, kIdMusicLabel, kIdPlayMyMusic})
        Control(id)->setEnabled(music);

    Check(kIdHighQuality)->setChecked(GetInt("GraphicsQuality") == 4);

    const MonitorListState monitors = saver::FillMonitorCombo(m_Model.Settings(), m_Model.Tables(), translate);
    ApplyList(Combo(kIdMonitorCombo), monitors.list);
    Check(kIdBlackScreens)->setChecked(monitors.blackScreensChecked);
    Check(kIdBlackScreens)->setEnabled(monitors.blackScreensEnabled);
    FillModeCombo();

    setWindowTitle(QString::fromStdString(
        TranslateFormat(m_Services.localization, "%s %s Configuration", kProductName, kVersionText)));
    // The icon resource is optional; when it is missing or does not decode, the default window
    // icon stays.
    if (const platform::system::ResourceBlock* icon = platform::system::FindResource("ICON", "#100")) {
        QPixmap pixmap;
        if (pixmap.loadFromData(icon->data, static_cast<uint>(icon->size)))
            setWindowIcon(QIcon(pixmap));
    }
}

void CSettingsDlg::FillModeCombo()
{
    const ModeListState modes = saver::FillModeCombo(m_Model.Settings(), m_Model.Tables());
    ApplyList(Combo(kIdModeCombo), modes.list);
    Check(kIdUseDesktopRes)->setChecked(modes.useDesktopChecked);
}

// 5:4 (0) and 4:3 (1) always allow widescreen emulation. Autodetect (4) allows it only when the
// current monitor's desktop is narrower than 1.59:1, so 1280x1024 (1.25) enables it and 1920x1080
// (1.78) does not. Every other ratio disables it, as does Autodetect with an unknown monitor.
void CSettingsDlg::UpdateWidescreenCheck(int aspect)
{
    bool enabled = aspect == 0 || aspect == 1;
    if (aspect == 4) {
        const int current = GetInt("CurMonitor");
        const std::vector<AdapterInfo>& adapters = m_Model.Tables().Adapters;
        if (current >= 0 && static_cast<std::size_t>(current) < adapters.size()) {
            const DisplayMode& desktop = adapters[static_cast<std::size_t>(current)].DesktopMode;
            // An unknown desktop size counts as not narrower than 1.59.
            enabled = desktop.height != 0 &&
                      static_cast<float>(desktop.width) / static_cast<float>(desktop.height) < 1.59f;
        }
    }
    Check(kIdWidescreen)->setEnabled(enabled);
}

void CSettingsDlg::OnUseDesktopRes()
{
    const bool checked = Check(kIdUseDesktopRes)->isChecked();
    const int current = GetInt("CurMonitor");
    // The flag is stored per monitor, under the name MonitorSettingName derives for the current
    // one.
    SetInt(MonitorSettingName("UseDesktopRes", current), checked ? 1 : 0);
    Check(kIdUseDesktopRes)->setChecked(checked);
    Combo(kIdModeCombo)->setEnabled(!checked);
    const DisplayTables& tables = m_Model.Tables();
    // Only the shown selection moves: to the desktop mode's index when checked, otherwise to the
    // device's current mode. The stored mode values are left alone, and an index past the list
    // selects nothing.
    std::uint32_t index = 0;
    if (current >= 0 && static_cast<std::size_t>(current) < tables.Adapters.size()) {
        const AdapterInfo& adapter = tables.Adapters[static_cast<std::size_t>(current)];
        if (checked)
            index = FindModeIndex(tables, static_cast<std::size_t>(current), adapter.DesktopMode.width,
                                  adapter.DesktopMode.height, adapter.DesktopMode.format);
        else if (!adapter.Devices.empty())
            index = adapter.Devices.front().CurrentMode;
    }
    QComboBox* combo = Combo(kIdModeCombo);
    combo->setCurrentIndex(static_cast<int>(index) < combo->count() ? static_cast<int>(index) : -1);
}

void CSettingsDlg::OnVideoModeChange()
{
    // The combo position equals the mode index, because FillModeCombo adds the modes in order.
    const int index = Combo(kIdModeCombo)->currentIndex();
    const int current = GetInt("CurMonitor");
    DisplayTables& tables = m_Model.Tables();
    if (index < 0 || current < 0 || static_cast<std::size_t>(current) >= tables.Adapters.size())
        return;
    AdapterInfo& adapter = tables.Adapters[static_cast<std::size_t>(current)];
    if (adapter.Devices.empty() || static_cast<std::size_t>(index) >= adapter.Devices.front().Modes.size())
        return;
    DeviceInfo& device = adapter.Devices.front();
    // Recording CurrentMode lets unchecking Use desktop settings return to this mode; width,
    // height and format are stored per monitor.
    device.CurrentMode = static_cast<std::uint32_t>(index);
    const ModeInfo& mode = device.Modes[static_cast<std::size_t>(index)];
    SetInt(MonitorSettingName("ModeWidth", current), static_cast<int>(mode.Width));
    SetInt(MonitorSettingName("ModeHeight", current), static_cast<int>(mode.Height));
    SetInt(MonitorSettingName("ModeFormat", current), mode.Format);
}

void CSettingsDlg::OnMonitorChange()
{
    QComboBox* combo = Combo(kIdMonitorCombo);
    if (combo->currentIndex() < 0)
        return;
    // Data of 1000 and above mark the multi-monitor items. Data 1002 stores multi-monitor mode 1
    // with monitor 2; data 2 stores mode 0 with monitor 2.
    const int data = combo->currentData().toInt();
    SetInt("EnableMultiMonitorMode", data >= 1000 ? 1 : 0);
    SetInt("CurMonitor", data >= 1000 ? data - 1000 : data);
    // The mode list depends on the monitor, so it is refilled; the blank-screens box is usable
    // only outside multi-monitor mode.
    FillModeCombo();
    Check(kIdBlackScreens)->setEnabled(GetInt("EnableMultiMonitorMode") == 0);
}

void CSettingsDlg::OnAspectChange()
{
    QComboBox* combo = Combo(kIdAspectCombo);
    if (combo->currentIndex() < 0)
        return;
    const int data = combo->currentData().toInt();
    SetInt("MonitorAspectRatio", data);
    UpdateWidescreenCheck(data);
}

void CSettingsDlg::OnEnableSounds()
{
    // The setting is read back so the controls follow what the model holds.
    SetInt("DisableSound", Check(kIdEnableSounds)->isChecked() ? 0 : 1);
    const bool enabled = GetInt("DisableSound") == 0;
    Slider(kIdSoundsSlider)->setEnabled(enabled);
    Label(kIdSoundsLabel)->setEnabled(enabled);
}

void CSettingsDlg::OnEnableMusic()
{
    SetInt("DisableMusic", Check(kIdEnableMusic)->isChecked() ? 0 : 1);
    const bool enabled = GetInt("DisableMusic") == 0;
    for (int id : {kIdMusicSlider, kIdMusicLabel, kIdPlayMyMusic})
        Control(id)->setEnabled(enabled);
    // Edit Playlist needs the music flag and the stored playlist flag together.
    Control(kIdEditPlaylist)->setEnabled(enabled && GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnPlayMyMusic()
{
    SetInt("UsePlaylist", Check(kIdPlayMyMusic)->isChecked() ? 1 : 0);
    // This box is enabled only while music is, so Edit Playlist can follow the playlist flag alone
    // here.
    Control(kIdEditPlaylist)->setEnabled(GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnRunAtStartup()
{
    const bool wanted = Check(kIdRunAtStartup)->isChecked();
    const ErrorReporter report = [this](const std::string& text, const std::string& caption) { ReportError(text, caption); };
    // The messages are translated as formats, before their detail (a path, an error) is filled in.
    const Translator translate = [this](const std::string& text) { return Translate(text.c_str()); };
    // The entry is written at once; when that fails the box shows what the entry really is.
    if (!SetRunAtStartup(wanted, report, m_Services.moduleDir, translate))
        Check(kIdRunAtStartup)->setChecked(GetAutostartState(m_Services.moduleDir).checked);
}

void CSettingsDlg::OnSlider(int id)
{
    const int position = Slider(id)->value();
    const char* setting = id == kIdGammaSlider ? "GammaControl"
                          : id == kIdSoundsSlider ? "SoundsVolumePercentage"
                                                  : "MusicVolumePercentage";
    const int label = id == kIdGammaSlider ? kIdGammaLabel : id == kIdSoundsSlider ? kIdSoundsLabel : kIdMusicLabel;
    // Stored on every value change, including each step while dragging.
    SetInt(setting, position);
    Label(label)->setText(QString::fromStdString(SliderText(id, position)));
}

void CSettingsDlg::OnEditPlaylist()
{
    // Modal; the playlist dialog writes its own stored list on its OK, apart from SaveSettings.
    CPlaylistDlg dialog(m_Services, this);
    dialog.exec();
}

std::string CSettingsDlg::WebsiteAddress(const std::string& languageTag)
{
    std::string site = "https://www.mosswick.com/";
    // Only "de", "fr" and "ru" get a language folder; any other tag, such as "es", uses the site
    // root. Both forms end with the same query.
    if (languageTag == "de" || languageTag == "fr" || languageTag == "ru")
        site += languageTag + "/";
    return site + "?source=vellmoor&url=settings_more";
}

void CSettingsDlg::OnVisitWebsite()
{
    // The statistics event goes out before the browser is opened; a missing or failing opener is
    // only logged.
    if (g_analytics)
        g_analytics->SendEvent("VisitWebsiteClicked");
    const std::string tag = m_Services.localization ? m_Services.localization->GetLanguageTag() : std::string("en");
    const std::string url = WebsiteAddress(tag);
    if (!m_Services.openUrl || !m_Services.openUrl(url))
        LogPrintf(g_Log, "FAILED to open %s\n", url.c_str());
}

void CSettingsDlg::OnOK()
{
    // The renderer is asked to reload even when the save failed: it then reads what is stored.
    m_Model.SaveSettings();
    // The reload service is optional and its result is not checked.
    if (m_Services.postReload)
        m_Services.postReload();
    accept();
}

// Wires each service to its Qt or system implementation; moduleDir is the same folder the renderer
// search starts from.
DialogServices DefaultDialogServices()
{
    DialogServices services;
    services.localization = &ModuleLocalization();
    services.installerLanguage = GetInstallerLanguage;
    // Opening counts as done only when LaunchProcess returns 1.
    services.openUrl = [](const std::string& url) { return LaunchProcess(url, "", true) == 1; };
    services.chooseFiles = [](QWidget* owner, const std::vector<FileFilter>& filters) {
        QStringList list;
        // Each filter becomes Qt's "text (patterns)" form, and the filters are joined with ";;". A
        // cancelled file dialog gives no paths.
        for (const FileFilter& filter : filters)
            list << QString::fromStdString(QtFilterText(filter));
        std::vector<std::string> paths;
        for (const QString& path : QFileDialog::getOpenFileNames(owner, QString(), QString(), list.join(";;")))
            paths.push_back(path.toStdString());
        return paths;
    };
    services.showError = [](QWidget* owner, const std::string& text, const std::string& caption) {
        LogPrintf(g_Log, "%s %s\n", caption.c_str(), text.c_str());
        // The error is logged with its caption before the modal box appears.
        QMessageBox::critical(owner, QString::fromStdString(caption), QString::fromStdString(text));
    };
    services.postReload = [] { return PostReloadMessage(); };
    services.moduleDir = DefaultRendererPlaces().moduleDir;
    return services;
}

namespace {

// Qt cannot show a window without a display: say so instead of letting it end the process.
bool HasDisplay()
{
    // Any one of the three variables set to a non-empty value counts as a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

}  // namespace

int RunSettingsDialog(unsigned long owner)
{
    if (!HasDisplay()) {
        ReportErrorToConsole("Can't show the settings: no display can be opened.", "Error!");
        return 2;
    }
    // Static, because QApplication keeps references to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "Vellmoor 3D Screensaver.scr";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The backend is declared before the model, so it is destroyed after it.
    std::unique_ptr<platform::desktop::IDisplayBackend> backend = platform::desktop::CreateDisplayBackend();
    CSettingsModel model(*backend);
    CSettingsDlg dialog(model, DefaultDialogServices());
    // The owner is used only under X11 (xcb) and only when its window exists. winId creates the
    // native window so windowHandle is not null, and the transient parent ties the dialog to the
    // owner.
    if (owner != 0 && QGuiApplication::platformName() == QLatin1String("xcb") &&
        platform::desktop::CheckX11Window(owner) == platform::desktop::WindowCheck::Exists) {
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle())
            handle->setTransientParent(QWindow::fromWinId(static_cast<WId>(owner)));
    }
    dialog.exec();
    // Returns 0 whether the dialog was accepted or cancelled; 2 comes only from a missing display.
    return 0;
}

}  // namespace saver
