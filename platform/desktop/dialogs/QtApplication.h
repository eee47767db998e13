#pragma once
// The renderer is no Qt program: a box or dialog that needs Qt makes an application object just
// for itself when none exists.

#include <QApplication>

#include <memory>

namespace platform::desktop {

// A new application object when none exists (to be kept while the dialog runs), else null.
std::unique_ptr<QApplication> MakeQtApplicationIfNone();

}  // namespace platform::desktop
