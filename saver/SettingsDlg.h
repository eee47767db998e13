#pragma once
// The settings dialog: video mode, monitors, aspect ratio, quality, sound and music, the playlist
// and the wallpaper's start at log-on. Every control writes its setting into the tree at once; only
// OK writes the tree to the store (and asks running renderers to reload it), so Cancel, Escape and
// the close box discard the changes. The autostart box and the playlist's OK write at once.

#include "saver/DialogServices.h"
#include "saver/SettingsModel.h"

#include <QDialog>

#include <map>
#include <memory>

class QComboBox;
class QSlider;
class QLabel;
class QCheckBox;

namespace saver {

// Control ids of the dialog; tests and the layout use them.
enum SettingsControl : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdEditPlaylist = 4,
    kIdVisit = 6,
    kIdModeCombo = 1001,
    kIdMonitorCombo = 1002,
    kIdUseDesktopRes = 1012,
    kIdBlackScreens = 1013,
    kIdVideoModeGroup = 1014,
    kIdMonitorGroup = 1015,
    kIdEnableSounds = 1022,
    kIdExitOnMouse = 1023,
    kIdProductsText = 1027,
    kIdEnableMusic = 1032,
    kIdGammaLabel = 1042,
    kIdGammaSlider = 1043,
    kIdMusicSlider = 1044,
    kIdMusicLabel = 1045,
    kIdSoundsLabel = 1046,
    kIdSoundsSlider = 1047,
    kIdAspectCombo = 1058,
    kIdWidescreen = 1059,
    kIdPlayMyMusic = 1069,
    kIdRunAtStartup = 1072,
    kIdHighQuality = 1073,
};

inline constexpr const char* kDialogTextBlock = "Screensaver Settings Dialog";
inline constexpr const char* kVersionText = "1.1";

class CSettingsDlg : public QDialog {
public:
    CSettingsDlg(CSettingsModel& model, DialogServices services, QWidget* parent = nullptr);
    ~CSettingsDlg() override;

    // Loads the settings, surveys the displays and fills every control. Runs once, from the
    // constructor.
    void OnInitDialog();

    QWidget* Control(int id) const;
    CSettingsModel& Model() { return m_Model; }

    // The handlers of the controls, as the user's actions call them.
    void OnOK();
    void OnUseDesktopRes();
    void OnVideoModeChange();
    void OnMonitorChange();
    void OnAspectChange();
    void OnEnableSounds();
    void OnEnableMusic();
    void OnPlayMyMusic();
    void OnRunAtStartup();
    void OnSlider(int id);
    void OnEditPlaylist();
    void OnVisitWebsite();
    void UpdateWidescreenCheck(int aspect);

    // The web address "Visit..." opens for a language tag.
    static std::string WebsiteAddress(const std::string& languageTag);

private:
    void AddControl(int id, QWidget* widget, int x, int y, int w, int h);
    // Places every control from its rectangle in dialog units, the units wide enough for every
    // text the control shows now (translations run longer than the English).
    void Relayout();
    void FillModeCombo();
    void SetInt(const std::string& name, int value);
    int GetInt(const std::string& name);
    QCheckBox* Check(int id) const;
    QComboBox* Combo(int id) const;
    QSlider* Slider(int id) const;
    QLabel* Label(int id) const;
    std::string Translate(const char* text) const;
    std::string SliderText(int id, int position) const;
    void ReportError(const std::string& text, const std::string& caption);

    CSettingsModel& m_Model;
    DialogServices m_Services;
    std::map<int, QWidget*> m_Controls;
    struct Placement {
        QWidget* widget;
        int x, y, w, h;
    };
    std::vector<Placement> m_Layout;
    double m_UnitX = 1.5;
    double m_UnitY = 1.625;
};

// The module's settings mode: the dialog over the real displays and store, transient for the X11
// window owner when it is not 0. Exit code 0, or 2 when no display can show it.
int RunSettingsDialog(unsigned long owner);

}  // namespace saver
