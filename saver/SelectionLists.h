#pragma once
// The contents of the dialog's three display lists (monitor, video mode, aspect ratio), computed
// from the settings and the display tables without any toolkit, so the dialog only shows them.

#include "saver/DisplaySurvey.h"
#include "saver/SettingsModel.h"

#include <string>
#include <vector>

class Node;

namespace saver {

struct ListItem {
    std::string text;
    int data = 0;
};

struct ListState {
    std::vector<ListItem> items;
    int selected = -1;  // position of the selected item, -1 for none
    bool enabled = true;
};

// Monitor list: item data i for monitor i, 1000 + i for "Multi-monitor: %s master" items (offered
// when a GPU drives several monitors); the "blank screens" check box comes with it.
struct MonitorListState {
    ListState list;
    bool blackScreensChecked = false;
    bool blackScreensEnabled = false;
};
MonitorListState FillMonitorCombo(Node& settings, const DisplayTables& tables, const Translator& translate);

// Video-mode list of the current monitor: "%ld x %ld" with item data = mode index; the "use
// desktop settings" check box comes with it and disables the list.
struct ModeListState {
    ListState list;
    bool useDesktopChecked = false;
};
ModeListState FillModeCombo(Node& settings, const DisplayTables& tables);

// Aspect-ratio list: six translated items whose data are the stored "MonitorAspectRatio" values.
ListState FillAspectCombo(Node& settings, const Translator& translate);

}  // namespace saver
