// The motion model's numbers: speed profile along short and long paths, the manual ramp, turning
// the short way round, and the degenerate profiles that must not divide by zero.

#include "scenery/people/UnitMotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const UnitProfile kSpeed{10.0f, 1.0f, 10.0f, 10.0f};

TEST(UnitMotion, SpeedProfileAlongAPath)
{
    struct Case {
        UnitProfile profile;
        float covered, total, speed;
    };
    const Case cases[] = {
        {kSpeed, 0.0f, 30.0f, 1.0f},     {kSpeed, 5.0f, 30.0f, 5.5f},     {kSpeed, 10.0f, 30.0f, 10.0f},
        {kSpeed, 20.0f, 30.0f, 10.0f},   {kSpeed, 25.0f, 30.0f, 5.5f},    {kSpeed, 30.0f, 30.0f, 1.0f},
        // a short path splits the ramps at its middle but divides by the full distances
        {kSpeed, 4.999f, 10.0f, 5.4991f}, {kSpeed, 5.001f, 10.0f, 5.4991f},
        // ramps of length 0 give their end values instead of a division by zero
        {{10.0f, 1.0f, 0.0f, 0.0f}, 0.0f, 5.0f, 10.0f}, {{10.0f, 1.0f, 0.0f, 0.0f}, 5.0f, 5.0f, 10.0f},
        {{10.0f, 1.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 10.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EvaluateProfile(c.profile, c.covered, c.total), c.speed, 1e-3f)
            << c.covered << " of " << c.total;
}

TEST(UnitMotion, ManualRampLosesFourPointZeroFivePerSecondAndStopsAtTheTarget)
{
    float speed = 10.0f;
    speed = RampSpeed(kSpeed, speed, 2.0f, 1.0f);
    EXPECT_NEAR(speed, 10.0f - 4.05f, 1e-4f);
    EXPECT_EQ(RampSpeed(kSpeed, speed, 2.0f, 1.0f), 2.0f);
    EXPECT_NEAR(RampSpeed(kSpeed, 2.0f, 10.0f, 0.5f), 2.0f + 2.025f, 1e-4f);
    EXPECT_EQ(RampSpeed(kSpeed, 2.0f, 9.0f, 10.0f), 9.0f);
    EXPECT_EQ(RampSpeed({10.0f, 1.0f, 0.0f, 0.0f}, 5.0f, 2.0f, 0.1f), 2.0f);
}

TEST(UnitMotion, TurnRateFollowsSpeedAndSurvivesAFlatProfile)
{
    EXPECT_NEAR(SpeedDependentTurnRate(5.5f, 1.0f, 10.0f, 0.0f, 2.0f), 1.0f, 1e-5f);
    EXPECT_EQ(SpeedDependentTurnRate(3.0f, 3.0f, 3.0f, 0.5f, 2.0f), 2.0f);
}

TEST(UnitMotion, TurnsTheShortWayRound)
{
    // 6.0 to 0.2 goes up through 2 pi, not down across 5.8 radians
    float angle = TurnStep(6.0f, 0.2f, 0.1f);
    EXPECT_NEAR(angle, 6.1f, 1e-5f);
    for (int i = 0; i < 10 && angle != 0.2f; ++i)
        angle = TurnStep(angle, 0.2f, 0.1f);
    EXPECT_NEAR(angle, 0.2f, 1e-5f);
    EXPECT_NEAR(TurnStep(0.2f, 6.0f, 0.1f), 0.1f, 1e-5f);
    EXPECT_NEAR(TurnStep(1.0f, 2.0f, 0.25f), 1.25f, 1e-5f);
    EXPECT_EQ(TurnStep(1.0f, 1.1f, 0.25f), 1.1f);
    EXPECT_EQ(TurnStep(FLT_MAX, 1.1f, 0.25f), 1.1f);
}

}  // namespace
