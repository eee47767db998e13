#pragma once
// Texts of the module's dialogs: translated printf formats filled safely, and whole Qt windows
// translated through the language table.

#include "Foundation/CheckedFormat.h"
#include "Foundation/Localization.h"

#include <cstdio>
#include <string>

class QWidget;

namespace saver {

using ::CheckedFormat;
using ::FormatConversions;

template <typename... Args>
std::string FormatText(const std::string& format, Args... args)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
    return buffer;
}

// Translates the format with the localisation (when there is one) and fills it.
template <typename... Args>
std::string TranslateFormat(CLocalization* localization, const char* english, Args... args)
{
    const std::string translated = localization ? localization->Translate(english) : std::string(english);
    return FormatText(CheckedFormat(translated, english), args...);
}

// A Qt window seen by the localisation: its title, then the text of each direct child widget
// (button and check box texts, label texts, group box titles; other widgets count as empty).
class CQtTranslatableWindow : public ITranslatableWindow {
public:
    explicit CQtTranslatableWindow(QWidget& window) : m_Window(window) {}
    void VisitTexts(const std::function<void(std::string& text)>& visit) override;

private:
    QWidget& m_Window;
};

// The localisation of the module: the language table embedded in the program (resource 11).
CLocalization& ModuleLocalization();

}  // namespace saver
