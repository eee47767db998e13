// The renderer's message box: shown on a desktop (a private Xvfb; it closes itself), never without one.
#include "platform/desktop/dialogs/MessageBox.h"

#include "support/ScopedTestDirs.h"
#include "support/XvfbDesktop.h"

#include <gtest/gtest.h>

using platform::desktop::ShowMessageBox;
using testing_support::ScopedEnv;

namespace {

TEST(MessageBox, ShownOnADesktopOnly)
{
    {
        ScopedEnv display{"DISPLAY", std::nullopt};
        ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
        EXPECT_FALSE(ShowMessageBox("Error!", "no desktop")) << "headless: nothing to show it on";
    }
    VELLMOOR_XVFB_DESKTOP_OR_SKIP(desktop);
    {
        ScopedEnv offscreen{"SDL_VIDEODRIVER", std::string("offscreen")};
        EXPECT_FALSE(ShowMessageBox("Error!", "drawn off screen")) << "an off-screen renderer shows no box";
    }
    ScopedEnv sdl{"SDL_VIDEODRIVER", std::nullopt};
    EXPECT_TRUE(ShowMessageBox("Error!", "Can't find the resource file!", 200));
}

}  // namespace
