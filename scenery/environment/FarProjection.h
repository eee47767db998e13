#pragma once
// The projection that puts everything at the far end of the depth range: every vertex gets the same
// clip-space depth just short of 1 before the division by w, so no far plane cuts what is drawn with
// it (the sky and the objects that stand for it).

#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>

// 0x3F7FFFEF, the float just below 0.999999.
inline constexpr float kFarDepth = 0.99999899f;

// The projection with _33 = 0 and _43 = kFarDepth.
inline D3DXMATRIX FarProjection(const D3DXMATRIX& projection)
{
    D3DXMATRIX far = projection;
    far._33 = 0.0f;
    far._43 = kFarDepth;
    return far;
}

// Sets the far projection made from the helper's current one; the destructor sets the previous
// projection back.
class ScopedFarProjection {
public:
    ScopedFarProjection();
    ~ScopedFarProjection();
    ScopedFarProjection(const ScopedFarProjection&) = delete;
    ScopedFarProjection& operator=(const ScopedFarProjection&) = delete;

private:
    D3DXMATRIX m_Saved;
};
