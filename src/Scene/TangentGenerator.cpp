/*
 * Builds per-vertex tangent frames. Each triangle's UV-derived tangent and binormal, scaled by its
 * area, are summed into groups per corner vertex; a triangle joins the first group it agrees with
 * or starts a new one. Each group past the first becomes an appended copy of the vertex, recorded
 * in remap, with the triangle's corner rewritten to point at it. Each group's sum is finally made
 * orthogonal to the normal, with fallbacks for frames that vanish.
 */
#include "Scene/TangentGenerator.h"

#include <cmath>

namespace {

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

bool Normalise(D3DXVECTOR3& v)
{
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 1e-12f))
        return false;
    v /= length;
    return true;
}

// Any unit vector at right angles to n.
D3DXVECTOR3 Perpendicular(const D3DXVECTOR3& n)
{
    // Uses the x axis unless |n.x| ≥ 0.9, so the axis is never nearly parallel to n.
    D3DXVECTOR3 axis = std::fabs(n.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
    D3DXVECTOR3 p = axis - n * Dot(axis, n);
    Normalise(p);
    return p;
}

struct FaceFrame {
    D3DXVECTOR3 tangent{0, 0, 0};   // scaled by the triangle's area
    D3DXVECTOR3 binormal{0, 0, 0};
};

FaceFrame ComputeFaceFrame(const TangentKitVertex& a, const TangentKitVertex& b, const TangentKitVertex& c)
{
    const D3DXVECTOR3 e1 = b.position - a.position, e2 = c.position - a.position;
    const float s1 = b.s - a.s, t1 = b.t - a.t, s2 = c.s - a.s, t2 = c.t - a.t;
    const D3DXVECTOR3 faceNormal = Cross(e1, e2);
    const float area = 0.5f * std::sqrt(Dot(faceNormal, faceNormal));
    FaceFrame frame;
    const float det = s1 * t2 - s2 * t1;
    if (!(area > 0.0f) || std::fabs(det) < 1e-20f)
        return frame;  // no texture direction to follow: the triangle adds nothing
    // a=(0,0,0), b=(2,0,0), c=(0,2,0) with UVs (0,0), (1,0), (0,1) give det = 1 and area = 2.
    // After scaling, the tangent is (2,0,0) and the binormal (0,2,0).
    D3DXVECTOR3 tangent = (e1 * t2 - e2 * t1) / det;
    D3DXVECTOR3 binormal = (e2 * s1 - e1 * s2) / det;
    // Normalising before scaling makes the weight depend on area alone, not on the UV scale.
    if (Normalise(tangent))
        frame.tangent = tangent * area;
    if (Normalise(binormal))
        frame.binormal = binormal * area;
    return frame;
}

// Two frames agree when neither their tangents nor their binormals turn by 90 degrees or more.
// A triangle without a texture direction agrees with any group.
bool Agrees(const FaceFrame& group, const FaceFrame& face)
{
    const D3DXVECTOR3 zero(0, 0, 0);
    if ((face.tangent == zero && face.binormal == zero) || (group.tangent == zero && group.binormal == zero))
        return true;
    // The group side is the running area-weighted sum, so a face is compared with the group's
    // total so far, not with its first triangle.
    return Dot(group.tangent, face.tangent) > 0.0f && Dot(group.binormal, face.binormal) > 0.0f;
}

void FinishFrame(TangentKitVertex& v, D3DXVECTOR3 tangent, D3DXVECTOR3 binormal)
{
    const D3DXVECTOR3& n = v.normal;
    tangent -= n * Dot(n, tangent);
    if (!Normalise(tangent)) {
        tangent = Perpendicular(n);
    }
    binormal -= n * Dot(n, binormal) + tangent * Dot(tangent, binormal);
    if (!Normalise(binormal))
        binormal = Cross(n, tangent);
    v.tangent = tangent;
    v.binormal = binormal;
    v.handedness = Dot(Cross(n, tangent), binormal) >= 0.0f ? 1.0f : 0.0f;
}

}  // namespace

void GenerateTangentFrames(std::vector<TangentKitVertex>& vertices, std::vector<uint32_t>& triangles,
                           std::vector<uint32_t>& remap, uint32_t maxVertices)
{
    const size_t sourceCount = vertices.size();
    const size_t triangleCount = triangles.size() / 3;
    // Trailing indices that do not make a whole triangle are dropped.
    triangles.resize(triangleCount * 3);
    std::vector<FaceFrame> faces(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t* corner = &triangles[3 * t];
        // A triangle with an out-of-range corner keeps a zero face frame.
        if (corner[0] < sourceCount && corner[1] < sourceCount && corner[2] < sourceCount)
            faces[t] = ComputeFaceFrame(vertices[corner[0]], vertices[corner[1]], vertices[corner[2]]);
    }

    // Groups of agreeing triangles around each vertex; the first group keeps the vertex.
    std::vector<std::vector<FaceFrame>> groups(sourceCount);
    remap.resize(sourceCount);
    for (size_t i = 0; i < sourceCount; ++i)
        remap[i] = uint32_t(i);
    std::vector<std::vector<uint32_t>> groupVertex(sourceCount);
    for (size_t t = 0; t < triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            uint32_t& index = triangles[3 * t + size_t(k)];
            if (index >= sourceCount) {
                // Such a corner is pointed at vertex 0 without adding to any group.
                index = 0;
                continue;
            }
            std::vector<FaceFrame>& list = groups[index];
            const FaceFrame& face = faces[t];
            size_t g = 0;
            while (g < list.size() && !Agrees(list[g], face))
                ++g;
            // The first group always fits, since it reuses the source vertex; each further group
            // needs room under maxVertices.
            const bool mayAdd = list.empty() || vertices.size() < maxVertices;
            if (g == list.size() && !mayAdd)
                g = 0;
            if (g == list.size()) {
                list.push_back(FaceFrame{});
                // Group 0 keeps the source index; each later group gets the index that the copy
                // pushed next will take.
                groupVertex[index].push_back(list.size() == 1 ? index : uint32_t(vertices.size()));
                if (list.size() > 1) {
                    vertices.push_back(vertices[index]);
                    remap.push_back(index);
                }
            }
            list[g].tangent += face.tangent;
            list[g].binormal += face.binormal;
            index = groupVertex[index][g];
        }
    }
    for (size_t i = 0; i < sourceCount; ++i) {
        if (groups[i].empty()) {
            // A vertex with no triangle ends up with Perpendicular(n) as its tangent, Cross(n,
            // tangent) as its binormal and a handedness of 1.
            FinishFrame(vertices[i], D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
            continue;
        }
        for (size_t g = 0; g < groups[i].size(); ++g)
            FinishFrame(vertices[groupVertex[i][g]], groups[i][g].tangent, groups[i][g].binormal);
    }
}
