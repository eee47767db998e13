#pragma once
// The desktop theme's pointer pictures on X11 (libXcursor), for the cursor queries.

#include "platform/desktop/InputQueries.h"

namespace platform::desktop {

// The theme's arrow ("left_ptr") at the display's cursor size; empty without a display or theme.
CursorImage X11ThemeArrow();

}  // namespace platform::desktop
