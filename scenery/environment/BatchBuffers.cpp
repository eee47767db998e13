/*
 * Helpers shared by batches: float colours become packed ARGB bytes, a vertex array the batch
 * keeps becomes a default-pool buffer on demand, and one indexed draw runs between PushStates and
 * PopStates so the caller's device states come back afterward.
 */
#include "scenery/environment/BatchBuffers.h"

#include "Graphics/Material.h"
#include "Scene/Mesh.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/PackedColor.h"

#include <cstring>

namespace environment {

uint32_t ColorByte(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5, so 128.
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
}

D3DCOLOR PackArgb(float r, float g, float b, float a)
{
    // Alpha in the top byte, then red, green and blue: PackArgb(1, 0, 0, 1) gives 0xFFFF0000.
    return (ColorByte(a) << 24) | (ColorByte(r) << 16) | (ColorByte(g) << 8) | ColorByte(b);
}

bool CreateKeptVertexBuffer(IDirect3DVertexBuffer9*& buffer, const void* bytes, uint32_t size, DWORD fvf)
{
    // An existing buffer is kept as it is; its contents are not written again.
    if (buffer)
        return true;
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    if (!device || size == 0)
        return false;
    // Default pool: ReleaseVertexBuffer and then this call make it anew from the kept bytes.
    if (FAILED(device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, fvf, D3DPOOL_DEFAULT, &buffer,
                                          nullptr))) {
        // Cleared so that the next call tries again instead of returning true.
        buffer = nullptr;
        return false;
    }
    void* data = nullptr;
    // When the lock does not succeed, the call still returns true with the buffer unwritten.
    if (SUCCEEDED(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) && data) {
        std::memcpy(data, bytes, size);
        buffer->Unlock();
    }
    return true;
}

void ReleaseVertexBuffer(IDirect3DVertexBuffer9*& buffer)
{
    if (buffer) {
        buffer->Release();
        buffer = nullptr;
    }
}

void DrawBatch(Material& material, IDirect3DVertexBuffer9* vertices, uint32_t stride, CManagedIndexBuffer& indices,
               uint32_t vertexCount, uint32_t primitiveCount, int alphaRef)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    helper->PushStates();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    helper->SetTransform(D3DTS_WORLD, &identity);
    D3DMATERIAL9 white{};
    white.Diffuse = white.Ambient = {1, 1, 1, 1};
    white.Power = 1;
    device->SetMaterial(&white);
    // When the pass cannot begin, nothing is drawn and the statistics stay; the states are popped
    // either way.
    if (SUCCEEDED(material.BeginPass(device, 0))) {
        if (alphaRef >= 0)
            helper->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(alphaRef));
        device->SetStreamSource(0, vertices, 0, stride);
        device->SetIndices(indices.GetBuffer());
        // Base vertex and minimum index are 0, so the batch's indices count from the start of its
        // own vertex buffer.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, StartIndexOf(indices), primitiveCount);
        ++g_MeshDrawStatistics.meshes;
        g_MeshDrawStatistics.primitives += primitiveCount;
    }
    helper->PopStates();
}

}  // namespace environment
