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

// Whether the object's own render states leave the base level as it is: it has none, or only the
// alpha-blend switch, at the value the base level already holds (the city's object lists give
// every object that switch, most of them "off", as an opaque part's draw has it anyway).
bool DrawRun::OverridesKeepBase(const GeomObject& object, uint32_t baseAlphaBlend)
{
    if (!object.HasRenderStateOverrides())
        return true;
    return object.m_bAlphaBlendOverride && (object.m_bAlphaBlendEnable ? 1u : 0u) == baseAlphaBlend &&
           !object.m_bAmbientOverride && !object.m_bSrcBlendOverride && !object.m_bDestBlendOverride &&
           !object.m_bFogColorOverride && !object.m_bAlphaTestOverride && !object.m_bFogEnableOverride &&
           !object.m_bDepthBiasOverride && !object.m_bFogDensityOverride && object.m_ExtraRenderStates.empty();
}

bool DrawRun::CanShare(const DrawItem& item, uint32_t baseZWrite, uint32_t baseAlphaBlend)
{
    const GeomObject& object = *item.object;
    const Mesh& mesh = *item.mesh;
    return object.m_DebugFlags == 0 && object.m_ZWriteEnable == baseZWrite && OverridesKeepBase(object, baseAlphaBlend) &&
           mesh.m_VertexBuffer && mesh.m_IndexBuffer && !(mesh.m_bHardwareSkinning && !mesh.m_BoneWeights.empty());
}

bool DrawRun::Joins(const DrawItem& item) const
{
    const Mesh& mesh = *item.mesh;
    return m_bJoinable && item.alpha == m_bAlpha && mesh.m_pMaterial == m_pMaterial &&
           mesh.m_FVF == m_FVF && mesh.m_bApplyFVF == m_bApplyFVF && mesh.m_CullMode == m_CullMode &&
           CanShare(item, m_BaseZWrite, m_BaseAlphaBlend);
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
    const uint32_t baseAlphaBlend = m_pHelper->GetRenderState(D3DRS_ALPHABLENDENABLE);
    // A material due for a refresh draws alone: the refresh then comes where a lone draw has it.
    if (!m_pDevice || !material || material->NeedsRefresh() || !CanShare(item, baseZWrite, baseAlphaBlend) ||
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
    m_BaseAlphaBlend = baseAlphaBlend;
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
