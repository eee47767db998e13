#pragma once
// Vertical rays onto one object, as GeomObject::IntersectRay casts them, but each ray tests only
// the triangles whose ground footprint holds its point: a walk surface casts a quarter of a
// million rays, and the town's object has thousands of triangles.

#include <cstdint>
#include <vector>

#include "Scene/GeomObject.h"

class VerticalRayCaster {
public:
    // Takes the object's meshes at its current world matrix.
    explicit VerticalRayCaster(const GeomObject& object);

    // The hit of the ray from origin straight down (direction 0, 0, -1): the same point
    // GeomObject::IntersectRay finds, nearest to the origin, the first in mesh and triangle order
    // among equals.
    bool Cast(D3DXVECTOR3* hit, const D3DXVECTOR3& origin) const;

private:
    struct Triangle {
        D3DXVECTOR3 corners[3];
        uint32_t mesh;
    };
    int BucketOf(float value, float low, int count) const;

    std::vector<Triangle> m_Triangles;                 // mesh by mesh, in index order
    std::vector<std::vector<uint32_t>> m_Buckets;      // triangle numbers, ascending
    int m_BucketsX = 0, m_BucketsY = 0;
    float m_LowX = 0, m_LowY = 0, m_BucketSize = 1;
};
