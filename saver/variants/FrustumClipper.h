#pragma once
// Cuts a mesh's triangles against the six planes of a camera's view frustum on the processor and
// writes the visible geometry into buffers of its own: triangles wholly inside keep their vertices,
// triangles that cross a plane become polygons with new interpolated vertices, fanned back into
// triangles. The planes are Direct3D's, with depth from 0 to 1.

#include "Engine/CameraView.h"
#include "Scene/Pack/PackFormat.h"
#include "Utils/BufferManager.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFrustumClipper {
public:
    // The camera must outlive the clipper.
    explicit CFrustumClipper(const ICameraView* camera) : m_pCamera(camera) {}

    // A mesh's pooled buffers, 16-bit indices. The output buffers start at 1.5 times the source's
    // sizes and grow when heavy clipping needs more.
    void Setup(std::shared_ptr<CManagedVertexBuffer> vertices, std::shared_ptr<CManagedIndexBuffer> indices);
    // Afterwards the output buffers hold a triangle list of GetIndexCount() indices over
    // GetVertexCount() vertices in the source format: the source vertices first, then the new ones.
    void Clip(const D3DXMATRIX& world);

    std::shared_ptr<CManagedIndexBuffer> GetIndexBuffer() const { return m_OutIndexBuffer; }
    std::shared_ptr<CManagedVertexBuffer> GetVertexBuffer() const { return m_OutVertexBuffer; }
    uint32_t GetIndexCount() const { return m_OutIndexCount; }
    uint32_t GetVertexCount() const { return m_NextFreeVertex; }

private:
    using Polygon = std::vector<uint16_t>;

    void ClipTriangle(const uint16_t triangle[3], const D3DXPLANE planes[6]);
    // A new vertex a + (b - a) t; its index, or -1 when 16-bit indices cannot reach it.
    int32_t AddIntersection(uint16_t a, uint16_t b, float t);
    const float* Position(uint16_t vertex) const
    {
        return reinterpret_cast<const float*>(m_Vertices.data() + size_t(vertex) * m_VertexSize);
    }
    void Upload();

    const ICameraView* m_pCamera;
    uint32_t m_IndexCapacity = 0;
    uint32_t m_VertexCapacity = 0;
    uint32_t m_SourceVertexCount = 0;
    uint32_t m_SourceIndexCount = 0;
    std::shared_ptr<CManagedVertexBuffer> m_SourceVertexBuffer;
    std::vector<uint16_t> m_SourceIndices;
    uint32_t m_NextFreeVertex = 0;
    uint32_t m_OutIndexCount = 0;
    std::shared_ptr<CManagedIndexBuffer> m_OutIndexBuffer;
    std::shared_ptr<CManagedVertexBuffer> m_OutVertexBuffer;
    ScenePack::VertexLayout m_Layout;
    uint32_t m_VertexSize = 0;
    uint32_t m_FVF = 0;
    // Built by Clip, then copied into the output buffers.
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
    Polygon m_Polygons[2];
};

// Divides the plane by the length of its normal (a reciprocal estimate refined by one Newton step).
void NormalizePlane(float plane[4]);
// a x + b y + c z + d: positive inside.
float PlaneDistance(const float plane[4], const float point[3]);
