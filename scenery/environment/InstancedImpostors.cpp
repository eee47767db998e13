/*
 * Merges the meshes of matched scene objects into one card batch per material name and draws each
 * batch in one indexed call. AddObjects groups (object, mesh) pairs by material name and builds an
 * ImpostorSet for each. Only then does it delete the objects, since the constructor reads their
 * meshes and world matrices. Each set flattens its meshes into one vertex list and one 32-bit
 * index list, and keeps the vertices for re-creating the default-pool buffer after a lost device.
 */
#include "scenery/environment/InstancedImpostors.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Scene/Scene.h"
#include "scenery/environment/BatchBuffers.h"
#include "Scene/TakenObjects.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace environment {

namespace {

constexpr DWORD kImpostorBufferUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
// The format the source meshes are copied out in: a position and one texture coordinate, matching
// SourceVertex's five floats.
constexpr uint32_t kPositionTex1 = D3DFVF_XYZ | D3DFVF_TEX1;

struct SourceVertex {
    float x, y, z, u, v;
};

}  // namespace

ImpostorSet::ImpostorSet(Material& material, const std::vector<std::pair<GeomObject*, uint32_t>>& meshes)
    : m_MaterialName(material.GetName())
{
    std::vector<uint32_t> indices;
    for (const auto& [object, meshIndex] : meshes) {
        const Mesh& mesh = *object->GetMesh(meshIndex);
        std::vector<SourceVertex> source(mesh.m_NumVertices);
        mesh.CopyVertices(source.data(), static_cast<uint32_t>(source.size() * sizeof(SourceVertex)), kPositionTex1);
        D3DXVECTOR3 scale, position;
        D3DXQUATERNION rotation;
        // Only the scale is used: the card's centre comes from the object's position, and its
        // rotation is dropped.
        D3DXMatrixDecompose(&scale, &rotation, &position, &object->m_WorldMatrix);
        const D3DXVECTOR3 centre = *object->GetPosition();
        // The card lies in its local x-z plane: y is not used.
        for (const SourceVertex& s : source)
            m_Vertices.push_back({centre.x, centre.y, centre.z, s.u, s.v, s.x * scale.x, s.z * scale.z});
        // A mesh with no index data adds vertices but no triangles.
        const size_t count = std::min<size_t>(size_t(mesh.m_NumTriangles) * 3, mesh.m_IndexData ? mesh.m_IndexData->size() : 0);
        for (size_t k = 0; k < count; ++k)
            indices.push_back((*mesh.m_IndexData)[k] + m_VertexCount);
        m_VertexCount += mesh.m_NumVertices;
        ++m_InstanceCount;
    }
    m_IndexCount = static_cast<uint32_t>(indices.size());
    m_pMaterial = std::make_unique<Material>(material, m_MaterialName + "_InstImpostor");
    m_pMaterial->SetEffectNameTemplate("InstImpostor");
    // Four bytes per index; the buffer is filled only when there are indices.
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_IndexCount * 4, D3DFMT_INDEX32,
                                                                   kImpostorBufferUsage, false, "Impostors");
    if (!indices.empty())
        std::memcpy(m_pIndexBuffer->Lock(true), indices.data(), indices.size() * 4);
    CreateVertexBuffer();
}

ImpostorSet::~ImpostorSet() { OnLostDevice(); }

void ImpostorSet::OnLostDevice() { ReleaseVertexBuffer(m_pVertexBuffer); }

bool ImpostorSet::CreateVertexBuffer()
{
    return CreateKeptVertexBuffer(m_pVertexBuffer, m_Vertices.data(),
                                  static_cast<uint32_t>(m_Vertices.size() * sizeof(ImpostorVertex)),
                                  D3DFVF_XYZ | D3DFVF_TEX2);
}

void ImpostorSet::Render()
{
    if (m_IndexCount == 0 || !CreateVertexBuffer())
        return;
    // A material alpha reference of 0 falls back to 127.
    DrawBatch(*m_pMaterial, m_pVertexBuffer, sizeof(ImpostorVertex), *m_pIndexBuffer, m_VertexCount, m_IndexCount / 3,
              m_pMaterial->GetAlphaRef() > 0 ? m_pMaterial->GetAlphaRef() : 127);
}

void InstancedImpostors::AddObjects(Scene& scene, const std::string& pattern)
{
    // By material name, so that runs agree.
    std::map<std::string, std::pair<Material*, std::vector<std::pair<GeomObject*, uint32_t>>>> byMaterial;
    std::vector<GeomObject*> taken;
    scene.MatchGeomObjects(pattern, [&](GeomObject* object) {
        for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
            Material* material = object->GetMesh(i)->GetMaterial();
            if (!material) {
                LogPrintf(g_Log, "  impostor %s: mesh %u has no material, left out\n", object->GetName().c_str(), i);
                continue;
            }
            // Meshes whose materials share a name join one set, which uses the last such material
            // seen.
            auto& entry = byMaterial[material->GetName()];
            entry.first = material;
            entry.second.emplace_back(object, i);
        }
        // The object is hidden and taken even when none of its meshes had a material.
        object->SetVisible(false, true);
        taken.push_back(object);
    });
    for (auto& [name, entry] : byMaterial)
        m_Sets.push_back(std::make_unique<ImpostorSet>(*entry.first, entry.second));
    DeleteTakenObjects(scene, taken);
}

void InstancedImpostors::Render()
{
    for (const auto& set : m_Sets)
        set->Render();
}

}  // namespace environment
