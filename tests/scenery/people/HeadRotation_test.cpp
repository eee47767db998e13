// Heads looking around: the view cone of targets, random looks within the angle limits, the
// limits that end a look, the tuning keys, and the camera as a target.

#include "scenery/people/HeadRotation.h"

#include "Scene/Camera.h"
#include "Utils/Noise.h"
#include "platform/system/CrtRand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// pi / 180, turning degrees into radians.
constexpr float kDegrees = 0.017453292f;

D3DXVECTOR3 Ahead(float degrees, float distance)
{
    // A point at this distance in the xy plane, the angle counted from +x towards +y.
    return {distance * std::cos(degrees * kDegrees), distance * std::sin(degrees * kDegrees), 0.0f};
}

// A reference at the origin looking along +x with z up, as the "viewdirection_dummy" under a head.
struct HeadFixture : ::testing::Test {
    HeadFixture()
    {
        // Seeding both generators and resetting the pitch draws makes the random looks the same on
        // every run.
        platform::system::CrtSrand(11);
        g_HeadRotationRandom.seed(5);
        ResetHeadPitchDraws();
    }
    Object view{"viewdirection_dummy"};
    CameraAwareTargetedHeadRotationModifier modifier{&view};
};

TEST(HeadRotation, ViewConeAcceptsTargetsAheadWithinRange)
{
    const D3DXVECTOR3 origin(0, 0, 0), forward(1, 0, 0);
    struct Case {
        D3DXVECTOR3 point;
        bool accepted;
    };
    // Cone 60 degrees, range 2 to 20: 25 is too far, 1.5 too near, 59 degrees inside, 61 and 180
    // outside.
    const Case cases[] = {
        {Ahead(0, 10), true}, {Ahead(0, 25), false}, {Ahead(0, 1.5f), false},
        {Ahead(59, 10), true}, {Ahead(61, 10), false}, {Ahead(180, 10), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInViewCone(c.point, origin, forward, 60.0f, 2.0f, 20.0f), c.accepted)
            << c.point.x << ", " << c.point.y;
}

TEST_F(HeadFixture, RandomLooksStayWithinTheLimits)
{
    TuningControl tuning;
    tuning.Get("Units.HeadRotation.HorizAngleLimit", 50.0f);
    tuning.Get("Units.HeadRotation.VertAngleLimit", 30.0f);
    modifier.RegisterTuning(tuning, "Units.HeadRotation");
    ASSERT_EQ(modifier.m_fHorizLimit, 50.0f);
    ASSERT_EQ(modifier.m_fVertLimit, 30.0f);
    int nearLevel = 0;
    const int looks = 2000;
    for (int i = 0; i < looks; ++i) {
        // The qualified call skips virtual dispatch and runs the base class's random look, with no
        // target or camera choice.
        modifier.HeadRotationModifier::ChooseLookDirection(&view);
        const D3DXVECTOR3 p = modifier.m_LookPoint;
        const float yaw = std::atan2(p.y, p.x) / kDegrees;
        // Pitch is the angle above the xy plane, the asin of z over the point's length.
        const float pitch = std::asin(p.z / D3DXVec3Length(&p)) / kDegrees;
        ASSERT_LE(std::fabs(yaw), 50.001f);
        // Pitch stays within 0.95 of the limit: 28.5 degrees for 30, plus a small tolerance.
        ASSERT_LE(std::fabs(pitch), 0.95f * 30.0f + 0.001f);
        nearLevel += std::fabs(pitch) <= 3.0f;
        const float look = static_cast<float>(modifier.m_LookTimer.GetTime());
        ASSERT_GE(look, 2.9f);  // code defaults: 3 to 5 seconds
        ASSERT_LE(look, 5.0f);
    }
    // 3 degrees is 0.1 of the 30 degree limit, so most pitches must fall that close to level.
    EXPECT_GT(nearLevel, looks * 6 / 10) << "one deviation of 0.1 of the limit holds about 68 %";
}

TEST_F(HeadFixture, ALookBeyondALimitIsOutOfLimits)
{
    modifier.m_fHorizLimit = 50.0f;
    modifier.m_bLooking = true;
    Object target("UnitTarget_01");
    modifier.m_pCurrentTarget = &target;
    struct Case {
        D3DXVECTOR3 at;
        bool out;
    };
    // 55 degrees passes the 50 degree horizontal limit; (10, 0, 20) climbs about 63 degrees, (10,
    // 0, 3) about 17.
    const Case cases[] = {{Ahead(30, 10), false}, {Ahead(55, 10), true}, {{10, 0, 20}, true}, {{10, 0, 3}, false}};
    for (const Case& c : cases) {
        D3DXMatrixTranslation(&target.m_WorldMatrix, c.at.x, c.at.y, c.at.z);
        bool out = false;
        const D3DXQUATERNION q = modifier.ComputeTargetRotation(&view, &out);
        EXPECT_EQ(out, c.out) << c.at.x << ", " << c.at.y << ", " << c.at.z;
        // the rotation turns the view direction onto the target
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXVECTOR3 f(1, 0, 0), turned, expected;
        D3DXVec3TransformNormal(&turned, &f, &m);
        D3DXVec3Normalize(&expected, &c.at);
        // A dot product of 1 means the turned forward axis points straight at the target.
        EXPECT_NEAR(D3DXVec3Dot(&turned, &expected), 1.0f, 1e-4f);
    }
    modifier.m_bLooking = false;
    bool out = true;
    const D3DXQUATERNION rest = modifier.ComputeTargetRotation(&view, &out);
    EXPECT_FALSE(out);
    // w = 1 is the identity quaternion, the head's own pose.
    EXPECT_EQ(rest.w, 1.0f) << "during the rest the head returns to its pose";
}

TEST_F(HeadFixture, TargetsAndCameraAreChosenByTheirRules)
{
    Object a("UnitTarget_a"), b("UnitTarget_b"), far("UnitTarget_far");
    D3DXMatrixTranslation(&a.m_WorldMatrix, 10, 1, 0);
    D3DXMatrixTranslation(&b.m_WorldMatrix, 10, -1, 0);
    D3DXMatrixTranslation(&far.m_WorldMatrix, 50, 0, 0);
    // With no camera tracking, only the two targets can be chosen.
    modifier.m_fCameraTrackingProbability = 0.0f;
    modifier.AddTarget(&a);
    modifier.AddTarget(&b);
    Object* last = nullptr;
    for (int i = 0; i < 20; ++i) {
        modifier.ChooseLookDirection(&view);
        ASSERT_TRUE(modifier.m_pCurrentTarget == &a || modifier.m_pCurrentTarget == &b);
        // With two targets and no repeats, the choice alternates between a and b.
        EXPECT_NE(modifier.m_pCurrentTarget, last) << "never the same target twice in a row";
        last = modifier.m_pCurrentTarget;
    }

    CameraAwareTargetedHeadRotationModifier lonely(&view);
    lonely.AddTarget(&far);
    lonely.m_fCameraTrackingProbability = 0.0f;
    lonely.ChooseLookDirection(&view);
    // The only target, 50 ahead, is out of range, so no target is set.
    EXPECT_EQ(lonely.m_pCurrentTarget, nullptr) << "out of range: a random look instead";

    Camera camera("Camera01");
    D3DXMatrixTranslation(&camera.m_WorldMatrix, 10, 0, 0);
    Camera* previous = g_pCurrentCamera;
    g_pCurrentCamera = &camera;
    lonely.m_fCameraTrackingProbability = 1.0f;
    lonely.ChooseLookDirection(&view);
    EXPECT_TRUE(lonely.m_bTrackingCamera);
    // While tracking the camera, the look point is the camera's position, 10 along x.
    const D3DXVECTOR3 looked = lonely.GetTargetPosition();
    EXPECT_EQ(looked.x, 10.0f);
    // The global camera is restored so later tests see the one they had.
    g_pCurrentCamera = previous;
}

TEST_F(HeadFixture, TuningKeysTakeTheFileValuesAndChangesRedrawTheRest)
{
    TuningControl tuning;
    const std::pair<const char*, float> file[] = {
        {".MinLookTime", 1.0f}, {".MaxLookTime", 3.0f}, {".NextTargetIntervalMin", 1.5f},
        {".NextTargetIntervalMax", 1.5f}, {".RotationSpeedFactor", 0.05f}, {".HorizAngleLimit", 50.0f},
        {".VertAngleLimit", 30.0f}, {".TargetAngleLimit", 45.0f},
        {".TargetMinDistance", 3.0f}, {".TargetMaxDistance", 30.0f}, {".LowPriorityGroupProbability", 0.25f},
        {".CameraMinDistance", 2.0f}, {".CameraMaxDistance", 40.0f}, {".CameraTrackingProbability", 0.5f},
    };
    for (const auto& [key, value] : file)
        tuning.Get(std::string("Units.HeadRotation") + key, value);
    modifier.RegisterTuning(tuning, "Units.HeadRotation");
    // Fields follow the file's order; LowPriorityGroupProbability 0.25 is read back as 1 minus the
    // high-group threshold, so the threshold is 0.75.
    const float fields[] = {modifier.m_fMinLookTime, modifier.m_fMaxLookTime, modifier.m_fMinRest,
                            modifier.m_fMaxRest, modifier.m_fRotationSpeedFactor, modifier.m_fHorizLimit,
                            modifier.m_fVertLimit,
                            modifier.m_fTargetAngleLimit, modifier.m_fTargetMinDistance,
                            modifier.m_fTargetMaxDistance, 1.0f - modifier.m_fHighGroupThreshold,
                            modifier.m_fCameraMinDistance, modifier.m_fCameraMaxDistance,
                            modifier.m_fCameraTrackingProbability};
    for (size_t i = 0; i < std::size(file); ++i)
        EXPECT_FLOAT_EQ(fields[i], file[i].second) << file[i].first;
    // With both rest bounds at 1.5, the rest drawn on registration can only be 1.5.
    EXPECT_EQ(modifier.m_fRest, 1.5f) << "a first rest is drawn by the links";
    tuning.Get("Units.HeadRotation.NextTargetIntervalMin", 0) = 4.0f;
    tuning.Get("Units.HeadRotation.NextTargetIntervalMax", 0) = 4.0f;
    // New values reach the modifier only through the parameter links; both bounds at 4 make the
    // redrawn rest exactly 4.
    tuning.CallParameterLinks("Units.HeadRotation.NextTargetIntervalMin");
    EXPECT_EQ(modifier.m_fRest, 4.0f);
}

}  // namespace
