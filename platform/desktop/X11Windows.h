#pragma once
// Windows of other programs on the X display: the preview parent that the desktop names on the
// screen saver's command line.

#include <string>
#include <vector>

namespace platform::desktop {

enum class WindowCheck { Exists, Missing, NoDisplay };

// Whether the X window with the id exists on the display ($DISPLAY when empty). Id 0 is no window.
WindowCheck CheckX11Window(unsigned long id, const std::string& displayName = {});

}  // namespace platform::desktop

namespace platform::desktop {

// One connection to an X display for making and inspecting plain windows: what the desktop does
// with its preview area, done by hand (tools and tests).
class CX11WindowTool {
public:
    CX11WindowTool() = default;
    ~CX11WindowTool();
    CX11WindowTool(const CX11WindowTool&) = delete;
    CX11WindowTool& operator=(const CX11WindowTool&) = delete;

    // False when the display ($DISPLAY when empty) cannot be opened.
    bool Open(const std::string& displayName = {});

    // A mapped top-level window of that size; 0 on failure.
    unsigned long CreateWindow(int width, int height);
    void DestroyWindow(unsigned long id);
    // The direct children of a window, bottom first; empty when it has none or does not exist.
    std::vector<unsigned long> Children(unsigned long id);
    // Width and height; false when the window does not exist.
    bool Size(unsigned long id, int& width, int& height);
    // The root window of the default screen; 0 when the display is not open.
    unsigned long Root();
    // The window the window is transient for (WM_TRANSIENT_FOR); 0 when none.
    unsigned long TransientFor(unsigned long id);
    // The colour 0xRRGGBB at a point of the window as the screen shows it; -1 when it can't be read.
    long Pixel(unsigned long id, int x, int y);

private:
    void* m_Display = nullptr;
};

}  // namespace platform::desktop
