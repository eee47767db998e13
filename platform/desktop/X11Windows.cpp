/*
 * Answers whether an X window exists and, through one connection held by CX11WindowTool, creates,
 * destroys and inspects plain windows: their children, size, transient owner and the colour at a
 * point. CheckX11Window opens and closes a connection of its own for each question. The tool's
 * calls all use the connection its Open made, and return 0, -1, false or empty while no display is
 * open. Each request runs under an X11ErrorTrap, and a nonzero LastError turns the answer into
 * that failure value.
 */
#include "platform/desktop/X11Windows.h"
#include "platform/desktop/X11Error.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::desktop {

WindowCheck CheckX11Window(unsigned long id, const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return WindowCheck::NoDisplay;
    WindowCheck result = WindowCheck::Missing;
    // Id 0 is answered Missing without asking the server.
    if (id != 0) {
        X11ErrorTrap trap;
        XWindowAttributes attributes;
        // XGetWindowAttributes fails for a window that no longer exists; the answer is Exists only
        // when the call succeeded and the trap saw no error.
        if (XGetWindowAttributes(display, static_cast<Window>(id), &attributes) && trap.LastError(display) == 0)
            result = WindowCheck::Exists;
    }
    // The connection opened above is closed on every path, including when the window is missing.
    XCloseDisplay(display);
    return result;
}

}  // namespace platform::desktop

namespace platform::desktop {
namespace {

// The tool keeps its connection as void* so that its header does without Xlib; this turns it back
// into a Display.
Display* AsDisplay(void* display)
{
    return static_cast<Display*>(display);
}

}  // namespace

// Under X's default close-down mode, closing the connection also makes the server destroy the
// windows created over it.
CX11WindowTool::~CX11WindowTool()
{
    if (m_Display)
        XCloseDisplay(AsDisplay(m_Display));
}

bool CX11WindowTool::Open(const std::string& displayName)
{
    // A second Open keeps the connection it already has and ignores the new name.
    if (!m_Display)
        m_Display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    return m_Display != nullptr;
}

unsigned long CX11WindowTool::CreateWindow(int width, int height)
{
    Display* display = AsDisplay(m_Display);
    if (!display || width <= 0 || height <= 0)
        return 0;
    X11ErrorTrap trap;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                              BlackPixel(display, screen));
    // Mapped at once so that it is a visible top-level window; an error from creating or mapping
    // it makes the result 0.
    XMapWindow(display, window);
    return trap.LastError(display) == 0 ? window : 0;
}

void CX11WindowTool::DestroyWindow(unsigned long id)
{
    Display* display = AsDisplay(m_Display);
    if (!display || id == 0)
        return;
    X11ErrorTrap trap;
    XDestroyWindow(display, static_cast<Window>(id));
    trap.LastError(display);
}

std::vector<unsigned long> CX11WindowTool::Children(unsigned long id)
{
    std::vector<unsigned long> result;
    Display* display = AsDisplay(m_Display);
    if (!display || id == 0)
        return result;
    X11ErrorTrap trap;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the children in stacking order, bottom first; when it fails the list stays
    // empty.
    if (XQueryTree(display, static_cast<Window>(id), &root, &parent, &children, &count) && trap.LastError(display) == 0)
        result.assign(children, children + count);
    // The list is freed whenever Xlib handed one over, whether or not it was used.
    if (children)
        XFree(children);
    return result;
}

bool CX11WindowTool::Size(unsigned long id, int& width, int& height)
{
    Display* display = AsDisplay(m_Display);
    if (!display || id == 0)
        return false;
    X11ErrorTrap trap;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, static_cast<Window>(id), &attributes) || trap.LastError(display) != 0)
        return false;
    // These are the inside width and height, without the border.
    width = attributes.width;
    height = attributes.height;
    return true;
}

unsigned long CX11WindowTool::Root()
{
    Display* display = AsDisplay(m_Display);
    return display ? RootWindow(display, DefaultScreen(display)) : 0;
}

unsigned long CX11WindowTool::TransientFor(unsigned long id)
{
    Display* display = AsDisplay(m_Display);
    if (!display || id == 0)
        return 0;
    X11ErrorTrap trap;
    Window owner = 0;
    if (!XGetTransientForHint(display, static_cast<Window>(id), &owner) || trap.LastError(display) != 0)
        return 0;
    return owner;
}

long CX11WindowTool::Pixel(unsigned long id, int x, int y)
{
    Display* display = AsDisplay(m_Display);
    if (!display || id == 0)
        return -1;
    X11ErrorTrap trap;
    // Reads a 1x1 image of the point from the window; a point outside the window makes the request
    // fail, and the result is -1.
    XImage* image = XGetImage(display, static_cast<Window>(id), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image || trap.LastError(display) != 0) {
        if (image)
            XDestroyImage(image);
        return -1;
    }
    const unsigned long value = XGetPixel(image, 0, 0);
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // Scales a channel from its mask's width to 0-255: for the 5-bit mask 0xF800 the shift is 11
    // and bits is 31, so a value of 31 gives 31*255/31 = 255; an 8-bit mask such as 0xFF0000 keeps
    // the value unchanged, and a zero mask gives 0.
    auto channel = [value](unsigned long mask) -> long {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long bits = mask >> shift;
        return static_cast<long>(((value & mask) >> shift) * 255 / bits);
    };
    // Packed as 0xRRGGBB, which is never negative, so -1 stays free to mean failure.
    const long rgb = (channel(visual->red_mask) << 16) | (channel(visual->green_mask) << 8) | channel(visual->blue_mask);
    XDestroyImage(image);
    return rgb;
}

}  // namespace platform::desktop
