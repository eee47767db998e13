/*
 * Tests the arc-length spline. Through only fills control points and sets m_bRebuild, and GetPoint
 * then builds the segments itself, as the tests that never call Build show. GetPoint takes a
 * distance along the curve, writes the point and sets m_Tangent. Outside [0, length] it returns
 * false and leaves the output untouched. Errors are checked through the global log, and DrawDebug
 * through the debug line batch.
 */
#include "Utils/Spline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Foundation/Log.h"

namespace {

// The control point distances are left at 0 here and are filled in when the spline is built.
CSpline Through(std::initializer_list<SplineVector> points)
{
    CSpline spline;
    for (const SplineVector& p : points)
        spline.m_ControlPoints.push_back({0.0f, p});
    spline.m_bRebuild = true;
    return spline;
}

float Distance(const SplineVector& a, const SplineVector& b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

TEST(Spline, StraightTwoPointSpline)
{
    CSpline spline = Through({{0, 0, 0}, {10, 0, 0}});
    spline.Build();
    ASSERT_EQ(spline.m_Segments.size(), 1u);
    EXPECT_NEAR(spline.GetLength(), 10.0f, 1e-4f);
    SplineVector p;
    ASSERT_TRUE(spline.GetPoint(5.0f, p));
    EXPECT_NEAR(p.x, 5.0f, 1e-4f);
    EXPECT_NEAR(spline.m_Tangent.x, 1.0f, 1e-5f);
    ASSERT_TRUE(spline.GetPoint(spline.GetLength(), p));
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    const SplineVector before = p;
    // 10.5 lies past the end and -1 before the start, so both calls fail and p keeps the end point
    // from the earlier call.
    EXPECT_FALSE(spline.GetPoint(10.5f, p));
    EXPECT_FALSE(spline.GetPoint(-1.0f, p));
    EXPECT_EQ(p.x, before.x);
}

TEST(Spline, EqualDistancesGiveEvenlySpacedPointsOnACurve)
{
    CSpline spline = Through({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 20, 0}, {0, 40, 5}});
    SplineVector p;
    ASSERT_TRUE(spline.GetPoint(0.0f, p));
    // Distances of the control points add up along the curve.
    EXPECT_EQ(spline.m_ControlPoints[0].distance, 0.0f);
    // Each distance is at least the previous one plus the straight chord, because a curve between
    // two points is never shorter than the line joining them. The 1e-3 allows for rounding.
    for (std::size_t i = 1; i < spline.m_ControlPoints.size(); ++i)
        EXPECT_GT(spline.m_ControlPoints[i].distance, spline.m_ControlPoints[i - 1].distance +
                                                          Distance(spline.m_ControlPoints[i].position,
                                                                   spline.m_ControlPoints[i - 1].position) - 1e-3f);
    const float length = spline.GetLength();
    const int steps = 200;
    SplineVector previous;
    spline.GetPoint(0.0f, previous);
    const float expected = length / steps;
    for (int i = 1; i <= steps; ++i) {
        // std::min keeps the last sample at exactly length, where float rounding of 200 * expected
        // could land past the end and make GetPoint fail.
        ASSERT_TRUE(spline.GetPoint(std::min(i * expected, length), p)) << i;
        // Arc-length sampling: each step covers about the same distance; the table's 11 samples per
        // segment leave some unevenness, where sampling by parameter would differ severalfold.
        EXPECT_NEAR(Distance(previous, p), expected, expected * 0.2f) << i;
        const float tangentLength = std::hypot(spline.m_Tangent.x, spline.m_Tangent.y, spline.m_Tangent.z);
        EXPECT_NEAR(tangentLength, 1.0f, 1e-4f);
        previous = p;
    }
    // The curve passes through its control points.
    ASSERT_TRUE(spline.GetPoint(spline.m_ControlPoints[2].distance, p));
    EXPECT_NEAR(Distance(p, {10, 10, 0}), 0.0f, 1e-3f);
}

TEST(Spline, ErrorsAreLoggedAndNothingIsEvaluated)
{
    CSpline single = Through({{1, 2, 3}});
    const std::size_t mark = g_Log.Position();
    SplineVector p{7, 7, 7};
    EXPECT_FALSE(single.GetPoint(0.0f, p));
    EXPECT_FALSE(single.GetPoint(0.0f, p));
    const std::string log = g_Log.TextSince(mark);
    const std::string error = "Error: spline must have more than one point!";
    const std::size_t first = log.find(error);
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 finds a second copy, which shows the message is logged on each
    // call.
    EXPECT_NE(log.find(error, first + 1), std::string::npos);  // once per evaluation
    EXPECT_EQ(p.x, 7.0f);

    CSpline line = Through({{0, 0, 0}, {10, 0, 0}});
    line.Build();
    // Segment parameters run from 0 to 1. At 1.5 the segment logs the value and gives x = 10, the
    // end point.
    const SplineVector end = line.m_Segments[0]->GetPoint(1.5f);
    EXPECT_EQ(end.x, 10.0f);
    // GetText reads the whole log, not just the part since the mark.
    EXPECT_NE(g_Log.GetText().find("Error! 1.500000"), std::string::npos);
}

TEST(Spline, ZeroLengthSegmentGivesNoNaN)
{
    // Two equal points give a zero-length segment, where normalizing the tangent would divide by
    // zero; the NaN check below covers this.
    CSpline spline = Through({{3, 0, 0}, {3, 0, 0}});
    SplineVector p;
    ASSERT_TRUE(spline.GetPoint(0.0f, p));
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_FALSE(std::isnan(spline.m_Tangent.x));
}

TEST(Spline, DrawDebugAddsAThousandLinesAndABoxPerPoint)
{
    CSpline spline = Through({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    CDebugInfo::Instance()->Clear();
    spline.DrawDebug({1.0f, 0.5f, 0.0f, 2.0f});
    const DebugBatch& lines = CDebugInfo::Instance()->GetLines();
    // A thousand segments, then twelve lines of a wire box of size 5 per control point.
    ASSERT_EQ(lines.vertices.size(), 2000u + 3u * 24u);
    EXPECT_EQ(lines.vertices[0].color, 0xFFFF8000u);
    // The last vertex belongs to the box around the last control point, (10, 10, 0).
    const DebugVertex& lastApex = lines.vertices.back();
    EXPECT_EQ(lastApex.position.x, 10.0f);
    EXPECT_EQ(lastApex.position.y, 10.0f);
    EXPECT_EQ(lastApex.position.z, -3.75f);
    CDebugInfo::Instance()->Clear();
}

}  // namespace
