#pragma once
// Frustum planes of a view-projection matrix and the visibility tests on them. A point is inside
// when a*x + b*y + c*z + d >= 0 for all six planes; the planes are not normalised.

#include "platform/d3dx9/D3DX9Math.h"

class ICameraView;

// Left, right, top, bottom, near, far.
void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& viewProjection);

bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point);

// False only when all eight corners of the cube lie outside one plane, so a cube that encloses or
// straddles the view counts as visible.
bool IsCubeInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& centre, float halfSize);
bool IsCubeInFrustum(const ICameraView& camera, const D3DXVECTOR3& centre, float halfSize);
