#pragma once
// Keeps Xlib's default error handler (which ends the process) away while a block of X calls runs:
// errors are counted instead. Xlib has one handler per process, so traps must not overlap threads.

#include <X11/Xlib.h>

namespace platform::desktop {

class X11ErrorTrap {
public:
    X11ErrorTrap() : m_Previous(XSetErrorHandler(&X11ErrorTrap::Handle)) { s_LastError = 0; }
    ~X11ErrorTrap() { XSetErrorHandler(m_Previous); }
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // The code of the last error since the trap was set (after an XSync), 0 when none.
    int LastError(Display* display) const
    {
        XSync(display, False);
        return s_LastError;
    }

private:
    static int Handle(Display*, XErrorEvent* event)
    {
        s_LastError = event->error_code;
        return 0;
    }
    static inline int s_LastError = 0;
    int (*m_Previous)(Display*, XErrorEvent*);
};

}  // namespace platform::desktop
