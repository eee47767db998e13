#pragma once
// Per-vertex tangent frames of a triangle mesh, for meshes that have no tangent files. Face frames
// are weighted by triangle area; a vertex whose triangles disagree (a tangent or binormal turned by
// 90 degrees or more, as on a mirrored texture seam) is split, one copy per group of agreeing
// triangles. The mesh's normals stay as they are; each frame is made orthogonal to its normal.

#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <vector>

struct TangentKitVertex {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 normal{0, 0, 1};
    float s = 0.0f;
    float t = 0.0f;
    D3DXVECTOR3 tangent{0, 0, 0};
    D3DXVECTOR3 binormal{0, 0, 0};
    // 1 when tangent, binormal and normal form a right-handed frame, 0 for a mirrored one.
    float handedness = 1.0f;
};

// Fills the frames of vertices, appending split copies; rewrites triangles over the extended list
// and sets remap[i] to the vertex of the input that vertex i copies. Splitting stops when the
// layout would pass maxVertices: the remaining vertices keep one averaged frame.
void GenerateTangentFrames(std::vector<TangentKitVertex>& vertices, std::vector<uint32_t>& triangles,
                           std::vector<uint32_t>& remap, uint32_t maxVertices = 0xFFFF);
