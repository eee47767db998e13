/*
 * Creates a helper's quad buffers once: room for four vertices of the given size and six indices
 * forming two triangles, (0,1,2) and (1,3,2), sharing the edge 1–2.
 */
#include "Utils/ScreenVertices.h"

#include <cstring>

void EnsureQuadBuffers(PooledQuadBuffers& buffers, unsigned vertexSize, DWORD fvf, const char* name)
{
    if (buffers.vertices)
        return;
    buffers.vertices = CVertexBufferManager::Instance()->CreateBuffer(
        4 * vertexSize, fvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
    buffers.indices =
        CIndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, false, name);
    const WORD indices[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(buffers.indices->Lock(), indices, sizeof indices);
}
