/*
 * Answers key and cursor queries from SDL's global state. Input() returns a function-local
 * SdlInputQueries unless SetInputQueries has put a replacement in place. Key queries map
 * virtual-key codes to SDL modifier bits or scan codes. Cursor visibility joins a ShowCursor-style
 * counter with whether a picture is set, and each change to either recomputes SDL's single
 * show/hide switch. Pictures become SDL color cursors, and the previous cursor is freed only after
 * the new one is current.
 */
#include "platform/desktop/InputQueries.h"

#include "platform/desktop/WindowMessages.h"
#include "platform/desktop/X11Cursor.h"

#include <SDL.h>

#include <string>

namespace platform::desktop {
namespace {

// Bit 15, which marks a held key; as an int16_t it is negative, so callers can test the sign.
constexpr int16_t kHeld = static_cast<int16_t>(0x8000);

// The scan code of a virtual-key code that names one key; SDL_SCANCODE_UNKNOWN otherwise.
SDL_Scancode ScancodeOf(int key)
{
    // Letters and digits map by offset, e.g. 'C' gives SDL_SCANCODE_A + 2. SDL orders its digit
    // scan codes 1 to 9 and then 0, so '0' is handled alone and '1' to '9' count from
    // SDL_SCANCODE_1.
    if (key >= 'A' && key <= 'Z')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - 'A'));
    if (key == '0')
        return SDL_SCANCODE_0;
    if (key >= '1' && key <= '9')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (key - '1'));
    // Only the keys listed here are read from the keyboard state; any other code yields UNKNOWN
    // and so reads as not held.
    switch (key) {
    case VK_LEFT: return SDL_SCANCODE_LEFT;
    case VK_UP: return SDL_SCANCODE_UP;
    case VK_RIGHT: return SDL_SCANCODE_RIGHT;
    case VK_DOWN: return SDL_SCANCODE_DOWN;
    case VK_NEXT: return SDL_SCANCODE_PAGEDOWN;
    case VK_END: return SDL_SCANCODE_END;
    case VK_INSERT: return SDL_SCANCODE_INSERT;
    case VK_DELETE: return SDL_SCANCODE_DELETE;
    case VK_LCONTROL: return SDL_SCANCODE_LCTRL;
    case VK_RCONTROL: return SDL_SCANCODE_RCTRL;
    case VK_RETURN: return SDL_SCANCODE_RETURN;
    case VK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case VK_SPACE: return SDL_SCANCODE_SPACE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

class SdlInputQueries : public InputQueries {
public:
    int16_t GetKeyState(int key) override
    {
        // Read from the global mouse state, so the button is seen even when the pointer is outside
        // our windows.
        if (key == VK_LBUTTON)
            return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0 ? kHeld : 0;
        const SDL_Keymod mods = SDL_GetModState();
        if (key == VK_CONTROL)
            return (mods & KMOD_CTRL) != 0 ? kHeld : 0;
        if (key == VK_SHIFT)
            return (mods & KMOD_SHIFT) != 0 ? kHeld : 0;
        // Caps Lock answers with its toggle in bit 0, not with the held bit.
        if (key == VK_CAPITAL)
            return (mods & KMOD_CAPS) != 0 ? 1 : 0;
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        const SDL_Scancode code = ScancodeOf(key);
        // The scan code must be known and lie inside the array SDL reports; otherwise the key
        // reads as not held.
        return code != SDL_SCANCODE_UNKNOWN && code < count && keys[code] != 0 ? kHeld : 0;
    }

    bool GetCursorPos(CursorPoint* point) override
    {
        // Desktop coordinates from SDL's global mouse state; this always reports success.
        SDL_GetGlobalMouseState(&point->x, &point->y);
        return true;
    }

    bool SetCursorPos(int x, int y) override { return SDL_WarpMouseGlobal(x, y) == 0; }

    int ShowCursor(bool show) override
    {
        // Each show adds one and each hide takes one away; e.g. two hides and one show leave -1,
        // so the pointer stays hidden.
        m_Counter += show ? 1 : -1;
        ApplyVisibility();
        return m_Counter;
    }

    void SetCursor(const CursorImage* image) override
    {
        // Null records that no picture is set, which hides the pointer; an image with no pixels
        // counts as set but keeps the current SDL cursor.
        m_bPicture = image != nullptr;
        if (image && !image->argb.empty())
            SetPicture(*image);
        ApplyVisibility();
    }

    CursorImage ClassCursor() override
    {
        // Our windows keep SDL's default pointer, which on X11 is the theme's arrow.
        if (VideoDriverIsX11())
            return X11ThemeArrow();
        return {};
    }

private:
    // SDL hides the pointer over all of its windows at once, which is what SetCursor(NULL) does to
    // the windows of our class.
    void ApplyVisibility()
    {
        // Before SDL video is initialised there is nothing to switch. The pointer is shown only
        // while the counter is 0 or more and a picture is set.
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_ShowCursor(m_Counter >= 0 && m_bPicture ? SDL_ENABLE : SDL_DISABLE);
    }

    void SetPicture(const CursorImage& image)
    {
        // The pixel count must equal width times height, e.g. 1024 values for 32x32; otherwise the
        // cursor is left unchanged.
        if (!SDL_WasInit(SDL_INIT_VIDEO) || image.width <= 0 || image.height <= 0 ||
            image.argb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            return;
        // The surface borrows the pixels with a pitch of 4 bytes per pixel, and it is freed as
        // soon as the cursor exists.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(image.argb.data()), image.width, image.height, 32, image.width * 4,
            SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return;
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
        SDL_FreeSurface(surface);
        if (!cursor)
            return;
        // The new cursor is made current before the old one is freed, so SDL is never left
        // pointing at a freed cursor.
        SDL_SetCursor(cursor);
        if (m_pCursor)
            SDL_FreeCursor(m_pCursor);
        m_pCursor = cursor;
    }

    static bool VideoDriverIsX11()
    {
        const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
        return driver && std::string(driver) == "x11";
    }

    int m_Counter = 0;
    // Starts true, so before any SetCursor the default pointer counts as a set picture.
    bool m_bPicture = true;
    // The last picture set (SDL's default pointer before); SDL frees its cursors when it quits.
    SDL_Cursor* m_pCursor = nullptr;
};

// Not owned; while it is non-null, Input() answers from it instead of from SDL.
InputQueries* g_pReplacement = nullptr;

}  // namespace

InputQueries& Input()
{
    static SdlInputQueries system;
    // The SDL instance is built on the first call and lives for the rest of the program; a
    // replacement wins whenever one is set.
    return g_pReplacement ? *g_pReplacement : system;
}

void SetInputQueries(InputQueries* queries)
{
    g_pReplacement = queries;
}

}  // namespace platform::desktop
