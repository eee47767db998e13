#include "scenery/environment/FogController.h"

#include "Scene/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kDegrees = 0.017453292f;

// Point i has red = i / 10 and density i, so a result names the points it mixed.
class FogControllerTest : public ::testing::Test {
protected:
    void Load(float startAngle, float lowMin = 200, float lowMax = 200)
    {
        tuning.Get("Fog.Controller.StartAngle", startAngle);
        for (unsigned i = 0; i < 8; ++i) {
            const std::string base = "Fog.Controller.Points." + std::to_string(i * 45) + ".";
            tuning.Get(base + "R", static_cast<float>(i) / 10.0f);
            tuning.Get(base + "G", 0.5f);
            tuning.Get(base + "B", 0.25f);
            tuning.Get(base + "Density", static_cast<float>(i));
        }
        tuning.Get("Fog.Controller.HorizHiAngle.MinAngle", 130);
        tuning.Get("Fog.Controller.HorizHiAngle.MaxAngle", 132);
        tuning.Get("Fog.Controller.HorizLowAngle.MinAngle", lowMin);
        tuning.Get("Fog.Controller.HorizLowAngle.MaxAngle", lowMax);
        tuning.Get("Fog.Controller.HorizLowAngle.Color.R", 1.0f);
        tuning.Get("Fog.Controller.HorizLowAngle.Color.G", 1.0f);
        tuning.Get("Fog.Controller.HorizLowAngle.Color.B", 1.0f);
        tuning.Get("Fog.Controller.HorizLowAngle.Density", 100.0f);
        fog.Init(tuning, "Fog.Controller");
    }
    // The density is the blend of point indices; the red channel tells the same in tenths.
    float DensityAt(float headingDegrees, float pitchDegrees = 0)
    {
        fog.Update(headingDegrees * kDegrees, pitchDegrees * kDegrees);
        EXPECT_NEAR(fog.m_ResultColor.a, 1.0f, 1e-5f);
        return fog.m_ResultDensity;
    }

    TuningControl tuning;
    FogController fog;
};

TEST_F(FogControllerTest, InitSpacesTheEightPointsFromTheStartAngle)
{
    Load(25);
    ASSERT_EQ(fog.m_Points.size(), 8u);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_NEAR(fog.m_Points[i].angle, (25.0f + 45.0f * static_cast<float>(i)) * kDegrees, 1e-5f) << i;
    // A start angle edited later re-spaces every point at once and keeps their colours.
    tuning.Get("Fog.Controller.StartAngle", 0) = 50;
    tuning.CallParameterLinks("Fog.Controller.StartAngle");
    EXPECT_NEAR(fog.m_Points[7].angle, 5.0f * kDegrees, 1e-4f);
    EXPECT_NEAR(fog.m_Points[7].color.r, 0.7f, 1e-6f);
}

TEST_F(FogControllerTest, HeadingsInterpolateBetweenTheirPoints)
{
    Load(25);
    struct Case {
        float heading;
        float density;
    };
    const Case cases[] = {
        {25, 0},      // exactly on point 0
        {70, 1},      // exactly on point 1
        {92.5f, 1.5f},
        {340, 7},
        {350, 7 - 7.0f * 10 / 45},  // between the last point and the first: 7 towards 0
        {10, 7 - 7.0f * 30 / 45},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DensityAt(c.heading), c.density, 1e-4f) << c.heading;
        EXPECT_NEAR(fog.m_ResultColor.r, c.density / 10.0f, 1e-5f) << c.heading;
    }
}

TEST_F(FogControllerTest, AWrappedTableInterpolatesAcrossZero)
{
    // Point 7 sits at 5 degrees: 320..5 lies between points 6 and 7, 5..50 between 7 and 0.
    Load(50);
    EXPECT_NEAR(DensityAt(320), 6, 1e-4f);
    EXPECT_NEAR(DensityAt(342.5f), 6.5f, 1e-4f);
    EXPECT_NEAR(DensityAt(0), 6 + 40.0f / 45, 1e-4f);
    EXPECT_NEAR(DensityAt(5), 7, 1e-4f);
    EXPECT_NEAR(DensityAt(27.5f), 3.5f, 1e-4f);
}

TEST_F(FogControllerTest, TheLowBandBlendsInLookingDown)
{
    Load(25, 10, 30);
    const float heading = 70;  // point 1: density 1
    EXPECT_NEAR(DensityAt(heading, 20), 0.5f * 1 + 0.5f * 100, 1e-3f);
    EXPECT_NEAR(fog.m_ResultColor.g, 0.75f, 1e-5f);
    EXPECT_NEAR(DensityAt(heading, 40), 100, 1e-3f);
    EXPECT_NEAR(DensityAt(heading, -20), 1, 1e-4f);
}

TEST_F(FogControllerTest, TheDefaultBandsAreNeverReached)
{
    Load(25);
    for (float pitch : {0.0f, 90.0f, -90.0f})
        EXPECT_NEAR(DensityAt(70, pitch), 1, 1e-4f) << pitch;
}

TEST_F(FogControllerTest, AnEmptyBandBlendsFullyOnceEntered)
{
    Load(25, 10, 10);
    EXPECT_NEAR(DensityAt(70, 10.5f), 100, 1e-3f);
    EXPECT_NEAR(DensityAt(70, 9.5f), 1, 1e-4f);
}

TEST_F(FogControllerTest, APointKeyChangesOnlyItsPoint)
{
    Load(25);
    tuning.Get("Fog.Controller.Points.90.G", 0) = 0.125f;
    tuning.CallParameterLinks("Fog.Controller.Points.90.G");
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(fog.m_Points[i].color.g, i == 2 ? 0.125f : 0.5f) << i;
}

// The view's third column is the forward direction in world space.
D3DXMATRIX ViewLookingAlong(float x, float y, float z)
{
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    view._13 = x;
    view._23 = y;
    view._33 = z;
    return view;
}

TEST(FogControllerCamera, AnglesComeFromTheCameraForwardDirection)
{
    CSimpleCamera camera("Fake");
    FogController fog;
    fog.m_pCamera = &camera;
    struct Case {
        float x, y, z;
        float heading, pitch;  // degrees
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {1, 0, 0, 0, 0},
        {0, -1, 0, 90, 0},
        {-1, 0, 0, 180, 0},
        {0, 1, 0, 270, 0},
        {s, 0, -s, 0, 45},   // looking down is a positive pitch
        {0, 0, -1, 0, 90},   // straight down: the heading is NaN, taken as 0
        {-s, 0, s, 180, -45},
    };
    for (const Case& c : cases) {
        camera.m_FixedView = ViewLookingAlong(c.x, c.y, c.z);
        float heading = -1, pitch = -1;
        fog.GetCameraAngles(&heading, &pitch);
        EXPECT_NEAR(heading, c.heading * kDegrees, 1e-4f) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(pitch, c.pitch * kDegrees, 1e-4f) << c.x << "," << c.y << "," << c.z;
    }
    float pitch = -1;
    fog.GetCameraAngles(nullptr, &pitch);  // either output may be left out
    EXPECT_NEAR(pitch, -45 * kDegrees, 1e-4f);  // the last view looks up
}

}  // namespace
