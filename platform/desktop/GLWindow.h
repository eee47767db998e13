#pragma once
// Windows with an OpenGL 3.3 core context on SDL2. On a machine without a display (no DISPLAY or
// WAYLAND_DISPLAY) SDL's offscreen driver (EGL) is chosen, so rendering works headless.
// Every window of the process shares the one context of the first window.

#include <memory>
#include <string>

namespace platform::desktop {

struct GLWindowOptions {
    int Width = 640;
    int Height = 480;
    bool Visible = true;      // false: a hidden window (offscreen rendering, tests)
    bool FullScreen = false;  // borderless desktop full screen on Monitor
    int Monitor = 0;          // display index for FullScreen
    std::string Title = "Vellmoor";
};

class GLWindow {
public:
    // Null when SDL, the window or a 3.3 core context cannot be had (LastError tells why).
    static std::unique_ptr<GLWindow> Create(const GLWindowOptions& options);
    ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    bool MakeCurrent();
    void Swap();
    // A second context that shares the first's objects (textures, syncs), for a thread of its own;
    // null when the driver refuses. The calling thread keeps the shared context current.
    void* CreateSharedContext();
    // Makes a context of CreateSharedContext current on the calling thread with this window (null:
    // none current).
    bool MakeCurrentWith(void* context);
    static void DeleteSharedContext(void* context);
    // Frees what SDL keeps for the calling thread; a thread that SDL did not start calls it last.
    static void ThreadEnds();
    // 1: wait for vertical blank, 0: immediate. False when the driver refuses.
    bool SetSwapInterval(int interval);
    void GetDrawableSize(int* width, int* height) const;
    void Resize(int width, int height);
    // The window system's id of the window (an X11 window); 0 on other video drivers.
    unsigned long NativeWindow() const;
    // Address of a GL entry point of the current context; null when missing.
    static void* GetProcAddress(const char* name);
    // "offscreen", "x11", ...
    static std::string VideoDriver();
    // Display count of the video driver (1 for offscreen).
    static int DisplayCount();
    // Desktop mode of a display; false when the video driver cannot tell (not started, bad index).
    static bool DesktopMode(int display, int* width, int* height, int* refreshHz);
    // Starts the video driver (offscreen when there is no display); false when it cannot.
    static bool StartVideo();
    // What the last failure of Create or StartVideo was, for the caller's log.
    static std::string LastError();
    // Mesa's GL thread: with VELLMOOR_GL_THREAD=1 in the environment, asks Mesa (driconf option
    // "mesa_glthread", which Mesa reads from the environment when it opens the display's GL screen)
    // to run the driver's side of the GL calls on a thread of its own. A "mesa_glthread" the user
    // set is kept. Called by StartVideo before the driver is loaded; true when asked for.
    static bool AskForGLThread();

private:
    GLWindow() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::desktop
