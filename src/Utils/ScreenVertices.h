#pragma once
// Pre-transformed vertices of the screen-space helpers (text, rectangles, textured quads) and the
// pair of pooled buffers a helper keeps for one quad.

#include "Utils/BufferManager.h"
#include "platform/d3d9/D3D9.h"

#include <memory>

struct TexturedScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28 bytes
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
inline constexpr DWORD kTexturedScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct PooledQuadBuffers {
    std::shared_ptr<CManagedVertexBuffer> vertices;
    std::shared_ptr<CManagedIndexBuffer> indices;
};

// Creates the pair on first use: a dynamic, write-only vertex buffer of four vertices and a 16-bit
// index buffer holding 0, 1, 2, 1, 3, 2, both under the name given.
void EnsureQuadBuffers(PooledQuadBuffers& buffers, unsigned vertexSize, DWORD fvf, const char* name);
