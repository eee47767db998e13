// The modes the GL back end offers per adapter: the desktop mode, then the monitor's own modes in
// 32-bit colour, each size and refresh rate once.
#include "platform/d3d9/GLDevice.h"

#include <gtest/gtest.h>

namespace {

using platform::desktop::DisplayMode;
using platform::desktop::kFormatR5G6B5;
using platform::desktop::kFormatX8R8G8B8;

// Keeps only a mode's size and rate, so cases can be compared without the format; the defaulted ==
// lets EXPECT_EQ compare whole vectors.
struct Size {
    UINT width, height, hz;
    bool operator==(const Size&) const = default;
};

// Flattens the list and also expects every mode to be in 32-bit colour.
std::vector<Size> Sizes(const std::vector<D3DDISPLAYMODE>& modes)
{
    std::vector<Size> sizes;
    for (const D3DDISPLAYMODE& m : modes) {
        EXPECT_EQ(m.Format, D3DFMT_X8R8G8B8);
        sizes.push_back({m.Width, m.Height, m.RefreshRate});
    }
    return sizes;
}

// In every case the 1920x1080 at 60 desktop mode comes first. An offered copy of it is not listed
// again, and 1280x720 at two rates gives two entries. Of the last case, only one 1024x768 remains:
// its duplicate, the 16-bit 640x480 and the 0x0 mode are dropped.
TEST(AdapterModes, DesktopModeFirstThenEachOfferedModeOnce)
{
    const D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    struct Case {
        const char* what;
        std::vector<DisplayMode> offered;
        std::vector<Size> expected;
    } cases[] = {
        {"no survey", {}, {{1920, 1080, 60}}},
        {"the monitor's modes, desktop not repeated",
         {{1920, 1080, 60, kFormatX8R8G8B8}, {1280, 720, 60, kFormatX8R8G8B8}, {1280, 720, 50, kFormatX8R8G8B8},
          {800, 600, 60, kFormatX8R8G8B8}},
         {{1920, 1080, 60}, {1280, 720, 60}, {1280, 720, 50}, {800, 600, 60}}},
        {"duplicates, 16-bit and empty modes left out",
         {{1024, 768, 60, kFormatX8R8G8B8}, {1024, 768, 60, kFormatX8R8G8B8}, {640, 480, 60, kFormatR5G6B5},
          {0, 0, 0, kFormatX8R8G8B8}},
         {{1920, 1080, 60}, {1024, 768, 60}}},
    };
    // The case name is printed on failure so a failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(Sizes(platform::d3d9::AdapterModeList(desktop, c.offered)), c.expected) << c.what;
}

}  // namespace
