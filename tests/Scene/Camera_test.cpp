// Cameras: projection values from a pack matrix, the aspect limit, the view, the published pointers
// and the refusal of degenerate projections.

#include "Scene/Camera.h"
#include "Scene/Scene.pb.h"
#include "Utils/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a camera message named "Camera01" with one identity matrix frame at time 0 and the given
// 16 projection values.
ScenePack::Camera MakeCameraMessage(const std::array<float, 16>& projection)
{
    ScenePack::Camera message;
    message.mutable_object()->set_name("Camera01");
    auto* frame = message.mutable_object()->add_matrixframe();
    frame->set_time(0);
    for (int i = 0; i < 16; ++i)
        frame->mutable_matrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
    for (float v : projection)
        message.mutable_projectionmatrix()->add_values(v);
    return message;
}

std::array<float, 16> Perspective(float p11, float p22, float p33, float p43)
{
    // This is the row-major perspective layout with 1 at _34. Near and far follow as -P43 / P33
    // and P43 / (1 - P33).
    return {p11, 0, 0, 0, 0, p22, 0, 0, 0, 0, p33, 1, 0, 0, p43, 0};
}

TEST(Camera, ProjectionValuesFromThePack)
{
    // Aspect is P22 / P11 = 4/3. Fov is 2·atan(1 / P22) = 2·atan(0.75). Near is 0.1001 / 1.001 =
    // 0.1. Far is -0.1001 / (1 - 1.001) = 100.1.
    const auto message = MakeCameraMessage(Perspective(1, 4.0f / 3, 1.001f, -0.1001f));
    ASSERT_TRUE(Camera::IsProjectionSound(message, nullptr));
    Camera camera(message);
    EXPECT_NEAR(camera.m_Aspect, 4.0f / 3, 1e-6f);
    EXPECT_NEAR(camera.m_Far, 100.1f, 0.05f);
    EXPECT_NEAR(camera.m_Near, 0.1f, 1e-4f);
    EXPECT_NEAR(camera.m_Fov, 2 * std::atan(0.75f), 1e-6f);
    EXPECT_FALSE(camera.m_bOrthographic);
}

TEST(Camera, WideScreensKeepTheHorizontalFieldOfTheLimit)
{
    // The global is saved and restored at the end, so other tests see its old value.
    const float saved = g_CameraAspectLimit;
    g_CameraAspectLimit = 32.0f / 9;
    Camera camera("C");
    camera.m_Fov = 1.0f;
    camera.m_Aspect = 4.0f / 3;
    camera.UpdateProjection();
    // At 4/3, below the limit, _22 is plain 1 / tan(fov / 2).
    EXPECT_NEAR(camera.m_Projection._22, 1 / std::tan(0.5f), 1e-5f);
    // 48/9 is above the limit of 32/9, so the limit applies.
    camera.m_Aspect = 48.0f / 9;
    camera.UpdateProjection();
    // Horizontal extent: tan(fovY / 2) x aspect equals that of the limit aspect.
    const float halfY = 1 / camera.m_Projection._22;
    // The horizontal extent is capped at the limit's, so the vertical half-extent shrinks to
    // tan(0.5) · 32/9 / (48/9).
    EXPECT_NEAR(halfY * camera.m_Aspect, std::tan(0.5f) * g_CameraAspectLimit, 1e-5f);
    g_CameraAspectLimit = saved;
}

TEST(Camera, DegenerateProjectionsAreRefused)
{
    const std::array<float, 16> cases[] = {
        Perspective(0, 1, 1.001f, -0.1f),  // zero x scale
        Perspective(1, 0, 1.001f, -0.1f),  // zero y scale
        Perspective(1, 1, 1.0f, -0.1f),    // far divides by 1 - P33
        Perspective(1, 1, 0.0f, -0.1f),    // near divides by P33
        Perspective(1, 1, NAN, -0.1f),
    };
    for (const auto& projection : cases) {
        std::string reason;
        // Each matrix fails the check and fills in a reason.
        EXPECT_FALSE(Camera::IsProjectionSound(MakeCameraMessage(projection), &reason));
        EXPECT_FALSE(reason.empty());
    }
    auto shortMatrix = MakeCameraMessage(Perspective(1, 1, 1.001f, -0.1f));
    // With only 15 values left, the check must refuse the matrix even when no reason string is
    // passed.
    shortMatrix.mutable_projectionmatrix()->mutable_values()->RemoveLast();
    EXPECT_FALSE(Camera::IsProjectionSound(shortMatrix, nullptr));
}

TEST(Camera, ViewLooksDownNegativeZAndPublishedPointersDieWithTheCamera)
{
    {
        Camera camera("C");
        camera.m_WorldMatrix._43 = 10;  // at (0, 0, 10), looking down
        camera.UpdateFrustum();
        EXPECT_EQ(g_pCurrentCamera, &camera);
        D3DXVECTOR3 ground(0, 0, 0), inView;
        D3DXVec3TransformCoord(&inView, &ground, &camera.m_View);
        // In view space the ground point lies 10 units ahead along +z.
        EXPECT_NEAR(inView.z, 10.0f, 1e-5f);  // in front of the eye
        EXPECT_TRUE(IsPointInFrustum(g_FrustumPlanes, ground));
        // z = 20 lies behind an eye at z = 10 that looks down.
        EXPECT_FALSE(IsPointInFrustum(g_FrustumPlanes, D3DXVECTOR3(0, 0, 20)));
        // Every published pointer is pointed at this camera, so the checks after the block show
        // that its destruction clears all four.
        g_pBillboardCamera = g_pEnvironmentMapCamera = g_pProjectionMapCamera = &camera;
    }
    EXPECT_EQ(g_pCurrentCamera, nullptr);
    EXPECT_EQ(g_pBillboardCamera, nullptr);
    EXPECT_EQ(g_pEnvironmentMapCamera, nullptr);
    EXPECT_EQ(g_pProjectionMapCamera, nullptr);
}

}  // namespace
