#pragma once
// What a test's own X client does to play the desktop and its user: a wallpaper set the way
// setroot tools set one, and reading what the root and its properties show.
// Include after GoogleTest: Xlib defines macros (None, Bool) that clash with it.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testing_support {

// A one-colour wallpaper: the root's background pixmap, named by _XROOTPMAP_ID and ESETROOT_PMAP_ID.
inline Pixmap SetRootWallpaper(Display* x, unsigned long rgb)
{
    const Window root = DefaultRootWindow(x);
    const Pixmap p = XCreatePixmap(x, root, 8, 8, static_cast<unsigned>(DefaultDepth(x, DefaultScreen(x))));
    GC gc = XCreateGC(x, p, 0, nullptr);
    XSetForeground(x, gc, rgb);
    XFillRectangle(x, p, gc, 0, 0, 8, 8);
    XFreeGC(x, gc);
    XSetWindowBackgroundPixmap(x, root, p);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(x, root, XInternAtom(x, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&p), 1);
    XClearWindow(x, root);
    XSync(x, False);
    return p;
}

// The pixmap a root property names; 0 when it is missing.
inline unsigned long RootPixmapProperty(Display* x, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0, value = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, name, False), 0, 1, False, XA_PIXMAP, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

// 0xRRGGBB of a 24-bit window's pixel as the screen shows it.
inline unsigned long WindowPixel(Display* x, Window w, int px, int py)
{
    XImage* image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
    const unsigned long value = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0xDEAD;
    if (image)
        XDestroyImage(image);
    return value;
}

}  // namespace testing_support
