/*
 * Builds the six unnormalised planes of a view-projection matrix and tests points and cubes
 * against them; the camera overload builds fresh planes on each call.
 */
#include "Utils/Frustum.h"

#include "Engine/CameraView.h"

namespace {

float Side(const D3DXPLANE& p, float x, float y, float z) { return p.a * x + p.b * y + p.c * z + p.d; }

}  // namespace

// Each plane pairs the fourth column (w) with another: x >= -w gives w + x >= 0 for left, and w -
// x >= 0 for right. Near is the third column alone (z >= 0), and far is w - z >= 0.
void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& m)
{
    planes[0] = D3DXPLANE(m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41);
    planes[1] = D3DXPLANE(m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41);
    planes[2] = D3DXPLANE(m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42);
    planes[3] = D3DXPLANE(m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42);
    planes[4] = D3DXPLANE(m._13, m._23, m._33, m._43);
    planes[5] = D3DXPLANE(m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43);
}

bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point)
{
    for (int i = 0; i < 6; ++i)
        if (Side(planes[i], point.x, point.y, point.z) < 0.0f)
            return false;
    return true;
}

bool IsCubeInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& c, float h)
{
    // Corner bits 0, 1 and 2 pick +h or -h on x, y and z. For centre (0,0,0), h = 1 and the plane
    // (1,0,0,-5), every corner gives -6 or -4, so the cube is out.
    for (int i = 0; i < 6; ++i) {
        bool anyInside = false;
        for (int corner = 0; corner < 8 && !anyInside; ++corner) {
            const float x = c.x + ((corner & 1) ? h : -h);
            const float y = c.y + ((corner & 2) ? h : -h);
            const float z = c.z + ((corner & 4) ? h : -h);
            anyInside = Side(planes[i], x, y, z) >= 0.0f;
        }
        if (!anyInside)
            return false;
    }
    return true;
}

bool IsCubeInFrustum(const ICameraView& camera, const D3DXVECTOR3& centre, float halfSize)
{
    // The camera's own planes are left alone: this test has no business writing them.
    const D3DXMATRIX viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, viewProjection);
    return IsCubeInFrustum(planes, centre, halfSize);
}
