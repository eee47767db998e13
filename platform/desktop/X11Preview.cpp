/*
 * Embeds a child window in another client's window, given only its X id, and paints one still
 * picture into it until that window goes away. The expected order is Create, which opens a private
 * connection and fixes the size, then SetPicture, which converts 0xAARRGGBB pixels to the server's
 * default visual, then RunUntilDestroyed, which repaints on Expose. The error trap is set in
 * Create and held until the destructor. It therefore covers every later call on this connection,
 * and because Xlib keeps one error handler per process, it covers other connections as well. The
 * XImage borrows the converted buffer, so the image is always detached from that buffer before it
 * is destroyed.
 */
#include "platform/desktop/X11Preview.h"
#include "platform/desktop/X11Error.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>

namespace platform::desktop {

struct CX11PreviewWindow::State {
    Display* display = nullptr;
    std::optional<X11ErrorTrap> trap;  // the parent may vanish at any moment: its errors must not end us
    std::vector<std::uint32_t> pixels;
    XImage* image = nullptr;  // points into converted; freed without its data
    // Holds 4 bytes per pixel. The image's data points here, so this buffer must stay unchanged
    // while the image exists.
    std::vector<char> converted;
    GC gc = nullptr;
};

namespace {

// Position of the lowest set bit and the bit count of a visual's colour mask.
void MaskShape(unsigned long mask, int& shift, int& bits)
{
    // Example: the mask 0xF800 gives shift 11 and bits 5. A zero mask gives 0 and 0, so the loops
    // below never spin on a zero value.
    shift = 0;
    bits = 0;
    if (mask == 0)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

// Scales an 8-bit value to the mask's width and shifts it into place. For example, 0xFF with the
// mask 0xF800 becomes 0xFF >> 3 = 31, then 31 << 11 = 0xF800. With a 10-bit mask it becomes 0xFF
// << 2 = 0x3FC.
unsigned long PackChannel(std::uint32_t value8, unsigned long mask)
{
    int shift = 0, bits = 0;
    MaskShape(mask, shift, bits);
    if (bits == 0)
        return 0;
    const unsigned long scaled = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
    return (scaled << shift) & mask;
}

}  // namespace

CX11PreviewWindow::CX11PreviewWindow() : m_State(std::make_unique<State>()) {}

// A display is opened only by Create, so an object that never got one has nothing to release.
CX11PreviewWindow::~CX11PreviewWindow()
{
    if (!m_State->display)
        return;
    if (m_State->image) {
        // Detaching the data leaves the converted vector to free its own memory.
        m_State->image->data = nullptr;  // owned by converted
        XDestroyImage(m_State->image);
    }
    if (m_State->gc)
        XFreeGC(m_State->display, m_State->gc);
    // Removes the trap before the display closes, which puts back the previous process-wide
    // handler.
    m_State->trap.reset();
    XCloseDisplay(m_State->display);
}

bool CX11PreviewWindow::Create(unsigned long parent, const std::string& displayName, std::string* error)
{
    auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // One window per object; a second Create is refused rather than leaking the first connection.
    if (m_State->display)
        return fail("the preview window exists already");
    m_State->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!m_State->display)
        return fail("no X display can be opened");
    Display* display = m_State->display;
    // Stays set until the destructor, so every later call is trapped.
    m_State->trap.emplace();
    XWindowAttributes attributes;
    // LastError syncs, so a BadWindow error caused by a wrong id shows up here rather than later.
    // An id of 0 is None and is rejected before any request is made.
    if (parent == 0 || !XGetWindowAttributes(display, static_cast<Window>(parent), &attributes) ||
        m_State->trap->LastError(display) != 0)
        return fail("there is no window " + std::to_string(parent));

    XSetWindowAttributes set;
    std::memset(&set, 0, sizeof set);
    // The window is white until the first Expose after SetPicture.
    set.background_pixel = WhitePixel(display, DefaultScreen(display));
    // Structure events tell us when the parent takes the window down with it.
    set.event_mask = ExposureMask | StructureNotifyMask;
    // The parent's size is clamped to at least 1x1, because X refuses windows of zero width or
    // height.
    const Window window = XCreateWindow(display, static_cast<Window>(parent), 0, 0,
                                        static_cast<unsigned>(attributes.width > 0 ? attributes.width : 1),
                                        static_cast<unsigned>(attributes.height > 0 ? attributes.height : 1), 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &set);
    if (m_State->trap->LastError(display) != 0 || window == 0)
        return fail("the window can't be created in window " + std::to_string(parent));
    m_Window = window;
    m_Width = attributes.width > 0 ? attributes.width : 1;
    m_Height = attributes.height > 0 ? attributes.height : 1;
    // A GC with default values is enough, since XPutImage only copies pixels.
    m_State->gc = XCreateGC(display, window, 0, nullptr);
    XMapWindow(display, window);
    // The flush sends the map request now, so the window appears even before RunUntilDestroyed
    // starts reading events.
    XFlush(display);
    return true;
}

void CX11PreviewWindow::SetPicture(std::vector<std::uint32_t> pixels)
{
    State& s = *m_State;
    // A wrong size is ignored silently. For example, a 320x240 window needs exactly 76800 pixels.
    if (!s.display || pixels.size() != static_cast<std::size_t>(m_Width) * static_cast<std::size_t>(m_Height))
        return;
    Display* display = s.display;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // Drops the old image without freeing its data: converted is reassigned next.
    if (s.image) {
        s.image->data = nullptr;
        XDestroyImage(s.image);
        s.image = nullptr;
    }
    // 32 bits per pixel covers the TrueColor depths (15 to 32) every current server offers.
    s.converted.assign(pixels.size() * 4, 0);
    // bitmap_pad is 32, and a bytes_per_line of 0 lets Xlib compute the row length from the width.
    s.image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, s.converted.data(),
                           static_cast<unsigned>(m_Width), static_cast<unsigned>(m_Height), 32, 0);
    // When the image cannot be made, s.image stays null and Expose paints nothing.
    if (!s.image)
        return;
    for (int y = 0; y < m_Height; ++y)
        for (int x = 0; x < m_Width; ++x) {
            const std::uint32_t argb = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_Width) +
                                              static_cast<std::size_t>(x)];
            // The alpha byte is dropped; only the three colour channels are packed into the
            // visual's masks.
            const unsigned long value = PackChannel((argb >> 16) & 0xFF, visual->red_mask) |
                                        PackChannel((argb >> 8) & 0xFF, visual->green_mask) |
                                        PackChannel(argb & 0xFF, visual->blue_mask);
            // XPutPixel writes according to the image's byte order and bits per pixel.
            XPutPixel(s.image, x, y, value);
        }
    s.pixels = std::move(pixels);
}

bool CX11PreviewWindow::RunUntilDestroyed()
{
    State& s = *m_State;
    if (!s.display || m_Window == 0)
        return false;
    Display* display = s.display;
    const int fd = ConnectionNumber(display);
    for (;;) {
        // Events already queued by Xlib never show on the socket, so they must be drained before
        // poll blocks.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // StructureNotifyMask on our own window delivers its DestroyNotify when the parent's
            // destruction takes the child with it.
            if (event.type == DestroyNotify && event.xdestroywindow.window == m_Window) {
                m_Window = 0;
                return true;
            }
            // count 0 marks the last Expose of a series, so the whole picture is put once per
            // series.
            if (event.type == Expose && event.xexpose.count == 0 && s.image)
                XPutImage(display, static_cast<Window>(m_Window), s.gc, s.image, 0, 0, 0, 0,
                          static_cast<unsigned>(m_Width), static_cast<unsigned>(m_Height));
        }
        // Outgoing requests such as XPutImage are flushed before the loop sleeps.
        XFlush(display);
        pollfd p{fd, POLLIN, 0};
        // Waits with no timeout; an error such as EINTR just retries.
        const int ready = poll(&p, 1, -1);
        if (ready < 0)
            continue;
        if (p.revents & (POLLHUP | POLLERR))
            return false;
        // A closed connection reads as readable with nothing to read: XPending would end the
        // process through the I/O error handler, so look first.
        char probe;
        // A return of 0 means orderly shutdown. A return of -1 with nothing to read, as with
        // EAGAIN, goes back to XPending.
        if (recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            return false;
    }
}

}  // namespace platform::desktop
