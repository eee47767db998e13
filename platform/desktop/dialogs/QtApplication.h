#pragma once
// The renderer is no Qt program: a box or dialog that needs Qt makes an application object just
// for itself when none exists.

#include <QApplication>

#include <QString>

#include <memory>
#include <string>

namespace platform::desktop {

// A new application object when none exists (to be kept while the dialog runs), else null.
std::unique_ptr<QApplication> MakeQtApplicationIfNone();

// Whether the environment names an X11 or a Wayland display to show a window on.
bool DisplayNamed();

// Our UTF-8 text as Qt's.
QString QtText(const std::string& text);

}  // namespace platform::desktop
