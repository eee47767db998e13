/*
 * Builds a Win32-style message queue over SDL. A mutex-guarded deque holds messages posted from
 * any thread, and PeekWindowMessage drains it before it polls and translates SDL events. Every
 * translated message is addressed to the window set by SetMessageWindow. The Control and Shift
 * queries join SDL's modifier state with atomic flags that tests can set.
 */
#include "platform/desktop/WindowMessages.h"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace platform::desktop {

namespace {

std::mutex g_QueueMutex;
std::deque<WindowMessage> g_Posted;
HWND g_MessageWindow = nullptr;
std::atomic<bool> g_SimulatedControl{false};
std::atomic<bool> g_SimulatedShift{false};

bool OwnWindowHasFocus()
{
    return SDL_GetKeyboardFocus() != nullptr;
}

// One SDL event as a message; false for events the shell does not read.
bool Translate(const SDL_Event& event, WindowMessage* out)
{
    // Stamped first, so every message this returns carries the main window.
    out->hwnd = g_MessageWindow;
    switch (event.type) {
    case SDL_QUIT:
        out->message = WM_CLOSE;
        return true;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            out->message = WM_CLOSE;
            return true;
        }
        if (event.window.event == SDL_WINDOWEVENT_ENTER) {
            out->message = WM_SETCURSOR;
            out->wParam = reinterpret_cast<WPARAM>(g_MessageWindow);
            // Packed as WM_SETCURSOR's lParam: the low word is the hit-test code and the high word
            // the mouse message.
            out->lParam = MakeLParam(1 /* the client area */, static_cast<int>(WM_MOUSEMOVE));
            return true;
        }
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Focus moving between two of our windows is not leaving the application.
            SDL_PumpEvents();
            if (OwnWindowHasFocus())
                return false;
            out->message = WM_ACTIVATEAPP;
            // wParam 0 means the application is being deactivated.
            out->wParam = 0;
            return true;
        }
        return false;
    case SDL_KEYDOWN:
        out->message = WM_KEYDOWN;
        out->wParam = static_cast<WPARAM>(VirtualKeyFromSdl(event.key.keysym.sym));
        return true;
    case SDL_MOUSEBUTTONDOWN: {
        // Any button other than right or middle, extra buttons included, reads as left.
        out->message = event.button.button == SDL_BUTTON_RIGHT    ? WM_RBUTTONDOWN
                       : event.button.button == SDL_BUTTON_MIDDLE ? WM_MBUTTONDOWN
                                                                  : WM_LBUTTONDOWN;
        return true;
    }
    case SDL_MOUSEMOTION: {
        int wx = 0, wy = 0;
        if (SDL_Window* window = SDL_GetWindowFromID(event.motion.windowID))
            SDL_GetWindowPosition(window, &wx, &wy);
        out->message = WM_MOUSEMOVE;
        // Window-relative motion plus the window's position gives desktop coordinates; e.g. a
        // window at (100,50) and a pointer at (10,20) pack (110,70). A window that cannot be found
        // adds nothing.
        out->lParam = MakeLParam(wx + event.motion.x, wy + event.motion.y);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

void SetMessageWindow(HWND window) { g_MessageWindow = window; }

void PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(g_QueueMutex);
    g_Posted.push_back({window, message, wParam, lParam});
}

void PostQuitMessage(int exitCode) { PostWindowMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

bool PeekWindowMessage(WindowMessage* out)
{
    {
        std::lock_guard lock(g_QueueMutex);
        // Posted messages come first, one per call, and the lock is released before SDL is polled.
        if (!g_Posted.empty()) {
            *out = g_Posted.front();
            g_Posted.pop_front();
            return true;
        }
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_Event event;
    // Events that do not translate are consumed and skipped. out is reset for each event, so no
    // field of a dropped event carries over.
    while (SDL_PollEvent(&event)) {
        *out = WindowMessage{};
        if (Translate(event, out))
            return true;
    }
    return false;
}

void ClearPostedMessages()
{
    std::lock_guard lock(g_QueueMutex);
    g_Posted.clear();
}

int VirtualKeyFromSdl(int32_t key)
{
    // Letters map to uppercase codes, so SDLK_c gives 'C'; function keys count from VK_F1, so F9
    // gives 0x78.
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + (key - SDLK_F1);
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    case SDLK_LSHIFT:
    // Both Shift keys fold into VK_SHIFT, while the two Control keys keep separate codes.
    case SDLK_RSHIFT: return VK_SHIFT;
    default: return VK_OTHER;
    }
}

bool IsControlKeyDown()
{
    // A simulated key answers without asking SDL, which tests may not have initialised.
    if (g_SimulatedControl)
        return true;
    return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_CTRL) != 0;
}

void SetSimulatedControlKey(bool down) { g_SimulatedControl = down; }

bool IsShiftKeyDown()
{
    if (g_SimulatedShift)
        return true;
    return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_SHIFT) != 0;
}

void SetSimulatedShiftKey(bool down) { g_SimulatedShift = down; }

}  // namespace platform::desktop
