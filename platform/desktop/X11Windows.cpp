#include "platform/desktop/X11Windows.h"
#include "platform/desktop/X11Error.h"

#include <X11/Xlib.h>

namespace platform::desktop {

WindowCheck CheckX11Window(unsigned long id, const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return WindowCheck::NoDisplay;
    WindowCheck result = WindowCheck::Missing;
    if (id != 0) {
        X11ErrorTrap trap;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, static_cast<Window>(id), &attributes) && trap.LastError(display) == 0)
            result = WindowCheck::Exists;
    }
    XCloseDisplay(display);
    return result;
}

}  // namespace platform::desktop
