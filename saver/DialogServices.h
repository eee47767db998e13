#pragma once
// What the module's dialogs reach outside themselves, each replaceable: tests give their own so that
// nothing is opened, shown modally or sent anywhere but where the test says.

#include "saver/DisplaySurvey.h"
#include "saver/SettingsModel.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CLocalization;
class QWidget;

namespace saver {

// A file dialog filter: the text shown and its patterns separated by ';' ("*.m3u;*.pls").
struct FileFilter {
    std::string text;
    std::string patterns;
};

struct DialogServices {
    // The language table; null shows the English texts.
    CLocalization* localization = nullptr;
    // The language the user chose at installation ("de", "fr", "ru" or "en").
    std::function<std::string()> installerLanguage;
    // Hands a web address to the desktop's opener.
    std::function<bool(const std::string& url)> openUrl;
    // Asks the user for existing files (several may be chosen); full paths in the dialog's order,
    // empty when cancelled.
    std::function<std::vector<std::string>(QWidget* owner, const std::vector<FileFilter>& filters)> chooseFiles;
    // Shows an error: owner, text and caption (already translated).
    std::function<void(QWidget* owner, const std::string& text, const std::string& caption)> showError;
    // Tells running renderers to read their settings again.
    std::function<bool()> postReload;
    // The module's own folder: a renderer beside it can be started at log-on when no installation
    // folder is recorded. Empty: only a recorded folder counts.
    std::string moduleDir;
};

// The services of the real program: the desktop's opener, Qt's file dialog and message boxes, the
// per-user reload channel, the embedded language table.
DialogServices DefaultDialogServices();

}  // namespace saver
