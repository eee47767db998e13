// The stadium loop of custom paths: its points about a segment, and the refusal of a segment of
// length 0.

#include "scenery/people/FilletRect.h"

#include "Utils/Lua/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Single-precision pi, used for the half-circle angles.
constexpr float kPi = 3.14159265358979f;

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what)
{
    // Each axis is compared separately with a 1e-4 tolerance and the message names the point
    // checked.
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(FilletRect, LoopAboutATenUnitSegment)
{
    std::vector<D3DXVECTOR3> points;
    ASSERT_TRUE(BuildFilletRectPoints({0, 0, 0}, {10, 0, 0}, {2, 5, 0}, points));
    ASSERT_EQ(points.size(), 24u);  // 3 + 6 + 6 + 7 + 1 + 1
    ExpectNear(points[0], {5, 2, 0}, "side one starts at the middle");
    ExpectNear(points[1], {7.5f, 2, 0}, "steps of s = 2.5");
    ExpectNear(points[2], {10, 2, 0}, "side one ends above P1");
    // The half circle is split into seven steps starting straight above P1, so the first point
    // lies one step, pi / 7, past the top.
    const float a = kPi / 2 - kPi / 7;
    ExpectNear(points[3], {10 + 2 * std::cos(a), 2 * std::sin(a), 0}, "first half-circle point");
    ExpectNear(points[9], {10, -2, 0}, "side two starts below P1");
    ExpectNear(points[14], {0, -2, 0}, "side two ends below P0");
    ExpectNear(points[21], {0, 2, 0}, "the last half-circle point is P0 + r q");
    ExpectNear(points[22], {2.5f, 2, 0}, "side one's first half");
    ExpectNear(points[23], points[0], "closed");
    for (const D3DXVECTOR3& p : points) {
        // Beyond either end the distance is taken to that end point; in between it is the height
        // above the x axis.
        const float toSegment = p.x < 0 ? std::hypot(p.x, p.y) : p.x > 10 ? std::hypot(p.x - 10, p.y) : std::fabs(p.y);
        EXPECT_NEAR(toSegment, 2.0f, 1e-4f) << "every point lies r from the segment";
    }
}

TEST(FilletRect, CountBelowFiveIsRaisedAndEqualEndsAreRefused)
{
    std::vector<D3DXVECTOR3> points;
    // The direction has no x part here; the check guards against a division by it giving
    // non-finite points.
    ASSERT_TRUE(BuildFilletRectPoints({0, 0, 0}, {0, 8, 0}, {1, 2, 0}, points));
    EXPECT_EQ(points.size(), 24u);
    for (const D3DXVECTOR3& p : points)
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "a vertical segment";

    LogWatch log;
    std::vector<D3DXVECTOR3> none;
    EXPECT_FALSE(BuildFilletRectPoints({3, 3, 0}, {3, 3, 0}, {2, 5, 0}, none));
    EXPECT_TRUE(none.empty());
    // A refused segment leaves the output empty and logs this error line.
    EXPECT_TRUE(log.Has("Error at function UnitManager::BuildCustomPathFilletRect, failed to build path"));
}

}  // namespace
