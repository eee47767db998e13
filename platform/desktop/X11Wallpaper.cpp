/*
 * Three groups of code share this file, and each opens its own X connection. Free functions use a
 * short-lived connection per call to find desktop-type windows and the renderer's window, to test
 * for a compositing manager, and to set a window's class or hide it. They can also make a window a
 * below-everything, input-transparent desktop layer. CX11BackgroundWatch follows another client's
 * changes to the root's _XROOTPMAP_ID through PropertyNotify events. CX11RootBackground paints
 * frames into a pixmap the size of the root, makes it the root's background and advertises it in
 * _XROOTPMAP_ID and ESETROOT_PMAP_ID. Its expected order is Open, SaveUserBackground, PutFrame and
 * Show, then RestoreUserBackground, which the destructor also calls; a state file lets a later run
 * undo a killed one.
 */
#include "platform/desktop/X11Wallpaper.h"
#include "platform/desktop/Displays.h"
#include "platform/desktop/WallpaperStateFile.h"
#include "platform/desktop/X11Error.h"
#include "platform/system/DiskFiles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace platform::desktop {
namespace {

// An empty name passes null, which makes Xlib use $DISPLAY.
Display* OpenDisplay(const std::string& name) { return XOpenDisplay(name.empty() ? nullptr : name.c_str()); }

// Closes the connection when the scope ends. Traps declared after it are removed first, so their
// final syncs still have a display.
struct DisplayCloser {
    Display* display;
    ~DisplayCloser()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// The 32-bit items of a property of the given type; empty when it is missing or of another kind.
std::vector<unsigned long> ReadLongs(Display* display, Window window, const char* name, Atom type)
{
    std::vector<unsigned long> result;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // long_length 64 reads at most 64 items; any further items are left unread.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        data && actualType == type && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);  // Xlib hands 32-bit items as longs
        // count is the number of items, not bytes, because the format is 32.
        result.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return result;
}

// A missing property and a stored 0 both read as 0.
unsigned long ReadLong(Display* display, Window window, const char* name, Atom type)
{
    const std::vector<unsigned long> items = ReadLongs(display, window, name, type);
    return items.empty() ? 0 : items[0];
}

void WriteLongs(Display* display, Window window, const char* name, Atom type, const std::vector<unsigned long>& items)
{
    // Format 32 takes an array of longs, which matches what Xlib expects on every platform.
    XChangeProperty(display, window, XInternAtom(display, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

// Compares res_class only, exactly and case-sensitively; res_name is only freed.
bool HasClass(Display* display, Window window, const char* windowClass)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool match = hint.res_class && std::strcmp(hint.res_class, windowClass) == 0;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

bool IsDesktopType(Display* display, Window window)
{
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // _NET_WM_WINDOW_TYPE may list several types; any one of them being DESKTOP is enough.
    for (unsigned long type : ReadLongs(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
        if (type == desktop)
            return true;
    return false;
}

// Window managers put clients in frames, so the walk goes a few levels down, bottom first.
void Walk(Display* display, Window window, int depth, long rendererPid, DesktopWindows* out)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the children from the bottom of the stack to the top, so the first match is
    // the lowest window.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        const Window child = children[i];
        // A window of the renderer's class is never taken as the desktop window, even if it has
        // the desktop type.
        if (HasClass(display, child, kRendererWindowClass)) {
            // Only the renderer's own process counts: any program may name its window so.
            if (!out->renderer && rendererPid > 0 &&
                ReadLong(display, child, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(rendererPid))
                out->renderer = child;
        } else if (!out->programManager && IsDesktopType(display, child)) {
            // X11 has a single desktop window, so it fills all three fields.
            out->programManager = out->shellView = out->iconList = child;
        }
        // Starting at depth 2 from the root covers children, grandchildren and
        // great-grandchildren. The walk goes on after a match, but the fields already set are not
        // overwritten.
        if (depth > 0)
            Walk(display, child, depth - 1, rendererPid, out);
    }
    if (children)
        XFree(children);
}

// Clears out first, so fields not found stay empty.
void FindOn(Display* display, long rendererPid, DesktopWindows* out)
{
    *out = DesktopWindows{};
    X11ErrorTrap trap;  // windows come and go during the walk
    Walk(display, DefaultRootWindow(display), 2, rendererPid, out);
    // The sync collects errors from windows that vanished mid-walk; they only cut the walk short
    // below those windows.
    trap.LastError(display);
}

// 0 is None and never exists. For any other id, a freed pixmap shows up as an error after the
// sync, and ok alone is not enough.
bool PixmapExists(Display* display, unsigned long pixmap)
{
    if (pixmap == 0)
        return false;
    X11ErrorTrap trap;
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const Status ok = XGetGeometry(display, pixmap, &root, &x, &y, &w, &h, &border, &depth);
    return ok && trap.LastError(display) == 0;
}

// Sets fixed instance and class names on the window. The buffers are non-const because XClassHint
// holds char pointers.
void SetClass(Display* display, Window window)
{
    char name[] = "vellmoor";
    char windowClass[] = "Direct3D Window";
    XClassHint hint{name, windowClass};
    XSetClassHint(display, window, &hint);
}

}  // namespace

// out is cleared even when no display opens; false means only that no connection was made.
bool FindDesktopWindows(DesktopWindows* out, long rendererPid, const std::string& displayName)
{
    *out = DesktopWindows{};
    Display* display = OpenDisplay(displayName);
    if (!display)
        return false;
    DisplayCloser closer{display};
    FindOn(display, rendererPid, out);
    return true;
}

// Per EWMH, a compositing manager owns the selection _NET_WM_CM_S followed by the screen number,
// so any owner means compositing is on.
bool IsCompositionEnabled(const std::string& displayName)
{
    Display* display = OpenDisplay(displayName);
    if (!display)
        return false;
    DisplayCloser closer{display};
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0;
}

// True only when setting the hint raised no X error.
bool SetRendererWindowClass(unsigned long window, const std::string& displayName)
{
    Display* display = OpenDisplay(displayName);
    if (!display)
        return false;
    DisplayCloser closer{display};
    X11ErrorTrap trap;
    SetClass(display, window);
    return trap.LastError(display) == 0;
}

bool HideDesktopWindow(unsigned long window, const std::string& displayName)
{
    Display* display = OpenDisplay(displayName);
    if (!display)
        return false;
    DisplayCloser closer{display};
    X11ErrorTrap trap;
    // Withdrawn rather than only unmapped, so that a window manager forgets it as well.
    XWithdrawWindow(display, window, DefaultScreen(display));
    // The sync makes errors of the withdrawal, such as a bad window id, arrive before the check.
    XSync(display, False);
    return trap.LastError(display) == 0;
}

bool ShowAsDesktopWindow(unsigned long window, int x, int y, const std::string& displayName,
                         std::string* error)
{
    auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    Display* display = OpenDisplay(displayName);
    if (!display)
        return fail("no X display");
    DisplayCloser closer{display};
    X11ErrorTrap trap;
    // All hints are set before the window is mapped, so a window manager sees them when it first
    // manages the window.
    SetClass(display, window);
    auto atom = [display](const char* atomName) { return XInternAtom(display, atomName, False); };
    WriteLongs(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, {atom("_NET_WM_WINDOW_TYPE_DESKTOP")});
    WriteLongs(display, window, "_NET_WM_STATE", XA_ATOM,
               {atom("_NET_WM_STATE_BELOW"), atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                atom("_NET_WM_STATE_SKIP_PAGER")});
    // In EWMH, 0xFFFFFFFF on _NET_WM_DESKTOP places the window on all virtual desktops.
    WriteLongs(display, window, "_NET_WM_DESKTOP", XA_CARDINAL, {0xFFFFFFFFul});
    // Records this process's id, which is what Walk compares against a renderer pid.
    WriteLongs(display, window, "_NET_WM_PID", XA_CARDINAL, {static_cast<unsigned long>(::getpid())});
    // An empty input region: clicks reach what lies below (the root, the desktop's menus).
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // Moved before mapping, so it first appears at the requested position.
    XMoveWindow(display, window, x, y);
    XMapWindow(display, window);
    XSync(display, False);
    // Any error from the steps above fails the whole call, and the message carries its code.
    if (trap.LastError(display) != 0)
        return fail("the window could not be made a desktop window (X error " + std::to_string(trap.LastError(display)) +
                    ")");

    DesktopWindows desktop;
    // pid 0 means only the desktop window is looked for.
    FindOn(display, 0, &desktop);
    const Window root = DefaultRootWindow(display);
    if (desktop.programManager) {
        // Directly where no window manager redirects the request, through the manager where one does.
        XWindowChanges changes{};
        // Asks to be stacked directly below the desktop window.
        changes.sibling = desktop.programManager;
        changes.stack_mode = Below;
        {
            X11ErrorTrap siblings;  // BadMatch when a manager framed one of the two
            XConfigureWindow(display, window, CWSibling | CWStackMode, &changes);
            // The sync ends this inner trap's scope, so a BadMatch here does not reach the outer
            // trap's check.
            siblings.LastError(display);
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_RESTACK_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager-like source: honoured as asked
        event.xclient.data.l[1] = static_cast<long>(desktop.programManager);
        event.xclient.data.l[2] = Below;
        // EWMH wants client messages to the window manager sent to the root with both substructure
        // masks.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        // With no desktop window, the window goes to the bottom of its siblings.
        XLowerWindow(display, window);
    }
    XSync(display, False);
    // Restacking is best effort: its errors are not checked again, and the result is already true.
    return true;
}

// ---- Another client's wallpaper ----------------------------------------------------------------

struct CX11BackgroundWatch::State {
    Display* display = nullptr;
    Window root = 0;
    Atom rootPixmap = 0;
    // The pixmap id at Open or at the last Rearm.
    unsigned long reference = 0;
    // The pixmap id last read from the property.
    unsigned long current = 0;

    // Takes the server's news; the property is read only when it was among them.
    void Update()
    {
        // Drains every queued event, dropping the rest, and reads the property at most once
        // however many notifications arrived.
        bool touched = false;
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == rootPixmap)
                touched = true;
        }
        if (touched)
            current = ReadLong(display, root, "_XROOTPMAP_ID", XA_PIXMAP);
    }
};

CX11BackgroundWatch::CX11BackgroundWatch() : m_State(std::make_unique<State>()) {}

CX11BackgroundWatch::~CX11BackgroundWatch()
{
    if (m_State->display)
        XCloseDisplay(m_State->display);
}

// A second Open keeps the existing connection and returns true.
bool CX11BackgroundWatch::Open(const std::string& displayName)
{
    State& s = *m_State;
    if (s.display)
        return true;
    s.display = OpenDisplay(displayName);
    if (!s.display)
        return false;
    s.root = DefaultRootWindow(s.display);
    // False creates the atom when it is missing, so notifications still match before any client
    // has set a wallpaper.
    s.rootPixmap = XInternAtom(s.display, "_XROOTPMAP_ID", False);
    // The root's other listeners keep theirs: each client has its own event mask on a window.
    XSelectInput(s.display, s.root, PropertyChangeMask);
    // Both start equal, so Changed is false until the property changes.
    s.current = s.reference = ReadLong(s.display, s.root, "_XROOTPMAP_ID", XA_PIXMAP);
    return true;
}

// Takes the current value as the new baseline, so pending news is consumed first.
void CX11BackgroundWatch::Rearm()
{
    State& s = *m_State;
    if (!s.display)
        return;
    s.Update();
    s.reference = s.current;
}

// Compares ids only: a property rewritten with the same pixmap id counts as unchanged.
bool CX11BackgroundWatch::Changed()
{
    State& s = *m_State;
    if (!s.display)
        return false;
    s.Update();
    return s.current != s.reference;
}

// ---- Frames in the root window's background -------------------------------------------------

struct CX11RootBackground::State {
    Display* display = nullptr;
    Window root = 0;
    // The frame's size in pixels, as given to Open.
    int width = 0;   // of a frame
    int height = 0;
    int frameX = 0;  // where frames land in the root (the primary monitor's corner)
    int frameY = 0;
    int pixmapWidth = 0;  // the root's size: monitors beside the primary keep their picture
    int pixmapHeight = 0;
    // True once the area around the frame has been filled, or when the pixmap has no such area.
    bool surroundReady = false;
    int depth = 0;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;  // its data points at the caller's frame during PutFrame
    // The bytes per row that the current image was built for.
    int imagePitch = 0;
    // True while our pixmap is the root's background.
    bool shown = false;
    // The user's two property values, which the destructor or RestoreUserBackground puts back.
    unsigned long savedRootPixmap = 0;
    unsigned long savedEsetroot = 0;
    bool saved = false;
    // The state file removed on restore; empty before SaveUserBackground.
    std::string statePath;

    unsigned long Property(const char* name) const { return ReadLong(display, root, name, XA_PIXMAP); }

    // A pixmap of 0 deletes the property rather than storing None.
    void SetProperty(const char* name, unsigned long pixmap)
    {
        if (pixmap)
            WriteLongs(display, root, name, XA_PIXMAP, {pixmap});
        else
            XDeleteProperty(display, root, XInternAtom(display, name, False));
    }

    // The pixmap beyond the frame's rectangle shows what the root showed there: the user's
    // background tiled from the root's corner as the server tiles it, black without one.
    void FillSurround()
    {
        // Set first, so a failed tiling is not retried on every frame.
        surroundReady = true;
        bool tiled = false;
        // Tiles only from a saved pixmap that still exists; otherwise the surround is black.
        if (saved && PixmapExists(display, savedRootPixmap)) {
            X11ErrorTrap trap;  // a pixmap of another depth cannot tile ours
            XSetTile(display, gc, savedRootPixmap);
            // Origin 0,0 is where the root's own background tile starts, so the copy lines up with
            // what was visible.
            XSetTSOrigin(display, gc, 0, 0);
            XSetFillStyle(display, gc, FillTiled);
            XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(pixmapWidth),
                           static_cast<unsigned>(pixmapHeight));
            // Put back to solid, so the black fill below and later uses are not tiled.
            XSetFillStyle(display, gc, FillSolid);
            tiled = trap.LastError(display) == 0;
        }
        if (!tiled) {
            XSetForeground(display, gc, BlackPixel(display, DefaultScreen(display)));
            XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(pixmapWidth),
                           static_cast<unsigned>(pixmapHeight));
        }
    }

    // The background named by the two values, or the server's default when that pixmap is gone.
    void PutBack(unsigned long rootPixmap, unsigned long esetroot)
    {
        // The whole restore runs under one trap, because both ids may belong to clients that have
        // left.
        X11ErrorTrap trap;
        const bool alive = PixmapExists(display, rootPixmap);
        // A background of None on the root gives the server's default background.
        XSetWindowBackgroundPixmap(display, root, alive ? rootPixmap : 0);
        SetProperty("_XROOTPMAP_ID", alive ? rootPixmap : 0);
        // ESETROOT_PMAP_ID is kept only when the root pixmap itself is alive too.
        SetProperty("ESETROOT_PMAP_ID", alive && PixmapExists(display, esetroot) ? esetroot : 0);
        // Clearing the root repaints it from the new background.
        XClearWindow(display, root);
        XSync(display, False);
        trap.LastError(display);
    }
};

CX11RootBackground::CX11RootBackground() : m_State(std::make_unique<State>()) {}

// Restores while the display and our pixmap still exist. Then the image is detached, because it
// never owns its data.
CX11RootBackground::~CX11RootBackground()
{
    State& s = *m_State;
    if (!s.display)
        return;
    RestoreUserBackground();
    if (s.image) {
        s.image->data = nullptr;
        XDestroyImage(s.image);
    }
    if (s.gc)
        XFreeGC(s.display, s.gc);
    if (s.pixmap)
        XFreePixmap(s.display, s.pixmap);
    XCloseDisplay(s.display);
}

// The frame size must be positive, and each object opens at most once.
bool CX11RootBackground::Open(int width, int height, const std::string& displayName, std::string* error)
{
    auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    State& s = *m_State;
    if (s.display)
        return fail("the root background is open already");
    if (width <= 0 || height <= 0)
        return fail("no frame size");
    Display* display = OpenDisplay(displayName);
    if (!display)
        return fail("no X display");
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // Frames come as BGRX bytes: the root must take them as they are.
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF || ImageByteOrder(display) != LSBFirst) {
        // The display is not yet stored in the state, so the destructor would not close it; it is
        // closed here.
        XCloseDisplay(display);
        return fail("the root window's visual does not take 8-bit BGRX pixels (depth " + std::to_string(depth) + ")");
    }
    // The frames belong on the primary monitor; where the root spans more, the pixmap covers all of
    // it so that the other monitors do not show tiles of the frame.
    const int rootWidth = DisplayWidth(display, screen), rootHeight = DisplayHeight(display, screen);
    // The first monitor is the primary one. Its corner is used only when a frame placed there fits
    // inside the root; otherwise frames go to 0,0. For example, with a root of 3840x1080, a
    // primary at 1920,0 and a 1920x1080 frame, 1920 + 1920 = 3840 fits.
    if (const auto monitors = ListX11Monitors(displayName); monitors && !monitors->empty()) {
        const MonitorOutput& primary = monitors->front();
        if (primary.x >= 0 && primary.y >= 0 && primary.x + width <= rootWidth && primary.y + height <= rootHeight) {
            s.frameX = primary.x;
            s.frameY = primary.y;
        }
    }
    // Covers the creation of the pixmap and the GC, which fail asynchronously.
    X11ErrorTrap trap;
    s.display = display;
    s.root = RootWindow(display, screen);
    s.width = width;
    s.height = height;
    // The pixmap is never smaller than the frame, even when the root is. For example, a 1920x1080
    // frame on a 3840x1080 root gives a 3840x1080 pixmap with a surround to fill.
    s.pixmapWidth = std::max(width, rootWidth);
    s.pixmapHeight = std::max(height, rootHeight);
    s.surroundReady = s.pixmapWidth == width && s.pixmapHeight == height;
    s.depth = depth;
    s.pixmap = XCreatePixmap(display, s.root, static_cast<unsigned>(s.pixmapWidth),
                             static_cast<unsigned>(s.pixmapHeight), static_cast<unsigned>(depth));
    s.gc = XCreateGC(display, s.pixmap, 0, nullptr);
    // On failure the display stays stored, so the destructor still closes it.
    if (trap.LastError(display) != 0)
        return fail("no pixmap of " + std::to_string(width) + "x" + std::to_string(height) + " for the root");
    return true;
}

// Needs Open first. The result tells whether the state file was written.
bool CX11RootBackground::SaveUserBackground(const std::string& statePath)
{
    State& s = *m_State;
    if (!s.display)
        return false;
    s.statePath = statePath;
    // A run that was killed left its saved background in the file and its own, now dead, pixmap in
    // the properties: that background is the user's. A live pixmap there is a newer wallpaper.
    if (const auto left = ReadWallpaperStateFile(statePath)) {
        // The server hands a new client the id range of a gone one: our fresh pixmap may carry the
        // dead run's number.
        const unsigned long current = s.Property("_XROOTPMAP_ID");
        // The file's background is put back only when the property still names something else and
        // that value is either our new pixmap, reusing the dead run's id, or a pixmap that no
        // longer exists.
        if (current != left->rootPixmap && (current == s.pixmap || !PixmapExists(s.display, current)))
            s.PutBack(left->rootPixmap, left->esetroot);
    }
    // Read after any PutBack, so the saved values are the user's.
    s.savedRootPixmap = s.Property("_XROOTPMAP_ID");
    s.savedEsetroot = s.Property("ESETROOT_PMAP_ID");
    s.saved = true;
    // Forces the surround to be refilled from the background just saved at the next PutFrame.
    s.surroundReady = s.pixmapWidth == s.width && s.pixmapHeight == s.height;  // beside the frame: this one
    const std::string text = FormatWallpaperState({s.savedRootPixmap, s.savedEsetroot});
    std::error_code ignored;
    // Errors in creating the directory are ignored; ReplaceFileContent's result reports the
    // failure.
    std::filesystem::create_directories(std::filesystem::path(statePath).parent_path(), ignored);
    return platform::system::ReplaceFileContent(statePath, text.data(), text.size());
}

// pixels are rows of 8-bit BGRX, pitch bytes apart; pitch must cover width × 4 bytes.
bool CX11RootBackground::PutFrame(const std::uint8_t* pixels, int pitch)
{
    State& s = *m_State;
    if (!s.display || !s.pixmap || !pixels || pitch < s.width * 4)
        return false;
    // The image header is rebuilt only when the pitch changes; it never holds pixel data of its
    // own.
    if (!s.image || s.imagePitch != pitch) {
        if (s.image) {
            s.image->data = nullptr;
            XDestroyImage(s.image);
        }
        // bytes_per_line is the caller's pitch, so padded rows are read correctly.
        s.image = XCreateImage(s.display, DefaultVisual(s.display, DefaultScreen(s.display)),
                               static_cast<unsigned>(s.depth), ZPixmap, 0, nullptr, static_cast<unsigned>(s.width),
                               static_cast<unsigned>(s.height), 32, pitch);
        s.imagePitch = pitch;
        if (!s.image)
            return false;
    }
    if (!s.surroundReady)
        s.FillSurround();
    X11ErrorTrap trap;
    // Borrows the caller's buffer only for this call and detaches it right after, so nothing ever
    // frees the caller's memory.
    s.image->data = const_cast<char*>(reinterpret_cast<const char*>(pixels));
    XPutImage(s.display, s.pixmap, s.gc, s.image, 0, 0, s.frameX, s.frameY, static_cast<unsigned>(s.width),
              static_cast<unsigned>(s.height));
    s.image->data = nullptr;
    // Once shown, clearing the frame's area repaints it from the pixmap; exposures is False, so no
    // Expose events are sent.
    if (s.shown)
        XClearArea(s.display, s.root, s.frameX, s.frameY, static_cast<unsigned>(s.width),
                   static_cast<unsigned>(s.height), False);
    return trap.LastError(s.display) == 0;
}

// Needs Open. Both properties name our pixmap, so clients that read them find the frames.
bool CX11RootBackground::Show()
{
    State& s = *m_State;
    if (!s.display || !s.pixmap)
        return false;
    X11ErrorTrap trap;
    XSetWindowBackgroundPixmap(s.display, s.root, s.pixmap);
    s.SetProperty("_XROOTPMAP_ID", s.pixmap);
    s.SetProperty("ESETROOT_PMAP_ID", s.pixmap);
    s.shown = true;
    // Repaints the whole root, including the surround beside the frame.
    XClearWindow(s.display, s.root);
    return trap.LastError(s.display) == 0;
}

void CX11RootBackground::RestoreUserBackground()
{
    State& s = *m_State;
    // Does nothing without a saved background, so a second call is harmless.
    if (!s.display || !s.saved)
        return;
    if (s.shown) {
        // A newer wallpaper of another client stays.
        const unsigned long current = s.Property("_XROOTPMAP_ID");
        // A property still naming our pixmap, or deleted, is restored; another client's newer
        // wallpaper is left in place.
        if (current == s.pixmap || current == 0)
            s.PutBack(s.savedRootPixmap, s.savedEsetroot);
        s.shown = false;
    }
    // The saved state is cleared and the file deleted even when the frames were never shown.
    s.saved = false;
    if (!s.statePath.empty())
        std::remove(s.statePath.c_str());
}

bool CX11RootBackground::ChangedByOthers()
{
    State& s = *m_State;
    if (!s.display || !s.shown)
        return false;
    // Another client has replaced the root pixmap as soon as the property names anything but ours,
    // including 0.
    return s.Property("_XROOTPMAP_ID") != s.pixmap;
}

// 0 while the frames are not the root's background.
unsigned long CX11RootBackground::FramePixmap() const { return m_State->shown ? m_State->pixmap : 0; }

}  // namespace platform::desktop
