#pragma once
// The renderer's message queue in the shape the application shell reads: Win32 message numbers,
// virtual-key codes and packed coordinates. Messages posted by the program come first, then SDL's
// window and input events translated (keys as virtual-key codes, mouse positions in desktop
// coordinates, WM_ACTIVATEAPP 0 only when the keyboard focus has left every window of ours,
// WM_SETCURSOR when the pointer comes over one of them: a pointer picture set then stays).

#include "platform/d3d9/WinTypes.h"

#include <cstdint>
#include <optional>

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_F1 = 0x70;
constexpr int VK_F9 = 0x78;
constexpr int VK_F12 = 0x7B;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;
constexpr int VK_OTHER = 0xFF;  // a key without a code of its own: still input

inline LPARAM MakeLParam(int low, int high)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(low))) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
inline int LParamX(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>(l & 0xFFFF)); }
inline int LParamY(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>((l >> 16) & 0xFFFF)); }

namespace platform::desktop {

struct WindowMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The window every translated event is addressed to (the shell's main window).
void SetMessageWindow(HWND window);
// Appends a message for the next PeekWindowMessage (any thread).
void PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT with the exit code.
void PostQuitMessage(int exitCode);
// Takes the next message; false when none waits (posted messages first, then the window system's).
bool PeekWindowMessage(WindowMessage* out);
// Drops every posted message (tests).
void ClearPostedMessages();

// The virtual-key code of an SDL key code (SDL_Keycode); VK_OTHER for keys without one.
int VirtualKeyFromSdl(int32_t sdlKeycode);
// Whether a Control key is down now (both the window system's state and keys pressed by tests).
bool IsControlKeyDown();
// Tests: pretend a Control key is held (or release it).
void SetSimulatedControlKey(bool down);
// Whether a Shift key is down now (the window system's state and keys pressed by tests).
bool IsShiftKeyDown();
// Tests: pretend a Shift key is held (or release it).
void SetSimulatedShiftKey(bool down);

}  // namespace platform::desktop
