/*
 * Checks GLWindow::AskForGLThread against a table of cases. Each case sets VELLMOOR_GL_THREAD and
 * mesa_glthread only for its own loop pass, then compares the return value and what mesa_glthread
 * holds afterwards.
 */
#include "platform/desktop/GLWindow.h"

#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using platform::desktop::GLWindow;
using testing_support::ScopedEnv;

// The switch only asks Mesa when told to, and never overrides what the user told Mesa.
TEST(GLThreadSwitch, AsksMesaOnlyWhenTurnedOnAndKeepsTheUsersChoice)
{
    struct Case {
        std::optional<std::string> wanted, usersOwn;
        bool asked;
        std::optional<std::string> result;
    };
    // Only the exact value "1" turns the switch on, and "yes" does not. A mesa_glthread the user
    // already set keeps its value, yet the call still reports true.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, std::nullopt},
        {"0", std::nullopt, false, std::nullopt},
        {"yes", std::nullopt, false, std::nullopt},
        {"1", std::nullopt, true, "true"},
        {"1", "false", true, "false"},
    };
    for (const Case& c : cases) {
        ScopedEnv wanted("VELLMOOR_GL_THREAD", c.wanted);
        ScopedEnv mesa("mesa_glthread", c.usersOwn);
        EXPECT_EQ(GLWindow::AskForGLThread(), c.asked) << c.wanted.value_or("(unset)");
        const char* now = std::getenv("mesa_glthread");
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.result) << c.wanted.value_or("(unset)");
    }
}
