#include "platform/desktop/dialogs/QtApplication.h"

namespace platform::desktop {

std::unique_ptr<QApplication> MakeQtApplicationIfNone()
{
    static int argc = 1;
    static char name[] = "Vellmoor";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return nullptr;
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace platform::desktop
