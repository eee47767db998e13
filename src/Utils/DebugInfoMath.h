#pragma once
// Vector arithmetic of the debug overlay's shapes.

#include "Utils/DebugInfo.h"

#include <cmath>

namespace debug_math {

inline DebugVector3 Add(const DebugVector3& a, const DebugVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline DebugVector3 Sub(const DebugVector3& a, const DebugVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline DebugVector3 Scale(const DebugVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline DebugVector3 Cross(const DebugVector3& a, const DebugVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector stays zero.
inline DebugVector3 Normalize(const DebugVector3& a)
{
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return length > 0.0f ? Scale(a, 1.0f / length) : a;
}

// The first axis of a plane about the normal n, not normalised: its length scales rings drawn on it.
inline DebugVector3 InPlaneAxis(const DebugVector3& n)
{
    return n.z > 0.9f ? DebugVector3{-n.z, 0, n.x} : DebugVector3{n.y, -n.x, 0};
}

}  // namespace debug_math
