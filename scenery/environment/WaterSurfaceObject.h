#pragma once
// The water surface's mesh as the water effect draws it: a world-space copy of the scene's water
// object in pooled buffers of its own, built once and drawn once per pass of the effect.

#include "Utils/BufferManager.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <memory>

class GeomObject;

class WaterSurfaceObject {
public:
    // What a copy is made of: a mesh's vertices (the position in the first three floats of each)
    // and 16-bit triangle indices, and the world matrix that places them.
    struct Source {
        D3DXVECTOR3 position{0, 0, 0};
        D3DXMATRIX world;
        uint32_t fvf = 0;
        uint32_t stride = 0;
        uint32_t vertexCount = 0;
        uint32_t faceCount = 0;
        const uint8_t* vertices = nullptr;  // at least vertexBytes
        uint32_t vertexBytes = 0;
        const uint16_t* indices = nullptr;  // at least indexBytes
        uint32_t indexBytes = 0;
    };

    // From the object's first mesh. E_FAIL, logged, for an object without a mesh or vertex data,
    // and without a device.
    HRESULT Build(const GeomObject& source);
    HRESULT Build(const Source& source);
    // One draw of every face with the caller's vertex format, shader and effect pass in place.
    void Draw();

    bool IsBuilt() const { return m_Vertices && m_Indices; }
    DWORD GetFVF() const { return m_Fvf; }
    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetFaceCount() const { return m_FaceCount; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertices() const { return m_Vertices; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndices() const { return m_Indices; }

private:
    std::shared_ptr<CManagedVertexBuffer> m_Vertices;
    std::shared_ptr<CManagedIndexBuffer> m_Indices;
    uint32_t m_Stride = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_FaceCount = 0;
    DWORD m_Fvf = 0;
    D3DXVECTOR3 m_Position{0, 0, 0};
};
