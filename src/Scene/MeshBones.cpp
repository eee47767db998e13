// A mesh's bones: weights taken out of the vertices, the bone stream and palette for skinning in the
// shader, bone look-up with rest offsets, and the renaming of bones of cloned people.

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Scene.h"
#include "platform/d3dx9/D3DX9Mesh.h"

#include <algorithm>
#include <cstring>

namespace {

// Each record is three float weights and then four bone-index bytes, 12 + 4 = 16 bytes: the layout
// CreateBoneInfoBuffer writes and the stride SetBoneMatrices binds.
constexpr uint32_t kBoneInfoFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;  // 16 bytes per record
// An index byte of 255 marks a blend slot with no bone: the bone stream gets weight 0 and index 0
// for it, and ResolveBones gives it no palette slot.
constexpr uint8_t kNoBone = 255;

// True for positions with four blend betas whose last beta holds bone bytes: position at 0-11,
// three weights at 12-23 and four index bytes at 24-27, the split ExtractBoneWeights does.
bool IsSkinnedFormat(uint32_t fvf)
{
    return (fvf & ScenePack::kFvfPositionMask) == D3DFVF_XYZB4 && (fvf & ScenePack::kFvfLastBetaUByte4);
}

}  // namespace

// Identity for a null object; an object or ancestor without keys adds identity, so rest = own
// first key * parent key * grandparent key and so on up to the root.
D3DXMATRIX ComputeRestMatrix(const Object* object)
{
    D3DXMATRIX rest;
    D3DXMatrixIdentity(&rest);
    if (!object)
        return rest;
    if (object->GetKeyCount() > 0)
        rest = object->GetKeyframe(0)->matrix;
    for (const Object* ancestor = object->GetParent(); ancestor; ancestor = ancestor->GetParent()) {
        if (ancestor->GetKeyCount() > 0) {
            const D3DXMATRIX first = ancestor->GetKeyframe(0)->matrix;
            rest = rest * first;
        }
    }
    return rest;
}

void Mesh::ExtractBoneWeights()
{
    // A format with none of these bits, plain XYZ among them, carries no blend data and keeps its
    // vertices unchanged.
    if ((m_FVF & 0x100C) == 0)
        return;
    if (!IsSkinnedFormat(m_FVF)) {
        // Only four blend slots with their last one as bone bytes are a weight record; other blend
        // layouts (and pre-transformed vertices) are drawn as they are.
        LogPrintf(g_Log, "Error: mesh %u of %s has vertex format %u with blend data that is not skinned\n", m_MeshIndex,
                  m_pOwner ? m_pOwner->GetName().c_str() : "", m_FVF);
        return;
    }
    // Example: 4380 is 0x111C; clearing 0x100C leaves 0x110, and adding XYZ gives 0x112 = 274, so
    // 48-byte vertices (28 + normal 12 + one coordinate pair 8) become 32 bytes.
    const uint32_t newFvf = (m_FVF & ~0x100Cu) | D3DFVF_XYZ;
    const uint32_t newStride = D3DXGetFVFVertexSize(newFvf);
    const uint32_t oldStride = m_Stride;
    // The new layout goes into a fresh vector swapped in at the end, so the old shared vector
    // stays whole for anything still holding it.
    auto data = std::make_shared<std::vector<uint8_t>>(size_t(m_NumVertices) * newStride, 0);
    m_BoneWeights.assign(m_NumVertices, BoneWeights{});
    const std::vector<uint8_t>& old = *m_VertexData;
    for (uint32_t v = 0; v < m_NumVertices; ++v) {
        const uint8_t* from = old.data() + size_t(v) * oldStride;
        uint8_t* to = data->data() + size_t(v) * newStride;
        std::memcpy(to, from, 12);
        std::memcpy(m_BoneWeights[v].weights, from + 12, 12);
        std::memcpy(m_BoneWeights[v].indices, from + 24, 4);
        // Everything after the index bytes moves down by 16 bytes; in the 48-byte example these
        // are the last 20 bytes.
        std::memcpy(to + 12, from + 28, oldStride - 28);
    }
    m_FVF = newFvf;
    m_Stride = newStride;
    m_VertexData = data;
}

void Mesh::CreateBoneInfoBuffer()
{
    // One record per entry of m_BoneWeights, so the stream lines up vertex for vertex with the
    // vertex buffer.
    m_BoneInfoBuffer = CVertexBufferManager::Instance()->CreateBuffer(uint32_t(m_BoneWeights.size() * 16), kBoneInfoFvf,
                                                                      0, D3DPOOL_DEFAULT, false, "BoneInfo");
    uint8_t* out = m_BoneInfoBuffer->Lock(true);
    for (const BoneWeights& bone : m_BoneWeights) {
        float weights[3];
        uint8_t indices[4];
        for (int k = 0; k < 3; ++k)
            weights[k] = bone.indices[k] == kNoBone ? 0.0f : bone.weights[k];
        for (int k = 0; k < 4; ++k)
            indices[k] = bone.indices[k] == kNoBone ? 0 : bone.indices[k];
        std::memcpy(out, weights, 12);
        std::memcpy(out + 12, indices, 4);
        out += 16;
    }
}

// Turning skinning off only clears the flag: the bone buffer and the disabled cull test stay.
void Mesh::SetEnableHardwareSkinning(bool on)
{
    m_bHardwareSkinning = on;
    if (!on)
        return;
    if (!m_BoneWeights.empty() && !m_BoneInfoBuffer) {
        CreateBoneInfoBuffer();
        // Cleared so that the next SetBoneMatrices sizes the tables against these weights.
        m_bBonesResolved = false;
    }
    // The blended vertices leave the bind-pose box.
    m_bCullTest = false;
}

void Mesh::ResolveBones()
{
    // Every index a vertex or a ref names gets a slot, so no palette read falls outside.
    uint32_t slots = 0;
    // Example: refs at indices 0 and 5 and a vertex naming bone 7 give 8 slots, 0 to 7.
    for (const BoneRef& ref : m_BoneRefs)
        slots = std::max<uint32_t>(slots, ref.index + 1u);
    for (const BoneWeights& bone : m_BoneWeights)
        for (uint8_t index : bone.indices)
            if (index != kNoBone)
                slots = std::max<uint32_t>(slots, index + 1u);
    const D3DXMATRIX ownerRest = ComputeRestMatrix(m_pOwner);
    // An empty slot keeps its vertices at their rest place: the owner's rest pose, no bone motion.
    m_BoneObjects.assign(slots, nullptr);
    m_BoneOffsets.assign(slots, ownerRest);
    std::string missing;
    for (const BoneRef& ref : m_BoneRefs) {
        Object* bone = m_pScene ? m_pScene->GetObject(ref.name, Object::kAny) : nullptr;
        if (!bone) {
            missing += (missing.empty() ? "" : ", ") + ref.name;
            continue;
        }
        D3DXMATRIX boneRest = ComputeRestMatrix(bone), inverse;
        // A singular bone rest falls back to identity, making that offset the owner's rest pose
        // itself.
        if (!D3DXMatrixInverse(&inverse, nullptr, &boneRest))
            D3DXMatrixIdentity(&inverse);
        m_BoneObjects[ref.index] = bone;
        // At draw time the palette entry is this offset times the bone's world matrix, so a bone
        // whose world still equals its rest gives back the owner's rest.
        m_BoneOffsets[ref.index] = ownerRest * inverse;
    }
    // Logged once per mesh: the flag is never cleared, so a later rename that also fails stays
    // silent.
    if (!missing.empty() && !m_bMissingBonesLogged) {
        LogPrintf(g_Log, "Error: mesh %u of %s can't find bone objects %s: they stay at rest\n", m_MeshIndex,
                  m_pOwner ? m_pOwner->GetName().c_str() : "", missing.c_str());
        m_bMissingBonesLogged = true;
    }
    m_bBonesResolved = true;
}

uint32_t Mesh::SetBoneMatrices(IDirect3DDevice9* device, uint32_t stream)
{
    // Resolution is lazy: it runs at the first call and again after skinning is enabled, the
    // vertex buffer rebuilt or the bones renamed.
    if (!m_bBonesResolved)
        ResolveBones();
    auto variable = m_BoneMatricesVar.lock();
    // The effect variable is looked up again only when the material changed or the weak pointer
    // has expired.
    if (m_pMaterial != m_pBoneMaterial || !variable) {
        m_pBoneMaterial = m_pMaterial;
        Technique* technique = m_pMaterial ? m_pMaterial->GetTechnique() : nullptr;
        m_BoneMatricesVar = technique ? technique->GetVariable("BoneMatrices") : EffectVariablePtr();
        variable = m_BoneMatricesVar.lock();
    }
    // Returning stream unchanged tells OpenPass nothing was bound there, and it then binds that
    // stream empty.
    if (!variable || !m_BoneInfoBuffer || !device)
        return stream;
    // Three float4 rows per slot: row c is column c of the 4x4 matrix, so translation lands in w;
    // 8 slots send 24 rows.
    m_PaletteRows.assign(m_BoneObjects.size() * 3, D3DXVECTOR4(0, 0, 0, 0));
    for (size_t i = 0; i < m_BoneObjects.size(); ++i) {
        D3DXMATRIX p = m_BoneOffsets[i];
        if (m_BoneObjects[i])
            p = p * m_BoneObjects[i]->m_WorldMatrix;
        for (int column = 0; column < 3; ++column)
            m_PaletteRows[i * 3 + size_t(column)] = D3DXVECTOR4(p(0, column), p(1, column), p(2, column), p(3, column));
    }
    variable->SetFloat4Array(&m_PaletteRows[0].x, uint32_t(m_PaletteRows.size()));
    device->SetStreamSource(stream, m_BoneInfoBuffer->GetBuffer(), m_BoneInfoBuffer->GetOffset(), 16);
    return stream + 1;
}

void Mesh::AppendBoneNameSuffix(const std::string& suffix)
{
    // The renamed objects are looked up at the next SetBoneMatrices, which resolves again because
    // the flag is cleared.
    for (BoneRef& ref : m_BoneRefs)
        ref.name += suffix;
    m_bBonesResolved = false;
}
