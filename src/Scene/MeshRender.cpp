// The mesh's material and its per-pass draw loop, and its debug drawing.

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"

#include <cstring>

namespace {

// False for a null material; true when either the alpha slot or the diffuse-alpha slot holds a
// map.
bool HasAlphaMaps(Material* material)
{
    if (!material)
        return false;
    MaterialEffect& effect = material->GetEffectState();
    return effect.GetSlot(MaterialEffect::kAlpha).present || effect.GetSlot(MaterialEffect::kDiffuseAlpha).present;
}

}  // namespace

void Mesh::ResolveMaterial(const std::string& name)
{
    // Without a scene, or for a name the scene lacks, the mesh makes a default material of that
    // name.
    Material* material = m_pScene ? m_pScene->GetMaterial(name) : nullptr;
    if (!material) {
        // The scene does not learn of it; the mesh (and its copies) free it.
        m_OwnMaterial = std::make_shared<Material>(Material(), name);
        material = m_OwnMaterial.get();
    } else if (material->GetEffectState().GetSlot(MaterialEffect::kLight).present && ((m_FVF >> 8) & 0xF) == 1) {
        // One texture-coordinate set: the light map has to read it.
        LightMap& lightMap = material->GetEffectState().GetLightMap();
        // This edits the scene's shared material, so every mesh drawn with it reads set 0 from
        // then on.
        lightMap.SetTexCoordIndex(0);
        lightMap.SetChanged();
    }
    SetMaterial(material);
}

// DrawInOpenPass is the only code here that raises the counts.
MeshDrawStatistics g_MeshDrawStatistics;

void Mesh::SetMaterial(Material* material)
{
    m_pMaterial = material;
    // The flag is read from the material's slots now; maps changed later show only after
    // SetMaterial is called again.
    m_bHasAlpha = HasAlphaMaps(material);
}

void Mesh::Render(IDirect3DDevice9* device)
{
    if (!device || !m_VertexBuffer || !m_IndexBuffer)
        return;
    // With no material the mesh draws one pass with no material state; a negative count draws
    // nothing.
    const int passCount = m_pMaterial ? m_pMaterial->GetPassCount() : 1;
    if (passCount < 0)
        return;
    for (int pass = 0; pass < passCount; ++pass) {
        OpenPass(device, pass);
        DrawInOpenPass(device);
        // Each pass pops the level its OpenPass pushed, so no state leaks from one pass into the
        // next.
        CGraphicsDevice::Instance()->PopStates();
    }
}

void Mesh::OpenPass(IDirect3DDevice9* device, int pass)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    // Streams this draw does not use are bound empty so a stream left by an earlier draw is
    // never read with this mesh.
    uint32_t nextStream = 1;
    if (m_pMaterial && m_pMaterial->NeedsTangents()) {
        // Frames are made at the first pass that needs them; this may rebuild the vertex and index
        // buffers, which is why it runs before DrawInOpenPass binds them.
        if (!m_TangentStream)
            PrepareTangentFrames();
        // The 32-byte stride is one tangent frame: tangent in set 0, binormal with handedness in
        // set 1.
        device->SetStreamSource(1, m_TangentStream->GetBuffer(), m_TangentStream->GetOffset(), 32);
        nextStream = 2;
    } else {
        device->SetStreamSource(1, nullptr, 0, 0);
    }
    // The bone stream is 1 without tangents and 2 with them.
    const uint32_t boneStream = nextStream;
    if (m_bHardwareSkinning && !m_BoneWeights.empty())
        nextStream = SetBoneMatrices(device, nextStream);
    if (nextStream == boneStream)
        device->SetStreamSource(nextStream, nullptr, 0, 0);
    // With m_bApplyFVF off, the vertex format and vertex shader stay as they were set before this
    // pass.
    if (m_bApplyFVF) {
        device->SetFVF(m_FVF);
        device->SetVertexShader(nullptr);
    }
    if (m_pMaterial)
        m_pMaterial->BeginPass(device, pass);
    // Set after BeginPass, so a non-zero mesh cull mode wins over the pass; 0 keeps the pass's
    // own.
    if (m_CullMode != 0)
        helper->SetRenderState(D3DRS_CULLMODE, m_CullMode);
}

void Mesh::DrawInOpenPass(IDirect3DDevice9* device)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Geometry is bound here and not in OpenPass, so a repeated call for another mesh swaps only
    // indices and stream 0.
    device->SetIndices(m_IndexBuffer->GetBuffer());
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(), m_Stride);
    const UINT startIndex = StartIndexOf(*m_IndexBuffer);
    if (helper->UpdateClipPlane()) {
        // The first draw after a switch from the fixed-function clip plane primes the driver's
        // clip state with one triangle.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_NumVertices, startIndex, 1);
        helper->UpdateClipPlane();
    }
    if (m_NumTriangles > 0) {
        // Empty meshes draw nothing and are not counted; the priming triangle above is never
        // counted either.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_NumVertices, startIndex, m_NumTriangles);
        ++g_MeshDrawStatistics.meshes;
        g_MeshDrawStatistics.primitives += m_NumTriangles;
    }
}

void Mesh::DrawDebug()
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    if (!device || !m_VertexBuffer || !m_IndexBuffer)
        return;
    helper->PushStates();
    device->SetIndices(m_IndexBuffer->GetBuffer());
    // Offset 0 here, with the pooled offset passed below as a base vertex instead: offset 3200 at
    // stride 32 gives base vertex 100.
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), 0, m_Stride);
    device->SetFVF(m_FVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // A flat white wireframe: the texture factor is all ones and stage 0 selects it for colour and
    // alpha.
    helper->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    helper->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    helper->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    helper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    helper->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    helper->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    helper->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    if (m_NumTriangles > 0)
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(m_VertexBuffer->GetOffset() / m_Stride), 0,
                                     m_NumVertices, StartIndexOf(*m_IndexBuffer), m_NumTriangles);

    // The normal is read as floats 3 to 5, right after the position, so at least 24 bytes per
    // vertex are needed.
    if (m_pOwner && (m_FVF & D3DFVF_NORMAL) && m_Stride >= 24) {
        const D3DXMATRIX& world = m_pOwner->m_WorldMatrix;
        D3DXMATRIX inverse, normalMatrix;
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            D3DXMatrixIdentity(&inverse);
        // The inverse transpose keeps normals perpendicular under non-uniform scale; a singular
        // world falls back to identity.
        D3DXMatrixTranspose(&normalMatrix, &inverse);
        const float length = GetDebugVectorsLength();
        for (uint32_t v = 0; v < m_NumVertices; ++v) {
            // Positions come from the CPU copy m_VertexData, not from the pooled buffer.
            const float* vertex = reinterpret_cast<const float*>(m_VertexData->data() + size_t(v) * m_Stride);
            D3DXVECTOR3 p(vertex[0], vertex[1], vertex[2]), n(vertex[3], vertex[4], vertex[5]);
            D3DXVec3TransformCoord(&p, &p, &world);
            D3DXVec3TransformNormal(&n, &n, &normalMatrix);
            // The normal is not renormalised, so a scaled world scales the line's length too.
            const D3DXVECTOR3 end = p + n * length;
            CDebugInfo::Instance()->AddLine({p.x, p.y, p.z}, {end.x, end.y, end.z}, {1, 0, 0, 1});
        }
    }
    helper->PopStates();
}
