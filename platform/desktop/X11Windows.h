#pragma once
// Windows of other programs on the X display: the preview parent that the desktop names on the
// screen saver's command line.

#include <string>

namespace platform::desktop {

enum class WindowCheck { Exists, Missing, NoDisplay };

// Whether the X window with the id exists on the display ($DISPLAY when empty). Id 0 is no window.
WindowCheck CheckX11Window(unsigned long id, const std::string& displayName = {});

}  // namespace platform::desktop
