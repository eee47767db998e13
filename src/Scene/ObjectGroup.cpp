/*
 * Build gathers the meshes of the objects a pattern matches into one bucket per material, kept in
 * first-seen order, and hides each matched object. It refuses and shows again any object whose
 * mesh format differs from its bucket's first piece. For each material it then bakes world
 * transforms into copied vertex bytes, offsets and concatenates the indices into a Group, and
 * finally deletes the merged objects from the scene. Render creates each default-pool vertex
 * buffer lazily from the kept bytes, so buffers released by OnLostDevice come back at the next
 * draw. Build must run first, because it is the only place m_pDevice is set.
 */
#include "Scene/ObjectGroup.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Scene/Scene.h"
#include "Scene/TakenObjects.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Mesh.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// One mesh of an object, named by its index into that object's meshes.
struct Piece {
    GeomObject* object;
    uint32_t mesh;
};

// The mesh's vertices with the object's world transform baked in.
void AppendWorldVertices(const GeomObject& object, const Mesh& mesh, uint32_t fvf, std::vector<uint8_t>& out)
{
    const size_t start = out.size();
    const size_t bytes = size_t(mesh.m_NumVertices) * mesh.m_Stride;
    out.resize(start + bytes, 0);
    // At most the stored bytes are copied. If the vertex data is shorter than NumVertices x
    // Stride, the rest stays zero.
    std::memcpy(out.data() + start, mesh.m_VertexData->data(), std::min(bytes, mesh.m_VertexData->size()));
    D3DXMATRIX normalMatrix;
    // Normals use the inverse-transpose so they stay perpendicular under non-uniform scale. A
    // singular world matrix falls back to identity, which leaves normals unchanged.
    const bool normals = (fvf & D3DFVF_NORMAL) != 0;
    if (normals) {
        D3DXMATRIX inverse;
        if (!D3DXMatrixInverse(&inverse, nullptr, &object.m_WorldMatrix))
            D3DXMatrixIdentity(&inverse);
        D3DXMatrixTranspose(&normalMatrix, &inverse);
    }
    for (uint32_t v = 0; v < mesh.m_NumVertices; ++v) {
        // Position is read as the first three floats of each vertex and the normal as floats 3 to
        // 5.
        auto* vertex = reinterpret_cast<float*>(out.data() + start + size_t(v) * mesh.m_Stride);
        D3DXVECTOR3 p(vertex[0], vertex[1], vertex[2]);
        D3DXVec3TransformCoord(&p, &p, &object.m_WorldMatrix);
        std::memcpy(vertex, &p, sizeof p);
        if (normals) {
            D3DXVECTOR3 n(vertex[3], vertex[4], vertex[5]);
            D3DXVec3TransformNormal(&n, &n, &normalMatrix);
            std::memcpy(vertex + 3, &n, sizeof n);
        }
    }
}

}  // namespace

ObjectGroup::~ObjectGroup()
{
    // Only the vertex buffers need releasing here; the index buffers are shared_ptr members.
    OnLostDevice();
}

void ObjectGroup::OnLostDevice()
{
    for (Group& group : m_Groups)
        if (group.pVertexBuffer) {
            group.pVertexBuffer->Release();
            group.pVertexBuffer = nullptr;
        }
}

bool ObjectGroup::CreateVertexBuffer(Group& group)
{
    // An existing buffer counts as success, so Render's call on every draw costs nothing once the
    // buffer is made.
    if (group.pVertexBuffer)
        return true;
    // With no device (Build never ran) or no vertices, this returns false and Render skips the
    // group.
    if (!m_pDevice || group.vertices.empty())
        return false;
    // The size is in bytes, because `vertices` holds raw bytes.
    if (FAILED(m_pDevice->CreateVertexBuffer(static_cast<UINT>(group.vertices.size()),
                                             D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, group.FVF, D3DPOOL_DEFAULT,
                                             &group.pVertexBuffer, nullptr))) {
        group.pVertexBuffer = nullptr;
        return false;
    }
    void* data = nullptr;
    // The buffer is filled from the kept world-space bytes. Locking with DISCARD matches its
    // dynamic usage.
    if (SUCCEEDED(group.pVertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) && data) {
        std::memcpy(data, group.vertices.data(), group.vertices.size());
        group.pVertexBuffer->Unlock();
    }
    return true;
}

void ObjectGroup::Build(Scene* scene, const std::string& pattern)
{
    if (!scene)
        return;
    m_pDevice = scene->GetDevice();
    std::vector<Material*> order;
    std::map<Material*, std::vector<Piece>> buckets;
    scene->MatchGeomObjects(pattern, [&](GeomObject* object) {
        for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
            Material* material = object->GetMesh(i)->m_pMaterial;
            // try_emplace creates an empty bucket the first time a material is seen. `order`
            // records that moment, so groups follow match order rather than the map's pointer
            // order.
            auto [it, added] = buckets.try_emplace(material);
            if (added)
                order.push_back(material);
            it->second.push_back({object, i});
        }
        object->SetVisible(false, true);
    });

    // An object with a mesh of the wrong format stays whole in the scene: its other meshes must
    // not be merged either, or it would draw twice.
    std::set<GeomObject*> refused;
    for (Material* material : order) {
        const std::vector<Piece>& pieces = buckets[material];
        // A bucket's format is its first piece's. A differing mesh refuses its whole object, and
        // insert().second logs each object once. Example: a bucket with formats A, A, B refuses
        // the third piece's object.
        const uint32_t fvf = pieces.front().object->GetMesh(pieces.front().mesh)->m_FVF;
        for (const Piece& piece : pieces)
            if (piece.object->GetMesh(piece.mesh)->m_FVF != fvf && refused.insert(piece.object).second)
                LogPrintf(g_Log, "Error: ObjectGrouping: %s[%lu] - invalid vertex format.\n",
                          piece.object->GetName().c_str(), static_cast<unsigned long>(piece.mesh));
    }
    for (GeomObject* object : refused)
        object->SetVisible(true, true);

    std::vector<GeomObject*> merged;
    for (Material* material : order) {
        Group group;
        group.pMaterial = material;
        std::vector<uint32_t> indices;
        for (const Piece& piece : buckets[material]) {
            // A refused object is skipped in every bucket, not only in the one where its format
            // differed.
            if (refused.count(piece.object))
                continue;
            const Mesh& mesh = *piece.object->GetMesh(piece.mesh);
            if (group.FVF == 0)
                group.FVF = mesh.m_FVF;
            AppendWorldVertices(*piece.object, mesh, group.FVF, group.vertices);
            // Indices are bounded by both the triangle count and the stored index data. Each is
            // shifted by the vertices already in the group. Example: after 100 earlier vertices,
            // index 0 becomes 100.
            for (size_t k = 0; k < size_t(mesh.m_NumTriangles) * 3 && k < mesh.m_IndexData->size(); ++k)
                indices.push_back((*mesh.m_IndexData)[k] + group.VertexCount);
            group.VertexCount += mesh.m_NumVertices;
            group.IndexCount += mesh.m_NumTriangles * 3;
            if (std::find(merged.begin(), merged.end(), piece.object) == merged.end())
                merged.push_back(piece.object);
        }
        // A material whose pieces were all refused produces no group.
        if (group.FVF == 0)
            continue;
        // The running sum above is replaced by the number of indices actually copied, which is
        // smaller when index data is short.
        group.IndexCount = static_cast<uint32_t>(indices.size());
        // 4 bytes per 32-bit index.
        group.pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
            group.IndexCount * 4, D3DFMT_INDEX32, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, false, "ObjectGroup");
        std::memcpy(group.pIndexBuffer->Lock(true), indices.data(), indices.size() * 4);
        CreateVertexBuffer(group);
        m_Groups.push_back(std::move(group));
    }

    // Merged objects are deleted only after every group is built, since the loop above reads their
    // meshes.
    DeleteTakenObjects(*scene, merged);
}

void ObjectGroup::Render(Material* material)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    if (!device)
        return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (Group& group : m_Groups) {
        if (!CreateVertexBuffer(group))
            continue;
        // Each group's draw is wrapped in Push/PopStates, so the material's states don't carry
        // over to the next group.
        helper->PushStates();
        // Identity world, because the vertices already hold world-space positions.
        helper->SetTransform(D3DTS_WORLD, &identity);
        device->SetFVF(group.FVF);
        // A passed material overrides each group's own. When both are null, no pass is begun.
        if (Material* m = material ? material : group.pMaterial)
            m->BeginPass(device, 0);
        // Blending is forced off after the pass has set its states.
        helper->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetIndices(group.pIndexBuffer->GetBuffer());
        device->SetStreamSource(0, group.pVertexBuffer, 0, D3DXGetFVFVertexSize(group.FVF));
        // One triangle-list draw per group, with IndexCount / 3 primitives, which are also added
        // to the statistics.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, group.VertexCount, StartIndexOf(*group.pIndexBuffer),
                                     group.IndexCount / 3);
        ++g_MeshDrawStatistics.meshes;
        g_MeshDrawStatistics.primitives += group.IndexCount / 3;
        helper->PopStates();
    }
}

std::vector<Material*> ObjectGroup::GetMaterials() const
{
    std::vector<Material*> materials;
    for (const Group& group : m_Groups)
        materials.push_back(group.pMaterial);
    return materials;
}
