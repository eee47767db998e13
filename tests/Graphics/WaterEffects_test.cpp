// The water's XML effects as shipped: each reads and compiles without a message.

#include "EffectTestSupport.h"

#include <fstream>
#include <iterator>

namespace {

using WaterEffects = RecordingDeviceFixture;

TEST_F(WaterEffects, ShippedWaterEffectsCompileWithoutAMessage)
{
    for (const char* file : {"WaterDepth.xml", "WaterSpec.xml", "WaterCubemap.xml"}) {
        SCOPED_TRACE(file);
        // The shipped effects are read from the assets tree, two levels above the test data
        // directory, so edits to those files are tested directly.
        std::ifstream in(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/" + file, std::ios::binary);
        ASSERT_TRUE(in);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool found = false;
        const Effect effect = Read(text, &found);
        EXPECT_TRUE(found);
        // gtest evaluates the streamed messages[0] only when the assertion fails, that is, only
        // when the list is not empty.
        ASSERT_TRUE(messages.empty()) << messages[0];
        ASSERT_EQ(effect.GetTechniques().size(), 1u);
        const Pass& pass = effect.GetTechniques()[0].GetPass(0);
        EXPECT_EQ(pass.VertexShaders().size(), 1u);
        EXPECT_EQ(pass.PixelShaders().size(), 1u);
    }
}

}  // namespace
