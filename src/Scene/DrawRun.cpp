#include "Scene/DrawRun.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/GraphicsDevice.h"

DrawRun::DrawRun() : m_pHelper(CGraphicsDevice::Instance()), m_pDevice(m_pHelper->GetDevice()) {}

void DrawRun::Draw(const DrawItem& item)
{
    const GeomObject& object = *item.object;
    if (!object.m_bVisible || (object.m_bOctreeCulled && object.m_bOctreeCullable)) {
        // Nothing to draw: within a run of its kind the item has nothing to change either.
        if (m_bOpen && item.alpha == m_bAlpha && object.m_DebugFlags == 0)
            return;
        Close();
        static_cast<GeomObjectPart*>(item.part)->GeomObjectPart::Render();
        return;
    }
    if (m_bOpen && Joins(item)) {
        DrawJoined(item);
        return;
    }
    Close();
    Open(item);
}

void DrawRun::Close()
{
    if (!m_bOpen)
        return;
    m_pHelper->PopStates();
    m_bOpen = false;
    m_pMaterial = nullptr;
}

bool DrawRun::CanShare(const DrawItem& item, uint32_t baseZWrite)
{
    const GeomObject& object = *item.object;
    const Mesh& mesh = *item.mesh;
    return object.m_DebugFlags == 0 && object.m_ZWriteEnable == baseZWrite && !object.HasRenderStateOverrides() &&
           mesh.m_VertexBuffer && mesh.m_IndexBuffer && !(mesh.m_bHardwareSkinning && !mesh.m_BoneWeights.empty());
}

bool DrawRun::Joins(const DrawItem& item) const
{
    const Mesh& mesh = *item.mesh;
    return m_bJoinable && item.alpha == m_bAlpha && mesh.m_pMaterial == m_pMaterial &&
           mesh.m_FVF == m_FVF && mesh.m_bApplyFVF == m_bApplyFVF && mesh.m_CullMode == m_CullMode &&
           CanShare(item, m_BaseZWrite);
}

void DrawRun::Open(const DrawItem& item)
{
    GeomObject& object = *item.object;
    Mesh& mesh = *item.mesh;
    GeomObjectPart::SetBlendStates(item.alpha);
    if (!object.PrepareMeshDraw(m_pDevice, item.meshIndex, &mesh))
        return;
    Material* material = mesh.m_pMaterial;
    const uint32_t baseZWrite = m_pHelper->GetRenderState(D3DRS_ZWRITEENABLE);
    // A material due for a refresh draws alone: the refresh then comes where a lone draw has it.
    if (!m_pDevice || !material || material->NeedsRefresh() || !CanShare(item, baseZWrite) ||
        material->IsOmniPass() || material->GetPassCount() != 1 || material->NeedsTangents()) {
        object.DrawPreparedMesh(m_pDevice, item.meshIndex, &mesh);
        return;
    }
    m_SwitchedOff.clear();
    object.CullLights(m_SwitchedOff);
    mesh.OpenPass(m_pDevice, 0);
    mesh.DrawInOpenPass(m_pDevice);
    object.RestoreLights(m_SwitchedOff);
    m_bOpen = true;
    m_bJoinable = !material->NeedsRefresh();
    m_pMaterial = material;
    m_bAlpha = item.alpha;
    m_FVF = mesh.m_FVF;
    m_bApplyFVF = mesh.m_bApplyFVF;
    m_CullMode = mesh.m_CullMode;
    m_BaseZWrite = baseZWrite;
}

void DrawRun::DrawJoined(const DrawItem& item)
{
    GeomObject& object = *item.object;
    Mesh& mesh = *item.mesh;
    if (!object.PrepareMeshDraw(m_pDevice, item.meshIndex, &mesh))
        return;
    m_SwitchedOff.clear();
    object.CullLights(m_SwitchedOff);
    m_pMaterial->ApplyObjectValues(m_pDevice, 0);
    mesh.DrawInOpenPass(m_pDevice);
    object.RestoreLights(m_SwitchedOff);
}
