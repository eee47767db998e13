// The far projection and the far object's place in the render queue.

#include "scenery/environment/FarObject.h"
#include "scenery/environment/FarProjection.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

TEST(FarProjection, PutsEveryVertexAtTheSameDepthJustShortOfOne)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 1.0f, 100.0f);
    const D3DXMATRIX far = FarProjection(projection);
    // With _33 at zero, clip z is _43 times the input w for every input z, so a point's depth no
    // longer depends on its distance.
    EXPECT_EQ(far._33, 0.0f);
    // The bits are compared, not the float value, so even a one-ulp change in the constant fails
    // here.
    EXPECT_EQ(std::bit_cast<uint32_t>(far._43), 0x3F7FFFEFu);
    EXPECT_EQ(far._11, projection._11);
    EXPECT_EQ(far._34, projection._34);
    // Beyond the far plane, before the division by w.
    const D3DXVECTOR4 point(3, 2, 5000, 1);
    D3DXVECTOR4 clip;
    // With w = 1, clip z comes out as _43 alone, and clip w is the input z (5000) because _34 is
    // 1.
    D3DXVec4Transform(&clip, &point, &far);
    EXPECT_EQ(clip.z, kFarDepth);
    EXPECT_LE(clip.z, clip.w) << "inside the far plane";
}

TEST(FarProjection, TheScopeSetsItAndPutsThePreviousBack)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 1.0f, 100.0f);
    helper->SetTransform(D3DTS_PROJECTION, &projection);
    {
        // The scope takes whatever projection the device holds on entry and sets it again when it
        // ends.
        const ScopedFarProjection far;
        D3DXMATRIX set;
        holder.device->GetTransform(D3DTS_PROJECTION, &set);
        EXPECT_EQ(set._33, 0.0f);
        EXPECT_EQ(set._43, kFarDepth);
    }
    D3DXMATRIX after;
    holder.device->GetTransform(D3DTS_PROJECTION, &after);
    // The whole matrix is compared byte for byte, so the restore must be exact.
    EXPECT_EQ(std::memcmp(&after, &projection, sizeof after), 0);
}

TEST(FarObject, SortsAfterTheOrdinaryItemsByItsPriority)
{
    FarObject far(nullptr);
    far.m_ObjectPriority = 5;
    // PrepareSortKey adds the object priority to 99000 (5 gives 99005), so ordinary items come
    // first.
    far.PrepareSortKey();
    EXPECT_EQ(far.m_Priority, 99005);
    EXPECT_EQ(far.m_SortKey, 0.0f);
    EXPECT_EQ(far.GetPartCount(), 1);
    EXPECT_EQ(far.GetPart(0), &far);
    EXPECT_TRUE(far.m_bDisableClipPlanes);
}

}  // namespace
