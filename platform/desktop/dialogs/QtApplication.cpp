/*
 * Supplies the dialogs with a Qt application object on demand, tells whether a display is named,
 * and converts UTF-8 text to QString.
 */
#include "platform/desktop/dialogs/QtApplication.h"

#include <cstdlib>

namespace platform::desktop {

std::unique_ptr<QApplication> MakeQtApplicationIfNone()
{
    // Static because QApplication keeps referring to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "Vellmoor";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return nullptr;
    return std::make_unique<QApplication>(argc, argv);
}

bool DisplayNamed()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

QString QtText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace platform::desktop
