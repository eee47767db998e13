#pragma once
// Variant tests: a recording device with fresh buffer pools, a fixed-step scene timer, and geometry
// objects made in code from vertex positions.

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.pb.h"
#include "Utils/BufferManager.h"
#include "Utils/Timer.h"
#include "platform/d3dx9/D3DX9Mesh.h"
#include "platform/system/CrtRand.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace variant_test {

// A mesh of the positions (format XYZ | NORMAL | TEX1, normals +Z, texture coordinates from x, y)
// and the triangle list.
inline ScenePack::Mesh MeshMessage(const std::vector<D3DXVECTOR3>& positions, const std::vector<uint16_t>& indices,
                                   uint32_t fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)
{
    const uint32_t stride = D3DXGetFVFVertexSize(fvf);
    std::string vertices(positions.size() * stride, '\0');
    for (size_t i = 0; i < positions.size(); ++i) {
        std::memcpy(&vertices[i * stride], &positions[i], 12);
        if (fvf & D3DFVF_NORMAL) {
            const float normal[3] = {0, 0, 1};
            std::memcpy(&vertices[i * stride + 12], normal, 12);
        }
    }
    std::string bytes;
    for (uint16_t index : indices) {
        bytes.push_back(static_cast<char>(index & 0xFF));
        bytes.push_back(static_cast<char>(index >> 8));
    }
    ScenePack::Mesh message;
    message.set_vertexformat(static_cast<int32_t>(fvf));
    message.set_numvertices(static_cast<int32_t>(positions.size()));
    message.set_vertices(vertices);
    message.set_numindices(static_cast<int32_t>(indices.size()));
    message.set_indices(bytes);
    return message;
}

inline void AddMesh(GeomObject& object, const ScenePack::Mesh& message)
{
    object.m_Meshes.push_back(new Mesh(message, nullptr, &object, object.GetNumMeshes(), false));
}

inline D3DXVECTOR3 VertexPosition(const Mesh& mesh, uint32_t vertex)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, mesh.m_VertexBuffer->Lock(false) + size_t(vertex) * mesh.m_Stride, sizeof p);
    return p;
}

// The first texel of a level, its bytes low byte first.
inline uint32_t FirstTexel(IDirect3DTexture9* texture, UINT bytes, UINT level = 0)
{
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t value = 0;
    std::memcpy(&value, locked.pBits, bytes);
    texture->UnlockRect(level);
    return value;
}

// A recording device, empty buffer pools at the end, scene time 0 in fixed steps of 0.04 s.
class DeviceTest : public ::testing::Test {
protected:
    DeviceTest()
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(0.04f);
        GetGlobalTimer()->SetTime(0.0f);
        platform::system::CrtSrand(7);
    }
    ~DeviceTest() override
    {
        SetTimerMode(0);
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
    }
    static void Tick() { GetGlobalTimer()->Update(); }

    RecordingDeviceHolder holder{64, 64};
};

}  // namespace variant_test
