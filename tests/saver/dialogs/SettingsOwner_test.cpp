/*
 * Checks that the module, given an X window id as "/c:<id>", opens a window whose transient-for
 * hint names that id. It starts a private Xvfb server and creates the owner window there with
 * CX11WindowTool. It then starts the module as its own process through /usr/bin/env, so DISPLAY
 * and the Qt platform choice reach that process only. The test polls the root window's children
 * until one is transient for the owner or the wait runs out, and ends the module before reporting.
 */
#include "Foundation/SysUtils.h"
#include "platform/desktop/X11Windows.h"
#include "platform/system/Process.h"
#include "saver/ModuleNames.h"
#include "saver/SaverFixture.h"

#include "support/XvfbServer.h"

#include <chrono>
#include <thread>

using namespace saver_test;

namespace {

TEST_F(SaverTest, SettingsDialogStaysAboveTheOwnerWindowItIsGiven)
{
    // Skipped rather than failed where Xvfb is missing, since every later step needs its display.
    if (!testing_support::ProgramExists("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    // The module runs as a second process on this test's store: no statistics leave the machine.
    ASSERT_EQ(WriteRegistryString(platform::system::RegistryRoot::LocalMachine, saver::kCompanyKey, "DisableAnalytics",
                                  "1"),
              0);
    testing_support::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    platform::desktop::CX11WindowTool tool;
    ASSERT_TRUE(tool.Open(server.Display()));
    const unsigned long owner = tool.CreateWindow(320, 200);
    ASSERT_NE(owner, 0u);

    platform::system::SpawnRequest request;
    request.program = "/usr/bin/env";
    request.arguments = {"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb", SAVER_MODULE,
                         "/c:" + std::to_string(owner)};
    const auto process = platform::system::SpawnProcess(request);
    ASSERT_TRUE(process);
    bool found = false;
    // Checks every 50 ms. The 20000 bound counts only the sleeps, so the real wait is longer by
    // the time spent listing windows.
    for (int waited = 0; waited < 20000 && !found; waited += 50) {
        for (unsigned long window : tool.Children(tool.Root()))
            found = found || tool.TransientFor(window) == owner;
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Killed whatever the outcome and waited on with -1, so the process is gone before the
    // expectation can end the test.
    platform::system::KillProcess(*process, true);
    platform::system::WaitProcess(*process, -1);
    EXPECT_TRUE(found) << "no window of the module is transient for the owner";
}

}  // namespace
