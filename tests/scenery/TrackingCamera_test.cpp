// The tracking camera over stand-in targets: suitability, priorities, smoothing and aiming.

#include "Scene/Camera.h"
#include "Utils/Noise.h"
#include "scenery/TrackingCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// CanStart calls DrawDuration before reporting suitable. This is why fixing m_DurationMin and
// m_DurationMax at 1 makes GetDuration return 1 after a pick.
struct StandInTarget : CTrackingCamera::Target {
    using Target::Target;
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 direction{1.0f, 0.0f, 0.0f};
    bool suitable = true;
    D3DXVECTOR3 GetPosition() override { return position; }
    bool CanStart() override
    {
        DrawDuration();
        return suitable;
    }
    D3DXVECTOR3 GetDirection() override { return direction; }
};

TEST(TrackingCamera, PathsAllowAShotOnlyBetweenTheSkips)
{
    // Tuning file values: skips 30 and 35 for cars; path length 200.
    const struct {
        float distance, speed, duration;
        bool car, vehicle;
    } cases[] = {
        {29.0f, 4.0f, 20.0f, false, false},  // not yet 30 units along
        {30.0f, 4.0f, 20.0f, true, true},
        {105.0f, 4.0f, 20.0f, true, false},  // a car at 75% of its top speed ends 35 short; a vehicle does not
        {106.0f, 4.0f, 20.0f, false, false},
        {30.0f, 10.0f, 30.0f, false, false},
        {30.0f, 0.0f, 30.0f, true, true},
    };
    // The expected results fit a car's travel being counted at 0.75 × speed × duration: 105 + 0.75
    // × 4 × 20 = 165 = 200 − 35 just fits. A vehicle's full travel of 80 reaches 185, which is
    // past the end skip.
    for (const auto& c : cases) {
        EXPECT_EQ(CTrackingCamera::Target::CarPathAllows(c.distance, c.speed, c.duration, 200.0f, 30.0f, 35.0f), c.car)
            << c.distance << " " << c.speed << " " << c.duration;
        EXPECT_EQ(CTrackingCamera::Target::VehiclePathAllows(c.distance, c.speed, c.duration, 200.0f, 30.0f, 35.0f),
                  c.vehicle)
            << c.distance << " " << c.speed << " " << c.duration;
    }
}

// Members are built in declaration order, so clock and camera exist before tracking and the
// targets take their addresses. The rig holds one boat target and one car target, both registered
// under "TrackingCamera".
struct TrackingRig {
    CGlobalDebugTimer clock;
    Camera camera{"Camera_tracking"};
    TuningControl tuning;
    CTrackingCamera tracking{&camera, &clock};
    std::shared_ptr<StandInTarget> boat = std::make_shared<StandInTarget>(&clock);
    std::shared_ptr<StandInTarget> car = std::make_shared<StandInTarget>(&clock);

    TrackingRig()
    {
        tracking.m_BoatTargets.push_back(boat);
        tracking.m_CarTargets.push_back(car);
        tracking.RegisterTuning(tuning, "TrackingCamera");
    }

    // The scene's matrix update of the camera, a child of the root.
    void UpdateCameraMatrix()
    {
        D3DXMATRIX root;
        D3DXMatrixIdentity(&root);
        camera.UpdateWorldMatrix(&root);
    }

    // One frame of dt seconds: the clock, the camera's update, then the scene's matrix update.
    void Frame(float dt)
    {
        clock.SetSpeed(dt);
        clock.Update();
        // The tracking update runs after the clock has advanced by dt. The matrix update comes
        // after it and picks up the move it made.
        tracking.Update();
        UpdateCameraMatrix();
    }

    D3DXVECTOR3 CameraPosition() const
    {
        // The camera position is read from row 3 of the local matrix, which holds the translation
        // in the D3DX row-vector layout.
        return {camera.m_LocalMatrix(3, 0), camera.m_LocalMatrix(3, 1), camera.m_LocalMatrix(3, 2)};
    }
};

TEST(TrackingCamera, TheBoatIsTriedFirstAtTheTunedProbability)
{
    // Fixed seeds make the 1000 picks repeatable, so the count can be checked against 800 (80% of
    // 1000) with a margin of 40.
    UseFixedRandomSeeds();
    TrackingRig rig;
    rig.tuning.CallParameterLinks("TrackingCamera.HighPrioProbability", 80.0f);
    int boatFirst = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(rig.tracking.PickTarget());
        EXPECT_FALSE(rig.tracking.PickTarget()) << "a second pick while a target is current";
        boatFirst += rig.tracking.m_pCurrentTarget == rig.boat;
        // Clearing the target lets the next PickTarget succeed again.
        rig.tracking.SetTarget(nullptr);
    }
    EXPECT_NEAR(boatFirst, 800, 40);

    rig.boat->suitable = false;  // the other kind is tried next
    EXPECT_TRUE(rig.tracking.PickTarget());
    EXPECT_EQ(rig.tracking.m_pCurrentTarget, rig.car);
    rig.tracking.SetTarget(nullptr);
    rig.car->suitable = false;
    EXPECT_FALSE(rig.tracking.PickTarget());
}

TEST(TrackingCamera, TheCameraGlidesAtTheFrameRate)
{
    const struct {
        float dt, position, look;  // share of the remaining way covered in one frame
    } cases[] = {
        {1.0f / 60.0f, 0.05f, 1.0f / 6.0f},
        {1.0f / 30.0f, 0.1f, 1.0f / 3.0f},
        {0.1f, 0.3f, 1.0f},
        {0.5f, 1.0f, 1.0f},
    };
    // The shares fit a per-second rate × dt, capped at 1. Position moves at 3 per second: 0.05 at
    // 1/60 s, and 1.0 rather than 1.5 at 0.5 s. The look point moves at 10 per second, so it
    // already reaches 1.0 at 0.1 s.
    for (const auto& c : cases) {
        TrackingRig rig;
        rig.boat->m_Duration = 100.0f;
        rig.tracking.SetTarget(rig.boat);
        rig.UpdateCameraMatrix();
        EXPECT_NEAR(rig.CameraPosition().x, -5.0f, 1e-5f);  // 5 behind, 1 aside, 0.5 up
        EXPECT_NEAR(rig.CameraPosition().y, 1.0f, 1e-5f);
        EXPECT_NEAR(rig.CameraPosition().z, 0.5f, 1e-5f);
        rig.boat->position = {10.0f, 0.0f, 0.0f};
        rig.Frame(c.dt);
        EXPECT_NEAR(rig.CameraPosition().x, -5.0f + 10.0f * c.position, 1e-4f) << "dt " << c.dt;
        EXPECT_NEAR(rig.tracking.m_LookAtPoint.x, 10.0f * c.look, 1e-4f) << "dt " << c.dt;
        EXPECT_TRUE(rig.tracking.IsActive());
    }
}

TEST(TrackingCamera, TheCameraLooksAtThePointWithUnitAxesAndSurvivesLookingStraightDown)
{
    TrackingRig rig;
    rig.car->m_Duration = 100.0f;
    rig.tracking.SetTarget(rig.car);
    rig.Frame(0.5f);
    const D3DXMATRIX& m = rig.camera.m_LocalMatrix;
    // Each of the first three rows of the local matrix must have length 1.
    for (unsigned r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(m(r, 0) * m(r, 0) + m(r, 1) * m(r, 1) + m(r, 2) * m(r, 2)), 1.0f, 1e-5f) << "row " << r;
    // The camera looks along its negative Z row: toward the target.
    const D3DXVECTOR3 toTarget = rig.tracking.m_LookAtPoint - rig.CameraPosition();
    EXPECT_LT(m(2, 0) * toTarget.x + m(2, 1) * toTarget.y + m(2, 2) * toTarget.z, 0.0f);

    const D3DXMATRIX before = m;
    // With the displacement straight up, the view direction is parallel to the up axis. The
    // rotation rows must stay finite and keep the previous frame's values.
    rig.car->m_Displacement = {0.0f, 0.0f, 10.0f};  // straight above the target
    rig.Frame(0.5f);
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned col = 0; col < 4; ++col)
            EXPECT_TRUE(std::isfinite(m(r, col))) << r << "," << col;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned col = 0; col < 3; ++col)
            EXPECT_EQ(m(r, col), before(r, col)) << r << "," << col;
    // With dt 0.5 the position share is 1, so the camera reaches the full height of 10 in one
    // frame.
    EXPECT_NEAR(rig.CameraPosition().z, 10.0f, 1e-4f);
}

TEST(TrackingCamera, AShotEndsWhenItsTargetsTimeIsUp)
{
    TrackingRig rig;
    rig.boat->m_DurationMin = rig.boat->m_DurationMax = 1.0f;
    // The car is unsuitable, so the pick can only take the boat, and its duration is fixed at 1.
    rig.car->suitable = false;
    ASSERT_TRUE(rig.tracking.PickTarget());
    EXPECT_FLOAT_EQ(rig.tracking.GetDuration(), 1.0f);
    rig.Frame(0.5f);
    EXPECT_TRUE(rig.tracking.IsActive());
    // The second 0.5 s frame reaches the 1 s duration. The shot then ends, the current target is
    // cleared, and the boat is marked inactive.
    rig.Frame(0.5f);
    EXPECT_FALSE(rig.tracking.IsActive());
    EXPECT_EQ(rig.tracking.m_pCurrentTarget, nullptr);
    EXPECT_FALSE(rig.boat->m_bActive);
    EXPECT_TRUE(rig.tracking.PickTarget());
}

TEST(TrackingCamera, TunedValuesReachTheCameraAndTheTargets)
{
    TrackingRig rig;
    EXPECT_FLOAT_EQ(rig.tracking.m_FieldOfView, 45.0f);
    rig.tuning.CallParameterLinks("TrackingCamera.FOV", 60.0f);
    // The tuned field of view of 60 degrees reaches the camera in radians: 60 × π / 180 ≈ 1.0472.
    EXPECT_NEAR(rig.camera.m_Fov, 1.0472f, 1e-4f);
    rig.tuning.CallParameterLinks("TrackingCamera.HighPrioProbability", 250.0f);
    // A probability of 250 is held to 100.
    EXPECT_EQ(rig.tracking.m_HighPriorityProbability, 100);

    // Both boat targets register under the same key, so a single change to the "Up" value is
    // expected in each target's m_Displacement.z.
    rig.boat->RegisterTuning(rig.tuning, "TrackingCamera.Boat");
    auto second = std::make_shared<StandInTarget>(&rig.clock);
    second->RegisterTuning(rig.tuning, "TrackingCamera.Boat");
    rig.tuning.Get("TrackingCamera.Boat.Displacement.Up", 0.0f) = 2.5f;
    rig.tuning.CallParameterLinks("TrackingCamera.Boat.Displacement.Up");
    EXPECT_FLOAT_EQ(rig.boat->m_Displacement.z, 2.5f);  // one change reaches every target of the kind
    EXPECT_FLOAT_EQ(second->m_Displacement.z, 2.5f);
}

}  // namespace
