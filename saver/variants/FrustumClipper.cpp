/*
 * Clips a mesh to the camera frustum on the processor. Setup records the source vertex format and
 * a range-checked copy of the 16-bit indices, and creates the output buffers. Each Clip copies the
 * source vertices into m_Vertices, keeps triangles wholly inside, and passes the rest to
 * ClipTriangle, which cuts them plane by plane and appends interpolated vertices through
 * AddIntersection. Upload then copies m_Vertices and m_Indices into the output buffers, growing
 * them first if needed. Setup must run before Clip.
 */
#include "saver/variants/FrustumClipper.h"

#include <cmath>
#include <cstring>

namespace {

// 16-bit indices address at most 65536 vertices (0..0xFFFF), so no new vertex may take an index at
// or beyond this.
constexpr uint32_t kMaxIndexedVertices = 0x10000;

// Column c of a row-vector matrix, taken as a plane, so that dotting a point (x, y, z, 1) with it
// gives that clip-space coordinate.
D3DXPLANE Column(const D3DXMATRIX& m, int c)
{
    return D3DXPLANE(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]);
}

D3DXPLANE Add(const D3DXPLANE& p, const D3DXPLANE& q, float sign)
{
    return D3DXPLANE(p.a + sign * q.a, p.b + sign * q.b, p.c + sign * q.c, p.d + sign * q.d);
}

void Lerp(float* out, const float* a, const float* b, int count, float t)
{
    for (int i = 0; i < count; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
}

// Per byte channel of a D3DCOLOR, rounded.
uint32_t LerpColor(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        // lround rounds halves away from zero: a channel going from 0xFF to 0x00 at t = 0.5 gives
        // 127.5, stored as 128.
        out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

}  // namespace

void NormalizePlane(float plane[4])
{
    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    const float estimate = 1.0f / length;
    // One Newton step on the reciprocal, e(2 - e l); an exact estimate comes back unchanged as
    // 1/l.
    const float factor = 2.0f * estimate - estimate * estimate * length;
    for (int i = 0; i < 4; ++i)
        plane[i] *= factor;
}

float PlaneDistance(const float plane[4], const float point[3])
{
    return plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2] + plane[3];
}

void CFrustumClipper::Setup(std::shared_ptr<CManagedVertexBuffer> vertices, std::shared_ptr<CManagedIndexBuffer> indices)
{
    m_FVF = vertices->GetFormat();
    m_Layout = ScenePack::DescribeVertexFormat(m_FVF);
    m_VertexSize = vertices->GetElementSize();
    m_SourceVertexCount = vertices->GetElementCount();
    m_SourceIndexCount = indices->GetElementCount();
    // For example, 100 source vertices give room for 150 before any growth.
    m_VertexCapacity = static_cast<uint32_t>(m_SourceVertexCount * 1.5);
    m_IndexCapacity = static_cast<uint32_t>(m_SourceIndexCount * 1.5);
    m_SourceVertexBuffer = std::move(vertices);
    m_OutVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_VertexCapacity * m_VertexSize, m_FVF, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, false, "FrustumClipping");
    // The capacity counts indices; each D3DFMT_INDEX16 index takes two bytes.
    m_OutIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_IndexCapacity * 2, D3DFMT_INDEX16,
                                                                     D3DUSAGE_DYNAMIC, false, "FrustumClipping");
    m_SourceIndices.clear();
    m_SourceIndices.reserve(m_SourceIndexCount);
    const uint8_t* bytes = indices->Lock(false);
    for (uint32_t i = 0; bytes && i < m_SourceIndexCount; ++i) {
        uint16_t index;
        std::memcpy(&index, bytes + 2 * i, 2);
        // An index past the vertices would read outside them.
        m_SourceIndices.push_back(index < m_SourceVertexCount ? index : 0);
    }
}

void CFrustumClipper::Clip(const D3DXMATRIX& world)
{
    // These are reset first, so an early return leaves the source vertex count and zero indices,
    // which draws nothing.
    m_NextFreeVertex = m_SourceVertexCount;
    m_OutIndexCount = 0;
    if (!m_SourceVertexBuffer || !m_Layout.valid || m_Layout.positionFloats < 3)
        return;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &world, &m_pCamera->GetViewMatrix());
    D3DXMatrixMultiply(&m, &m, &m_pCamera->GetProjectionMatrix());
    const D3DXPLANE c1 = Column(m, 0), c2 = Column(m, 1), c3 = Column(m, 2), c4 = Column(m, 3);
    // Planes in clip space, positive inside: x >= -w, x <= w, y <= w, y >= -w, z >= 0 and z <= w.
    // They are not normalized because only signs and the ratio da/(da-db) are used, and scale
    // changes neither.
    const D3DXPLANE planes[6] = {Add(c4, c1, 1), Add(c4, c1, -1), Add(c4, c2, -1), Add(c4, c2, 1), c3, Add(c4, c3, -1)};

    const uint8_t* source = m_SourceVertexBuffer->Lock(false);
    if (!source)
        return;
    // Source vertices come first so their indices stay valid; new vertices are appended after
    // them.
    m_Vertices.assign(source, source + size_t(m_SourceVertexCount) * m_VertexSize);
    m_Indices.clear();
    // Trailing indices that do not make a whole triangle are ignored.
    for (size_t i = 0; i + 2 < m_SourceIndices.size(); i += 3) {
        const uint16_t triangle[3] = {m_SourceIndices[i], m_SourceIndices[i + 1], m_SourceIndices[i + 2]};
        bool inside = true;
        for (int p = 0; p < 6 && inside; ++p)
            for (uint16_t v : triangle)
                inside = inside && PlaneDistance(planes[p], Position(v)) >= 0.0f;
        if (inside)
            m_Indices.insert(m_Indices.end(), triangle, triangle + 3);
        else
            ClipTriangle(triangle, planes);
    }
    Upload();
}

void CFrustumClipper::ClipTriangle(const uint16_t triangle[3], const D3DXPLANE planes[6])
{
    Polygon* in = &m_Polygons[0];
    Polygon* out = &m_Polygons[1];
    in->assign(triangle, triangle + 3);
    // Sutherland-Hodgman clipping: each plane turns the polygon in *in into one in *out, and then
    // the pointers swap. A polygon left with fewer than three vertices is fully clipped and stops
    // the loop.
    for (int p = 0; p < 6 && in->size() >= 3; ++p) {
        out->clear();
        for (size_t e = 0; e < in->size(); ++e) {
            const uint16_t a = (*in)[e];
            const uint16_t b = (*in)[(e + 1) % in->size()];
            // A point on the plane counts as outside here.
            const float da = PlaneDistance(planes[p], Position(a));
            const float db = PlaneDistance(planes[p], Position(b));
            if (da > 0.0f)
                out->push_back(a);
            if ((da > 0.0f) != (db > 0.0f)) {
                // t is where the distance reaches zero. For example, da = 2 and db = -1 give t =
                // 2/3, and 2 + (-1 - 2) * 2/3 = 0.
                const int32_t added = AddIntersection(a, b, da / (da - db));
                if (added < 0)
                    return;  // beyond 16-bit indices: the triangle is left out
                out->push_back(static_cast<uint16_t>(added));
            }
        }
        std::swap(in, out);
    }
    // Fans the result from its first vertex: a polygon of n vertices gives n - 2 triangles, and
    // none when fewer than three remain.
    for (size_t k = 2; k < in->size(); ++k) {
        m_Indices.push_back((*in)[0]);
        m_Indices.push_back((*in)[k - 1]);
        m_Indices.push_back((*in)[k]);
    }
}

int32_t CFrustumClipper::AddIntersection(uint16_t a, uint16_t b, float t)
{
    if (m_NextFreeVertex >= kMaxIndexedVertices)
        return -1;
    const size_t size = m_VertexSize;
    // Resizing can move the storage, so pa and pb are taken only after it.
    m_Vertices.resize((size_t(m_NextFreeVertex) + 1) * size);
    uint8_t* out = m_Vertices.data() + size_t(m_NextFreeVertex) * size;
    const uint8_t* pa = m_Vertices.data() + a * size;
    const uint8_t* pb = m_Vertices.data() + b * size;
    // Elements that are not interpolated (blend weights) come from the first end.
    std::memcpy(out, pa, size);
    auto floats = [&](int offset, int count) {
        float va[8], vb[8], vo[8];
        std::memcpy(va, pa + offset, 4 * count);
        std::memcpy(vb, pb + offset, 4 * count);
        Lerp(vo, va, vb, count, t);
        std::memcpy(out + offset, vo, 4 * count);
    };
    auto colour = [&](int offset) {
        uint32_t ca, cb;
        std::memcpy(&ca, pa + offset, 4);
        std::memcpy(&cb, pb + offset, 4);
        const uint32_t co = LerpColor(ca, cb, t);
        std::memcpy(out + offset, &co, 4);
    };
    // The position is taken as the first three floats of each vertex, matching Position().
    floats(0, 3);
    if (m_Layout.normalOffset >= 0)
        floats(m_Layout.normalOffset, 3);
    if (m_Layout.diffuseOffset >= 0)
        colour(m_Layout.diffuseOffset);
    if (m_Layout.specularOffset >= 0)
        colour(m_Layout.specularOffset);
    // Each texture set interpolates its own count of floats; the lambda's buffers hold up to 8.
    for (int set = 0; set < m_Layout.texCoordSets; ++set)
        floats(m_Layout.texCoordOffset[set], m_Layout.texCoordFloats[set]);
    // Returns the current index, then advances the counter.
    return static_cast<int32_t>(m_NextFreeVertex++);
}

void CFrustumClipper::Upload()
{
    m_OutIndexCount = static_cast<uint32_t>(m_Indices.size());
    // Heavy clipping may outgrow the buffers: they grow by half again what is needed.
    if (m_NextFreeVertex > m_VertexCapacity) {
        // For example, needing 200 vertices with room for only 150 makes room for 300; the new
        // buffer replaces the old one.
        m_VertexCapacity = m_NextFreeVertex + m_NextFreeVertex / 2;
        m_OutVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            m_VertexCapacity * m_VertexSize, m_FVF, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, false, "FrustumClipping");
    }
    if (m_OutIndexCount > m_IndexCapacity) {
        m_IndexCapacity = m_OutIndexCount + m_OutIndexCount / 2;
        m_OutIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_IndexCapacity * 2, D3DFMT_INDEX16,
                                                                         D3DUSAGE_DYNAMIC, false, "FrustumClipping");
    }
    uint8_t* vertices = m_OutVertexBuffer ? m_OutVertexBuffer->Lock(true) : nullptr;
    uint8_t* indices = m_OutIndexBuffer ? m_OutIndexBuffer->Lock(true) : nullptr;
    // Unless both buffers lock, the index count is zeroed and nothing is drawn.
    if (!vertices || !indices) {
        m_OutIndexCount = 0;
        return;
    }
    std::memcpy(vertices, m_Vertices.data(), size_t(m_NextFreeVertex) * m_VertexSize);
    std::memcpy(indices, m_Indices.data(), m_Indices.size() * 2);
}
