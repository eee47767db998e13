// The waving objects' pieces that need no scene: the list grammar, the fog colour's bytes, the
// shader variant names and the wind.

#include "Utils/Timer.h"
#include "scenery/environment/ColorBytes.h"
#include "scenery/environment/Leaves.h"
#include "scenery/environment/LeavesList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A header is the line without its first and last character, so "[A] " gives "A]". Names before
// any header fall into a group named "". An empty line adds nothing, a header with no names after
// it leaves no group, and "[]" does not start a new group.
TEST(LeavesList, GroupsFollowTheirHeadersAndEmptyOnesAreDropped)
{
    using Groups = std::vector<LeavesListGroup>;
    const struct {
        const char* name;
        std::vector<std::string> lines;
        Groups expected;
    } cases[] = {
        {"shipped", {"[Flags]", "Flags_01", "[Flags_circus]", "Flags_circus_01"},
         {{"Flags", {"Flags_01"}}, {"Flags_circus", {"Flags_circus_01"}}}},
        {"[A] then [B]: A is dropped", {"[A]", "[B]", "b_01"}, {{"B", {"b_01"}}}},
        {"[] is ignored", {"[A]", "a_01", "[]", "a_02"}, {{"A", {"a_01", "a_02"}}}},
        {"a trailing space keeps the bracket", {"[A] ", "a_01"}, {{"A]", {"a_01"}}}},
        {"names before any header", {"loose_01", "", "[A]", "a_01"}, {{"", {"loose_01"}}, {"A", {"a_01"}}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        const Groups groups = ParseLeavesList(c.lines);
        ASSERT_EQ(groups.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].name, c.expected[i].name) << c.name;
            EXPECT_EQ(groups[i].patterns, c.expected[i].patterns) << c.name;
        }
    }
}

// The channel times 255 is truncated and then clamped to 0..255. For example, 0.5 gives 127.5,
// which becomes 127; 0.999 gives 254.7, which becomes 254; 1.5 stops at 255.
TEST(LeavesFog, ChannelsAreTruncatedAndClampedToAByte)
{
    const struct {
        float value;
        unsigned byte;
    } cases[] = {{0.5f, 127}, {1.0f, 255}, {1.5f, 255}, {0.2f, 51}, {0.999f, 254}, {-0.3f, 0}, {0.0f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(TruncatedByte(c.value), c.byte) << c.value;
        // The colour has alpha 0xFF and takes the first argument in bits 16..23; green 0 and blue
        // 1 give 0x00 and 0xFF.
        EXPECT_EQ(LeavesFogColor(c.value, 0, 1), 0xFF0000FFu | (c.byte << 16)) << c.value;
    }
}

// Modes 0 and 3 both give the linear variant. Projection shadows add "ProjShadows", and lighting
// off adds "NoLighting".
TEST(LeavesShaders, TheFogModePicksTheVariantAndTheFileName)
{
    const struct {
        int mode;
        bool lighting, projectionShadows;
        const char* file;
    } cases[] = {
        {0, true, false, "LeavesFogLinear.vsh"},      {3, true, false, "LeavesFogLinear.vsh"},
        {1, true, false, "LeavesFogExp.vsh"},         {2, true, false, "LeavesFogExp2.vsh"},
        {1, false, false, "LeavesNoLightingFogExp.vsh"}, {3, true, true, "LeavesProjShadowsFogLinear.vsh"},
        {2, false, true, "LeavesProjShadowsFogExp2.vsh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeavesManager::ShaderFileName(c.lighting, c.projectionShadows, LeavesManager::VariantOf(c.mode)),
                  c.file)
            << c.mode;
}

// Moves on one second per Update, so the time changes every frame while the distortion must stay
// the same.
class StoppedClock : public CTimer {
public:
    void Update() override { m_Time += 1.0; }
    double GetTime() override { return m_Time; }
    void SetTime(float time) override { m_Time = time; }

private:
    double m_Time = 0;
};

TEST(LeavesWind, WithoutChangeTheDistortionIsTheTunedOneTimesTheLowestScale)
{
    StoppedClock clock;
    // A manager without a scene is enough for UpdateDistortion.
    LeavesManager manager(nullptr, &clock);
    Leaves leaves(manager, &clock);
    leaves.m_WaveDistortX = D3DXVECTOR4(0, 0, 0, 0.1f);
    leaves.m_WaveDistortZ = D3DXVECTOR4(1, 2, 3, 4);
    leaves.m_WindMinScale = 0.2f;
    leaves.m_WindMaxScale = 0.3f;
    // With a change frequency of 0 the scale stays at the minimum 0.2, so 0.1 becomes 0.02 and 3
    // becomes 0.6 on every frame.
    leaves.m_WindChangeFrequency = 0.0f;
    for (int frame = 0; frame < 3; ++frame) {
        clock.Update();
        leaves.UpdateDistortion();
        EXPECT_FLOAT_EQ(leaves.m_CurrentDistortX.w, 0.02f);
        EXPECT_FLOAT_EQ(leaves.m_CurrentDistortZ.z, 0.6f);
    }
    EXPECT_EQ(leaves.m_SortDistance, FLT_MAX) << "until the first update";
}

}  // namespace
