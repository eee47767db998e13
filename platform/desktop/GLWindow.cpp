/*
 * Opens SDL2 windows that all draw through one process-wide GL 3.3 core context, made with the
 * first window and deleted when the last window closes. A mutex guards the video start, that
 * context, the window count and the last error text, but the per-window calls (MakeCurrent, Swap,
 * Resize and the like) run without it. The first start picks SDL's offscreen driver when no
 * display variable or SDL_VIDEODRIVER is set, and asks for Mesa's GL thread before the driver
 * loads. CreateSharedContext adds contexts for other threads that share the main context's
 * objects, then puts the main context back on the calling thread.
 */
#include "platform/desktop/GLWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::desktop {
namespace {

std::mutex g_lock;
std::string g_lastError;
int g_windows = 0;
SDL_GLContext g_context = nullptr;  // shared by every window, lives while a window does

bool StartVideoLocked()
{
    // Later calls return here, so the driver choice and the GL-thread request happen only on the
    // first start.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // An empty variable counts as unset. A chosen SDL_VIDEODRIVER always wins over the offscreen
    // hint.
    if ((!display || !*display) && (!wayland || !*wayland) && (!chosen || !*chosen))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Before SDL loads the driver: Mesa reads its options once, when it opens the GL screen.
    GLWindow::AskForGLThread();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_lastError = std::string("start SDL video: ") + SDL_GetError();
        return false;
    }
    // Loaded once for the process: closing the last window then does not unload the driver.
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        g_lastError = std::string("load the OpenGL library: ") + SDL_GetError();
    return true;
}

}  // namespace

bool GLWindow::AskForGLThread()
{
    const char* wanted = std::getenv("VELLMOOR_GL_THREAD");
    // Only the exact text "1" asks for the GL thread; values such as "true" do not.
    if (!wanted || std::strcmp(wanted, "1") != 0)
        return false;
    // The overwrite flag 0 keeps any value the user already set.
    setenv("mesa_glthread", "true", 0);
    return true;
}

struct GLWindow::Impl {
    SDL_Window* Window = nullptr;
};

std::unique_ptr<GLWindow> GLWindow::Create(const GLWindowOptions& options)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!StartVideoLocked())
        return nullptr;
    // These attributes are SDL-wide state that applies to the next context made. Sharing with the
    // current context lets a context made later share objects with g_context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);

    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= options.Visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (options.FullScreen) {
        SDL_Rect bounds;
        // When the bounds cannot be read, SDL places the window itself, but desktop full screen is
        // still requested.
        if (SDL_GetDisplayBounds(options.Monitor, &bounds) == 0) {
            x = bounds.x;
            y = bounds.y;
        }
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window = SDL_CreateWindow(options.Title.c_str(), x, y, options.Width, options.Height, flags);
    if (!window) {
        g_lastError = std::string("create a window: ") + SDL_GetError();
        return nullptr;
    }
    // Only the first window makes the context; every later window reuses g_context.
    if (!g_context) {
        g_context = SDL_GL_CreateContext(window);
        if (!g_context) {
            g_lastError = std::string("create an OpenGL 3.3 core context: ") + SDL_GetError();
            // The window is destroyed and the count is left alone, so a failed Create leaves no
            // trace.
            SDL_DestroyWindow(window);
            return nullptr;
        }
    }
    // The count rises only after success, matching the single decrement in the destructor.
    ++g_windows;
    std::unique_ptr<GLWindow> result(new GLWindow());
    result->m_impl = std::make_unique<Impl>();
    result->m_impl->Window = window;
    result->MakeCurrent();
    return result;
}

GLWindow::~GLWindow()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!m_impl || !m_impl->Window)
        return;
    SDL_DestroyWindow(m_impl->Window);
    // Closing the last window deletes the context and every object in it; the next Create makes a
    // fresh one.
    if (--g_windows == 0 && g_context) {
        SDL_GL_DeleteContext(g_context);
        g_context = nullptr;
    }
}

bool GLWindow::MakeCurrent() { return SDL_GL_MakeCurrent(m_impl->Window, g_context) == 0; }

void GLWindow::Swap() { SDL_GL_SwapWindow(m_impl->Window); }

void* GLWindow::CreateSharedContext()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The main context is made current first, so the new context shares objects with it.
    if (!g_context || SDL_GL_MakeCurrent(m_impl->Window, g_context) != 0)
        return nullptr;
    // Set again because the attribute is SDL-wide and may have changed since Create.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext context = SDL_GL_CreateContext(m_impl->Window);
    if (!context)
        g_lastError = std::string("create a shared OpenGL context: ") + SDL_GetError();
    // SDL made the new one current here.
    SDL_GL_MakeCurrent(m_impl->Window, g_context);
    return context;
}

bool GLWindow::MakeCurrentWith(void* context) { return SDL_GL_MakeCurrent(m_impl->Window, context) == 0; }

// Frees SDL's thread-local storage for the calling thread.
void GLWindow::ThreadEnds() { SDL_TLSCleanup(); }

void GLWindow::DeleteSharedContext(void* context)
{
    if (context)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

// Applies to whichever context is current on the calling thread.
bool GLWindow::SetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void GLWindow::GetDrawableSize(int* width, int* height) const { SDL_GL_GetDrawableSize(m_impl->Window, width, height); }

void GLWindow::Resize(int width, int height) { SDL_SetWindowSize(m_impl->Window, width, height); }

unsigned long GLWindow::NativeWindow() const
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Returns 0 when SDL cannot describe the window or when the driver is not X11, for example
    // offscreen.
    if (!SDL_GetWindowWMInfo(m_impl->Window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

void* GLWindow::GetProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

std::string GLWindow::LastError()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_lastError;
}

std::string GLWindow::VideoDriver()
{
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

bool GLWindow::DesktopMode(int display, int* width, int* height, int* refreshHz)
{
    SDL_DisplayMode mode;
    // Reports false rather than starting the video subsystem.
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(display, &mode) != 0)
        return false;
    *width = mode.w;
    *height = mode.h;
    *refreshHz = mode.refresh_rate;
    return true;
}

bool GLWindow::StartVideo()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return StartVideoLocked();
}

int GLWindow::DisplayCount()
{
    const int n = SDL_GetNumVideoDisplays();
    // A zero or negative count from SDL is reported as 1, so callers always have a display 0.
    return n > 0 ? n : 1;
}

}  // namespace platform::desktop
