#pragma once
// Lengths and distances of vectors by value, for the city's systems (people, vehicles); D3DX takes
// pointers, which temporaries cannot give.

#include "platform/d3dx9/D3DX9Math.h"

namespace Vectors {

inline float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

inline float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return Length(a - b); }

}  // namespace Vectors
