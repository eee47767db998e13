#pragma once
// The preview in the desktop's screen-saver settings: a still picture of the city stretched over a
// child of the window the desktop names, living until that window is destroyed.

#include "platform/desktop/X11Preview.h"

#include <cstdint>
#include <string>
#include <vector>

namespace saver {

// The embedded picture (resource "JPEGFILE" 150) stretched to width x height without keeping its
// proportions, as 0xAARRGGBB rows; empty when the resource is missing or does not decode.
std::vector<std::uint32_t> LoadPreviewPicture(int width, int height);

class CPreviewWnd {
public:
    // Makes the child window over the parent's whole area and gives it the picture. False when the
    // window cannot be made; then nothing is shown.
    bool Create(unsigned long parent, const std::string& displayName = {});
    // Shows the picture until the parent takes the window down. True when it ended that way.
    bool Run();
    const platform::desktop::CX11PreviewWindow& Window() const { return m_Window; }

private:
    platform::desktop::CX11PreviewWindow m_Window;
};

// The module's preview mode. 0 when the preview ended with its parent, 2 when it could not be shown.
int RunPreview(unsigned long parent);

}  // namespace saver
