/*
 * Copies a scene mesh into pooled vertex and index buffers, with its positions moved to world
 * space, and draws that copy as one indexed triangle list. Build from a GeomObject gathers the
 * first mesh's arrays into a Source and hands it to the other Build. Draw needs a finished Build
 * and binds each buffer at its own offset inside its pooled Direct3D buffer.
 */
#include "scenery/environment/WaterSurfaceObject.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>
#include <cstring>

HRESULT WaterSurfaceObject::Build(const GeomObject& object)
{
    const Mesh* mesh = object.GetMesh(0);
    if (!mesh || !mesh->m_VertexData || !mesh->m_IndexData) {
        LogPrintf(g_Log, "FAILED to build the water surface: %s has no mesh.\n", object.GetName().c_str());
        return E_FAIL;
    }
    Source source;
    source.position = *object.GetPosition();
    source.world = object.GetWorldMatrix();
    source.fvf = mesh->m_FVF;
    source.stride = mesh->m_Stride;
    source.vertexCount = mesh->m_NumVertices;
    source.faceCount = mesh->m_NumTriangles;
    source.vertices = mesh->m_VertexData->data();
    source.vertexBytes = static_cast<uint32_t>(mesh->m_VertexData->size());
    source.indices = mesh->m_IndexData->data();
    // The mesh's index data counts 16-bit indices, so its size is turned into bytes here; the
    // vertex data's size is already in bytes.
    source.indexBytes = static_cast<uint32_t>(mesh->m_IndexData->size() * sizeof(uint16_t));
    return Build(source);
}

HRESULT WaterSurfaceObject::Build(const Source& source)
{
    // The position is stored before any check, so it is kept even when the build then fails.
    m_Position = source.position;
    if (!CGraphicsDevice::Instance()->GetDevice())
        return E_FAIL;
    // A position is three floats at the start of each vertex.
    if (source.stride < 3 * sizeof(float) || !source.vertices || !source.indices) {
        LogPrintf(g_Log, "FAILED to build the water surface: its mesh has no positions.\n");
        return E_FAIL;
    }
    m_Stride = source.stride;
    m_VertexCount = source.vertexCount;
    m_FaceCount = source.faceCount;
    m_Fvf = source.fvf;
    m_Vertices = CVertexBufferManager::Instance()->CreateBuffer(m_VertexCount * m_Stride, m_Fvf, D3DUSAGE_WRITEONLY,
                                                                 D3DPOOL_DEFAULT, false, "WaterSurfaceObject_Vertices");
    // Three 16-bit indices per face make 6 bytes each; for example, 100 faces take a 600-byte
    // buffer.
    m_Indices = CIndexBufferManager::Instance()->CreateBuffer(m_FaceCount * 6, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                               false, "WaterSurfaceObject_Indices");

    uint8_t* vertices = m_Vertices->Lock(true);
    // Only as many bytes as both the buffer and the source hold are copied, so a shorter source
    // leaves the end of the buffer unwritten.
    const uint32_t vertexBytes = std::min(m_Vertices->GetSize(), source.vertexBytes);
    std::memcpy(vertices, source.vertices, vertexBytes);
    // Each vertex whose three position floats lie wholly inside the copied bytes is moved by the
    // world matrix. For example, stride 32 and 100 bytes transform the vertices at 0, 32 and 64,
    // then stop at 96 because 96 + 12 exceeds 100.
    for (uint32_t at = 0; at + 3 * sizeof(float) <= vertexBytes; at += m_Stride) {
        D3DXVECTOR3 p;
        std::memcpy(&p, vertices + at, sizeof p);
        D3DXVec3TransformCoord(&p, &p, &source.world);
        std::memcpy(vertices + at, &p, sizeof p);
    }
    // The count is rounded down to even so no half index is copied; for example, 7 bytes copy 6.
    const uint32_t indexBytes = std::min(m_Indices->GetSize(), source.indexBytes) & ~1u;
    std::memcpy(m_Indices->Lock(true), source.indices, indexBytes);
    return D3D_OK;
}

void WaterSurfaceObject::Draw()
{
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    if (!device || !IsBuilt() || m_FaceCount == 0)
        return;
    IDirect3DVertexBuffer9* vertices = m_Vertices->GetBuffer();
    IDirect3DIndexBuffer9* indices = m_Indices->GetBuffer();
    if (!vertices || !indices)
        return;
    // Both buffers share pooled Direct3D buffers: the copy starts at its own offset in each.
    device->SetStreamSource(0, vertices, m_Vertices->GetOffset(), m_Stride);
    device->SetIndices(indices);
    // The index offset is in bytes, and halving it gives the first index: offset 600 starts at
    // index 300. The vertex offset went to the stream instead, so the indices stay relative to
    // this copy.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, m_Indices->GetOffset() / sizeof(uint16_t),
                                 m_FaceCount);
}
