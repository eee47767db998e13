// The shadow box's keys: linked at registration (tuning file values applied at once), changes
// rebuild the six planes around the box.

#include "scenery/environment/DepthShadowBox.h"

#include <gtest/gtest.h>

namespace {

void Change(TuningControl& tuning, const std::string& name, float value)
{
    tuning.Get(name, 0.0f) = value;
    tuning.CallParameterLinks(name);
}

float Side(const D3DXPLANE& plane, const D3DXVECTOR3& p) { return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d; }

TEST(DepthShadowBox, KeysAreLinkedAndThePlanesEncloseTheBox)
{
    TuningControl tuning;
    tuning.Get("DepthShadows.Units.BBoxCenter.x", 10.0f);
    tuning.Get("DepthShadows.Units.BBoxDimensions.x", 4.0f);
    tuning.Get("DepthShadows.Units.BBoxDimensions.y", 6.0f);
    tuning.Get("DepthShadows.Units.BBoxDimensions.z", 2.0f);
    DepthShadowBox box;
    box.RegisterTuning(tuning, "DepthShadows.Units");
    EXPECT_EQ(box.m_Center, D3DXVECTOR3(10, 0, 0)) << "the tuning file's values at linking";
    EXPECT_EQ(box.m_Dimensions, D3DXVECTOR3(4, 6, 2));
    EXPECT_TRUE(tuning.HasParameter("DepthShadows.Units.RenderBBox")) << "a missing key is created";

    Change(tuning, "DepthShadows.Units.BBoxCenter.z", 5.0f);
    EXPECT_EQ(box.m_Center, D3DXVECTOR3(10, 0, 5));

    // Inside: on the positive side of all six; each face's points lie on its plane; a point beyond a
    // face is on that plane's negative side only.
    for (const D3DXPLANE& plane : box.m_Planes)
        EXPECT_GT(Side(plane, {10, 0, 5}), 0.0f);
    const D3DXVECTOR3 faces[6] = {{8, 0, 5}, {12, 0, 5}, {10, -3, 5}, {10, 3, 5}, {10, 0, 4}, {10, 0, 6}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(Side(box.m_Planes[i], faces[i]), 0.0f, 1e-5f) << "face " << i;
        const D3DXVECTOR3 beyond = faces[i] + (faces[i] - D3DXVECTOR3(10, 0, 5)) * 0.5f;
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(Side(box.m_Planes[j], beyond) < 0, i == j) << "point beyond face " << i << ", plane " << j;
    }
}

}  // namespace
