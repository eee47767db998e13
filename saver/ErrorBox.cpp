#include "saver/ErrorBox.h"

#include "platform/desktop/X11Windows.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace saver {
namespace {

// Qt ends the process when its platform cannot start, so the X display is tried first; a platform
// chosen by name other than X11 (offscreen, wayland) is left to Qt.
bool CanShowBox()
{
    if (platform::desktop::CheckX11Window(0) != platform::desktop::WindowCheck::NoDisplay)
        return true;
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    return platformName && *platformName && std::strncmp(platformName, "xcb", 3) != 0;
}

void ShowBox(const std::string& text, const std::string& caption)
{
    QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}

}  // namespace

void ShowErrorBox(const std::string& text, const std::string& caption)
{
    std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ShowBox(text, caption);
        return;
    }
    if (!CanShowBox())
        return;
    static int argc = 1;
    static char name[] = "Vellmoor 3D Screensaver.scr";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ShowBox(text, caption);
}

}  // namespace saver
