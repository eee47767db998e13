/*
 * Answers straight-down ray casts against one object's triangles through a uniform grid laid over
 * the ground plane. The constructor copies every triangle into world space, mesh by mesh. It then
 * files each triangle's number into every grid cell that its slightly widened x-y footprint
 * touches, so each cell lists its numbers in ascending order. Cast looks only at the cell under
 * the ray's origin and tests the triangles listed there. It keeps the nearest hit within each
 * mesh, then the nearest over the meshes.
 */
#include "scenery/people/VerticalRayCaster.h"

#include <algorithm>
#include <cmath>

#include "Scene/Mesh.h"

namespace {

// Caps the cells a side when sizing the grid; the final counts may reach 257 because of the extra
// cell added for the high edge.
constexpr int kMaxBucketsPerAxis = 256;

// The triangle test may accept a point a rounding error outside the triangle: its footprint is
// widened by this much (and a little more far from the origin) before bucketing.
float Margin(float x, float y) { return 0.01f + 1e-4f * std::max(std::abs(x), std::abs(y)); }

}  // namespace

VerticalRayCaster::VerticalRayCaster(const GeomObject& object)
{
    const D3DXMATRIX& world = object.GetWorldMatrix();
    for (uint32_t m = 0; m < object.GetNumMeshes(); ++m) {
        const Mesh* mesh = object.GetMesh(m);
        if (!mesh || !mesh->m_IndexData)
            continue;
        const std::vector<uint16_t>& indices = *mesh->m_IndexData;
        // Reads whole index triples only; one or two trailing indices are skipped.
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            Triangle triangle{{}, m};
            for (int k = 0; k < 3; ++k)
                D3DXVec3TransformCoord(&triangle.corners[k], &mesh->GetPosition(indices[i + size_t(k)]), &world);
            m_Triangles.push_back(triangle);
        }
    }
    if (m_Triangles.empty())
        return;
    float lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
    for (const Triangle& t : m_Triangles)
        for (const D3DXVECTOR3& c : t.corners) {
            lowX = std::min(lowX, c.x), lowY = std::min(lowY, c.y);
            highX = std::max(highX, c.x), highY = std::max(highY, c.y);
        }
    // An infinite bound cannot size a grid.
    if (!std::isfinite(lowX) || !std::isfinite(lowY) || !std::isfinite(highX) || !std::isfinite(highY)) {
        // Nothing to bucket by: one bucket holds every triangle.
        m_BucketsX = m_BucketsY = 1;
        m_Buckets.assign(1, {});
        for (uint32_t n = 0; n < m_Triangles.size(); ++n)
            m_Buckets[0].push_back(n);
        return;
    }
    // About twice the square root of the triangle count a side: 10000 triangles give 200 cells,
    // while 20000 give 282, which is capped to 256.
    const int perAxis = std::clamp(int(2 * std::sqrt(double(m_Triangles.size()))), 1, kMaxBucketsPerAxis);
    m_LowX = lowX - Margin(lowX, lowY);
    m_LowY = lowY - Margin(lowX, lowY);
    // Cells are square, sized by the wider span and never smaller than 0.001. The 1.001 factor
    // leaves room so the high edge stays inside the grid. For example, a 100 by 40 span with 200
    // cells a side gives 0.5 × 1.001.
    m_BucketSize = std::max({(highX - m_LowX) / float(perAxis), (highY - m_LowY) / float(perAxis), 1e-3f}) * 1.001f;
    m_BucketsX = std::clamp(int((highX + Margin(highX, highY) - m_LowX) / m_BucketSize) + 1, 1, kMaxBucketsPerAxis + 1);
    m_BucketsY = std::clamp(int((highY + Margin(highX, highY) - m_LowY) / m_BucketSize) + 1, 1, kMaxBucketsPerAxis + 1);
    m_Buckets.assign(size_t(m_BucketsX) * size_t(m_BucketsY), {});
    for (uint32_t n = 0; n < m_Triangles.size(); ++n) {
        const D3DXVECTOR3* c = m_Triangles[n].corners;
        const float x0 = std::min({c[0].x, c[1].x, c[2].x}), x1 = std::max({c[0].x, c[1].x, c[2].x});
        const float y0 = std::min({c[0].y, c[1].y, c[2].y}), y1 = std::max({c[0].y, c[1].y, c[2].y});
        // The footprint is widened like the grid's bounds, so a point that the triangle test
        // accepts just outside a triangle still finds it in its cell.
        const int bx0 = BucketOf(x0 - Margin(x0, y0), m_LowX, m_BucketsX), bx1 = BucketOf(x1 + Margin(x1, y1), m_LowX, m_BucketsX);
        const int by0 = BucketOf(y0 - Margin(x0, y0), m_LowY, m_BucketsY), by1 = BucketOf(y1 + Margin(x1, y1), m_LowY, m_BucketsY);
        for (int by = by0; by <= by1; ++by)
            for (int bx = bx0; bx <= bx1; ++bx)
                m_Buckets[size_t(by) * size_t(m_BucketsX) + size_t(bx)].push_back(n);
    }
}

// Maps a coordinate to a cell, clamping low values and NaN (the negated test catches NaN) to 0 and
// high values to count - 1. With low 0, cell size 2 and 5 cells, 7 gives cell 3 and 100 gives cell
// 4.
int VerticalRayCaster::BucketOf(float value, float low, int count) const
{
    const float place = (value - low) / m_BucketSize;
    if (!(place >= 0.0f))
        return 0;
    return place >= float(count - 1) ? count - 1 : int(place);
}

bool VerticalRayCaster::Cast(D3DXVECTOR3* hit, const D3DXVECTOR3& origin) const
{
    // Empty only when the object had no triangles.
    if (m_Buckets.empty())
        return false;
    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    const std::vector<uint32_t>& candidates =
        m_BucketsX == 1 && m_BucketsY == 1
            ? m_Buckets[0]
            : m_Buckets[size_t(BucketOf(origin.y, m_LowY, m_BucketsY)) * size_t(m_BucketsX) + size_t(BucketOf(origin.x, m_LowX, m_BucketsX))];
    // Nearest per mesh first, then nearest over the meshes, each time keeping the first of equals,
    // as the object's and the meshes' own casts do.
    auto keepNearer = [&origin](bool& any, float& best, D3DXVECTOR3& kept, const D3DXVECTOR3& point) {
        const D3DXVECTOR3 d = point - origin;
        const float distance = D3DXVec3LengthSq(&d);
        if (!any || distance < best) {
            any = true;
            best = distance;
            kept = point;
        }
    };
    bool found = false, foundInMesh = false;
    float best = 0.0f, bestInMesh = 0.0f;
    D3DXVECTOR3 meshHit;
    uint32_t mesh = candidates.empty() ? 0 : m_Triangles[candidates.front()].mesh;
    auto closeMesh = [&] {
        // *hit is written only when a mesh's hit is kept, so it is left untouched when Cast
        // returns false.
        if (foundInMesh)
            keepNearer(found, best, *hit, meshHit);
        foundInMesh = false;
    };
    for (uint32_t n : candidates) {
        const Triangle& t = m_Triangles[n];
        // Candidates ascend and triangles are stored mesh by mesh, so each mesh's triangles are
        // contiguous and a change of mesh closes the previous one.
        if (t.mesh != mesh) {
            closeMesh();
            mesh = t.mesh;
        }
        D3DXVECTOR3 point;
        if (IntersectRayTriangle(&point, t.corners[0], t.corners[1], t.corners[2], origin, down))
            keepNearer(foundInMesh, bestInMesh, meshHit, point);
    }
    // Closes the last mesh, which no change of mesh follows.
    closeMesh();
    return found;
}
