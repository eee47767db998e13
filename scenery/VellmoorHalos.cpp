// The city's halos: light billboards drawn in their own sorted list and faded by the angle they are
// seen at, and the lamps' halo markers drawn as one instanced batch.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Utils/GraphicsDevice.h"

namespace {

// Whether a light billboard's draw leaves the picture as it is: the halo effect multiplies its
// colour by the texture factor, which the fading has made black, and the billboard is added to
// the picture, so it adds nothing. Only the billboard's own states are asked here; the device's
// (blend operation, channels written, stencil) are the caller's.
bool HaloDrawAddsNothing(const GeomObject& billboard, const Mesh& mesh)
{
    const auto factor = billboard.m_ExtraRenderStates.find(D3DRS_TEXTUREFACTOR);
    if (factor == billboard.m_ExtraRenderStates.end() || (factor->second & 0x00FFFFFFu) != 0)
        return false;
    if (billboard.m_ExtraRenderStates.size() != 1 || billboard.m_DebugFlags != 0)
        return false;
    if (!billboard.m_bAlphaBlendOverride || !billboard.m_bAlphaBlendEnable || !billboard.m_bDestBlendOverride ||
        billboard.m_DestBlend != D3DBLEND_ONE)
        return false;
    // GetTechnique settles a pending change of effect, as the draw would.
    Material* material = mesh.m_pMaterial;
    return material && material->GetTechnique() && material->GetEffectState().GetEffect().GetName() == "Halo_MatDiffMix";
}

}  // namespace

void Vellmoor::InitHalos()
{
    m_pMainScene->MatchGeomObjects("bb2?_.*[Hh]alo.*", [this](GeomObject* billboard) {
        RemoveObjectPartsFromList(m_pMainScene->m_RenderQueue, *billboard);
        AddObjectPartsToList(m_HaloRenderers, *billboard);
        Mesh* mesh = billboard->GetMesh(0);
        if (Material* material = mesh ? mesh->GetMaterial() : nullptr) {
            material->SetEffectNameTemplate("Halo_MatDiffMix");
            if (material->GetTechnique())
                material->RegisterTuning(m_TuningControl, "Halo.");
        } else {
            LogPrintf(g_Log, "  halo billboard %s has no mesh with a material: drawn as it is\n",
                      billboard->GetName().c_str());
        }
        billboard->m_bAmbientOverride = true;
        billboard->m_AmbientColor = 0x00FFFFFF;
    });
    m_InstancedHalos.AddObjects(*m_pMainScene, m_TuningControl, "Halo");
    // The car clones' lamps exist by now (the road traffic is set up before the halos).
    environment::AddHaloGroupObjects(m_HaloGroups, "CarLights", *m_pMainScene, "bb2_.*_CarClone(Static)?_[0-9]+");
    environment::AddHaloGroupObjects(m_HaloGroups, "TrafficLights", *m_pMainScene, "bb2_.*traffic.*");
    for (auto& link : environment::RegisterHaloGroupTuning(m_HaloGroups, m_TuningControl, "Halo"))
        m_TuningLinks.push_back(std::move(link));
}

void Vellmoor::UpdateHaloFading()
{
    for (auto& [name, group] : m_HaloGroups) {
        if (group.startDisappearAngle >= 3.1415927f || group.endDisappearAngle <= group.startDisappearAngle)
            continue;
        for (auto& [halo, parent] : group.objects) {
            if (!parent)
                continue;
            D3DXMATRIX lamp;
            D3DXMatrixMultiply(&lamp, &halo->m_LocalMatrix, &parent->m_WorldMatrix);
            halo->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = environment::HaloFadeColor(
                halo->m_WorldMatrix, lamp, group.startDisappearAngle, group.endDisappearAngle);
        }
    }
}

void Vellmoor::RenderHaloRenderers()
{
    CollectDrawnHalos();
    RenderSortedList(m_DrawnHaloRenderers);
}

void Vellmoor::CollectDrawnHalos()
{
    // Lamps seen from the side or from behind are faded to black: in the town centre a third of the
    // cars' billboards a frame. On a renderer on the processor each draw costs far more than its few
    // pixels, so those are left out. For a black draw to change nothing the device must add (blend
    // operation), write the colour channels alone (bit 3 is alpha) and leave the stencil off.
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const bool blackAddsNothing = helper->GetRenderState(D3DRS_BLENDOP) == D3DBLENDOP_ADD &&
                                  (helper->GetRenderState(D3DRS_COLORWRITEENABLE) & 0x8u) == 0 &&
                                  helper->GetRenderState(D3DRS_STENCILENABLE) == FALSE;
    m_DrawnHaloRenderers.clear();
    for (RenderQueueObjectPart* part : m_HaloRenderers) {
        const GeomObjectPart* geometry = part->m_pGeometry;
        if (!blackAddsNothing || !geometry || !HaloDrawAddsNothing(*geometry->m_pOwner, *geometry->m_pMesh))
            m_DrawnHaloRenderers.push_back(part);
    }
}
