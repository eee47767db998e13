/*
 * Tests the preview picture on its own and the module's preview mode inside a real X server. The
 * first test checks LoadPreviewPicture at several sizes: one pixel per point, filling the whole
 * area, and empty when the width is zero. The second starts Xvfb and makes a parent window. It
 * runs the module with "/p" and that window's id, waits for exactly one child window of the
 * parent's size, and compares four of its pixels with the scaled picture. It then destroys the
 * parent and expects the module to exit with 0 on its own. The second test is skipped when Xvfb is
 * not installed.
 */
#include "platform/desktop/X11Windows.h"
#include "platform/system/Process.h"
#include "saver/PreviewWnd.h"

#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TEST(PreviewPicture, StretchesOverAnySize)
{
    // The sizes include a tall thin 7x90 and a wide flat 300x40 as well as the usual 152x112.
    for (const auto& [w, h] : {std::pair{152, 112}, std::pair{300, 40}, std::pair{7, 90}}) {
        const std::vector<std::uint32_t> pixels = saver::LoadPreviewPicture(w, h);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w * h));
        // Sky at the top, sea at the bottom: the picture fills the whole area.
        const std::uint32_t top = pixels[static_cast<std::size_t>(w / 2)];
        // Pixels are row after row, so point (x, y) is at y*w + x. For 152x112 the top centre is
        // index 76 and the bottom centre is 111*152 + 76 = 16948.
        const std::uint32_t bottom = pixels[static_cast<std::size_t>((h - 1) * w + w / 2)];
        EXPECT_NE(top, bottom);
        EXPECT_GT(bottom & 0xFF, (bottom >> 16) & 0xFF) << "the sea is blue";
    }
    // A zero width gives an empty picture.
    EXPECT_TRUE(saver::LoadPreviewPicture(0, 10).empty());
}

// Polls every 20 ms until the limit, then checks once more, so a condition that becomes true
// during the last sleep still counts. For example, 15000 ms allows 750 polls plus the final check.
bool WaitFor(const std::function<bool()>& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Sums the absolute differences of the three low bytes and ignores the top byte. For example,
// 0x102030 and 0x0F2233 differ by 1 + 2 + 3 = 6.
long Distance(long a, long b)
{
    long sum = 0;
    for (int shift : {0, 8, 16})
        sum += std::labs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF));
    return sum;
}

TEST(PreviewUnderXvfb, ChildShowsThePictureAndTheModuleEndsWithItsParent)
{
    if (!testing_support::ProgramExists("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    testing_support::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    platform::desktop::CX11WindowTool tool;
    ASSERT_TRUE(tool.Open(server.Display()));
    const int width = 200, height = 150;
    const unsigned long parent = tool.CreateWindow(width, height);
    ASSERT_NE(parent, 0u);

    platform::system::SpawnRequest request;
    request.program = "/usr/bin/env";
    // env sets DISPLAY for the module alone; "/p" with the parent's id asks for the preview inside
    // that window.
    request.arguments = {"DISPLAY=" + server.Display(), SAVER_MODULE, "/p", std::to_string(parent)};
    const auto process = platform::system::SpawnProcess(request);
    ASSERT_TRUE(process);

    std::vector<unsigned long> children;
    // The assignment inside the condition keeps the last list, so children[0] is the one child
    // once the wait succeeds.
    ASSERT_TRUE(WaitFor([&] { return (children = tool.Children(parent)).size() == 1; }, 15000))
        << "no preview window appeared";
    int w = 0, h = 0;
    ASSERT_TRUE(tool.Size(children[0], w, h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    // The picture, stretched: points of the window match the same points of the scaled picture.
    const std::vector<std::uint32_t> expected = saver::LoadPreviewPicture(width, height);
    ASSERT_FALSE(expected.empty());
    const std::pair<int, int> points[] = {{100, 5}, {10, 140}, {190, 140}, {54, 60}};
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto& [x, y] : points) {
                // The mask drops the top byte; a total difference of up to 24 over the three
                // channels is accepted.
                const long want = static_cast<long>(expected[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF);
                if (Distance(tool.Pixel(children[0], x, y), want) > 24)
                    return false;
            }
            return true;
        },
        10000))
        << "the window does not show the picture";

    // Destroying the parent must end the module. On a timeout the process is killed and waited
    // for, so it does not outlive the test.
    tool.DestroyWindow(parent);
    const platform::system::WaitResult result = platform::system::WaitProcess(*process, 15000);
    if (result.status == platform::system::WaitStatus::TimedOut) {
        platform::system::KillProcess(*process, true);
        platform::system::WaitProcess(*process, -1);
        FAIL() << "the module did not end with its parent";
    }
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
