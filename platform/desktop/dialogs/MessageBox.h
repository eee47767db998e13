#pragma once
// A message box for the renderer's fatal messages, shown with Qt on the user's desktop.

#include <string>

namespace platform::desktop {

// Shows a modal box with the text and one OK button and waits until it is closed. closeAfterMs > 0
// closes it by itself after that long (for tests). False, at once, when there is no desktop to show
// it on: no X or Wayland display, or the renderer draws off screen.
bool ShowMessageBox(const std::string& title, const std::string& text, int closeAfterMs = 0);

}  // namespace platform::desktop
