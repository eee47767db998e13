// The tuning file embedded in the program.

#include "Utils/TuningControl.h"
#include "Utils/TuningShell.h"

#include <gtest/gtest.h>

#include "Foundation/Log.h"

namespace {

TEST(ShippedTuning, LoadsCleanlyWithTheEditorDefaults)
{
    TuningControl tuning;
    // Any log text written during loading counts as a failure, so the mark is taken just before
    // the load.
    const std::size_t mark = g_Log.Position();
    ASSERT_TRUE(tuning.LoadFromResource());
    EXPECT_EQ(g_Log.TextSince(mark), "");

    const TuningDrawSettings settings = ReadTuningDrawSettings(tuning, 1.0f);
    EXPECT_FLOAT_EQ(settings.activeAdd.r, 0.79f);
    EXPECT_FLOAT_EQ(settings.leaves.g, 0.6f);
    EXPECT_FLOAT_EQ(settings.filter.b, 0.5f);
    EXPECT_FLOAT_EQ(settings.path.r, 0.7f);
    EXPECT_TRUE(settings.backgroundOn);
    EXPECT_EQ(settings.tabShift, 15);
    EXPECT_EQ(settings.linesShown, 7);
    EXPECT_EQ(settings.posY, 240.0f);
    EXPECT_EQ(settings.backgroundMarginY, 5.0f);
    // Get returns the stored value, not the default passed, when the name already exists. A result
    // of 0 here therefore shows that the file switched these off.
    EXPECT_EQ(tuning.Get("Tuning.EnableDraw", 1.0f), 0.0f);
    EXPECT_EQ(tuning.Get("EnableControl", 1.0f), 0.0f);
    EXPECT_EQ(tuning.Get("MipMapNumber", 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(tuning.Get("MultipassDepthBias", 0.0f), -0.00001f);
    const TuningControl::CLeaf* fog = tuning.FindLeaf("Fog.Mode");
    ASSERT_NE(fog, nullptr);
    // Fog.Mode comes back as its text value, not as a number.
    EXPECT_EQ(fog->GetValue(0).GetValueText(), "D3DFOG_EXP");
    EXPECT_EQ(tuning.FindLeaf("Tuning.FontScale")->GetInfo().stepExponent, -1);
}

}  // namespace
