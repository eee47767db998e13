// Vehicle paths: arc families from their tuning keys, lengths and end points, reversal; spline paths
// through markers in name order, the loop's wrap, and paths with too few markers.

#include "scenery/vehicles/VehiclePaths.h"

#include "scenery/vehicles/VehicleTestSupport.h"

#include <cmath>

namespace {

using vehicle_test::CodeScene;

// Float π, so the expected values are computed in the same precision as the paths.
constexpr float kPi = 3.14159265f;

// Compares each component within one tolerance and labels any failure with what.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(ArcVehiclePath, FamilyFromTuningLengthsEndsAndReversal)
{
    TuningControl tuning;
    tuning.Get("Vehicles.Liner.Path.StartAngle", -120);
    tuning.Get("Vehicles.Liner.Path.EndAngle", 50);
    tuning.Get("Vehicles.Liner.Path.MinRadius", 470);
    tuning.Get("Vehicles.Liner.Path.RadiusStep", 40);
    // The displacement shifts the arc centre from x = 100 to x = 110, as the expected centre c
    // shows.
    tuning.Get("Vehicles.Liner.Path.Displacement.x", 10);
    Object centre("Boats_center_01");
    D3DXMatrixTranslation(&centre.m_WorldMatrix, 100, 200, 3);
    std::vector<std::unique_ptr<CArcVehiclePath>> arcs;
    // Indices 0 to 2 give radii 470, 510 and 550 from MinRadius plus index times RadiusStep.
    for (uint64_t i = 0; i < 3; ++i) {
        arcs.push_back(std::make_unique<CArcVehiclePath>("Path", &centre, i));
        // Each arc is registered under the prefix "Vehicles.Liner", so it reads the
        // "Vehicles.Liner.Path.*" keys.
        arcs.back()->RegisterTuning(&tuning, "Vehicles.Liner");
    }
    EXPECT_FLOAT_EQ(arcs[0]->GetRadius(), 470);
    EXPECT_FLOAT_EQ(arcs[1]->GetRadius(), 510);
    EXPECT_FLOAT_EQ(arcs[2]->GetRadius(), 550);
    CArcVehiclePath& arc = *arcs[0];
    // The length is the span in radians times the radius: 170° ≈ 2.967 rad, and 2.967 * 470 ≈
    // 1394.5.
    EXPECT_NEAR(arc.GetLength(), 170 * kPi / 180 * 470, 0.01f);
    EXPECT_NEAR(arc.GetLength(), 1394.5f, 0.1f);

    const D3DXVECTOR3 c(110, 200, 3);
    const float a0 = -120 * kPi / 180, a1 = 50 * kPi / 180;
    VehiclePathPoint start = arc.GetPoint(0);
    ExpectNear(start.position, c + D3DXVECTOR3(std::cos(a0), std::sin(a0), 0) * 470, 1e-2f, "start");
    EXPECT_FALSE(start.finished);
    // The direction is the derivative of position with respect to angle, not a unit vector, so its
    // length equals the radius.
    EXPECT_NEAR(D3DXVec3Length(&start.direction), 470, 1e-2f);
    ExpectNear(start.direction, D3DXVECTOR3(-std::sin(a0), std::cos(a0), 0) * 470, 1e-2f, "counter-clockwise");
    // A distance of 5000 is past 1394.5, so the point is clamped to the end angle and flagged
    // finished.
    const VehiclePathPoint beyond = arc.GetPoint(5000);
    EXPECT_TRUE(beyond.finished);
    ExpectNear(beyond.position, c + D3DXVECTOR3(std::cos(a1), std::sin(a1), 0) * 470, 1e-2f, "end");

    // Reversal starts at the end angle and negates the tangent, so the vehicle travels clockwise.
    arc.m_bReversed = true;
    start = arc.GetPoint(0);
    ExpectNear(start.position, c + D3DXVECTOR3(std::cos(a1), std::sin(a1), 0) * 470, 1e-2f, "reversed start");
    ExpectNear(start.direction, D3DXVECTOR3(std::sin(a1), -std::cos(a1), 0) * 470, 1e-2f, "clockwise");

    // MinRadius 0 gives arc 0 a radius of 0 and therefore a length of 0.
    tuning.Get("Vehicles.Liner.Path.MinRadius", 0) = 0;
    tuning.CallParameterLinks("Vehicles.Liner.Path.MinRadius");
    EXPECT_FLOAT_EQ(arc.GetLength(), 0);
    EXPECT_FALSE(arc.GetPoint(0).finished) << "0 / 0 counts as the start";
    // On a zero-length path any positive distance counts as finished.
    EXPECT_TRUE(arc.GetPoint(0.001f).finished);
}

TEST(SplineVehiclePath, LoopWrapsAndOpenPathsEnd)
{
    const std::vector<D3DXVECTOR3> square = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    CSplineVehiclePath loop("Path", square, true);
    const float length = loop.GetLength();
    // The square's perimeter is 400, and the spline through its corners stays within these bounds.
    EXPECT_GT(length, 390);
    EXPECT_LT(length, 440);
    const VehiclePathPoint half = loop.GetPoint(0.5f * length);
    // After 2.5 laps the position wraps back to the half-way point, while finished records that a
    // lap was completed.
    const VehiclePathPoint wrapped = loop.GetPoint(2.5f * length);
    ExpectNear(wrapped.position, half.position, 1e-2f, "wrap");
    EXPECT_TRUE(wrapped.finished);
    EXPECT_FALSE(half.finished);
    // The closing segment comes back near the first marker (its shape takes the second marker as
    // outer control point after the length was measured).
    ExpectNear(loop.GetPoint(length * 0.999f).position, square[0], 5.0f, "closed");

    // The open path has no closing segment, so it is shorter and ends at the last marker.
    CSplineVehiclePath open("Path", square, false);
    EXPECT_LT(open.GetLength(), length);
    ExpectNear(open.GetPoint(0).position, square[0], 1e-3f, "open start");
    EXPECT_TRUE(open.GetPoint(open.GetLength() + 0.1f).finished);
    // Reversed, the path starts at (0, 100, 0) and heads toward (100, 100, 0), so its direction
    // has positive x.
    open.m_bReversed = true;
    const VehiclePathPoint back = open.GetPoint(0);
    ExpectNear(back.position, square[3], 1e-2f, "reversed start");
    EXPECT_GT(back.direction.x, 0) << "heads back toward the previous marker";
}

TEST(SplineVehiclePath, TooFewMarkersGiveAFinishedPathAtTheFirstMarker)
{
    struct Case {
        const char* what;
        std::vector<D3DXVECTOR3> points;
        bool looped;
        D3DXVECTOR3 at;
    };
    // Each case has zero length. The expected point is the first marker, or the origin when there
    // is none.
    const Case cases[] = {
        {"no marker", {}, false, {0, 0, 0}},
        {"no marker, looped", {}, true, {0, 0, 0}},
        {"one marker", {{4, 5, 6}}, false, {4, 5, 6}},
        {"one marker, looped", {{4, 5, 6}}, true, {4, 5, 6}},
        {"two equal markers, looped", {{4, 5, 6}, {4, 5, 6}}, true, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        CSplineVehiclePath path("Path", c.points, c.looped);
        EXPECT_EQ(path.GetLength(), 0) << c.what;
        for (float d : {0.0f, 1.0f, 1000.0f}) {
            const VehiclePathPoint p = path.GetPoint(d);
            // Distance 0 counts as the start. Any positive distance finishes the path, the same
            // rule as for a zero-radius arc.
            EXPECT_EQ(p.finished, d > 0) << c.what;
            EXPECT_EQ(p.position, c.at) << c.what;
            // With no segment to follow, the direction falls back to +x.
            EXPECT_EQ(p.direction, D3DXVECTOR3(1, 0, 0)) << c.what;
            // Guards against division by the zero length.
            EXPECT_FALSE(std::isnan(p.position.x)) << c.what;
        }
    }
}

TEST(SplineVehiclePath, MarkersInByteWiseNameOrderAndBothDirectionsDrawn)
{
    CodeScene code;
    // Names compare byte by byte, so "Instance10#" sorts before "Instance2#" ('1' < '2'). The path
    // therefore runs from (0, 0, 0) to (50, 0, 0).
    code.Add("Instance2#Boat_path_01", 50, 0, 0);
    code.Add("Instance10#Boat_path_01", 0, 0, 0);
    // The pattern requires an "Instance" prefix, so this marker is excluded.
    code.Add("Boat_path_01", 999, 999, 0);  // not an instance marker
    CSplineVehiclePath path("Path", *code.scene, "Instance[0-9]+#Boat_path_01", false);
    ExpectNear(path.GetPoint(0).position, D3DXVECTOR3(0, 0, 0), 1e-3f, "Instance10 first");
    EXPECT_NEAR(path.GetLength(), 50, 0.5f);

    // Seeds PickDirection's random source. 100 draws landing between 20 and 80 reversals show that
    // both directions are drawn.
    platform::system::CrtSrand(3);
    int reversed = 0;
    for (int i = 0; i < 100; ++i) {
        path.PickDirection();
        reversed += path.m_bReversed;
    }
    EXPECT_GT(reversed, 20);
    EXPECT_LT(reversed, 80);
}

}  // namespace
