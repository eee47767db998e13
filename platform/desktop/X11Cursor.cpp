/*
 * Loads the current cursor theme's left_ptr image for the default display and copies its pixels
 * into a CursorImage. The Xcursor image is then destroyed, and an empty result is returned when no
 * display or image is found.
 */
#include "platform/desktop/X11Cursor.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

namespace platform::desktop {

CursorImage X11ThemeArrow()
{
    CursorImage result;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return result;
    // The theme and size the user set for the display (resources or XCURSOR_* variables).
    XcursorImage* image = XcursorLibraryLoadImage("left_ptr", XcursorGetTheme(display), XcursorGetDefaultSize(display));
    // The display is needed only to look up the theme and size, so it is closed before the image
    // is read.
    XCloseDisplay(display);
    if (!image)
        return result;
    result.width = static_cast<int>(image->width);
    result.height = static_cast<int>(image->height);
    result.hotX = static_cast<int>(image->xhot);
    result.hotY = static_cast<int>(image->yhot);
    // Copies width times height pixels before the image is destroyed.
    result.argb.assign(image->pixels, image->pixels + static_cast<size_t>(image->width) * image->height);
    XcursorImageDestroy(image);
    return result;
}

}  // namespace platform::desktop
