#pragma once
// The animated desktop on X11. With a compositing manager (the owner of _NET_WM_CM_S<screen>) the
// renderer's window becomes a window of type DESKTOP at the bottom of the stack, just below the
// desktop's own one. Without one, each frame becomes the root window's background pixmap, which
// _XROOTPMAP_ID and ESETROOT_PMAP_ID name for the desktop's other clients; the user's background
// comes back when the renderer stops, and from a file after a run that could not put it back.

#include <cstdint>
#include <memory>
#include <string>

namespace platform::desktop {

// The WM_CLASS class of the renderer's windows.
inline constexpr const char* kRendererWindowClass = "Direct3D Window";

// The desktop's windows. X11 desktops (file managers) draw wallpaper and icons in one window of
// type DESKTOP: it stands for the program manager, the shell view and the icon list alike.
struct DesktopWindows {
    unsigned long programManager = 0;
    unsigned long shellView = 0;
    unsigned long iconList = 0;
    unsigned long renderer = 0;  // a window of class "Direct3D Window" of the renderer's process
};

// Walks the display's windows ($DISPLAY when empty), bottom first. A window of class "Direct3D
// Window" counts as the renderer only when its _NET_WM_PID is rendererPid (0: none is looked for),
// and never as the desktop's own. False when no display opens.
bool FindDesktopWindows(DesktopWindows* out, long rendererPid, const std::string& displayName = {});

// Whether a compositing manager runs on the default screen.
bool IsCompositionEnabled(const std::string& displayName = {});

// Gives the renderer's (still unmapped) window its class and the desktop's part: type DESKTOP,
// below, sticky, out of task bar and pager, transparent to input; maps it at x, y and restacks it
// just below the desktop's own window (the bottom when there is none); its _NET_WM_PID is this
// process. False with a reason.
bool ShowAsDesktopWindow(unsigned long window, int x, int y, const std::string& displayName = {},
                         std::string* error = nullptr);

// Takes a window shown by ShowAsDesktopWindow off the desktop (withdrawn, as a client hides its
// window): what lay below it, the desktop's own window and the root's background, shows again.
// ShowAsDesktopWindow puts it back. False when the display cannot be reached or the window is gone.
bool HideDesktopWindow(unsigned long window, const std::string& displayName = {});

// Sets the class "Direct3D Window" on a window that stays unmapped.
bool SetRendererWindowClass(unsigned long window, const std::string& displayName = {});

// Notices a wallpaper that another client sets while our desktop window shows the frames: the
// setroot tools and desktops name their background pixmap in the root's _XROOTPMAP_ID. One
// connection of its own; asking is cheap, as the property is read again only after the server
// reported a change of it.
class CX11BackgroundWatch {
public:
    CX11BackgroundWatch();
    ~CX11BackgroundWatch();
    CX11BackgroundWatch(const CX11BackgroundWatch&) = delete;
    CX11BackgroundWatch& operator=(const CX11BackgroundWatch&) = delete;

    // Opens the display and takes the current background as the reference. False without a display.
    bool Open(const std::string& displayName = {});
    // The current background becomes the reference.
    void Rearm();
    // Whether the background named now differs from the reference.
    bool Changed();

private:
    struct State;
    std::unique_ptr<State> m_State;
};

// Frames in the root window's background.
class CX11RootBackground {
public:
    CX11RootBackground();
    ~CX11RootBackground();
    CX11RootBackground(const CX11RootBackground&) = delete;
    CX11RootBackground& operator=(const CX11RootBackground&) = delete;

    // Opens the display and makes a pixmap for frames of width x height. The frames land on the
    // primary monitor; where the root is larger (several monitors), the pixmap covers the whole
    // root and shows the user's background (black without one) beside the frame. The root's visual
    // must keep 8 bits a channel in 32-bit pixels (BGRX in memory). False with a reason.
    bool Open(int width, int height, const std::string& displayName = {}, std::string* error = nullptr);

    // Remembers the user's background, also in the file at statePath. When that file is there
    // already, a run before this one ended without putting its saved background back: that one is
    // put back first and remembered instead.
    bool SaveUserBackground(const std::string& statePath);

    // One frame of BGRX pixels (width x height, rows pitch bytes apart) into the pixmap, which the
    // root shows once Show was called. The frame is on the server when this returns.
    bool PutFrame(const std::uint8_t* pixels, int pitch);

    // Makes the pixmap the root's background and names it in both properties.
    bool Show();

    // The user's background again, unless another client has set a newer one meanwhile; the state
    // file goes. Harmless to call twice.
    void RestoreUserBackground();

    // True once another client has named a different background pixmap in _XROOTPMAP_ID.
    bool ChangedByOthers();

    // The properties' pixmap while the frames show; 0 before the first frame and after the restore.
    unsigned long FramePixmap() const;

private:
    struct State;
    std::unique_ptr<State> m_State;
};

}  // namespace platform::desktop
