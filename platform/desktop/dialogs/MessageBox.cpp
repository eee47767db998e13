/*
 * Shows a critical message box through Qt, only when a display is named and SDL is not set to draw
 * offscreen, and makes a Qt application for the time of the box when none exists.
 */
#include "platform/desktop/dialogs/MessageBox.h"

#include "platform/desktop/dialogs/QtApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace platform::desktop {

namespace {

bool CanShowMessageBox()
{
    const char* sdlDriver = std::getenv("SDL_VIDEODRIVER");
    // With an offscreen SDL driver the renderer runs without a screen, so no box is shown.
    if (sdlDriver && std::string(sdlDriver) == "offscreen")
        return false;
    return DisplayNamed();
}

}  // namespace

bool ShowMessageBox(const std::string& title, const std::string& text, int closeAfterMs)
{
    if (!CanShowMessageBox())
        return false;
    // Declared before the box, so the box is destroyed first.
    const std::unique_ptr<QApplication> app = MakeQtApplicationIfNone();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    if (closeAfterMs > 0)
        QTimer::singleShot(closeAfterMs, &box, &QMessageBox::accept);
    box.exec();
    return true;
}

}  // namespace platform::desktop
