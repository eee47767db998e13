#pragma once
// Key and cursor queries in the shape of GetKeyState, GetCursorPos, SetCursorPos and ShowCursor:
// virtual-key codes, desktop coordinates. The window system answers them unless a test has put
// its own answers in place.

#include <cstdint>

namespace platform::desktop {

struct CursorPoint {
    int x = 0;
    int y = 0;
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
};

// The queries in use: the window system's, or those set by SetInputQueries.
InputQueries& Input();
// Tests: answer from these (not owned); nullptr returns to the window system.
void SetInputQueries(InputQueries* queries);

}  // namespace platform::desktop
