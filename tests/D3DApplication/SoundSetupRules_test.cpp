// The standalone rules of the application's sound set-up.

#include <gtest/gtest.h>

#include "D3DApplication/Sound/SoundSetupRules.h"
#include "Foundation/Log.h"

namespace {

TEST(SoundSetupRules, ReaderKindByName)
{
    // Only an all-lowercase or all-uppercase ".wav" with at least one character before it gives
    // kind 0; mixed case, other extensions, a bare ".wav" or "wav", an empty name and null all
    // give 1.
    const std::pair<const char*, int> table[] = {
        {"bell.wav", 0}, {"BELL.WAV", 0}, {"a.wav", 0}, {"bell.Wav", 1}, {"bell.ogg", 1},
        {".wav", 1},     {"wav", 1},      {"", 1},      {nullptr, 1},
    };
    for (const auto& [name, kind] : table)
        EXPECT_EQ(SoundReaderKindForName(name), kind) << (name ? name : "(null)");
}

TEST(SoundSetupRules, DistanceFactorFromTheMetreMarkers)
{
    float factor = 1.0f;
    // Markers 4 units apart give a factor of 1/4 = 0.25.
    ASSERT_TRUE(MetreDistanceFactor({0, 0, 0}, {0, 4, 0}, &factor));
    EXPECT_FLOAT_EQ(factor, 0.25f);
    const size_t mark = g_Log.Position();
    factor = 1.0f;
    // Coincident markers make the call return false, leave the factor at 1 and write a log line.
    EXPECT_FALSE(MetreDistanceFactor({2, 3, 4}, {2, 3, 4}, &factor));  // coincident: no infinite factor
    EXPECT_EQ(factor, 1.0f);
    EXPECT_NE(g_Log.TextSince(mark).find("the metre markers coincide"), std::string::npos);
}

TEST(SoundSetupRules, EffectVolumeScaling)
{
    // Each result matches the first argument times the second, divided by 100 and truncated: 33 ×
    // 50 = 1650, and 1650 / 100 gives 16.
    EXPECT_EQ(ScaledSoundsVolume(50, 80), 40u);
    EXPECT_EQ(ScaledSoundsVolume(100, 80), 80u);
    EXPECT_EQ(ScaledSoundsVolume(33, 50), 16u);
    EXPECT_EQ(ScaledSoundsVolume(0, 80), 0u);
}

TEST(SoundSetupRules, ListenerAtACameraSwapsYAndZ)
{
    DS3DLISTENER current{};
    current.flDistanceFactor = 0.5f;
    current.flRolloffFactor = 2.0f;
    current.flDopplerFactor = 1.0f;
    current.vVelocity = {1, 2, 3};
    D3DMATRIX view{};
    view._13 = 0.0f, view._23 = 1.0f, view._33 = 0.0f;  // looking along the scene's +Y
    // Position (1, 2, 3) comes out as (1, 3, 2). The view entries _13, _23, _33 = (0, 1, 0) become
    // a front of +Z, and the up vector (0, 0, 1) becomes +Y. The velocity and Doppler factor come
    // out zero, while the distance and rolloff factors are kept from current.
    const DS3DLISTENER l = ListenerAtCamera(current, {1, 2, 3}, view, {0, 0, 1});
    EXPECT_EQ(l.vPosition.x, 1);
    EXPECT_EQ(l.vPosition.y, 3);
    EXPECT_EQ(l.vPosition.z, 2);
    EXPECT_EQ(l.vOrientFront.z, 1);  // forward in DirectSound's terms
    EXPECT_EQ(l.vOrientTop.y, 1);    // scene Z up is DirectSound's Y up
    EXPECT_EQ(l.vVelocity.x, 0);
    EXPECT_EQ(l.flDopplerFactor, 0.0f);
    EXPECT_EQ(l.flDistanceFactor, 0.5f);
    EXPECT_EQ(l.flRolloffFactor, 2.0f);
}

}  // namespace
