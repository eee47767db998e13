// Unit paths: the four kinds, their builders, positions by distance with looping, the Bezier chain
// and its resampling, the corner arc, copies and debug lines.

#include "WalkSurfaceTestSupport.h"
#include "Utils/DebugInfo.h"
#include "scenery/people/Path.h"
#include "support/LogCount.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace WalkTest;
using testing_support::LogCount;

MATCHER_P2(Near, expected, tolerance, "")
{
    return std::fabs(arg.x - expected.x) <= tolerance && std::fabs(arg.y - expected.y) <= tolerance &&
           std::fabs(arg.z - expected.z) <= tolerance;
}

TEST(Path, CustomPathsArePolylinesUpToThreePointsAndSplinesBeyond)
{
    const D3DXVECTOR3 p[] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}, {9, 4, 12}};
    struct Case {
        std::size_t points;
        bool built;
        int kind;
        float length;  // polylines only
    };
    const Case cases[] = {{1, false, kPathNone, 0}, {2, true, kPathPolyline, 5}, {3, true, kPathPolyline, 17},
                          {4, true, kPathSpline, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        CPath path;
        path.m_bLoop = true;
        const std::size_t before = LogCount("Error at function CPath::BuildCustomPath not enough points, must be at least 2.");
        EXPECT_EQ(path.BuildCustomPath(std::vector<D3DXVECTOR3>(p, p + c.points)), c.built);
        EXPECT_EQ(LogCount("Error at function CPath::BuildCustomPath not enough points, must be at least 2."),
                  before + (c.built ? 0 : 1));
        EXPECT_EQ(path.m_Kind, c.kind);
        EXPECT_FALSE(path.m_bLoop);
        if (c.kind == kPathPolyline) {
            EXPECT_EQ(path.GetLength(), c.length);
        }
    }
}

TEST(Path, PolylinePositionsWrapExtrapolateAndSkipZeroPieces)
{
    CPath path;
    // A doubled last point, as a straightened chain can end.
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}}));
    struct Case {
        float distance;
        bool loop;
        bool inside;
        D3DXVECTOR3 position;
        float distanceAfter;
        D3DXVECTOR3 direction;
    };
    const Case cases[] = {
        {2.5f, false, true, {2.5f, 0, 0}, 2.5f, {1, 0, 0}},
        {-2.0f, false, true, {-2.0f, 0, 0}, -2.0f, {1, 0, 0}},  // extrapolates along the first piece
        {25.0f, true, true, {5.0f, 0, 0}, 5.0f, {1, 0, 0}},     // looped: wraps and writes back
        {12.0f, false, false, {10, 0, 0}, 12.0f, {1, 0, 0}},    // beyond the end: the end, the last real piece's direction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        path.m_bLoop = c.loop;
        path.m_CurrentDirection = D3DXVECTOR3(0, 0, 0);
        float d = c.distance;
        D3DXVECTOR3 position(7, 7, 7);
        EXPECT_EQ(path.GetPoint(d, position), c.inside);
        EXPECT_THAT(position, Near(c.position, 1e-5f));
        EXPECT_EQ(path.m_CurrentPosition, position);
        EXPECT_EQ(d, c.distanceAfter);
        EXPECT_EQ(path.m_CurrentDirection, c.direction);
    }
    // Exactly at the end: false, nothing written.
    path.m_bLoop = false;
    float d = 10.0f;
    D3DXVECTOR3 position(7, 7, 7);
    path.m_CurrentPosition = D3DXVECTOR3(1, 1, 1);
    EXPECT_FALSE(path.GetPoint(d, position));
    EXPECT_EQ(position, D3DXVECTOR3(7, 7, 7));
    EXPECT_EQ(path.m_CurrentPosition, D3DXVECTOR3(1, 1, 1));

    // A looped path of length 0 does not wrap (no division by its length) and stays finite.
    CPath still;
    ASSERT_TRUE(still.BuildCustomPath({{1, 2, 3}, {1, 2, 3}}));
    still.m_bLoop = true;
    d = 4.0f;
    EXPECT_FALSE(still.GetPoint(d, position));
    EXPECT_EQ(d, 4.0f);
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(std::isfinite(still.m_CurrentDirection.x));
}

TEST(Path, PathsOverTheSurfaceArePolylinesBelowSixNodes)
{
    UnitSurface surface;
    Build(surface, GridArt{.rows = {"........", "........"}});
    CPath path(&surface);
    path.m_bSmooth = false;
    // Five nodes (0,0)..(0,4), then the target 0.3 off the goal node.
    ASSERT_TRUE(path.BuildPath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4.0f, 0.3f, 0)));
    EXPECT_EQ(path.m_Kind, kPathPolyline);
    EXPECT_EQ(path.m_NodePath.size(), 5u);
    ASSERT_EQ(path.m_Records.size(), 7u);
    EXPECT_NEAR(path.GetLength(), 4.3f, 1e-5f);
    EXPECT_EQ(path.m_Records.back().point, D3DXVECTOR3(4.0f, 0.3f, 0));
    // Six nodes: a spline from the start to the target.
    ASSERT_TRUE(path.BuildPath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5.0f, 0.0f, 0)));
    EXPECT_EQ(path.m_Kind, kPathSpline);
    EXPECT_EQ(path.m_NodePath.size(), 6u);
    EXPECT_EQ(path.m_SmoothPath.m_Bezier.m_ControlPoints.size(), 6u);
    float d = path.GetLength();
    D3DXVECTOR3 position;
    path.GetPoint(d, position);
    EXPECT_THAT(position, Near(D3DXVECTOR3(5, 0, 0), 1e-3f));
    // No node near the target, or no surface: false.
    EXPECT_FALSE(path.BuildPath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(50, 50, 0)));
    CPath lost;
    EXPECT_FALSE(lost.BuildPath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0)));
}

TEST(Path, LinesAndArcsSnapToTheSurface)
{
    UnitSurface surface;
    Build(surface, GridArt{.rows = {"222", "222", "222"}});
    CPath path(&surface);
    ASSERT_TRUE(path.SetLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0)));
    EXPECT_EQ(path.m_CurrentDirection, D3DXVECTOR3(1, 0, 0));
    float d = 0.5f;
    D3DXVECTOR3 position;
    EXPECT_TRUE(path.GetPoint(d, position));
    EXPECT_EQ(position, D3DXVECTOR3(0.5f, 0, 2));  // the ground's height
    d = 3.0f;
    EXPECT_FALSE(path.GetPoint(d, position));
    EXPECT_EQ(position.x, 2.0f);

    // A quarter arc of radius 1 around (1,1) starting at angle 0.
    path.m_Kind = kPathArc;
    path.m_ArcCentre = D3DXVECTOR3(1, 1, 0);
    path.m_ArcRadius = 1.0f;
    path.m_ArcStartAngle = 0.0f;
    path.m_ArcSpan = 1.5707964f;
    struct Case {
        int direction;
        float distance;
        bool inside;
        D3DXVECTOR3 position, heading;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {2, 0.7853982f, true, {1 + h, 1 + h, 2}, {-h, h, 0}},
        {1, 0.7853982f, true, {1 + h, 1 - h, 2}, {-h, -h, 0}},
        {1, 1.5707964f, false, {9, 9, 9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        path.m_ArcDirection = c.direction;
        d = c.distance;
        position = D3DXVECTOR3(9, 9, 9);
        EXPECT_EQ(path.GetPoint(d, position), c.inside);
        EXPECT_THAT(position, Near(c.position, 1e-5f));
        if (c.inside) {
            EXPECT_THAT(path.m_CurrentDirection, Near(c.heading, 1e-5f));
        }
    }
    EXPECT_NEAR(path.GetLength(), 1.5707964f, 1e-6f);
    // Off the surface by more than a cell's width and height: false.
    path.m_ArcCentre = D3DXVECTOR3(6, 6, 0);
    d = 0.1f;
    EXPECT_FALSE(path.GetPoint(d, position));
    path.m_bSnap = false;
    EXPECT_TRUE(path.GetPoint(d, position));
}

TEST(Path, CornerArcSweepsWithRadiiBetweenItsEnds)
{
    CPath path;
    const D3DXVECTOR3 centre(5, 5, 1);
    ASSERT_TRUE(path.BuildCornerArc(centre + D3DXVECTOR3(2, 0, 0), centre, centre + D3DXVECTOR3(0, 1, 0)));
    EXPECT_EQ(path.m_Kind, kPathSpline);
    const std::vector<D3DXVECTOR3>& points = path.m_SmoothPath.m_Bezier.m_ControlPoints;
    ASSERT_EQ(points.size(), 11u);
    for (int i = 1; i <= 9; ++i) {
        SCOPED_TRACE(i);
        const D3DXVECTOR3 offset = points[std::size_t(i)] - centre;
        EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.y * offset.y), 2.0f - 0.1f * float(i), 1e-5f);
        // Turning from +x toward +y by a tenth of the right angle per point.
        EXPECT_NEAR(std::atan2(offset.y, offset.x), 0.15707964f * float(i), 1e-5f);
    }
    EXPECT_EQ(points.back(), centre + D3DXVECTOR3(0, 1, 0));
    // The other way round it turns toward -y.
    ASSERT_TRUE(path.BuildCornerArc(centre + D3DXVECTOR3(0, 1, 0), centre, centre + D3DXVECTOR3(2, 0, 0)));
    const D3DXVECTOR3 middle = path.m_SmoothPath.m_Bezier.m_ControlPoints[5] - centre;
    EXPECT_NEAR(std::atan2(middle.y, middle.x), 0.7853982f, 1e-5f);
    // An end on the centre has no direction: refused, the path empty.
    EXPECT_FALSE(path.BuildCornerArc(centre, centre, centre + D3DXVECTOR3(0, 1, 0)));
    EXPECT_EQ(path.m_Kind, kPathNone);
    EXPECT_FALSE(path.BuildCornerArc(centre + D3DXVECTOR3(0, 1, 0), centre, centre));
}

TEST(Path, SplinesSplitEachSegmentAtItsMiddleAndRunEndToEnd)
{
    CPath path;
    const std::vector<D3DXVECTOR3> points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {8, 4, 0}, {8, 8, 0}, {12, 8, 0}};
    ASSERT_TRUE(path.BuildCustomPath(points));
    const std::vector<BezierSegment>& segments = path.m_SmoothPath.m_Bezier.m_Segments;
    ASSERT_EQ(segments.size(), 3u);
    for (std::size_t k = 1; k < segments.size(); ++k) {
        SCOPED_TRACE(k);
        // Each starts at the middle of the one before, in distance and on the curve.
        EXPECT_EQ(segments[k].start, (segments[k - 1].start + segments[k - 1].end) / 2);
        const BezierSegment& before = segments[k - 1];
        EXPECT_THAT(segments[k].a, Near(BezierPath::Evaluate(before.a, before.b, points[k + 1], points[k + 2], 0.5f), 1e-5f));
        EXPECT_EQ(segments[k].c, points[k + 2]);
        EXPECT_EQ(segments[k].d, points[k + 3]);
    }
    EXPECT_EQ(path.m_SmoothPath.m_Bezier.m_TotalLength, segments.back().end);

    const float length = path.GetLength();
    EXPECT_GT(length, 14.4f);  // longer than the chord from end to end
    float d = 0.0f;
    D3DXVECTOR3 position;
    EXPECT_TRUE(path.GetPoint(d, position));
    EXPECT_THAT(position, Near(points.front(), 1e-4f));
    d = length + 5.0f;
    EXPECT_FALSE(path.GetPoint(d, position));
    EXPECT_THAT(position, Near(points.back(), 1e-3f));
    // Adding a point makes the resampling run again at the next query.
    path.m_SmoothPath.AddPoint(D3DXVECTOR3(12, 12, 0));
    EXPECT_GT(path.GetLength(), length + 2.0f);
}

TEST(Path, CopiesAreValues)
{
    CPath original;
    ASSERT_TRUE(original.BuildCustomPath({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}));
    CPath copy = original;
    original.BuildCustomPath({{0, 0, 0}, {5, 0, 0}});
    EXPECT_EQ(copy.m_Kind, kPathSpline);
    float d = 0.0f;
    D3DXVECTOR3 position;
    EXPECT_TRUE(copy.GetPoint(d, position));
    EXPECT_GT(copy.GetLength(), 2.0f);
    EXPECT_EQ(original.GetLength(), 5.0f);
}

TEST(Path, DebugLines)
{
    CDebugInfo& debug = *CDebugInfo::Instance();
    debug.Clear();
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    path.m_bLoop = true;
    path.DrawDebug(debug);
    EXPECT_TRUE(path.m_bLoop);
    // Two red markers of eight lines each, then the pieces in blue and red.
    const std::vector<DebugVertex>& lines = debug.GetLines().vertices;
    ASSERT_EQ(lines.size(), 2u * (16 + 2));
    EXPECT_EQ(lines[32].color, DebugColorToArgb({0, 0, 1, 1}));
    EXPECT_EQ(lines[34].color, DebugColorToArgb({1, 0, 0, 1}));
    debug.Clear();

    // An arc: nine green chords over the first nine tenths; the unit's position stays as it was.
    CPath arc;
    arc.m_Kind = kPathArc;
    arc.m_ArcRadius = 2.0f;
    arc.m_ArcSpan = 3.1415927f;
    arc.m_ArcDirection = 2;
    arc.m_CurrentPosition = D3DXVECTOR3(7, 7, 7);
    arc.DrawDebug(debug);
    ASSERT_EQ(debug.GetLines().vertices.size(), 18u);
    EXPECT_EQ(debug.GetLines().vertices.back().color, DebugColorToArgb({0, 1, 0, 1}));
    EXPECT_THAT(debug.GetLines().vertices.back().position, Near(DebugVector3{2 * std::cos(2.8274334f), 2 * std::sin(2.8274334f), 7}, 1e-5f));
    EXPECT_EQ(arc.m_CurrentPosition, D3DXVECTOR3(7, 7, 7));
    debug.Clear();
}

}  // namespace
