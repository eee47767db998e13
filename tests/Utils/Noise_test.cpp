/*
 * Checks the noise and random-number helpers. Perlin noise must be exactly zero at integer lattice
 * points, stay within [-1, 1], change only slightly over small steps, reach beyond ±0.3, and
 * repeat every 256 cells. Random floats must hit both ends of their range.
 */
#include "Utils/Noise.h"

#include <gtest/gtest.h>

#include <cmath>


namespace {

TEST(PerlinNoise, ZeroOnTheLatticeBoundedAndContinuousBetween)
{
    for (int i = -3; i <= 3; ++i)
        EXPECT_EQ(PerlinNoise3D(static_cast<float>(i), static_cast<float>(2 * i), 300.0f), 0.0f);
    float low = 0.0f, high = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const float x = i * 0.137f, y = i * 0.071f - 40.0f, z = i * 0.029f;
        const float n = PerlinNoise3D(x, y, z);
        low = std::min(low, n);
        high = std::max(high, n);
        EXPECT_LE(std::fabs(n), 1.0f);
        EXPECT_NEAR(PerlinNoise3D(x + 1e-3f, y, z), n, 0.01f);
    }
    EXPECT_LT(low, -0.3f);
    EXPECT_GT(high, 0.3f);
    // The permutation repeats every 256 cells.
    EXPECT_NEAR(PerlinNoise3D(0.3f, 0.6f, 0.2f), PerlinNoise3D(256.3f, 0.6f, 0.2f), 1e-4f);
}

TEST(RandomFloat, CoversBothEnds)
{
    // A raw value of 0 gives exactly the lower bound, and 32767 gives exactly the upper one.
    EXPECT_EQ(RandomFloatOf(0, 2.0f, 5.0f), 2.0f);
    EXPECT_EQ(RandomFloatOf(32767, 2.0f, 5.0f), 5.0f);
    for (int i = 0; i < 1000; ++i) {
        const float r = RandomFloat(-1.0f, 1.0f);
        EXPECT_GE(r, -1.0f);
        EXPECT_LE(r, 1.0f);
    }
}

}  // namespace
