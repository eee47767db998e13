// The triangle-box test against the cases it must tell apart and against a separating-axis test.

#include "saver/variants/TriangleBoxOverlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using V3 = std::array<double, 3>;

// The box holds the minimum x, y and z, then the maximum; tri holds three vertices.
struct Case {
    const char* what;
    float box[6];
    float tri[3][3];
    bool touching;
};

TEST(TriangleBoxOverlap, CasesOfEachStep)
{
    // The flat-box and point-box cases have zero extent on one or all axes, so face tests alone
    // cannot decide them.
    const Case cases[] = {
        {"vertex inside", {0, 0, 0, 1, 1, 1}, {{0.5f, 0.5f, 0.5f}, {5, 5, 5}, {6, 5, 5}}, true},
        {"vertex exactly on a face counts as inside", {-1, -1, -1, 1, 1, 1}, {{1, 0, 0}, {3, 0, 0}, {3, 1, 0}}, true},
        {"wholly beyond one face", {0, 0, 0, 1, 1, 1}, {{2, 0, 0}, {3, 1, 0}, {2, 1, 1}}, false},
        {"past a corner at a distance", {0, 0, 0, 1, 1, 1}, {{1.9f, 0.5f, 1.2f}, {0.5f, 1.9f, 1.2f}, {1.2f, 1.2f, 1.9f}},
         false},
        {"an edge through two faces", {0, 0, 0, 1, 1, 1}, {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 5, 5}}, true},
        {"slicing through the middle, vertices all outside",
         {-1, -1, -1, 1, 1, 1},
         {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}},
         true},
        {"near miss beside an edge", {0, 0, 0, 1, 1, 1}, {{1.2f, -1, 0.5f}, {1.2f, 2, 0.5f}, {3, 0.5f, 0.5f}}, false},
        {"flat box crossed by the triangle", {0, 0, 0.5f, 1, 1, 0.5f}, {{0.5f, 0.5f, -1}, {0.6f, 0.5f, 1}, {0.4f, 0.6f, 1}},
         true},
        {"flat box missed", {0, 0, 0.5f, 1, 1, 0.5f}, {{0.5f, 0.5f, 0.6f}, {0.6f, 0.5f, 1}, {0.4f, 0.6f, 1}}, false},
        {"box without volume, a point inside the triangle", {0.2f, 0.2f, 0, 0.2f, 0.2f, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriangleIntersectsBox(c.box, c.tri), c.touching) << c.what;
        // Corners in either order give the same answer.
        EXPECT_EQ(TriangleIntersectsBoxCorners(c.box + 3, c.box, c.tri[0], c.tri[1], c.tri[2]), c.touching) << c.what;
        EXPECT_EQ(TriangleIntersectsBoxCorners(c.box, c.box + 3, c.tri[0], c.tri[1], c.tri[2]), c.touching) << c.what;
    }
}

// The reference helpers work in double, away from the float arithmetic under test.
V3 Sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

V3 Cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Separating-axis test over the 13 candidate axes: the largest gap between the two projections
// along a unit axis. Positive: apart by at least that much; negative: overlapping on every axis by
// at least its magnitude.
double SeparatingGap(const V3& centre, const V3& half, const std::array<V3, 3>& tri)
{
    // 13 axes: the three box face normals, the triangle's normal, and each of the three triangle
    // edges crossed with each box axis.
    std::array<V3, 13> axes;
    int count = 0;
    axes[count++] = {1, 0, 0};
    axes[count++] = {0, 1, 0};
    axes[count++] = {0, 0, 1};
    const std::array<V3, 3> edges = {Sub(tri[1], tri[0]), Sub(tri[2], tri[1]), Sub(tri[0], tri[2])};
    axes[count++] = Cross(edges[0], edges[1]);
    for (const V3& e : edges) {
        for (int k = 0; k < 3; ++k) {
            V3 unit{0, 0, 0};
            unit[k] = 1;
            axes[count++] = Cross(e, unit);
        }
    }
    // Starting at -1e300, the first usable axis sets the gap.
    double gap = -1e300;
    for (const V3& raw : axes) {
        const double length = std::sqrt(Dot(raw, raw));
        // An edge parallel to a box axis, or a degenerate triangle, gives a zero axis that
        // separates nothing, so it is skipped.
        if (length < 1e-9) {
            continue;
        }
        const V3 axis{raw[0] / length, raw[1] / length, raw[2] / length};
        // The box's half extents projected onto the unit axis give the half-width of its interval
        // there.
        const double radius = half[0] * std::fabs(axis[0]) + half[1] * std::fabs(axis[1]) + half[2] * std::fabs(axis[2]);
        const double c = Dot(centre, axis);
        double lo = 1e300, hi = -1e300;
        for (const V3& v : tri) {
            lo = std::min(lo, Dot(v, axis));
            hi = std::max(hi, Dot(v, axis));
        }
        // Example: box centre 0, radius 1, triangle spanning [2, 3]. Then lo - (c + radius) = 1
        // and (c - radius) - hi = -4, so this axis contributes a gap of 1.
        gap = std::max(gap, std::max(lo - (c + radius), (c - radius) - hi));
    }
    return gap;
}

TEST(TriangleBoxOverlap, AgreesWithSeparatingAxesOverSeededPairs)
{
    // The fixed seed makes every run draw the same 100,000 pairs, and a failure names its pair.
    std::mt19937 random(49);
    // Dividing a 32-bit draw by 2^32 maps it into [0, 1) before scaling to [lo, hi).
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (random() / 4294967296.0); };
    for (int pair = 0; pair < 100000; ++pair) {
        const V3 centre{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        const V3 half{uniform(0.05, 1), uniform(0.05, 1), uniform(0.05, 1)};
        // Small and large triangles, so that vertex, edge and interior hits all occur.
        const double reach = pair % 2 ? 1.5 : 5.0;
        std::array<V3, 3> tri;
        float triangle[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) {
                triangle[i][k] = static_cast<float>(uniform(-reach, reach));
                // The double copy takes the float-rounded coordinates, so both tests see identical
                // vertices.
                tri[i][k] = triangle[i][k];
            }
        }
        float box[6];
        for (int k = 0; k < 3; ++k) {
            box[k] = static_cast<float>(centre[k] - half[k]);
            box[k + 3] = static_cast<float>(centre[k] + half[k]);
        }
        // Centre and half extents are rebuilt from the float box, so the reference checks exactly
        // the box the tested function receives.
        const V3 boxCentre{(box[0] + double(box[3])) / 2, (box[1] + double(box[4])) / 2, (box[2] + double(box[5])) / 2};
        const V3 boxHalf{(box[3] - double(box[0])) / 2, (box[4] - double(box[1])) / 2, (box[5] - double(box[2])) / 2};
        const double gap = SeparatingGap(boxCentre, boxHalf, tri);
        // Pairs within 1e-3 of touching are skipped, where float rounding in the tested function
        // could decide either way.
        if (std::fabs(gap) < 1e-3) {
            continue;
        }
        // A negative gap means overlap on every axis, so the pair must report touching.
        ASSERT_EQ(TriangleIntersectsBox(box, triangle), gap < 0)
            << "pair " << pair << " gap " << gap << " box " << box[0] << " " << box[1] << " " << box[2] << " / "
            << box[3] << " " << box[4] << " " << box[5] << " triangle " << tri[0][0] << " " << tri[0][1] << " "
            << tri[0][2] << " / " << tri[1][0] << " " << tri[1][1] << " " << tri[1][2] << " / " << tri[2][0] << " "
            << tri[2][1] << " " << tri[2][2];
    }
}

}  // namespace
