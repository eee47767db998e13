#pragma once
// The buffers of a batch drawn in one call (halos, impostor sets): a default-pool vertex buffer
// written from vertices the batch keeps, so it is simply made again after a lost device, and one
// indexed draw through the batch's material.

#include "Utils/BufferManager.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class Material;

namespace environment {

// Makes the buffer from the bytes when it does not exist; false when it cannot be made.
bool CreateKeptVertexBuffer(IDirect3DVertexBuffer9*& buffer, const void* bytes, uint32_t size, DWORD fvf);
void ReleaseVertexBuffer(IDirect3DVertexBuffer9*& buffer);
// Pass 0 of the material over an identity world and a white fixed-function material, then the
// draw; alphaRef (when 0 or more) after the pass.
void DrawBatch(Material& material, IDirect3DVertexBuffer9* vertices, uint32_t stride, CManagedIndexBuffer& indices,
               uint32_t vertexCount, uint32_t primitiveCount, int alphaRef = -1);

}  // namespace environment
