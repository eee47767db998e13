#pragma once
// Whether a triangle touches an axis-aligned box: the box is mapped onto the unit cube at the
// origin and the triangle tested against that cube with face planes at +-0.5, edge bevels at 1.0,
// corner bevels at 1.5 and a tolerance of 1e-4 (the Graphics Gems III triangle-cube test).

#include <cstdint>

// box: minimum x, y, z then maximum x, y, z; triangle: three vertices of x, y, z.
bool TriangleIntersectsBox(const float box[6], const float triangle[3][3]);

// The box given by two opposite corners, in either order.
bool TriangleIntersectsBoxCorners(const float cornerA[3], const float cornerB[3], const float a[3], const float b[3],
                                  const float c[3]);

// 0 when the triangle touches the cube [-0.5, 0.5]^3, 1 when it does not.
int IntersectTriangleUnitCube(const float a[3], const float b[3], const float c[3]);
