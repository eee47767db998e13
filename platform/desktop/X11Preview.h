#pragma once
// The screen saver's preview on X11: a child window inside a window of another program (the
// desktop's preview area), showing one still picture until that window goes away.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::desktop {

class CX11PreviewWindow {
public:
    CX11PreviewWindow();
    ~CX11PreviewWindow();
    CX11PreviewWindow(const CX11PreviewWindow&) = delete;
    CX11PreviewWindow& operator=(const CX11PreviewWindow&) = delete;

    // Creates a visible child of the parent covering the parent's whole area, on the display named
    // ($DISPLAY when empty). False (with a reason) when no display opens, the parent does not exist
    // or the window cannot be made.
    bool Create(unsigned long parent, const std::string& displayName = {}, std::string* error = nullptr);

    // Size of the window, fixed at creation: it does not follow later changes of the parent.
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    unsigned long Id() const { return m_Window; }

    // The picture to paint, exactly Width() x Height() pixels of 0xAARRGGBB, row by row. Without one
    // the window shows its background.
    void SetPicture(std::vector<std::uint32_t> pixels);

    // Paints whenever the window is exposed, until the window is destroyed together with its parent
    // (true) or the display connection breaks (false).
    bool RunUntilDestroyed();

private:
    struct State;
    std::unique_ptr<State> m_State;
    unsigned long m_Window = 0;
    int m_Width = 0;
    int m_Height = 0;
};

}  // namespace platform::desktop
