#pragma once
// Key and cursor queries in the shape of GetKeyState, GetCursorPos, SetCursorPos, ShowCursor and
// SetCursor: virtual-key codes, desktop coordinates. The window system answers them unless a test
// has put its own answers in place.

#include <cstdint>
#include <vector>

namespace platform::desktop {

struct CursorPoint {
    int x = 0;
    int y = 0;
};

// A pointer's picture: rows top-down, 0xAARRGGBB, alpha 0 transparent; the hot spot in pixels.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> argb;
};

class InputQueries {
public:
    virtual ~InputQueries() = default;
    // Bit 15 (the sign) set while the key is held; bit 0 the toggle state of lock keys.
    virtual int16_t GetKeyState(int virtualKey) = 0;
    virtual bool GetCursorPos(CursorPoint* point) = 0;
    virtual bool SetCursorPos(int x, int y) = 0;
    // The display counter after the change, as ShowCursor counts: shown while it is 0 or more.
    virtual int ShowCursor(bool show) = 0;
    // The pointer's picture over our windows: null hides it there (the ShowCursor counter aside),
    // until a picture is set again.
    virtual void SetCursor(const CursorImage* image) = 0;
    // The picture our windows give the pointer (the window class's cursor): the desktop theme's
    // arrow; empty (no pixels) where the window system has none to give.
    virtual CursorImage ClassCursor() = 0;
};

// The queries in use: the window system's, or those set by SetInputQueries.
InputQueries& Input();
// Tests: answer from these (not owned); nullptr returns to the window system.
void SetInputQueries(InputQueries* queries);

}  // namespace platform::desktop
