// The wallpaper's state file, left behind by a run that was killed: only the two keys with X
// resource ids count.

#include "platform/desktop/WallpaperStateFile.h"

#include <gtest/gtest.h>


using platform::desktop::ParseWallpaperState;

TEST(WallpaperStateFile, OnlyTheTwoKeysWithResourceIdsCount)
{
    struct Case {
        const char* text;
        bool valid;
        unsigned long root, esetroot;
    };
    // The keys must come in the order _XROOTPMAP_ID, then ESETROOT_PMAP_ID. Each takes a decimal
    // value from 0 to 536870911 (2^29 - 1), and leading blanks, tabs and CRLF are accepted.
    // Negative, overflowing, trailing-junk, swapped, missing or empty input gives nullopt.
    const Case cases[] = {
        {"_XROOTPMAP_ID 4194305\nESETROOT_PMAP_ID 4194306\n", true, 4194305, 4194306},
        {"  _XROOTPMAP_ID\t0\r\nESETROOT_PMAP_ID 0", true, 0, 0},
        {"_XROOTPMAP_ID 536870911\nESETROOT_PMAP_ID 1\n", true, 536870911, 1},
        {"_XROOTPMAP_ID 536870912\nESETROOT_PMAP_ID 1\n", false, 0, 0},  // beyond 29 bits: no X id
        {"_XROOTPMAP_ID -1\nESETROOT_PMAP_ID 1\n", false, 0, 0},
        {"_XROOTPMAP_ID 18446744073709551616\nESETROOT_PMAP_ID 1\n", false, 0, 0},
        {"_XROOTPMAP_ID 12x\nESETROOT_PMAP_ID 1\n", false, 0, 0},
        {"ESETROOT_PMAP_ID 1\n_XROOTPMAP_ID 2\n", false, 0, 0},
        {"_XROOTPMAP_ID 2\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto state = ParseWallpaperState(c.text);
        ASSERT_EQ(state.has_value(), c.valid) << c.text;
        if (state) {
            EXPECT_EQ(state->rootPixmap, c.root) << c.text;
            EXPECT_EQ(state->esetroot, c.esetroot) << c.text;
            // Round trip: formatting a parsed state and parsing it again must give the same root
            // pixmap.
            const auto again = ParseWallpaperState(platform::desktop::FormatWallpaperState(*state));
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(again->rootPixmap, c.root);
        }
    }
}
