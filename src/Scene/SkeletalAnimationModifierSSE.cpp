/*
 * Skins meshes on the CPU. On the first Apply, and again whenever a recorded mesh's vertex count
 * changes, SetUp stores each mesh's bind-pose vertices, normals and tangents in world space
 * together with their bone influences. It also moves meshes with exactly two texture sets into a
 * new 48-byte dynamic buffer and finds the bone objects named by the first mesh. When the timer
 * has advanced, each later Apply builds the bone palette from the bones' current world matrices
 * and runs the SSE or scalar kernel into every mesh's vertex buffer and tangent stream. The
 * object's own world matrix is kept at identity because the blended vertices are already in world
 * space.
 */
#include "Scene/SkeletalAnimationModifierSSE.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Scene.h"
#include "Scene/TangentFrameFiles.h"

#include <algorithm>
#include <cstring>

namespace {

// The size comes from position 12 + normal 12 + three 2-float sets 24 = 48 bytes.
constexpr uint32_t kTwoSetFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;  // 786: 48 bytes
constexpr uint32_t kDynamicWriteOnly = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

}  // namespace

// The palette is allocated aligned for the SSE kernel and starts at identity, so palette entries
// without a bone leave their vertices in the bind pose.
SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* scene)
    : m_PaletteStorage(AllocateAligned(kSkinPaletteSize * sizeof(D3DXMATRIX))), m_pScene(scene)
{
    m_Palette = reinterpret_cast<D3DXMATRIX*>(m_PaletteStorage.get());
    for (size_t i = 0; i < kSkinPaletteSize; ++i)
        D3DXMatrixIdentity(&m_Palette[i]);
}

void SkeletalAnimationModifierSSE::SetUp(GeomObject* geom)
{
    for (BoneRecord& bone : m_Bones)
        bone.object = nullptr;
    for (size_t i = 0; i < kSkinPaletteSize; ++i)
        D3DXMatrixIdentity(&m_Palette[i]);
    m_BoneCount = 0;
    // m_bSetUp is set even when setting up fails, so NeedsSetUp does not repeat it every frame
    // unless a vertex count changes.
    m_bSetUp = true;
    m_MeshRecords.clear();
    if (geom->GetNumMeshes() == 0) {
        // The skeleton comes from the first mesh: without one there is nothing to skin.
        LogPrintf(g_Log, "Error: object %s has no meshes to skin\n", geom->GetName().c_str());
        m_bEnabled = false;
        return;
    }
    for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i)
        SetUpMesh(geom, i);
    SetUpBones(geom);
}

void SkeletalAnimationModifierSSE::SetUpMesh(GeomObject* geom, uint32_t index)
{
    Mesh* mesh = geom->GetMesh(index);
    // Tangents are prepared before the record is built so the tangent stream can be copied into
    // it.
    if (!mesh->m_TangentStream && mesh->m_pMaterial && mesh->m_pMaterial->NeedsTangents())
        mesh->PrepareTangentFrames();
    if (mesh->m_BoneRefs.empty()) {
        LogPrintf(g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", index, geom->GetName().c_str());
        return;
    }
    // Weights must cover every vertex, and a mesh with zero vertices is skipped.
    if (mesh->m_BoneWeights.size() < mesh->m_NumVertices || mesh->m_NumVertices == 0) {
        LogPrintf(g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", index, geom->GetName().c_str());
        return;
    }
    const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(mesh->m_FVF);
    // The blend writes position, normal and set 0 (48 bytes with more sets): the vertex must hold them.
    const uint32_t written = layout.texCoordSets >= 2 ? 48 : 32;
    // Normal and set 0 must sit at offsets 12 and 24. With three or more sets the stride must hold
    // the 48 written bytes, so a stride of 40 is rejected.
    if (layout.normalOffset != 12 || layout.texCoordSets < 1 || layout.texCoordOffset[0] != 24 ||
        (layout.texCoordSets > 2 && mesh->m_Stride < written)) {
        LogPrintf(g_Log, "Error: mesh %u of object %s has vertex format %u that can't be skinned\n", index,
                  geom->GetName().c_str(), mesh->m_FVF);
        return;
    }
    const D3DXMATRIX world = geom->m_WorldMatrix;
    D3DXMATRIX inverse, normalMatrix;
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        D3DXMatrixIdentity(&inverse);
    // Normals use the inverse transpose so they stay perpendicular under non-uniform scale. A
    // singular world matrix falls back to identity.
    D3DXMatrixTranspose(&normalMatrix, &inverse);

    MeshSkinRecord record;
    record.mesh = mesh;
    record.count = mesh->m_NumVertices;
    // A record is 64 bytes for one texture set and 80 for two or more, giving count × stride bytes
    // in aligned storage.
    record.stride = layout.texCoordSets < 2 ? 64 : 80;
    record.vertices = AllocateAligned(size_t(record.count) * record.stride);
    const TangentFrame* sourceTangents = nullptr;
    // Tangents are copied only when the stream holds 32 bytes per vertex, so 100 vertices need at
    // least 3200.
    if (mesh->m_TangentStream && mesh->m_TangentStream->GetSize() >= record.count * 32) {
        record.tangents.resize(record.count);
        sourceTangents = reinterpret_cast<const TangentFrame*>(mesh->m_TangentStream->Lock(false));
    }
    // Only meshes with exactly two sets change format. Meshes with one or three sets keep their
    // buffer.
    const bool changeFormat = layout.texCoordSets == 2;
    std::shared_ptr<CManagedVertexBuffer> twoSetBuffer;
    uint8_t* twoSet = nullptr;
    if (changeFormat) {
        char name[32];
        // For index 3 the name is the object name followed by "mesh03_skeletal".
        std::snprintf(name, sizeof name, "mesh%02u_skeletal", index);
        twoSetBuffer = CVertexBufferManager::Instance()->CreateBuffer(record.count * 48, kTwoSetFvf, kDynamicWriteOnly,
                                                                      D3DPOOL_DEFAULT, false, geom->GetName() + name);
        twoSet = twoSetBuffer->Lock(true);
    }
    // The bind pose lives in the system copy; the vertex buffer holds last frame's blend.
    const std::vector<uint8_t>& data = *mesh->m_VertexData;
    // The loop also stops where the system copy ends, so it never reads past the bytes that copy
    // holds.
    for (uint32_t j = 0; j < record.count && size_t(j + 1) * mesh->m_Stride <= data.size(); ++j) {
        const uint8_t* vertex = data.data() + size_t(j) * mesh->m_Stride;
        auto& v = *reinterpret_cast<SkinVertex*>(record.vertices.get() + size_t(j) * record.stride);
        D3DXVECTOR3 p, n;
        std::memcpy(&p, vertex, 12);
        std::memcpy(&n, vertex + 12, 12);
        D3DXVECTOR3 wp, wn;
        D3DXVec3TransformCoord(&wp, &p, &world);
        D3DXVec3TransformNormal(&wn, &n, &normalMatrix);
        v.position[0] = wp.x, v.position[1] = wp.y, v.position[2] = wp.z, v.position[3] = 1.0f;
        v.normal[0] = wn.x, v.normal[1] = wn.y, v.normal[2] = wn.z, v.normal[3] = 0.0f;
        SetSkinInfluences(v, mesh->m_BoneWeights[j].weights, mesh->m_BoneWeights[j].indices);
        std::memcpy(v.uv0, vertex + layout.texCoordOffset[0], 8);
        if (layout.texCoordSets >= 2) {
            auto& two = static_cast<SkinVertexTwoSets&>(v);
            std::memcpy(two.uv1, vertex + layout.texCoordOffset[1], 8);
            if (layout.texCoordSets > 2)
                std::memcpy(two.uv2, vertex + layout.texCoordOffset[2], 8);
        }
        if (sourceTangents) {
            // Tangent and binormal turn like normals, with w set to 0 so no translation applies.
            D3DXVECTOR3 t(sourceTangents[j].tangent), b(sourceTangents[j].binormal), wt, wb;
            D3DXVec3TransformNormal(&wt, &t, &normalMatrix);
            D3DXVec3TransformNormal(&wb, &b, &normalMatrix);
            record.tangents[j] = SkinTangent{{wt.x, wt.y, wt.z, 0.0f}, {wb.x, wb.y, wb.z, 0.0f}};
        }
        if (twoSet) {
            // The new layout is position and normal (24 bytes), set 0 at 24 and set 1 at 32.
            uint8_t* out = twoSet + size_t(j) * 48;
            std::memcpy(out, vertex, 24);
            std::memcpy(out + 24, vertex + layout.texCoordOffset[0], 8);
            std::memcpy(out + 32, vertex + layout.texCoordOffset[1], 8);
        }
    }
    if (changeFormat) {
        // The mesh now draws from the new buffer and uses its format and stride. Apply's size
        // check depends on the 48-byte stride set here.
        mesh->m_VertexBuffer = twoSetBuffer;
        mesh->m_FVF = kTwoSetFvf;
        mesh->m_Stride = 48;
        // The system copy is rebuilt from the 48-byte vertices just written, so it matches the new
        // stride.
        mesh->m_VertexData = std::make_shared<std::vector<uint8_t>>(twoSet, twoSet + size_t(record.count) * 48);
    }
    m_MeshRecords.push_back(std::move(record));
}

void SkeletalAnimationModifierSSE::SetUpBones(GeomObject* geom)
{
    const Mesh* first = geom->GetMesh(0);
    // The skeleton comes only from the first mesh's bone references. Other meshes are assumed to
    // use the same indices.
    for (const BoneRef& ref : first->m_BoneRefs) {
        Object* bone = m_pScene ? m_pScene->GetObject(ref.name, Object::kAny) : nullptr;
        if (!bone) {
            LogPrintf(g_Log, "Error: can't find bone object %s\n", ref.name.c_str());
            continue;
        }
        if (auto* geomBone = dynamic_cast<GeomObject*>(bone))
            geomBone->m_bVisible = false;
        BoneRecord& record = m_Bones[ref.index];
        // When an index appears twice, the first bone found keeps the slot.
        if (record.object) {
            LogPrintf(g_Log, "Error: bone %s with index %i is already present!\n", bone->GetName().c_str(),
                      int(ref.index));
            continue;
        }
        // The count is the highest index plus one. With indices 0 and 4 the count is 5, and slots
        // 1 to 3 stay at identity.
        m_BoneCount = std::max<int32_t>(m_BoneCount, ref.index + 1);
        // The offset is the inverse of the bone's world matrix at set-up, taken as the bind pose;
        // a singular matrix falls back to identity.
        if (!D3DXMatrixInverse(&record.offset, nullptr, &bone->m_WorldMatrix))
            D3DXMatrixIdentity(&record.offset);
        record.object = bone;
    }
}

bool SkeletalAnimationModifierSSE::NeedsSetUp(GeomObject* geom) const
{
    if (!m_bSetUp)
        return true;
    for (const MeshSkinRecord& record : m_MeshRecords)
        if (record.count != record.mesh->m_NumVertices)
            return true;
    (void)geom;
    return false;
}

void SkeletalAnimationModifierSSE::Apply(Object* object)
{
    auto* geom = dynamic_cast<GeomObject*>(object);
    if (!geom)
        return;
    if (NeedsSetUp(geom))
        SetUp(geom);
    if (!m_bEnabled)
        return;
    // The vertices are already in world space, so the object draws with identity to avoid
    // transforming them twice.
    D3DXMatrixIdentity(&geom->m_WorldMatrix);
    if (geom->m_bExternallyControlled)
        geom->ReleaseExternalControl();
    // When no more than float epsilon has passed since the last blend, this frame reuses the
    // previous result; the timer is reset after each blend.
    if (m_Timer.GetTime() < 1.1920929e-7)
        return;
    m_Timer.SetTime(0.0f);
    for (int32_t i = 0; i < m_BoneCount; ++i)
        if (const BoneRecord& bone = m_Bones[size_t(i)]; bone.object)
            m_Palette[i] = bone.offset * bone.object->m_WorldMatrix;
    for (MeshSkinRecord& record : m_MeshRecords) {
        Mesh* mesh = record.mesh;
        // A buffer too small for the blend is skipped. For example, 100 vertices of 48 bytes need
        // 4800 bytes.
        if (!mesh->m_VertexBuffer || mesh->m_VertexBuffer->GetSize() < record.count * mesh->m_Stride)
            continue;
        SkinJob job;
        job.records = record.vertices.get();
        job.recordStride = record.stride;
        job.count = record.count;
        job.palette = m_Palette;
        job.destination = mesh->m_VertexBuffer->Lock(true);
        job.destinationStride = mesh->m_Stride;
        // Tangents are blended only when both a copy exists and the stream has room for count
        // SkinTangent entries; otherwise only positions and normals are written.
        if (!record.tangents.empty() && mesh->m_TangentStream &&
            mesh->m_TangentStream->GetSize() >= record.count * sizeof(SkinTangent)) {
            job.tangents = record.tangents.data();
            job.destinationTangents = reinterpret_cast<SkinTangent*>(mesh->m_TangentStream->Lock(true));
        }
        (m_bScalar ? SkinVerticesScalar : SkinVerticesSSE)(job);
    }
}
