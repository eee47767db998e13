#pragma once
// A private Xvfb made this process's desktop for a scope: DISPLAY names it, Wayland is hidden and
// Qt takes its X11 platform, so the windows, boxes and tray icons a test opens land on it.

#include "support/ScopedTestDirs.h"
#include "support/XvfbServer.h"

#include <optional>
#include <string>

namespace testing_support {

class XvfbDesktop {
public:
    explicit XvfbDesktop(const std::string& screen = "1280x1024x24") : m_Server(screen)
    {
        if (!Started())
            return;
        m_Display.emplace("DISPLAY", m_Server.Display());
        m_Wayland.emplace("WAYLAND_DISPLAY", std::nullopt);
        m_Qt.emplace("QT_QPA_PLATFORM", std::string("xcb"));
    }

    bool Started() const { return !m_Server.Display().empty(); }
    const std::string& Display() const { return m_Server.Display(); }

private:
    XvfbServer m_Server;
    // Restored before the server stops (members end in reverse order).
    std::optional<ScopedEnv> m_Display, m_Wayland, m_Qt;
};

}  // namespace testing_support

// Skips the test where Xvfb is not installed and fails it where Xvfb does not start; otherwise
// `name` is the test's desktop until the end of the enclosing scope.
#define VELLMOOR_XVFB_DESKTOP_OR_SKIP(name)                                  \
    if (!testing_support::ProgramExists("Xvfb"))                             \
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";              \
    testing_support::XvfbDesktop name;                                       \
    ASSERT_TRUE(name.Started()) << "Xvfb did not start"
